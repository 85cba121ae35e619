// Per-event object lists and the collision-pair set.
#include "runner/world/events/object_lists.h"

#include <unordered_set>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/core/timing.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/event_types.h"
#include "runner/world/objects/object.h"

namespace {

constexpr int32_t kGrowth = 5;
constexpr uint64_t kFeaturePairSet = uint64_t{1} << 57;

ObjectList g_lists[EVENT_TYPE_COUNT][OBJECT_LIST_SUBTYPES];
const ObjectList g_empty{};
std::unordered_set<uint64_t> g_pairs;

void Append(ObjectList& list, int32_t objectIndex) {
  if (list.count == list.capacity) {
    const int32_t grown = list.capacity + kGrowth;
    list.items =
        static_cast<int32_t*>(MemoryManager::ReAlloc(list.items, sizeof(int32_t) * static_cast<size_t>(grown)));
    list.capacity = grown;
  }
  list.items[list.count++] = objectIndex;
}

bool PairSetNeeded() {
  if ((GameFile_Header().featureMask & kFeaturePairSet) != 0 || Objects_AnyManaged()) return true;
  for (int32_t i = 0; i < Object_Count(); ++i) {
    const CObject* object = Object_Get(i);
    if (object != nullptr && object->data != nullptr && object->data->physics.uses) return true;
  }
  return false;
}

}  // namespace

void ObjectLists_BuildType(int32_t type, int32_t highestSubtype) {
  if (type < 0 || type >= EVENT_TYPE_COUNT) return;
  for (ObjectList& list : g_lists[type]) list.count = 0;
  if (highestSubtype >= OBJECT_LIST_SUBTYPES) highestSubtype = OBJECT_LIST_SUBTYPES - 1;
  for (int32_t subtype = 0; subtype <= highestSubtype; ++subtype)
    for (int32_t i = 0; i < Object_Count(); ++i)
      if (Object_HasEvent(Object_Get(i), type, subtype)) Append(g_lists[type][subtype], i);
}

void ObjectLists_Build() {
  ObjectLists_BuildType(EVENT_CREATE, 0);
  ObjectLists_BuildType(EVENT_DESTROY, 0);
  ObjectLists_BuildType(EVENT_ALARM, 12);
  ObjectLists_BuildType(EVENT_STEP, 16);
  ObjectLists_BuildType(EVENT_KEYBOARD, 128);
  ObjectLists_BuildType(EVENT_MOUSE, 128);
  ObjectLists_BuildType(EVENT_OTHER, 128);
  ObjectLists_BuildType(EVENT_DRAW, 77);
  ObjectLists_BuildType(EVENT_KEYPRESS, 128);
  ObjectLists_BuildType(EVENT_KEYRELEASE, 128);
  ObjectLists_BuildType(EVENT_GESTURE, 128);
  ObjectLists_BuildType(EVENT_PRECREATE, 0);
  CreateColPairs();
}

const ObjectList& ObjectLists_Get(int32_t type, int32_t subtype) {
  if (type < 0 || type >= EVENT_TYPE_COUNT || subtype < 0 || subtype >= OBJECT_LIST_SUBTYPES) return g_empty;
  return g_lists[type][subtype];
}

void ObjectLists_Free() {
  for (auto& type : g_lists) {
    for (ObjectList& list : type) {
      MemoryManager::Free(list.items);
      list = ObjectList{};
    }
  }
  g_pairs.clear();
}

uint64_t CollisionPair_Key(int32_t a, int32_t b) {
  const uint32_t hi = static_cast<uint32_t>(a > b ? a : b);
  const uint32_t lo = static_cast<uint32_t>(a > b ? b : a);
  return (uint64_t{hi} << 32) | lo;
}

int32_t CollisionPairs_Count() { return static_cast<int32_t>(g_pairs.size()); }

bool CollisionPairs_Contains(int32_t a, int32_t b) { return g_pairs.count(CollisionPair_Key(a, b)) != 0; }

void CollisionPairs_ForEach(void (*visit)(int32_t larger, int32_t smaller, void* context), void* context) {
  for (uint64_t key : g_pairs) visit(static_cast<int32_t>(key >> 32), static_cast<int32_t>(key & 0xFFFFFFFFu), context);
}

void CreateColPairs() {
  const int64_t start = Timing_Microseconds();
  const bool withPairs = PairSetNeeded();
  int32_t counted = 0;
  for (int32_t i = 0; i < Object_Count(); ++i) {
    CObject* object = Object_Get(i);
    if (object == nullptr || object->data == nullptr) continue;
    const EventMap& events = object->data->events;
    bool first = true;
    for (int32_t s = 0; s < events.Capacity(); ++s) {
      const EventMap::Entry& e = events.Slot(s);
      if (e.hash == 0 || EventKey_Type(e.key) != EVENT_COLLISION) continue;
      object->flags |= OBJECT_COLLISION_EVENTS;
      if (withPairs && first) ++counted;
      first = false;
      const int32_t otherIndex = EventKey_Subtype(e.key);
      if (CObject* other = Object_Get(otherIndex)) {
        other->flags |= OBJECT_COLLISION_EVENTS;
        if (withPairs) g_pairs.insert(CollisionPair_Key(i, otherIndex));
      }
    }
  }
  const int64_t elapsed = Timing_Microseconds() - start;
  ReleaseConsole().Output(
      "CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d resizes %d final size "
      "%d\n",
      static_cast<double>(elapsed / 1000) / 1000.0, static_cast<long long>(elapsed), Object_Count(), 0, counted, 0,
      CollisionPairs_Count());
}
