// Fixture of the room, command and stage tests: the loader fixture's reset
// of every piece of global state a load touches, the world (objects, rooms,
// stages) reset around each test, and compiled event functions that record
// what ran into one trace.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../events/world_events_fixture.h"
#include "runner/script/code.h"
#include "runner/world/datafile/datafile_test_support.h"
#include "runner/world/rooms/commands.h"
#include "runner/world/rooms/room.h"
#include "runner/world/stages/stages.h"
#include "runner/world/tick_harness.h"

namespace rt {

struct Entry {
  std::string what;
  int32_t self;  // instance id, -1 when self is not an instance
  size_t frame;  // frames started by the tick harness so far
  int32_t room;  // the current room index while it ran
};
inline std::vector<Entry> g_trace;

// What a recorded function does beside recording, set by a test.
inline void (*g_action)(const std::string& what, CInstance* self) = nullptr;

inline void Record(const char* what, CInstance* self) {
  const ZQObjectBase* object = Self_AsObject(self);
  const int32_t id = Object_IsInstance(object) ? self->id : -1;
  g_trace.push_back({what, id, TickHarness::FrameStarts().size(), Run_CurrentRoom()});
  if (g_action != nullptr) g_action(what, self);
}

template <const char* What>
void Rec(CInstance* self, CInstance*) {
  Record(What, self);
}

inline constexpr char kPreCreate[] = "precreate";
inline constexpr char kCreate[] = "create";
inline constexpr char kGameStart[] = "game start";
inline constexpr char kRoomStart[] = "room start";
inline constexpr char kRoomEnd[] = "room end";
inline constexpr char kCleanUp[] = "cleanup";
inline constexpr char kPreCreateCode[] = "precreate code";
inline constexpr char kCreationCode[] = "creation code";
inline constexpr char kRoomCode[] = "room creation code";
inline constexpr char kSlotZero[] = "slot zero code";
inline constexpr char kBegin[] = "begin";
inline constexpr char kStep[] = "step";
inline constexpr char kEnd[] = "end";
inline constexpr char kSpawner[] = "spawner step";
inline constexpr char kAlarm[] = "alarm";
inline constexpr char kAlarmCreate[] = "alarm create";
inline constexpr char kVictimStep[] = "victim step";
inline constexpr char kVictimEnd[] = "victim end";
inline constexpr char kPersistCreate[] = "persist create";
inline constexpr char kPersistRoomStart[] = "persist room start";
inline constexpr char kOutside[] = "outside room";
inline constexpr char kAsync[] = "async";
inline constexpr char kMoment[] = "moment";

// A joystick event: "pad <subtype>".
template <int Subtype>
void Pad(CInstance* self, CInstance*) {
  static const std::string what = "pad " + std::to_string(Subtype);
  Record(what.c_str(), self);
}

struct NamedEvent {
  const char* name;
  EventFunction function;
};
inline const NamedEvent kFunctions[] = {
    {"fkl_Object_oRtA_PreCreate_0", &Rec<kPreCreate>},
    {"fkl_Object_oRtA_Create_0", &Rec<kCreate>},
    {"fkl_Object_oRtA_Other_2", &Rec<kGameStart>},
    {"fkl_Object_oRtA_Other_4", &Rec<kRoomStart>},
    {"fkl_Object_oRtA_Other_5", &Rec<kRoomEnd>},
    {"fkl_Object_oRtA_CleanUp_0", &Rec<kCleanUp>},
    {"fkl_Room_rRtFirst_InstPreCreate", &Rec<kPreCreateCode>},
    {"fkl_Room_rRtFirst_InstCreate", &Rec<kCreationCode>},
    {"fkl_Room_rRtFirst_Create", &Rec<kRoomCode>},
    {"fkl_Room_rRtSlotZero", &Rec<kSlotZero>},
    {"fkl_Object_oRtSpawner_Step_0", &Rec<kSpawner>},
    {"fkl_Object_oRtStep_Step_1", &Rec<kBegin>},
    {"fkl_Object_oRtStep_Step_0", &Rec<kStep>},
    {"fkl_Object_oRtStep_Step_2", &Rec<kEnd>},
    {"fkl_Object_oRtAlarm_Alarm_0", &Rec<kAlarm>},
    {"fkl_Object_oRtAlarm_Create_0", &Rec<kAlarmCreate>},
    {"fkl_Object_oRtNoAlarm_Create_0", &Rec<kAlarmCreate>},
    {"fkl_Object_oRtVictim_Step_0", &Rec<kVictimStep>},
    {"fkl_Object_oRtVictim_Step_2", &Rec<kVictimEnd>},
    {"fkl_Object_oRtPersist_Create_0", &Rec<kPersistCreate>},
    {"fkl_Object_oRtPersist_Other_4", &Rec<kPersistRoomStart>},
    {"fkl_Object_oRtEdge_Other_0", &Rec<kOutside>},
    {"fkl_Object_oRtAsync_Other_62", &Rec<kAsync>},
    {"fkl_Object_oRtAsync_Other_72", &Rec<kAsync>},
    {"fkl_Room_rRtMoment", &Rec<kMoment>},
    {"fkl_Object_oRtPad_Mouse_16", &Pad<16>},
    {"fkl_Object_oRtPad_Mouse_17", &Pad<17>},
    {"fkl_Object_oRtPad_Mouse_18", &Pad<18>},
    {"fkl_Object_oRtPad_Mouse_19", &Pad<19>},
    {"fkl_Object_oRtPad_Mouse_21", &Pad<21>},
    {"fkl_Object_oRtPad_Mouse_23", &Pad<23>},
    {"fkl_Object_oRtPad_Mouse_31", &Pad<31>},
};

inline void EnsureFunctions() {
  ScriptTable_Build(nullptr);
  bool missing = false;
  for (const NamedEvent& e : kFunctions) missing = missing || ScriptTable_Find(e.name) < 0;
  if (!missing) return;
  for (const NamedEvent& e : kFunctions)
    if (ScriptTable_Find(e.name) < 0) ScriptTable_Register(e.name, e.function);
  const char* error = nullptr;
  ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
}

inline int32_t Code(const char* name) { return zqdata::DataFile::CodeIndexOf(name); }

// The entries of one kind, in order.
inline std::vector<Entry> Only(const std::string& what) {
  std::vector<Entry> out;
  for (const Entry& e : g_trace)
    if (e.what == what) out.push_back(e);
  return out;
}

inline std::vector<std::string> Whats() {
  std::vector<std::string> out;
  for (const Entry& e : g_trace) out.push_back(e.what);
  return out;
}

// Object indices of the test game.
enum : int32_t {
  oRtA = 0,
  oRtSpawner,
  oRtStep,
  oRtAlarm,
  oRtNoAlarm,
  oRtVictim,
  oRtPersist,
  oRtEdge,
  oRtAsync,
  oRtPad,
};

// The test game's objects, each with its recorded events.
inline std::vector<zqdata::ObjectDef> Objects() {
  auto make = [](const char* name, std::vector<zqdata::ObjectEvent> events, bool persistent = false) {
    zqdata::ObjectDef o;
    o.name = name;
    o.events = std::move(events);
    o.persistent = persistent;
    return o;
  };
  return {
      make("oRtA", {{EVENT_PRECREATE, 0},
                    {EVENT_CREATE, 0},
                    {EVENT_OTHER, 2},
                    {EVENT_OTHER, 4},
                    {EVENT_OTHER, 5},
                    {EVENT_CLEANUP, 0}}),
      make("oRtSpawner", {{EVENT_STEP, 0}}),
      make("oRtStep", {{EVENT_STEP, 1}, {EVENT_STEP, 0}, {EVENT_STEP, 2}}),
      make("oRtAlarm", {{EVENT_CREATE, 0}, {EVENT_ALARM, 0}}),
      make("oRtNoAlarm", {{EVENT_CREATE, 0}}),
      make("oRtVictim", {{EVENT_STEP, 0}, {EVENT_STEP, 2}}),
      make("oRtPersist", {{EVENT_CREATE, 0}, {EVENT_OTHER, 4}}, true),
      make("oRtEdge", {{EVENT_OTHER, 0}}),
      make("oRtAsync", {{EVENT_OTHER, 62}, {EVENT_OTHER, 72}}),
      make("oRtPad", {{EVENT_MOUSE, 16},
                      {EVENT_MOUSE, 17},
                      {EVENT_MOUSE, 18},
                      {EVENT_MOUSE, 19},
                      {EVENT_MOUSE, 21},
                      {EVENT_MOUSE, 23},
                      {EVENT_MOUSE, 31}}),
  };
}

inline zqdata::RoomInstanceDef Placed(int32_t object, int32_t id, int32_t x = 0, int32_t y = 0) {
  zqdata::RoomInstanceDef p;
  p.object = object;
  p.id = id;
  p.x = x;
  p.y = y;
  return p;
}

}  // namespace rt

struct RoomsFixture : DataFileFixture {
  void SetUp() override {
    DataFileFixture::SetUp();
    ResetRooms();
    rt::EnsureFunctions();
    Error_State().headless = true;
    rt::g_trace.clear();
    rt::g_action = nullptr;
  }
  void TearDown() override {
    rt::g_action = nullptr;
    Rooms_Reset();
    DataFileFixture::TearDown();  // frees the instances while their objects exist
    WorldEventsFixture::ResetWorld();
    Runner_NameLookups() = RunnerNameLookups{};
    Error_Hooks() = ErrorHooks{};
  }

  static void ResetRooms() {
    Rooms_Reset();
    WorldEventsFixture::ResetWorld();
  }

  // The world's services: objects, rooms, stages (after the tick harness,
  // which resets the seams).
  static void InstallWorld() {
    Objects_Install();
    Rooms_Install();
  }

  // A game of the test objects and the given rooms; room 0 first in the order.
  static zqdata::DataFile Game(std::vector<zqdata::RoomDef> rooms) {
    zqdata::DataFile file;
    file.header.lastInstanceId = 100100;  // above every placed id
    file.objects = rt::Objects();
    for (size_t i = 0; i < rooms.size(); ++i)
      if (!rooms[i].empty) file.header.roomOrder.push_back(static_cast<int32_t>(i));
    file.rooms = std::move(rooms);
    return file;
  }

  static void LoadGame(const zqdata::DataFile& file) {
    const std::vector<uint8_t> bytes = dft::Write(file);
    ASSERT_EQ(Load(bytes), GAMEFILE_OK) << GameFile_LastError();
    ObjectLists_Build();
  }
};
