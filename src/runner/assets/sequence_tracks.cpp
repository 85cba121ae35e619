// The track classes: construction of the keyed, plain, clip-mask and value
// tracks, the type / model name / script class table, the factories, and
// the parameter numbers that track names select.
#include "runner/assets/sequence_tracks.h"

#include <strings.h>

#include <cstring>

#include "runner/script/gc.h"

// --- Keyed and value tracks ---------------------------------------------------------------------

template <typename Key, int32_t Type>
CSequenceKeyedTrack<Key, Type>::CSequenceKeyedTrack() : CSequenceBaseTrack(Type) {
  keyframeStore = new CKeyFrameStore<Key>();
  GC_RecordReference(this, keyframeStore);
  BuildPrototype();
}

template class CSequenceKeyedTrack<CGraphicTrackKey, TRACK_TYPE_GRAPHIC>;
template class CSequenceKeyedTrack<CAudioTrackKey, TRACK_TYPE_AUDIO>;
template class CSequenceKeyedTrack<CBoolTrackKey, TRACK_TYPE_BOOL>;
template class CSequenceKeyedTrack<CStringTrackKey, TRACK_TYPE_STRING>;
template class CSequenceKeyedTrack<CSequenceTrackKey, TRACK_TYPE_SEQUENCE>;
template class CSequenceKeyedTrack<CSpriteFramesTrackKey, TRACK_TYPE_SPRITE_FRAMES>;
template class CSequenceKeyedTrack<CInstanceTrackKey, TRACK_TYPE_INSTANCE>;
template class CSequenceKeyedTrack<CTextTrackKey, TRACK_TYPE_TEXT>;
template class CSequenceKeyedTrack<CParticleTrackKey, TRACK_TYPE_PARTICLE>;

template <typename Key, int32_t Type>
CSequenceValueTrack<Key, Type>::CSequenceValueTrack() : CSequenceParameterTrack(Type) {
  // The generic struct first, as the parameter base, then the class's own.
  CSequenceBaseTrack::BuildPrototype();
  keyframeStore = new CKeyFrameStore<Key>();
  GC_RecordReference(this, keyframeStore);
  BuildPrototype();
}

template <>
void CSequenceValueTrack<CRealTrackKey, TRACK_TYPE_REAL>::BuildPrototype() {
  SequenceRealTrack_BuildStruct(this);
}
template <>
void CSequenceValueTrack<CColorTrackKey, TRACK_TYPE_COLOUR>::BuildPrototype() {
  SequenceColourTrack_BuildStruct(this);
}

template class CSequenceValueTrack<CRealTrackKey, TRACK_TYPE_REAL>;
template class CSequenceValueTrack<CColorTrackKey, TRACK_TYPE_COLOUR>;

// --- Clip-mask track ------------------------------------------------------------------------------

CSequenceClipMaskTrack::CSequenceClipMaskTrack() : CSequenceBaseTrack(TRACK_TYPE_CLIP_MASK) {
  CSequenceClipMaskTrack::BuildPrototype();
}

void CSequenceClipMaskTrack::BuildPrototype() { SequenceClipMaskTrack_BuildStruct(this); }

bool CSequenceClipMaskTrack::Mark() {
  if (!CSequenceBaseTrack::Mark()) return false;
  if (LinkedTrack() == nullptr) {
    if (mask != nullptr) GC_QueueMark(mask, false);
    if (subject != nullptr) GC_QueueMark(subject, false);
  }
  return true;
}

// --- Type table and factories ---------------------------------------------------------------------

namespace {

struct TrackClassRow {
  int32_t type;
  const char* modelName;
  const char* scriptClass;
  CSequenceBaseTrack* (*create)();
};

template <typename T>
CSequenceBaseTrack* Make() {
  return new T();
}

// In the order the data file's reader compares model names.
const TrackClassRow kTrackClasses[] = {
    {TRACK_TYPE_REAL, "RealTrack", "SequenceRealTrack", &Make<CSequenceRealTrack>},
    {TRACK_TYPE_GRAPHIC, "GraphicTrack", "SequenceTrack", &Make<CSequenceGraphicTrack>},
    {TRACK_TYPE_INSTANCE, "InstanceTrack", "SequenceTrack", &Make<CSequenceInstanceTrack>},
    {TRACK_TYPE_PARTICLE, "ParticleTrack", "SequenceTrack", &Make<CSequenceParticleTrack>},
    {TRACK_TYPE_COLOUR, "ColourTrack", "SequenceColourTrack", &Make<CSequenceColorTrack>},
    {TRACK_TYPE_SPRITE_FRAMES, "SpriteFramesTrack", "SequenceTrack", &Make<CSequenceSpriteFramesTrack>},
    {TRACK_TYPE_SEQUENCE, "SequenceTrack", "SequenceTrack", &Make<CSequenceSequenceTrack>},
    {TRACK_TYPE_AUDIO, "AudioTrack", "SequenceTrack", &Make<CSequenceAudioTrack>},
    {TRACK_TYPE_TEXT, "TextTrack", "SequenceTrack", &Make<CSequenceTextTrack>},
    {TRACK_TYPE_GROUP, "GroupTrack", "SequenceTrack", &Make<CSequenceGroupTrack>},
    {TRACK_TYPE_CLIP_MASK, "ClipMaskTrack", "SequenceClipMaskTrack", &Make<CSequenceClipMaskTrack>},
    {TRACK_TYPE_CLIP_MASK_MASK, "ClipMask_Mask", "SequenceTrack", &Make<CSequenceClipMask_MaskTrack>},
    {TRACK_TYPE_CLIP_MASK_SUBJECT, "ClipMask_Subject", "SequenceTrack", &Make<CSequenceClipMask_SubjectTrack>},
    {TRACK_TYPE_STRING, "StringTrack", "SequenceTrack", &Make<CSequenceStringTrack>},
    {TRACK_TYPE_BOOL, "BoolTrack", "SequenceTrack", &Make<CSequenceBoolTrack>},
};

const TrackClassRow* RowOfType(int32_t type) {
  for (const TrackClassRow& row : kTrackClasses) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

}  // namespace

CSequenceBaseTrack* SequenceTrack_Create(int32_t type) {
  const TrackClassRow* row = RowOfType(type);
  return row != nullptr ? row->create() : nullptr;
}

int32_t SequenceTrack_TypeOfModelName(const char* modelName) {
  if (modelName == nullptr) return TRACK_TYPE_NONE;
  for (const TrackClassRow& row : kTrackClasses) {
    if (std::strcmp(row.modelName, modelName) == 0) return row.type;
  }
  return TRACK_TYPE_NONE;
}

const char* SequenceTrack_ModelName(int32_t type) {
  const TrackClassRow* row = RowOfType(type);
  return row != nullptr ? row->modelName : nullptr;
}

const char* SequenceTrack_ScriptClass(int32_t type) {
  const TrackClassRow* row = RowOfType(type);
  return row != nullptr ? row->scriptClass : nullptr;
}

// --- Parameter numbers --------------------------------------------------------------------------

int32_t SequenceTrack_ParameterFromName(const char* name) {
  if (name == nullptr) return 0;
  struct Row {
    const char* name;
    int32_t parameter;
  };
  // First match wins, compared without case.
  static const Row kParameters[] = {
      {"gain", 5},
      {"pitch", 6},
      {"falloff", 7},
      {"rotation", 8},
      {"image_angle", 8},
      {"blend_add", 9},
      {"blend_multiply", 10},
      {"image_blend", 10},
      {"mask", 12},
      {"subject", 13},
      {"position", 14},
      {"scale", 15},
      {"origin", 16},
      {"image_speed", 17},
      {"image_index", 18},
      {"frameSize", 20},
      {"frame_size", 20},
      {"characterSpacing", 21},
      {"character_spacing", 21},
      {"lineSpacing", 22},
      {"line_spacing", 22},
      {"paragraphSpacing", 23},
      {"paragraph_spacing", 23},
  };
  for (const Row& row : kParameters) {
    if (strcasecmp(row.name, name) == 0) return row.parameter;
  }
  return 0;
}
