// The collector's view of a container: a proxy object, rooted in the global
// container, whose mark queues every value the container holds. Without it a
// struct or array kept only in a ds container would look unreachable.
#include "runner/stdlib/ds_builtins/ds_gc_proxy.h"

#include <mutex>

#include "runner/core/hash.h"
#include "runner/script/gc.h"
#include "runner/script/object.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds/ds_priority.h"
#include "runner/stdlib/ds/ds_stack_queue.h"

namespace {

void MarkRange(const RValue* values, int64_t from, int64_t to) {
  if (values == nullptr) return;
  for (int64_t i = from; i < to; ++i) RValue_Mark(&values[i]);
}

class DsGCProxy final : public ZQObjectBase {
 public:
  DsGCProxy(int32_t kind, void* container) : ZQObjectBase(0, KIND_UNSET), kind_(kind), container_(container) {
    className = "DS_GCProxy";
    GC_Register(this);
    objectKind = OBJECT_KIND_CONTAINER;
    GC_AddToGlobalContainer(this);
  }

  int32_t Kind() const { return kind_; }

  void Detach() {
    kind_ = -1;
    container_ = nullptr;
    GC_RemoveFromGlobalContainer(this);
  }

  bool Mark() override {
    if (!ZQObjectBase::Mark()) return false;
    MarkValues();
    return true;
  }

 private:
  void MarkValues() const {
    switch (kind_) {
      case DS_KIND_MAP: {
        // Maps are also filled off the main thread, under "DsMutex".
        std::lock_guard<Mutex> lock(Ds_Mutex());
        const ChainedHash& hash = static_cast<const CDS_Map*>(container_)->hash;
        for (int32_t b = 0; b <= hash.mask; ++b)
          for (const ChainedHash::Node* n = hash.buckets[b].first; n != nullptr; n = n->next) {
            const auto* pair = static_cast<const DsPair*>(n->data);
            RValue_Mark(&pair->key);
            RValue_Mark(&pair->value);
          }
        break;
      }
      case DS_KIND_LIST: {
        const auto* list = static_cast<const CDS_List*>(container_);
        MarkRange(list->store, 0, list->count);
        break;
      }
      case DS_KIND_STACK: {
        const auto* stack = static_cast<const CDS_Stack*>(container_);
        MarkRange(stack->store, 0, stack->count);
        break;
      }
      case DS_KIND_QUEUE: {
        const auto* queue = static_cast<const CDS_Queue*>(container_);
        MarkRange(queue->store, queue->head, queue->tail);
        break;
      }
      case DS_KIND_GRID: {
        const auto* grid = static_cast<const CDS_Grid*>(container_);
        MarkRange(grid->store, 0, grid->CellCount());
        break;
      }
      case DS_KIND_PRIORITY: {
        const auto* pq = static_cast<const CDS_Priority*>(container_);
        MarkRange(pq->values, 0, pq->count);
        MarkRange(pq->priorities, 0, pq->count);
        break;
      }
      default:
        break;  // detached
    }
  }

  int32_t kind_;
  void* container_;
};

ZQObjectBase* CreateProxy(int32_t kind, void* container) { return new DsGCProxy(kind, container); }

void DetachProxy(ZQObjectBase* proxy) { static_cast<DsGCProxy*>(proxy)->Detach(); }

}  // namespace

void DsGCProxy_Install() { Ds_SetProxyHooks(DsProxyHooks{CreateProxy, DetachProxy}); }

int32_t DsGCProxy_Kind(const ZQObjectBase* proxy) { return static_cast<const DsGCProxy*>(proxy)->Kind(); }
