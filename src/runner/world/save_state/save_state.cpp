// Writing the saved game and applying a queued one. The load runs in two
// steps: everything is read into records beside the running game (the
// instances as blank instances that belong to no list), and only a state that
// was read whole replaces the running one.
#include "runner/world/save_state/save_state.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/variables.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/files/load_save.h"
#include "runner/input/input_state.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/room.h"
#include "runner/world/rooms/room_internal.h"  // the running-room table's length
#include "runner/world/run/debug_builtins.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"
#include "runner/world/save_state/save_state_internal.h"
#include "runner/world/save_state/state_stream.h"
#include "runner/world/variables/builtin_variables.h"

namespace {

SaveStateHooks g_hooks;
int32_t g_queued = -1;   // the buffer to load at the next frame start
int32_t g_pending = -1;  // the buffer game_load made for it

// Ceilings of counts; the bytes left bound them far more tightly.
constexpr int32_t kMaxRooms = 1 << 20;
constexpr int32_t kMaxTiles = 1 << 24;
constexpr int32_t kMaxInstances = 1 << 24;
constexpr int32_t kMaxCameras = 1 << 16;
// The global flag array's own ceiling (the globals reader refuses more).
constexpr int32_t kMaxGlobalFlags = 1 << 24;
// The on-screen virtual key table made at input start-up.
constexpr int32_t kMaxVirtualKeys = 128;
// Smallest records, for the count checks: an instance without path or
// members, a tile, a camera record.
constexpr int32_t kInstanceMinBytes = 4 * 44;
constexpr int32_t kTileMinBytes = 4 * 15;
constexpr int32_t kCameraBytes = 4 + 6 * 16 * 4 + 9 * 4 + 4 + 3 * 4 + 2 * 4;

// --- Small helpers ---------------------------------------------------------------------------------------

int32_t ToInt(double value) { return Double_ToInt32Clamped(value); }

char* CopySavedText(const std::string& text) {
  auto* copy = static_cast<char*>(MemoryManager::Alloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// A caption read back: the null text the writer puts out stays null.
char* CaptionFrom(const std::string& text) { return text == "\x04" ? nullptr : CopySavedText(text); }

void ReplaceCaption(char** field, const std::string& text) {
  MemoryManager::Free(*field);
  *field = CaptionFrom(text);
}

void QueueForDebugger(const char* text) {
  // Only a 2.x data file talks to the debugger.
  if (GameFile_VersionFlag()) Debug_QueueForDebugger(1, text);
}

// --- Writing ---------------------------------------------------------------------------------------------

bool WriteHeader(StateWriter* w) {
  const GameStateValues& g = Runner_GameState();
  const int32_t cursorImage = g_hooks.cursorImageIndex != nullptr ? g_hooks.cursorImageIndex() : 0;
  return w->WriteI32(SAVE_STATE_TAG) && w->WriteI32(g.gameId) && w->WriteI32(Run_CurrentRoom()) &&
         w->WriteI32(RoomChangeCode()) && w->WriteI32(g.transitionKind) && w->WriteI32(ToInt(g.score)) &&
         w->WriteBool(g.showScore) && w->WriteBool(BuiltinVariables_State().scoreShownExplicitly) &&
         w->WriteCString(g.captionScore) && w->WriteI32(ToInt(g.lives)) && w->WriteBool(g.showLives) &&
         w->WriteCString(g.captionLives) && w->WriteF64(g.health) && w->WriteBool(g.showHealth) &&
         w->WriteCString(g.captionHealth) && w->WriteI32(g.cursorSprite) && w->WriteI32(cursorImage) &&
         w->WriteBool(Run_DrawEnabled());
}

bool WriteBackground(StateWriter* w, const RoomBackground& b) {
  return w->WriteBool(b.visible) && w->WriteBool(b.foreground) && w->WriteI32(b.index) && w->WriteF32(b.x) &&
         w->WriteF32(b.y) && w->WriteBool(b.tileHorizontally) && w->WriteBool(b.tileVertically) &&
         w->WriteF32(b.hspeed) && w->WriteF32(b.vspeed) && w->WriteF32(b.xscale) && w->WriteF32(b.yscale) &&
         w->WriteI32(b.blend) && w->WriteF32(b.alpha);
}

bool WriteView(StateWriter* w, const RoomView& v) {
  return w->WriteBool(v.visible) && w->WriteI32(ToInt(v.xview)) && w->WriteI32(ToInt(v.yview)) &&
         w->WriteI32(ToInt(v.wview)) && w->WriteI32(ToInt(v.hview)) && w->WriteI32(v.xport) && w->WriteI32(v.yport) &&
         w->WriteI32(v.wport) && w->WriteI32(v.hport) && w->WriteF32(v.angle) && w->WriteI32(v.hborder) &&
         w->WriteI32(v.vborder) && w->WriteI32(v.hspeed) && w->WriteI32(v.vspeed) && w->WriteI32(v.object) &&
         w->WriteI32(v.surfaceId) && w->WriteI32(v.cameraId);
}

bool WriteTile(StateWriter* w, const RoomTile& t) {
  return w->WriteF32(t.x) && w->WriteF32(t.y) && w->WriteI32(t.background) && w->WriteI32(t.left) &&
         w->WriteI32(t.top) && w->WriteI32(t.width) && w->WriteI32(t.height) && w->WriteF32(t.depth) &&
         w->WriteI32(t.id) && w->WriteF32(t.xscale) && w->WriteF32(t.yscale) && w->WriteI32(t.blend) &&
         w->WriteF32(t.alpha) && w->WriteBool(t.visible);
}

bool WriteInstances(StateWriter* w, CInstance* first) {
  int32_t count = 0;
  for (CInstance* i = first; i != nullptr; i = i->nextInRoom) ++count;
  if (!w->WriteI32(count)) return false;
  for (CInstance* i = first; i != nullptr; i = i->nextInRoom)
    if (!i->WriteState(w)) return false;
  return true;
}

bool WriteRoom(StateWriter* w, CRoom* room) {
  bool ok = w->WriteCString(room->caption != nullptr ? room->caption : "") && w->WriteI32(room->width) &&
            w->WriteI32(room->height) && w->WriteI32(room->speed) && w->WriteBool(room->persistent) &&
            w->WriteU32(room->colour) && w->WriteBool(room->showColour) &&
            w->WriteCString(room->codeText != nullptr ? room->codeText : "");
  for (const RoomBackground& b : room->backgrounds) ok = ok && WriteBackground(w, b);
  ok = ok && w->WriteBool(room->viewsEnabled);
  for (const RoomView& v : room->views) ok = ok && WriteView(w, v);
  const int32_t tiles = room->tiles != nullptr ? room->tileCount : 0;
  ok = ok && w->WriteI32(tiles);
  for (int32_t i = 0; ok && i < tiles; ++i) ok = WriteTile(w, room->tiles[i]);
  return ok && SaveState_WriteLayers(w, room) && WriteInstances(w, room->firstActive) &&
         WriteInstances(w, room->firstDeactivated);
}

bool WriteVirtualKeys(StateWriter* w) {
  const int32_t count = VirtualKey_Count();
  if (!w->WriteI32(SAVE_STATE_TAG) || !w->WriteI32(count)) return false;
  for (int32_t k = 0; k < count; ++k) {
    const VirtualKeyRecord* key = VirtualKey_Get(k);
    int16_t index = 0;
    int32_t words[9] = {};  // x, y, right, bottom, width, height, state low, state high, key code
    std::memcpy(&index, key->fields, 2);
    std::memcpy(words, key->fields + 2, sizeof words);
    if (!w->WriteS16(static_cast<int16_t>(key->used)) || !w->WriteS16(index)) return false;
    for (int32_t word : words)
      if (!w->WriteI32(word)) return false;
    // The record keeps no last field.
    if (!w->WriteI32(0)) return false;
  }
  return true;
}

// --- Reading aside ------------------------------------------------------------------------------------------

struct SavedHeader {
  int32_t gameId = 0;
  int32_t room = -1;
  int32_t pendingRoom = -1;
  int32_t transitionKind = 0;
  int32_t score = 0;
  bool showScore = false;
  bool showScoreSet = false;
  std::string captionScore;
  int32_t lives = 0;
  bool showLives = false;
  std::string captionLives;
  double health = 0.0;
  bool showHealth = false;
  std::string captionHealth;
  int32_t cursorSprite = -1;
  int32_t cursorImage = 0;
  bool drawEnabled = true;
};

// Instances read aside belong to no list; those not taken are deleted.
struct InstanceVector {
  std::vector<CInstance*> items;
  InstanceVector() = default;
  InstanceVector(const InstanceVector&) = delete;
  InstanceVector& operator=(const InstanceVector&) = delete;
  InstanceVector(InstanceVector&&) = default;
  ~InstanceVector() {
    for (CInstance* i : items) delete i;
  }
};

struct SavedRoom {
  bool present = false;
  std::string caption;
  int32_t width = 0;
  int32_t height = 0;
  int32_t speed = 0;
  bool persistent = false;
  uint32_t colour = 0;
  bool showColour = false;
  std::string codeText;
  RoomBackground backgrounds[ROOM_BACKGROUND_COUNT];
  bool viewsEnabled = false;
  RoomView views[ROOM_VIEW_COUNT];
  std::vector<RoomTile> tiles;
  std::vector<SavedLayer> layers;
  InstanceVector active;
  InstanceVector deactivated;
};

struct SavedState {
  SavedHeader header;
  int32_t globalsAt = 0;
  int32_t camerasAt = 0;
  int32_t lastInstanceId = 0;
  int32_t lastTileId = 0;
  std::vector<SavedRoom> rooms;
  std::vector<VirtualKeyRecord> virtualKeys;
};

bool ReadHeader(StateReader* r, SavedHeader* h, bool* tagOk) {
  int32_t tag = 0;
  *tagOk = r->ReadI32(&tag) && tag == SAVE_STATE_TAG;
  if (!*tagOk) return false;
  return r->ReadI32(&h->gameId) && r->ReadI32(&h->room) && r->ReadI32(&h->pendingRoom) &&
         r->ReadI32(&h->transitionKind) && r->ReadI32(&h->score) && r->ReadBool(&h->showScore) &&
         r->ReadBool(&h->showScoreSet) && r->ReadString(&h->captionScore) && r->ReadI32(&h->lives) &&
         r->ReadBool(&h->showLives) && r->ReadString(&h->captionLives) && r->ReadF64(&h->health) &&
         r->ReadBool(&h->showHealth) && r->ReadString(&h->captionHealth) && r->ReadI32(&h->cursorSprite) &&
         r->ReadI32(&h->cursorImage) && r->ReadBool(&h->drawEnabled);
}

// The script globals as the globals reader takes them: the slot count must be
// the running game's ("Save game format has changed" otherwise). Only
// checked here; the values are read into place once everything else passed.
bool CheckGlobals(StateReader* r, const char** why) {
  int32_t count = 0;
  if (!r->ReadI32(&count)) return false;
  if (count != Variable_GlobalSlotCount()) {
    *why = "Save game format has changed";
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    RValue value;
    RValue_InitUndefined(&value);
    const bool ok = RValue_ReadFromBuffer(&value, r);
    RValue_Free(&value);
    if (!ok) return false;
  }
  int32_t flags = 0;
  if (!r->ReadCount(&flags, kMaxGlobalFlags, 4)) return false;
  for (int32_t i = 0; i < flags; ++i) {
    int32_t word = 0;
    if (!r->ReadI32(&word)) return false;
  }
  return true;
}

// Without a camera manager the records are checked and dropped.
bool SkipCameras(StateReader* r) {
  int32_t count = 0;
  if (!r->ReadCount(&count, kMaxCameras, 4)) return false;
  for (int32_t c = 0; c < count; ++c) {
    int32_t present = 0;
    if (!r->ReadI32(&present)) return false;
    if (present == 0) continue;
    if (int64_t{kCameraBytes} > r->Remaining()) return false;
    for (int32_t k = 0; k < kCameraBytes / 4; ++k) {
      int32_t word = 0;
      if (!r->ReadI32(&word)) return false;
    }
  }
  return true;
}

bool ReadBackground(StateReader* r, RoomBackground* b) {
  return r->ReadBool(&b->visible) && r->ReadBool(&b->foreground) && r->ReadI32(&b->index) && r->ReadF32(&b->x) &&
         r->ReadF32(&b->y) && r->ReadBool(&b->tileHorizontally) && r->ReadBool(&b->tileVertically) &&
         r->ReadF32(&b->hspeed) && r->ReadF32(&b->vspeed) && r->ReadF32(&b->xscale) && r->ReadF32(&b->yscale) &&
         r->ReadI32(&b->blend) && r->ReadF32(&b->alpha);
}

bool ReadView(StateReader* r, RoomView* v) {
  int32_t xview = 0, yview = 0, wview = 0, hview = 0;
  if (!r->ReadBool(&v->visible) || !r->ReadI32(&xview) || !r->ReadI32(&yview) || !r->ReadI32(&wview) ||
      !r->ReadI32(&hview) || !r->ReadI32(&v->xport) || !r->ReadI32(&v->yport) || !r->ReadI32(&v->wport) ||
      !r->ReadI32(&v->hport) || !r->ReadF32(&v->angle) || !r->ReadI32(&v->hborder) || !r->ReadI32(&v->vborder) ||
      !r->ReadI32(&v->hspeed) || !r->ReadI32(&v->vspeed) || !r->ReadI32(&v->object) || !r->ReadI32(&v->surfaceId) ||
      !r->ReadI32(&v->cameraId))
    return false;
  v->xview = static_cast<float>(xview);
  v->yview = static_cast<float>(yview);
  v->wview = static_cast<float>(wview);
  v->hview = static_cast<float>(hview);
  return true;
}

bool ReadTile(StateReader* r, RoomTile* t) {
  return r->ReadF32(&t->x) && r->ReadF32(&t->y) && r->ReadI32(&t->background) && r->ReadI32(&t->left) &&
         r->ReadI32(&t->top) && r->ReadI32(&t->width) && r->ReadI32(&t->height) && r->ReadF32(&t->depth) &&
         r->ReadI32(&t->id) && r->ReadF32(&t->xscale) && r->ReadF32(&t->yscale) && r->ReadI32(&t->blend) &&
         r->ReadF32(&t->alpha) && r->ReadBool(&t->visible);
}

bool ReadInstances(StateReader* r, InstanceVector* out) {
  int32_t count = 0;
  if (!r->ReadCount(&count, kMaxInstances, kInstanceMinBytes)) return false;
  out->items.reserve(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    // A blank instance in no list, no id map and no object list.
    auto* instance = new CInstance(0.0f, 0.0f, 0, 0, false);
    out->items.push_back(instance);
    if (!instance->ReadState(r, false)) return false;
  }
  return true;
}

bool ReadRoom(StateReader* r, SavedRoom* room) {
  if (!r->ReadString(&room->caption) || !r->ReadI32(&room->width) || !r->ReadI32(&room->height) ||
      !r->ReadI32(&room->speed) || !r->ReadBool(&room->persistent) || !r->ReadU32(&room->colour) ||
      !r->ReadBool(&room->showColour) || !r->ReadString(&room->codeText))
    return false;
  for (RoomBackground& b : room->backgrounds)
    if (!ReadBackground(r, &b)) return false;
  if (!r->ReadBool(&room->viewsEnabled)) return false;
  for (RoomView& v : room->views)
    if (!ReadView(r, &v)) return false;
  int32_t tiles = 0;
  if (!r->ReadCount(&tiles, kMaxTiles, kTileMinBytes)) return false;
  room->tiles.resize(static_cast<size_t>(tiles));
  for (RoomTile& t : room->tiles)
    if (!ReadTile(r, &t)) return false;
  return SaveState_ReadLayers(r, &room->layers) && ReadInstances(r, &room->active) &&
         ReadInstances(r, &room->deactivated);
}

bool ReadVirtualKeys(StateReader* r, std::vector<VirtualKeyRecord>* out) {
  int32_t tag = 0;
  int32_t count = 0;
  if (!r->ReadI32(&tag) || tag != SAVE_STATE_TAG || !r->ReadCount(&count, kMaxVirtualKeys, 4 + 10 * 4)) return false;
  out->resize(static_cast<size_t>(count));
  for (VirtualKeyRecord& key : *out) {
    int16_t flags = 0, index = 0;
    int32_t words[10] = {};
    if (!r->ReadS16(&flags) || !r->ReadS16(&index)) return false;
    for (int32_t& word : words)
      if (!r->ReadI32(&word)) return false;
    std::memset(&key, 0, sizeof key);
    key.used = static_cast<uint16_t>(flags);
    std::memcpy(key.fields, &index, 2);
    std::memcpy(key.fields + 2, words, 9 * sizeof(int32_t));
  }
  return true;
}

// The whole state, read aside. why names the first damaged section.
bool ReadState(StateReader* r, SavedState* s, bool* tagOk, const char** why) {
  *why = "header";
  if (!ReadHeader(r, &s->header, tagOk)) return false;
  *why = "script globals";
  s->globalsAt = r->Position();
  if (!CheckGlobals(r, why)) return false;
  *why = "cameras";
  s->camerasAt = r->Position();
  if (!(g_hooks.readCameras != nullptr ? g_hooks.readCameras(r, false) : SkipCameras(r))) return false;
  *why = "rooms";
  int32_t count = 0;
  if (!r->ReadCount(&count, kMaxRooms, 4) || !r->ReadI32(&s->lastInstanceId) || !r->ReadI32(&s->lastTileId))
    return false;
  s->rooms.resize(static_cast<size_t>(count));
  for (SavedRoom& room : s->rooms) {
    int32_t present = 0;
    if (!r->ReadI32(&present)) return false;
    room.present = present != 0;
    if (room.present && !ReadRoom(r, &room)) return false;
  }
  *why = "virtual keys";
  return ReadVirtualKeys(r, &s->virtualKeys);
}

// --- Applying ----------------------------------------------------------------------------------------------

void ApplyHeader(const SavedHeader& h) {
  GameStateValues& g = Runner_GameState();
  g.gameId = h.gameId;
  Run_SetCurrentRoom(h.room);
  RoomChangeCode() = h.pendingRoom;
  g.transitionKind = h.transitionKind;
  g.score = h.score;
  g.showScore = h.showScore;
  BuiltinVariables_State().scoreShownExplicitly = h.showScoreSet;
  ReplaceCaption(&g.captionScore, h.captionScore);
  g.lives = h.lives;
  g.showLives = h.showLives;
  ReplaceCaption(&g.captionLives, h.captionLives);
  g.health = h.health;
  g.showHealth = h.showHealth;
  ReplaceCaption(&g.captionHealth, h.captionHealth);
  g.cursorSprite = h.cursorSprite;
  if (g_hooks.setCursorImageIndex != nullptr) g_hooks.setCursorImageIndex(h.cursorImage);
  Run_SetDrawEnabled(h.drawEnabled);
}

// Out of every list, map and container; the collector frees it.
void LetGo(CRoom* room, CInstance* instance) {
  if (room != nullptr && instance->room == room) {
    room->DetachInstance(instance);
  } else if (instance->inIdMap) {
    InstanceIdMap_Remove(instance->id, instance);
    instance->inIdMap = false;
  }
  instance->Release();
  GC_RemoveFromGlobalContainer(instance);
}

// Every running room and every instance of the game goes, without an event.
void ReleaseRunningGame() {
  if (Room_Current() != nullptr) Seam_Call(Seam_Layers().releaseRuntime);
  for (int32_t k = 0; k < Room_RunningCount(); ++k) {
    CRoom* room = Room_RunningCopy(k);
    if (room == nullptr) continue;
    while (room->firstActive != nullptr) LetGo(room, room->firstActive);
    while (room->firstDeactivated != nullptr) LetGo(room, room->firstDeactivated);
    // A 2.x room's view cameras go with the camera table the load replaces.
    if (GameFile_VersionFlag())
      for (RoomView& v : room->views) v.cameraId = -1;
  }
  if (CRoom* current = Room_Current(); current != nullptr && Room_RunningCopy(Run_CurrentRoom()) != current) {
    current->ClearActiveInstances();
    current->ClearDeactivatedInstances();
  }
  Room_FreePersistentInstances();
  Object_ClearAllInstanceLists();
  while (CInstance* stray = InstanceIdMap_TakeFirst()) {
    stray->inIdMap = false;
    LetGo(stray->room, stray);
  }
  PendingInstances_Clear();
  Room_SetCurrent(nullptr);
  Room_DestroyRunningCopies();
}

void JoinObjectLists(CInstance* instance) {
  if (instance->listedObject != nullptr || instance->objectRecord == nullptr) return;
  Object_AddInstance(instance->objectRecord, instance);
  instance->listedObject = instance->objectRecord;
}

CRoom* BuildRoom(SavedRoom& s, bool current) {
  auto* room = new CRoom;
  room->caption = CopySavedText(s.caption);
  room->width = s.width;
  room->height = s.height;
  room->speed = s.speed;
  room->persistent = s.persistent;
  room->colour = s.colour;
  room->showColour = s.showColour;
  room->codeText = CopySavedText(s.codeText);
  for (int32_t i = 0; i < ROOM_BACKGROUND_COUNT; ++i) room->backgrounds[i] = s.backgrounds[i];
  room->viewsEnabled = s.viewsEnabled;
  for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) room->views[i] = s.views[i];
  if (!s.tiles.empty()) {
    room->tiles = new RoomTile[s.tiles.size()];
    room->tileCapacity = static_cast<int32_t>(s.tiles.size());
    for (const RoomTile& t : s.tiles) room->tiles[room->tileCount++] = t;
    room->lastTileIndex = room->tileCount - 1;
  }
  SaveState_BuildLayers(room, s.layers);
  if (current) Room_SetCurrent(room);
  for (CInstance* instance : s.active.items) {
    if (current) {
      room->AddInstance(instance);
      instance->inIdMap = true;
      JoinObjectLists(instance);
      if (Room_Hooks().addInstanceToLayer != nullptr) Room_Hooks().addInstanceToLayer(room, instance);
      instance->m_Instflags &= ~INSTANCE_IN_COLLISION_TREE;
      if (Room_Hooks().collisionTreeAdd != nullptr) Room_Hooks().collisionTreeAdd(instance);
    } else {
      room->LinkActive(instance);
      GC_AddToGlobalContainer(instance);
    }
  }
  s.active.items.clear();
  for (CInstance* instance : s.deactivated.items) {
    instance->m_Instflags |= INSTANCE_DEACTIVATED;
    room->LinkDeactivated(instance);
    if (current) {
      InstanceIdMap_Add(instance->id, instance);
      instance->inIdMap = true;
    }
    GC_AddToGlobalContainer(instance);
  }
  s.deactivated.items.clear();
  return room;
}

void ApplyRooms(SavedState& s) {
  ReleaseRunningGame();
  Run_SetLastInstanceId(s.lastInstanceId);
  Run_SetLastTileId(s.lastTileId);
  const int32_t count = static_cast<int32_t>(s.rooms.size());
  // The table takes the stored length, present slots or not.
  if (count > 0) Room_SetRunningCopy(count - 1, nullptr);
  const int32_t currentIndex = s.header.room;
  for (int32_t k = 0; k < count; ++k) {
    SavedRoom& saved = s.rooms[static_cast<size_t>(k)];
    if (!saved.present) continue;
    Room_SetRunningCopy(k, BuildRoom(saved, k == currentIndex));
  }
  CRoom* current = Room_Current();
  if (current != nullptr) {
    Run_SetRoomSpeed(current->speed);
    Seam_Call(Seam_Graphics().setScreenSize);
    Seam_Call(Seam_Layers().buildRuntime);
  }
  if (Room_Hooks().collisionTreeRebuild != nullptr) Room_Hooks().collisionTreeRebuild(true);
}

void ApplyVirtualKeys(const std::vector<VirtualKeyRecord>& keys) {
  VirtualKey_SetCount(static_cast<int32_t>(keys.size()));
  for (size_t k = 0; k < keys.size(); ++k) *VirtualKey_Get(static_cast<int32_t>(k)) = keys[k];
}

bool LoadFromBuffer(IBuffer* buffer) {
  if (buffer->m_position != 0) buffer->Seek(buffer_seek_start, 0);
  StateReader reader(buffer);
  auto state = std::make_unique<SavedState>();
  bool tagOk = false;
  const char* why = nullptr;
  if (!ReadState(&reader, state.get(), &tagOk, &why)) {
    if (!tagOk) return false;  // not a saved game at all
    if (std::strcmp(why, "Save game format has changed") == 0) {
      state.reset();
      Error_Report("Save game format has changed");
      return false;
    }
    DebugConsole().Output("WARNING: Game load failed, saved state damaged in its %s\n", why);
    return false;
  }
  const int32_t end = reader.Position();
  // Everything is known good: the running game is replaced now.
  reader.SetPosition(state->globalsAt);
  if (!Globals_ReadFromBuffer(&reader)) return false;  // cannot fail after the check
  ApplyHeader(state->header);
  if (g_hooks.readCameras != nullptr) {
    reader.SetPosition(state->camerasAt);
    g_hooks.readCameras(&reader, true);
  }
  ApplyRooms(*state);
  ApplyVirtualKeys(state->virtualKeys);
  reader.SetPosition(end);
  reader.Commit();
  return true;
}

void ApplyQueuedLoadSeam() { GameState_ApplyQueuedLoad(); }

}  // namespace

SaveStateHooks& SaveState_Hooks() { return g_hooks; }
int32_t SaveState_QueuedBuffer() { return g_queued; }
int32_t SaveState_PendingLoadBuffer() { return g_pending; }

bool GameState_Write(IBuffer* buffer) {
  StateWriter w(buffer);
  if (!WriteHeader(&w) || !Globals_WriteToBuffer(&w)) return false;
  if (g_hooks.writeCameras != nullptr) {
    if (!g_hooks.writeCameras(&w)) return false;
  } else if (!w.WriteI32(0)) {
    return false;
  }
  const int32_t rooms = Room_RunningCount();
  if (!w.WriteI32(rooms) || !w.WriteI32(Run_GetLastInstanceId()) || !w.WriteI32(Run_GetLastTileId())) return false;
  for (int32_t k = 0; k < rooms; ++k) {
    CRoom* room = Room_RunningCopy(k);
    if (room != nullptr && room->physicsEnabled) {
      Error_Report("ERROR: game_save unavailable for rooms using physics");
      return false;
    }
    if (!w.WriteI32(room != nullptr ? 1 : 0)) return false;
    if (room != nullptr && !WriteRoom(&w, room)) return false;
  }
  return WriteVirtualKeys(&w);
}

void Command_GameSave(const char* fileName) {
  Buffer_Standard buffer(SAVE_STATE_START_SIZE, buffer_grow, 1);
  if (!GameState_Write(&buffer)) {
    DebugConsole().Output("WARNING: Game save failed, the state did not fit\n");
    return;
  }
  QueueForDebugger("Save game");
  LoadSave_WriteSaveFile(fileName, buffer.m_pData, static_cast<size_t>(buffer.m_position));
}

bool Command_GameSaveBuffer(int32_t bufferIndex) {
  IBuffer* buffer = Buffer_FromIndex(bufferIndex);
  if (buffer == nullptr) return false;
  GameState_Write(buffer);
  QueueForDebugger("Save game");
  return true;
}

void Command_GameLoad(const char* fileName) {
  if (fileName == nullptr) {
    DebugConsole().Output("WARNING: Game load failed, null filename passed\n");
    return;
  }
  std::string path;
  if (LoadSave_SaveFileExists(fileName))
    path = LoadSave_SavePath(fileName);
  else if (LoadSave_BundleFileExists(fileName))
    path = LoadSave_BundlePath(fileName);
  int32_t size = 0;
  uint8_t* data = path.empty() ? nullptr : LoadSave_ReadWholeFile(path.c_str(), &size);
  if (data == nullptr) {
    DebugConsole().Output("WARNING: Game load failed, %s not found\n", path.c_str());
    return;
  }
  const int32_t index = Buffer_New(size, buffer_grow, 1);
  if (IBuffer* buffer = Buffer_FromIndex(index); buffer != nullptr && size > 0)
    std::memcpy(buffer->m_pData, data, static_cast<size_t>(size));
  MemoryManager::Free(data);
  if (g_pending != -1) {
    DebugConsole().Output("WARNING: Load game being ignored due to load game already queued\n");
    Buffer_Destroy(index);
    return;
  }
  if (Buffer_FromIndex(index) == nullptr) {
    DebugConsole().Output("WARNING: No buffer available for %d\n", index);
    return;
  }
  g_queued = index;
  g_pending = index;
  QueueForDebugger("Load game");
}

bool Command_GameLoadBuffer(int32_t bufferIndex) {
  if (g_pending != -1) {
    DebugConsole().Output("WARNING: Load game being ignored due to load game already queued\n");
    return false;
  }
  if (Buffer_FromIndex(bufferIndex) == nullptr) {
    DebugConsole().Output("WARNING: No buffer available for %d\n", bufferIndex);
    return false;
  }
  g_queued = bufferIndex;
  QueueForDebugger("Load game");
  return true;
}

bool GameState_ApplyQueuedLoad() {
  if (g_queued == -1) return false;
  const int32_t queued = g_queued;
  g_queued = -1;
  // The buffer game_load made goes whatever the outcome (an error thrown
  // included).
  struct DropPending {
    ~DropPending() {
      if (g_pending != -1) Buffer_Destroy(g_pending);
      g_pending = -1;
    }
  } drop;
  IBuffer* buffer = Buffer_FromIndex(queued);
  return buffer != nullptr && LoadFromBuffer(buffer);
}

void SaveState_Install() { Seam_World().applyQueuedLoad = &ApplyQueuedLoadSeam; }

void SaveState_Reset() {
  if (g_pending != -1) Buffer_Destroy(g_pending);
  g_pending = -1;
  g_queued = -1;
  g_hooks = SaveStateHooks{};
}
