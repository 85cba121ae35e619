#include "runner/stdlib/ds/ds_common.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runner/core/memory.h"
#include "runner/script/gc.h"
#include "runner/script/object.h"
#include "runner/stdlib/ds/ds_gc_proxy.h"

namespace {
ZQObjectBase* CreateProxy(int32_t kind, void* container) { return new DS_GCProxy(kind, container); }
void DetachProxy(ZQObjectBase* proxy) { static_cast<DS_GCProxy*>(proxy)->Detach(); }
const DsProxyHooks kOwnProxies{CreateProxy, DetachProxy};

double g_precision = 1e-08;
DsProxyHooks g_proxyHooks = kOwnProxies;
DsRandomIntFn g_randomInt = nullptr;
bool g_accessCheck = true;
}  // namespace

double Ds_Precision() { return g_precision; }
void Ds_SetPrecisionValue(double x) { g_precision = std::fabs(x); }

int Ds_Compare(const RValue* a, const RValue* b) { return RValue_Compare(a, b, g_precision, false); }

void Ds_SetProxyHooks(const DsProxyHooks& hooks) {
  g_proxyHooks = hooks.create != nullptr || hooks.detach != nullptr ? hooks : kOwnProxies;
}

void Ds_EnsureProxy(ZQObjectBase** proxy, int32_t kind, void* container) {
  if (*proxy == nullptr && g_proxyHooks.create != nullptr) *proxy = g_proxyHooks.create(kind, container);
}

void Ds_DetachProxy(ZQObjectBase** proxy) {
  ZQObjectBase* p = *proxy;
  *proxy = nullptr;
  if (p != nullptr && g_proxyHooks.detach != nullptr) g_proxyHooks.detach(p);
}

DsWriteScope::DsWriteScope(ZQObjectBase* proxy) : pushed_(proxy != nullptr) {
  if (pushed_) GC_PushTarget(proxy);
}
DsWriteScope::~DsWriteScope() {
  if (pushed_) GC_PopTargets(1);
}

void Ds_StoreCopy(RValue* slot, const RValue* value, ZQObjectBase** proxy, int32_t kind, void* container) {
  if (Ds_IsCollectable(value)) Ds_EnsureProxy(proxy, kind, container);
  DsWriteScope scope(*proxy);
  RValue_Assign(slot, value);
}

void Ds_StoreMove(RValue* slot, RValue* value, ZQObjectBase** proxy, int32_t kind, void* container) {
  if (Ds_IsCollectable(value)) {
    Ds_EnsureProxy(proxy, kind, container);
    if (*proxy != nullptr) GC_RecordReference(*proxy, value->obj);
  }
  *slot = *value;
  Ds_SetZero(value);
}

void Ds_ReleaseToUndefined(RValue* slot) {
  RValue_Free(slot);
  RValue_InitUndefined(slot);
}

void Ds_ReleaseToZero(RValue* slot) {
  RValue_Free(slot);
  Ds_SetZero(slot);
}

void Ds_SetRandomInt(DsRandomIntFn fn) { g_randomInt = fn; }
DsRandomIntFn Ds_RandomInt() { return g_randomInt; }

void Ds_SetAccessCheck(bool on) { g_accessCheck = on; }
bool Ds_AccessCheck() { return g_accessCheck; }

void Ds_SortIndices(int32_t* order, int32_t count, DsIndexCompare compare, void* context) {
  if (count < 2) return;
  // Bottom-up merge sort into a scratch copy; every merge step writes each
  // index exactly once, so order stays a permutation whatever compare says.
  std::vector<int32_t> scratch(order, order + count);
  const int32_t* src = order;
  int32_t* dst = scratch.data();
  for (int64_t width = 1; width < count; width *= 2) {
    for (int64_t lo = 0; lo < count; lo += 2 * width) {
      const int64_t mid = std::min<int64_t>(lo + width, count);
      const int64_t hi = std::min<int64_t>(lo + 2 * width, count);
      int64_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) dst[k++] = compare(src[j], src[i], context) < 0 ? src[j++] : src[i++];
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    // Publish the finished pass before the next one can throw.
    std::memcpy(order, dst, sizeof(int32_t) * static_cast<size_t>(count));
  }
}

RValue* Ds_ResizeStore(RValue* store, int64_t newCount) {
  if (newCount <= 0) {
    MemoryManager::Free(store);
    return nullptr;
  }
  // A count whose byte size cannot be represented goes down the memory
  // manager's failure path rather than wrapping into a small block.
  if (static_cast<uint64_t>(newCount) > (SIZE_MAX / 2) / sizeof(RValue))
    return static_cast<RValue*>(MemoryManager::ReAlloc(store, SIZE_MAX / 2));
  // ReAlloc zeroes the grown bytes: zero bytes are the number 0.
  return static_cast<RValue*>(MemoryManager::ReAlloc(store, static_cast<size_t>(newCount) * sizeof(RValue)));
}

void Ds_FreeStore(RValue* store) { MemoryManager::Free(store); }
