// The SEQN and ACRV chunk writers.
#include "datafile/sequence_writer.h"

#include "datafile/builder.h"

namespace zqdata {

const char* TrackModelName(int32_t type) {
  switch (type) {
    case 1: return "GraphicTrack";
    case 2: return "AudioTrack";
    case 3: return "RealTrack";
    case 4: return "ColourTrack";
    case 5: return "BoolTrack";
    case 6: return "StringTrack";
    case 7: return "SequenceTrack";
    case 8: return "ClipMaskTrack";
    case 9: return "ClipMask_Mask";
    case 10: return "ClipMask_Subject";
    case 11: return "GroupTrack";
    case 13: return "SpriteFramesTrack";
    case 14: return "InstanceTrack";
    case 17: return "TextTrack";
    case 18: return "ParticleTrack";
    default: return nullptr;
  }
}

namespace detail {

namespace {

void Text(Builder& b, const SequenceText& text) {
  if (text) b.String(*text);
  else b.U32(0);
}

void WriteEventKeyframes(Builder& b, const std::vector<EventKeyframeDef>& keyframes) {
  b.I32(static_cast<int32_t>(keyframes.size()));
  for (const EventKeyframeDef& k : keyframes) {
    b.F32(k.frame);
    b.F32(k.length);
    b.I32(k.stretch ? 1 : 0);
    b.I32(k.disabled ? 1 : 0);
    b.I32(static_cast<int32_t>(k.channels.size()));
    for (const EventChannelDef& c : k.channels) {
      b.I32(c.channel);
      b.I32(static_cast<int32_t>(c.texts.size()));
      for (const SequenceText& t : c.texts) Text(b, t);
    }
  }
}

void WriteKey(Builder& b, int32_t type, const TrackKeyDef& k) {
  b.I32(k.channel);
  switch (type) {
    case 2:
      b.I32(k.index);
      b.I32(k.emitter);
      b.I32(k.playbackMode);
      break;
    case 3:
    case 4:
      if (type == 3) b.F32(k.value);
      else b.U32(k.colour);
      b.I32(k.embeddedCurve ? 1 : 0);
      b.I32(k.curveIndex);
      if (k.embeddedCurve) WriteCurveRecord(b, *k.embeddedCurve);
      break;
    case 5:
      b.U32(k.word);
      break;
    case 6:
      Text(b, k.text);
      break;
    case 17:
      Text(b, k.text);
      b.U32(k.word);
      b.I32(k.alignment);
      b.I32(k.index);
      break;
    default:
      b.I32(k.index);
  }
}

void WriteTrack(Builder& b, const TrackDef& t) {
  if (t.model) {
    b.String(*t.model);
  } else {
    const char* model = TrackModelName(t.type);
    b.String(std::string("ZQ") + (model != nullptr ? model : ""));
  }
  Text(b, t.name);
  b.I32(t.subType);
  b.I32(t.traits);
  b.I32(t.creationFlag ? 1 : 0);
  b.I32(static_cast<int32_t>(t.tags.size()));
  b.I32(static_cast<int32_t>(t.owned.size()));
  b.I32(static_cast<int32_t>(t.tracks.size()));
  for (const TrackTagDef& tag : t.tags) {
    b.I32(tag.kind);
    if (tag.kind == 0) b.I32(tag.linkedId);
  }
  for (const OwnedResourceDef& r : t.owned) {
    Text(b, r.model);
    if (r.model && *r.model == "FKAnimCurve" && r.curve) WriteCurveRecord(b, *r.curve);
  }
  for (const TrackDef& sub : t.tracks) WriteTrack(b, sub);
  if (t.type >= 8 && t.type <= 11) return;  // grouping tracks: no keyframes
  while (b.Pos() % 4 != 0) b.U8(0);
  if (t.type == 3 || t.type == 4) b.I32(t.interpolation);
  b.I32(static_cast<int32_t>(t.keyframes.size()));
  for (const TrackKeyframeDef& k : t.keyframes) {
    b.F32(k.frame);
    b.F32(k.length);
    b.I32(k.stretch ? 1 : 0);
    b.I32(k.disabled ? 1 : 0);
    b.I32(static_cast<int32_t>(k.keys.size()));
    for (const TrackKeyDef& key : k.keys) WriteKey(b, t.type, key);
  }
}

}  // namespace

void WriteCurveRecord(Builder& b, const AnimCurveDef& curve) {
  b.U32(0);
  b.I32(static_cast<int32_t>(curve.channels.size()));
  for (const CurveChannelDef& c : curve.channels) {
    Text(b, c.name);
    b.I32(c.type);
    b.I32(c.iterations);
    b.I32(static_cast<int32_t>(c.points.size()));
    for (const CurvePointDef& p : c.points) {
      b.F32(p.x);
      b.F32(p.value);
      b.F32(p.inX);
      b.F32(p.inY);
      b.F32(p.outX);
      b.F32(p.outY);
    }
  }
}

void WriteSequenceRecord(Builder& b, const SequenceDef& s) {
  Text(b, s.name);
  b.I32(s.loopmode);
  b.F32(s.playbackSpeed);
  b.I32(s.playbackSpeedType);
  b.F32(s.length);
  b.I32(s.xorigin);
  b.I32(s.yorigin);
  b.F32(s.volume);
  WriteEventKeyframes(b, s.messages);
  b.I32(static_cast<int32_t>(s.tracks.size()));
  for (const TrackDef& t : s.tracks) WriteTrack(b, t);
  b.I32(static_cast<int32_t>(s.eventFunctions.size()));
  for (const EventFunctionDef& f : s.eventFunctions) {
    b.I32(f.event);
    Text(b, f.function);
  }
  WriteEventKeyframes(b, s.moments);
}

void WriteSequences(Builder& b, const std::vector<SequenceDef>& sequences) {
  const uint32_t chunk = b.BeginChunk("SEQN");
  b.U32(1);
  b.U32(static_cast<uint32_t>(sequences.size()));
  const uint32_t table = b.Pos();
  b.Zeros(4 * sequences.size());
  for (size_t i = 0; i < sequences.size(); ++i) {
    if (sequences[i].empty) continue;
    while (b.Pos() % 4 != 0) b.U8(0);
    b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
    WriteSequenceRecord(b, sequences[i]);
  }
  b.EndChunk(chunk);
}

void WriteAnimCurves(Builder& b, const std::vector<AnimCurveDef>& curves) {
  const uint32_t chunk = b.BeginChunk("ACRV");
  b.U32(1);
  b.U32(static_cast<uint32_t>(curves.size()));
  const uint32_t table = b.Pos();
  b.Zeros(4 * curves.size());
  for (size_t i = 0; i < curves.size(); ++i) {
    b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
    Text(b, curves[i].name);
    WriteCurveRecord(b, curves[i]);
  }
  b.EndChunk(chunk);
}

}  // namespace detail
}  // namespace zqdata
