// Sequences and animation curves through the runner's start-up on a written
// data file: every track kind with its keys, sub-tracks and tags, event
// keyframes (end snapping, duplicates dropped), event functions, owned and
// embedded curves, the ACRV curves and the animcurve_* built-ins called by
// name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runner/assets/anim_curves.h"
#include "runner/assets/asset_lookup.h"
#include "runner/assets/assets_install.h"
#include "runner/assets/keyframes.h"
#include "runner/assets/sequence_chunk.h"
#include "runner/assets/sequence_tracks.h"
#include "runner/graphics/graphics_runner_fixture.h"
#include "runner/script/array.h"
#include "runner/script/variables.h"

namespace {

using gfxtest::Call;
using gfxtest::ErrorOf;

zqdata::CurveChannelDef Channel(const char* name, int32_t type, std::vector<std::pair<float, float>> xy) {
  zqdata::CurveChannelDef c;
  c.name = name;
  c.type = type;
  for (const auto& [x, v] : xy) c.points.push_back({x, v, 0, 0, 0, 0});
  return c;
}

zqdata::TrackKeyframeDef Keyframe(float frame, std::vector<zqdata::TrackKeyDef> keys) {
  zqdata::TrackKeyframeDef k;
  k.frame = frame;
  k.length = 2.0f;
  k.keys = std::move(keys);
  return k;
}

// One track of each keyed kind: its key as written and the checks on the key read back.
struct KeyedCase {
  const char* what;
  int32_t type;
  zqdata::TrackKeyDef key;
  std::function<void(CTrackKeyBase*)> check;
};

std::vector<KeyedCase> KeyedCases() {
  zqdata::TrackKeyDef k;
  k.channel = 0;
  std::vector<KeyedCase> cases;
  auto with = [&](auto edit) {
    zqdata::TrackKeyDef copy = k;
    edit(copy);
    return copy;
  };
  cases.push_back({"graphic", TRACK_TYPE_GRAPHIC, with([](auto& d) { d.index = 4; }), [](CTrackKeyBase* b) {
                     EXPECT_EQ(dynamic_cast<CGraphicTrackKey*>(b)->spriteIndex, 4);
                   }});
  cases.push_back({"audio", TRACK_TYPE_AUDIO, with([](auto& d) { d.index = 2, d.emitter = 7, d.playbackMode = 1; }),
                   [](CTrackKeyBase* b) {
                     auto* a = dynamic_cast<CAudioTrackKey*>(b);
                     EXPECT_EQ(a->soundIndex, 2);
                     EXPECT_EQ(a->emitterIndex, 7);
                     EXPECT_EQ(a->playbackMode, 1);
                   }});
  cases.push_back({"real with an embedded curve", TRACK_TYPE_REAL, with([](auto& d) {
                     d.value = 2.5f;
                     d.curveIndex = 9;
                     d.embeddedCurve = zqdata::AnimCurveDef{std::nullopt, {Channel("e", 0, {{0, 1}, {1, 3}})}};
                   }),
                   [](CTrackKeyBase* b) {
                     auto* r = dynamic_cast<CRealTrackKey*>(b);
                     EXPECT_EQ(r->value, 2.5f);
                     EXPECT_EQ(r->curveIndex, 9);
                     ASSERT_NE(r->embeddedCurve, nullptr);
                     auto* curve = static_cast<CAnimCurve*>(r->embeddedCurve);
                     EXPECT_FALSE(AnimCurve_IsRegistered(curve)) << "a key's curve belongs to no table";
                     EXPECT_FLOAT_EQ(curve->channels.at(0)->Evaluate(0.5f), 2.0f);
                   }});
  cases.push_back({"colour", TRACK_TYPE_COLOUR, with([](auto& d) { d.colour = 0x80FF0010u; }), [](CTrackKeyBase* b) {
                     auto* c = dynamic_cast<CColorTrackKey*>(b);
                     EXPECT_EQ(c->colour, 0x80FF0010u);
                     EXPECT_EQ(c->embeddedCurve, nullptr);
                   }});
  cases.push_back({"bool: only the low byte counts", TRACK_TYPE_BOOL, with([](auto& d) { d.word = 256; }),
                   [](CTrackKeyBase* b) { EXPECT_FALSE(dynamic_cast<CBoolTrackKey*>(b)->value); }});
  cases.push_back({"string", TRACK_TYPE_STRING, with([](auto& d) { d.text = "hello"; }),
                   [](CTrackKeyBase* b) { EXPECT_STREQ(dynamic_cast<CStringTrackKey*>(b)->value, "hello"); }});
  cases.push_back({"sequence", TRACK_TYPE_SEQUENCE, with([](auto& d) { d.index = 1; }),
                   [](CTrackKeyBase* b) { EXPECT_EQ(dynamic_cast<CSequenceTrackKey*>(b)->sequence, 1); }});
  cases.push_back({"sprite frames", TRACK_TYPE_SPRITE_FRAMES, with([](auto& d) { d.index = 3; }),
                   [](CTrackKeyBase* b) { EXPECT_EQ(dynamic_cast<CSpriteFramesTrackKey*>(b)->imageIndex, 3); }});
  cases.push_back({"instance", TRACK_TYPE_INSTANCE, with([](auto& d) { d.index = 5; }),
                   [](CTrackKeyBase* b) { EXPECT_EQ(dynamic_cast<CInstanceTrackKey*>(b)->objectIndex, 5); }});
  cases.push_back({"text: wrap only when 1", TRACK_TYPE_TEXT,
                   with([](auto& d) { d.text = "t", d.word = 2, d.alignment = 0x102, d.index = 6; }),
                   [](CTrackKeyBase* b) {
                     auto* t = dynamic_cast<CTextTrackKey*>(b);
                     EXPECT_STREQ(t->text, "t");
                     EXPECT_FALSE(t->wrap);
                     EXPECT_EQ(t->alignment, 0x102);
                     EXPECT_EQ(t->fontIndex, 6);
                   }});
  cases.push_back({"particle", TRACK_TYPE_PARTICLE, with([](auto& d) { d.index = 8; }),
                   [](CTrackKeyBase* b) { EXPECT_EQ(dynamic_cast<CParticleTrackKey*>(b)->particleSystemIndex, 8); }});
  return cases;
}

std::vector<CSequenceBaseTrack*> Tracks(CSequenceBaseTrack* first) {
  std::vector<CSequenceBaseTrack*> out;
  for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next) out.push_back(t);
  return out;
}

std::vector<std::string> Names(const std::vector<CSequenceBaseTrack*>& tracks) {
  std::vector<std::string> out;
  for (const CSequenceBaseTrack* t : tracks) out.push_back(t->name != nullptr ? t->name : "(null)");
  return out;
}

CTrackKeyBase* FirstKey(CSequenceBaseTrack* track) {
  IKeyframeStore* store = track->GetKeyframeStore();
  if (store == nullptr || store->GetKeyframeCount() == 0) return nullptr;
  return store->KeyframeAt(0)->channels->Find(0);
}

class SequenceLoad : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    Runner_AddInstaller(&Assets_Install);
    zqdata::AnimCurveDef fade;
    fade.name = "acFade";
    fade.channels = {Channel("alpha", 0, {{0, 10}, {1, 20}}), Channel("wave", 2, {{0, 0}, {0.5f, 1}, {1, 0}})};
    zqdata::AnimCurveDef other;
    other.name = "acOther";
    other.channels = {Channel("x", 1, {{0, 0}, {0.4f, 1}, {1, 0.25f}})};
    file.animCurves = {fade, other};

    zqdata::SequenceDef s;
    s.name = "seqMain";
    s.loopmode = 1;
    s.playbackSpeed = 12.0f;
    s.playbackSpeedType = 1;
    s.length = 60.0f;
    s.xorigin = 5;
    s.yorigin = -3;
    s.volume = 0.5f;
    // Frames a hair short of the end snap to it; 59.5 twice keeps the first.
    auto message = [](float frame, const char* text) {
      zqdata::EventKeyframeDef k;
      k.frame = frame;
      k.length = 7.0f;  // read as 0
      k.channels = {{0, {text, std::nullopt}}};
      return k;
    };
    s.messages = {message(59.9999f, "end"), message(59.5f, "a"), message(59.5f, "dup"), message(30.0f, "mid")};
    for (const KeyedCase& c : KeyedCases()) {
      zqdata::TrackDef t;
      t.type = c.type;
      t.name = c.what;
      t.keyframes = {Keyframe(10.0f, {c.key})};
      s.tracks.push_back(t);
    }
    // A real track: tags, an owned curve, an ignored resource, a second
    // keyframe at frame 10 (dropped) and one at 20.
    zqdata::TrackDef real;
    real.type = TRACK_TYPE_REAL;
    real.name = "x";
    real.subType = 1;
    real.traits = 2;
    real.creationFlag = true;
    real.interpolation = 1;
    real.tags = {{TRACK_TAG_LINK, 77}, {TRACK_TAG_DISABLE, 0}, {9, 0}};
    real.owned = {{"FKSomethingElse", std::nullopt},
                  {"FKAnimCurve", zqdata::AnimCurveDef{std::nullopt, {Channel("own", 0, {{0, 4}, {1, 8}})}}}};
    zqdata::TrackKeyDef key;
    key.value = 1.0f;
    zqdata::TrackKeyDef second = key;
    second.value = 2.0f;
    real.keyframes = {Keyframe(10.0f, {key}), Keyframe(10.0f, {second}), Keyframe(20.0f, {second})};
    s.tracks.push_back(real);
    // A group with sub-tracks A, B, C.
    zqdata::TrackDef group;
    group.type = TRACK_TYPE_GROUP;
    group.name = "group";
    for (const char* n : {"A", "B", "C"}) {
      zqdata::TrackDef sub;
      sub.type = TRACK_TYPE_BOOL;
      sub.name = n;
      group.tracks.push_back(sub);
    }
    s.tracks.push_back(group);
    s.eventFunctions = {{3, "animcurve_create"}, {-1, "animcurve_exists"}, {0, ""}, {4, "no_such_function"}};
    zqdata::EventKeyframeDef moment;
    moment.frame = 5.0f;
    moment.channels = {{0, {"animcurve_get", "ignored"}}, {1, {}}};
    s.moments = {moment};
    zqdata::SequenceDef empty;
    empty.empty = true;
    file.sequences = {s, empty};
  }
};

TEST_F(SequenceLoad, SequenceRecordRoundTrips) {
  ASSERT_EQ(Sequences_Count(), 2);
  CSequence* s = Sequences_Get(0);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "seqMain");
  EXPECT_EQ(s->index, 0);
  EXPECT_TRUE(s->isAsset);
  EXPECT_EQ(s->loopmode, 1);
  EXPECT_EQ(s->playbackSpeed, 12.0f);
  EXPECT_EQ(s->playbackSpeedType, 1);
  EXPECT_EQ(s->length, 60.0f);
  EXPECT_EQ(s->xorigin, 5.0f);
  EXPECT_EQ(s->yorigin, -3.0f);
  EXPECT_EQ(s->volume, 0.5f);
  int32_t kind = -1;
  EXPECT_EQ(Asset_FindByName("seqMain", &kind), 0);
  EXPECT_EQ(kind, ASSET_SEQUENCE);
  // An offset of 0: a sequence with its defaults under the next index.
  CSequence* empty = Sequences_Get(1);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->name, nullptr);
  EXPECT_EQ(empty->playbackSpeed, 30.0f);
  EXPECT_EQ(empty->TrackCount(), 0);

  // Message keyframes in frame order, the near-end one snapped to 60, the
  // duplicate at 59.5 dropped, every length 0.
  auto* messages = s->messageEventKeyframes;
  ASSERT_EQ(messages->GetKeyframeCount(), 3);
  const float frames[] = {30.0f, 59.5f, 60.0f};
  const char* texts[] = {"mid", "a", "end"};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(messages->KeyframeAt(i)->frame, frames[i]);
    EXPECT_EQ(messages->KeyframeAt(i)->length, 0.0f);
    auto* key = dynamic_cast<CMessageEventKey*>(messages->KeyframeAt(i)->channels->Find(0));
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->eventCount, 2);
    EXPECT_STREQ(key->events[0], texts[i]);
    EXPECT_EQ(key->events[1], nullptr);
  }
  // Event functions: three entries have a name; only event 3's resolves to a
  // pair (-1 is none, the last names nothing).
  EXPECT_EQ(s->eventFunctionCount, 3);
  int32_t id = -1;
  ASSERT_TRUE(Function_FindByName("animcurve_create", &id));
  EXPECT_EQ(s->FindEventFunction(3), id);
  EXPECT_EQ(s->FindEventFunction(4), -1);
  EXPECT_EQ(s->FindEventFunction(-1), -1);
  // The game's preparation bound event 3's function to "event_step"; the
  // others keep -1.
  const RValue* step = s->FindMemberByName("event_step");
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->Kind(), KIND_STRUCT);
  const RValue* create = s->FindMemberByName("event_create");
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(zq::Value(*create).Real(), -1.0);
  // The moment key took the first of its names, which the preparation
  // turned into its "event" method and then let go.
  ASSERT_EQ(s->momentKeyframes->GetKeyframeCount(), 1);
  ChannelMap* moment = s->momentKeyframes->KeyframeAt(0)->channels;
  ASSERT_EQ(moment->Count(), 2);
  auto* named = dynamic_cast<CMomentEventKey*>(moment->Find(0));
  EXPECT_EQ(named->eventName, nullptr);
  const RValue* event = named->FindMemberByName("event");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->Kind(), KIND_STRUCT);
  // A channel without names gives a key without one, whose event stays -1.
  auto* unnamed = dynamic_cast<CMomentEventKey*>(moment->Find(1));
  EXPECT_EQ(unnamed->eventName, nullptr);
  EXPECT_EQ(zq::Value(*unnamed->FindMemberByName("event")).Real(), -1.0);
}

TEST_F(SequenceLoad, EveryTrackKindRoundTripsInReverseOrder) {
  CSequence* s = Sequences_Get(0);
  ASSERT_NE(s, nullptr);
  const std::vector<KeyedCase> cases = KeyedCases();
  const std::vector<CSequenceBaseTrack*> tracks = Tracks(s->firstTrack);
  ASSERT_EQ(tracks.size(), cases.size() + 2);
  // Added at the head: the group (written last) comes first.
  EXPECT_EQ(tracks[0]->type, TRACK_TYPE_GROUP);
  EXPECT_EQ(tracks[1]->type, TRACK_TYPE_REAL);
  for (size_t i = 0; i < cases.size(); ++i) {
    const KeyedCase& c = cases[i];
    CSequenceBaseTrack* t = tracks[tracks.size() - 1 - i];
    EXPECT_EQ(t->type, c.type) << c.what;
    EXPECT_STREQ(t->name, c.what);
    IKeyframeStore* store = t->GetKeyframeStore();
    ASSERT_NE(store, nullptr) << c.what;
    ASSERT_EQ(store->GetKeyframeCount(), 1) << c.what;
    EXPECT_EQ(store->KeyframeAt(0)->frame, 10.0f);
    EXPECT_EQ(store->KeyframeAt(0)->length, 2.0f) << "track keyframes keep their length";
    CTrackKeyBase* key = FirstKey(t);
    ASSERT_NE(key, nullptr) << c.what;
    EXPECT_EQ(key->channel, 0);
    SCOPED_TRACE(c.what);
    c.check(key);
  }
}

TEST_F(SequenceLoad, TrackHeadTagsOwnedCurvesAndSubTracks) {
  const std::vector<CSequenceBaseTrack*> tracks = Tracks(Sequences_Get(0)->firstTrack);
  auto* real = dynamic_cast<CSequenceRealTrack*>(tracks.at(1));
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->subType, 1);
  EXPECT_EQ(real->traits, 2);
  EXPECT_TRUE(real->subTypeFlag);
  EXPECT_EQ(real->interpolation, 1);
  ASSERT_NE(real->tags, nullptr);
  EXPECT_EQ(real->tags->Count(), 2) << "kind 9 is read and ignored";
  auto* link = dynamic_cast<TagLink*>(real->tags->Find(TRACK_TAG_LINK));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->linkedTrackId, 77);
  EXPECT_TRUE(real->HasTag(TRACK_TAG_DISABLE));
  // The owned curve stands in the table after the data file's two.
  ASSERT_EQ(real->ownedCurveCount, 1);
  auto* owned = static_cast<CAnimCurve*>(real->ownedCurves[0]);
  EXPECT_TRUE(AnimCurve_IsRegistered(owned));
  EXPECT_EQ(owned->index, 2);
  EXPECT_FALSE(owned->isAsset);
  EXPECT_EQ(owned->name, nullptr);
  EXPECT_FLOAT_EQ(owned->channels.at(0)->Evaluate(0.25f), 5.0f);
  // The second keyframe at frame 10 was dropped; 20 follows.
  ASSERT_EQ(real->keyframeStore->GetKeyframeCount(), 2);
  EXPECT_EQ(dynamic_cast<CRealTrackKey*>(real->keyframeStore->At(0)->channels->Find(0))->value, 1.0f);
  EXPECT_EQ(real->keyframeStore->At(1)->frame, 20.0f);
  // Sub-tracks A, B, C come back C, B, A under their parent.
  CSequenceBaseTrack* group = tracks.at(0);
  EXPECT_EQ(group->GetKeyframeStore(), nullptr);
  const std::vector<CSequenceBaseTrack*> children = Tracks(group->firstChild);
  EXPECT_EQ(Names(children), (std::vector<std::string>{"C", "B", "A"}));
  for (CSequenceBaseTrack* child : children) EXPECT_EQ(child->parent, group);
  EXPECT_EQ(group->lastChild, children.back());
}

TEST_F(SequenceLoad, DataFileCurvesAndTheBuiltinsByName) {
  ASSERT_EQ(AnimCurve_Count(), 3);  // two of the data file, one a track owns
  CAnimCurve* fade = AnimCurve_Get(0);
  ASSERT_NE(fade, nullptr);
  EXPECT_STREQ(fade->name, "acFade");
  EXPECT_TRUE(fade->isAsset);
  EXPECT_EQ(AnimCurve_FindByName("acOther"), 1);
  int32_t kind = -1;
  EXPECT_EQ(Asset_FindByName("acOther", &kind), 1);
  EXPECT_EQ(kind, ASSET_ANIMCURVE);

  const zq::Value alpha = Call("animcurve_get_channel", {zq::Value(0.0), zq::Value("alpha")});
  ASSERT_TRUE(alpha.IsStruct());
  const zq::Value wave = Call("animcurve_get_channel", {Call("animcurve_get", {zq::Value(0.0)}), zq::Value(1.0)});
  ASSERT_TRUE(wave.IsStruct());
  const zq::Value smooth = Call("animcurve_get_channel", {zq::Value(1.0), zq::Value(0.0)});
  struct Case {
    const char* what;
    const zq::Value* channel;
    double x;
    double want;
  } cases[] = {
      {"linear middle", &alpha, 0.5, 15.0},
      {"linear clamps below", &alpha, -3.0, 10.0},
      {"linear clamps above", &alpha, 7.0, 20.0},
      {"bezier peak", &wave, 0.5, 1.0},
      {"bezier start", &wave, 0.0, 0.0},
      {"smooth through its middle point", &smooth, 0.4, 1.0},
      {"smooth end", &smooth, 1.0, 0.25},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(Call("animcurve_channel_evaluate", {*c.channel, zq::Value(c.x)}).Real(), c.want, 1e-5) << c.what;
  EXPECT_EQ(static_cast<CAnimCurveChannel*>(wave.obj)->samples.size(), 65u);
  EXPECT_EQ(static_cast<CAnimCurveChannel*>(smooth.obj)->samples.size(), 33u);

  EXPECT_EQ(Call("animcurve_get_channel_index", {zq::Value(0.0), zq::Value("wave")}).Real(), 1.0);
  EXPECT_EQ(Call("animcurve_get_channel_index", {zq::Value(0.0), zq::Value("none")}).Real(), -1.0);
  EXPECT_EQ(Call("animcurve_get_channel", {zq::Value(0.0), zq::Value("none")}).Real(), -1.0) << "no error";
  EXPECT_EQ(Call("animcurve_exists", {zq::Value(1.0)}).Real(), 1.0);
  EXPECT_EQ(Call("animcurve_exists", {zq::Value(9.0)}).Real(), 0.0);
}

TEST_F(SequenceLoad, BuiltinErrors) {
  struct Case {
    const char* name;
    std::vector<zq::Value> args;
    const char* message;
  } cases[] = {
      {"animcurve_destroy", {zq::Value(0.0)}, "animcurve_destroy() - can't delete a curve created in the IDE"},
      {"animcurve_destroy", {zq::Value(40.0)}, "animcurve_destroy() - specified curve not valid"},
      {"animcurve_get", {zq::Value(-1.0)}, "animcurve_get() - specified curve not valid"},
      {"animcurve_get_channel", {zq::Value(0.0), zq::Value(2.0)},
       "animcurve_get_channel() - specified channel index out of range"},
      {"animcurve_channel_evaluate", {zq::Value(0.0), zq::Value(0.5)},
       "animcurvechannel_evaluate() - first parameter is not valid animation curve channel"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.name, c.args), c.message) << c.name;
  EXPECT_TRUE(AnimCurve_Exists(0)) << "a data-file curve stays registered";
}

TEST_F(SequenceLoad, ScriptCurvesAreBuiltFromNewChannelsAndPoints) {
  const zq::Value curve = Call("animcurve_create");
  ASSERT_TRUE(curve.IsStruct());
  auto* c = static_cast<CAnimCurve*>(curve.obj);
  const int32_t index = c->index;
  EXPECT_EQ(index, 3);
  // Points and a channel made by the built-ins and attached as a list.
  auto point = [](double x, double v) {
    zq::Value p = Call("animcurve_point_new");
    auto* cp = static_cast<CCurvePoint*>(p.obj);
    cp->values.x = static_cast<float>(x);
    cp->values.value = static_cast<float>(v);
    return p;
  };
  const zq::Value channel = Call("animcurve_channel_new");
  auto* ch = static_cast<CAnimCurveChannel*>(channel.obj);
  EXPECT_EQ(ch->type, CURVE_LINEAR);
  EXPECT_EQ(ch->iterations, 16);
  ch->points = {static_cast<CCurvePoint*>(point(0, 0).obj), static_cast<CCurvePoint*>(point(1, 4).obj)};
  c->channels = {ch};
  EXPECT_FLOAT_EQ(Call("animcurve_channel_evaluate", {channel, zq::Value(0.25)}).Real(), 1.0f);
  // A point changed after an evaluation is seen by the next one.
  ch->points[1]->values.value = 8.0f;
  ch->points[1]->MarkChanged();
  EXPECT_FLOAT_EQ(Call("animcurve_channel_evaluate", {channel, zq::Value(0.25)}).Real(), 2.0f);
  // Destroying a script curve unregisters it.
  Call("animcurve_destroy", {curve});
  EXPECT_EQ(Call("animcurve_exists", {zq::Value(static_cast<double>(index))}).Real(), 0.0);
  EXPECT_EQ(Call("animcurve_exists", {curve}).Real(), 0.0);
}

}  // namespace

namespace {

// The script members of curves, channels and points, read and written by
// name as a script does.
zq::Value Read(ZQObjectBase* object, const char* name, int32_t index = ARRAY_INDEX_NONE) {
  zq::Value out;
  Variable_GetFromObject(object, Variable_GetOrCreateId(name), index, &out, false, false);
  return out;
}
void Write(ZQObjectBase* object, const char* name, const zq::Value& value, int32_t index = ARRAY_INDEX_NONE) {
  RValue copy = value;
  Variable_SetOnObject(object, Variable_GetOrCreateId(name), index, &copy);
}

TEST_F(SequenceLoad, ScriptMembersReadAndReplaceWholeLists) {
  CAnimCurve* fade = AnimCurve_Get(0);
  ASSERT_NE(fade, nullptr);
  const zq::Value channels = Read(fade, "channels");
  ASSERT_TRUE(channels.IsArray());
  ASSERT_EQ(channels.arr->length, 2);
  CAnimCurveChannel* wave = fade->channels[1];
  EXPECT_EQ(channels.arr->elements[1].obj, wave);

  // "type" empties the samples: the next evaluation rebuilds them as linear.
  EXPECT_FLOAT_EQ(wave->Evaluate(0.25f), 0.5f);  // handles on the points: straight spans
  EXPECT_EQ(wave->samples.size(), 65u);
  const zq::Value linear(0.0);
  Write(wave, "type", linear);
  EXPECT_TRUE(wave->samples.empty());
  EXPECT_FLOAT_EQ(Call("animcurve_channel_evaluate", {zq::Value(channels.arr->elements[1]), zq::Value(0.25)}).Real(),
                  0.5f);
  EXPECT_EQ(wave->samples.size(), 3u);

  // A list with a number in it is refused whole, naming the entry.
  CCurvePoint* first = wave->points[0];
  zq::Value list = zq::Value::NewArray();
  Array_Resize(list.arr, 2);
  list.arr->elements[0].obj = first;
  list.arr->elements[0].kind = KIND_STRUCT;
  RValue_InitReal(&list.arr->elements[1], 5.0);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Write(wave, "points", list); }),
            "Entry 1 in array passed to points property is not a point");
  EXPECT_EQ(wave->points.size(), 3u);
  // A list of points replaces the old one.
  RValue_InitReal(&list.arr->elements[1], 0.0);
  list.arr->elements[1].obj = wave->points[2];
  list.arr->elements[1].kind = KIND_STRUCT;
  Write(wave, "points", list);
  ASSERT_EQ(wave->points.size(), 2u);
  EXPECT_EQ(wave->points[1]->values.value, 0.0f);

  // Point and name members.
  EXPECT_EQ(Read(first, "posx").Real(), 0.0);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Read(first, "posx", 0); }),
            "trying to index a property which is not an array");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Write(wave, "points", list, 0); }),
            "Can't currently set an individual element of the points property");
  const zq::Value half(0.5);
  Write(wave->points[1], "value", half);
  EXPECT_FLOAT_EQ(Call("animcurve_channel_evaluate", {zq::Value(channels.arr->elements[1]), zq::Value(0.5)}).Real(),
                  0.25f);
  const zq::Value renamed("ramp");
  Write(fade, "name", renamed);
  EXPECT_EQ(AnimCurve_FindByName("ramp"), 0);
}

}  // namespace
