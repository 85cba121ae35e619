// Script members of the sequence family: the struct builders and the native
// getters and setters of tracks ("SequenceTrack", "SequenceRealTrack",
// "SequenceColourTrack", "SequenceClipMaskTrack"), sequences ("Sequence"),
// sequence instances, keyframe stores, keyframes and the thirteen key structs.
//
// Sections: shared helpers, tracks, sequences and instances, keyframe stores
// and keyframes, keys, builders.
#include <cstring>

#include "runner/assets/keyframes.h"
#include "runner/assets/sequence_model.h"
#include "runner/assets/sequence_tracks.h"
#include "runner/core/console.h"
#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/js_object.h"
#include "runner/script/variables.h"

namespace {

// --- Shared helpers ----------------------------------------------------------------------------

constexpr char kNotAnArray[] = "trying to index a property which is not an array";
constexpr char kOutOfRange[] = "trying to access index %d from an array with %d elements";

template <typename T>
T* SelfAs(CInstance* self) {
  return static_cast<T*>(Self_AsObject(self));
}

int32_t GetterIndex(int argc, RValue** args) { return argc >= 1 ? Property_ArrayIndex(args, 0) : ARRAY_INDEX_NONE; }
// The index always follows the value (the count covers the value only).
int32_t SetterIndex(RValue** args) { return Property_ArrayIndex(args, 1); }

// Reports the index rule's error when the access is indexed.
bool RefuseIndex(int32_t index) {
  if (index == ARRAY_INDEX_NONE) return false;
  Error_Report(kNotAnArray);
  return true;
}

void SetNumber(RValue& out, double d) { RValue_InitReal(&out, d); }
void SetStruct(RValue& out, ZQObjectBase* object) {
  out.v64 = 0;
  out.flags = 0;
  out.obj = object;
  out.kind = KIND_STRUCT;
}
void SetText(RValue& out, const char* text) { RValue_InitString(&out, text != nullptr ? text : ""); }

ZQObjectBase* StructOf(const RValue* value, int32_t objectKind) {
  if (value == nullptr || value->Kind() != KIND_STRUCT || value->obj == nullptr) return nullptr;
  return value->obj->objectKind == objectKind ? value->obj : nullptr;
}

// A new array of the objects as struct values.
template <typename Object>
void SetObjectArray(RValue& out, Object* const* objects, int32_t count) {
  RefDynamicArrayOfRValue* array = Array_Create();
  array->owner = ArrayOwner_Get();
  Array_Resize(array, count);
  for (int32_t i = 0; i < count; ++i) {
    SetStruct(array->elements[i], objects[i]);
    GC_RecordReference(array, objects[i]);
  }
  out.v64 = 0;
  out.flags = 0;
  out.arr = array;
  out.kind = KIND_ARRAY;
}

// The elements of an array value, or null when the value is to be ignored
// (not an array, or no array object).
RefDynamicArrayOfRValue* ArrayOf(const RValue* value) {
  if (value == nullptr || value->Kind() != KIND_ARRAY) return nullptr;
  return value->arr;
}

// Lists tracks of a linked list from its head into a growable buffer.
struct TrackList {
  CSequenceBaseTrack** items = nullptr;
  int32_t count = 0;
  explicit TrackList(CSequenceBaseTrack* head) {
    for (CSequenceBaseTrack* t = head; t != nullptr; t = t->next) ++count;
    items = new CSequenceBaseTrack*[count > 0 ? count : 1];
    int32_t i = 0;
    for (CSequenceBaseTrack* t = head; t != nullptr; t = t->next) items[i++] = t;
  }
  ~TrackList() { delete[] items; }
  TrackList(const TrackList&) = delete;
  TrackList& operator=(const TrackList&) = delete;
};

// Reads a track list member: all of it, or one track by index.
void GetTrackList(RValue& result, CSequenceBaseTrack* head, int32_t index) {
  TrackList list(head);
  if (index == ARRAY_INDEX_NONE) {
    SetObjectArray(result, list.items, list.count);
    return;
  }
  if (index < 0 || index >= list.count) {
    Error_Report(kOutOfRange, index, list.count);
    return;
  }
  SetStruct(result, list.items[index]);
}

// Checks a value written to a track list member; returns the array when the
// write goes ahead, null when it is ignored or refused (refusals reported).
RefDynamicArrayOfRValue* CheckTrackArray(const RValue* value, int32_t index) {
  if (index != ARRAY_INDEX_NONE) {
    Error_Report("Can't currently set an individual element of the tracks property");
    return nullptr;
  }
  RefDynamicArrayOfRValue* array = ArrayOf(value);
  if (array == nullptr) return nullptr;
  if (array->length > 0 && array->elements == nullptr) {
    Error_Report("Invalid array passed to tracks property");
    return nullptr;
  }
  for (int32_t i = 0; i < array->length; ++i) {
    if (StructOf(&array->elements[i], OBJECT_KIND_SEQUENCE_TRACK) == nullptr) {
      Error_Report("Entry %d in array passed to tracks property is not a track", i);
      return nullptr;
    }
  }
  return array;
}

void GetKeyframes(RValue& result, IKeyframeStore* store, int32_t index) {
  if (store == nullptr) {
    SetNumber(result, -1.0);
    return;
  }
  if (index == ARRAY_INDEX_NONE) {
    SetObjectArray(result, store->keyframes, store->count);
    return;
  }
  if (index < 0 || index >= store->count) {
    Error_Report(kOutOfRange, index, store->count);
    return;
  }
  SetStruct(result, store->keyframes[index]);
}

// Replaces a store's keyframes with an array of keyframe structs, after
// checking every element. The store is not marked changed.
void SetKeyframes(IKeyframeStore* store, const RValue* value) {
  RefDynamicArrayOfRValue* array = ArrayOf(value);
  if (array == nullptr) return;
  if (array->length > 0 && array->elements == nullptr) return;
  for (int32_t i = 0; i < array->length; ++i) {
    if (StructOf(&array->elements[i], OBJECT_KIND_KEYFRAME) == nullptr) {
      Error_Report("Invalid value found in keyframe array passed to keyframes property");
      return;
    }
  }
  auto* list = new KeyframeBase*[array->length > 0 ? array->length : 1];
  for (int32_t i = 0; i < array->length; ++i) list[i] = static_cast<KeyframeBase*>(array->elements[i].obj);
  store->ReplaceKeyframes(list, array->length);
  delete[] list;
}

// --- Tracks ----------------------------------------------------------------------------------------

RValue& TrackGetType(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetNumber(result, SelfAs<CSequenceBaseTrack>(self)->type);
  return result;
}

RValue& TrackGetName(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetText(result, SelfAs<CSequenceBaseTrack>(self)->name);
  return result;
}
RValue& TrackSetName(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (RefuseIndex(SetterIndex(args))) return result;
  auto* track = SelfAs<CSequenceBaseTrack>(self);
  const char* text = Arg_GetString(args[0], 0);
  Sequence_ReplaceText(&track->name, text);
  track->subType = SequenceTrack_ParameterFromName(track->name);
  return result;
}

RValue& TrackGetSubType(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetNumber(result, SelfAs<CSequenceBaseTrack>(self)->subType);
  return result;
}

RValue& TrackGetTraits(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) RValue_InitInt(&result, SelfAs<CSequenceBaseTrack>(self)->traits);
  return result;
}
RValue& TrackSetTraits(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (!RefuseIndex(SetterIndex(args))) SelfAs<CSequenceBaseTrack>(self)->traits = RValue_ToInt32(args[0]);
  return result;
}

RValue& TrackGetTracks(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  GetTrackList(result, SelfAs<CSequenceBaseTrack>(self)->firstChild, GetterIndex(argc, args));
  return result;
}
RValue& TrackSetTracks(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  RefDynamicArrayOfRValue* array = CheckTrackArray(args[0], SetterIndex(args));
  if (array == nullptr) return result;
  auto* track = SelfAs<CSequenceBaseTrack>(self);
  track->firstChild = nullptr;
  track->lastChild = nullptr;
  // Added from the last element to the first at the head: array order.
  for (int32_t i = array->length - 1; i >= 0; --i) {
    track->AddChildAtHead(static_cast<CSequenceBaseTrack*>(array->elements[i].obj));
  }
  return result;
}

// Visible and enabled: true when the track has no tag of the kind.
void SetTagFlag(CSequenceBaseTrack* track, int32_t kind, const RValue* value) {
  const bool wanted = RValue_ToBool(value);
  if (wanted == !track->HasTag(kind)) return;
  if (track->tags == nullptr) track->tags = new TrackTagMap();
  if (wanted) {
    track->tags->Remove(kind);
  } else if (kind == TRACK_TAG_INVISIBLE) {
    track->tags->Put(new TagInvisible());
  } else {
    track->tags->Put(new TagDisable());
  }
}

RValue& TrackGetVisible(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) {
    SetNumber(result, SelfAs<CSequenceBaseTrack>(self)->HasTag(TRACK_TAG_INVISIBLE) ? 0.0 : 1.0);
  }
  return result;
}
RValue& TrackSetVisible(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (!RefuseIndex(SetterIndex(args))) SetTagFlag(SelfAs<CSequenceBaseTrack>(self), TRACK_TAG_INVISIBLE, args[0]);
  return result;
}
RValue& TrackGetEnabled(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) {
    SetNumber(result, SelfAs<CSequenceBaseTrack>(self)->HasTag(TRACK_TAG_DISABLE) ? 0.0 : 1.0);
  }
  return result;
}
RValue& TrackSetEnabled(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (!RefuseIndex(SetterIndex(args))) SetTagFlag(SelfAs<CSequenceBaseTrack>(self), TRACK_TAG_DISABLE, args[0]);
  return result;
}

RValue& TrackGetLinked(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) {
    SetNumber(result, SelfAs<CSequenceBaseTrack>(self)->LinkedTrack() != nullptr ? 1.0 : 0.0);
  }
  return result;
}
RValue& TrackGetLinkedTrack(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (RefuseIndex(GetterIndex(argc, args))) return result;
  CSequenceBaseTrack* linked = SelfAs<CSequenceBaseTrack>(self)->LinkedTrack();
  if (linked != nullptr) {
    SetStruct(result, linked);
  } else {
    SetNumber(result, -1.0);
  }
  return result;
}

RValue& TrackGetKeyframes(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  GetKeyframes(result, SelfAs<CSequenceBaseTrack>(self)->EffectiveKeyframeStore(), GetterIndex(argc, args));
  return result;
}
RValue& TrackSetKeyframes(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (SetterIndex(args) != ARRAY_INDEX_NONE) {
    Error_Report("Can't currently set an individual element of the keyframes property");
    return result;
  }
  IKeyframeStore* store = SelfAs<CSequenceBaseTrack>(self)->EffectiveKeyframeStore();
  if (store == nullptr) {
    Error_Report("Track data is corrupted");
    return result;
  }
  SetKeyframes(store, args[0]);
  return result;
}

RValue& TrackGetInterpolation(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetNumber(result, SelfAs<CSequenceParameterTrack>(self)->interpolation);
  return result;
}
RValue& TrackSetInterpolation(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (RefuseIndex(SetterIndex(args))) return result;
  const int32_t value = RValue_ToInt32(args[0]);
  if (value == 0 || value == 1) {
    SelfAs<CSequenceParameterTrack>(self)->interpolation = value;
  } else {
    DebugConsole_Printf("Trying to set interpolation property of track to out-of-bounds value %f\n",
                        RValue_ToReal(args[0]));
  }
  return result;
}

void GetTrackOrMinusOne(RValue& result, CSequenceBaseTrack* track) {
  if (track != nullptr) {
    SetStruct(result, track);
  } else {
    SetNumber(result, -1.0);
  }
}
// The track a clip-mask member accepts: a track struct of the given type.
CSequenceBaseTrack* TrackOfType(const RValue* value, int32_t type) {
  auto* track = static_cast<CSequenceBaseTrack*>(StructOf(value, OBJECT_KIND_SEQUENCE_TRACK));
  return track != nullptr && track->type == type ? track : nullptr;
}

RValue& ClipGetMask(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) GetTrackOrMinusOne(result, SelfAs<CSequenceClipMaskTrack>(self)->mask);
  return result;
}
RValue& ClipSetMask(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (RefuseIndex(SetterIndex(args))) return result;
  CSequenceBaseTrack* mask = TrackOfType(args[0], TRACK_TYPE_CLIP_MASK_MASK);
  if (mask == nullptr) {
    Error_Report("Attempting to set mask track to an invalid value");
    return result;
  }
  auto* clip = SelfAs<CSequenceClipMaskTrack>(self);
  clip->mask = mask;
  GC_RecordReference(clip, mask);
  return result;
}
RValue& ClipGetSubject(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) GetTrackOrMinusOne(result, SelfAs<CSequenceClipMaskTrack>(self)->subject);
  return result;
}
RValue& ClipSetSubject(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (RefuseIndex(SetterIndex(args))) return result;
  CSequenceBaseTrack* subject = TrackOfType(args[0], TRACK_TYPE_CLIP_MASK_SUBJECT);
  if (subject == nullptr) {
    Error_Report("Attempting to set subject track to an invalid value");
    return result;
  }
  auto* clip = SelfAs<CSequenceClipMaskTrack>(self);
  clip->subject = subject;
  GC_RecordReference(clip, subject);
  return result;
}

#define ZQ_TRACK_ROWS                                  \
  {"type", TrackGetType, nullptr},                     \
      {"name", TrackGetName, TrackSetName},            \
      {"subType", TrackGetSubType, nullptr},           \
      {"traits", TrackGetTraits, TrackSetTraits},      \
      {"tracks", TrackGetTracks, TrackSetTracks},      \
      {"visible", TrackGetVisible, TrackSetVisible},   \
      {"enabled", TrackGetEnabled, TrackSetEnabled},   \
      {"linked", TrackGetLinked, nullptr},             \
      {"linkedTrack", TrackGetLinkedTrack, nullptr},   \
      {"keyframes", TrackGetKeyframes, TrackSetKeyframes}

const NativePropertyRow kTrackRows[] = {ZQ_TRACK_ROWS};
const NativePropertyRow kParameterTrackRows[] = {ZQ_TRACK_ROWS,
                                                 {"interpolation", TrackGetInterpolation, TrackSetInterpolation}};
const NativePropertyRow kClipMaskTrackRows[] = {ZQ_TRACK_ROWS,
                                                {"mask", ClipGetMask, ClipSetMask},
                                                {"subject", ClipGetSubject, ClipSetSubject}};
#undef ZQ_TRACK_ROWS

// --- Sequences and instances ---------------------------------------------------------------------

RValue& SeqGetName(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetText(result, SelfAs<CSequence>(self)->name);
  return result;
}
RValue& SeqSetName(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (!RefuseIndex(SetterIndex(args))) Sequence_ReplaceText(&SelfAs<CSequence>(self)->name, Arg_GetString(args[0], 0));
  return result;
}

RValue& SeqGetLoopmode(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetNumber(result, SelfAs<CSequence>(self)->loopmode);
  return result;
}
RValue& SeqSetLoopmode(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (RefuseIndex(SetterIndex(args))) return result;
  const int32_t value = RValue_ToInt32(args[0]);
  if (value >= 0 && value <= 2) {
    SelfAs<CSequence>(self)->loopmode = value;
  } else {
    DebugConsole_Printf("Trying to set loopmode property of sequence to out-of-bounds value %f\n", RValue_ToReal(args[0]));
  }
  return result;
}

RValue& SeqGetSpeedType(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetNumber(result, SelfAs<CSequence>(self)->playbackSpeedType);
  return result;
}
RValue& SeqSetSpeedType(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (RefuseIndex(SetterIndex(args))) return result;
  const int32_t value = RValue_ToInt32(args[0]);
  if (value == 0 || value == 1) {
    SelfAs<CSequence>(self)->playbackSpeedType = value;
  } else {
    DebugConsole_Printf("Trying to set playbackSpeedType property of sequence to out-of-bounds value %f\n",
                        RValue_ToReal(args[0]));
  }
  return result;
}

// Float fields of a sequence: the getter and setter differ only in the field
// and in the lower bound the setter applies.
template <float CSequence::*Field, bool NonNegative>
RValue& SeqGetFloat(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetNumber(result, SelfAs<CSequence>(self)->*Field);
  return result;
}
template <float CSequence::*Field, bool NonNegative>
RValue& SeqSetFloat(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (RefuseIndex(SetterIndex(args))) return result;
  float value = static_cast<float>(RValue_ToReal(args[0]));
  if (NonNegative && !(value > 0.0f)) value = 0.0f;
  SelfAs<CSequence>(self)->*Field = value;
  return result;
}

template <bool Moment>
IKeyframeStore* EventStoreOf(CSequence* sequence) {
  if constexpr (Moment) {
    return sequence->momentKeyframes;
  } else {
    return sequence->messageEventKeyframes;
  }
}
template <bool Moment>
RValue& SeqGetEventKeyframes(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  const int32_t index = GetterIndex(argc, args);
  if (!RefuseIndex(index)) GetKeyframes(result, EventStoreOf<Moment>(SelfAs<CSequence>(self)), index);
  return result;
}
template <bool Moment>
RValue& SeqSetEventKeyframes(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (SetterIndex(args) != ARRAY_INDEX_NONE) {
    Error_Report("Can't currently set an individual element of the keyframes property");
    return result;
  }
  IKeyframeStore* store = EventStoreOf<Moment>(SelfAs<CSequence>(self));
  if (store == nullptr) {
    Error_Report("Sequence data is corrupted");
    return result;
  }
  SetKeyframes(store, args[0]);
  return result;
}

RValue& SeqGetTracks(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  GetTrackList(result, SelfAs<CSequence>(self)->firstTrack, GetterIndex(argc, args));
  return result;
}
RValue& SeqSetTracks(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  RefDynamicArrayOfRValue* array = CheckTrackArray(args[0], SetterIndex(args));
  if (array == nullptr) return result;
  auto* sequence = SelfAs<CSequence>(self);
  sequence->firstTrack = nullptr;
  sequence->lastTrack = nullptr;
  // Array order at the head: the list runs in the reverse of the array.
  for (int32_t i = 0; i < array->length; ++i) {
    sequence->AddTrackAtHead(static_cast<CSequenceBaseTrack*>(array->elements[i].obj));
  }
  return result;
}

const NativePropertyRow kSequenceRows[] = {
    {"name", SeqGetName, SeqSetName},
    {"loopmode", SeqGetLoopmode, SeqSetLoopmode},
    {"playbackSpeed", SeqGetFloat<&CSequence::playbackSpeed, false>, SeqSetFloat<&CSequence::playbackSpeed, false>},
    {"playbackSpeedType", SeqGetSpeedType, SeqSetSpeedType},
    {"length", SeqGetFloat<&CSequence::length, true>, SeqSetFloat<&CSequence::length, true>},
    {"xorigin", SeqGetFloat<&CSequence::xorigin, false>, SeqSetFloat<&CSequence::xorigin, false>},
    {"yorigin", SeqGetFloat<&CSequence::yorigin, false>, SeqSetFloat<&CSequence::yorigin, false>},
    {"volume", SeqGetFloat<&CSequence::volume, true>, SeqSetFloat<&CSequence::volume, true>},
    {"messageEventKeyframes", SeqGetEventKeyframes<false>, SeqSetEventKeyframes<false>},
    {"momentKeyframes", SeqGetEventKeyframes<true>, SeqSetEventKeyframes<true>},
    {"tracks", SeqGetTracks, SeqSetTracks},
};

template <float CSequenceInstance::*Field>
RValue& InstGetFloat(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetNumber(result, SelfAs<CSequenceInstance>(self)->*Field);
  return result;
}
RValue& InstSetSpeedScale(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (!RefuseIndex(SetterIndex(args))) SelfAs<CSequenceInstance>(self)->speedScale = static_cast<float>(RValue_ToReal(args[0]));
  return result;
}

// The members whose rules belong to the instance's own accessors arrive
// with the sequence manager.
const NativePropertyRow kInstanceRows[] = {
    {"headPosition", InstGetFloat<&CSequenceInstance::headPosition>, nullptr},
    {"headDirection", InstGetFloat<&CSequenceInstance::headDirection>, nullptr},
    {"speedScale", InstGetFloat<&CSequenceInstance::speedScale>, InstSetSpeedScale},
    {"volume", InstGetFloat<&CSequenceInstance::volume>, nullptr},
};

// --- Keyframe stores and keyframes -------------------------------------------------------------

RValue& StoreGetKeyframes(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  GetKeyframes(result, SelfAs<IKeyframeStore>(self), GetterIndex(argc, args));
  return result;
}
RValue& StoreSetKeyframes(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (SetterIndex(args) != ARRAY_INDEX_NONE) {
    Error_Report("Can't currently set an individual element of the keyframes property");
    return result;
  }
  SetKeyframes(SelfAs<IKeyframeStore>(self), args[0]);
  return result;
}

template <float KeyframeBase::*Field>
RValue& KeyframeGetFloat(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetNumber(result, SelfAs<KeyframeBase>(self)->*Field);
  return result;
}
template <float KeyframeBase::*Field>
RValue& KeyframeSetFloat(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (!RefuseIndex(SetterIndex(args))) SelfAs<KeyframeBase>(self)->*Field = static_cast<float>(RValue_ToReal(args[0]));
  return result;
}
template <bool KeyframeBase::*Field>
RValue& KeyframeGetFlag(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetNumber(result, SelfAs<KeyframeBase>(self)->*Field ? 1.0 : 0.0);
  return result;
}
template <bool KeyframeBase::*Field>
RValue& KeyframeSetFlag(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (!RefuseIndex(SetterIndex(args))) SelfAs<KeyframeBase>(self)->*Field = RValue_ToBool(args[0]);
  return result;
}

RValue& KeyframeGetChannels(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  const ChannelMap* map = SelfAs<KeyframeBase>(self)->channels;
  const int32_t count = map->Count();
  const int32_t index = GetterIndex(argc, args);
  if (index == ARRAY_INDEX_NONE) {
    // The map is kept in channel order already.
    auto* keys = new CTrackKeyBase*[count > 0 ? count : 1];
    for (int32_t i = 0; i < count; ++i) keys[i] = map->KeyAt(i);
    SetObjectArray(result, keys, count);
    delete[] keys;
    return result;
  }
  if (index < 0 || index >= count) {
    Error_Report(kOutOfRange, index, count);
    return result;
  }
  SetStruct(result, map->KeyAt(index));
  return result;
}
RValue& KeyframeSetChannels(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (SetterIndex(args) != ARRAY_INDEX_NONE) {
    Error_Report("Can't currently set an individual element of the channels property");
    return result;
  }
  RefDynamicArrayOfRValue* array = ArrayOf(args[0]);
  if (array == nullptr) return result;
  if (array->length > 0 && array->elements == nullptr) {
    Error_Report("Invalid array passed to channels property");
    return result;
  }
  for (int32_t i = 0; i < array->length; ++i) {
    if (StructOf(&array->elements[i], OBJECT_KIND_TRACK_KEY) == nullptr) {
      Error_Report("Entry %d in array passed to channels property is not an keyframe channel", i);
      return result;
    }
  }
  auto* keyframe = SelfAs<KeyframeBase>(self);
  keyframe->channels->Clear();
  for (int32_t i = 0; i < array->length; ++i) {
    auto* key = static_cast<CTrackKeyBase*>(array->elements[i].obj);
    keyframe->channels->Insert(key->channel, key);
    GC_RecordReference(keyframe, key);
  }
  return result;
}

const NativePropertyRow kKeyframeRows[] = {
    {"frame", KeyframeGetFloat<&KeyframeBase::frame>, KeyframeSetFloat<&KeyframeBase::frame>},
    {"length", KeyframeGetFloat<&KeyframeBase::length>, KeyframeSetFloat<&KeyframeBase::length>},
    {"stretch", KeyframeGetFlag<&KeyframeBase::stretch>, KeyframeSetFlag<&KeyframeBase::stretch>},
    {"disabled", KeyframeGetFlag<&KeyframeBase::disabled>, KeyframeSetFlag<&KeyframeBase::disabled>},
    {"channels", KeyframeGetChannels, KeyframeSetChannels},
};

// --- Keys ----------------------------------------------------------------------------------------------

template <typename Key, int32_t Key::*Field>
RValue& KeyGetInt(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetNumber(result, SelfAs<Key>(self)->*Field);
  return result;
}
template <typename Key, int32_t Key::*Field>
RValue& KeySetInt(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (!RefuseIndex(SetterIndex(args))) SelfAs<Key>(self)->*Field = RValue_ToInt32(args[0]);
  return result;
}
template <typename Key, bool Key::*Field>
RValue& KeyGetBool(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetNumber(result, SelfAs<Key>(self)->*Field ? 1.0 : 0.0);
  return result;
}
template <typename Key, bool Key::*Field>
RValue& KeySetBool(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (!RefuseIndex(SetterIndex(args))) SelfAs<Key>(self)->*Field = RValue_ToBool(args[0]);
  return result;
}
template <typename Key, char* Key::*Field>
RValue& KeyGetText(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetText(result, SelfAs<Key>(self)->*Field);
  return result;
}
template <typename Key, char* Key::*Field>
RValue& KeySetText(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (!RefuseIndex(SetterIndex(args))) Sequence_ReplaceText(&(SelfAs<Key>(self)->*Field), Arg_GetString(args[0], 0));
  return result;
}

#define ZQ_CHANNEL_ROW {"channel", KeyGetInt<CTrackKeyBase, &CTrackKeyBase::channel>, KeySetInt<CTrackKeyBase, &CTrackKeyBase::channel>}
#define ZQ_INT_ROW(Key, field) {#field, KeyGetInt<Key, &Key::field>, KeySetInt<Key, &Key::field>}

RValue& TextGetAlignV(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) RValue_InitInt(&result, SelfAs<CTextTrackKey>(self)->alignment >> 8);
  return result;
}
RValue& TextSetAlignV(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (RefuseIndex(SetterIndex(args))) return result;
  auto* key = SelfAs<CTextTrackKey>(self);
  const uint32_t v = static_cast<uint32_t>(RValue_ToInt32(args[0])) & 0xffu;
  key->alignment = static_cast<int32_t>((static_cast<uint32_t>(key->alignment) & 0xffu) | (v << 8));
  return result;
}
RValue& TextGetAlignH(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) RValue_InitInt(&result, SelfAs<CTextTrackKey>(self)->alignment & 0xff);
  return result;
}
RValue& TextSetAlignH(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (RefuseIndex(SetterIndex(args))) return result;
  auto* key = SelfAs<CTextTrackKey>(self);
  const uint32_t v = static_cast<uint32_t>(RValue_ToInt32(args[0])) & 0xffu;
  key->alignment = static_cast<int32_t>((static_cast<uint32_t>(key->alignment) & ~0xffu) | v);
  return result;
}

// The colour as [alpha, red, green, blue] in 0..1 (bits 24-31, 0-7, 8-15, 16-23).
constexpr int kColourShift[4] = {24, 0, 8, 16};

RValue& ColourGet(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  const uint32_t colour = SelfAs<CColorTrackKey>(self)->colour;
  const int32_t index = GetterIndex(argc, args);
  if (index == ARRAY_INDEX_NONE) {
    RefDynamicArrayOfRValue* array = Array_Create();
    array->owner = ArrayOwner_Get();
    Array_Resize(array, 4);
    for (int i = 0; i < 4; ++i) RValue_InitReal(&array->elements[i], ((colour >> kColourShift[i]) & 0xffu) / 255.0);
    result.v64 = 0;
    result.flags = 0;
    result.arr = array;
    result.kind = KIND_ARRAY;
    return result;
  }
  if (static_cast<uint32_t>(index) > 3) {
    Error_Report("trying to access index %d from an array with 4 elements", index);
    return result;
  }
  SetNumber(result, ((colour >> kColourShift[index]) & 0xffu) / 255.0);
  return result;
}

template <typename Key>
void DropCurve(Key* key) {
  key->curveIndex = -1;
  key->hasEmbeddedCurve = 0;
  key->embeddedCurve = nullptr;
}

RValue& ColourSet(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (RefuseIndex(SetterIndex(args))) return result;
  auto* key = SelfAs<CColorTrackKey>(self);
  const RValue* value = args[0];
  if (value->Kind() == KIND_ARRAY) {
    const RefDynamicArrayOfRValue* array = value->arr;
    if (array == nullptr || array->elements == nullptr || array->length != 4) {
      Error_Report("Invalid array passed to color property");
      return result;
    }
    uint32_t colour = 0;
    for (int i = 0; i < 4; ++i) {
      const double scaled = RValue_ToReal(&array->elements[i]) * 255.0;
      // Out-of-range products wrap through int64 rather than overflowing.
      const int64_t whole = (scaled > -9.2e18 && scaled < 9.2e18) ? static_cast<int64_t>(scaled) : 0;
      colour |= (static_cast<uint32_t>(whole) & 0xffu) << kColourShift[i];
    }
    key->colour = colour;
  } else {
    key->colour = static_cast<uint32_t>(RValue_ToInt32(value));
  }
  DropCurve(key);
  return result;
}

RValue& RealGetValue(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (!RefuseIndex(GetterIndex(argc, args))) SetNumber(result, SelfAs<CRealTrackKey>(self)->value);
  return result;
}
RValue& RealSetValue(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (RefuseIndex(SetterIndex(args))) return result;
  auto* key = SelfAs<CRealTrackKey>(self);
  key->value = static_cast<float>(RValue_ToReal(args[0]));
  DropCurve(key);
  return result;
}

template <typename Key>
RValue& KeyGetCurve(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (RefuseIndex(GetterIndex(argc, args))) return result;
  CSequenceBaseClass* curve = SelfAs<Key>(self)->Curve();
  if (curve != nullptr) {
    SetStruct(result, curve);
  } else {
    SetNumber(result, -1.0);
  }
  return result;
}
template <typename Key>
RValue& KeySetCurve(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (RefuseIndex(SetterIndex(args))) return result;
  auto* key = SelfAs<Key>(self);
  if (ZQObjectBase* curve = StructOf(args[0], OBJECT_KIND_ANIM_CURVE)) {
    // A curve in a table slot is kept by index; a free-standing one by the key.
    const int32_t index = Sequence_CurveIndexOf(static_cast<CSequenceBaseClass*>(curve));
    key->curveIndex = index;
    key->hasEmbeddedCurve = index == -1 ? 1 : 0;
    key->embeddedCurve = index == -1 ? static_cast<CSequenceBaseClass*>(curve) : nullptr;
    GC_RecordReference(key, curve);
    return result;
  }
  // A table index names a curve of the table.
  if (args[0]->Kind() == KIND_NUMBER || args[0]->Kind() == KIND_INT32 || args[0]->Kind() == KIND_INT64) {
    const int32_t index = RValue_ToInt32(args[0]);
    if (CSequenceBaseClass* curve = Sequence_CurveAt(index)) {
      key->curveIndex = index;
      key->hasEmbeddedCurve = 0;
      key->embeddedCurve = nullptr;
      GC_RecordReference(key, curve);
      return result;
    }
  }
  Error_Report("Invalid curve passed to curve property of keyframe channel");
  return result;
}

RValue& SeqKeyGetSequence(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  if (RefuseIndex(GetterIndex(argc, args))) return result;
  CSequence* sequence = Sequence_At(SelfAs<CSequenceTrackKey>(self)->sequence);
  if (sequence != nullptr) {
    SetStruct(result, sequence);
  } else {
    SetNumber(result, -1.0);
  }
  return result;
}
RValue& SeqKeySetSequence(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (RefuseIndex(SetterIndex(args))) return result;
  auto* key = SelfAs<CSequenceTrackKey>(self);
  if (auto* sequence = static_cast<CSequence*>(StructOf(args[0], OBJECT_KIND_SEQUENCE))) {
    key->sequence = sequence->index;
    return result;
  }
  const int32_t index = RValue_ToInt32(args[0]);
  if (Sequence_At(index) == nullptr) {
    Error_Report("Invalid sequence passed to sequence property of keyframe channel");
    return result;
  }
  key->sequence = index;
  return result;
}

RValue& MessageGetEvents(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
  const auto* key = SelfAs<CMessageEventKey>(self);
  const int32_t index = GetterIndex(argc, args);
  if (index == ARRAY_INDEX_NONE) {
    RefDynamicArrayOfRValue* array = Array_Create();
    array->owner = ArrayOwner_Get();
    Array_Resize(array, key->eventCount);
    for (int32_t i = 0; i < key->eventCount; ++i) SetText(array->elements[i], key->events[i]);
    result.v64 = 0;
    result.flags = 0;
    result.arr = array;
    result.kind = KIND_ARRAY;
    return result;
  }
  if (index < 0 || index >= key->eventCount) {
    Error_Report("Trying to access entry %d in an array with %d elements", index, key->eventCount);
    return result;
  }
  SetText(result, key->events[index]);
  return result;
}
RValue& MessageSetEvents(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (SetterIndex(args) != ARRAY_INDEX_NONE) {
    Error_Report("Can't currently set an individual element of the events property");
    return result;
  }
  RefDynamicArrayOfRValue* array = ArrayOf(args[0]);
  if (array == nullptr) return result;
  if (array->length > 0 && array->elements == nullptr) {
    Error_Report("Invalid array passed to events property");
    return result;
  }
  for (int32_t i = 0; i < array->length; ++i) {
    if (array->elements[i].Kind() != KIND_STRING || array->elements[i].str == nullptr) {
      Error_Report("Entry %d in array passed to events property is not a string", i);
      return result;
    }
  }
  auto* texts = new const char*[array->length > 0 ? array->length : 1];
  for (int32_t i = 0; i < array->length; ++i) texts[i] = Arg_GetString(array->elements, i);
  SelfAs<CMessageEventKey>(self)->SetEvents(texts, array->length);
  delete[] texts;
  return result;
}

const NativePropertyRow kBaseKeyRows[] = {ZQ_CHANNEL_ROW};
const NativePropertyRow kAudioKeyRows[] = {ZQ_CHANNEL_ROW, ZQ_INT_ROW(CAudioTrackKey, soundIndex),
                                           ZQ_INT_ROW(CAudioTrackKey, emitterIndex),
                                           ZQ_INT_ROW(CAudioTrackKey, playbackMode)};
const NativePropertyRow kBoolKeyRows[] = {
    ZQ_CHANNEL_ROW, {"value", KeyGetBool<CBoolTrackKey, &CBoolTrackKey::value>, KeySetBool<CBoolTrackKey, &CBoolTrackKey::value>}};
const NativePropertyRow kColourKeyRows[] = {ZQ_CHANNEL_ROW,
                                            {"color", ColourGet, ColourSet},
                                            {"colour", ColourGet, ColourSet},
                                            {"curve", KeyGetCurve<CColorTrackKey>, KeySetCurve<CColorTrackKey>}};
const NativePropertyRow kGraphicKeyRows[] = {ZQ_CHANNEL_ROW, ZQ_INT_ROW(CGraphicTrackKey, spriteIndex)};
const NativePropertyRow kInstanceKeyRows[] = {ZQ_CHANNEL_ROW, ZQ_INT_ROW(CInstanceTrackKey, objectIndex)};
const NativePropertyRow kMessageKeyRows[] = {ZQ_CHANNEL_ROW, {"events", MessageGetEvents, MessageSetEvents}};
const NativePropertyRow kParticleKeyRows[] = {ZQ_CHANNEL_ROW, ZQ_INT_ROW(CParticleTrackKey, particleSystemIndex)};
const NativePropertyRow kRealKeyRows[] = {ZQ_CHANNEL_ROW,
                                          {"value", RealGetValue, RealSetValue},
                                          {"curve", KeyGetCurve<CRealTrackKey>, KeySetCurve<CRealTrackKey>}};
const NativePropertyRow kSequenceKeyRows[] = {ZQ_CHANNEL_ROW, {"sequence", SeqKeyGetSequence, SeqKeySetSequence}};
const NativePropertyRow kSpriteFramesKeyRows[] = {ZQ_CHANNEL_ROW, ZQ_INT_ROW(CSpriteFramesTrackKey, imageIndex)};
const NativePropertyRow kStringKeyRows[] = {
    ZQ_CHANNEL_ROW,
    {"value", KeyGetText<CStringTrackKey, &CStringTrackKey::value>, KeySetText<CStringTrackKey, &CStringTrackKey::value>}};
const NativePropertyRow kTextKeyRows[] = {
    ZQ_CHANNEL_ROW,
    {"text", KeyGetText<CTextTrackKey, &CTextTrackKey::text>, KeySetText<CTextTrackKey, &CTextTrackKey::text>},
    {"wrap", KeyGetBool<CTextTrackKey, &CTextTrackKey::wrap>, KeySetBool<CTextTrackKey, &CTextTrackKey::wrap>},
    {"alignmentV", TextGetAlignV, TextSetAlignV},
    {"alignmentH", TextGetAlignH, TextSetAlignH},
    ZQ_INT_ROW(CTextTrackKey, fontIndex)};
#undef ZQ_CHANNEL_ROW
#undef ZQ_INT_ROW

// --- Builders -------------------------------------------------------------------------------------------

// One prototype cache per struct kind.
enum PrototypeSlot {
  PROTO_TRACK,
  PROTO_REAL_TRACK,
  PROTO_COLOUR_TRACK,
  PROTO_CLIP_MASK_TRACK,
  PROTO_SEQUENCE,
  PROTO_SEQUENCE_INSTANCE,
  PROTO_KEYFRAME,
  PROTO_KEY_BASE,
  PROTO_KEY_AUDIO,
  PROTO_KEY_BOOL,
  PROTO_KEY_COLOUR,
  PROTO_KEY_GRAPHIC,
  PROTO_KEY_INSTANCE,
  PROTO_KEY_MESSAGE,
  PROTO_KEY_PARTICLE,
  PROTO_KEY_REAL,
  PROTO_KEY_SEQUENCE,
  PROTO_KEY_SPRITE_FRAMES,
  PROTO_KEY_STRING,
  PROTO_KEY_TEXT,
  PROTO_COUNT,
};
ZQObjectBase* g_prototypes[PROTO_COUNT] = {};

void ResetPrototypes() {
  for (ZQObjectBase*& proto : g_prototypes) proto = nullptr;
}

template <size_t N>
void Build(ZQObjectBase* object, PrototypeSlot slot, const char* className, const char* prototypeName,
           const NativePropertyRow (&rows)[N]) {
  static const bool registered = (Object_AddCacheResetHook(&ResetPrototypes), true);
  (void)registered;
  Struct_SetupNativePrototype(object, &g_prototypes[slot], className, prototypeName, rows, static_cast<int>(N));
}

}  // namespace

void SequenceTrack_BuildStruct(CSequenceBaseTrack* track) {
  Build(track, PROTO_TRACK, "SequenceTrack", "SequenceTrackPrototype", kTrackRows);
}
void SequenceRealTrack_BuildStruct(CSequenceParameterTrack* track) {
  Build(track, PROTO_REAL_TRACK, "SequenceRealTrack", "SequenceRealTrackPrototype", kParameterTrackRows);
}
void SequenceColourTrack_BuildStruct(CSequenceParameterTrack* track) {
  Build(track, PROTO_COLOUR_TRACK, "SequenceColourTrack", "SequenceColourPrototype", kParameterTrackRows);
}
void SequenceClipMaskTrack_BuildStruct(CSequenceClipMaskTrack* track) {
  Build(track, PROTO_CLIP_MASK_TRACK, "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", kClipMaskTrackRows);
}
void Sequence_BuildStruct(CSequence* sequence) {
  Build(sequence, PROTO_SEQUENCE, "Sequence", "SequencePrototype", kSequenceRows);
}
void SequenceInstance_BuildStruct(CSequenceInstance* instance) {
  Build(instance, PROTO_SEQUENCE_INSTANCE, "SequenceInstance", "SequenceInstancePrototype", kInstanceRows);
}
void SequenceKeyframe_BuildStruct(KeyframeBase* keyframe) {
  Build(keyframe, PROTO_KEYFRAME, "SequenceKeyframe", "SequenceKeyframePrototype", kKeyframeRows);
}

void SequenceKeyframeStore_BuildStruct(IKeyframeStore* store) {
  Struct_SetupNativePrototype(store, nullptr, "SequenceKeyframeStore", nullptr, nullptr, 0);
  store->prototype = JSObject_PlainObjectPrototype();
  GC_RecordReference(store, store->prototype);
  store->SetMemberObject("keyframes", Property_Create(store, StoreGetKeyframes, StoreSetKeyframes));
}

void CTrackKeyBase::BuildPrototype() {
  Build(this, PROTO_KEY_BASE, "SequenceKeyframeData", "SequenceKeyframeDataPrototype", kBaseKeyRows);
}
void CAudioTrackKey::BuildPrototype() {
  Build(this, PROTO_KEY_AUDIO, "SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype", kAudioKeyRows);
}
void CBoolTrackKey::BuildPrototype() {
  Build(this, PROTO_KEY_BOOL, "SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype", kBoolKeyRows);
}
void CColorTrackKey::BuildPrototype() {
  Build(this, PROTO_KEY_COLOUR, "SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype", kColourKeyRows);
}
void CGraphicTrackKey::BuildPrototype() {
  Build(this, PROTO_KEY_GRAPHIC, "SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype", kGraphicKeyRows);
}
void CInstanceTrackKey::BuildPrototype() {
  Build(this, PROTO_KEY_INSTANCE, "SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype",
        kInstanceKeyRows);
}
void CMessageEventKey::BuildPrototype() {
  Build(this, PROTO_KEY_MESSAGE, "SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype",
        kMessageKeyRows);
}
void CParticleTrackKey::BuildPrototype() {
  Build(this, PROTO_KEY_PARTICLE, "SequenceParticleKeyframeData", "SequenceParticleKeyframeDataPrototype",
        kParticleKeyRows);
}
void CRealTrackKey::BuildPrototype() {
  Build(this, PROTO_KEY_REAL, "SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype", kRealKeyRows);
}
void CSequenceTrackKey::BuildPrototype() {
  Build(this, PROTO_KEY_SEQUENCE, "SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype",
        kSequenceKeyRows);
}
void CSpriteFramesTrackKey::BuildPrototype() {
  Build(this, PROTO_KEY_SPRITE_FRAMES, "SequenceSpriteFramesKeyframeData", "SequenceSpriteFramesKeyframeDataPrototype",
        kSpriteFramesKeyRows);
}
void CStringTrackKey::BuildPrototype() {
  Build(this, PROTO_KEY_STRING, "SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype", kStringKeyRows);
}
void CTextTrackKey::BuildPrototype() {
  Build(this, PROTO_KEY_TEXT, "SequenceTextKeyframeData", "SequenceTextKeyframeDataPrototype", kTextKeyRows);
}
