// The room record's operations: defaults, filling from a ROOM record, copies
// (the running copy of a room is a copy of its asset), instance creation and
// removal, activation, and the small id lists.
#include "runner/world/rooms/room.h"

#include <cmath>
#include <cstring>

#include "runner/core/memory.h"
#include "runner/core/zq_assert.h"
#include "runner/script/code.h"
#include "runner/script/convert.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/layers/layers.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/rooms/room_internal.h"
#include "runner/world/run/game_speed.h"
#include "runner/world/run/main_loop.h"

namespace {

// More removals than this in one step rebuild the collision tree once.
constexpr int32_t kMassRemoval = 250;

char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(MemoryManager::Alloc(n));
  std::memcpy(copy, text, n);
  return copy;
}

void ReplaceText(char** field, const char* text) {
  MemoryManager::Free(*field);
  *field = CopyText(text);
}

// Capacity doubles, starting at 1.
void AppendId(int32_t** items, int32_t* count, int32_t* capacity, int32_t id) {
  if (*count == *capacity) {
    const int32_t grown = *capacity == 0 ? 1 : *capacity * 2;
    *items = static_cast<int32_t*>(MemoryManager::ReAlloc(*items, sizeof(int32_t) * static_cast<size_t>(grown)));
    *capacity = grown;
  }
  (*items)[(*count)++] = id;
}

void AppendIdOnce(int32_t** items, int32_t* count, int32_t* capacity, int32_t id) {
  for (int32_t i = 0; i < *count; ++i)
    if ((*items)[i] == id) return;
  AppendId(items, count, capacity, id);
}

// The first match makes way for the last id.
void RemoveId(int32_t* items, int32_t* count, int32_t id) {
  for (int32_t i = 0; i < *count; ++i) {
    if (items[i] == id) {
      items[i] = items[*count - 1];
      --*count;
      return;
    }
  }
}

void FreeIds(int32_t** items, int32_t* count, int32_t* capacity) {
  MemoryManager::Free(*items);
  *items = nullptr;
  *count = 0;
  *capacity = 0;
}

void FreeTiles(CRoom* room) {
  delete[] room->tiles;
  room->tiles = nullptr;
  room->tileCount = 0;
  room->tileCapacity = 0;
}

// The blend and alpha of a placed colour word.
int32_t BlendOf(uint32_t colour) { return static_cast<int32_t>(colour & 0xFFFFFFu); }
float AlphaOf(uint32_t colour) { return static_cast<float>(colour >> 24) / 255.0f; }

void BuildTiles(CRoom* room, const std::vector<RoomTileEntry>& entries) {
  FreeTiles(room);
  if (entries.empty()) return;
  room->tiles = new RoomTile[entries.size()];
  room->tileCapacity = static_cast<int32_t>(entries.size());
  for (const RoomTileEntry& e : entries) {
    RoomTile& t = room->tiles[room->tileCount++];
    t.x = static_cast<float>(e.x);
    t.y = static_cast<float>(e.y);
    t.background = e.background;
    t.left = e.left;
    t.top = e.top;
    t.width = e.width;
    t.height = e.height;
    t.depth = static_cast<float>(e.depth);
    t.id = e.id;
    t.xscale = e.xscale;
    t.yscale = e.yscale;
    t.blend = BlendOf(e.colour);
    t.alpha = AlphaOf(e.colour);
    t.visible = true;
  }
}

void CopyTiles(CRoom* target, const CRoom* source) {
  FreeTiles(target);
  if (source->tiles == nullptr || source->tileCount <= 0) return;
  target->tiles = new RoomTile[static_cast<size_t>(source->tileCount)];
  target->tileCapacity = source->tileCount;
  target->tileCount = source->tileCount;
  std::memcpy(static_cast<void*>(target->tiles), source->tiles,
              sizeof(RoomTile) * static_cast<size_t>(source->tileCount));
}

// An instance made from its object's record: the physics body when the
// object has a shape.
void MakePhysicsBody(CInstance* instance) {
  if (instance->objectRecord != nullptr && instance->objectRecord->hasPhysicsShape &&
      World_Hooks().createPhysicsBody != nullptr && instance->physicsBody == nullptr)
    World_Hooks().createPhysicsBody(instance);
}

void LeaveObjectLists(CInstance* instance) {
  if (instance->listedObject == nullptr) return;
  Object_RemoveInstance(instance->listedObject, instance);
  instance->listedObject = nullptr;
}

void JoinObjectLists(CInstance* instance) {
  if (instance->listedObject != nullptr || instance->objectRecord == nullptr) return;
  Object_AddInstance(instance->objectRecord, instance);
  instance->listedObject = instance->objectRecord;
}

// A record read from the data file names code indices; the runtime code
// table gives them positions (-1 a slot holding no code).
int32_t CodePosition(int32_t codeIndex) { return Code_Add(codeIndex < 0 ? -1 : codeIndex, 0); }

CCode* CodeAt(int32_t position) { return position < 0 ? nullptr : Code_ByIndex(position); }

}  // namespace

namespace room_detail {

void ForgetQueued(CInstance* instance) {
  Instance_RemoveFromRoomLists(instance);
  PendingInstances_Changed().Remove(instance);
  PendingInstances_Deactivated().Remove(instance);
  PendingInstances_ChangedLegacy().Remove(instance);
}

void RemoveFromLayer(CRoom* room, CInstance* instance) {
  if (Room_Hooks().removeInstanceFromLayer != nullptr) Room_Hooks().removeInstanceFromLayer(room, instance);
}

void AddToLayer(CRoom* room, CInstance* instance) {
  if (Room_Hooks().addInstanceToLayer != nullptr) Room_Hooks().addInstanceToLayer(room, instance);
}

void AddToCollisionTree(CInstance* instance) {
  if (Room_Hooks().collisionTreeAdd != nullptr) Room_Hooks().collisionTreeAdd(instance);
}

void RebuildCollisionTree(bool clearQueriedFlags) {
  if (Room_Hooks().collisionTreeRebuild != nullptr) Room_Hooks().collisionTreeRebuild(clearQueriedFlags);
}

// Off its layer, out of the id map and its list, released to the collector
// (nothing else holds it then).
void ReleaseInstance(CRoom* room, CInstance* instance) {
  ForgetQueued(instance);
  RemoveFromLayer(room, instance);
  room->UnlinkInstance(instance);
  if (instance->inIdMap) {
    InstanceIdMap_Remove(instance->id, instance);
    instance->inIdMap = false;
  }
  instance->Release();
  LeaveObjectLists(instance);
  GC_RemoveFromGlobalContainer(instance);
}

void JoinLists(CInstance* instance) { JoinObjectLists(instance); }
void LeaveLists(CInstance* instance) { LeaveObjectLists(instance); }
void RemakePhysicsBody(CInstance* instance) { MakePhysicsBody(instance); }

RoomData* MutableData(CRoom* room) {
  if (!room->ownsRoomData) {
    room->roomData = room->roomData != nullptr ? new RoomData(*room->roomData) : new RoomData{};
    room->ownsRoomData = true;
  }
  return room->roomData;
}

}  // namespace room_detail

using namespace room_detail;

// --- Defaults and loading -----------------------------------------------------------------------

void CRoom::SetDefaults() {
  speed = 30;
  width = 640;
  height = 480;
  persistent = false;
  colour = 0xC0C0C0;
  showColour = true;
  for (RoomBackground& b : backgrounds) b = RoomBackground{};
  for (RoomView& v : views) v = RoomView{};
  viewsEnabled = false;
  clearWindowBeforeViews = false;
  clearDisplayBuffer = false;
  MemoryManager::Free(caption);
  caption = nullptr;
  MemoryManager::Free(codeText);
  codeText = nullptr;
  creationCode = nullptr;
  physicsEnabled = false;
  gravityX = 0;
  gravityY = 0;
  ClearActiveInstances();
  ClearDeactivatedInstances();
  FreeIds(&createdIds, &createdCount, &createdCapacity);
  FreeTiles(this);
  lastTileIndex = -1;
  FreeIds(&sequenceElementIds, &sequenceElementCount, &sequenceElementCapacity);
  FreeIds(&effectLayerIds, &effectLayerCount, &effectLayerCapacity);
  RebuildCollisionTree(true);
  if (Room_Hooks().collisionTreeForgetAllObjects != nullptr) Room_Hooks().collisionTreeForgetAllObjects();
}

void CRoom::LoadFromData(const RoomRecord& record) {
  SetDefaults();
  ReplaceText(&name, record.name);
  ReplaceText(&caption, record.caption);
  width = record.width;
  height = record.height;
  speed = record.speed;
  persistent = record.persistent;
  colour = record.colour;
  showColour = record.showColour;
  // The game's scripts are compiled into the program, so code is always
  // present.
  ReplaceText(&codeText, "");
  if (record.creationCode != -1) creationCode = Room_KeepCode(new CCode(record.creationCode, 0));

  viewsEnabled = (record.flags & 0x1) != 0;
  clearWindowBeforeViews = (record.flags & 0x2) != 0;
  clearDisplayBuffer = (record.flags & 0x4) == 0;

  const GameFileHeader& header = GameFile_Header();
  if (header.formatVersion >= 6) {
    physicsEnabled = record.physicsEnabled;
    gravityX = Room_TruncateToInt(record.gravityX);
    gravityY = Room_TruncateToInt(record.gravityY);
    pixelsToMetres = record.pixelsToMetres;
    if (physicsEnabled && Room_Hooks().createPhysicsWorld != nullptr) {
      const int32_t updateSpeed =
          GameFile_VersionFlag() ? Double_ToInt32Saturating(GameSpeed_GetFPS()) : speed;
      physicsWorld = Room_Hooks().createPhysicsWorld(pixelsToMetres, updateSpeed, gravityX, gravityY);
    }
  }

  const size_t backgroundCount = record.backgrounds.size() < 8 ? record.backgrounds.size() : 8;
  for (size_t i = 0; i < backgroundCount; ++i) {
    const RoomRecord::Background& from = record.backgrounds[i];
    RoomBackground& b = backgrounds[i];
    b.visible = from.visible;
    b.foreground = from.foreground;
    b.index = from.index;
    b.x = static_cast<float>(from.x);
    b.y = static_cast<float>(from.y);
    b.tileHorizontally = from.tileHorizontally;
    b.tileVertically = from.tileVertically;
    b.hspeed = static_cast<float>(from.hspeed);
    b.vspeed = static_cast<float>(from.vspeed);
    b.blend = 0xFFFFFF;
    b.alpha = 1.0f;
    int32_t w = 0, h = 0;
    if (from.stretch && Room_Hooks().backgroundSize != nullptr && Room_Hooks().backgroundSize(from.index, &w, &h)) {
      if (w > 0) b.xscale = static_cast<float>(width) / static_cast<float>(w);
      if (h > 0) b.yscale = static_cast<float>(height) / static_cast<float>(h);
    }
  }
  const size_t viewCount = record.views.size() < 8 ? record.views.size() : 8;
  for (size_t i = 0; i < viewCount; ++i) {
    const RoomRecord::View& from = record.views[i];
    RoomView& v = views[i];
    v.visible = from.visible;
    v.xview = static_cast<float>(from.xview);
    v.yview = static_cast<float>(from.yview);
    v.wview = static_cast<float>(from.wview);
    v.hview = static_cast<float>(from.hview);
    v.xport = from.xport;
    v.yport = from.yport;
    v.wport = from.wport;
    v.hport = from.hport;
    v.angle = 0.0f;
    v.hborder = from.hborder;
    v.vborder = from.vborder;
    v.hspeed = from.hspeed;
    v.vspeed = from.vspeed;
    v.object = from.object;
    if (GameFile_VersionFlag() && Room_Hooks().createViewCamera != nullptr)
      v.cameraId = Room_Hooks().createViewCamera(v);
  }

  auto* data = new RoomData;
  data->speed = record.speed;
  data->hasInstanceList = !record.instances.empty();
  data->instances = record.instances;
  for (RoomInstanceEntry& e : data->instances) {
    e.creationCode = CodePosition(e.creationCode);
    e.preCreateCode = CodePosition(e.preCreateCode);
  }
  data->hasTileList = !record.tiles.empty();
  data->tiles = record.tiles;
  roomData = Room_KeepData(data);
  ownsRoomData = false;
  tileCount = static_cast<int32_t>(record.tiles.size());

  if (record.generation >= 2 && Room_Hooks().loadLayers != nullptr) Room_Hooks().loadLayers(this, record.layerList);
  if (record.generation >= 3 && Room_Hooks().addRoomSequences != nullptr)
    Room_Hooks().addRoomSequences(this, record.sequenceList);
}

int32_t Room_TruncateToInt(float value) { return Double_ToInt32Clamped(value); }

// --- Copies --------------------------------------------------------------------------------------

bool CRoom::CopyFrom(const CRoom* source, bool reset, bool createInstances) {
  if (reset) SetDefaults();
  if (source == nullptr || source == this) return false;

  ReplaceText(&caption, source->caption);
  width = source->width;
  height = source->height;
  speed = source->speed;
  persistent = source->persistent;
  colour = source->colour;
  showColour = source->showColour;
  ReplaceText(&codeText, source->codeText);
  creationCode = source->creationCode;
  physicsEnabled = source->physicsEnabled;
  gravityX = source->gravityX;
  gravityY = source->gravityY;
  pixelsToMetres = source->pixelsToMetres;
  for (int32_t i = 0; i < ROOM_BACKGROUND_COUNT; ++i) backgrounds[i] = source->backgrounds[i];
  viewsEnabled = source->viewsEnabled;
  clearWindowBeforeViews = source->clearWindowBeforeViews;
  clearDisplayBuffer = source->clearDisplayBuffer;

  for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
    const int32_t surface = views[i].surfaceId;
    const int32_t camera = views[i].cameraId;
    views[i] = source->views[i];
    views[i].surfaceId = surface;
    views[i].cameraId = camera;
    if (GameFile_VersionFlag())
      views[i].cameraId =
          Room_Hooks().cloneCamera != nullptr ? Room_Hooks().cloneCamera(source->views[i].cameraId) : -1;
  }

  if (source->physicsWorld != nullptr && Room_Hooks().clonePhysicsWorld != nullptr)
    physicsWorld = Room_Hooks().clonePhysicsWorld(source->physicsWorld);
  if (Room_Hooks().copyLayers != nullptr) Room_Hooks().copyLayers(this, source);

  const RoomData* from = source->roomData;
  if (ownsRoomData) {
    if (roomData == nullptr) roomData = new RoomData;
    roomData->speed = from != nullptr ? from->speed : 30;
    roomData->hasInstanceList = from != nullptr && from->hasInstanceList;
    roomData->instances = roomData->hasInstanceList ? from->instances : std::vector<RoomInstanceEntry>{};
    roomData->hasTileList = from != nullptr && from->hasTileList;
    roomData->tiles = roomData->hasTileList ? from->tiles : std::vector<RoomTileEntry>{};
    tileCount = static_cast<int32_t>(roomData->tiles.size());
  } else {
    roomData = source->roomData;
  }

  if (createInstances && from != nullptr) {
    for (const RoomInstanceEntry& e : from->instances) {
      if (e.object < 0 || Room_PersistentHasId(e.id)) continue;
      // Two records with one id (a damaged file) would share an id map entry.
      if (CInstance* same = InstanceIdMap_Find(e.id); same != nullptr && same->room == this) continue;
      auto* instance = new CInstance(static_cast<float>(e.x), static_cast<float>(e.y), e.id, e.object, true);
      instance->creationCode = CodeAt(e.creationCode);
      instance->preCreateCode = CodeAt(e.preCreateCode);
      instance->i_imagescalex = e.xscale;
      instance->i_imagescaley = e.yscale;
      instance->i_imagespeed = e.imageSpeed;
      instance->i_imageindex = static_cast<float>(e.imageIndex);
      instance->i_imageblend = static_cast<uint32_t>(BlendOf(e.colour));
      instance->i_imagealpha = AlphaOf(e.colour);
      instance->i_imageangle = e.angle;
      instance->MarkBBoxDirty();
      MakePhysicsBody(instance);
      // The layer that the room's layer data names for this id.
      if (Room_Hooks().addPlacedInstanceToLayer != nullptr) Room_Hooks().addPlacedInstanceToLayer(this, instance);
      AddInstance(instance);
      AddToCollisionTree(instance);
      AppendId(&createdIds, &createdCount, &createdCapacity, instance->id);
    }
    BuildTiles(this, from->tiles);
  } else if (!createInstances && !ownsRoomData) {
    CopyTiles(this, source);
  }

  for (CInstance* i = source->firstActive; i != nullptr; i = i->nextInRoom) {
    auto* copy = new CInstance(i->x, i->y, i->id, i->i_objectindex, false);
    copy->CopyFrom(i, true);
    AddInstance(copy);
  }
  for (CInstance* i = source->firstDeactivated; i != nullptr; i = i->nextInRoom) {
    auto* copy = new CInstance(i->x, i->y, i->id, i->i_objectindex, false);
    copy->CopyFrom(i, false);
    LinkDeactivated(copy);
    InstanceIdMap_Add(copy->id, copy);
    copy->inIdMap = true;
    GC_AddToGlobalContainer(copy);
  }
  return true;
}

// --- Instances ---------------------------------------------------------------------------------------

namespace {

// The steps every creation shares up to the layer: a new id, the record, its
// physics body, the lists and the id map.
CInstance* NewInstance(CRoom* room, float px, float py, int32_t object) {
  const int32_t id = Instance_TakeNextId();
  auto* instance = new CInstance(px, py, id, object, true);
  MakePhysicsBody(instance);
  room->AddInstance(instance);
  return instance;
}

// And the steps after it: an ancestor whose instances stay in the collision
// tree keeps this object's there too; then the tree.
CInstance* FinishInstance(CInstance* instance) {
  if (CObject* o = instance->objectRecord; o != nullptr && (o->flags & OBJECT_ALL_IN_COLLISION_TREE) == 0) {
    int32_t steps = ObjectTable_Count();
    for (CObject* p = o->parent; p != nullptr && steps-- > 0; p = p->parent) {
      if ((p->flags & OBJECT_ALL_IN_COLLISION_TREE) != 0) {
        o->flags |= OBJECT_ALL_IN_COLLISION_TREE;
        break;
      }
    }
  }
  AddToCollisionTree(instance);
  return instance;
}

}  // namespace

CInstance* CRoom::CreateInstanceAt(float px, float py, int32_t object) {
  CInstance* instance = NewInstance(this, px, py, object);
  AddToLayer(this, instance);
  return FinishInstance(instance);
}

CInstance* CRoom::CreateInstance(float px, float py, float depth, int32_t object) {
  CInstance* instance = NewInstance(this, px, py, object);
  // The depth first: it chooses the layer.
  instance->i_depth = depth;
  AddToLayer(this, instance);
  return FinishInstance(instance);
}

CInstance* CRoom::CreateInstanceOnLayer(float px, float py, CLayer* layer, int32_t object) {
  ZQ_ASSERT(layer != nullptr, "a layer of this room to create the instance on");
  CInstance* instance = NewInstance(this, px, py, object);
  instance->i_depth = static_cast<float>(layer->depth);
  if (Room_Hooks().putInstanceOnLayer != nullptr) Room_Hooks().putInstanceOnLayer(this, layer, instance);
  return FinishInstance(instance);
}

void CRoom::AppendInstance(CInstance* instance) {
  AddInstance(instance);
  AddToLayer(this, instance);
  AddToCollisionTree(instance);
}

int32_t CRoom::AddInstanceRecord(float px, float py, int32_t object) {
  RoomData* data = MutableData(this);
  data->hasInstanceList = true;
  RoomInstanceEntry entry;
  entry.x = Room_TruncateToInt(px);
  entry.y = Room_TruncateToInt(py);
  entry.object = object;
  entry.id = Instance_TakeNextId();
  // No code: the runtime code table's first slot is some other code.
  entry.creationCode = ROOM_NO_CODE;
  entry.preCreateCode = ROOM_NO_CODE;
  data->instances.push_back(entry);
  return entry.id;
}

void CRoom::ClearInstanceRecords() {
  if (roomData == nullptr) return;
  RoomData* data = MutableData(this);
  data->instances.clear();
  data->hasInstanceList = false;
}

void CRoom::DetachInstance(CInstance* instance) {
  ForgetQueued(instance);
  RemoveFromLayer(this, instance);
  if (instance->inIdMap) {
    InstanceIdMap_Remove(instance->id, instance);
    instance->inIdMap = false;
  }
  UnlinkInstance(instance);
  LeaveObjectLists(instance);
  if (World_Hooks().removeFromCollisionTree != nullptr) World_Hooks().removeFromCollisionTree(instance);
  instance->m_Instflags &= ~INSTANCE_IN_COLLISION_TREE;
}

void CRoom::RemoveDestroyedInstances(bool) {
  int32_t& marked = Room_MarkedCount();
  if (marked <= 0) return;
  const bool massRemoval = marked > kMassRemoval;
  for (CInstance* i = firstActive; i != nullptr;) {
    CInstance* next = i->nextInRoom;
    if ((i->m_Instflags & INSTANCE_DESTROYED) != 0) ReleaseInstance(this, i);
    i = next;
  }
  for (CInstance* i = firstDeactivated; i != nullptr;) {
    CInstance* next = i->nextInRoom;
    if ((i->m_Instflags & INSTANCE_DESTROYED) != 0) ReleaseInstance(this, i);
    i = next;
  }
  marked = 0;
  if (massRemoval) RebuildCollisionTree(false);  // the objects stay queried
}

void CRoom::ClearActiveInstances() {
  while (firstActive != nullptr) ReleaseInstance(this, firstActive);
}

void CRoom::ClearDeactivatedInstances() {
  while (firstDeactivated != nullptr) ReleaseInstance(this, firstDeactivated);
}

void CRoom::ClearManagedInstances() {
  for (CInstance* i = firstActive; i != nullptr;) {
    CInstance* next = i->nextInRoom;
    if ((i->m_Instflags & INSTANCE_MANAGED) != 0) {
      i->m_Instflags &= ~INSTANCE_PERSISTENT;
      ReleaseInstance(this, i);
    }
    i = next;
  }
}

void CRoom::CleanUpPersistentInstances() {
  for (CInstance* i = firstActive; i != nullptr;) {
    CInstance* next = i->nextInRoom;
    if ((i->m_Instflags & INSTANCE_PERSISTENT) != 0) PerformEventForInstance(i, i, EVENT_CLEANUP, 0);
    i = next;
  }
}

void Room_ApplyActivation(CInstance* instance) {
  CRoom* room = instance->room;
  const bool wantsDeactivated = (instance->m_Instflags & INSTANCE_DEACTIVATED) != 0;
  // The queue mark is done with; the list now says where the instance is.
  instance->m_Instflags &= ~INSTANCE_ACTIVATION_QUEUED;
  if (room == nullptr || (instance->m_Instflags & INSTANCE_DESTROYED) != 0) return;
  if (wantsDeactivated && !instance->inDeactivatedList) {
    RemoveFromLayer(room, instance);
    room->LinkDeactivated(instance);
    LeaveObjectLists(instance);
    AddToLayer(room, instance);
  } else if (!wantsDeactivated && instance->inDeactivatedList) {
    RemoveFromLayer(room, instance);
    room->LinkActive(instance);
    JoinObjectLists(instance);
    AddToLayer(room, instance);
  }
}

void CRoom::UpdateActivation() {
  for (CInstance* i = firstDeactivated; i != nullptr;) {
    CInstance* next = i->nextInRoom;
    if ((i->m_Instflags & INSTANCE_DEACTIVATED) == 0) Room_ApplyActivation(i);
    i = next;
  }
  for (CInstance* i = firstActive; i != nullptr;) {
    CInstance* next = i->nextInRoom;
    if ((i->m_Instflags & INSTANCE_DEACTIVATED) != 0) Room_ApplyActivation(i);
    i = next;
  }
}

void CRoom::ScrollBackgrounds() {
  for (RoomBackground& b : backgrounds) {
    b.x += b.hspeed;
    b.y += b.vspeed;
  }
}

void CRoom::AddFxLayerId(int32_t id) { AppendIdOnce(&effectLayerIds, &effectLayerCount, &effectLayerCapacity, id); }
void CRoom::RemoveFxLayerId(int32_t id) { RemoveId(effectLayerIds, &effectLayerCount, id); }
void CRoom::ClearFxLayerIds() { effectLayerCount = 0; }
void CRoom::AddSequenceElementId(int32_t id) {
  AppendIdOnce(&sequenceElementIds, &sequenceElementCount, &sequenceElementCapacity, id);
}
void CRoom::RemoveSequenceElementId(int32_t id) { RemoveId(sequenceElementIds, &sequenceElementCount, id); }

// --- Release (the record's destructor) ----------------------------------------------------------------

void Room_Release(CRoom* room) {
  CRoom* previous = Room_Current();
  Room_SetCurrent(room);
  if (GameFile_VersionFlag() && (room->firstActive != nullptr || room->firstDeactivated != nullptr)) {
    // Instances that die with their room get their Clean Up once.
    for (CInstance* i = room->firstActive; i != nullptr;) {
      CInstance* next = i->nextInRoom;
      if ((i->m_Instflags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT)) == 0) {
        i->m_Instflags |= INSTANCE_FLAG_DESTROY_BEGUN;
        PerformEventForInstance(i, i, EVENT_CLEANUP, 0);
      }
      i = next;
    }
    for (CInstance* i = room->firstDeactivated; i != nullptr;) {
      CInstance* next = i->nextInRoom;
      if ((i->m_Instflags & (INSTANCE_DESTROYED | INSTANCE_PERSISTENT)) == 0) {
        i->m_Instflags |= INSTANCE_FLAG_DESTROY_BEGUN;
        PerformEventForInstance(i, i, EVENT_CLEANUP, 0);
      }
      i = next;
    }
  }
  for (int32_t k = 0; k < Room_PersistentCount(); ++k)
    if (CInstance* carried = Room_PersistentAt(k); carried != nullptr && carried->room == room)
      room->DetachInstance(carried);
  if (room->ownsRoomData) delete room->roomData;
  room->roomData = nullptr;
  room->ownsRoomData = false;
  room->SetDefaults();
  MemoryManager::Free(room->name);
  room->name = nullptr;
  if (room->physicsWorld != nullptr && Room_Hooks().destroyPhysicsWorld != nullptr)
    Room_Hooks().destroyPhysicsWorld(room->physicsWorld);
  room->physicsWorld = nullptr;
  Room_SetCurrent(previous == room ? nullptr : previous);
}
