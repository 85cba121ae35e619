// Rooms: the room record's world-side operations (the record itself, CRoom,
// is declared with the script runtime in world_seam.h), the room asset table
// with its names and the room order, the running-room table, the instance
// and tile id counters, and the room start, room end and instance removal
// steps that the main loop runs through its world seam.
//
// Two tables: the asset table holds one CRoom per room of the data file plus
// the rooms scripts add or duplicate; the running-room table holds, per room
// index, the live copy of a room while it is current or after it was left as
// a persistent room. The frame and the queries work on the live copy.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/script/world_seam.h"
#include "runner/world/datafile/game_file_format.h"

class CInstance;
class DataCursor;
struct CLayer;
struct GameFileChunk;

// Instance flags the room code reads beyond those of instance.h.
constexpr uint32_t INSTANCE_FLAG_DESTROY_BEGUN = 0x80;   // Destroy has begun (runs once)
constexpr uint32_t INSTANCE_FLAG_OUTSIDE_ROOM = 0x2000;  // outside the room at the last check
// What a persistent instance that moves on to the next room has of
// (persistent, destroyed, deactivated, awaiting a managed destroy): just 0x40.
constexpr uint32_t INSTANCE_FLAG_CARRY_TEST = 0x100043;

// --- Records ----------------------------------------------------------------------------
// A legacy tile of a room.
struct RoomTile {
  float x = 0.0f;
  float y = 0.0f;
  int32_t background = -1;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  float depth = 0.0f;
  int32_t id = 0;
  float xscale = 1.0f;
  float yscale = 1.0f;
  int32_t blend = 0xFFFFFF;
  float alpha = 1.0f;
  bool visible = true;
};

// "No code" in a placed-instance record (a position of the runtime code
// table otherwise, Code_ByIndex).
constexpr int32_t ROOM_NO_CODE = -1;

// A placed instance: made when its room starts.
using RoomInstanceEntry = gamefile::RoomInstanceRecord;

using RoomTileEntry = gamefile::RoomTileRecord;

// The placed instances and tiles of a room, as the data file (or room_add)
// gives them. A list that is absent is not the same as an empty one: a copy
// takes only the lists its source has.
struct RoomData {
  int32_t speed = 30;
  bool hasInstanceList = false;
  std::vector<RoomInstanceEntry> instances;
  bool hasTileList = false;
  std::vector<RoomTileEntry> tiles;
};

// One ROOM chunk record, read and checked (datafile/chunk_room.cpp).
struct RoomRecord {
  const char* name = nullptr;
  const char* caption = nullptr;
  int32_t width = 640;
  int32_t height = 480;
  int32_t speed = 30;
  bool persistent = false;
  uint32_t colour = 0xC0C0C0;
  bool showColour = true;
  int32_t creationCode = -1;  // code index, -1 none
  uint16_t flags = 0;         // bit 0 views, bit 1 clear window, bit 2 keep the display buffer
  int16_t generation = 1;
  // The backgrounds and views the record lists (at most 8 each).
  using Background = gamefile::RoomBackgroundRecord;
  using View = gamefile::RoomViewRecord;
  std::vector<Background> backgrounds;
  std::vector<View> views;
  // Code fields hold data-file code indices here; LoadFromData turns them
  // into runtime code table positions.
  std::vector<RoomInstanceEntry> instances;
  std::vector<RoomTileEntry> tiles;
  bool physicsEnabled = false;
  float gravityX = 0.0f;
  float gravityY = 0.0f;
  float pixelsToMetres = 0.0f;
  uint32_t layerList = 0;     // offset, generation 2 and later
  uint32_t sequenceList = 0;  // offset, generation 3 and later
};

// --- What later subsystems plug into a room -----------------------------------------------
// Each hook is optional; without it the step has nothing to act on (no
// layers, physics worlds, cameras or background images yet).
struct RoomHooks {
  // Width and height of a background image; false when it does not exist.
  bool (*backgroundSize)(int32_t index, int32_t* width, int32_t* height) = nullptr;
  // The layers and the sequences of a record (generation 2 / 3).
  void (*loadLayers)(CRoom* room, uint32_t layerList) = nullptr;
  void (*addRoomSequences)(CRoom* room, uint32_t sequenceList) = nullptr;
  void (*copyLayers)(CRoom* target, const CRoom* source) = nullptr;
  // The camera of a view: made for a version 2 data file, cloned on copy
  // (-1 when none could be made).
  int32_t (*createViewCamera)(const RoomView& view) = nullptr;
  int32_t (*cloneCamera)(int32_t cameraId) = nullptr;
  // A physics world with the scale and update speed, its gravity set; freed
  // with destroyPhysicsWorld; cloned on copy.
  CPhysicsWorld* (*createPhysicsWorld)(float pixelsToMetres, int32_t updateSpeed, int32_t gx, int32_t gy) = nullptr;
  CPhysicsWorld* (*clonePhysicsWorld)(const CPhysicsWorld* world) = nullptr;
  void (*destroyPhysicsWorld)(CPhysicsWorld* world) = nullptr;
  // An instance's layer: put it on the layer its depth or layer id names,
  // take it off again.
  void (*addInstanceToLayer)(CRoom* room, CInstance* instance) = nullptr;
  void (*removeInstanceFromLayer)(CRoom* room, CInstance* instance) = nullptr;
  // Puts the instance on the given layer of the room.
  void (*putInstanceOnLayer)(CRoom* room, CLayer* layer, CInstance* instance) = nullptr;
  // A placed instance at room start: onto the layer whose element names its
  // id in the room's layer data, else as addInstanceToLayer does.
  void (*addPlacedInstanceToLayer)(CRoom* room, CInstance* instance) = nullptr;
  // Persistent instances between rooms: the name of the instance's layer
  // (null when it is on none or on one made for a depth), and in the next
  // room the id of the layer of that name (made at the depth when missing;
  // -1 without a name). Any element of the new room that names the carried
  // instance's id is dropped first.
  const char* (*instanceLayerName)(CRoom* room, const CInstance* instance) = nullptr;
  int32_t (*layerForCarriedInstance)(CRoom* room, const char* name, float depth) = nullptr;
  void (*dropInstanceElement)(CRoom* room, int32_t instanceId) = nullptr;
  // The collision tree.
  void (*collisionTreeAdd)(CInstance* instance) = nullptr;
  // A new tree of the current room's eligible instances; with the flag, every
  // object's "instances queried into the tree" mark is cleared first.
  void (*collisionTreeRebuild)(bool clearQueriedFlags) = nullptr;
  // Clears the mark that every object's instances are in the tree.
  void (*collisionTreeForgetAllObjects)() = nullptr;
};
RoomHooks& Room_Hooks();

// --- Room asset table ------------------------------------------------------------------------
// Deletes every room asset, forgets the names and the order. Runs before a
// data file is loaded (and at shutdown).
void Room_FreeAll();
// Copies the room order out of the data file header.
void RoomOrder_Load();
// Stores a room read from the data file at index (the chunk loader). The
// slot table grows to index + 1.
void Room_StoreLoaded(int32_t index, CRoom* room);
// Frees a room that was never stored (a chunk that failed part-way).
void Room_Discard(CRoom* room);
// Keeps the placed-instance data of a loaded room until Room_FreeAll, and
// a room creation code object likewise.
RoomData* Room_KeepData(RoomData* data);
CCode* Room_KeepCode(CCode* code);

CRoom* Room_Get(int32_t index);  // null when empty or out of range
bool Room_Exists(int32_t index);
int32_t Room_Count();
// The name of a room; null for an empty or out-of-range slot (Room_GetName
// of event_context.h turns that into "<undefined>").
const char* Room_NameOf(int32_t index);
int32_t Room_FindByName(const char* name);  // exact, case-sensitive; -1 none
const std::vector<int32_t>& Room_Order();
int32_t Room_First();  // -1 when the order is empty
int32_t Room_Last();
int32_t Room_Next(int32_t room);
int32_t Room_Previous(int32_t room);
// room_add: a new room with its own empty room data, named "__newroom<N>".
int32_t Room_Add();
// room_duplicate: -1 unless the room exists.
int32_t Room_Duplicate(int32_t index);
// room_assign: false unless both rooms exist. A room cannot be assigned to
// itself (the copy would start from the new, empty record): that is refused
// with a runtime error and leaves the room as it was.
bool Room_Assign(int32_t target, int32_t source);
// room_instance_add / room_instance_clear on an asset; -1 / false when the
// room does not exist.
int32_t Room_InstanceAdd(int32_t index, float x, float y, int32_t object);
bool Room_InstanceClear(int32_t index);

// --- Id counters -----------------------------------------------------------------------------------
void Run_SetLastInstanceId(int32_t id);
int32_t Run_GetLastInstanceId();
// The next instance id: the counter plus one (the counter advances).
int32_t Instance_TakeNextId();
void Run_SetLastTileId(int32_t id);
int32_t Run_GetLastTileId();

// --- Running rooms ----------------------------------------------------------------------------------
// The live copy of a room index, null when none.
CRoom* Room_RunningCopy(int32_t index);
int32_t Room_RunningCount();
// Deletes every live copy (game end).
void Room_DestroyRunningCopies();

// The persistent instances carried from the room that ended into the next.
int32_t Room_PersistentCount();
CInstance* Room_PersistentAt(int32_t i);

// Room start, as the main loop's world seam runs it: makes the room current
// (its kept copy, or a new copy with its placed instances, true); carries the
// persistent instances in; runs Pre-Create, pre-create code, Create and
// creation code of each new placed instance; the room's creation code.
bool Room_Enter(int32_t index);
// Carrying in with no current room keeps the instances for the next one;
// the two below need the room just entered.
void Room_CarryPersistentInstances();
void Room_CreateInstances();
void Room_RunCreationCode();
// Room end after the Room End (and Game End) events: keeps the persistent
// instances, then keeps (persistent room) or destroys the room's live copy.
void Room_Leave(bool gameEnding);
// Destroys the persistent instances still listed (a restart).
void Room_FreePersistentInstances();

// The ROOM chunk: one room per entry (an entry offset of 0 leaves its slot
// empty). False for damaged data; nothing of it is kept then.
bool ROOM_Load(const GameFileChunk& chunk, const DataCursor& image);

// The image animation of one instance: the image index moves by the image
// speed and wraps at the sprite's frame count with Animation End.
void CInstance_StepAnimation(CInstance* instance);

// The world's room services: the ROOM chunk loader, the id counters of the
// header, the room name lookup of error headers, the deactivated list of the
// object iterator, the room seams of the main loop and the frame's event
// stages.
void Rooms_Install();
// Everything of the room code back to empty (tests, shutdown): running rooms,
// assets, persistent list, counters.
void Rooms_Reset();
