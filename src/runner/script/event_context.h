// What was running when an error happened, as the event dispatcher, room
// start, time lines and the shader compiler leave it, and the name lookups
// error headers use. The world and graphics code install the name lookups.
#pragma once

#include <cstdint>

struct EventContext {
  int32_t eventType = 0;  // -2 room creation code, -1 shader, 100000 time line
  int32_t eventSubtype = 0;
  int32_t objectIndex = 0;  // or time-line index
  int32_t roomIndex = 0;
  int32_t actionIndex = 0;
  uint8_t shaderKind = 0;  // 0 vertex, otherwise fragment
  const char* shaderName = nullptr;
};
EventContext& Event_Context();

struct RunnerNameLookups {
  const char* (*eventName)(int32_t type, int32_t subtype) = nullptr;
  const char* (*objectName)(int32_t index) = nullptr;
  const char* (*roomName)(int32_t index) = nullptr;
  const char* (*timeLineName)(int32_t index) = nullptr;
};
RunnerNameLookups& Runner_NameLookups();

// Each gives "<undefined>" when its subsystem is absent or the index is
// unknown.
const char* Event_GetName(int32_t type, int32_t subtype);
const char* Object_GetName(int32_t index);
const char* Room_GetName(int32_t index);
const char* TimeLine_GetName(int32_t index);
