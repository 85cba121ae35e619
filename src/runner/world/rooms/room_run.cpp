// Room start and room end as the main loop runs them, the persistent
// instances carried between rooms, the frame's small per-instance passes, and
// the installation of the room services.
#include <algorithm>
#include <string>
#include <vector>

#include "runner/core/memory.h"
#include "runner/core/zq_assert.h"
#include "runner/script/code.h"
#include "runner/script/event_context.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/variables.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/commands.h"
#include "runner/world/rooms/room_internal.h"
#include "runner/world/rooms/sprite_playback.h"
#include "runner/world/run/game_speed.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/seams.h"
#include "runner/world/stages/stages.h"

using namespace room_detail;

namespace {

// The persistent instances between the end of one room and the start of the
// next, each with the name of its layer (none for a layer made for a depth):
// the next room puts it on its layer of that name.
struct Carried {
  CInstance* instance = nullptr;
  bool hasLayerName = false;
  std::string layerName;
};
std::vector<Carried> g_persistent;
RoomHooks g_roomHooks;
void (*g_chainedShutdown)() = nullptr;

constexpr size_t kPersistentStart = 10;

void InsertIntoIdMap(CInstance* instance) {
  if (instance->inIdMap) return;
  InstanceIdMap_Add(instance->id, instance);
  instance->inIdMap = true;
}

void RemoveFromIdMap(CInstance* instance) {
  if (!instance->inIdMap) return;
  InstanceIdMap_Remove(instance->id, instance);
  instance->inIdMap = false;
}

void DestroyPhysicsBody(CInstance* instance) {
  if (instance->physicsBody != nullptr && World_Hooks().destroyPhysicsBody != nullptr) {
    World_Hooks().destroyPhysicsBody(instance);
    instance->physicsBody = nullptr;
  }
}

// --- Seams of the main loop -------------------------------------------------------------------------

int32_t SeamRoomCount() { return Room_Count(); }
const char* SeamRoomName(int32_t index) { return Room_NameOf(index); }
bool SeamEnterRoom(int32_t index) { return Room_Enter(index); }

void SeamRemoveDestroyed() {
  if (CRoom* room = Room_Current()) room->RemoveDestroyedInstances(false);
}

void SeamScrollBackgrounds() {
  if (CRoom* room = Room_Current()) room->ScrollBackgrounds();
}

void SeamCleanUpPersistent() {
  if (CRoom* room = Room_Current()) room->CleanUpPersistentInstances();
}

void SeamPerformEventForAll(int32_t type, int32_t subtype) { PerformEventForAll(type, subtype); }

void SeamApplyObjectChange(CInstance* instance) {
  instance->RelinkObjectList();
  instance->m_Instflags &= ~INSTANCE_CHANGED_OBJECT;
}

// The previous positions and the image animation of every active instance.
AnimationPassResult SeamStepAnimation() {
  AnimationPassResult result;
  CRoom* room = Room_Current();
  if (room == nullptr) return result;
  for (CInstance* i = room->firstActive; i != nullptr;) {
    CInstance* next = i->nextInRoom;
    if (!i->IsActive()) {
      i = next;
      continue;
    }
    i->i_xprevious = i->x;
    i->i_yprevious = i->y;
    if (i->pPath != nullptr) {
      i->pPath->i_pathpositionprevious = i->pPath->i_pathposition;
      if (i->pPath->i_pathindex >= 0) result.anyPath = true;
    }
    if ((i->m_Instflags & INSTANCE_TIMELINE_RUNNING) != 0) result.anyTimeline = true;
    CInstance_StepAnimation(i);
    i = next;
  }
  return result;
}

bool CurrentRoomPersistent() {
  const CRoom* room = Room_Current();
  return room != nullptr && room->persistent;
}

CInstance* FirstDeactivated() {
  const CRoom* room = Room_Current();
  return room != nullptr ? room->firstDeactivated : nullptr;
}
CInstance* NextInList(CInstance* instance) { return instance->nextInRoom; }

void ResetTablesBeforeLoad() {
  Room_DestroyRunningCopies();
  Room_FreeAll();
}

void ShutdownRooms() {
  Room_DestroyRunningCopies();
  Room_FreeAll();
  // The game end listed them for a next room that never comes; a chained
  // game must not find them.
  Room_FreePersistentInstances();
  if (g_chainedShutdown != nullptr) g_chainedShutdown();
}

bool LoadRoomChunk(const GameFileChunk& chunk, const DataCursor& image) {
  RoomOrder_Load();
  return ROOM_Load(chunk, image);
}

}  // namespace

RoomHooks& Room_Hooks() { return g_roomHooks; }

// --- Persistent instances --------------------------------------------------------------------------------

int32_t Room_PersistentCount() { return static_cast<int32_t>(g_persistent.size()); }
CInstance* Room_PersistentAt(int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < g_persistent.size() ? g_persistent[static_cast<size_t>(i)].instance
                                                                 : nullptr;
}
bool Room_PersistentHasId(int32_t id) {
  return std::any_of(g_persistent.begin(), g_persistent.end(), [id](const Carried& c) { return c.instance->id == id; });
}

void Room_FreePersistentInstances() {
  for (const Carried& carried : g_persistent) {
    CInstance* instance = carried.instance;
    ForgetQueued(instance);
    instance->Release();
    LeaveLists(instance);
    RemoveFromIdMap(instance);
    GC_RemoveFromGlobalContainer(instance);
  }
  g_persistent.clear();
  g_persistent.shrink_to_fit();
}

// --- Room start -----------------------------------------------------------------------------------------------

bool Room_Enter(int32_t index) {
  if (CRoom* kept = Room_RunningCopy(index)) {
    // A persistent room visited before: its instances come back.
    Room_SetCurrent(kept);
    for (CInstance* i = kept->firstActive; i != nullptr; i = i->nextInRoom) {
      JoinLists(i);
      RemakePhysicsBody(i);
      InsertIntoIdMap(i);
      i->m_Instflags &= ~INSTANCE_IN_COLLISION_TREE;
      AddToCollisionTree(i);
    }
    for (CInstance* i = kept->firstDeactivated; i != nullptr; i = i->nextInRoom) {
      RemakePhysicsBody(i);
      InsertIntoIdMap(i);
      i->m_Instflags &= ~INSTANCE_IN_COLLISION_TREE;
    }
    RebuildCollisionTree(true);
    Run_SetRoomSpeed(kept->speed);
    return false;
  }
  auto* room = new CRoom;
  Room_SetRunningCopy(index, room);
  Room_SetCurrent(room);
  // A room index without an asset (a damaged order or save) runs as an empty
  // room with the defaults rather than stopping the loop.
  room->CopyFrom(Room_Get(index), false, true);
  Run_SetRoomSpeed(room->speed);
  return true;
}

// The layer id a carried instance takes in the room: its layer of the stored
// name, made at the instance's depth when the room has none; -1 without a
// name (it then goes onto a layer for its depth).
int32_t CarriedLayerId(CRoom* room, const Carried& carried) {
  const RoomHooks& hooks = Room_Hooks();
  if (!carried.hasLayerName || hooks.layerForCarriedInstance == nullptr) return -1;
  return hooks.layerForCarriedInstance(room, carried.layerName.c_str(), carried.instance->i_depth);
}

void Room_CarryPersistentInstances() {
  CRoom* room = Room_Current();
  std::vector<Carried> carried;
  carried.swap(g_persistent);
  g_persistent.reserve(kPersistentStart);
  if (room == nullptr) {
    g_persistent.swap(carried);
    return;
  }
  for (const Carried& entry : carried) {
    CInstance* instance = entry.instance;
    CInstance* same = InstanceIdMap_Find(instance->id);
    if (same != nullptr && same != instance && same->room == room && !same->inDeactivatedList) {
      // The persistent room kept an instance of that id: it takes the
      // carried one's state, and the carried record is let go.
      if (GameFile_VersionFlag()) {
        same->i_depth = instance->i_depth;
        RemoveFromLayer(room, same);
      }
      same->CopyFrom(instance, true);
      DestroyPhysicsBody(same);
      RemakePhysicsBody(same);
      same->m_Instflags =
          (same->m_Instflags | INSTANCE_CARRIED_PERSISTENT) & ~(INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE);
      same->layerId = CarriedLayerId(room, entry);
      AddToLayer(room, same);
      ForgetQueued(instance);
      instance->Release();
      LeaveLists(instance);
      GC_RemoveFromGlobalContainer(instance);
      continue;
    }
    JoinLists(instance);
    instance->MarkBBoxDirty();
    if (Room_Hooks().dropInstanceElement != nullptr) Room_Hooks().dropInstanceElement(room, instance->id);
    RemakePhysicsBody(instance);
    room->AddInstance(instance);
    // It left its old room's layer there; the id now names a layer here.
    instance->m_Instflags &= ~INSTANCE_ON_LAYER;
    instance->layerId = CarriedLayerId(room, entry);
    AddToLayer(room, instance);
    instance->m_Instflags = (instance->m_Instflags | INSTANCE_CARRIED_PERSISTENT) & ~INSTANCE_IN_COLLISION_TREE;
    AddToCollisionTree(instance);
  }
}

void Room_CreateInstances() {
  CRoom* room = Room_Current();
  ZQ_ASSERT(room != nullptr, "a room entered before its instances are created");
  // The list is taken first: a Create event may start another room.
  int32_t* ids = room->createdIds;
  const int32_t count = room->createdCount;
  room->createdIds = nullptr;
  room->createdCount = 0;
  room->createdCapacity = 0;
  struct FreeIds {
    int32_t* ids;
    ~FreeIds() { MemoryManager::Free(ids); }
  } freeIds{ids};
  for (int32_t k = 0; k < count; ++k) {
    CInstance* instance = InstanceIdMap_Find(ids[k]);
    if (instance == nullptr) continue;
    if ((instance->m_Instflags & INSTANCE_CARRIED_PERSISTENT) != 0) {
      instance->m_Instflags &= ~INSTANCE_CARRIED_PERSISTENT;
      continue;
    }
    if ((instance->m_Instflags & (INSTANCE_DESTROYED | INSTANCE_DESTROY_DEFERRED)) != 0) continue;
    RValue result;
    RValue_InitUnset(&result);
    PerformEvent(instance, instance, instance->i_objectindex, EVENT_PRECREATE, 0);
    Code_Execute(instance, instance, instance->preCreateCode, &result, 0);
    RValue_Free(&result);
    PerformEvent(instance, instance, instance->i_objectindex, EVENT_CREATE, 0);
    Code_Execute(instance, instance, instance->creationCode, &result, 0);
    RValue_Free(&result);
    instance->m_Instflags |= INSTANCE_CREATED;
  }
}

void Room_RunCreationCode() {
  CRoom* room = Room_Current();
  ZQ_ASSERT(room != nullptr, "a room entered before its creation code runs");
  if (room->creationCode == nullptr) return;
  // The room's code runs with a temporary object of its own as self and
  // other, and reads as "room creation code" in error headers.
  const int32_t slots = std::max(Variable_GlobalSlotCount(), GameFile_InstanceSlotHint());
  ZQObjectBase* temporary = GC_AllocObject(static_cast<uint32_t>(slots > 0 ? slots : 0), KIND_UNSET);
  GCRoot keep(temporary);
  const EventContext saved = Event_Context();
  Event_Context().eventType = -2;
  Event_Context().roomIndex = Run_CurrentRoom();
  struct Restore {
    EventContext saved;
    ~Restore() { Event_Context() = saved; }
  } restore{saved};
  DiscardedResult result;
  Code_Execute(Object_AsSelf(temporary), Object_AsSelf(temporary), room->creationCode, result.get(), 0);
}

// --- Room end --------------------------------------------------------------------------------------------

void Room_Leave(bool) {
  CRoom* room = Room_Current();
  const int32_t index = Run_CurrentRoom();
  g_persistent.clear();
  g_persistent.reserve(kPersistentStart);
  if (room == nullptr) return;
  for (CInstance* i = room->firstActive; i != nullptr; i = i->nextInRoom) {
    DestroyPhysicsBody(i);
    if ((i->m_Instflags & INSTANCE_FLAG_CARRY_TEST) != INSTANCE_PERSISTENT) continue;
    Carried entry;
    entry.instance = i;
    const char* name = Room_Hooks().instanceLayerName != nullptr ? Room_Hooks().instanceLayerName(room, i) : nullptr;
    entry.hasLayerName = name != nullptr;
    if (name != nullptr) entry.layerName = name;
    g_persistent.push_back(std::move(entry));
  }
  for (const Carried& entry : g_persistent) room->DetachInstance(entry.instance);
  Run_FlushInstanceChanges();
  room->RemoveDestroyedInstances(false);

  if (room->persistent && Room_RunningCopy(index) == room) {
    // The kept copy sleeps: its instances leave the object lists and the id
    // map (the deactivated ones too, so that no id names an instance of a
    // room that is not running) until the room starts again.
    for (CInstance* i = room->firstActive; i != nullptr; i = i->nextInRoom) {
      if ((i->m_Instflags & INSTANCE_FLAG_CARRY_TEST) != 0) continue;
      LeaveLists(i);
      // The recorded layer id stays: the room's next start puts it back there.
      const int32_t layerId = i->layerId;
      RemoveFromLayer(room, i);
      i->layerId = layerId;
      RemoveFromIdMap(i);
    }
    for (CInstance* i = room->firstDeactivated; i != nullptr; i = i->nextInRoom) RemoveFromIdMap(i);
    Seam_Call(Seam_Layers().releaseRuntime);
    RebuildCollisionTree(true);
    Room_SetCurrent(nullptr);
    return;
  }
  Seam_Call(Seam_Layers().releaseRuntime);
  if (Room_RunningCopy(index) == room) Room_SetRunningCopy(index, nullptr);
  delete room;  // its Clean Up events run with it as the current room
  Room_SetCurrent(nullptr);
}

// --- The image animation of one instance --------------------------------------------------------------------

void CInstance_StepAnimation(CInstance* instance) {
  // Version 2 data: the image speed is a multiple of the sprite's own speed,
  // which counts frames per second of game time or frames per game frame.
  float speed = 0.0f;
  int32_t speedType = 0;
  const auto playback = SpritePlayback_Hooks().playback;
  if (GameFile_Header().majorVersion >= 2 && instance->i_spriteindex >= 0 && playback != nullptr &&
      playback(instance->i_spriteindex, &speed, &speedType)) {
    if (speedType == 1) {
      instance->i_imageindex += instance->i_imagespeed * speed;
    } else {
      const double fps = GameSpeed_GetFPS();
      if (fps != 0.0) instance->i_imageindex += instance->i_imagespeed * static_cast<float>(speed / fps);
    }
  } else {
    instance->i_imageindex += instance->i_imagespeed;
  }
  const int32_t frames = instance->GetImageNumber();
  if (frames <= 0) return;
  const float n = static_cast<float>(frames);
  bool wrapped = false;
  if (instance->i_imageindex >= n) {
    instance->i_imageindex -= n;
    wrapped = true;
  } else if (instance->i_imageindex < 0.0f) {
    instance->i_imageindex += n;
    wrapped = true;
  }
  if (wrapped) PerformEventForInstance(instance, instance, EVENT_OTHER, EVENT_OTHER_ANIMATION_END);
}

SpritePlaybackHooks& SpritePlayback_Hooks() {
  static SpritePlaybackHooks hooks;
  return hooks;
}

// --- Installation --------------------------------------------------------------------------------------------

void Rooms_Install() {
  GameFile_SetChunkLoader("ROOM", &LoadRoomChunk);
  GameFileHooks& hooks = GameFile_Hooks();
  hooks.setLastInstanceId = &Run_SetLastInstanceId;
  hooks.setLastTileId = &Run_SetLastTileId;
  // The rooms go last, after every added reset (see GameFile_AddResetTables).
  hooks.resetTables = &ResetTablesBeforeLoad;
  World_Hooks().releaseRoom = &Room_Release;
  Runner_NameLookups().roomName = &Room_NameOf;
  Event_DispatchHooks().currentRoomPersistent = &CurrentRoomPersistent;
  Object_DeactivatedListHooks().first = &FirstDeactivated;
  Object_DeactivatedListHooks().next = &NextInList;

  WorldSeam& w = Seam_World();
  w.stepAnimation = &SeamStepAnimation;
  w.performEventForAll = &SeamPerformEventForAll;
  w.removeDestroyed = &SeamRemoveDestroyed;
  w.scrollBackgrounds = &SeamScrollBackgrounds;
  w.applyActivation = &Room_ApplyActivation;
  w.applyObjectChange = &SeamApplyObjectChange;
  w.roomCount = &SeamRoomCount;
  w.roomName = &SeamRoomName;
  w.enterRoom = &SeamEnterRoom;
  w.carryPersistentInstances = &Room_CarryPersistentInstances;
  w.createRoomInstances = &Room_CreateInstances;
  w.runRoomCreationCode = &Room_RunCreationCode;
  w.cleanUpPersistentInstances = &SeamCleanUpPersistent;
  w.leaveRoom = &Room_Leave;
  w.destroyRoomCopies = &Room_DestroyRunningCopies;
  w.freePersistentInstances = &Room_FreePersistentInstances;
  if (w.shutdown != &ShutdownRooms) {
    g_chainedShutdown = w.shutdown;
    w.shutdown = &ShutdownRooms;
  }
  Stages_Install();
}

void Rooms_Reset() {
  g_persistent.clear();
  Rooms_ResetTables();
  Room_SetCurrent(nullptr);
  g_chainedShutdown = nullptr;
  g_roomHooks = RoomHooks{};
  Stages_Reset();
  Command_ResetGameEnd();
}
