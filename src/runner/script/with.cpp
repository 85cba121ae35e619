// with-statements: which instances the body runs for, in which order.
#include "runner/script/with.h"

#include "runner/core/memory.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/variables.h"
#include "runner/script/world_seam.h"

namespace {

// A block of count + 1 entries whose entry 0 is null.
CInstance** NewList(int32_t count) {
  auto** list = static_cast<CInstance**>(MemoryManager::Alloc(sizeof(CInstance*) * static_cast<size_t>(count + 1)));
  list[0] = nullptr;
  return list;
}

// The body starts with the last listed instance; With_Next walks back.
int32_t StartList(WithIterator* it, CInstance** self, CInstance** other, CInstance** list, int32_t count) {
  it->list = list;
  it->cursor = list + count;
  *self = list[count];
  *other = it->savedSelf;
  return count;
}

int32_t CollectRoom(CInstance*** out) {
  *out = nullptr;
  CRoom* room = Room_Current();
  if (room == nullptr) return 0;
  int32_t count = 0;
  for (CInstance* i = room->firstActive; i != nullptr; i = i->nextInRoom)
    if (i->IsActive()) ++count;
  if (count == 0) return 0;
  CInstance** list = NewList(count);
  int32_t n = 0;
  for (CInstance* i = room->firstActive; i != nullptr; i = i->nextInRoom)
    if (i->IsActive()) list[++n] = i;
  *out = list;
  return n;
}

}  // namespace

int32_t With_CollectObjectInstances(int32_t objectIndex, CInstance*** out) {
  *out = nullptr;
  CObject* object = Object_Get(objectIndex);
  if (object == nullptr) return 0;
  InstanceList* pending[2] = {&PendingInstances_Changed(), &PendingInstances_Deactivated()};
  const int32_t bound = object->instances.count + pending[0]->count + pending[1]->count;
  if (bound == 0) return 0;
  CInstance** list = NewList(bound);
  int32_t n = 0;
  const uint64_t stamp = Instance_NewVisitStamp();
  auto take = [&](CInstance* instance) {
    if (instance->withStamp == stamp) return;
    instance->withStamp = stamp;
    if (instance->IsActive()) list[++n] = instance;
  };
  for (int32_t i = 0; i < object->instances.count; ++i) take(object->instances.items[i]);
  for (InstanceList* p : pending)
    for (int32_t i = 0; i < p->count; ++i)
      if (Object_IsOrDescends(p->items[i]->objectRecord, objectIndex)) take(p->items[i]);
  if (n == 0) {
    MemoryManager::Free(list);
    return 0;
  }
  *out = list;
  return n;
}

int32_t With_Begin(WithIterator* it, CInstance** self, CInstance** other, const RValue* target) {
  it->savedSelf = *self;
  it->savedOther = *other;
  it->list = nullptr;
  it->cursor = nullptr;
  switch (target->Kind()) {
    case KIND_UNDEFINED:
      return -1;
    case KIND_STRUCT:
      if (target->obj == nullptr) break;
      *self = Object_AsSelf(target->obj);
      *other = it->savedSelf;
      return 1;
    case KIND_NUMBER:
    case KIND_STRING:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
    case KIND_REF: {
      const int32_t id = RValue_ToInt32(target);
      if (id == TARGET_SELF || id == -6) {
        *other = it->savedSelf;
        return 1;
      }
      if (id == TARGET_OTHER) {
        *self = it->savedOther;
        *other = it->savedSelf;
        return 1;
      }
      if (id == TARGET_ALL) {
        CInstance** list = nullptr;
        const int32_t count = CollectRoom(&list);
        return count > 0 ? StartList(it, self, other, list, count) : 0;
      }
      if (id == TARGET_NOONE || id == TARGET_GLOBAL || id == -7) return -1;
      if (id < 0) return 0;
      if (id < TARGET_OBJECT_LIMIT) {
        CInstance** list = nullptr;
        const int32_t count = With_CollectObjectInstances(id, &list);
        return count > 0 ? StartList(it, self, other, list, count) : 0;
      }
      CInstance* instance = Instance_FindById(id);
      if (instance == nullptr || !instance->IsActive()) return 0;
      *self = instance;
      *other = it->savedSelf;
      return 1;
    }
    default:
      break;
  }
  Error_Report("invalid with reference");
  return -1;
}

bool With_Next(WithIterator* it, CInstance** self) {
  if (it->list == nullptr || it->cursor <= it->list) return false;
  --it->cursor;
  CInstance* next = *it->cursor;
  if (next == nullptr) return false;
  *self = next;
  return true;
}

void With_Cleanup(WithIterator* it) {
  MemoryManager::Free(it->list);
  it->list = nullptr;
  it->cursor = nullptr;
}

void With_End(WithIterator* it, CInstance** self, CInstance** other) {
  With_Cleanup(it);
  *self = it->savedSelf;
  *other = it->savedOther;
}
