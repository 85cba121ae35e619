// The room asset table with its parallel names and the room order, the
// running-room table, the id counters, and the room built-ins that act on
// assets.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "runner/script/code.h"
#include "runner/script/error.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/rooms/room_internal.h"

namespace {

struct Tables {
  std::vector<CRoom*> assets;
  std::vector<std::string> names;
  std::vector<bool> named;
  std::vector<int32_t> order;
  std::vector<CRoom*> running;
  // Records that room_assign replaced: running copies made from them may
  // still share their room data, so they live until the next Room_FreeAll.
  std::vector<CRoom*> retired;
  // What the loaded rooms point at: their placed-instance data and their
  // creation code objects (shared by every copy of the room).
  std::vector<std::unique_ptr<RoomData>> data;
  std::vector<CCode*> codes;
  int32_t lastInstanceId = 100000;
  int32_t lastTileId = 10000000;
  int32_t marked = 0;
};
Tables g_tables;

bool InRange(int32_t index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

void GrowAssets(int32_t count) {
  if (count <= static_cast<int32_t>(g_tables.assets.size())) return;
  g_tables.assets.resize(static_cast<size_t>(count), nullptr);
  g_tables.names.resize(static_cast<size_t>(count));
  g_tables.named.resize(static_cast<size_t>(count), false);
}

void SetName(int32_t index, const char* name) {
  g_tables.named[static_cast<size_t>(index)] = name != nullptr;
  g_tables.names[static_cast<size_t>(index)] = name != nullptr ? name : "";
}

// A record freed while the room code's release hook is not installed (a
// test's world reset) still lets go of what it owns.
void DeleteRoom(CRoom* room) {
  if (room == nullptr) return;
  if (World_Hooks().releaseRoom == nullptr) Room_Release(room);
  delete room;
}

std::string NewRoomName(int32_t index) { return "__newroom" + std::to_string(index); }

// room_add's record: its own room data with both lists present and empty.
CRoom* NewEmptyRoom() {
  auto* room = new CRoom;
  room->roomData = new RoomData;
  room->roomData->hasInstanceList = true;
  room->roomData->hasTileList = true;
  room->ownsRoomData = true;
  return room;
}

}  // namespace

// --- Asset table -----------------------------------------------------------------------------------

void Room_FreeAll() {
  for (CRoom* room : g_tables.assets) DeleteRoom(room);
  for (CRoom* room : g_tables.retired) DeleteRoom(room);
  g_tables.assets.clear();
  g_tables.names.clear();
  g_tables.named.clear();
  g_tables.order.clear();
  g_tables.retired.clear();
  g_tables.data.clear();
  for (CCode* code : g_tables.codes) delete code;
  g_tables.codes.clear();
}

void RoomOrder_Load() { g_tables.order = GameFile_Header().roomOrder; }

void Room_StoreLoaded(int32_t index, CRoom* room) {
  if (index < 0) {
    DeleteRoom(room);
    return;
  }
  GrowAssets(index + 1);
  DeleteRoom(g_tables.assets[static_cast<size_t>(index)]);
  g_tables.assets[static_cast<size_t>(index)] = room;
  SetName(index, room != nullptr ? room->name : nullptr);
}

void Room_Discard(CRoom* room) { DeleteRoom(room); }

RoomData* Room_KeepData(RoomData* data) {
  g_tables.data.emplace_back(data);
  return data;
}

CCode* Room_KeepCode(CCode* code) {
  g_tables.codes.push_back(code);
  return code;
}

CRoom* Room_Get(int32_t index) {
  return InRange(index, g_tables.assets.size()) ? g_tables.assets[static_cast<size_t>(index)] : nullptr;
}
bool Room_Exists(int32_t index) { return Room_Get(index) != nullptr; }
int32_t Room_Count() { return static_cast<int32_t>(g_tables.assets.size()); }

const char* Room_NameOf(int32_t index) {
  if (!InRange(index, g_tables.names.size()) || !g_tables.named[static_cast<size_t>(index)]) return nullptr;
  return g_tables.names[static_cast<size_t>(index)].c_str();
}

int32_t Room_FindByName(const char* name) {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < g_tables.names.size(); ++i)
    if (g_tables.named[i] && g_tables.names[i] == name) return static_cast<int32_t>(i);
  return -1;
}

const std::vector<int32_t>& Room_Order() { return g_tables.order; }
int32_t Room_First() { return g_tables.order.empty() ? -1 : g_tables.order.front(); }
int32_t Room_Last() { return g_tables.order.empty() ? -1 : g_tables.order.back(); }

int32_t Room_Next(int32_t room) {
  const std::vector<int32_t>& order = g_tables.order;
  if (order.size() < 2) return -1;
  for (size_t i = order.size() - 1; i-- > 0;)
    if (order[i] == room) return order[i + 1];
  return -1;
}

int32_t Room_Previous(int32_t room) {
  const std::vector<int32_t>& order = g_tables.order;
  if (order.size() < 2) return -1;
  for (size_t i = 1; i < order.size(); ++i)
    if (order[i] == room) return order[i - 1];
  return -1;
}

int32_t Room_Add() {
  const int32_t index = Room_Count();
  GrowAssets(index + 1);
  g_tables.assets[static_cast<size_t>(index)] = NewEmptyRoom();
  const std::string name = NewRoomName(index);
  SetName(index, name.c_str());
  return index;
}

int32_t Room_Duplicate(int32_t index) {
  const CRoom* source = Room_Get(index);
  if (source == nullptr) return -1;
  const int32_t copyIndex = Room_Count();
  auto* copy = new CRoom;
  copy->ownsRoomData = true;
  copy->CopyFrom(source, false, false);
  GrowAssets(copyIndex + 1);
  g_tables.assets[static_cast<size_t>(copyIndex)] = copy;
  const std::string name = NewRoomName(copyIndex);
  SetName(copyIndex, name.c_str());
  return copyIndex;
}

bool Room_Assign(int32_t target, int32_t source) {
  if (!Room_Exists(target) || !Room_Exists(source)) return false;
  if (target == source) {
    Error_Report("room_assign: room %d cannot be assigned to itself", target);
    return false;
  }
  // The copy takes the source's settings and shares its placed instances; it
  // makes no live instances, which belong to running rooms only.
  auto* copy = new CRoom;
  copy->CopyFrom(Room_Get(source), false, false);
  CRoom*& slot = g_tables.assets[static_cast<size_t>(target)];
  g_tables.retired.push_back(slot);
  slot = copy;
  return true;
}

int32_t Room_InstanceAdd(int32_t index, float x, float y, int32_t object) {
  CRoom* room = Room_Get(index);
  return room != nullptr ? room->AddInstanceRecord(x, y, object) : -1;
}

bool Room_InstanceClear(int32_t index) {
  CRoom* room = Room_Get(index);
  if (room == nullptr) return false;
  room->ClearInstanceRecords();
  return true;
}

// --- Id counters -------------------------------------------------------------------------------------

void Run_SetLastInstanceId(int32_t id) { g_tables.lastInstanceId = id; }
int32_t Run_GetLastInstanceId() { return g_tables.lastInstanceId; }
int32_t Instance_TakeNextId() {
  // Wraps instead of overflowing for a wild counter from a file.
  g_tables.lastInstanceId = static_cast<int32_t>(static_cast<uint32_t>(g_tables.lastInstanceId) + 1u);
  return g_tables.lastInstanceId;
}
void Run_SetLastTileId(int32_t id) { g_tables.lastTileId = id; }
int32_t Run_GetLastTileId() { return g_tables.lastTileId; }

int32_t& Room_MarkedCount() { return g_tables.marked; }

// --- Running rooms -----------------------------------------------------------------------------------

CRoom* Room_RunningCopy(int32_t index) {
  return InRange(index, g_tables.running.size()) ? g_tables.running[static_cast<size_t>(index)] : nullptr;
}
int32_t Room_RunningCount() { return static_cast<int32_t>(g_tables.running.size()); }

void Room_SetRunningCopy(int32_t index, CRoom* room) {
  if (index < 0) return;
  if (static_cast<size_t>(index) >= g_tables.running.size())
    g_tables.running.resize(static_cast<size_t>(index) + 1, nullptr);
  g_tables.running[static_cast<size_t>(index)] = room;
}

void Room_DestroyRunningCopies() {
  // A copy's Clean Up events may not reach the table while it is torn down.
  std::vector<CRoom*> copies;
  copies.swap(g_tables.running);
  for (CRoom* room : copies) DeleteRoom(room);
}

void Rooms_ResetTables() {
  Room_DestroyRunningCopies();
  Room_FreeAll();
  g_tables.lastInstanceId = 100000;
  g_tables.lastTileId = 10000000;
  g_tables.marked = 0;
}
