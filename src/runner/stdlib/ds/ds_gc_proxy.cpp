// The containers' collector proxy: made on the first collectable value a
// container stores, detached when the container is cleared or destroyed.
#include "runner/stdlib/ds/ds_gc_proxy.h"

#include "runner/core/hash.h"
#include "runner/script/gc.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds/ds_priority.h"
#include "runner/stdlib/ds/ds_stack_queue.h"

namespace {

// The container's own proxy field.
ZQObjectBase** ProxyField(int32_t kind, void* container) {
  switch (kind) {
    case DS_KIND_MAP: return &static_cast<CDS_Map*>(container)->gcProxy;
    case DS_KIND_LIST: return &static_cast<CDS_List*>(container)->gcProxy;
    case DS_KIND_STACK: return &static_cast<CDS_Stack*>(container)->gcProxy;
    case DS_KIND_QUEUE: return &static_cast<CDS_Queue*>(container)->gcProxy;
    case DS_KIND_GRID: return &static_cast<CDS_Grid*>(container)->gcProxy;
    case DS_KIND_PRIORITY: return &static_cast<CDS_Priority*>(container)->gcProxy;
    default: return nullptr;
  }
}

void MarkRange(const RValue* values, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) RValue_Mark(&values[i]);
}

}  // namespace

DS_GCProxy::DS_GCProxy(int32_t kind, void* container) : ZQObjectBase(0, KIND_UNSET), kind(kind), container(container) {
  objectKind = OBJECT_KIND_CONTAINER;
  GC_Register(this);
  GC_AddToGlobalContainer(this);
}

DS_GCProxy::~DS_GCProxy() {
  if (container == nullptr) return;
  ZQObjectBase** field = ProxyField(kind, container);
  if (field != nullptr && *field == this) *field = nullptr;
}

bool DS_GCProxy::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  if (container == nullptr) return true;
  switch (kind) {
    case DS_KIND_MAP: {
      const ChainedHash& hash = static_cast<const CDS_Map*>(container)->hash;
      for (int32_t b = 0; b <= hash.mask; ++b)
        for (const ChainedHash::Node* n = hash.buckets[b].first; n != nullptr; n = n->next) {
          const DsPair* pair = static_cast<const DsPair*>(n->data);
          RValue_Mark(&pair->key);
          RValue_Mark(&pair->value);
        }
      break;
    }
    case DS_KIND_LIST: {
      const auto* list = static_cast<const CDS_List*>(container);
      MarkRange(list->store, 0, list->count);
      break;
    }
    case DS_KIND_STACK: {
      const auto* stack = static_cast<const CDS_Stack*>(container);
      MarkRange(stack->store, 0, stack->count);
      break;
    }
    case DS_KIND_QUEUE: {
      const auto* queue = static_cast<const CDS_Queue*>(container);
      MarkRange(queue->store, queue->head, queue->tail);
      break;
    }
    case DS_KIND_GRID: {
      const auto* grid = static_cast<const CDS_Grid*>(container);
      MarkRange(grid->store, 0, grid->width * grid->height);
      break;
    }
    case DS_KIND_PRIORITY: {
      const auto* priority = static_cast<const CDS_Priority*>(container);
      MarkRange(priority->values, 0, priority->count);
      MarkRange(priority->priorities, 0, priority->count);
      break;
    }
    default:
      break;
  }
  return true;
}

void DS_GCProxy::Detach() {
  kind = -1;
  container = nullptr;
  GC_RemoveFromGlobalContainer(this);
}
