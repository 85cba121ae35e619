// Test support: the smallest game a start-up test needs to watch one event —
// one object with that event, one instance of it placed in the only room.
#pragma once

#include <cstdint>

#include "datafile/writer.h"

namespace zqtest {

inline zqdata::DataFile ListenerGame(const char* gameName, const char* objectName, const char* roomName,
                                     int32_t eventType, int32_t eventSubtype) {
  zqdata::DataFile file;
  file.header.gameName = gameName;
  file.header.lastInstanceId = 100100;
  zqdata::ObjectDef object;
  object.name = objectName;
  object.events = {{eventType, eventSubtype}};
  file.objects.push_back(object);
  zqdata::RoomDef room;
  room.name = roomName;
  zqdata::RoomInstanceDef placed;
  placed.object = 0;
  placed.id = 100001;
  room.instances.push_back(placed);
  file.rooms.push_back(room);
  file.header.roomOrder = {0};
  return file;
}

}  // namespace zqtest
