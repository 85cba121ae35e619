// Containers of objects kept alive by the collector.
#include "runner/script/gc_container.h"

#include "runner/script/gc.h"

namespace {
int32_t ContainerSizeAtLeast(int32_t n) {
  int32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}
}  // namespace

GCObjectContainer::GCObjectContainer() : ZQObjectBase(0, KIND_UNSET) {
  members.Init(8);
  objectKind = OBJECT_KIND_CONTAINER;
  GC_Register(this);
}

GCObjectContainer::~GCObjectContainer() { members.Free(); }

void GCObjectContainer::Add(ZQObjectBase* object) {
  if (object == nullptr) return;
  if (members.entries == nullptr) members.Init(8);
  members.Insert(object, object);
  GC_RecordReference(this, object);
}

bool GCObjectContainer::Remove(ZQObjectBase* object) {
  if (object == nullptr || !members.Remove(object)) return false;
  if (members.used * 4 < members.size) {
    int32_t size = ContainerSizeAtLeast(static_cast<int32_t>(members.used * 1.6666666));
    if (size < 8) size = 8;
    if (size < members.size) {
      PtrMap<ZQObjectBase> old = members;
      members.callback = nullptr;
      members.Init(size);
      for (int32_t i = 0; i < old.size; ++i) {
        if (old.entries[i].hash == 0) continue;
        if (old.callback != nullptr) old.callback(old.entries[i].key, &old.entries[i]);
        members.Insert(old.entries[i].key, old.entries[i].value);
      }
      members.callback = old.callback;
      old.Free();
    }
  }
  return true;
}

bool GCObjectContainer::Contains(const ZQObjectBase* object) const {
  return object != nullptr && members.Find(object) != nullptr;
}

bool GCObjectContainer::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  for (int32_t i = 0; i < members.size; ++i)
    if (members.entries[i].hash != 0) GC_QueueMark(members.entries[i].value, false);
  return true;
}
