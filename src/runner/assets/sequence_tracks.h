// The fifteen track classes: their type numbers, the model names the data
// file stores them under, their keyframe stores and script classes, and the
// factories the sequence reader and the sequence built-ins make tracks with.
#pragma once

#include <cstdint>

#include "runner/assets/keyframes.h"
#include "runner/assets/sequence_model.h"

// A track class that animates through keys of class Key in its own store.
template <typename Key, int32_t Type>
class CSequenceKeyedTrack : public CSequenceBaseTrack {
 public:
  using KeyType = Key;
  static constexpr int32_t kType = Type;
  CSequenceKeyedTrack();  // the store first, then the "SequenceTrack" struct
  IKeyframeStore* GetKeyframeStore() override { return keyframeStore; }
  CKeyFrameStore<Key>* keyframeStore = nullptr;
};

using CSequenceGraphicTrack = CSequenceKeyedTrack<CGraphicTrackKey, TRACK_TYPE_GRAPHIC>;
using CSequenceAudioTrack = CSequenceKeyedTrack<CAudioTrackKey, TRACK_TYPE_AUDIO>;
using CSequenceBoolTrack = CSequenceKeyedTrack<CBoolTrackKey, TRACK_TYPE_BOOL>;
using CSequenceStringTrack = CSequenceKeyedTrack<CStringTrackKey, TRACK_TYPE_STRING>;
using CSequenceSequenceTrack = CSequenceKeyedTrack<CSequenceTrackKey, TRACK_TYPE_SEQUENCE>;
using CSequenceSpriteFramesTrack = CSequenceKeyedTrack<CSpriteFramesTrackKey, TRACK_TYPE_SPRITE_FRAMES>;
using CSequenceInstanceTrack = CSequenceKeyedTrack<CInstanceTrackKey, TRACK_TYPE_INSTANCE>;
using CSequenceTextTrack = CSequenceKeyedTrack<CTextTrackKey, TRACK_TYPE_TEXT>;
using CSequenceParticleTrack = CSequenceKeyedTrack<CParticleTrackKey, TRACK_TYPE_PARTICLE>;

// Tracks without a store: they only group sub-tracks.
template <int32_t Type>
class CSequencePlainTrack final : public CSequenceBaseTrack {
 public:
  static constexpr int32_t kType = Type;
  CSequencePlainTrack() : CSequenceBaseTrack(Type) { BuildPrototype(); }
};
using CSequenceGroupTrack = CSequencePlainTrack<TRACK_TYPE_GROUP>;
using CSequenceClipMask_MaskTrack = CSequencePlainTrack<TRACK_TYPE_CLIP_MASK_MASK>;
using CSequenceClipMask_SubjectTrack = CSequencePlainTrack<TRACK_TYPE_CLIP_MASK_SUBJECT>;

class CSequenceClipMaskTrack final : public CSequenceBaseTrack {
 public:
  CSequenceClipMaskTrack();  // struct "SequenceClipMaskTrack" only
  bool Mark() override;
  void BuildPrototype() override;
  CSequenceBaseTrack* mask = nullptr;     // a track of type 9
  CSequenceBaseTrack* subject = nullptr;  // a track of type 10
};

// Real and colour tracks: a parameter track with its own store.
template <typename Key, int32_t Type>
class CSequenceValueTrack final : public CSequenceParameterTrack {
 public:
  using KeyType = Key;
  static constexpr int32_t kType = Type;
  CSequenceValueTrack();  // "SequenceTrack" first, then its own struct
  void BuildPrototype() override;
  IKeyframeStore* GetKeyframeStore() override { return keyframeStore; }
  CKeyFrameStore<Key>* keyframeStore = nullptr;
};
using CSequenceRealTrack = CSequenceValueTrack<CRealTrackKey, TRACK_TYPE_REAL>;
using CSequenceColorTrack = CSequenceValueTrack<CColorTrackKey, TRACK_TYPE_COLOUR>;
template <>
void CSequenceValueTrack<CRealTrackKey, TRACK_TYPE_REAL>::BuildPrototype();
template <>
void CSequenceValueTrack<CColorTrackKey, TRACK_TYPE_COLOUR>::BuildPrototype();

// Instantiated once, in sequence_tracks.cpp.
extern template class CSequenceKeyedTrack<CGraphicTrackKey, TRACK_TYPE_GRAPHIC>;
extern template class CSequenceKeyedTrack<CAudioTrackKey, TRACK_TYPE_AUDIO>;
extern template class CSequenceKeyedTrack<CBoolTrackKey, TRACK_TYPE_BOOL>;
extern template class CSequenceKeyedTrack<CStringTrackKey, TRACK_TYPE_STRING>;
extern template class CSequenceKeyedTrack<CSequenceTrackKey, TRACK_TYPE_SEQUENCE>;
extern template class CSequenceKeyedTrack<CSpriteFramesTrackKey, TRACK_TYPE_SPRITE_FRAMES>;
extern template class CSequenceKeyedTrack<CInstanceTrackKey, TRACK_TYPE_INSTANCE>;
extern template class CSequenceKeyedTrack<CTextTrackKey, TRACK_TYPE_TEXT>;
extern template class CSequenceKeyedTrack<CParticleTrackKey, TRACK_TYPE_PARTICLE>;
extern template class CSequenceValueTrack<CRealTrackKey, TRACK_TYPE_REAL>;
extern template class CSequenceValueTrack<CColorTrackKey, TRACK_TYPE_COLOUR>;

// --- Factories ------------------------------------------------------------------------------------
// A new track of the type number; null for a number that names no class.
CSequenceBaseTrack* SequenceTrack_Create(int32_t type);
// The type number of a model name ("RealTrack", "GraphicTrack", ...), 0 when
// it names no class. Exact comparison: the data file's two-character prefix
// is the reader's to skip.
int32_t SequenceTrack_TypeOfModelName(const char* modelName);
// The model name of a type number, null when it names no class.
const char* SequenceTrack_ModelName(int32_t type);
// The script class name of a type number ("SequenceTrack", ...), null when
// it names no class.
const char* SequenceTrack_ScriptClass(int32_t type);

// --- Script structs ---------------------------------------------------------------------------------
// The prototype builders of the track and key structs (sequence_members.cpp
// and keyframe_members in keyframes.cpp); each may be called again on the
// same object.
void SequenceTrack_BuildStruct(CSequenceBaseTrack* track);
void SequenceClipMaskTrack_BuildStruct(CSequenceClipMaskTrack* track);
void SequenceRealTrack_BuildStruct(CSequenceParameterTrack* track);
void SequenceColourTrack_BuildStruct(CSequenceParameterTrack* track);
void Sequence_BuildStruct(CSequence* sequence);
void SequenceInstance_BuildStruct(CSequenceInstance* instance);
// The built-in parameter number a track name selects (case-insensitive; 0 when it
// names none); set on `subType` when a script renames a track.
int32_t SequenceTrack_ParameterFromName(const char* name);
