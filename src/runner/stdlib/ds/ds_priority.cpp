#include "runner/stdlib/ds/ds_priority.h"

#include "runner/stdlib/ds/ds_common.h"

CDS_Priority::CDS_Priority() = default;

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const RValue* value, const RValue* priority) {
  if (count >= valueCapacity || count >= priorityCapacity) {
    const int64_t grown = static_cast<int64_t>(count) + 16;
    values = Ds_ResizeStore(values, grown);
    priorities = Ds_ResizeStore(priorities, grown);
    valueCapacity = priorityCapacity = static_cast<int32_t>(grown);
  }
  Ds_StoreCopy(&values[count], value, &gcProxy, DS_KIND_PRIORITY, this);
  Ds_StoreCopy(&priorities[count], priority, &gcProxy, DS_KIND_PRIORITY, this);
  ++count;
}

int32_t CDS_Priority::FindValueIndex(const RValue* value) const {
  for (int32_t i = 0; i < count; ++i)
    if (Ds_Equal(&values[i], value)) return i;
  return -1;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
  const int32_t i = FindValueIndex(value);
  if (i >= 0) Ds_StoreCopy(&priorities[i], priority, &gcProxy, DS_KIND_PRIORITY, this);
}

void CDS_Priority::RemoveAt(int32_t index) {
  RValue_Free(&values[index]);
  RValue_Free(&priorities[index]);
  const int32_t last = count - 1;
  values[index] = values[last];
  priorities[index] = priorities[last];
  Ds_SetZero(&values[last]);
  Ds_SetZero(&priorities[last]);
  count = last;
}

void CDS_Priority::DeleteValue(const RValue* value) {
  const int32_t i = FindValueIndex(value);
  if (i >= 0) RemoveAt(i);
}

// sign 1: greatest; -1: least. Only a strictly better priority replaces the
// candidate, so the earliest of equal priorities wins.
int32_t CDS_Priority::BestIndex(int sign) const {
  if (count == 0) return -1;
  int32_t best = 0;
  for (int32_t i = 1; i < count; ++i) {
    const int c = Ds_Compare(&priorities[i], &priorities[best]);
    if (sign > 0 ? c > 0 : c < 0) best = i;
  }
  return best;
}

RValue* CDS_Priority::FindMax() {
  const int32_t i = BestIndex(1);
  return i >= 0 ? &values[i] : nullptr;
}

RValue* CDS_Priority::FindMin() {
  const int32_t i = BestIndex(-1);
  return i >= 0 ? &values[i] : nullptr;
}

void CDS_Priority::DeleteBest(RValue* out, int sign) {
  RValue_Free(out);
  Ds_SetZero(out);
  const int32_t i = BestIndex(sign);
  if (i < 0) return;
  RValue_Assign(out, &values[i]);
  RemoveAt(i);
}

void CDS_Priority::DeleteMax(RValue* out) { DeleteBest(out, 1); }
void CDS_Priority::DeleteMin(RValue* out) { DeleteBest(out, -1); }

RValue* CDS_Priority::FindPriority(const RValue* value) {
  const int32_t i = FindValueIndex(value);
  return i >= 0 ? &priorities[i] : nullptr;
}

void CDS_Priority::Clear() {
  for (int32_t i = 0; i < valueCapacity; ++i) RValue_Free(&values[i]);
  for (int32_t i = 0; i < priorityCapacity; ++i) RValue_Free(&priorities[i]);
  Ds_FreeStore(values);
  Ds_FreeStore(priorities);
  values = priorities = nullptr;
  count = valueCapacity = priorityCapacity = 0;
  Ds_DetachProxy(&gcProxy);
}

void CDS_Priority::Copy(const CDS_Priority* source) {
  if (source == this || source == nullptr) return;
  for (int32_t i = 0; i < valueCapacity; ++i) Ds_ReleaseToZero(&values[i]);
  for (int32_t i = 0; i < priorityCapacity; ++i) Ds_ReleaseToZero(&priorities[i]);
  values = Ds_ResizeStore(values, source->valueCapacity);
  priorities = Ds_ResizeStore(priorities, source->priorityCapacity);
  valueCapacity = source->valueCapacity;
  priorityCapacity = source->priorityCapacity;
  if (source->gcProxy != nullptr) Ds_EnsureProxy(&gcProxy, DS_KIND_PRIORITY, this);
  for (int32_t i = 0; i < valueCapacity; ++i)
    Ds_StoreCopy(&values[i], &source->values[i], &gcProxy, DS_KIND_PRIORITY, this);
  for (int32_t i = 0; i < priorityCapacity; ++i)
    Ds_StoreCopy(&priorities[i], &source->priorities[i], &gcProxy, DS_KIND_PRIORITY, this);
  count = source->count;
}
