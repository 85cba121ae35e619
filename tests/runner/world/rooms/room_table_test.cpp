// The room built-ins on assets (add, duplicate, assign, placed-instance
// records, the room order), the room commands' refusals, and the saved
// instance flags word read from a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/script/event_context.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/method.h"
#include "runner/script/value_stream.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/world/rooms/rooms_fixture.h"

namespace {

struct RoomTableTest : RoomsFixture {
  void SetUp() override {
    RoomsFixture::SetUp();
    InstallWorld();
  }
  // rRtFirst (index 0), a hole (1), rRtSecond (2); the order 2, 0.
  static void LoadThreeRooms() {
    zqdata::RoomDef first;
    first.name = "rRtFirst";
    first.instances = {rt::Placed(rt::oRtA, 100001)};
    zqdata::RoomDef hole;
    hole.empty = true;
    zqdata::RoomDef second;
    second.name = "rRtSecond";
    zqdata::DataFile file = Game({first, hole, second});
    file.header.roomOrder = {2, 0};
    file.header.lastInstanceId = 100500;
    LoadGame(file);
  }
};

TEST_F(RoomTableTest, OrderAddAndDuplicate) {
  LoadThreeRooms();
  EXPECT_EQ(Room_First(), 2);
  EXPECT_EQ(Room_Last(), 0);
  EXPECT_EQ(Room_Next(2), 0);
  EXPECT_EQ(Room_Previous(0), 2);
  EXPECT_EQ(Room_Next(0), -1);      // the last room
  EXPECT_EQ(Room_Previous(2), -1);  // the first room

  const int32_t a = Room_Add();
  const int32_t b = Room_Add();
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  EXPECT_STREQ(Room_GetName(b), "__newroom4");
  EXPECT_EQ(Room_Get(a)->speed, 30);
  EXPECT_EQ(Room_Get(a)->width, 640);
  EXPECT_EQ(Room_Next(a), -1);  // not in the order

  // A duplicate owns its placed instances: adding to it leaves the source.
  const int32_t copy = Room_Duplicate(0);
  EXPECT_STREQ(Room_GetName(copy), "__newroom5");
  EXPECT_EQ(Room_InstanceAdd(copy, 1, 2, rt::oRtA), 100501);
  EXPECT_EQ(Room_Get(copy)->roomData->instances.size(), 2u);
  EXPECT_EQ(Room_Get(0)->roomData->instances.size(), 1u);
  EXPECT_EQ(Room_Duplicate(1), -1);
  EXPECT_EQ(Room_InstanceAdd(1, 0, 0, rt::oRtA), -1);
}

TEST_F(RoomTableTest, RoomInstanceAddStoresNoCodeRatherThanTheFirstCodeSlot) {
  TickHarness harness;
  InstallWorld();
  zqdata::RoomDef empty;
  empty.name = "rRtEmpty";
  LoadGame(Game({empty}));
  // Some code is first in the runtime code table.
  ASSERT_EQ(Code_Count(), 0);
  ASSERT_EQ(Code_Add(rt::Code("fkl_Room_rRtSlotZero"), 0), 0);
  const int32_t added = Room_Add();
  const int32_t id = Room_InstanceAdd(added, 12.9f, -3.5f, rt::oRtA);
  const RoomInstanceEntry& entry = Room_Get(added)->roomData->instances.at(0);
  EXPECT_EQ(entry.creationCode, ROOM_NO_CODE);
  EXPECT_EQ(entry.preCreateCode, ROOM_NO_CODE);
  EXPECT_EQ(entry.x, 12);
  EXPECT_EQ(entry.y, -3);

  Room_Start(added, false);
  CInstance* made = InstanceIdMap_Find(id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->creationCode, nullptr);
  EXPECT_EQ(made->preCreateCode, nullptr);
  EXPECT_TRUE(rt::Only(rt::kSlotZero).empty());
  EXPECT_EQ(rt::Only(rt::kCreate).size(), 1u);
}

TEST_F(RoomTableTest, RoomAssignOntoItselfIsRefusedAndKeepsTheRoom) {
  LoadThreeRooms();
  CRoom* before = Room_Get(0);
  const std::string message = zqtest::ExpectScriptError([] { Room_Assign(0, 0); });
  EXPECT_NE(message.find("cannot be assigned to itself"), std::string::npos) << message;
  EXPECT_EQ(Room_Get(0), before);
  EXPECT_STREQ(Room_GetName(0), "rRtFirst");
  EXPECT_EQ(before->roomData->instances.size(), 1u);

  EXPECT_FALSE(Room_Assign(0, 1));  // a hole
  EXPECT_TRUE(Room_Assign(2, 0));
  EXPECT_EQ(Room_Get(2)->roomData->instances.size(), 1u);
  EXPECT_STREQ(Room_GetName(2), "rRtSecond");    // the name stays the slot's
  EXPECT_EQ(Room_Get(2)->firstActive, nullptr);  // no live instances in an asset
}

TEST_F(RoomTableTest, RoomGotoRefusalsEndTheGame) {
  TickHarness harness;
  InstallWorld();
  LoadThreeRooms();
  Run_StartFirstRoom();
  ASSERT_EQ(Run_CurrentRoom(), 2);

  const std::string unknown = zqtest::ExpectScriptError([] { Command_RoomGoto(1); });
  EXPECT_EQ(unknown, "Unexisting room number: 1");
  EXPECT_EQ(RoomChangeCode(), ROOM_CHANGE_ABORT);

  RoomChangeCode() = ROOM_CHANGE_NONE;
  Command_GameEnd();
  Command_RoomGoto(0);  // too late: the game is ending
  EXPECT_EQ(RoomChangeCode(), ROOM_CHANGE_END_GAME);

  RoomChangeCode() = ROOM_CHANGE_NONE;
  const std::string previous = zqtest::ExpectScriptError([] { Command_RoomGotoPrevious(); });
  EXPECT_EQ(previous, "Moving to previous room before the first room.");
  EXPECT_EQ(RoomChangeCode(), ROOM_CHANGE_ABORT);
  RoomChangeCode() = ROOM_CHANGE_NONE;
  Command_RoomGotoNext();
  EXPECT_EQ(RoomChangeCode(), 0);

  const std::string missing =
      zqtest::ExpectScriptError([] { Command_InstanceCreateDepth(57, 0, 0, 0, nullptr, nullptr); });
  EXPECT_EQ(missing, "Creating instance for non-existing object: 57");
}

TEST_F(RoomTableTest, InitialValuesAreSetBetweenPreCreateAndCreateAndMethodsFollowTheInstance) {
  TickHarness harness;
  InstallWorld();
  zqdata::RoomDef empty;
  empty.name = "rRtEmpty";
  LoadGame(Game({empty}));
  Run_StartFirstRoom();
  static int32_t hp;
  static bool seenInPreCreate;
  static bool seenInCreate;
  hp = Variable_GetOrCreateId("rt_hp");
  const int32_t fn = Variable_GetOrCreateId("rt_fn");
  seenInPreCreate = seenInCreate = false;
  rt::g_action = [](const std::string& what, CInstance* self) {
    if (what == rt::kPreCreate) seenInPreCreate = self->FindSlot(hp) != nullptr;
    if (what == rt::kCreate) seenInCreate = self->FindSlot(hp) != nullptr;
  };

  RValue init;
  init.flags = 0;
  RValue_InitNewStruct(&init);
  GCRoot keep(&init);
  ZQObjectBase* values = init.obj;
  RValue five = zqtest::Number(5);
  Variable_SetOnObject(values, hp, ARRAY_INDEX_NONE, &five);
  auto* method = new CScriptRef();
  method->SetBoundSelf(values);
  RValue bound;
  bound.v64 = 0;
  bound.flags = 0;
  bound.obj = method;
  bound.kind = KIND_STRUCT;
  Variable_SetOnObject(values, fn, ARRAY_INDEX_NONE, &bound);

  CInstance* made = Command_InstanceCreateDepth(rt::oRtA, 1, 2, 0, nullptr, values);
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(seenInPreCreate);
  EXPECT_TRUE(seenInCreate);
  EXPECT_EQ(made->FindSlot(hp)->val, 5.0);
  const RValue* own = made->FindSlot(fn);
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->Kind(), KIND_STRUCT);
  ASSERT_NE(own->obj, method);  // a copy of its own
  EXPECT_EQ(static_cast<CScriptRef*>(own->obj)->boundSelf.obj, made);
  EXPECT_EQ(method->boundSelf.obj, made);  // the struct's method follows too
  RValue_Free(&init);
}

TEST_F(RoomTableTest, DeactivationMovesInstancesBetweenTheListsAtTheFlush) {
  TickHarness harness;
  InstallWorld();
  zqdata::RoomDef room;
  room.name = "rRtLists";
  room.instances = {rt::Placed(rt::oRtA, 100001), rt::Placed(rt::oRtA, 100002)};
  LoadGame(Game({room}));
  Run_StartFirstRoom();
  CRoom* running = Room_Current();
  CInstance* a = InstanceIdMap_Find(100001);
  CInstance* b = InstanceIdMap_Find(100002);
  std::vector<CInstance*> own;
  auto listed = [&own](CInstance* i) {
    Object_OwnInstances(Object_Get(rt::oRtA), &own);
    return std::find(own.begin(), own.end(), i) != own.end();
  };

  // Twice, so that a second round still finds its way through the queue.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    a->Deactivate();
    EXPECT_EQ(running->activeCount, 2);  // waits for the flush
    Run_FlushInstanceChanges();
    EXPECT_TRUE(a->inDeactivatedList);
    EXPECT_EQ(running->firstActive, b);
    EXPECT_EQ(running->activeCount, 1);
    EXPECT_EQ(running->firstDeactivated, a);
    EXPECT_EQ(running->deactivatedCount, 1);
    EXPECT_FALSE(listed(a));
    EXPECT_EQ(InstanceIdMap_Find(100001), a);  // still found by id

    a->Activate();
    Run_FlushInstanceChanges();
    EXPECT_FALSE(a->inDeactivatedList);
    EXPECT_EQ(running->lastActive, a);  // back at the end of the list
    EXPECT_EQ(running->activeCount, 2);
    EXPECT_EQ(running->deactivatedCount, 0);
    EXPECT_TRUE(listed(a));
  }
}

// A byte sink and source over a vector, for the saved instance record.
struct Bytes final : ValueByteSink, ValueByteSource {
  std::vector<uint8_t> data;
  size_t at = 0;
  std::string text;

  bool Put(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    data.insert(data.end(), b, b + n);
    return true;
  }
  bool Take(void* p, size_t n) {
    if (n > data.size() - at) return false;
    std::memcpy(p, data.data() + at, n);
    at += n;
    return true;
  }
  bool WriteU32(uint32_t v) override { return Put(&v, 4); }
  bool WriteI32(int32_t v) override { return Put(&v, 4); }
  bool WriteF64(double v) override { return Put(&v, 8); }
  bool WriteU64(uint64_t v) override { return Put(&v, 8); }
  bool WriteCString(const char* t) override { return Put(t, std::strlen(t) + 1); }
  bool ReadI32(int32_t* out) override { return Take(out, 4); }
  bool ReadF64(double* out) override { return Take(out, 8); }
  bool ReadU64(uint64_t* out) override { return Take(out, 8); }
  bool ReadCString(const char** out) override {
    text.clear();
    while (at < data.size() && data[at] != 0) text.push_back(static_cast<char>(data[at++]));
    if (at >= data.size()) return false;
    ++at;
    *out = text.c_str();
    return true;
  }
};

TEST_F(RoomTableTest, SavedFlagsWordAppliesOnlyTheStateBitsASaveCarries) {
  CRoom room;
  Room_SetCurrent(&room);
  Object_Create(0, "oSaved");
  auto* saved = new CInstance(0, 0, 100001, 0, true);
  room.AddInstance(saved);
  // A forged word: the state bits with every membership bit set as well.
  constexpr uint32_t kState = INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT | INSTANCE_TIMELINE_RUNNING | 0x2000u;
  constexpr uint32_t kMemberships = INSTANCE_DESTROYED | INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE |
                                    INSTANCE_SEQUENCE_OWNED | INSTANCE_IN_SEQUENCE | INSTANCE_CHANGED_OBJECT |
                                    INSTANCE_ACTIVATION_QUEUED | INSTANCE_DESTROY_DEFERRED |
                                    INSTANCE_CARRIED_PERSISTENT;
  saved->m_Instflags = kState | kMemberships;
  Bytes bytes;
  ASSERT_TRUE(saved->WriteState(&bytes));

  auto* restored = new CInstance(0, 0, 100002, 0, false);
  const uint32_t own = restored->m_Instflags;
  ASSERT_TRUE(restored->ReadState(&bytes, false));
  EXPECT_EQ(restored->m_Instflags & kState, kState);
  EXPECT_EQ(restored->m_Instflags & kMemberships, own & kMemberships);
  GC_AddToGlobalContainer(restored);
  room.ClearActiveInstances();
  Room_SetCurrent(nullptr);
}

}  // namespace
