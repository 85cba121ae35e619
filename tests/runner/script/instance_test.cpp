// The instance record: construction from an object, object changes, copies,
// the path record's defaults, the collector's view of an instance and the
// saved-game form.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/script/array.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/value_stream.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/script/weak_ref.h"
#include "runner/script/world_seam.h"
#include "byte_vector_stream.h"
#include "test_support.h"

namespace {

using zqtest::ByteSink;
using zqtest::ByteSource;


struct InstanceTest : ScriptRuntimeFixture {
  CRoom room;
  CObject* parent = nullptr;
  CObject* child = nullptr;

  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    World_Reset();
    InstanceIdMap_Clear();
    Instance_ResetPrototype();
    Room_SetCurrent(&room);
    parent = ObjectTable_Add(0, "oParent", -1, OBJECT_VISIBLE);
    child = ObjectTable_Add(1, "oChild", 0, OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_MANAGED);
    child->depth = 25.0f;
    child->maskIndex = 7;
  }
  void TearDown() override {
    ScriptRuntimeFixture::TearDown();  // frees every instance while the world still exists
    Instance_ResetPrototype();
    InstanceIdMap_Clear();
    World_Reset();
  }

  CInstance* Make(int32_t object, int32_t id, float x = 0, float y = 0) {
    auto* instance = new CInstance(x, y, id, object, true);
    room.AddInstance(instance);
    return instance;
  }

  static int32_t Id(const char* name) { return Variable_GetOrCreateId(name); }
};

TEST_F(InstanceTest, TakesItsFieldsAndFlagsFromTheObject) {
  CInstance* a = Make(1, 100001, 10, 20);
  EXPECT_EQ(a->objectKind, OBJECT_KIND_INSTANCE);
  EXPECT_EQ(a->objectRecord, child);
  ASSERT_NE(a->prototype, nullptr);
  EXPECT_STREQ(a->prototype->className, "[[Instance]]");
  EXPECT_EQ(a->m_Instflags, INSTANCE_NEW | INSTANCE_SOLID | INSTANCE_PERSISTENT | INSTANCE_MANAGED |
                                INSTANCE_BBOX_DIRTY);
  EXPECT_EQ(a->i_depth, 25.0f);
  EXPECT_EQ(a->i_maskindex, 7);
  EXPECT_EQ(a->i_xstart, 10.0f);
  EXPECT_EQ(a->i_yprevious, 20.0f);
  EXPECT_EQ(a->GetAlarm(0), -1);
  EXPECT_EQ(a->GetAlarm(12), -1);
  a->SetAlarm(12, 5);  // ignored
  a->SetAlarm(11, 5);
  EXPECT_EQ(a->GetAlarm(11), 5);
  // Joined the lists of its object and of every ancestor.
  EXPECT_TRUE(child->instances.Contains(a));
  EXPECT_TRUE(parent->instances.Contains(a));
  EXPECT_EQ(InstanceIdMap_Find(100001), a);

  CInstance* b = Make(-1, 100002);
  EXPECT_EQ(b->i_objectindex, 0);
  EXPECT_EQ(b->objectRecord, parent);
  EXPECT_EQ(b->m_Instflags, INSTANCE_NEW | INSTANCE_VISIBLE | INSTANCE_BBOX_DIRTY);

  CInstance* orphan = Make(55, 100003);
  EXPECT_EQ(orphan->objectRecord, nullptr);
  EXPECT_EQ(orphan->i_objectindex, 55);
  EXPECT_EQ(orphan->m_Instflags, INSTANCE_NEW);
}

TEST_F(InstanceTest, PathRecordIsMadeOnFirstWriteWithItsOwnDefaults) {
  CInstance* a = Make(0, 100001);
  EXPECT_EQ(a->GetPathScale(), 1.0f);
  EXPECT_EQ(a->GetPathIndex(), -1);
  EXPECT_EQ(a->GetTimelinePosition(), -1.0f);
  EXPECT_EQ(a->pPath, nullptr);
  a->SetPathSpeed(3.0f);
  ASSERT_NE(a->pPath, nullptr);
  EXPECT_EQ(a->GetPathScale(), 0.0f);
  EXPECT_EQ(a->GetTimelineSpeed(), 1.0f);
  a->SetPathPosition(1.5f);
  a->SetPathPositionPrevious(-2.0f);
  EXPECT_EQ(a->GetPathPosition(), 1.0f);
  EXPECT_EQ(a->GetPathPositionPrevious(), 0.0f);
}

TEST_F(InstanceTest, ImageIndexFollowsTheSpriteFrameCount) {
  static int32_t frames = 4;
  World_Hooks().spriteFrameCount = [](int32_t sprite) { return sprite == 3 ? frames : -1; };
  CInstance* a = Make(0, 100001);
  EXPECT_EQ(a->GetImageNumber(), 0);  // no sprite
  EXPECT_EQ(a->GetImageIndex(), 0.0f);
  a->i_imageindex = 6.0f;
  a->SetSpriteIndex(3);
  EXPECT_EQ(a->i_imageindex, 0.0f);  // past the new sprite's frames
  a->i_imageindex = 2.0f;
  EXPECT_EQ(a->GetImageIndex(), 2.0f);
  frames = 8;  // the sprite's frame count changed: the index keeps its place
  EXPECT_EQ(a->GetImageIndex(), 4.0f);
  EXPECT_EQ(a->GetImageNumber(), 8);
}

TEST_F(InstanceTest, ChangeOfObjectStaysInTheOldListsUntilRelinked) {
  CObject* other = ObjectTable_Add(2, "oOther", -1, 0);
  CInstance* a = Make(1, 100001);
  a->ChangeObject(2);
  a->ChangeObject(2);
  EXPECT_EQ(PendingInstances_Changed().count, 1);
  EXPECT_NE(a->m_Instflags & INSTANCE_CHANGED_OBJECT, 0u);
  EXPECT_EQ(a->objectRecord, other);
  EXPECT_EQ(a->previousObjectRecord, child);
  EXPECT_EQ(a->m_Instflags & INSTANCE_SOLID, 0u);
  EXPECT_TRUE(child->instances.Contains(a));
  EXPECT_FALSE(other->instances.Contains(a));

  a->RelinkObjectList();
  EXPECT_FALSE(child->instances.Contains(a));
  EXPECT_FALSE(parent->instances.Contains(a));
  EXPECT_TRUE(other->instances.Contains(a));
  EXPECT_EQ(a->previousObjectRecord, nullptr);
}

TEST_F(InstanceTest, CopyTakesIdFieldsAndIndependentMembers) {
  CInstance* source = Make(1, 100001, 5, 6);
  source->SetAlarm(3, 9);
  source->SetPathPosition(0.5f);
  source->i_lastImageNumber = 4.0f;
  RValue text = zqtest::String("hello");
  Variable_SetOnObject(source, Id("name"), ARRAY_INDEX_NONE, &text);
  RValue_Free(&text);
  RValue n = zqtest::Number(1);
  Variable_SetOnObject(source, Id("list"), 0, &n);

  CInstance* copy = Make(0, 100002);
  RValue stale = zqtest::Number(7);
  Variable_SetOnObject(copy, Id("stale"), ARRAY_INDEX_NONE, &stale);
  copy->CopyFrom(source, true);

  EXPECT_EQ(copy->id, 100001);
  EXPECT_EQ(copy->x, 5.0f);
  EXPECT_EQ(copy->GetAlarm(3), 9);
  EXPECT_EQ(copy->GetPathPosition(), 0.5f);
  EXPECT_EQ(copy->i_lastImageNumber, -1.0f);
  EXPECT_EQ(copy->objectRecord, child);
  EXPECT_TRUE(child->instances.Contains(copy));
  EXPECT_EQ(copy->FindSlot(Id("stale")), nullptr);
  ASSERT_NE(copy->FindSlot(Id("name")), nullptr);
  EXPECT_EQ(zqtest::TextOf(*copy->FindSlot(Id("name"))), "hello");

  // The copy's string member is its own: changing the source leaves it.
  RValue other = zqtest::String("changed");
  Variable_SetOnObject(source, Id("name"), ARRAY_INDEX_NONE, &other);
  RValue_Free(&other);
  EXPECT_EQ(zqtest::TextOf(*copy->FindSlot(Id("name"))), "hello");
}

TEST_F(InstanceTest, SavedStateRoundTripsAndKeepsTheLayerFlag) {
  CInstance* a = Make(1, 100001, 3, 4);
  a->i_imagealpha = 0.25f;
  a->i_imageblend = 0x123456;
  a->SetAlarm(5, 42);
  a->SetPathIndex(2);
  a->SetTimelineSpeed(0.5f);
  a->layerId = 9;
  a->m_Instflags |= INSTANCE_ON_LAYER | INSTANCE_DEACTIVATED;
  RValue text = zqtest::String("saved");
  Variable_SetOnObject(a, Id("label"), ARRAY_INDEX_NONE, &text);
  RValue_Free(&text);
  RValue n = zqtest::Number(2.5);
  Variable_SetOnObject(a, Id("values"), 1, &n);

  ByteSink sink;
  ASSERT_TRUE(a->WriteState(&sink));

  auto* b = new CInstance(0, 0, 100005, 0, false);
  room.AddInstance(b);
  ByteSource source(sink.bytes);
  ASSERT_TRUE(b->ReadState(&source, true));
  EXPECT_EQ(b->id, 100001);
  EXPECT_EQ(InstanceIdMap_Find(100005), nullptr);
  EXPECT_EQ(b->objectRecord, child);
  // Deactivated in the save: not joined to the object's lists.
  EXPECT_FALSE(child->instances.Contains(b));
  EXPECT_EQ(b->m_Instflags & INSTANCE_ON_LAYER, 0u);  // its own, not the saved one
  EXPECT_NE(b->m_Instflags & INSTANCE_DEACTIVATED, 0u);
  EXPECT_EQ(b->x, 3.0f);
  EXPECT_EQ(b->i_imagealpha, 0.25f);
  EXPECT_EQ(b->i_imageblend, 0x123456u);
  EXPECT_EQ(b->GetAlarm(5), 42);
  EXPECT_EQ(b->GetPathIndex(), 2);
  EXPECT_EQ(b->GetTimelineSpeed(), 0.5f);
  EXPECT_EQ(b->layerId, 9);
  EXPECT_EQ(zqtest::TextOf(*b->FindSlot(Id("label"))), "saved");
  const RValue* values = b->FindSlot(Id("values"));
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->Kind(), KIND_ARRAY);
  ASSERT_EQ(values->arr->length, 2);
  EXPECT_EQ(values->arr->elements[1].val, 2.5);

  // A truncated save fails instead of reading past its end.
  for (size_t cut : {size_t{10}, sink.bytes.size() - 3}) {
    CInstance* c = Make(0, 100010 + static_cast<int32_t>(cut));
    ByteSource shortSource(std::vector<uint8_t>(sink.bytes.begin(), sink.bytes.begin() + static_cast<long>(cut)));
    EXPECT_FALSE(c->ReadState(&shortSource, false));
  }
}

TEST_F(InstanceTest, CollectorKeepsRoomInstancesAndMembersAndPreFreesTheRest) {
  CInstance* kept = Make(1, 100001);
  ZQObjectBase* member = GC_AllocObject(0, KIND_UNSET);
  RValue value;
  value.v64 = 0;
  value.flags = 0;
  value.obj = member;
  value.kind = KIND_STRUCT;
  Variable_SetOnObject(kept, Id("friend"), ARRAY_INDEX_NONE, &value);
  ZQObjectBase* sequence = GC_AllocObject(0, KIND_UNSET);
  kept->sequenceInstance = sequence;
  GC_RecordReference(kept, sequence);
  CWeakRef* weak = WeakRef_Create(kept);
  GC_AddToGlobalContainer(weak);

  CInstance* dropped = Make(1, 100002);
  CWeakRef* weakToDropped = WeakRef_Create(dropped);
  GC_AddToGlobalContainer(weakToDropped);
  room.RemoveInstance(dropped);  // destroyed: out of the room and the container
  dropped->Deactivate();         // and on a pending list
  ASSERT_TRUE(child->instances.Contains(dropped));

  GC_CollectAll();
  EXPECT_TRUE(GC_IsLive(kept));
  EXPECT_TRUE(GC_IsLive(member));
  EXPECT_TRUE(GC_IsLive(sequence));
  EXPECT_EQ(weak->target, kept);
  // The dropped instance left every list before it went.
  EXPECT_EQ(weakToDropped->target, nullptr);
  EXPECT_FALSE(child->instances.Contains(dropped));
  EXPECT_FALSE(parent->instances.Contains(dropped));
  EXPECT_EQ(PendingInstances_Deactivated().count, 0);
  EXPECT_EQ(InstanceIdMap_Find(100002), nullptr);
}

TEST_F(InstanceTest, DeleteAllEmptiesTheIdMap) {
  Make(1, 100001);
  Make(0, 100002);
  EXPECT_EQ(InstanceIdMap_Count(), 2);
  Instance_DeleteAll();
  EXPECT_EQ(InstanceIdMap_Count(), 0);
  EXPECT_EQ(room.firstActive, nullptr);
  EXPECT_EQ(child->instances.count, 0);
  EXPECT_EQ(parent->instances.count, 0);
}

}  // namespace
