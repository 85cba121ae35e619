// Keys, the channel map, keyframes and keyframe stores: construction,
// ownership of texts, ordered insertion, lookup by time, change propagation
// and collector marking. The script structs they carry are built in
// sequence_members.cpp.
#include "runner/assets/keyframes.h"

#include "runner/assets/sequence_tracks.h"
#include "runner/core/memory.h"
#include "runner/core/zq_assert.h"
#include "runner/script/gc.h"

namespace {

template <typename T>
void GrowTo(T*& items, int32_t& capacity, int32_t needed) {
  if (needed <= capacity) return;
  int32_t grown = capacity == 0 ? 1 : capacity;
  while (grown < needed) grown *= 2;
  items = static_cast<T*>(MemoryManager::ReAlloc(items, sizeof(T) * static_cast<size_t>(grown)));
  capacity = grown;
}

void QueueCurve(int32_t curveIndex, CSequenceBaseClass* embedded) {
  if (CSequenceBaseClass* curve = Sequence_CurveAt(curveIndex)) GC_QueueMark(curve, false);
  if (embedded != nullptr) GC_QueueMark(embedded, false);
}

}  // namespace

// --- Keys ------------------------------------------------------------------------------------------

CTrackKeyBase::CTrackKeyBase() {
  objectKind = OBJECT_KIND_TRACK_KEY;
  CTrackKeyBase::BuildPrototype();
}

CGraphicTrackKey::CGraphicTrackKey() { CGraphicTrackKey::BuildPrototype(); }
CInstanceTrackKey::CInstanceTrackKey() { CInstanceTrackKey::BuildPrototype(); }
CParticleTrackKey::CParticleTrackKey() { CParticleTrackKey::BuildPrototype(); }
CSequenceTrackKey::CSequenceTrackKey() { CSequenceTrackKey::BuildPrototype(); }
CAudioTrackKey::CAudioTrackKey() { CAudioTrackKey::BuildPrototype(); }
CSpriteFramesTrackKey::CSpriteFramesTrackKey() { CSpriteFramesTrackKey::BuildPrototype(); }
CBoolTrackKey::CBoolTrackKey() { CBoolTrackKey::BuildPrototype(); }
CStringTrackKey::CStringTrackKey() { CStringTrackKey::BuildPrototype(); }
CStringTrackKey::~CStringTrackKey() { MemoryManager::Free(value); }
CTextTrackKey::CTextTrackKey() { CTextTrackKey::BuildPrototype(); }
CTextTrackKey::~CTextTrackKey() { MemoryManager::Free(text); }
CColorTrackKey::CColorTrackKey() { CColorTrackKey::BuildPrototype(); }
CRealTrackKey::CRealTrackKey() { CRealTrackKey::BuildPrototype(); }
CMessageEventKey::CMessageEventKey() { CMessageEventKey::BuildPrototype(); }

CMessageEventKey::~CMessageEventKey() {
  for (int32_t i = 0; i < eventCount; ++i) MemoryManager::Free(events[i]);
  MemoryManager::Free(events);
}

void CMessageEventKey::SetEvents(const char* const* texts, int32_t count) {
  char** copies = nullptr;
  if (count > 0) {
    copies = static_cast<char**>(MemoryManager::Alloc(sizeof(char*) * static_cast<size_t>(count)));
    for (int32_t i = 0; i < count; ++i) copies[i] = Sequence_CopyText(texts[i]);
  }
  for (int32_t i = 0; i < eventCount; ++i) MemoryManager::Free(events[i]);
  MemoryManager::Free(events);
  events = copies;
  eventCount = count > 0 ? count : 0;
}

CMomentEventKey::CMomentEventKey() { SetMemberReal("event", -1.0); }
CMomentEventKey::~CMomentEventKey() { MemoryManager::Free(eventName); }

bool CSequenceTrackKey::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  if (CSequence* target = Sequence_At(sequence)) GC_QueueMark(target, false);
  return true;
}

bool CColorTrackKey::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  QueueCurve(curveIndex, embeddedCurve);
  return true;
}

bool CRealTrackKey::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  QueueCurve(curveIndex, embeddedCurve);
  return true;
}

CSequenceBaseClass* CColorTrackKey::Curve() const {
  if (hasEmbeddedCurve != 0 && embeddedCurve != nullptr) return embeddedCurve;
  return Sequence_CurveAt(curveIndex);
}

CSequenceBaseClass* CRealTrackKey::Curve() const {
  if (hasEmbeddedCurve != 0 && embeddedCurve != nullptr) return embeddedCurve;
  return Sequence_CurveAt(curveIndex);
}

// --- Channel map -------------------------------------------------------------------------------

ChannelMap::~ChannelMap() { MemoryManager::Free(entries_); }

void ChannelMap::Insert(int32_t channel, CTrackKeyBase* key) {
  int32_t at = 0;
  while (at < count_ && entries_[at].channel < channel) ++at;
  if (at < count_ && entries_[at].channel == channel) {
    entries_[at].key = key;
    return;
  }
  GrowTo(entries_, capacity_, count_ + 1);
  for (int32_t i = count_; i > at; --i) entries_[i] = entries_[i - 1];
  entries_[at] = {channel, key};
  ++count_;
}

CTrackKeyBase* ChannelMap::Find(int32_t channel) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (entries_[i].channel == channel) return entries_[i].key;
  }
  return nullptr;
}

void ChannelMap::Clear() { count_ = 0; }

// --- Keyframes ----------------------------------------------------------------------------------

KeyframeBase::KeyframeBase() : channels(new ChannelMap()) {
  objectKind = OBJECT_KIND_KEYFRAME;
  SequenceKeyframe_BuildStruct(this);
}

KeyframeBase::~KeyframeBase() { delete channels; }

void KeyframeBase::TakeChannels(ChannelMap* map) {
  ZQ_ASSERT(map != nullptr, "a keyframe takes a channel map, never null");
  if (map == channels) return;
  delete channels;
  channels = map;
  for (int32_t i = 0; i < map->Count(); ++i) {
    if (map->KeyAt(i) != nullptr) GC_RecordReference(this, map->KeyAt(i));
  }
}

bool KeyframeBase::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  for (int32_t i = 0; i < channels->Count(); ++i) {
    if (channels->KeyAt(i) != nullptr) GC_QueueMark(channels->KeyAt(i), false);
  }
  return true;
}

void KeyframeBase::Refresh() {
  const int32_t since = changeStamp;
  for (int32_t i = 0; i < channels->Count(); ++i) {
    CTrackKeyBase* key = channels->KeyAt(i);
    if (key != nullptr && key->HasChangedSince(since) && key->changeStamp > changeStamp) {
      changeStamp = key->changeStamp;
    }
  }
}

template <>
void Keyframe<CRealTrackKey>::Refresh() {
  const int32_t since = changeStamp;
  for (int32_t i = 0; i < channels->Count(); ++i) {
    auto* key = static_cast<CRealTrackKey*>(channels->KeyAt(i));
    CSequenceBaseClass* curve = key != nullptr ? Sequence_CurveAt(key->curveIndex) : nullptr;
    if (curve != nullptr && curve->HasChangedSince(since) && curve->changeStamp > changeStamp) {
      changeStamp = curve->changeStamp;
    }
  }
}

// --- Keyframe stores -----------------------------------------------------------------------------

IKeyframeStore::IKeyframeStore() {
  objectKind = OBJECT_KIND_KEYFRAME_STORE;
  SequenceKeyframeStore_BuildStruct(this);
}

IKeyframeStore::~IKeyframeStore() {
  MemoryManager::Free(keyframes);
  count = 0;
}

bool IKeyframeStore::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (keyframes[i] != nullptr) GC_QueueMark(keyframes[i], false);
  }
  return true;
}

void IKeyframeStore::Refresh() {
  const int32_t since = changeStamp;
  for (int32_t i = 0; i < count; ++i) {
    KeyframeBase* k = keyframes[i];
    if (k != nullptr && k->HasChangedSince(since) && k->changeStamp > changeStamp) changeStamp = k->changeStamp;
  }
}

void IKeyframeStore::ReplaceKeyframes(KeyframeBase* const* list, int32_t listCount) {
  if (listCount > capacity) {
    int32_t grown = 1;
    while (grown < listCount) grown *= 2;
    keyframes = static_cast<KeyframeBase**>(MemoryManager::ReAlloc(keyframes, sizeof(KeyframeBase*) * static_cast<size_t>(grown)));
    capacity = grown;
  }
  for (int32_t i = 0; i < listCount; ++i) {
    keyframes[i] = list[i];
    if (list[i] != nullptr) GC_RecordReference(this, list[i]);
  }
  count = listCount;
}

bool IKeyframeStore::AddKeyframeBase(float frame, float length, bool stretch, bool disabled, ChannelMap* map) {
  ZQ_ASSERT(map != nullptr, "AddKeyframe takes a filled channel map");
  for (int32_t i = 0; i < count; ++i) {
    if (keyframes[i] != nullptr && keyframes[i]->frame == frame) return false;
  }
  GrowTo(keyframes, capacity, count + 1);
  int32_t at = count;
  for (int32_t i = 0; i < count; ++i) {
    if (keyframes[i] != nullptr && keyframes[i]->frame > frame) {
      at = i;
      break;
    }
  }
  for (int32_t i = count; i > at; --i) keyframes[i] = keyframes[i - 1];
  ++count;

  KeyframeBase* k = NewKeyframe();
  k->frame = frame;
  k->length = length;
  k->stretch = stretch;
  k->disabled = disabled;
  k->TakeChannels(map);
  keyframes[at] = k;
  GC_RecordReference(this, k);
  k->MarkChanged();
  MarkChanged();
  return true;
}

float IKeyframeStore::SpanOf(int32_t index) const {
  const KeyframeBase* k = keyframes[index];
  if (!k->stretch) return k->length;
  if (index + 1 < count) return keyframes[index + 1]->frame - k->frame;
  return kKeyframeOpenSpan;
}

int32_t IKeyframeStore::FindKeyframeAt(float t, float seqLength) const {
  if (count <= 0) return -1;
  for (int32_t i = 0; i < count; ++i) {
    if (keyframes[i] == nullptr) return -1;  // a script left a hole: nothing to search
  }
  auto covers = [&](int32_t i) {
    const float start = keyframes[i]->frame;
    return start <= t && t < start + SpanOf(i);
  };
  int32_t lo = 0;
  int32_t hi = count;
  int32_t mid = count / 2;
  while (mid != lo) {
    if (covers(mid)) return mid;
    if (t < keyframes[mid]->frame) {
      hi = mid;
    } else {
      lo = mid;
    }
    mid = (lo + hi) / 2;
  }
  if (covers(mid)) return mid;
  if (mid == count - 1 && t == seqLength && keyframes[mid]->frame + SpanOf(mid) == seqLength) return mid;
  return -1;
}

float IKeyframeStore::GetKeyframeLength(int32_t index, float seqLength) const {
  if (index < 0 || index >= count || keyframes[index] == nullptr) return 0.0f;
  const KeyframeBase* k = keyframes[index];
  if (!k->stretch) return k->length;
  if (index + 1 < count && keyframes[index + 1] != nullptr) return keyframes[index + 1]->frame - k->frame - 1.0f;
  return seqLength - k->frame - 1.0f;
}
