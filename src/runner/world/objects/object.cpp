// The object table's world side: event tables with inheritance, children,
// object creation and deletion.
#include "runner/world/objects/object.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/core/timing.h"
#include "runner/core/zq_assert.h"
#include "runner/script/code.h"
#include "runner/script/event_context.h"
#include "runner/script/instance.h"

namespace {

int32_t g_objectCount = 0;
int32_t g_internalIndex = -1;
bool g_anyManaged = false;

char* CopyObjectText(const char* text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(MemoryManager::Alloc(n));
  std::memcpy(copy, text, n);
  return copy;
}

void DeleteOwnedEvents(ObjectData* data) {
  for (CEvent* event : data->owned) delete event;
  data->owned.clear();
  data->events.Clear();
}

void FreeObjectData(CObject* object) {
  if (object->data == nullptr) return;
  DeleteOwnedEvents(object->data);
  delete object->data;
  object->data = nullptr;
  object->freeData = nullptr;
}

// Every step of an ancestor walk is bounded by the table's size, so a parent
// cycle made at run time cannot hang a walk.
int32_t WalkLimit() { return ObjectTable_Count() + 1; }

bool IsValidParentIndex(int32_t parentIndex) { return parentIndex >= 0 && parentIndex < OBJECT_INDEX_LIMIT; }

void ResetFields(CObject* object) {
  object->flags = OBJECT_CLEARED_FLAGS;
  object->spriteIndex = -1;
  object->depth = 0.0f;
  object->parentIndex = -1;
  object->parent = nullptr;
  object->maskIndex = -1;
  object->hasPhysicsShape = false;
}

}  // namespace

// --- CEvent ------------------------------------------------------------------------------

CEvent::~CEvent() { delete code; }

bool CEvent::LoadCode(int32_t codeIndex) {
  delete code;
  code = codeIndex >= 0 ? new CCode(codeIndex, 0) : nullptr;
  return true;
}

// --- EventMap ------------------------------------------------------------------------------

EventMap::EventMap(int32_t capacity) {
  int32_t c = 1;
  while (c < capacity && c < (1 << 29)) c <<= 1;
  capacity_ = c;
  slots_ = new Entry[static_cast<size_t>(capacity_)];
  threshold_ = static_cast<int32_t>(static_cast<int64_t>(capacity_) * 6 / 10);
}

EventMap::~EventMap() { delete[] slots_; }

uint32_t EventMap::Hash(uint64_t key) {
  const uint64_t mixed = key * 0x9E3779B97F4A7C55ull;  // unsigned: wraps modulo 2^64
  uint32_t hash = (static_cast<uint32_t>(mixed >> 32) + 1u) & 0x7FFFFFFFu;
  // 0 marks an empty slot; the two products that would give it take 1 so
  // that their keys stay storable.
  if (hash == 0) hash = 1;
  return hash;
}

int32_t EventMap::Distance(int32_t slot) const {
  const int32_t mask = capacity_ - 1;
  return (capacity_ + slot - static_cast<int32_t>(slots_[slot].hash & static_cast<uint32_t>(mask))) & mask;
}

const EventMap::Entry* EventMap::Find(uint64_t key) const {
  const uint32_t hash = Hash(key);
  const int32_t mask = capacity_ - 1;
  int32_t slot = static_cast<int32_t>(hash & static_cast<uint32_t>(mask));
  for (int32_t distance = 0; distance < capacity_; ++distance) {
    const Entry& e = slots_[slot];
    if (e.hash == 0 || distance > Distance(slot)) return nullptr;
    if (e.hash == hash && e.key == key) return &e;
    slot = (slot + 1) & mask;
  }
  return nullptr;
}

EventMap::Entry* EventMap::Find(uint64_t key) {
  return const_cast<Entry*>(static_cast<const EventMap*>(this)->Find(key));
}

void EventMap::Grow() {
  Entry* old = slots_;
  const int32_t oldCapacity = capacity_;
  capacity_ *= 2;
  slots_ = new Entry[static_cast<size_t>(capacity_)];
  threshold_ = static_cast<int32_t>(static_cast<int64_t>(capacity_) * 6 / 10);
  count_ = 0;
  for (int32_t i = 0; i < oldCapacity; ++i)
    if (old[i].hash != 0) Insert(old[i].key, old[i].event);
  delete[] old;
}

void EventMap::Insert(uint64_t key, CEvent* event) {
  if (count_ > threshold_) Grow();
  ++count_;
  Entry carried{event, key, Hash(key)};
  const int32_t mask = capacity_ - 1;
  int32_t slot = static_cast<int32_t>(carried.hash & static_cast<uint32_t>(mask));
  int32_t distance = 0;
  bool displaced = false;  // once the new entry is placed, only residents move on
  while (slots_[slot].hash != 0) {
    Entry& resident = slots_[slot];
    const int32_t residentDistance = Distance(slot);
    if (residentDistance < distance) {
      std::swap(carried, resident);
      distance = residentDistance;
      displaced = true;
    } else if (!displaced && residentDistance == distance && resident.hash == carried.hash && resident.key == key) {
      resident.event = event;
      --count_;
      return;
    }
    slot = (slot + 1) & mask;
    ++distance;
  }
  slots_[slot] = carried;
}

void EventMap::RemoveAt(int32_t slot) {
  const int32_t mask = capacity_ - 1;
  int32_t next = (slot + 1) & mask;
  while (slots_[next].hash != 0 && Distance(next) > 0) {
    slots_[slot] = slots_[next];
    slot = next;
    next = (next + 1) & mask;
  }
  slots_[slot] = Entry{};
  --count_;
}

bool EventMap::Remove(uint64_t key) {
  Entry* e = Find(key);
  if (e == nullptr) return false;
  RemoveAt(static_cast<int32_t>(e - slots_));
  return true;
}

void EventMap::Clear() {
  for (int32_t i = 0; i < capacity_; ++i) slots_[i] = Entry{};
  count_ = 0;
}

// --- Records ----------------------------------------------------------------------------------

ObjectData& Object_Data(CObject* object) {
  if (object->data == nullptr) {
    object->data = new ObjectData;
    object->freeData = FreeObjectData;
  }
  return *object->data;
}

void ObjectMap_Init() {
  Objects_Free();
  Event_Context().objectIndex = -1;
}

void Objects_Free() {
  ObjectTable_Free();
  g_objectCount = 0;
  g_internalIndex = -1;
  g_anyManaged = false;
}

int32_t Object_Count() { return g_objectCount; }
int32_t Object_InternalIndex() { return g_internalIndex; }
bool Objects_AnyManaged() { return g_anyManaged; }

CObject* Object_Create(int32_t index, const char* name) {
  CObject* object = ObjectTable_Add(index, nullptr, -1, OBJECT_CLEARED_FLAGS);
  if (object == nullptr) return nullptr;
  Object_Clear(object);
  Object_SetName(object, name);
  if (index >= g_objectCount) g_objectCount = index + 1;
  return object;
}

bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

int32_t Object_FindByName(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < g_objectCount; ++i) {
    const CObject* object = Object_Get(i);
    if (object != nullptr && object->name != nullptr && std::strcmp(object->name, name) == 0) return i;
  }
  return -1;
}

int32_t Object_Add() {
  const int32_t index = g_objectCount;
  char name[48];
  std::snprintf(name, sizeof name, "__ZQInternalObject__%d", index);
  if (Object_Create(index, name) == nullptr) return -1;
  return index;
}

bool Object_Delete(int32_t index) {
  CObject* object = Object_Get(index);
  if (object == nullptr) return false;
  // Instances listed through this record (its own and its descendants') leave
  // every list first; the descendants' rejoin the shortened chains after.
  std::vector<CInstance*> listed(object->instances.items, object->instances.items + object->instances.count);
  for (CInstance* instance : listed)
    if (instance->listedObject != nullptr) Object_RemoveInstance(instance->listedObject, instance);
  // Other tables must not keep pointing at the events that go with it.
  for (int32_t i = 0; i < g_objectCount; ++i) {
    CObject* other = Object_Get(i);
    if (other == nullptr || other == object || other->data == nullptr) continue;
    other->data->events.RemoveIf([index](const EventMap::Entry& e) { return e.event->owner == index; });
    auto& kids = other->data->children;
    kids.erase(std::remove(kids.begin(), kids.end(), object), kids.end());
  }
  ObjectTable_Remove(index);
  for (CInstance* instance : listed) {
    if (instance->objectRecord == object) instance->objectRecord = nullptr;
    if (instance->previousObjectRecord == object) instance->previousObjectRecord = nullptr;
    if (instance->listedObject == object)
      instance->listedObject = nullptr;
    else if (instance->listedObject != nullptr)
      Object_AddInstance(instance->listedObject, instance);
  }
  return true;
}

void Object_ClearAllInstanceLists() {
  for (int32_t i = 0; i < g_objectCount; ++i)
    if (CObject* object = Object_Get(i)) object->instances.Clear();
}

void Object_OwnInstances(const CObject* object, std::vector<CInstance*>* out) {
  out->clear();
  if (object == nullptr) return;
  for (int32_t i = 0; i < object->instances.count; ++i) {
    CInstance* instance = object->instances.items[i];
    if (instance->listedObject == object) out->push_back(instance);
  }
}

void Object_SetName(CObject* object, const char* name) {
  MemoryManager::Free(object->name);
  object->name = CopyObjectText(name);
}

void Object_Clear(CObject* object) {
  MemoryManager::Free(object->name);
  object->name = nullptr;
  object->instances.Clear();
  if (object->data != nullptr) {
    DeleteOwnedEvents(object->data);
    object->data->children.clear();
    object->data->physics = ObjectPhysics{};
  }
  ResetFields(object);
}

// --- Events ---------------------------------------------------------------------------------------

CEvent* Object_AddEvent(CObject* object, int32_t type, int32_t subtype, int32_t codeIndex) {
  ZQ_ASSERT(object != nullptr, "the object to add the event to");
  ObjectData& data = Object_Data(object);
  auto* event = new CEvent(object->index);
  event->LoadCode(codeIndex);
  data.owned.push_back(event);
  data.events.Insert(Event_Key(type, subtype), event);
  return event;
}

CEvent* Object_FindEvent(const CObject* object, int32_t type, int32_t subtype) {
  if (object == nullptr || object->data == nullptr) return nullptr;
  const EventMap::Entry* e = object->data->events.Find(Event_Key(type, subtype));
  return e != nullptr ? e->event : nullptr;
}

bool Object_HasEvent(const CObject* object, int32_t type, int32_t subtype) {
  return Object_FindEvent(object, type, subtype) != nullptr;
}

CEvent* Object_GetEventEntry(const CObject* object, int32_t type, int32_t subtype) {
  CEvent* event = Object_FindEvent(object, type, subtype);
  return event != nullptr && event->owner == object->index ? event : nullptr;
}

void Object_InheritEvents(CObject* object) {
  ZQ_ASSERT(object != nullptr, "the object to inherit events into");
  if (object->parentIndex < 0) return;
  EventMap& mine = Object_Data(object).events;
  int32_t steps = WalkLimit();
  for (CObject* ancestor = Object_Get(object->parentIndex); ancestor != nullptr && ancestor != object && steps-- > 0;
       ancestor = Object_Get(ancestor->parentIndex)) {
    if (ancestor->data != nullptr) {
      const EventMap& theirs = ancestor->data->events;
      for (int32_t i = 0; i < theirs.Capacity(); ++i) {
        const EventMap::Entry& e = theirs.Slot(i);
        if (e.hash != 0 && mine.Find(e.key) == nullptr) mine.Insert(e.key, e.event);
      }
    }
    if (ancestor->parentIndex < 0) break;
  }
}

void Object_ClearInheritedEvents(CObject* object) {
  ZQ_ASSERT(object != nullptr, "the object to clear inherited events of");
  if (object->data == nullptr) return;
  const int32_t index = object->index;
  object->data->events.RemoveIf([index](const EventMap::Entry& e) { return e.event->owner != index; });
}

namespace {

bool HasChildren(const CObject* object) {
  return object != nullptr && object->data != nullptr && !object->data->children.empty();
}

void ExpandCollisionEvents(CObject* object, int32_t depth) {
  if ((object->flags & OBJECT_COLLISION_EXPANDED) != 0) return;
  CObject* parent = object->parent;
  if (parent != nullptr && parent != object && depth < WalkLimit() && (parent->flags & OBJECT_COLLISION_EXPANDED) == 0)
    ExpandCollisionEvents(parent, depth + 1);

  EventMap& mine = Object_Data(object).events;
  struct Collected {
    CEvent* event;
    CObject* other;
  };
  std::vector<Collected> collected;
  for (int32_t i = 0; i < mine.Capacity(); ++i) {
    const EventMap::Entry& e = mine.Slot(i);
    if (e.hash == 0 || EventKey_Type(e.key) != EVENT_COLLISION) continue;
    CObject* other = Object_Get(EventKey_Subtype(e.key));
    if (HasChildren(other)) collected.push_back({e.event, other});
  }
  for (const Collected& c : collected) {
    // Depth-first through the children; a child already covered (own,
    // inherited, or met earlier) keeps its entry and is not descended into.
    std::vector<CObject*> pending(c.other->data->children.rbegin(), c.other->data->children.rend());
    int32_t budget = WalkLimit() * 4;
    while (!pending.empty() && budget-- > 0) {
      CObject* child = pending.back();
      pending.pop_back();
      const uint64_t key = Event_Key(EVENT_COLLISION, child->index);
      if (mine.Find(key) != nullptr) continue;
      mine.Insert(key, c.event);
      if (child->data != nullptr)
        pending.insert(pending.end(), child->data->children.rbegin(), child->data->children.rend());
    }
  }
  if (parent != nullptr && parent != object && parent->data != nullptr) {
    const EventMap& theirs = parent->data->events;
    for (int32_t i = 0; i < theirs.Capacity(); ++i) {
      const EventMap::Entry& e = theirs.Slot(i);
      if (e.hash == 0 || EventKey_Type(e.key) != EVENT_COLLISION) continue;
      if (Object_Exists(EventKey_Subtype(e.key)) && mine.Find(e.key) == nullptr) mine.Insert(e.key, e.event);
    }
  }
  object->flags |= OBJECT_COLLISION_EXPANDED;
}

}  // namespace

void Object_ExpandCollisionEvents(CObject* object) {
  if (object != nullptr) ExpandCollisionEvents(object, 0);
}

void Object_MarkCollisionQueried(CObject* object) {
  std::vector<CObject*> pending{object};
  int32_t budget = WalkLimit() * 4;
  while (!pending.empty() && budget-- > 0) {
    CObject* o = pending.back();
    pending.pop_back();
    if (o == nullptr || (o->flags & (OBJECT_COLLISION_EVENTS | OBJECT_COLLISION_QUERIED)) != 0) continue;
    o->flags |= OBJECT_COLLISION_QUERIED;
    if (o->data != nullptr) pending.insert(pending.end(), o->data->children.begin(), o->data->children.end());
  }
}

void Object_BuildHierarchy() {
  for (int32_t i = 0; i < g_objectCount; ++i)
    if (CObject* object = Object_Get(i)) Object_Data(object).children.clear();
  for (int32_t i = 0; i < g_objectCount; ++i) {
    CObject* object = Object_Get(i);
    if (object == nullptr) continue;
    CObject* parent = IsValidParentIndex(object->parentIndex) ? Object_Get(object->parentIndex) : nullptr;
    if (parent == object) parent = nullptr;
    object->parent = parent;
    if (parent != nullptr) Object_Data(parent).children.push_back(object);  // ascending: i grows
  }
  const int64_t start = Timing_Microseconds();
  for (int32_t i = 0; i < g_objectCount; ++i)
    if (CObject* object = Object_Get(i)) Object_InheritEvents(object);
  for (int32_t i = 0; i < g_objectCount; ++i)
    if (CObject* object = Object_Get(i)) Object_ExpandCollisionEvents(object);
  ReleaseConsole().Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(Timing_Microseconds() - start));
}

// --- Loader bookkeeping -----------------------------------------------------------------------------

namespace objects_detail {
void SetLoadedState(int32_t count, int32_t internalIndex, bool anyManaged) {
  g_objectCount = count;
  g_internalIndex = internalIndex;
  g_anyManaged = anyManaged;
}
}  // namespace objects_detail
