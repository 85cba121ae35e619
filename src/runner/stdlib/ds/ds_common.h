// What the data-structure containers share: their kinds, their own
// comparison precision, the collector seams (proxy creation and the write
// barrier bracket), the random source of the shuffles, and a sort that stays
// memory-safe whatever the comparison answers.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class ZQObjectBase;

enum DsKind : int32_t {
  DS_KIND_MAP = 1,
  DS_KIND_LIST = 2,
  DS_KIND_STACK = 3,
  DS_KIND_QUEUE = 4,
  DS_KIND_GRID = 5,
  DS_KIND_PRIORITY = 6,
};

// Marks a nesting built-in puts in a slot's kind word: the number is the
// handle of a map (bit 31) or a list (bit 30) that the container owns.
constexpr uint32_t DS_MARK_MAP = 0x80000000u;
constexpr uint32_t DS_MARK_LIST = 0x40000000u;

// --- Precision ---------------------------------------------------------------
// Containers compare with their own tolerance, apart from the operators'.
double Ds_Precision();
void Ds_SetPrecisionValue(double x);  // stores |x|
// RValue_Compare with the container precision and no ordering errors.
int Ds_Compare(const RValue* a, const RValue* b);
inline bool Ds_Equal(const RValue* a, const RValue* b) { return Ds_Compare(a, b) == 0; }

// Array, struct/method and accessor values are the ones the collector must
// see through a container.
inline bool Ds_IsCollectable(const RValue* v) {
  const uint32_t k = v->Kind();
  return k == KIND_ARRAY || k == KIND_STRUCT || k == KIND_ACCESSOR;
}

// --- Collector seams ---------------------------------------------------------
// How a container's proxy object is made and detached: by default the
// containers' own collector proxy (ds_gc_proxy.h). Tests may install others to
// watch the calls; an empty pair restores the default.
struct DsProxyHooks {
  ZQObjectBase* (*create)(int32_t kind, void* container) = nullptr;
  void (*detach)(ZQObjectBase* proxy) = nullptr;
};
void Ds_SetProxyHooks(const DsProxyHooks& hooks);
// Makes the proxy in *proxy when there is none yet.
void Ds_EnsureProxy(ZQObjectBase** proxy, int32_t kind, void* container);
// Hands the proxy back to the collector and forgets it.
void Ds_DetachProxy(ZQObjectBase** proxy);

// Brackets a store so the write barrier sees the container as the object
// written into (no bracket while the container has no proxy).
class DsWriteScope {
 public:
  explicit DsWriteScope(ZQObjectBase* proxy);
  ~DsWriteScope();
  DsWriteScope(const DsWriteScope&) = delete;
  DsWriteScope& operator=(const DsWriteScope&) = delete;

 private:
  bool pushed_;
};

// Copies value into an owned slot (releasing what it held), making the proxy
// first when the value is collectable.
void Ds_StoreCopy(RValue* slot, const RValue* value, ZQObjectBase** proxy, int32_t kind, void* container);
// Moves an owned value into a slot that holds nothing owned (text readers);
// the source is left the number 0. Runs the barrier for collectable values.
void Ds_StoreMove(RValue* slot, RValue* value, ZQObjectBase** proxy, int32_t kind, void* container);
// Releases a slot and leaves it undefined / the number 0.
void Ds_ReleaseToUndefined(RValue* slot);
void Ds_ReleaseToZero(RValue* slot);
inline void Ds_SetZero(RValue* slot) {
  slot->val = 0.0;
  slot->flags = 0;
  slot->kind = KIND_NUMBER;
}

// --- Random source of the shuffles -------------------------------------------
// Random_Int(n) of the runner's generator: a value in [0, |n|). Shuffles do
// nothing while no source is installed.
using DsRandomIntFn = uint32_t (*)(int32_t n);
void Ds_SetRandomInt(DsRandomIntFn fn);
DsRandomIntFn Ds_RandomInt();

// --- Access-check flag (the grid's mixed-type warnings; on at start) ---------
void Ds_SetAccessCheck(bool on);
bool Ds_AccessCheck();

// --- Sorting -------------------------------------------------------------------
// Orders order[0..count) by compare(a, b, context) (negative: a first). A merge
// sort: any answers of compare, inconsistent ones included, give a
// permutation, and an exception thrown by compare leaves order a permutation.
using DsIndexCompare = int (*)(int32_t a, int32_t b, void* context);
void Ds_SortIndices(int32_t* order, int32_t count, DsIndexCompare compare, void* context);

// --- Memory ------------------------------------------------------------------
// Resizes a value store to newCount slots (new slots the number 0). Only the
// slots beyond the new count must hold nothing owned.
RValue* Ds_ResizeStore(RValue* store, int64_t newCount);
void Ds_FreeStore(RValue* store);
