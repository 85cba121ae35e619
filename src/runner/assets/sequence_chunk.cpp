// The sequence table, the sequence and track record readers and the SEQN
// chunk reader (see sequence_chunk.h).
//
// Sections: Table, Keys, Tracks, Sequences, Chunk, Resolution, Install.
#include "runner/assets/sequence_chunk.h"

#include <cstring>
#include <string>
#include <vector>

#include "runner/assets/anim_curves.h"
#include "runner/assets/asset_lookup.h"
#include "runner/assets/keyframes.h"
#include "runner/assets/sequence_tracks.h"
#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/gc.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/run/seams.h"

namespace {

std::vector<CSequence*> g_slots;  // size is the capacity
int32_t g_count = 0;

// Smallest records, bounding counts by what the file still holds.
constexpr uint32_t kKeyframeHead = 20;    // frame, length, stretch, disabled, channel count
constexpr uint32_t kTrackHead = 32;       // model, name, subType, traits, flag, three counts
constexpr uint32_t kEventChannelMin = 8;  // channel, text count
constexpr uint32_t kEventFunction = 8;    // event number, name
constexpr uint32_t kKeyRecordMin = 8;     // channel and one word
// Tracks nest through sub-tracks; a file could nest them deep enough to
// exhaust the stack.
constexpr int32_t kMaxTrackDepth = 64;
// What one object of the family costs the load (a rough upper bound).
constexpr uint64_t kObjectCharge = 256;

// The model names' two-character prefix, which the comparison skips.
constexpr size_t kModelPrefix = 2;

}  // namespace

// --- Table -----------------------------------------------------------------------------------------

void Sequences_Register(CSequence* sequence) {
  if (g_count == static_cast<int32_t>(g_slots.size())) g_slots.resize(g_slots.empty() ? 1 : 2 * g_slots.size());
  for (size_t i = 0; i < g_slots.size(); ++i) {
    if (g_slots[i] != nullptr) continue;
    g_slots[i] = sequence;
    sequence->index = static_cast<int32_t>(i);
    ++g_count;
    GC_AddToGlobalContainer(sequence);
    return;
  }
}

CSequence* Sequences_Get(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(g_slots.size())) return nullptr;
  return g_slots[static_cast<size_t>(index)];
}

bool Sequences_Exists(int32_t index) { return Sequences_Get(index) != nullptr; }

const char* Sequences_GetName(int32_t index) {
  const CSequence* s = Sequences_Get(index);
  return s != nullptr ? s->name : nullptr;
}

int32_t Sequences_FindByName(const char* text) {
  if (text == nullptr) return -1;
  for (const CSequence* s : g_slots)
    if (s != nullptr && s->name != nullptr && std::strcmp(s->name, text) == 0) return s->index;
  return -1;
}

int32_t Sequences_Count() { return g_count; }

void Sequences_FreeAll() {
  for (CSequence*& s : g_slots) {
    if (s == nullptr) continue;
    CSequence* held = s;
    s = nullptr;
    GC_RemoveFromGlobalContainer(held);
  }
  g_slots.clear();
  g_slots.shrink_to_fit();
  g_count = 0;
}

// --- Keys ------------------------------------------------------------------------------------------

namespace {

// Where the reader is, for the load's failure text ("sequence 3: ").
std::string g_where;

bool Fault(ChunkReader& reader, const std::string& what) {
  GameFile_NoteChunkFault("%s%s", g_where.c_str(), what.c_str());
  reader.Fail();
  return false;
}

// The text the reader's next word names: null for 0; false (reader failed)
// when it names no text of the file.
bool ReadText(const DataCursor& image, ChunkReader& reader, const char** out) {
  const uint32_t offset = reader.U32();
  *out = offset == 0 ? nullptr : image.String(offset);
  if (!reader.Ok() || (offset != 0 && *out == nullptr)) {
    if (reader.Ok()) Fault(reader, "a text field names no text of the file");
    return false;
  }
  return true;
}

bool Charge(ChunkReader& reader, uint64_t bytes) {
  if (GameFile_Charge(bytes)) return true;
  return Fault(reader, "it builds more than the file's size allows");
}

// A real or colour key's embedded curve, when it has one.
template <typename Key>
bool ReadEmbeddedCurve(Key* key, const DataCursor& image, ChunkReader& reader) {
  key->hasEmbeddedCurve = reader.I32();
  key->curveIndex = reader.I32();
  if (!reader.Ok() || key->hasEmbeddedCurve == 0) return reader.Ok();
  CAnimCurve* curve = AnimCurve_ReadRecord(image, reader, false);
  if (curve == nullptr) return false;
  key->embeddedCurve = curve;
  GC_RecordReference(key, curve);
  return true;
}

// One channel record of a keyframe of a track of this type, after its
// channel number: the key with the record's fields, or null.
CTrackKeyBase* ReadKey(int32_t type, const DataCursor& image, ChunkReader& reader) {
  switch (type) {
    case TRACK_TYPE_GRAPHIC: {
      auto* k = new CGraphicTrackKey();
      k->spriteIndex = reader.I32();
      return k;
    }
    case TRACK_TYPE_AUDIO: {
      auto* k = new CAudioTrackKey();
      k->soundIndex = reader.I32();
      k->emitterIndex = reader.I32();
      k->playbackMode = reader.I32();
      return k;
    }
    case TRACK_TYPE_REAL: {
      auto* k = new CRealTrackKey();
      k->value = reader.F32();
      return ReadEmbeddedCurve(k, image, reader) ? k : nullptr;
    }
    case TRACK_TYPE_COLOUR: {
      auto* k = new CColorTrackKey();
      k->colour = reader.U32();
      return ReadEmbeddedCurve(k, image, reader) ? k : nullptr;
    }
    case TRACK_TYPE_BOOL: {
      auto* k = new CBoolTrackKey();
      k->value = (reader.U32() & 0xffu) != 0;  // only the low byte counts
      return k;
    }
    case TRACK_TYPE_STRING: {
      const char* text = nullptr;
      if (!ReadText(image, reader, &text)) return nullptr;
      auto* k = new CStringTrackKey();
      k->value = Sequence_CopyText(text);
      return k;
    }
    case TRACK_TYPE_SEQUENCE: {
      auto* k = new CSequenceTrackKey();
      k->sequence = reader.I32();
      return k;
    }
    case TRACK_TYPE_SPRITE_FRAMES: {
      auto* k = new CSpriteFramesTrackKey();
      k->imageIndex = reader.I32();
      return k;
    }
    case TRACK_TYPE_INSTANCE: {
      auto* k = new CInstanceTrackKey();
      k->objectIndex = reader.I32();
      return k;
    }
    case TRACK_TYPE_TEXT: {
      const char* text = nullptr;
      if (!ReadText(image, reader, &text)) return nullptr;
      auto* k = new CTextTrackKey();
      k->text = Sequence_CopyText(text);
      k->wrap = reader.I32() == 1;
      k->alignment = reader.I32();
      k->fontIndex = reader.I32();
      return k;
    }
    case TRACK_TYPE_PARTICLE: {
      auto* k = new CParticleTrackKey();
      k->particleSystemIndex = reader.I32();
      return k;
    }
    default:
      return nullptr;
  }
}

// Keyframes of a keyed track into its effective store. A keyframe at a
// frame the store already has is dropped (its keys are left to the
// collector).
bool ReadKeyframes(CSequenceBaseTrack* track, const DataCursor& image, ChunkReader& reader) {
  // The section starts on a multiple of 4 from the start of the file.
  reader.Skip((4 - reader.Position() % 4) % 4);
  if (track->type == TRACK_TYPE_REAL || track->type == TRACK_TYPE_COLOUR)
    static_cast<CSequenceParameterTrack*>(track)->interpolation = reader.I32();
  const uint32_t count = reader.Count(kKeyframeHead);
  if (!reader.Ok()) return Fault(reader, "a track's keyframes do not fit the file");
  IKeyframeStore* store = track->EffectiveKeyframeStore();
  if (store == nullptr) return Fault(reader, "a keyed track has no keyframe store");
  for (uint32_t i = 0; i < count; ++i) {
    const float frame = reader.F32();
    const float length = reader.F32();
    const bool stretch = reader.I32() != 0;
    const bool disabled = reader.I32() != 0;
    const uint32_t channels = reader.Count(kKeyRecordMin);
    if (!reader.Ok()) return Fault(reader, "a keyframe does not fit the file");
    if (!Charge(reader, kObjectCharge * (1 + static_cast<uint64_t>(channels)))) return false;
    auto* map = new ChannelMap();
    for (uint32_t c = 0; c < channels; ++c) {
      const int32_t channel = reader.I32();
      CTrackKeyBase* key = ReadKey(track->type, image, reader);
      if (key == nullptr || !reader.Ok()) {
        delete map;  // the keys made so far are left to the collector
        return Fault(reader, "a key does not fit the file");
      }
      key->channel = channel;
      map->Insert(channel, key);
    }
    if (!store->AddKeyframeBase(frame, length, stretch, disabled, map)) delete map;
  }
  return true;
}

}  // namespace

// --- Tracks ----------------------------------------------------------------------------------------

CSequenceBaseTrack* Track_ReadRecord(const DataCursor& image, ChunkReader& reader, int32_t depth) {
  if (depth >= kMaxTrackDepth) {
    Fault(reader, "its tracks nest more than " + std::to_string(kMaxTrackDepth) + " deep");
    return nullptr;
  }
  const char* model = nullptr;
  if (!ReadText(image, reader, &model)) return nullptr;
  const int32_t type =
      model != nullptr && std::strlen(model) > kModelPrefix ? SequenceTrack_TypeOfModelName(model + kModelPrefix) : 0;
  if (type == TRACK_TYPE_NONE) {
    // The record's length depends on its class: nothing after it can be read.
    Fault(reader, std::string("a track's model \"") + (model != nullptr ? model : "") + "\" names no track class");
    return nullptr;
  }
  const char* name = nullptr;
  if (!ReadText(image, reader, &name)) return nullptr;
  const int32_t subType = reader.I32();
  const int32_t traits = reader.I32();
  const bool flag = reader.I32() != 0;
  const uint32_t tagCount = reader.Count(4);
  const uint32_t ownedCount = reader.Count(4);
  const uint32_t childCount = reader.Count(kTrackHead);
  if (!reader.Ok()) {
    Fault(reader, "a track does not fit the file");
    return nullptr;
  }
  if (!Charge(reader, kObjectCharge * (1 + static_cast<uint64_t>(tagCount)))) return nullptr;
  CSequenceBaseTrack* track = SequenceTrack_Create(type);
  track->name = Sequence_CopyText(name);
  track->subType = subType;
  track->traits = traits;
  track->subTypeFlag = flag;
  for (uint32_t i = 0; i < tagCount; ++i) {
    const int32_t kind = reader.I32();
    if (kind == TRACK_TAG_LINK) track->PutTag(new TagLink(reader.I32()));
    else if (kind == TRACK_TAG_INVISIBLE) track->PutTag(new TagInvisible());
    else if (kind == TRACK_TAG_DISABLE) track->PutTag(new TagDisable());
  }
  for (uint32_t i = 0; i < ownedCount; ++i) {
    const char* resource = nullptr;
    if (!ReadText(image, reader, &resource)) return nullptr;
    if (resource == nullptr || std::strcmp(resource, "FKAnimCurve") != 0) continue;
    CAnimCurve* curve = AnimCurve_ReadRecord(image, reader, true);
    if (curve == nullptr) return nullptr;
    track->AddOwnedCurve(curve);
  }
  for (uint32_t i = 0; i < childCount; ++i) {
    CSequenceBaseTrack* child = Track_ReadRecord(image, reader, depth + 1);
    if (child == nullptr) return nullptr;
    track->AddChildAtHead(child);
  }
  switch (type) {
    case TRACK_TYPE_CLIP_MASK:
    case TRACK_TYPE_CLIP_MASK_MASK:
    case TRACK_TYPE_CLIP_MASK_SUBJECT:
    case TRACK_TYPE_GROUP:
      break;  // no keyframe section
    default:
      if (!ReadKeyframes(track, image, reader)) return nullptr;
  }
  if (!reader.Ok()) {
    Fault(reader, "a track does not fit the file");
    return nullptr;
  }
  return track;
}

// --- Sequences -------------------------------------------------------------------------------------

namespace {

// Message and moment keyframes: frame, length (read as 0), stretch,
// disabled, then channel records of a channel number and n texts.
template <typename Key>
bool ReadEventKeyframes(CSequence* sequence, CKeyFrameStore<Key>* store, const DataCursor& image,
                        ChunkReader& reader) {
  const uint32_t count = reader.Count(kKeyframeHead);
  if (!reader.Ok()) return Fault(reader, "its event keyframes do not fit the file");
  for (uint32_t i = 0; i < count; ++i) {
    float frame = reader.F32();
    reader.F32();  // the keyframe's length: event keyframes are instants
    const bool stretch = reader.I32() != 0;
    const bool disabled = reader.I32() != 0;
    const uint32_t channels = reader.Count(kEventChannelMin);
    if (!reader.Ok()) return Fault(reader, "an event keyframe does not fit the file");
    // A frame a hair short of the end is the end.
    if (frame < sequence->length && frame > sequence->length - 0.0002f) frame = sequence->length;
    if (!Charge(reader, kObjectCharge * (1 + static_cast<uint64_t>(channels)))) return false;
    auto* map = new ChannelMap();
    for (uint32_t c = 0; c < channels; ++c) {
      const int32_t channel = reader.I32();
      const uint32_t n = reader.Count(4);
      if (!reader.Ok() || !Charge(reader, sizeof(char*) * static_cast<uint64_t>(n))) {
        delete map;
        return Fault(reader, "an event channel does not fit the file");
      }
      std::vector<const char*> texts(n, nullptr);
      for (uint32_t t = 0; t < n; ++t) {
        if (!ReadText(image, reader, &texts[t])) {
          delete map;
          return false;
        }
      }
      auto* key = new Key();
      key->channel = channel;
      if constexpr (std::is_same_v<Key, CMessageEventKey>) {
        key->SetEvents(texts.data(), static_cast<int32_t>(n));
      } else {
        if (n > 0 && texts[0] != nullptr) key->eventName = Sequence_CopyText(texts[0]);
      }
      map->Insert(channel, key);
    }
    if (!store->AddKeyframe(frame, 0.0f, stretch, disabled, map)) delete map;
  }
  return true;
}

}  // namespace

bool Sequence_ReadRecord(CSequence* sequence, const DataCursor& image, ChunkReader& reader) {
  if (sequence == nullptr) return true;
  const char* name = nullptr;
  if (!ReadText(image, reader, &name)) return false;
  Sequence_ReplaceText(&sequence->name, name);
  sequence->loopmode = reader.I32();
  sequence->playbackSpeed = reader.F32();
  sequence->playbackSpeedType = reader.I32();
  sequence->length = reader.F32();
  sequence->xorigin = static_cast<float>(reader.I32());
  sequence->yorigin = static_cast<float>(reader.I32());
  sequence->volume = reader.F32();
  if (!reader.Ok()) return Fault(reader, "its record does not fit the file");
  if (!ReadEventKeyframes(sequence, sequence->messageEventKeyframes, image, reader)) return false;
  const uint32_t trackCount = reader.Count(kTrackHead);
  if (!reader.Ok()) return Fault(reader, "its tracks do not fit the file");
  for (uint32_t i = 0; i < trackCount; ++i) {
    CSequenceBaseTrack* track = Track_ReadRecord(image, reader);
    if (track == nullptr) return false;
    sequence->AddTrackAtHead(track);
  }
  const uint32_t functionCount = reader.Count(kEventFunction);
  if (!reader.Ok()) return Fault(reader, "its event functions do not fit the file");
  sequence->eventFunctionCount = 0;
  for (uint32_t i = 0; i < functionCount; ++i) {
    const int32_t event = reader.I32();
    const char* function = nullptr;
    if (!ReadText(image, reader, &function)) return false;
    if (function == nullptr || function[0] == '\0') continue;
    ++sequence->eventFunctionCount;
    int32_t id = -1;
    if (event != -1 && Function_FindByName(function, &id)) sequence->AddEventFunction(event, id);
  }
  return ReadEventKeyframes(sequence, sequence->momentKeyframes, image, reader);
}

// --- Chunk -----------------------------------------------------------------------------------------

namespace {

// SEQN: a word not read, the record count N, N record offsets (0: a
// sequence with its defaults).
bool SEQN_Load(const GameFileChunk& chunk, const DataCursor& image) {
  ChunkReader head(image, chunk.offset, chunk.length);
  head.U32();
  const uint32_t count = head.Count(4);
  if (!head.Ok()) {
    GameFile_NoteChunkFault("its sequence list does not fit the chunk");
    return false;
  }
  Sequences_FreeAll();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = head.U32();
    if (!GameFile_Charge(kObjectCharge)) {
      GameFile_NoteChunkFault("sequence %u: it builds more than the file's size allows", i);
      Sequences_FreeAll();
      return false;
    }
    auto* sequence = new CSequence();
    Sequences_Register(sequence);
    if (record != 0) {
      ChunkReader reader(image, 0, image.Size());
      reader.Seek(record);
      g_where = "sequence " + std::to_string(i) + ": ";
      if (!reader.Ok()) Fault(reader, "its record lies outside the file");
      const bool read = reader.Ok() && Sequence_ReadRecord(sequence, image, reader);
      g_where.clear();
      if (!read) {
        DebugConsole().Output("Damaged SEQN chunk: sequence %u could not be read\n", i);
        Sequences_FreeAll();
        return false;
      }
    }
    sequence->index = static_cast<int32_t>(i);
    sequence->isAsset = true;
  }
  return true;
}

}  // namespace

// --- Resolution ------------------------------------------------------------------------------------

namespace {

// The sequence members of event numbers 0 to 6.
constexpr const char* kEventMembers[] = {"event_create",     "event_destroy",  "event_clean_up",     "event_step",
                                         "event_step_begin", "event_step_end", "event_async_system"};
constexpr int32_t kEventCount = 7;

// The method value of function id (unbound), written into member of object
// when the id names a function.
void SetMethodMember(ZQObjectBase* object, const char* member, int32_t function) {
  RValue index, method;
  RValue_InitReal(&index, function);
  Method_FromIndex(&method, &index);
  if (method.Kind() == KIND_STRUCT && method.obj != nullptr) {
    object->SetMember(member, &method);
    GC_RecordReference(object, method.obj);
  }
  RValue_Free(&method);
}

}  // namespace

bool Sequences_ResolveEvents() {
  for (CSequence* s : g_slots) {
    if (s == nullptr) continue;
    for (int32_t i = 0; i < s->eventFunctionEntries; ++i) {
      const CSequence::EventFunction& f = s->eventFunctions[i];
      if (f.event >= 0 && f.event < kEventCount) SetMethodMember(s, kEventMembers[f.event], f.function);
    }
    CKeyFrameStore<CMomentEventKey>* moments = s->momentKeyframes;
    for (int32_t k = 0; moments != nullptr && k < moments->GetKeyframeCount(); ++k) {
      ChannelMap* map = moments->KeyframeAt(k)->channels;
      auto* key = map != nullptr && map->Count() > 0 ? dynamic_cast<CMomentEventKey*>(map->KeyAt(0)) : nullptr;
      if (key == nullptr || key->eventName == nullptr) continue;
      int32_t id = -1;
      if (Function_FindByName(key->eventName, &id)) {
        key->SetMemberReal("event", -1.0);
        SetMethodMember(key, "event", id);
      }
      MemoryManager::Free(key->eventName);
      key->eventName = nullptr;
    }
  }
  return true;
}

// --- Install ---------------------------------------------------------------------------------------

namespace {
// Once the collector has freed every object the table's pointers are stale.
void ForgetSequences() {
  g_slots.clear();
  g_count = 0;
}
}  // namespace

void Sequences_Install() {
  GameFile_SetChunkLoader("SEQN", &SEQN_Load);
  GameFile_AddResetTables(&Sequences_FreeAll);
  Object_AddCacheResetHook(&ForgetSequences);
  Sequence_SetTableLookup(&Sequences_Get);
  Seam_World().prepareSequences = &Sequences_ResolveEvents;
  Asset_SetTableLookup(ASSET_SEQUENCE, {&Sequences_FindByName, &Sequences_GetName});
}
