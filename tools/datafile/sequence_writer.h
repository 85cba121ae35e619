// The writer's view of sequences and animation curves: the SEQN chunk
// (sequence records with their event keyframes, tracks, keys and event
// functions) and the ACRV chunk (named curves of channels of points).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zqdata {

// A text field; nullopt is written as offset 0 (no text).
using SequenceText = std::optional<std::string>;

struct CurvePointDef {
  float x = 0.0f, value = 0.0f;
  float inX = 0.0f, inY = 0.0f;    // in-handle, relative to the point
  float outX = 0.0f, outY = 0.0f;  // out-handle, relative to the point
};
struct CurveChannelDef {
  SequenceText name;
  int32_t type = 0;  // 0 linear, 1 smooth, 2 bezier
  int32_t iterations = 16;
  std::vector<CurvePointDef> points;
};
struct AnimCurveDef {
  SequenceText name;  // ACRV records only: a track's or key's curve has none
  std::vector<CurveChannelDef> channels;
};

// One key of a track keyframe; the fields its track's type writes:
// graphic, sequence, sprite-frames, instance and particle tracks write
// `index`; audio `index`, `emitter`, `playbackMode`; real `value`,
// colour `colour`, both then `curveIndex` and the embedded curve flag and
// record; bool `word` (only its low byte counts); string `text`; text
// `text`, `word` (wrap: 1 is true), `alignment`, `index` (the font).
struct TrackKeyDef {
  int32_t channel = 0;
  int32_t index = -1;
  int32_t emitter = -1;
  int32_t playbackMode = 0;
  float value = 0.0f;
  uint32_t colour = 0xffffffffu;
  int32_t curveIndex = -1;
  std::optional<AnimCurveDef> embeddedCurve;
  uint32_t word = 0;
  SequenceText text;
  int32_t alignment = 0;
};
struct TrackKeyframeDef {
  float frame = 0.0f, length = 1.0f;
  bool stretch = false, disabled = false;
  std::vector<TrackKeyDef> keys;
};
// An owned resource: a model name, followed by a curve record when the
// name is "FKAnimCurve" and a curve is given.
struct OwnedResourceDef {
  SequenceText model;
  std::optional<AnimCurveDef> curve;
};
struct TrackTagDef {
  int32_t kind = 0;      // 0 link, 1 invisible, 2 disable, others ignored by the reader
  int32_t linkedId = 0;  // written after kind 0 only
};
struct TrackDef {
  int32_t type = 3;  // the track type number; selects the keyframe layout
  // The stored model name; unset writes "ZQ" and the type's model name.
  SequenceText model;
  SequenceText name;
  int32_t subType = 0, traits = 0;
  bool creationFlag = false;
  std::vector<TrackTagDef> tags;
  std::vector<OwnedResourceDef> owned;
  std::vector<TrackDef> tracks;  // sub-tracks
  int32_t interpolation = 0;    // real and colour tracks
  std::vector<TrackKeyframeDef> keyframes;
};
// A message keyframe's channels carry texts; a moment keyframe's the name of
// the function to call first.
struct EventChannelDef {
  int32_t channel = 0;
  std::vector<SequenceText> texts;
};
struct EventKeyframeDef {
  float frame = 0.0f, length = 0.0f;
  bool stretch = false, disabled = false;
  std::vector<EventChannelDef> channels;
};
struct EventFunctionDef {
  int32_t event = 0;  // 0..6, -1 for none
  SequenceText function;
};
struct SequenceDef {
  bool empty = false;  // writes a record offset of 0
  SequenceText name;
  int32_t loopmode = 0;
  float playbackSpeed = 30.0f;
  int32_t playbackSpeedType = 0;
  float length = 60.0f;
  int32_t xorigin = 0, yorigin = 0;
  float volume = 1.0f;
  std::vector<EventKeyframeDef> messages;
  std::vector<TrackDef> tracks;
  std::vector<EventFunctionDef> eventFunctions;
  std::vector<EventKeyframeDef> moments;
};

// The model name of a track type number ("RealTrack", ...), null for none.
const char* TrackModelName(int32_t type);

namespace detail {
class Builder;
// A sequence record (the layout of one SEQN entry and of a sprite's block).
void WriteSequenceRecord(Builder& b, const SequenceDef& sequence);
// A curve record without its name: a word 0, the channels and their points.
void WriteCurveRecord(Builder& b, const AnimCurveDef& curve);
// SEQN: a word 1, the count, the record offsets, the records.
void WriteSequences(Builder& b, const std::vector<SequenceDef>& sequences);
// ACRV: a word 1, the count, the record offsets, then each curve's name and
// curve record.
void WriteAnimCurves(Builder& b, const std::vector<AnimCurveDef>& curves);
}  // namespace detail

}  // namespace zqdata
