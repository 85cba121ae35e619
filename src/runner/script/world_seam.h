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
  // The world model's share of the record (event table, children, physics),
  // made by the world's object code and freed through freeData with the record.
  struct ObjectData* data = nullptr;
  void (*freeData)(CObject* object) = nullptr;
};

// Adds (or replaces) the record of index with the given fields; the parent
// link is resolved now and again for children added later. Returns the
// record. A negative index or one at or past OBJECT_INDEX_LIMIT gives
// null. Installs the object-name lookup of the error headers.
constexpr int32_t OBJECT_INDEX_LIMIT = 100000;
CObject* ObjectTable_Add(int32_t index, const char* name, int32_t parentIndex, uint32_t flags);
// The record of an index, or null.
CObject* Object_Get(int32_t index);
// Frees the record of an index (children lose their parent link); false when
// there is none.
bool ObjectTable_Remove(int32_t index);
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

// --- Rooms ---------------------------------------------------------------------------
// A legacy background (0-7) and a view (0-7) of a room, with their defaults.
struct RoomBackground {
  bool visible = false;
  bool foreground = false;
  int32_t index = -1;  // background image, -1 none
  float x = 0.0f;
  float y = 0.0f;
  bool tileHorizontally = true;
  bool tileVertically = true;
  float hspeed = 0.0f;
  float vspeed = 0.0f;
  float xscale = 1.0f;
  float yscale = 1.0f;
  int32_t blend = 0xFFFFFF;
  float alpha = 1.0f;
};
struct RoomView {
  bool visible = false;
  float xview = 0.0f;
  float yview = 0.0f;
  float wview = 640.0f;
  float hview = 480.0f;
  int32_t xport = 0;
  int32_t yport = 0;
  int32_t wport = 640;
  int32_t hport = 480;
  float angle = 0.0f;
  int32_t hborder = 32;
  int32_t vborder = 32;
  int32_t hspeed = -1;
  int32_t vspeed = -1;
  int32_t object = -1;
  int32_t surfaceId = -1;
  int32_t cameraId = -1;
};
constexpr int32_t ROOM_BACKGROUND_COUNT = 8;
constexpr int32_t ROOM_VIEW_COUNT = 8;

class CCode;
struct CLayer;
struct CPhysicsWorld;
struct RoomData;
struct RoomTile;

// One room: the asset read from the data file (or added by a script) and the
// running copy of the current room share this record. The script runtime
// walks the active list (a list through CInstance::nextInRoom / prevInRoom);
// the deactivated instances are held in a second list through the same links
// (CInstance::inDeactivatedList says which). Everything else is kept by the
// world's room code (runner/world/rooms), which defines the operations
// declared at the end.
struct CRoom {
  CInstance* firstActive = nullptr;
  CInstance* lastActive = nullptr;
  int32_t activeCount = 0;
  int32_t width = 640;
  int32_t height = 480;
  bool instanceListsChanged = false;
  bool instanceOrderChanged = false;
  CInstance* firstDeactivated = nullptr;
  CInstance* lastDeactivated = nullptr;
  int32_t deactivatedCount = 0;

  // The record's settings (defaults as after SetDefaults).
  int32_t lastTileIndex = -1;
  char* caption = nullptr;  // owned (memory-manager block)
  char* name = nullptr;     // owned
  char* codeText = nullptr;  // owned; an empty text kept for the saved game
  int32_t speed = 30;
  bool persistent = false;
  uint32_t colour = 0xC0C0C0;  // red in the low byte
  bool showColour = true;
  RoomBackground backgrounds[ROOM_BACKGROUND_COUNT];
  bool viewsEnabled = false;
  bool clearWindowBeforeViews = false;
  bool clearDisplayBuffer = false;
  RoomView views[ROOM_VIEW_COUNT];
  CCode* creationCode = nullptr;  // shared with the room it was copied from
  bool physicsEnabled = false;
  int32_t gravityX = 0;
  int32_t gravityY = 0;
  float pixelsToMetres = 0.0f;
  CPhysicsWorld* physicsWorld = nullptr;
  // Ids of the instances made from the placed-instance records at room
  // start, in record order.
  int32_t* createdIds = nullptr;
  int32_t createdCount = 0;
  int32_t createdCapacity = 0;
  // Placed instances and tiles; shared with the room it was copied from
  // unless ownsRoomData is set.
  RoomData* roomData = nullptr;
  bool ownsRoomData = false;
  RoomTile* tiles = nullptr;
  int32_t tileCount = 0;
  int32_t tileCapacity = 0;
  int32_t* effectLayerIds = nullptr;
  int32_t effectLayerCount = 0;
  int32_t effectLayerCapacity = 0;
  int32_t* sequenceElementIds = nullptr;
  int32_t sequenceElementCount = 0;
  int32_t sequenceElementCapacity = 0;
  // The room's layers and element maps (world/layers), made on first use and
  // freed through WorldHooks::freeRoomLayers.
  struct RoomLayers* layers = nullptr;

  CRoom() = default;
  // Runs the room-release hook (World_Hooks().releaseRoom) when one is set.
  ~CRoom();
  CRoom(const CRoom&) = delete;
  CRoom& operator=(const CRoom&) = delete;

  // Appends to the active list, enters the instance-id map and the global GC
  // container (which keeps room instances alive).
  void AddInstance(CInstance* instance);
  // Takes the instance out of whichever of the two lists holds it.
  void UnlinkInstance(CInstance* instance);
  // Takes it out of its list, the id map and the global container.
  void RemoveInstance(CInstance* instance);
  // Appends to the deactivated list only (no id map, no container).
  void LinkDeactivated(CInstance* instance);
  // Appends to the active list only.
  void LinkActive(CInstance* instance);

  // --- Defined by the world's room code (runner/world/rooms) ---
  void SetDefaults();
  void LoadFromData(const struct RoomRecord& record);
  bool CopyFrom(const CRoom* source, bool reset, bool createInstances);
  // A new instance at a depth, put on the layer its depth gives; on a layer
  // (null when the layer is null), taking that layer's depth; or with only
  // its object's depth. No event runs: the caller performs Pre-Create and
  // Create.
  CInstance* CreateInstance(float x, float y, float depth, int32_t object);
  CInstance* CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t object);
  CInstance* CreateInstanceAt(float x, float y, int32_t object);
  void AppendInstance(CInstance* instance);
  int32_t AddInstanceRecord(float x, float y, int32_t object);
  void ClearInstanceRecords();
  void DetachInstance(CInstance* instance);
  void RemoveDestroyedInstances(bool atRoomEnd);
  void ClearActiveInstances();
  void ClearDeactivatedInstances();
  void ClearManagedInstances();
  void CleanUpPersistentInstances();
  void UpdateActivation();
  void ScrollBackgrounds();
  void AddFxLayerId(int32_t id);
  void RemoveFxLayerId(int32_t id);
  void ClearFxLayerIds();
  void AddSequenceElementId(int32_t id);
  void RemoveSequenceElementId(int32_t id);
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
  // Frees what the world's room code keeps for a room record that is being
  // deleted (its instances, texts, tiles, owned room data).
  void (*releaseRoom)(CRoom* room) = nullptr;
  // Frees the room's layers (CRoom::layers) when the record is deleted.
  void (*freeRoomLayers)(CRoom* room) = nullptr;
};
WorldHooks& World_Hooks();

// Everything above back to empty (tests, runner end): rooms forgotten, lists
// emptied, the object table freed, counters and hooks reset.
void World_Reset();
