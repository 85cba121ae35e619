// What the script runtime needs of the world (objects, rooms, their instance
// lists): the object table, the current room's active list in room order, the
// two runner-wide pending lists, the box-update list and the event-dispatch
// counter. The storage here is real and small; the world subsystem takes it
// over (and widens the records) when it arrives. Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// --- Growable instance lists ------------------------------------------------------
// An array of instance pointers with a count (the pending lists, the object
// instance lists). Appends double the capacity.
struct InstanceList {
  CInstance** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  void Append(CInstance* instance);
  // Takes out the first entry of the instance, keeping the order of the rest;
  // false when it was not there.
  bool Remove(CInstance* instance);
  int32_t IndexOf(const CInstance* instance) const;  // -1 when absent
  bool Contains(const CInstance* instance) const { return IndexOf(instance) >= 0; }
  void Clear() { count = 0; }
  void Free();
};

// Appends unless already present; returns the instance's position.
int32_t Instance_ListAppendOnce(InstanceList* list, CInstance* instance);

// --- Object records ---------------------------------------------------------------
enum ObjectRecordFlags : uint32_t {
  OBJECT_SOLID = 0x1,
  OBJECT_VISIBLE = 0x2,
  OBJECT_PERSISTENT = 0x4,
  OBJECT_KEEP_IN_COLLISION_TREE = 0x8,
  OBJECT_ALL_IN_COLLISION_TREE = 0x20,
  OBJECT_MANAGED = 0x80,
};

struct CObject {
  char* name = nullptr;  // owned copy
  int32_t index = 0;
  int32_t parentIndex = -1;  // -1: no parent
  CObject* parent = nullptr;
  uint32_t flags = 0;  // ObjectRecordFlags
  int32_t spriteIndex = -1;
  int32_t maskIndex = -1;
  float depth = 0.0f;
  bool hasPhysicsShape = false;
  // The instances of this object and of all its descendants, in join order.
  InstanceList instances;
};

// Adds (or replaces) the record of index with the given fields; the parent
// link is resolved now and again for children added later. Returns the
// record. A negative index or one at or past OBJECT_INDEX_LIMIT gives
// null. Installs the object-name lookup of the error headers.
constexpr int32_t OBJECT_INDEX_LIMIT = 100000;
CObject* ObjectTable_Add(int32_t index, const char* name, int32_t parentIndex, uint32_t flags);
// The record of an index, or null.
CObject* Object_Get(int32_t index);
// Frees every record (their instance lists too); instances keep pointing at
// nothing, so free the instances' object links first.
void ObjectTable_Free();
int32_t ObjectTable_Count();

// True when the object has the ancestor index among its ancestors (itself not
// included). Guards against parent cycles.
bool Object_IsChildOf(const CObject* object, int32_t ancestorIndex);
// The object itself or one of its ancestors has that index.
bool Object_IsOrDescends(const CObject* object, int32_t index);
// Join or leave the instance lists of the object and all its ancestors.
void Object_AddInstance(CObject* object, CInstance* instance);
void Object_RemoveInstance(CObject* object, CInstance* instance);

// --- The current room ---------------------------------------------------------------
// The room as far as the script runtime sees it: the active instances in room
// order (a list through CInstance::nextInRoom / prevInRoom), the flags that
// say the lists changed.
struct CRoom {
  CInstance* firstActive = nullptr;
  CInstance* lastActive = nullptr;
  int32_t activeCount = 0;
  int32_t width = 640;
  int32_t height = 480;
  bool instanceListsChanged = false;
  bool instanceOrderChanged = false;

  // Appends to the active list, enters the instance-id map and the global GC
  // container (which keeps room instances alive).
  void AddInstance(CInstance* instance);
  // Takes the instance out of the active list only.
  void UnlinkInstance(CInstance* instance);
  // Takes it out of the active list, the id map and the global container.
  void RemoveInstance(CInstance* instance);
};

CRoom* Room_Current();  // null: no current room, no instances
void Room_SetCurrent(CRoom* room);
// The room whose list holds the instance, or null.
CRoom* Room_Of(const CInstance* instance);

// --- Pending lists --------------------------------------------------------------------
// Instances whose object changed this frame, and instances deactivated this
// frame; `with` over an object index and the by-id variable access scan both.
InstanceList& PendingInstances_Changed();
InstanceList& PendingInstances_Deactivated();
// Format below 2 only: the second list of changed instances.
InstanceList& PendingInstances_ChangedLegacy();
void PendingInstances_Clear();

// --- The list of instances whose box must be recomputed -----------------------------
// Intrusive, through CInstance::bboxLink; a new entry goes to the head.
CInstance* BBoxDirtyList_First();
void BBoxDirtyList_PushFront(CInstance* instance);
void BBoxDirtyList_Remove(CInstance* instance);
// A third runner-wide list (tail appends), used by the interpreter and
// CInstance::MoveToListEnd.
CInstance* InstanceOrderList_First();
CInstance* InstanceOrderList_Last();
void InstanceOrderList_Append(CInstance* instance);
void InstanceOrderList_Unlink(CInstance* instance);  // nothing when not listed

// --- Event dispatch counter -------------------------------------------------------------
int64_t World_DispatchCounter();
// Notes the counter, advances it by one and returns the noted value.
int64_t World_BeginDispatch();

// --- Data file facts --------------------------------------------------------------------
// Major format version of the game file (1 until the loader sets it).
int32_t World_FormatVersion();
void World_SetFormatVersion(int32_t version);
// The data file's instance-variable count (slot hint of new instances).
int32_t World_InstanceVariableCount();
void World_SetInstanceVariableCount(int32_t count);

// --- What other subsystems do to an instance --------------------------------------------
// Each hook is installed by its subsystem; without one the step has nothing
// to act on (no sprite data, no collision tree, no physics world yet).
struct WorldHooks {
  // Frame count of a sprite; -1 when the sprite does not exist.
  int32_t (*spriteFrameCount)(int32_t sprite) = nullptr;
  void (*removeFromCollisionTree)(CInstance* instance) = nullptr;
  void (*destroyPhysicsBody)(CInstance* instance) = nullptr;
  void (*createPhysicsBody)(CInstance* instance) = nullptr;
  void (*destroySkeleton)(CInstance* instance) = nullptr;
  void (*copySkeleton)(CInstance* to, const CInstance* from) = nullptr;
  void (*computeBoundingBox)(CInstance* instance) = nullptr;
  // Whether the collision tree holds every instance already.
  bool (*collisionTreeHoldsAll)() = nullptr;
};
WorldHooks& World_Hooks();

// Everything above back to empty (tests, runner end): rooms forgotten, lists
// emptied, the object table freed, counters and hooks reset.
void World_Reset();
