// The OBJT chunk: what the data-file writer lays out, the loader reads back
// (objects, parents, flags, sprite, mask, depth, physics, events bound to
// their compiled functions), and damaged chunks fail the load cleanly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../events/world_events_fixture.h"
#include "runner/script/code.h"
#include "runner/world/datafile/datafile_test_support.h"
#include "runner/world/datafile/game_file_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ObjtChunkTest : DataFileFixture {
  CRoom room;

  void SetUp() override {
    DataFileFixture::SetUp();
    WorldEventsFixture::ResetWorld();
    evt::EnsureEventFunctions();
    Objects_Install();
  }
  void TearDown() override {
    DataFileFixture::TearDown();  // frees the instances while their objects exist
    WorldEventsFixture::ResetWorld();
    Runner_NameLookups() = RunnerNameLookups{};
    Error_Hooks() = ErrorHooks{};
  }

  static zqdata::DataFile GameWithObjects(uint8_t formatVersion = 17) {
    zqdata::DataFile file;
    file.header.formatVersion = formatVersion;
    zqdata::ObjectDef base;
    base.name = "oEvtBase";
    base.sprite = 5;
    base.mask = 6;
    base.depth = -10;
    base.solid = true;
    base.persistent = true;
    base.usesPhysics = true;
    base.shape = 2;
    base.density = 1.5f;
    base.group = -3;
    base.friction = 0.75f;
    base.awake = false;
    base.kinematic = true;
    base.points = {{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}};
    base.events = {{EVENT_STEP, 0}, {EVENT_DRAW, 0}, {EVENT_OTHER, 10}, {EVENT_ALARM, 0}};
    zqdata::ObjectDef hole;
    hole.empty = true;
    zqdata::ObjectDef mid;
    mid.name = "oEvtMid";
    mid.parent = 0;
    mid.visible = false;
    mid.managed = true;
    mid.events = {{EVENT_DRAW, 0}};
    zqdata::ObjectDef leaf;
    leaf.name = "oEvtLeaf";
    leaf.parent = 2;
    leaf.sprite = static_cast<int32_t>(0x80000007u);  // bit 31 as a mark: cleared
    leaf.events = {{EVENT_DRAW, 0}};
    zqdata::ObjectDef other;
    other.name = "oEvtOther";
    other.sprite = static_cast<int32_t>(0x90000007u);  // bits 28..30 set: kept as given
    other.events = {{EVENT_STEP, 2}};
    file.objects = {base, hole, mid, leaf, other};
    return file;
  }

  static const char* FunctionOf(const CObject* object, int32_t type, int32_t subtype) {
    const CEvent* e = Object_FindEvent(object, type, subtype);
    if (e == nullptr || e->code == nullptr || e->code->entry == nullptr) return "<none>";
    return e->code->entry->name;
  }
};

TEST_F(ObjtChunkTest, WrittenObjectsLoadBack) {
  ASSERT_EQ(Load(dft::Write(GameWithObjects())), GAMEFILE_OK) << GameFile_LastError();

  EXPECT_EQ(Object_Count(), 6);
  EXPECT_EQ(Object_InternalIndex(), 5);
  EXPECT_STREQ(Object_GetName(5), "__ZQInternalObject__5");
  EXPECT_FALSE(Object_Exists(1));
  EXPECT_TRUE(Objects_AnyManaged());

  const CObject* base = Object_Get(0);
  ASSERT_NE(base, nullptr);
  EXPECT_STREQ(base->name, "oEvtBase");
  EXPECT_EQ(base->spriteIndex, 5);
  EXPECT_EQ(base->maskIndex, 6);
  EXPECT_EQ(base->depth, -10.0f);
  EXPECT_EQ(base->flags, OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT | OBJECT_COLLISION_TREE_ALLOWED |
                             OBJECT_COLLISION_EXPANDED);
  const ObjectPhysics& physics = base->data->physics;
  EXPECT_TRUE(physics.uses);
  EXPECT_TRUE(base->hasPhysicsShape);
  EXPECT_EQ(physics.shape, 2);
  EXPECT_EQ(physics.density, 1.5f);
  EXPECT_EQ(physics.group, -3);
  EXPECT_EQ(physics.friction, 0.75f);
  EXPECT_FALSE(physics.awake);
  EXPECT_TRUE(physics.kinematic);
  EXPECT_EQ(physics.points, (std::vector<float>{1, 2, 3, 4, 5, 6}));

  const CObject* mid = Object_Get(2);
  const CObject* leaf = Object_Get(3);
  EXPECT_EQ(mid->flags & (OBJECT_VISIBLE | OBJECT_MANAGED), OBJECT_MANAGED);
  EXPECT_EQ(leaf->parent, mid);
  EXPECT_EQ(mid->parent, base);
  EXPECT_EQ(leaf->spriteIndex, 7);
  EXPECT_EQ(Object_Get(4)->spriteIndex, static_cast<int32_t>(0x90000007u));

  // Events are bound to the script table's functions of their own names, and
  // inheritance is resolved.
  EXPECT_STREQ(FunctionOf(base, EVENT_OTHER, 10), "fkl_Object_oEvtBase_Other_10");
  EXPECT_STREQ(FunctionOf(leaf, EVENT_DRAW, 0), "fkl_Object_oEvtLeaf_Draw_0");
  EXPECT_STREQ(FunctionOf(leaf, EVENT_STEP, 0), "fkl_Object_oEvtBase_Step_0");
  EXPECT_EQ(Object_FindEvent(leaf, EVENT_ALARM, 0)->owner, 0);
  EXPECT_STREQ(FunctionOf(Object_Get(4), EVENT_STEP, 2), "fkl_Object_oEvtOther_Step_2");

  // And they run.
  Room_SetCurrent(&room);
  auto* instance = new CInstance(0, 0, 100001, 3, true);
  room.AddInstance(instance);
  evt::g_runs.clear();
  PerformEventForInstance(instance, instance, EVENT_DRAW, 0);
  PerformEventForInstance(instance, instance, EVENT_STEP, 0);
  ASSERT_EQ(evt::g_runs.size(), 2u);
  EXPECT_EQ(evt::g_runs[0].tag, 4);
  EXPECT_EQ(evt::g_runs[1].tag, 1);
  Room_SetCurrent(nullptr);
}

TEST_F(ObjtChunkTest, OlderFormatsReadTheirPhysicsLayout) {
  ASSERT_EQ(Load(dft::Write(GameWithObjects(8))), GAMEFILE_OK) << GameFile_LastError();
  const ObjectPhysics& eight = Object_Get(0)->data->physics;
  EXPECT_EQ(eight.points, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(eight.friction, 0.2f);
  EXPECT_TRUE(eight.awake);
  EXPECT_FALSE(eight.kinematic);
  EXPECT_EQ(eight.density, 1.5f);
  EXPECT_STREQ(FunctionOf(Object_Get(3), EVENT_STEP, 0), "fkl_Object_oEvtBase_Step_0");

  Reset();
  WorldEventsFixture::ResetWorld();
  Variable_Names_Init(0, 0);
  Objects_Install();
  ASSERT_EQ(Load(dft::Write(GameWithObjects(5))), GAMEFILE_OK) << GameFile_LastError();
  EXPECT_FALSE(Object_Get(0)->data->physics.uses);
  EXPECT_TRUE(Object_Get(0)->data->physics.points.empty());
  EXPECT_STREQ(FunctionOf(Object_Get(0), EVENT_STEP, 0), "fkl_Object_oEvtBase_Step_0");
}

TEST_F(ObjtChunkTest, WriterRefusesAnEventWithoutItsCompiledFunction) {
  zqdata::DataFile file = GameWithObjects();
  file.objects[0].events.push_back({EVENT_KEYPRESS, 65});
  Bytes bytes;
  std::string error;
  EXPECT_FALSE(file.Write(&bytes, &error));
  EXPECT_NE(error.find("fkl_Object_oEvtBase_KeyPress_65"), std::string::npos) << error;
}

// Where the fields of the written chunk lie (format 17).
struct Written {
  Bytes bytes;
  zqdata::Layout layout;
  uint32_t Payload() const { return layout.chunkOffsets.at("OBJT") + gamefile::kChunkHeaderSize; }
  uint32_t Record(int i) const { return dft::WordAt(bytes, Payload() + 4 + 4 * i); }
  // Object 0 has 3 points: its event table follows them.
  uint32_t EventTable() const { return Record(0) + 84 + 8 * 3; }
  uint32_t List(int type) const { return dft::WordAt(bytes, EventTable() + 4 + 4 * type); }
  uint32_t FirstEvent(int type) const { return dft::WordAt(bytes, List(type) + 4); }
  uint32_t Action(int type) const { return dft::WordAt(bytes, FirstEvent(type) + 8); }
};

Bytes Damaged(const std::function<void(Written&)>& damage) {
  Written w;
  w.bytes = dft::Write(ObjtChunkTest::GameWithObjects(), &w.layout);
  damage(w);
  return w.bytes;
}

void Put(Written& w, uint32_t at, uint32_t value) { dft::PutWord(w.bytes, at, value); }

std::string g_consoleText;

TEST_F(ObjtChunkTest, DamagedChunksFailTheLoadAndKeepNoObjects) {
  struct Case {
    std::function<void(Written&)> damage;
    const char* reason;  // what the loader says on the debug console
  };
  const Case cases[] = {
      {[](Written& w) { Put(w, w.Payload(), 0x40000000u); }, "object count is larger than the chunk"},
      {[](Written& w) { Put(w, w.Payload() + 4, 0xFFFFFFF0u); }, "record lies outside the file"},
      {[](Written& w) { Put(w, w.Record(0), w.Record(0) + 1); }, "name is not a text"},
      {[](Written& w) { Put(w, w.Record(0) + 68, 0xFFFFFFFFu); }, "physics section lies outside"},
      {[](Written& w) { Put(w, w.Record(0) + 68, 0x10000000u); }, "physics section lies outside"},
      {[](Written& w) { Put(w, w.EventTable(), 0x3FFFFFFFu); }, "event table lies outside"},
      {[](Written& w) { Put(w, w.EventTable() + 4 + 4 * EVENT_STEP, 0xFFFFFF00u); }, "event list lies outside"},
      {[](Written& w) { Put(w, w.List(EVENT_STEP) + 4, 0xFFFFFFFCu); }, "event record lies outside"},
      // An offset near the top of the range: offset + 32 would wrap into the file.
      {[](Written& w) { Put(w, w.FirstEvent(EVENT_STEP) + 8, 0xFFFFFFF0u); }, "action record lies outside"},
      {[](Written& w) { Put(w, w.Action(EVENT_STEP) + 32, 0x7FFFFFF0u); }, "code index past the compiled functions"},
      {[](Written& w) { Put(w, w.Record(0) + 28, 3); }, "parent links form a cycle"},
      {[](Written& w) { Put(w, w.Record(4) + 28, 4); }, "parent links form a cycle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    g_consoleText.clear();
    Console_Settings().textHook = [](const char* text) { g_consoleText += text; };
    EXPECT_EQ(Load(Damaged(c.damage)), GAMEFILE_DAMAGED);
    EXPECT_NE(std::string(GameFile_LastError()).find("OBJT"), std::string::npos) << GameFile_LastError();
    EXPECT_NE(g_consoleText.find(c.reason), std::string::npos) << g_consoleText;
    EXPECT_EQ(Object_Count(), 0);
    EXPECT_EQ(ObjectTable_Count(), 0);
    Reset();
    Variable_Names_Init(0, 0);
    Objects_Install();
  }
  // The same file undamaged loads.
  EXPECT_EQ(Load(Damaged([](Written&) {})), GAMEFILE_OK) << GameFile_LastError();
}

}  // namespace
