// Script members of sequences, tracks, keyframes and keys, read and written
// the way scripts reach them (member access by name): track and sequence
// lists, visible/enabled tags, interpolation and loop-mode range checks with
// their console lines, clip-mask members, keyframe replacement through a
// linked track, key struct classes, colours, alignments, channels, events,
// and the error texts of each refused write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/assets/keyframes.h"
#include "runner/assets/sequence_model.h"
#include "runner/assets/sequence_tracks.h"
#include "runner/core/console.h"
#include "runner/script/array.h"
#include "runner/script/test_support.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"

namespace zqtest {
namespace {

std::vector<std::string> g_console;
// Values the test made or read, released before the collector frees all.
std::vector<RValue> g_held;
RValue Held(RValue v) {
  g_held.push_back(v);
  return v;
}
void CaptureConsole(const char* text) { g_console.emplace_back(text); }

struct SequenceMembersTest : ScriptRuntimeFixture {
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    g_console.clear();
    savedHook = Console_Settings().textHook;
    Console_Settings().textHook = &CaptureConsole;
  }
  void TearDown() override {
    for (RValue& v : g_held) RValue_Free(&v);
    g_held.clear();
    Console_Settings().textHook = savedHook;
    ScriptRuntimeFixture::TearDown();
  }
  static std::string Console() {
    std::string all;
    for (const std::string& line : g_console) all += line;
    return all;
  }
  void (*savedHook)(const char*) = nullptr;
};

RValue Read(ZQObjectBase* object, const char* name, int32_t index = ARRAY_INDEX_NONE) {
  RValue out;
  out.v64 = 0;
  out.flags = 0;
  out.kind = KIND_UNDEFINED;
  Variable_GetFromObject(object, Variable_GetOrCreateId(name), index, &out, false, false);
  return Held(out);
}
double ReadNumber(ZQObjectBase* object, const char* name) {
  RValue v = Read(object, name);
  return RValue_ToReal(&v);
}
void Write(ZQObjectBase* object, const char* name, RValue value, int32_t index = ARRAY_INDEX_NONE) {
  Variable_SetOnObject(object, Variable_GetOrCreateId(name), index, &value);
}
RValue StructValue(ZQObjectBase* object) {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.obj = object;
  v.kind = KIND_STRUCT;
  return v;
}
RValue ArrayOf(const std::vector<RValue>& elements) {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.arr = Array_Create();
  v.arr->owner = ArrayOwner_Get();
  v.kind = KIND_ARRAY;
  Array_Resize(v.arr, static_cast<int32_t>(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i) v.arr->elements[i] = elements[i];
  return Held(v);
}
// The objects of an array value's struct elements.
std::vector<ZQObjectBase*> Objects(const RValue& value) {
  std::vector<ZQObjectBase*> objects;
  if (value.Kind() != KIND_ARRAY) return objects;
  for (int32_t i = 0; i < value.arr->length; ++i) objects.push_back(value.arr->elements[i].obj);
  return objects;
}
std::vector<double> Numbers(const RValue& value) {
  std::vector<double> numbers;
  if (value.Kind() != KIND_ARRAY) return numbers;
  for (int32_t i = 0; i < value.arr->length; ++i) numbers.push_back(RValue_ToReal(&value.arr->elements[i]));
  return numbers;
}

TEST_F(SequenceMembersTest, TrackListsKeepArrayOrderOnTracksAndReverseItOnSequences) {
  auto* parent = new CSequenceGroupTrack();
  auto* a = new CSequenceGraphicTrack();
  auto* b = new CSequenceRealTrack();
  EXPECT_TRUE(Objects(Read(parent, "tracks")).empty());
  EXPECT_EQ(ExpectScriptError([&] { Read(parent, "tracks", 0); }), "trying to access index 0 from an array with 0 elements");

  const RValue ab = ArrayOf({StructValue(a), StructValue(b)});
  for (int pass = 0; pass < 2; ++pass) {
    Write(parent, "tracks", ab);
    EXPECT_EQ(Objects(Read(parent, "tracks")), (std::vector<ZQObjectBase*>{a, b})) << "pass " << pass;
    EXPECT_EQ(Read(parent, "tracks", 0).obj, a);
    EXPECT_EQ(a->parent, parent);
  }

  // A track belongs to one list at a time: the sequence gets tracks of its own.
  auto* sequence = new CSequence();
  auto* c = new CSequenceGraphicTrack();
  auto* d = new CSequenceGraphicTrack();
  Write(sequence, "tracks", ArrayOf({StructValue(c), StructValue(d)}));
  EXPECT_EQ(Objects(Read(sequence, "tracks")), (std::vector<ZQObjectBase*>{d, c}));

  struct Case {
    const char* what;
    ZQObjectBase* object;
    RValue value;
    int32_t index;
    const char* error;
  } cases[] = {
      {"a number first", sequence, ArrayOf({Number(1), StructValue(a)}), ARRAY_INDEX_NONE,
       "Entry 0 in array passed to tracks property is not a track"},
      {"a sequence second", parent, ArrayOf({StructValue(a), StructValue(sequence)}), ARRAY_INDEX_NONE,
       "Entry 1 in array passed to tracks property is not a track"},
      {"one element", parent, StructValue(a), 0, "Can't currently set an individual element of the tracks property"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpectScriptError([&] { Write(c.object, "tracks", c.value, c.index); }), c.error) << c.what;
  }
  EXPECT_EQ(Objects(Read(sequence, "tracks")), (std::vector<ZQObjectBase*>{d, c})) << "a refused write keeps the list";
  EXPECT_EQ(Objects(Read(parent, "tracks")), (std::vector<ZQObjectBase*>{a, b}));

  Write(parent, "tracks", Number(3));  // not an array: ignored
  EXPECT_EQ(parent->ChildCount(), 2);
  Write(parent, "tracks", ArrayOf({}));
  EXPECT_EQ(parent->ChildCount(), 0);
}

TEST_F(SequenceMembersTest, VisibleAndEnabledAddAndRemoveOneTagEach) {
  auto* track = new CSequenceGraphicTrack();
  EXPECT_EQ(ReadNumber(track, "visible"), 1.0);
  EXPECT_EQ(ReadNumber(track, "enabled"), 1.0);
  Write(track, "enabled", Number(0));
  Write(track, "enabled", Number(0));
  ASSERT_NE(track->tags, nullptr);
  EXPECT_EQ(track->tags->Count(), 1);
  EXPECT_EQ(ReadNumber(track, "enabled"), 0.0);
  Write(track, "visible", Bool(0));
  EXPECT_EQ(track->tags->Count(), 2);
  EXPECT_EQ(ReadNumber(track, "visible"), 0.0);
  Write(track, "enabled", Number(1));
  EXPECT_EQ(ReadNumber(track, "enabled"), 1.0);
  EXPECT_EQ(track->tags->Count(), 1);
  EXPECT_EQ(ExpectScriptError([&] { Write(track, "visible", Number(1), 2); }),
            "trying to index a property which is not an array");
}

TEST_F(SequenceMembersTest, ScalarTrackMembersConvertAndRangeCheck) {
  auto* real = new CSequenceRealTrack();
  struct Case {
    double written;
    double stored;
    const char* console;
  } cases[] = {
      {1.7, 1, ""},
      {2, 1, "Trying to set interpolation property of track to out-of-bounds value 2.000000\n"},
      {-1, 1, "Trying to set interpolation property of track to out-of-bounds value -1.000000\n"},
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    g_console.clear();
    Write(real, "interpolation", Number(c.written));
    EXPECT_EQ(ReadNumber(real, "interpolation"), c.stored) << c.written;
    EXPECT_EQ(Console(), c.console) << c.written;
  }

  Write(real, "name", Held(String("Position")));
  EXPECT_EQ(TextOf(Read(real, "name")), "Position");
  EXPECT_EQ(ReadNumber(real, "subType"), 14.0) << "the name selects its parameter, without case";
  Write(real, "name", Held(String("wobble")));
  EXPECT_EQ(ReadNumber(real, "subType"), 0.0);
  EXPECT_EQ(TextOf(Read(new CSequenceGroupTrack(), "name")), "") << "no name reads as an empty string";

  Write(real, "traits", Number(6.9));
  EXPECT_EQ(Read(real, "traits").Kind(), KIND_INT32);
  EXPECT_EQ(ReadNumber(real, "traits"), 6.0);
  EXPECT_EQ(Read(real, "type").Kind(), KIND_NUMBER);
  EXPECT_EQ(ReadNumber(real, "type"), 3.0);
  EXPECT_EQ(ExpectScriptError([&] { Read(real, "name", 0); }), "trying to index a property which is not an array");
}

TEST_F(SequenceMembersTest, ClipMaskMembersTakeOnlyTracksOfTheirType) {
  auto* clip = new CSequenceClipMaskTrack();
  auto* mask = new CSequenceClipMask_MaskTrack();
  auto* subject = new CSequenceClipMask_SubjectTrack();
  EXPECT_EQ(ReadNumber(clip, "mask"), -1.0);
  EXPECT_EQ(ExpectScriptError([&] { Write(clip, "mask", StructValue(subject)); }),
            "Attempting to set mask track to an invalid value");
  EXPECT_EQ(ExpectScriptError([&] { Write(clip, "subject", Number(4)); }),
            "Attempting to set subject track to an invalid value");
  Write(clip, "mask", StructValue(mask));
  EXPECT_EQ(Read(clip, "mask").obj, mask);
  EXPECT_EQ(ReadNumber(clip, "subject"), -1.0) << "subject unchanged";
  Write(clip, "subject", StructValue(subject));
  EXPECT_EQ(Read(clip, "subject").obj, subject);
  EXPECT_EQ(clip->ChildCount(), 0) << "neither becomes a sub-track";
}

TEST_F(SequenceMembersTest, KeyframesMemberUsesTheEffectiveStoreAndChecksEveryElement) {
  auto* group = new CSequenceGroupTrack();
  EXPECT_EQ(ReadNumber(group, "keyframes"), -1.0);
  EXPECT_EQ(ExpectScriptError([&] { Write(group, "keyframes", ArrayOf({})); }), "Track data is corrupted");

  auto* owner = new CSequenceGraphicTrack();
  auto* linker = new CSequenceGraphicTrack();
  linker->PutTag(new TagLink(owner->trackId));
  EXPECT_EQ(ReadNumber(linker, "linked"), 1.0);
  EXPECT_EQ(Read(linker, "linkedTrack").obj, owner);
  EXPECT_EQ(ReadNumber(owner, "linkedTrack"), -1.0);

  auto* map10 = new ChannelMap();
  auto* map5 = new ChannelMap();
  ASSERT_TRUE(owner->keyframeStore->AddKeyframe(10, 1, false, false, map10));
  ASSERT_TRUE(owner->keyframeStore->AddKeyframe(5, 1, false, false, map5));
  const RValue read = Read(linker, "keyframes");
  ASSERT_EQ(Objects(read).size(), 2u);
  EXPECT_EQ(Read(linker, "keyframes", 1).obj, owner->keyframeStore->At(1));

  // Written in the order given, even out of frame order, through the link.
  ZQObjectBase* k10 = owner->keyframeStore->At(1);
  ZQObjectBase* k5 = owner->keyframeStore->At(0);
  Write(linker, "keyframes", ArrayOf({StructValue(k10), StructValue(k5), StructValue(k10)}));
  EXPECT_EQ(owner->keyframeStore->GetKeyframeCount(), 3);
  EXPECT_EQ(Objects(Read(owner, "keyframes")), (std::vector<ZQObjectBase*>{k10, k5, k10}));
  EXPECT_EQ(linker->keyframeStore->GetKeyframeCount(), 0);

  struct Case {
    const char* what;
    RValue value;
    int32_t index;
    const char* error;
  } cases[] = {
      {"a track among keyframes", ArrayOf({StructValue(k5), StructValue(owner)}), ARRAY_INDEX_NONE,
       "Invalid value found in keyframe array passed to keyframes property"},
      {"one element", StructValue(k5), 0, "Can't currently set an individual element of the keyframes property"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpectScriptError([&] { Write(owner, "keyframes", c.value, c.index); }), c.error) << c.what;
  }
  EXPECT_EQ(owner->keyframeStore->GetKeyframeCount(), 3);
  EXPECT_EQ(ExpectScriptError([&] { Read(owner, "keyframes", 3); }),
            "trying to access index 3 from an array with 3 elements");

  // The store's own member does the same.
  Write(owner->keyframeStore, "keyframes", ArrayOf({StructValue(k5)}));
  EXPECT_EQ(Objects(Read(owner->keyframeStore, "keyframes")), (std::vector<ZQObjectBase*>{k5}));
}

TEST_F(SequenceMembersTest, SequenceMembersClampAndRangeCheck) {
  auto* sequence = new CSequence();
  struct Case {
    const char* member;
    double written;
    double stored;
    const char* console;
  } cases[] = {
      {"loopmode", 2.7, 2, ""},
      {"loopmode", 3, 2, "Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n"},
      {"loopmode", -1, 2, "Trying to set loopmode property of sequence to out-of-bounds value -1.000000\n"},
      {"playbackSpeedType", 1, 1, ""},
      {"playbackSpeedType", 2, 1, "Trying to set playbackSpeedType property of sequence to out-of-bounds value 2.000000\n"},
      {"length", -5, 0, ""},
      {"length", 42.5, 42.5, ""},
      {"volume", -1, 0, ""},
      {"volume", 0.5, 0.5, ""},
      {"playbackSpeed", -12, -12, ""},
      {"xorigin", 3.25, 3.25, ""},
  };
  for (const Case& c : cases) {
    g_console.clear();
    Write(sequence, c.member, Number(c.written));
    EXPECT_EQ(ReadNumber(sequence, c.member), c.stored) << c.member << " " << c.written;
    EXPECT_EQ(Console(), c.console) << c.member << " " << c.written;
  }
  Write(sequence, "name", Held(String("seqIntro")));
  EXPECT_EQ(TextOf(Read(sequence, "name")), "seqIntro");
  EXPECT_EQ(ExpectScriptError([&] { Read(sequence, "name", 0); }), "trying to index a property which is not an array");

  // Event keyframes are replaced in the order given.
  auto* store = sequence->momentKeyframes;
  ASSERT_TRUE(store->AddKeyframe(5, 0, false, false, new ChannelMap()));
  ASSERT_TRUE(store->AddKeyframe(10, 0, false, false, new ChannelMap()));
  ZQObjectBase* k5 = store->At(0);
  ZQObjectBase* k10 = store->At(1);
  Write(sequence, "momentKeyframes", ArrayOf({StructValue(k10), StructValue(k5)}));
  EXPECT_EQ(Objects(Read(sequence, "momentKeyframes")), (std::vector<ZQObjectBase*>{k10, k5}));
  EXPECT_TRUE(Objects(Read(sequence, "messageEventKeyframes")).empty());
}

TEST_F(SequenceMembersTest, KeysCarryTheirOwnStructsAndMembers) {
  struct Case {
    CTrackKeyBase* key;
    const char* className;
    const char* member;  // one member of the class besides "channel"
  } cases[] = {
      {new CInstanceTrackKey(), "SequenceInstanceKeyframeData", "objectIndex"},
      {new CParticleTrackKey(), "SequenceParticleKeyframeData", "particleSystemIndex"},
      {new CGraphicTrackKey(), "SequenceGraphicKeyframeData", "spriteIndex"},
      {new CAudioTrackKey(), "SequenceAudioKeyframeData", "emitterIndex"},
      {new CSpriteFramesTrackKey(), "SequenceSpriteFramesKeyframeData", "imageIndex"},
      {new CTextTrackKey(), "SequenceTextKeyframeData", "fontIndex"},
      {new CSequenceTrackKey(), "SequenceSequenceKeyframeData", "sequence"},
      {new CBoolTrackKey(), "SequenceBoolKeyframeData", "value"},
      {new CStringTrackKey(), "SequenceStringKeyframeData", "value"},
      {new CRealTrackKey(), "SequenceRealKeyframeData", "curve"},
      {new CColorTrackKey(), "SequenceColourKeyframeData", "colour"},
      {new CMessageEventKey(), "SequenceMessageEventKeyframeData", "events"},
      {new CMomentEventKey(), "SequenceKeyframeData", "event"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.key->className, c.className);
    EXPECT_EQ(std::string(c.key->prototype->className), std::string(c.className) + "Prototype");
    EXPECT_EQ(ReadNumber(c.key, "channel"), -1.0) << c.className;
    EXPECT_EQ(Read(c.key, c.member).Kind() != KIND_UNDEFINED, true) << c.className << "." << c.member;
    c.key->BuildPrototype();  // built again: still its own class
    EXPECT_STREQ(c.key->className, c.className);
  }
  auto* instanceKey = static_cast<CInstanceTrackKey*>(cases[0].key);
  Write(instanceKey, "objectIndex", Number(7.9));
  EXPECT_EQ(instanceKey->objectIndex, 7);
  EXPECT_EQ(ReadNumber(cases[12].key, "event"), -1.0);
  EXPECT_EQ(ExpectScriptError([&] { Write(cases[6].key, "sequence", Number(-1)); }),
            "Invalid sequence passed to sequence property of keyframe channel");

  auto* keyframe = new Keyframe<CGraphicTrackKey>();
  EXPECT_STREQ(keyframe->className, "SequenceKeyframe");
  Write(keyframe, "stretch", Number(1));
  Write(keyframe, "frame", Number(12.5));
  EXPECT_TRUE(keyframe->stretch);
  EXPECT_EQ(ReadNumber(keyframe, "frame"), 12.5);
}

TEST_F(SequenceMembersTest, ColourAndAlignmentPackTheirBits) {
  auto* key = new CColorTrackKey();
  key->colour = 0x80ff0000u;
  EXPECT_EQ(Numbers(Read(key, "colour")), (std::vector<double>{128 / 255.0, 0, 0, 1}));
  EXPECT_EQ(Numbers(Read(key, "color")), Numbers(Read(key, "colour")));
  RValue alpha = Read(key, "color", 0);
  EXPECT_DOUBLE_EQ(RValue_ToReal(&alpha), 128 / 255.0);

  struct Case {
    std::vector<double> written;
    uint32_t stored;
  } cases[] = {
      {{1, 1, 0, 0}, 0xff0000ffu},
      {{2, 0, 0, 0}, 0xfe000000u},
      {{0, 0, 0.5, 1}, 0x00ff7f00u},
  };
  for (const Case& c : cases) {
    std::vector<RValue> elements;
    for (double d : c.written) elements.push_back(Number(d));
    Write(key, "color", ArrayOf(elements));
    EXPECT_EQ(key->colour, c.stored);
  }
  const uint32_t kept = key->colour;
  EXPECT_EQ(ExpectScriptError([&] { Write(key, "colour", ArrayOf({Number(1), Number(1), Number(1)})); }),
            "Invalid array passed to color property");
  EXPECT_EQ(key->colour, kept);
  EXPECT_EQ(ExpectScriptError([&] { Read(key, "colour", 4); }), "trying to access index 4 from an array with 4 elements");
  key->curveIndex = 3;
  Write(key, "colour", Number(255));
  EXPECT_EQ(key->colour, 255u);
  EXPECT_EQ(key->curveIndex, -1) << "a written colour drops the curve";
  EXPECT_EQ(ReadNumber(key, "curve"), -1.0);

  auto* text = new CTextTrackKey();
  text->alignment = 0x0001;
  Write(text, "alignmentV", Number(2));
  EXPECT_EQ(text->alignment, 0x0201);
  EXPECT_EQ(ReadNumber(text, "alignmentH"), 1.0);
  EXPECT_EQ(ReadNumber(text, "alignmentV"), 2.0);
  Write(text, "alignmentH", Number(0x1ff));
  EXPECT_EQ(text->alignment, 0x02ff);
}

TEST_F(SequenceMembersTest, ChannelsAndEventsReplaceWholeAfterChecking) {
  auto* keyframe = new Keyframe<CGraphicTrackKey>();
  auto* a = new CGraphicTrackKey();
  auto* b = new CGraphicTrackKey();
  auto* c = new CGraphicTrackKey();
  a->channel = 3;
  b->channel = 0;
  c->channel = 1;
  Write(keyframe, "channels", ArrayOf({StructValue(a), StructValue(b), StructValue(c)}));
  EXPECT_EQ(Objects(Read(keyframe, "channels")), (std::vector<ZQObjectBase*>{b, c, a})) << "read in channel order";
  auto* d = new CGraphicTrackKey();
  d->channel = 2;
  auto* e = new CGraphicTrackKey();
  e->channel = 2;
  Write(keyframe, "channels", ArrayOf({StructValue(d), StructValue(e)}));
  EXPECT_EQ(Objects(Read(keyframe, "channels")), (std::vector<ZQObjectBase*>{e})) << "the later key of a channel";
  EXPECT_EQ(ExpectScriptError([&] { Write(keyframe, "channels", ArrayOf({StructValue(a), Number(2)})); }),
            "Entry 1 in array passed to channels property is not an keyframe channel");
  EXPECT_EQ(keyframe->channels->Count(), 1);

  auto* message = new CMessageEventKey();
  Write(message, "events", ArrayOf({String("open"), String("close")}));
  ASSERT_EQ(message->eventCount, 2);
  EXPECT_EQ(TextOf(Read(message, "events", 1)), "close");
  EXPECT_EQ(ExpectScriptError([&] { Write(message, "events", ArrayOf({String("x"), Number(1)})); }),
            "Entry 1 in array passed to events property is not a string");
  EXPECT_EQ(message->eventCount, 2) << "a refused write keeps the events";
  EXPECT_EQ(ExpectScriptError([&] { Read(message, "events", 2); }), "Trying to access entry 2 in an array with 2 elements");
}

}  // namespace
}  // namespace zqtest
