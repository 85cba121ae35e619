// Objects and their event tables. An object is the class of an instance: its
// name, default sprite and mask, flags, depth, parent, physics settings and
// the table of its events. The record itself (CObject) is the script
// runtime's (world_seam.h); the world hangs its share - the event table, the
// children and the physics settings - on it as ObjectData.
//
// Inheritance is resolved once, when the objects are loaded: every object's
// event table receives the events it lacks from its nearest ancestor, and
// each collision event is entered for every descendant of the other object.
// A lookup at run time is then one probe of the object's own table.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/script/world_seam.h"
#include "runner/world/events/event_types.h"

class CCode;
class CInstance;
class DataCursor;
struct GameFileChunk;

// Object flags beyond those of world_seam.h (which names 0x1, 0x2, 0x4, 0x8,
// 0x20 and 0x80).
constexpr uint32_t OBJECT_COLLISION_EVENTS = 0x8;         // either side of a collision event
constexpr uint32_t OBJECT_COLLISION_TREE_ALLOWED = 0x10;  // set on every record, never cleared
constexpr uint32_t OBJECT_COLLISION_QUERIED = 0x20;       // a collision query targeted it
constexpr uint32_t OBJECT_COLLISION_EXPANDED = 0x40;      // collision events reach descendants
// A new or cleared record.
constexpr uint32_t OBJECT_CLEARED_FLAGS = OBJECT_VISIBLE | OBJECT_COLLISION_TREE_ALLOWED;

// --- Events --------------------------------------------------------------------------
// One event of one object. An inherited entry in another object's table points
// at the same CEvent, so the owner tells where the event came from. Owned by
// the owner's table.
class CEvent {
 public:
  CEvent() = default;
  explicit CEvent(int32_t ownerIndex) : owner(ownerIndex) {}
  ~CEvent();
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  CCode* code = nullptr;  // owned; null: the event runs nothing
  int32_t owner = -1;     // index of the object whose record defines it

  // Gives the event the code object of a code index (a script table
  // position). Returns true.
  bool LoadCode(int32_t codeIndex);
  // Runs the code for self and other with argument_relative false (restored
  // afterwards). Returns what Code_Execute returns.
  bool Execute(CInstance* self, CInstance* other);
};

// Event key -> CEvent: open addressing with Robin Hood probing. The hash of 0
// marks an empty slot; capacity is a power of two and grows at 60% load.
class EventMap {
 public:
  struct Entry {
    CEvent* event = nullptr;
    uint64_t key = 0;
    uint32_t hash = 0;  // 0: empty
  };

  explicit EventMap(int32_t capacity = 8);
  ~EventMap();
  EventMap(const EventMap&) = delete;
  EventMap& operator=(const EventMap&) = delete;

  static uint32_t Hash(uint64_t key);

  Entry* Find(uint64_t key);
  const Entry* Find(uint64_t key) const;
  // Adds, or replaces the event of an existing key.
  void Insert(uint64_t key, CEvent* event);
  // Removes the key (backward-shift deletion); false when absent.
  bool Remove(uint64_t key);
  // Removes every entry for which drop(entry) is true.
  template <typename Pred>
  void RemoveIf(Pred drop) {
    for (int32_t i = 0; i < capacity_;) {
      if (slots_[i].hash != 0 && drop(slots_[i]))
        RemoveAt(i);  // a resident may shift into slot i: look at it again
      else
        ++i;
    }
  }
  void Clear();  // every slot empty; the events are not deleted

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  // Slot order access: empty slots have hash 0.
  const Entry& Slot(int32_t i) const { return slots_[i]; }

 private:
  void Grow();
  void RemoveAt(int32_t slot);
  int32_t Distance(int32_t slot) const;

  Entry* slots_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  int32_t threshold_ = 0;
};

// --- The world's share of an object record -------------------------------------------
struct ObjectPhysics {
  bool uses = false;
  bool sensor = false;
  bool awake = false;
  bool kinematic = false;
  int32_t shape = 0;  // 0 circle, 1 box, 2 polygon of the points
  int32_t group = 0;
  float density = 0.0f;
  float restitution = 0.0f;
  float linearDamping = 0.0f;
  float angularDamping = 0.0f;
  float friction = 0.0f;
  int32_t pointCount = 0;
  std::vector<float> points;  // x, y pairs
};

struct ObjectData {
  EventMap events;
  // The events this record defines (each deleted once, with the record,
  // however many keys of however many tables point at it).
  std::vector<CEvent*> owned;
  // The direct children, in ascending index order.
  std::vector<CObject*> children;
  ObjectPhysics physics;
};

// The world's share of a record (made on first use).
ObjectData& Object_Data(CObject* object);

// --- The object table ---------------------------------------------------------------
// An empty table; the object count 0.
void ObjectMap_Init();
// Frees every object (and the whole seam table), count 0.
void Objects_Free();
// The next index to hand out (only grows; deleting leaves a hole).
int32_t Object_Count();
// The runner's own object, added after the data file's objects (-1 before).
int32_t Object_InternalIndex();
// True when some loaded object is managed (flag 0x80).
bool Objects_AnyManaged();

// A cleared record at index (replacing any record there), the count raised
// past it. Null for an index outside 0..99999.
CObject* Object_Create(int32_t index, const char* name);
bool Object_Exists(int32_t index);
// First object in index order whose name equals text (bytes); -1 when none.
int32_t Object_FindByName(const char* name);
// object_add: a new cleared record at the count, named
// "__ZQInternalObject__<index>". Returns the index.
int32_t Object_Add();
// object_delete: frees the record; the count is unchanged. Entries of other
// tables that point at its events are removed, its children lose their
// parent link and its instances their object record. False when absent.
bool Object_Delete(int32_t index);
// Empties the instance lists of every object.
void Object_ClearAllInstanceLists();
// The instances of this object itself (not of its descendants), in the
// order they joined; none for a null object (an index that names none).
void Object_OwnInstances(const CObject* object, std::vector<CInstance*>* out);

void Object_SetName(CObject* object, const char* name);  // empty text: no name
// Frees the name, empties the instance list and the event table (deleting
// the events it owns) and resets the fields to the cleared values.
void Object_Clear(CObject* object);

// --- Events of an object ------------------------------------------------------------
// Defines an event of the object itself (owner = the object), replacing one
// with the same key. codeIndex < 0 gives an event without code.
CEvent* Object_AddEvent(CObject* object, int32_t type, int32_t subtype, int32_t codeIndex);
// Own or inherited; null for a null object (an index that names none).
CEvent* Object_FindEvent(const CObject* object, int32_t type, int32_t subtype);
bool Object_HasEvent(const CObject* object, int32_t type, int32_t subtype);
// Only an event the object defines itself.
CEvent* Object_GetEventEntry(const CObject* object, int32_t type, int32_t subtype);

// Sets parent links and children from the parent indices, inherits the events
// and expands the collision events (writes the time they took to the main
// console).
void Object_BuildHierarchy();
void Object_InheritEvents(CObject* object);
void Object_ClearInheritedEvents(CObject* object);
void Object_ExpandCollisionEvents(CObject* object);
void Object_MarkCollisionQueried(CObject* object);

// --- Loading ------------------------------------------------------------------------
// The OBJT chunk: reads every object, builds the hierarchy, adds the internal
// object. False (nothing half-loaded is kept) for damaged data.
bool OBJT_Load(const GameFileChunk& chunk, const DataCursor& image);
// The prepare step: "Preparing %d objects:\n" on the start-up console.
bool Object_Prepare();

// Installs the world's object and event services: the OBJT chunk loader, the
// event and object name lookups of error headers, the prepare step and the
// dispatch seam of the main loop.
void Objects_Install();

// --- Iterating the instances an id names --------------------------------------------
// -1 self, -2 other, -3 every active instance of the current room, -5 the
// global object, 0..99999 the instances of an object and its descendants
// (then those whose object changed this frame and those activated this frame,
// and, when asked, the deactivated ones), 100000 and above one instance.
// Candidates are yielded as they are; callers skip destroyed, deactivated
// and managed-destroy instances.
class InstanceIterator {
 public:
  void Start(int32_t id, CInstance* self, CInstance* other, bool includeDeactivated);
  CInstance* Get();
  void Next();

 private:
  enum class State { Done, Single, Room, Object, ObjectChange, ActivationChange, Deactivated };
  bool Matches(const CInstance* instance) const;

  State state_ = State::Done;
  CInstance* single_ = nullptr;
  CInstance* cursor_ = nullptr;
  CInstance* current_ = nullptr;
  CObject* object_ = nullptr;
  int32_t id_ = 0;
  int32_t position_ = 0;
  bool includeDeactivated_ = false;
};

// The room's deactivated instances, as the room code keeps them (the
// iterator reaches them through these; without them it finds none).
struct DeactivatedListHooks {
  CInstance* (*first)() = nullptr;
  CInstance* (*next)(CInstance* instance) = nullptr;
};
DeactivatedListHooks& Object_DeactivatedListHooks();
