// Rooms as the real main loop runs them on the tick harness: the steps of a
// room start in order, alarms and the three step events over several frames,
// instances made and destroyed inside a stage, and a room change with a
// persistent instance carried into the next room.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "runner/script/instance_id_map.h"
#include "runner/world/rooms/rooms_fixture.h"

namespace {

using Steps = std::vector<std::pair<std::string, int32_t>>;

Steps WhatAndSelf() {
  Steps out;
  for (const rt::Entry& e : rt::g_trace) out.emplace_back(e.what, e.self);
  return out;
}

std::vector<size_t> FramesOf(const std::string& what, int32_t self) {
  std::vector<size_t> frames;
  for (const rt::Entry& e : rt::Only(what))
    if (e.self == self) frames.push_back(e.frame);
  return frames;
}

bool InActiveList(const CRoom* room, const CInstance* instance) {
  for (const CInstance* i = room->firstActive; i != nullptr; i = i->nextInRoom)
    if (i == instance) return true;
  return false;
}

struct RoomRunTest : RoomsFixture {};

TEST_F(RoomRunTest, FirstRoomStartRunsCreationStepsThenGameStartRoomCodeAndRoomStart) {
  TickHarness harness;
  InstallWorld();
  zqdata::RoomDef first;
  first.name = "rRtFirst";
  first.creationCode = rt::Code("fkl_Room_rRtFirst_Create");
  zqdata::RoomInstanceDef a = rt::Placed(rt::oRtA, 100001);
  a.preCreateCode = rt::Code("fkl_Room_rRtFirst_InstPreCreate");
  a.creationCode = rt::Code("fkl_Room_rRtFirst_InstCreate");
  first.instances = {a, rt::Placed(rt::oRtA, 100002)};
  LoadGame(Game({first}));

  Run_StartFirstRoom();

  const Steps expected = {{"precreate", 100001},     {"precreate code", 100001}, {"create", 100001},
                          {"creation code", 100001}, {"precreate", 100002},      {"create", 100002},
                          {"game start", 100001},    {"game start", 100002},     {"room creation code", -1},
                          {"room start", 100001},    {"room start", 100002}};
  EXPECT_EQ(WhatAndSelf(), expected);
  CInstance* made = InstanceIdMap_Find(100001);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made->m_Instflags & INSTANCE_CREATED, 0u);
  EXPECT_EQ(Run_CurrentRoom(), 0);
  EXPECT_EQ(Room_Current(), Room_RunningCopy(0));
}

TEST_F(RoomRunTest, AlarmsFireOnTheirFrameOnlyWithAnAlarmEventAndStepsRunInStageOrder) {
  TickHarness harness;
  InstallWorld();
  zqdata::RoomDef room;
  room.name = "rRtFrames";
  room.instances = {rt::Placed(rt::oRtStep, 100001), rt::Placed(rt::oRtAlarm, 100002),
                    rt::Placed(rt::oRtNoAlarm, 100003)};
  LoadGame(Game({room}));
  rt::g_action = [](const std::string& what, CInstance* self) {
    if (what == rt::kAlarmCreate) self->SetAlarm(0, 3);
  };
  Run_StartFirstRoom();

  harness.RunTicks(5);

  // Set to 3 at creation: 2, 1, then 0 fires in the third frame's alarm stage.
  EXPECT_EQ(FramesOf(rt::kAlarm, 100002), std::vector<size_t>{3});
  EXPECT_EQ(InstanceIdMap_Find(100002)->GetAlarm(0), -1);
  // Without an Alarm 0 event the alarm is not counted down.
  EXPECT_EQ(InstanceIdMap_Find(100003)->GetAlarm(0), 3);

  std::vector<std::string> steps;
  std::vector<size_t> frames;
  for (const rt::Entry& e : rt::g_trace) {
    if (e.what == rt::kBegin || e.what == rt::kStep || e.what == rt::kEnd) {
      steps.push_back(e.what);
      frames.push_back(e.frame);
    }
  }
  std::vector<std::string> expected;
  std::vector<size_t> expectedFrames;
  for (size_t frame = 1; frame <= 5; ++frame) {
    for (const char* what : {rt::kBegin, rt::kStep, rt::kEnd}) {
      expected.push_back(what);
      expectedFrames.push_back(frame);
    }
  }
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(frames, expectedFrames);
}

TEST_F(RoomRunTest, InstanceMadeDuringStepJoinsLaterStagesAndDestroyedOneLeavesAfterTheFrame) {
  TickHarness harness;
  InstallWorld();
  zqdata::RoomDef room;
  room.name = "rRtStage";
  room.instances = {rt::Placed(rt::oRtSpawner, 100001), rt::Placed(rt::oRtStep, 100002),
                    rt::Placed(rt::oRtVictim, 100003)};
  LoadGame(Game({room}));
  static int32_t spawned;
  static bool victimListedAtEndStep;
  static bool victimMarkedAtEndStep;
  spawned = -1;
  victimListedAtEndStep = false;
  victimMarkedAtEndStep = false;
  rt::g_action = [](const std::string& what, CInstance* self) {
    if (TickHarness::FrameStarts().size() != 1) return;
    if (what == rt::kSpawner) {
      // The spawner's object comes first in the Step list: the new instance
      // of oRtStep is reached in the same Step stage and must be skipped.
      CInstance* made = Command_InstanceCreateDepth(rt::oRtStep, 5, 5, 0, nullptr, nullptr);
      spawned = made->id;
    } else if (what == rt::kVictimStep) {
      Command_Destroy(self);
    } else if (what == rt::kEnd && self->id == 100002) {
      CInstance* victim = InstanceIdMap_Find(100003);
      victimListedAtEndStep = victim != nullptr && InActiveList(Room_Current(), victim);
      victimMarkedAtEndStep = victim != nullptr && (victim->m_Instflags & INSTANCE_DESTROYED) != 0;
    }
  };
  Run_StartFirstRoom();
  CInstance* victim = InstanceIdMap_Find(100003);

  harness.RunTicks(2);

  ASSERT_GT(spawned, 100100);
  EXPECT_EQ(FramesOf(rt::kBegin, spawned), std::vector<size_t>{2});
  EXPECT_EQ(FramesOf(rt::kStep, spawned), std::vector<size_t>{2});
  EXPECT_EQ(FramesOf(rt::kEnd, spawned), (std::vector<size_t>{1, 2}));
  EXPECT_EQ(FramesOf(rt::kStep, 100002), (std::vector<size_t>{1, 2}));

  // Destroyed in Step: still listed (and skipped) for the rest of the frame,
  // removed before the frame draws.
  EXPECT_TRUE(victimListedAtEndStep);
  EXPECT_TRUE(victimMarkedAtEndStep);
  EXPECT_EQ(FramesOf(rt::kVictimStep, 100003), std::vector<size_t>{1});
  EXPECT_TRUE(rt::Only(rt::kVictimEnd).empty());
  EXPECT_EQ(InstanceIdMap_Find(100003), nullptr);
  EXPECT_FALSE(InActiveList(Room_Current(), victim));
  EXPECT_EQ(Room_Current()->activeCount, 3);
}

TEST_F(RoomRunTest, RoomGotoActsAtTheEndOfTheTickAndPersistentInstancesMoveWithIt) {
  TickHarness harness;
  InstallWorld();
  zqdata::RoomDef first;
  first.name = "rRtFirst";
  first.instances = {rt::Placed(rt::oRtStep, 100001), rt::Placed(rt::oRtA, 100002), rt::Placed(rt::oRtPersist, 100003)};
  zqdata::RoomDef second;
  second.name = "rRtSecond";
  // The carried instance suppresses the placed one with its id.
  second.instances = {rt::Placed(rt::oRtA, 100010), rt::Placed(rt::oRtPersist, 100003)};
  LoadGame(Game({first, second}));
  rt::g_action = [](const std::string& what, CInstance*) {
    if (what == rt::kStep && TickHarness::FrameStarts().size() == 2) Command_RoomGoto(1);
  };
  Run_StartFirstRoom();
  CInstance* persistent = InstanceIdMap_Find(100003);
  ASSERT_NE(persistent, nullptr);

  harness.RunTicks(2);

  // The request only set the pending room: the frame's later stages and its
  // Draw did not run, and the switch came after the frame.
  EXPECT_EQ(FramesOf(rt::kEnd, 100001), std::vector<size_t>{1});
  EXPECT_EQ(Run_Timing().drawnFrames, 1);
  EXPECT_EQ(Run_CurrentRoom(), 1);
  EXPECT_EQ(RoomChangeCode(), ROOM_CHANGE_NONE);
  const std::vector<rt::Entry> ends = rt::Only(rt::kRoomEnd);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].self, 100002);
  EXPECT_EQ(ends[0].room, 0);
  // The room was not persistent: its other instances are gone, after their
  // Clean Up.
  EXPECT_EQ(FramesOf(rt::kCleanUp, 100002), std::vector<size_t>{2});
  EXPECT_EQ(InstanceIdMap_Find(100002), nullptr);
  EXPECT_EQ(InstanceIdMap_Find(100001), nullptr);
  EXPECT_EQ(Room_RunningCopy(0), nullptr);

  // The persistent instance is the same record in the new room, not made again.
  EXPECT_EQ(InstanceIdMap_Find(100003), persistent);
  EXPECT_EQ(persistent->room, Room_Current());
  EXPECT_TRUE(InActiveList(Room_Current(), persistent));
  EXPECT_EQ(rt::Only(rt::kPersistCreate).size(), 1u);
  std::vector<int32_t> startRooms;
  for (const rt::Entry& e : rt::Only(rt::kPersistRoomStart)) startRooms.push_back(e.room);
  EXPECT_EQ(startRooms, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Room_Current()->activeCount, 2);
  ASSERT_EQ(FramesOf(rt::kCreate, 100010).size(), 1u);

  harness.RunTicks(1);
  EXPECT_EQ(Run_Timing().drawnFrames, 2);
}

TEST_F(RoomRunTest, PersistentRoomKeepsItsInstancesAcrossAVisit) {
  TickHarness harness;
  InstallWorld();
  zqdata::RoomDef kept;
  kept.name = "rRtKept";
  kept.persistent = true;
  kept.instances = {rt::Placed(rt::oRtA, 100001)};
  zqdata::RoomDef other;
  other.name = "rRtOther";
  LoadGame(Game({kept, other}));
  Run_StartFirstRoom();
  CInstance* a = InstanceIdMap_Find(100001);
  ASSERT_NE(a, nullptr);

  Command_RoomGoto(1);
  harness.RunTicks(1);
  // Asleep in its room: not found by id while another room runs.
  EXPECT_EQ(InstanceIdMap_Find(100001), nullptr);
  EXPECT_EQ(Room_RunningCopy(0)->activeCount, 1);

  Command_RoomGoto(0);
  harness.RunTicks(1);
  EXPECT_EQ(InstanceIdMap_Find(100001), a);
  EXPECT_EQ(rt::Only(rt::kCreate).size(), 1u);  // not made again
  EXPECT_EQ(FramesOf(rt::kRoomStart, 100001).size(), 2u);
  EXPECT_TRUE(rt::Only(rt::kCleanUp).empty());
}

}  // namespace
