// The sequence object model: change stamps, owned texts, the curve and
// sequence table hooks, sequences, sequence instances, track tags, the track
// base classes with the track id table, and the object stack and paths.
#include "runner/assets/sequence_model.h"

#include <cstring>
#include <unordered_map>

#include "runner/assets/keyframes.h"
#include "runner/assets/sequence_tracks.h"
#include "runner/core/memory.h"
#include "runner/core/zq_assert.h"
#include "runner/script/gc.h"

namespace {

int32_t g_changeCounter = 1;
int32_t g_trackIdCounter = 0;
// Track id -> track; main thread only (entries leave at pre-free).
std::unordered_map<int32_t, CSequenceBaseTrack*>& TrackIdTable() {
  static auto* table = new std::unordered_map<int32_t, CSequenceBaseTrack*>();
  return *table;
}
SequenceCurveHooks g_curveHooks;
SequenceLookupFn g_sequenceLookup = nullptr;

struct ObjectStack {
  ZQObjectBase** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
} g_objectStack;

template <typename T>
void GrowArray(T*& items, int32_t& capacity, int32_t needed) {
  if (needed <= capacity) return;
  int32_t grown = capacity == 0 ? 1 : capacity;
  while (grown < needed) grown *= 2;
  items = static_cast<T*>(MemoryManager::ReAlloc(items, sizeof(T) * static_cast<size_t>(grown)));
  capacity = grown;
}

}  // namespace

// --- Change stamps ------------------------------------------------------------------------

int32_t Sequence_ChangeCounter() { return g_changeCounter; }

CSequenceBaseClass::CSequenceBaseClass() : ZQObjectBase(0, KIND_UNSET) {
  GC_Register(this);
  refreshStamp = changeStamp = g_changeCounter;
  ++g_changeCounter;
}

bool CSequenceBaseClass::HasChangedSince(int32_t stamp) {
  if (refreshStamp < g_changeCounter) {
    Refresh();
    refreshStamp = g_changeCounter;
  }
  return stamp < changeStamp;
}

uint32_t CSequenceBaseClass::MarkChanged() {
  changeStamp = g_changeCounter;
  ++g_changeCounter;
  return static_cast<uint32_t>(g_changeCounter);
}

// --- Owned texts ---------------------------------------------------------------------------------

char* Sequence_CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(MemoryManager::Alloc(size));
  std::memcpy(copy, text, size);
  return copy;
}

void Sequence_ReplaceText(char** text, const char* replacement) {
  char* copy = Sequence_CopyText(replacement);  // first: replacement may be *text
  MemoryManager::Free(*text);
  *text = copy;
}

// --- Table hooks ----------------------------------------------------------------------------------

void Sequence_SetCurveHooks(const SequenceCurveHooks& hooks) { g_curveHooks = hooks; }

CSequenceBaseClass* Sequence_CurveAt(int32_t index) {
  return g_curveHooks.curveAt != nullptr ? g_curveHooks.curveAt(index) : nullptr;
}

int32_t Sequence_CurveIndexOf(CSequenceBaseClass* curve) {
  return g_curveHooks.indexOf != nullptr && curve != nullptr ? g_curveHooks.indexOf(curve) : -1;
}

void Sequence_SetTableLookup(SequenceLookupFn lookup) { g_sequenceLookup = lookup; }

CSequence* Sequence_At(int32_t index) { return g_sequenceLookup != nullptr ? g_sequenceLookup(index) : nullptr; }

// --- Sequence ---------------------------------------------------------------------------------------

CSequence::CSequence() {
  objectKind = OBJECT_KIND_SEQUENCE;
  messageEventKeyframes = new CKeyFrameStore<CMessageEventKey>();
  GC_RecordReference(this, messageEventKeyframes);
  momentKeyframes = new CKeyFrameStore<CMomentEventKey>();
  GC_RecordReference(this, momentKeyframes);
  Sequence_BuildStruct(this);
  for (const char* event : {"event_create", "event_destroy", "event_clean_up", "event_step", "event_step_begin",
                            "event_step_end", "event_async_system", "event_broadcast_message"}) {
    SetMemberReal(event, -1.0);
  }
}

CSequence::~CSequence() {
  MemoryManager::Free(name);
  MemoryManager::Free(eventFunctions);
}

bool CSequence::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  if (messageEventKeyframes != nullptr) GC_QueueMark(messageEventKeyframes, false);
  if (momentKeyframes != nullptr) GC_QueueMark(momentKeyframes, false);
  for (CSequenceBaseTrack* t = firstTrack; t != nullptr; t = t->next) GC_QueueMark(t, false);
  return true;
}

void CSequence::AddEventFunction(int32_t event, int32_t function) {
  for (int32_t i = 0; i < eventFunctionEntries; ++i) {
    if (eventFunctions[i].event == event) {
      eventFunctions[i].function = function;
      return;
    }
  }
  GrowArray(eventFunctions, eventFunctionCapacity, eventFunctionEntries + 1);
  eventFunctions[eventFunctionEntries++] = {event, function};
}

int32_t CSequence::FindEventFunction(int32_t event) const {
  for (int32_t i = 0; i < eventFunctionEntries; ++i) {
    if (eventFunctions[i].event == event) return eventFunctions[i].function;
  }
  return -1;
}

void CSequence::AddTrackAtHead(CSequenceBaseTrack* track) {
  ZQ_ASSERT(track != nullptr, "a sequence's track list takes tracks only");
  track->prev = nullptr;
  track->next = firstTrack;
  if (firstTrack != nullptr) {
    firstTrack->prev = track;
  } else {
    lastTrack = track;
  }
  firstTrack = track;
  GC_RecordReference(this, track);
}

int32_t CSequence::TrackCount() const {
  int32_t n = 0;
  for (const CSequenceBaseTrack* t = firstTrack; t != nullptr; t = t->next) ++n;
  return n;
}

// --- Sequence instance --------------------------------------------------------------------------

CSequenceInstance::CSequenceInstance() {
  objectKind = OBJECT_KIND_SEQUENCE_INSTANCE;
  SequenceInstance_BuildStruct(this);
}

bool CSequenceInstance::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  if (CSequence* sequence = Sequence_At(sequenceIndex)) GC_QueueMark(sequence, false);
  if (firstEvalNode != nullptr) GC_QueueMark(firstEvalNode, false);
  return true;
}

// --- Track tags ---------------------------------------------------------------------------------------

TrackTagMap::~TrackTagMap() {
  for (int32_t i = 0; i < count_; ++i) delete tags_[i];
  MemoryManager::Free(tags_);
}

void TrackTagMap::Put(TrackTag* tag) {
  ZQ_ASSERT(tag != nullptr, "a tag map holds tags only");
  for (int32_t i = 0; i < count_; ++i) {
    if (tags_[i]->kind == tag->kind) {
      delete tags_[i];
      tags_[i] = tag;
      return;
    }
  }
  GrowArray(tags_, capacity_, count_ + 1);
  tags_[count_++] = tag;
}

TrackTag* TrackTagMap::Find(int32_t kind) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (tags_[i]->kind == kind) return tags_[i];
  }
  return nullptr;
}

bool TrackTagMap::Remove(int32_t kind) {
  for (int32_t i = 0; i < count_; ++i) {
    if (tags_[i]->kind != kind) continue;
    delete tags_[i];
    for (int32_t j = i + 1; j < count_; ++j) tags_[j - 1] = tags_[j];
    --count_;
    return true;
  }
  return false;
}

// --- Tracks ----------------------------------------------------------------------------------------------

CSequenceBaseTrack::CSequenceBaseTrack(int32_t trackType) : trackId(g_trackIdCounter++), type(trackType) {
  objectKind = OBJECT_KIND_SEQUENCE_TRACK;
  TrackIdTable()[trackId] = this;
  inIdTable_ = true;
}

CSequenceBaseTrack::~CSequenceBaseTrack() {
  LeaveIdTable();
  MemoryManager::Free(name);
  MemoryManager::Free(ownedCurves);
  delete tags;
}

void CSequenceBaseTrack::LeaveIdTable() {
  if (!inIdTable_) return;
  auto& table = TrackIdTable();
  auto it = table.find(trackId);
  if (it != table.end() && it->second == this) table.erase(it);
  inIdTable_ = false;
}

void CSequenceBaseTrack::ClearWeakRefs() {
  if (g_curveHooks.releaseOwned != nullptr) {
    for (int32_t i = 0; i < ownedCurveCount; ++i) {
      if (ownedCurves[i] != nullptr) g_curveHooks.releaseOwned(ownedCurves[i]);
    }
  }
  LeaveIdTable();
  // Links to this track resolve afresh: the id no longer names it.
  ZQObjectBase::ClearWeakRefs();
}

bool CSequenceBaseTrack::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  for (int32_t i = 0; i < ownedCurveCount; ++i) {
    if (ownedCurves[i] != nullptr) GC_QueueMark(ownedCurves[i], false);
  }
  if (parent != nullptr) GC_QueueMark(parent, false);
  for (CSequenceBaseTrack* c = firstChild; c != nullptr; c = c->next) GC_QueueMark(c, false);
  for (CSequenceBaseTrack* n = next; n != nullptr; n = n->next) GC_QueueMark(n, false);
  if (IKeyframeStore* store = EffectiveKeyframeStore()) GC_QueueMark(store, false);
  if (IKeyframeStore* own = GetKeyframeStore()) GC_QueueMark(own, false);
  if (CSequenceBaseTrack* linked = LinkedTrack()) GC_QueueMark(linked, false);
  return true;
}

void CSequenceBaseTrack::BuildPrototype() { SequenceTrack_BuildStruct(this); }

void CSequenceBaseTrack::AddOwnedCurve(CSequenceBaseClass* curve) {
  ZQ_ASSERT(curve != nullptr, "a track owns curves only");
  GrowArray(ownedCurves, ownedCurveCapacity, ownedCurveCount + 1);
  ownedCurves[ownedCurveCount++] = curve;
  GC_RecordReference(this, curve);
}

void CSequenceBaseTrack::AddChildAtHead(CSequenceBaseTrack* child) {
  ZQ_ASSERT(child != nullptr, "a sub-track list takes tracks only");
  child->parent = this;
  child->prev = nullptr;
  child->next = firstChild;
  if (firstChild != nullptr) {
    firstChild->prev = child;
  } else {
    lastChild = child;
  }
  firstChild = child;
  GC_RecordReference(this, child);
}

int32_t CSequenceBaseTrack::ChildCount() const {
  int32_t n = 0;
  for (const CSequenceBaseTrack* c = firstChild; c != nullptr; c = c->next) ++n;
  return n;
}

void CSequenceBaseTrack::PutTag(TrackTag* tag) {
  if (tags == nullptr) tags = new TrackTagMap();
  tags->Put(tag);
}

CSequenceBaseTrack* CSequenceBaseTrack::LinkedTrack() {
  if (tags == nullptr) return nullptr;
  auto* link = static_cast<TagLink*>(tags->Find(TRACK_TAG_LINK));
  if (link == nullptr) return nullptr;
  // The remembered track may have been freed since: the id table is the
  // authority, the field only a shortcut while it still agrees.
  CSequenceBaseTrack* found = Track_FindById(link->linkedTrackId);
  link->linkedTrack = found;
  return found;
}

IKeyframeStore* CSequenceBaseTrack::EffectiveKeyframeStore() {
  CSequenceBaseTrack* last = this;
  // Follow the chain; a cycle of links ends at the track that closes it.
  for (int32_t steps = 0; steps < 1024; ++steps) {
    CSequenceBaseTrack* linked = last->LinkedTrack();
    if (linked == nullptr || linked == this) break;
    last = linked;
  }
  return last->GetKeyframeStore();
}

CSequenceBaseTrack* Track_FindById(int32_t trackId) {
  auto& table = TrackIdTable();
  auto it = table.find(trackId);
  return it != table.end() ? it->second : nullptr;
}

int32_t Track_IdCounter() { return g_trackIdCounter; }

// --- Parameter tracks ---------------------------------------------------------------------------------

CSequenceParameterTrack::~CSequenceParameterTrack() { ClearPointRows(); }

void CSequenceParameterTrack::EnsurePointRows(int32_t count) {
  if (count <= pointRowCount) return;
  const size_t n = static_cast<size_t>(count);
  pointCounts = static_cast<int32_t*>(MemoryManager::ReAlloc(pointCounts, sizeof(int32_t) * n));
  pointCapacities = static_cast<int32_t*>(MemoryManager::ReAlloc(pointCapacities, sizeof(int32_t) * n));
  pointRows = static_cast<Point***>(MemoryManager::ReAlloc(pointRows, sizeof(Point**) * n));
  for (int32_t r = pointRowCount; r < count; ++r) {
    pointCounts[r] = 0;
    pointCapacities[r] = 0;
    pointRows[r] = nullptr;
  }
  pointRowCount = count;
}

CSequenceParameterTrack::Point* CSequenceParameterTrack::AddPoint(int32_t row) {
  ZQ_ASSERT(row >= 0 && row < pointRowCount, "the point row must be made before points are added to it");
  GrowArray(pointRows[row], pointCapacities[row], pointCounts[row] + 1);
  auto* point = static_cast<Point*>(MemoryManager::Alloc(sizeof(Point)));
  point->position = 0.0f;
  point->value = 0.0f;
  pointRows[row][pointCounts[row]++] = point;
  return point;
}

void CSequenceParameterTrack::ClearPointRows() {
  for (int32_t r = 0; r < pointRowCount; ++r) {
    for (int32_t i = 0; i < pointCounts[r]; ++i) MemoryManager::Free(pointRows[r][i]);
    MemoryManager::Free(pointRows[r]);
  }
  MemoryManager::Free(pointRows);
  MemoryManager::Free(pointCounts);
  MemoryManager::Free(pointCapacities);
  pointRows = nullptr;
  pointCounts = nullptr;
  pointCapacities = nullptr;
  pointRowCount = 0;
}

// --- Object stack and paths ---------------------------------------------------------------------------

ObjectPath::~ObjectPath() { ObjectPath_Free(this); }

void ObjectPath::Assign(const ObjectPath& other) {
  if (&other == this) return;
  ObjectPath_Free(this);
  if (other.count == 0) return;
  const size_t bytes = sizeof(ZQObjectBase*) * static_cast<size_t>(other.count);
  items = static_cast<ZQObjectBase**>(MemoryManager::Alloc(bytes));
  std::memcpy(items, other.items, bytes);
  count = other.count;
}

bool ObjectPath::Equals(const ObjectPath& other) const {
  if (count != other.count) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (items[i] != other.items[i]) return false;
  }
  return true;
}

void ObjectPath_Free(ObjectPath* path) {
  MemoryManager::Free(path->items);
  path->items = nullptr;
  path->count = 0;
}

void SequenceObjectStack_Push(ZQObjectBase* object) {
  GrowArray(g_objectStack.items, g_objectStack.capacity, g_objectStack.count + 1);
  g_objectStack.items[g_objectStack.count++] = object;
}

void SequenceObjectStack_Pop() {
  if (g_objectStack.count > 0) --g_objectStack.count;
}

int32_t SequenceObjectStack_Count() { return g_objectStack.count; }

void SequenceObjectStack_Snapshot(ObjectPath* path) {
  ObjectPath live;
  live.items = g_objectStack.items;
  live.count = g_objectStack.count;
  path->Assign(live);
  live.items = nullptr;  // borrowed
  live.count = 0;
}
