// The world's share the script runtime stands on: object records, the current
// room's active list, the pending lists and the box-update list.
#include "runner/script/world_seam.h"

#include <cstring>

#include "runner/core/memory.h"
#include "runner/script/event_context.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"

namespace {

struct ObjectTable {
  CObject** records = nullptr;  // by index
  int32_t capacity = 0;
  int32_t count = 0;
};
ObjectTable g_objects;

CRoom* g_currentRoom = nullptr;
InstanceList g_pendingChanged;
InstanceList g_pendingDeactivated;
InstanceList g_pendingChangedLegacy;

CInstance* g_bboxHead = nullptr;
CInstance* g_orderHead = nullptr;
CInstance* g_orderTail = nullptr;
// Owner tags of the intrusive lists (any distinct addresses).
char g_bboxOwner;
char g_orderOwner;

int64_t g_dispatchCounter = 0;
int32_t g_formatVersion = 1;
int32_t g_instanceVariableCount = 0;
WorldHooks g_hooks;
bool g_installedNameLookup = false;

char* CopyRecordName(const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(MemoryManager::Alloc(n));
  std::memcpy(copy, text, n);
  return copy;
}

const char* ObjectNameLookup(int32_t index) {
  const CObject* object = Object_Get(index);
  return object != nullptr ? object->name : nullptr;
}

void FreeRecord(CObject* record) {
  if (record->freeData != nullptr) record->freeData(record);
  record->instances.Free();
  MemoryManager::Free(record->name);
  delete record;
}

}  // namespace

// --- InstanceList ------------------------------------------------------------------

void InstanceList::Append(CInstance* instance) {
  if (count == capacity) {
    int32_t grown = capacity == 0 ? 8 : capacity * 2;
    items = static_cast<CInstance**>(MemoryManager::ReAlloc(items, sizeof(CInstance*) * static_cast<size_t>(grown)));
    capacity = grown;
  }
  items[count++] = instance;
}

int32_t InstanceList::IndexOf(const CInstance* instance) const {
  for (int32_t i = 0; i < count; ++i)
    if (items[i] == instance) return i;
  return -1;
}

bool InstanceList::Remove(CInstance* instance) {
  int32_t at = IndexOf(instance);
  if (at < 0) return false;
  std::memmove(items + at, items + at + 1, sizeof(CInstance*) * static_cast<size_t>(count - at - 1));
  --count;
  return true;
}

void InstanceList::Free() {
  MemoryManager::Free(items);
  items = nullptr;
  count = 0;
  capacity = 0;
}

int32_t Instance_ListAppendOnce(InstanceList* list, CInstance* instance) {
  int32_t at = list->IndexOf(instance);
  if (at >= 0) return at;
  list->Append(instance);
  return list->count - 1;
}

// --- Object table ------------------------------------------------------------------

CObject* ObjectTable_Add(int32_t index, const char* name, int32_t parentIndex, uint32_t flags) {
  if (index < 0 || index >= OBJECT_INDEX_LIMIT) return nullptr;
  if (index >= g_objects.capacity) {
    int32_t grown = g_objects.capacity == 0 ? 64 : g_objects.capacity;
    while (grown <= index) grown *= 2;
    g_objects.records = static_cast<CObject**>(
        MemoryManager::ReAlloc(g_objects.records, sizeof(CObject*) * static_cast<size_t>(grown)));
    for (int32_t i = g_objects.capacity; i < grown; ++i) g_objects.records[i] = nullptr;
    g_objects.capacity = grown;
  }
  CObject*& slot = g_objects.records[index];
  if (slot == nullptr) {
    slot = new CObject;
    ++g_objects.count;
  } else {
    MemoryManager::Free(slot->name);
  }
  CObject* record = slot;
  record->name = CopyRecordName(name);
  record->index = index;
  record->parentIndex = parentIndex;
  record->parent = parentIndex != index ? Object_Get(parentIndex) : nullptr;
  record->flags = flags;
  // Children added before their parent find it now.
  for (int32_t i = 0; i < g_objects.capacity; ++i) {
    CObject* other = g_objects.records[i];
    if (other != nullptr && other != record && other->parentIndex == index) other->parent = record;
  }
  RunnerNameLookups& lookups = Runner_NameLookups();
  if (lookups.objectName == nullptr) {
    lookups.objectName = ObjectNameLookup;
    g_installedNameLookup = true;
  }
  return record;
}

CObject* Object_Get(int32_t index) {
  if (index < 0 || index >= g_objects.capacity) return nullptr;
  return g_objects.records[index];
}

bool ObjectTable_Remove(int32_t index) {
  CObject* record = Object_Get(index);
  if (record == nullptr) return false;
  for (int32_t i = 0; i < g_objects.capacity; ++i) {
    CObject* other = g_objects.records[i];
    if (other != nullptr && other->parent == record) other->parent = nullptr;
  }
  g_objects.records[index] = nullptr;
  --g_objects.count;
  FreeRecord(record);
  return true;
}

void ObjectTable_Free() {
  for (int32_t i = 0; i < g_objects.capacity; ++i)
    if (g_objects.records[i] != nullptr) FreeRecord(g_objects.records[i]);
  MemoryManager::Free(g_objects.records);
  g_objects = ObjectTable{};
  if (g_installedNameLookup && Runner_NameLookups().objectName == ObjectNameLookup)
    Runner_NameLookups().objectName = nullptr;
  g_installedNameLookup = false;
}

int32_t ObjectTable_Count() { return g_objects.count; }

bool Object_IsChildOf(const CObject* object, int32_t ancestorIndex) {
  if (object == nullptr) return false;
  // A parent chain longer than the table has a cycle.
  int32_t steps = g_objects.count;
  for (const CObject* p = object->parent; p != nullptr && steps-- > 0; p = p->parent)
    if (p->index == ancestorIndex) return true;
  return false;
}

bool Object_IsOrDescends(const CObject* object, int32_t index) {
  return object != nullptr && (object->index == index || Object_IsChildOf(object, index));
}

void Object_AddInstance(CObject* object, CInstance* instance) {
  int32_t steps = g_objects.count + 1;
  for (CObject* o = object; o != nullptr && steps-- > 0; o = o->parent) o->instances.Append(instance);
}

void Object_RemoveInstance(CObject* object, CInstance* instance) {
  int32_t steps = g_objects.count + 1;
  for (CObject* o = object; o != nullptr && steps-- > 0; o = o->parent) o->instances.Remove(instance);
}

// --- Rooms ------------------------------------------------------------------------------

void CRoom::AddInstance(CInstance* instance) {
  LinkActive(instance);
  if (!instance->inIdMap) {
    InstanceIdMap_Add(instance->id, instance);
    instance->inIdMap = true;
  }
  GC_AddToGlobalContainer(instance);
}

void CRoom::UnlinkInstance(CInstance* instance) {
  if (instance->room != this) return;
  const bool deactivated = instance->inDeactivatedList;
  CInstance*& first = deactivated ? firstDeactivated : firstActive;
  CInstance*& last = deactivated ? lastDeactivated : lastActive;
  if (instance->prevInRoom != nullptr)
    instance->prevInRoom->nextInRoom = instance->nextInRoom;
  else
    first = instance->nextInRoom;
  if (instance->nextInRoom != nullptr)
    instance->nextInRoom->prevInRoom = instance->prevInRoom;
  else
    last = instance->prevInRoom;
  instance->nextInRoom = nullptr;
  instance->prevInRoom = nullptr;
  instance->room = nullptr;
  instance->inDeactivatedList = false;
  --(deactivated ? deactivatedCount : activeCount);
  instanceListsChanged = true;
}

void CRoom::RemoveInstance(CInstance* instance) {
  UnlinkInstance(instance);
  if (instance->inIdMap) {
    InstanceIdMap_Remove(instance->id, instance);
    instance->inIdMap = false;
  }
  GC_RemoveFromGlobalContainer(instance);
}

void CRoom::LinkActive(CInstance* instance) {
  if (instance->room != nullptr) instance->room->UnlinkInstance(instance);
  instance->prevInRoom = lastActive;
  instance->nextInRoom = nullptr;
  if (lastActive != nullptr)
    lastActive->nextInRoom = instance;
  else
    firstActive = instance;
  lastActive = instance;
  instance->room = this;
  ++activeCount;
  instanceListsChanged = true;
}

void CRoom::LinkDeactivated(CInstance* instance) {
  if (instance->room != nullptr) instance->room->UnlinkInstance(instance);
  instance->prevInRoom = lastDeactivated;
  instance->nextInRoom = nullptr;
  if (lastDeactivated != nullptr)
    lastDeactivated->nextInRoom = instance;
  else
    firstDeactivated = instance;
  lastDeactivated = instance;
  instance->room = this;
  instance->inDeactivatedList = true;
  ++deactivatedCount;
  instanceListsChanged = true;
}

CRoom::~CRoom() {
  if (g_hooks.releaseRoom != nullptr) g_hooks.releaseRoom(this);
  if (layers != nullptr && g_hooks.freeRoomLayers != nullptr) g_hooks.freeRoomLayers(this);
  // Whatever is still listed must not point back at a freed room.
  while (firstActive != nullptr) UnlinkInstance(firstActive);
  while (firstDeactivated != nullptr) UnlinkInstance(firstDeactivated);
  if (g_currentRoom == this) g_currentRoom = nullptr;
}

CRoom* Room_Current() { return g_currentRoom; }
void Room_SetCurrent(CRoom* room) { g_currentRoom = room; }
CRoom* Room_Of(const CInstance* instance) { return instance->room; }

// --- Pending lists -------------------------------------------------------------------------

InstanceList& PendingInstances_Changed() { return g_pendingChanged; }
InstanceList& PendingInstances_Deactivated() { return g_pendingDeactivated; }
InstanceList& PendingInstances_ChangedLegacy() { return g_pendingChangedLegacy; }

void PendingInstances_Clear() {
  g_pendingChanged.Clear();
  g_pendingDeactivated.Clear();
  g_pendingChangedLegacy.Clear();
}

// --- Intrusive lists --------------------------------------------------------------------------

namespace {
void Unlink(InstanceLink CInstance::*link, CInstance*& head, CInstance** tail, CInstance* instance) {
  InstanceLink& l = instance->*link;
  if (l.prev != nullptr)
    (l.prev->*link).next = l.next;
  else
    head = l.next;
  if (l.next != nullptr)
    (l.next->*link).prev = l.prev;
  else if (tail != nullptr)
    *tail = l.prev;
  l = InstanceLink{};
}
}  // namespace

CInstance* BBoxDirtyList_First() { return g_bboxHead; }

void BBoxDirtyList_PushFront(CInstance* instance) {
  if (instance->bboxLink.owner != nullptr) Unlink(&CInstance::bboxLink, g_bboxHead, nullptr, instance);
  instance->bboxLink.prev = nullptr;
  instance->bboxLink.next = g_bboxHead;
  if (g_bboxHead != nullptr) g_bboxHead->bboxLink.prev = instance;
  g_bboxHead = instance;
  instance->bboxLink.owner = &g_bboxOwner;
}

void BBoxDirtyList_Remove(CInstance* instance) {
  if (instance->bboxLink.owner == nullptr) return;
  Unlink(&CInstance::bboxLink, g_bboxHead, nullptr, instance);
}

CInstance* InstanceOrderList_First() { return g_orderHead; }
CInstance* InstanceOrderList_Last() { return g_orderTail; }

// The third list's operations are the instance's (CInstance::MoveToListEnd);
// these two keep its ends.
void InstanceOrderList_Unlink(CInstance* instance) {
  if (instance->orderLink.owner == nullptr) return;
  Unlink(&CInstance::orderLink, g_orderHead, &g_orderTail, instance);
}

void InstanceOrderList_Append(CInstance* instance) {
  instance->orderLink.next = nullptr;
  instance->orderLink.prev = g_orderTail;
  if (g_orderTail != nullptr)
    g_orderTail->orderLink.next = instance;
  else
    g_orderHead = instance;
  g_orderTail = instance;
  instance->orderLink.owner = &g_orderOwner;
}

// --- Counters, facts, hooks --------------------------------------------------------------------

int64_t World_DispatchCounter() { return g_dispatchCounter; }
int64_t World_BeginDispatch() { return g_dispatchCounter++; }

int32_t World_FormatVersion() { return g_formatVersion; }
void World_SetFormatVersion(int32_t version) { g_formatVersion = version; }
int32_t World_InstanceVariableCount() { return g_instanceVariableCount; }
void World_SetInstanceVariableCount(int32_t count) { g_instanceVariableCount = count < 0 ? 0 : count; }

WorldHooks& World_Hooks() { return g_hooks; }

void World_Reset() {
  g_currentRoom = nullptr;
  g_pendingChanged.Free();
  g_pendingDeactivated.Free();
  g_pendingChangedLegacy.Free();
  while (g_bboxHead != nullptr) BBoxDirtyList_Remove(g_bboxHead);
  while (g_orderHead != nullptr) InstanceOrderList_Unlink(g_orderHead);
  ObjectTable_Free();
  g_dispatchCounter = 0;
  g_formatVersion = 1;
  g_instanceVariableCount = 0;
  g_hooks = WorldHooks{};
}
