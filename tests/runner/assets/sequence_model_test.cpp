// The sequence object model: change stamps and their propagation from keys
// to stores, ordered keyframe insertion with duplicate frames dropped, the
// keyframe lookup by time, the track classes by type and model name, track
// lists, the object stack, and the collector keeping a sequence's tree alive
// while it is held and dropping its tracks from the id table once it is not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/assets/keyframes.h"
#include "runner/assets/sequence_model.h"
#include "runner/assets/sequence_tracks.h"
#include "runner/script/gc.h"
#include "runner/script/test_support.h"

namespace {

using SequenceModelTest = ScriptRuntimeFixture;

// A channel map holding one graphic key per channel given.
ChannelMap* GraphicKeys(std::initializer_list<int32_t> channels) {
  auto* map = new ChannelMap();
  for (int32_t channel : channels) {
    auto* key = new CGraphicTrackKey();
    key->channel = channel;
    map->Insert(channel, key);
  }
  return map;
}

std::vector<float> Frames(const IKeyframeStore* store) {
  std::vector<float> frames;
  for (int32_t i = 0; i < store->GetKeyframeCount(); ++i) frames.push_back(store->KeyframeAt(i)->frame);
  return frames;
}

std::vector<CSequenceBaseTrack*> List(CSequenceBaseTrack* head) {
  std::vector<CSequenceBaseTrack*> tracks;
  for (CSequenceBaseTrack* t = head; t != nullptr; t = t->next) tracks.push_back(t);
  return tracks;
}

// Stores are collected objects: always made with new, freed by the collector.
TEST_F(SequenceModelTest, ChangeStampsFollowMarksAndRiseFromKeysToTheirStore) {
  auto* track = new CSequenceGraphicTrack();
  EXPECT_EQ(track->changeStamp, track->refreshStamp);
  EXPECT_FALSE(track->HasChangedSince(track->changeStamp));
  EXPECT_TRUE(track->HasChangedSince(track->changeStamp - 1));

  const uint32_t first = track->MarkChanged();
  const uint32_t second = track->MarkChanged();
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(static_cast<uint32_t>(track->changeStamp), second - 1);

  CKeyFrameStore<CGraphicTrackKey>* store = track->keyframeStore;
  const int32_t before = Sequence_ChangeCounter();
  ASSERT_TRUE(store->AddKeyframe(4.0f, 2.0f, false, false, GraphicKeys({0})));
  Keyframe<CGraphicTrackKey>* keyframe = store->At(0);
  EXPECT_GE(keyframe->changeStamp, before);
  EXPECT_GT(store->changeStamp, keyframe->changeStamp) << "the store is marked after its keyframe";

  // A key changed later shows in its keyframe and, through it, in the store.
  const int32_t storeStamp = store->changeStamp;
  EXPECT_FALSE(store->HasChangedSince(storeStamp));
  keyframe->KeyAt(0)->MarkChanged();
  EXPECT_TRUE(store->HasChangedSince(storeStamp));
  EXPECT_EQ(store->changeStamp, keyframe->KeyAt(0)->changeStamp);
  EXPECT_EQ(keyframe->changeStamp, keyframe->KeyAt(0)->changeStamp);
}

TEST_F(SequenceModelTest, AddKeyframeKeepsFrameOrderAndDropsADuplicateFrame) {
  auto& store = *new CKeyFrameStore<CGraphicTrackKey>();
  EXPECT_TRUE(store.AddKeyframe(10.0f, 1.0f, false, false, GraphicKeys({0})));
  EXPECT_TRUE(store.AddKeyframe(0.0f, 1.0f, true, false, GraphicKeys({0})));
  EXPECT_TRUE(store.AddKeyframe(5.0f, 1.0f, false, true, GraphicKeys({3, 3, 1})));
  EXPECT_EQ(Frames(&store), (std::vector<float>{0.0f, 5.0f, 10.0f}));

  ChannelMap* refused = GraphicKeys({7});
  EXPECT_FALSE(store.AddKeyframe(5.0f, 9.0f, false, false, refused));
  EXPECT_EQ(store.GetKeyframeCount(), 3);
  EXPECT_EQ(store.At(1)->length, 1.0f) << "the first keyframe at a frame stays";
  ASSERT_EQ(refused->Count(), 1) << "a refused map stays the caller's, untouched";
  delete refused;

  EXPECT_TRUE(store.At(0)->stretch);
  EXPECT_FALSE(store.At(0)->disabled);
  EXPECT_TRUE(store.At(1)->disabled);
  // Two keys for channel 3: the later one is kept; the map walks in channel order.
  ChannelMap* channels = store.At(1)->channels;
  ASSERT_EQ(channels->Count(), 2);
  EXPECT_EQ(channels->ChannelAt(0), 1);
  EXPECT_EQ(channels->ChannelAt(1), 3);
}

TEST_F(SequenceModelTest, FindKeyframeAtAndKeyframeLengthFollowSpansAndStretch) {
  struct Keyframe {
    float frame, length;
    bool stretch;
  };
  struct Case {
    const char* what;
    std::vector<Keyframe> keyframes;
    float t;
    int32_t expected;
  } cases[] = {
      {"inside the first", {{0, 10, false}, {20, 5, false}}, 9.5f, 0},
      {"in a gap", {{0, 10, false}, {20, 5, false}}, 15.0f, -1},
      {"inside the second", {{0, 10, false}, {20, 5, false}}, 22.0f, 1},
      {"past the second", {{0, 10, false}, {20, 5, false}}, 25.0f, -1},
      {"a stretched keyframe reaches the next", {{0, 5, false}, {10, 1, true}, {20, 5, false}}, 15.0f, 1},
      {"after the stretch", {{0, 5, false}, {10, 1, true}, {20, 5, false}}, 22.0f, 2},
      {"the sequence's end belongs to a last keyframe ending there", {{55, 5, false}}, 60.0f, 0},
      {"past the end", {{55, 5, false}}, 60.5f, -1},
      {"a last stretched keyframe is open", {{0, 1, false}, {3, 1, true}}, 1000.0f, 1},
      {"before every keyframe", {{4, 1, false}}, 1.0f, -1},
      {"no keyframes", {}, 0.0f, -1},
  };
  for (const Case& c : cases) {
    auto& store = *new CKeyFrameStore<CGraphicTrackKey>();
    for (const Keyframe& k : c.keyframes) ASSERT_TRUE(store.AddKeyframe(k.frame, k.length, k.stretch, false, GraphicKeys({0})));
    EXPECT_EQ(store.FindKeyframeAt(c.t, 60.0f), c.expected) << c.what;
  }

  auto& store = *new CKeyFrameStore<CGraphicTrackKey>();
  store.AddKeyframe(0, 5, false, false, GraphicKeys({0}));
  store.AddKeyframe(10, 1, true, false, GraphicKeys({0}));
  store.AddKeyframe(20, 5, true, false, GraphicKeys({0}));
  EXPECT_EQ(store.GetKeyframeLength(0, 60), 5.0f);
  EXPECT_EQ(store.GetKeyframeLength(1, 60), 9.0f) << "to the next keyframe, less one";
  EXPECT_EQ(store.GetKeyframeLength(2, 60), 39.0f) << "to the sequence's end, less one";
  EXPECT_EQ(store.GetKeyframeLength(3, 60), 0.0f);
  EXPECT_EQ(store.GetKeyframeLength(-1, 60), 0.0f);
}

TEST_F(SequenceModelTest, NewSequencesAndInstancesStartFromTheirDefaults) {
  auto* sequence = new CSequence();
  EXPECT_EQ(sequence->objectKind, OBJECT_KIND_SEQUENCE);
  EXPECT_STREQ(sequence->className, "Sequence");
  EXPECT_STREQ(sequence->prototype->className, "SequencePrototype");
  EXPECT_EQ(sequence->playbackSpeed, 30.0f);
  EXPECT_EQ(sequence->volume, 1.0f);
  EXPECT_EQ(sequence->loopmode, 0);
  EXPECT_EQ(sequence->playbackSpeedType, 0);
  EXPECT_EQ(sequence->length, 0.0f);
  ASSERT_NE(sequence->messageEventKeyframes, nullptr);
  ASSERT_NE(sequence->momentKeyframes, nullptr);
  EXPECT_EQ(sequence->messageEventKeyframes->GetKeyframeCount(), 0);
  EXPECT_EQ(sequence->momentKeyframes->GetKeyframeCount(), 0);
  EXPECT_EQ(sequence->firstTrack, nullptr);
  for (const char* event : {"event_create", "event_destroy", "event_clean_up", "event_step", "event_step_begin",
                            "event_step_end", "event_async_system", "event_broadcast_message"}) {
    RValue* member = sequence->FindMemberByName(event);
    ASSERT_NE(member, nullptr) << event;
    EXPECT_EQ(RValue_ToReal(member), -1.0) << event;
  }
  sequence->AddEventFunction(3, 17);
  sequence->AddEventFunction(3, 18);
  EXPECT_EQ(sequence->FindEventFunction(3), 18) << "a later entry for an event replaces the earlier";
  EXPECT_EQ(sequence->FindEventFunction(4), -1);

  auto* instance = new CSequenceInstance();
  EXPECT_EQ(instance->objectKind, OBJECT_KIND_SEQUENCE_INSTANCE);
  EXPECT_STREQ(instance->className, "SequenceInstance");
  EXPECT_EQ(instance->headDirection, 1.0f);
  EXPECT_EQ(instance->speedScale, 1.0f);
  EXPECT_EQ(instance->volume, 1.0f);
  EXPECT_EQ(instance->sequenceIndex, -1);
  EXPECT_EQ(instance->id, -1);
  EXPECT_EQ(instance->elementIdCache, -1);
}

TEST_F(SequenceModelTest, EveryTrackTypeMakesItsClassWithItsStoreAndStruct) {
  struct Case {
    int32_t type;
    const char* model;
    const char* scriptClass;
    const char* prototype;
    bool hasStore;
  } cases[] = {
      {1, "GraphicTrack", "SequenceTrack", "SequenceTrackPrototype", true},
      {2, "AudioTrack", "SequenceTrack", "SequenceTrackPrototype", true},
      {3, "RealTrack", "SequenceRealTrack", "SequenceRealTrackPrototype", true},
      {4, "ColourTrack", "SequenceColourTrack", "SequenceColourPrototype", true},
      {5, "BoolTrack", "SequenceTrack", "SequenceTrackPrototype", true},
      {6, "StringTrack", "SequenceTrack", "SequenceTrackPrototype", true},
      {7, "SequenceTrack", "SequenceTrack", "SequenceTrackPrototype", true},
      {8, "ClipMaskTrack", "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", false},
      {9, "ClipMask_Mask", "SequenceTrack", "SequenceTrackPrototype", false},
      {10, "ClipMask_Subject", "SequenceTrack", "SequenceTrackPrototype", false},
      {11, "GroupTrack", "SequenceTrack", "SequenceTrackPrototype", false},
      {13, "SpriteFramesTrack", "SequenceTrack", "SequenceTrackPrototype", true},
      {14, "InstanceTrack", "SequenceTrack", "SequenceTrackPrototype", true},
      {17, "TextTrack", "SequenceTrack", "SequenceTrackPrototype", true},
      {18, "ParticleTrack", "SequenceTrack", "SequenceTrackPrototype", true},
  };
  int32_t previousId = -1;
  for (const Case& c : cases) {
    CSequenceBaseTrack* track = SequenceTrack_Create(c.type);
    ASSERT_NE(track, nullptr) << c.model;
    EXPECT_EQ(track->type, c.type) << c.model;
    EXPECT_EQ(track->objectKind, OBJECT_KIND_SEQUENCE_TRACK) << c.model;
    EXPECT_STREQ(track->className, c.scriptClass) << c.model;
    EXPECT_STREQ(track->prototype->className, c.prototype) << c.model;
    EXPECT_EQ(track->GetKeyframeStore() != nullptr, c.hasStore) << c.model;
    if (c.hasStore) EXPECT_STREQ(track->GetKeyframeStore()->className, "SequenceKeyframeStore") << c.model;
    EXPECT_EQ(SequenceTrack_TypeOfModelName(c.model), c.type);
    EXPECT_STREQ(SequenceTrack_ModelName(c.type), c.model);
    EXPECT_GT(track->trackId, previousId) << "ids count up";
    previousId = track->trackId;
    EXPECT_EQ(Track_FindById(track->trackId), track);
  }
  for (int32_t type : {0, 12, 15, 16, 19, -1}) EXPECT_EQ(SequenceTrack_Create(type), nullptr) << type;
  for (const char* model : {"", "RealTrackX", "xxRealTrack", "realtrack"}) {
    EXPECT_EQ(SequenceTrack_TypeOfModelName(model), 0) << model;
  }
  EXPECT_EQ(SequenceTrack_TypeOfModelName(nullptr), 0);
}

TEST_F(SequenceModelTest, TrackListsAddAtTheHeadAndLinkBothWays) {
  auto* sequence = new CSequence();
  auto* a = new CSequenceGroupTrack();
  auto* b = new CSequenceGroupTrack();
  auto* c = new CSequenceGroupTrack();
  for (CSequenceBaseTrack* t : {a, b, c}) sequence->AddTrackAtHead(t);
  EXPECT_EQ(List(sequence->firstTrack), (std::vector<CSequenceBaseTrack*>{c, b, a}));
  EXPECT_EQ(sequence->lastTrack, a);
  EXPECT_EQ(a->prev, b);
  EXPECT_EQ(c->prev, nullptr);

  auto* parent = new CSequenceGroupTrack();
  auto* x = new CSequenceGroupTrack();
  auto* y = new CSequenceGroupTrack();
  parent->AddChildAtHead(x);
  parent->AddChildAtHead(y);
  EXPECT_EQ(List(parent->firstChild), (std::vector<CSequenceBaseTrack*>{y, x}));
  EXPECT_EQ(parent->lastChild, x);
  EXPECT_EQ(x->parent, parent);
  EXPECT_EQ(parent->ChildCount(), 2);
}

TEST_F(SequenceModelTest, LinkedTracksShareTheStoreAtTheEndOfTheChain) {
  auto* owner = new CSequenceRealTrack();
  auto* middle = new CSequenceRealTrack();
  auto* first = new CSequenceRealTrack();
  middle->PutTag(new TagLink(owner->trackId));
  first->PutTag(new TagLink(middle->trackId));
  EXPECT_EQ(first->LinkedTrack(), middle) << "one link deep";
  EXPECT_EQ(first->EffectiveKeyframeStore(), owner->keyframeStore);

  // A link to an id nobody holds, and a cycle, end at a track of their own.
  auto* dangling = new CSequenceRealTrack();
  dangling->PutTag(new TagLink(Track_IdCounter() + 100));
  EXPECT_EQ(dangling->LinkedTrack(), nullptr);
  EXPECT_EQ(dangling->EffectiveKeyframeStore(), dangling->keyframeStore);
  auto* p = new CSequenceRealTrack();
  auto* q = new CSequenceRealTrack();
  p->PutTag(new TagLink(q->trackId));
  q->PutTag(new TagLink(p->trackId));
  EXPECT_NE(p->EffectiveKeyframeStore(), nullptr) << "a cycle of links ends";

  // A later tag of a kind replaces the earlier one.
  p->PutTag(new TagLink(owner->trackId));
  EXPECT_EQ(p->tags->Count(), 1);
  EXPECT_EQ(p->LinkedTrack(), owner);
}

TEST_F(SequenceModelTest, ParameterTrackPointRowsGrowOnDemand) {
  auto* track = new CSequenceColorTrack();
  track->EnsurePointRows(2);
  for (int32_t i = 0; i < 5; ++i) {
    CSequenceParameterTrack::Point* point = track->AddPoint(1);
    EXPECT_EQ(point->position, 0.0f);
    EXPECT_EQ(point->value, 0.0f);
    point->position = static_cast<float>(i);
  }
  EXPECT_EQ(track->pointCounts[0], 0);
  ASSERT_EQ(track->pointCounts[1], 5);
  EXPECT_EQ(track->pointRows[1][4]->position, 4.0f);
  EXPECT_GE(track->pointCapacities[1], 5);
}

TEST_F(SequenceModelTest, ObjectStackSnapshotsTheLivePathAndNeverGoesNegative) {
  auto* sequence = new CSequence();
  auto* track = new CSequenceGroupTrack();
  SequenceObjectStack_Push(sequence);
  SequenceObjectStack_Push(track);
  ObjectPath path;
  SequenceObjectStack_Snapshot(&path);
  ASSERT_EQ(path.count, 2);
  EXPECT_EQ(path.items[0], sequence);
  EXPECT_EQ(path.items[1], track);
  ObjectPath copy;
  copy.Assign(path);
  copy.Assign(copy);
  EXPECT_TRUE(copy.Equals(path));
  SequenceObjectStack_Pop();
  ObjectPath shorter;
  SequenceObjectStack_Snapshot(&shorter);
  EXPECT_FALSE(shorter.Equals(path));
  for (int32_t i = 0; i < 3; ++i) SequenceObjectStack_Pop();
  EXPECT_EQ(SequenceObjectStack_Count(), 0);
  SequenceObjectStack_Push(track);
  EXPECT_EQ(SequenceObjectStack_Count(), 1);
  SequenceObjectStack_Pop();
}

TEST_F(SequenceModelTest, TheCollectorKeepsAHeldSequenceTreeAndFreesItOnceDropped) {
  auto* sequence = new CSequence();
  auto* group = new CSequenceGroupTrack();
  auto* real = new CSequenceRealTrack();
  group->AddChildAtHead(real);
  sequence->AddTrackAtHead(group);
  auto* keys = new ChannelMap();
  auto* key = new CRealTrackKey();
  key->channel = 0;
  key->value = 2.5f;
  keys->Insert(0, key);
  ASSERT_TRUE(real->keyframeStore->AddKeyframe(0, 10, false, false, keys));
  const int32_t realId = real->trackId;
  GC_AddToGlobalContainer(sequence);

  GC_CollectAll();
  for (ZQObjectBase* held : {static_cast<ZQObjectBase*>(sequence), static_cast<ZQObjectBase*>(group),
                             static_cast<ZQObjectBase*>(real), static_cast<ZQObjectBase*>(real->keyframeStore),
                             static_cast<ZQObjectBase*>(key)}) {
    EXPECT_TRUE(GC_IsLive(held));
  }
  EXPECT_EQ(Track_FindById(realId), real);

  GC_RemoveFromGlobalContainer(sequence);
  GC_CollectAll();
  GC_WaitForThread();
  EXPECT_EQ(Track_FindById(realId), nullptr) << "a freed track leaves the id table";
}

}  // namespace
