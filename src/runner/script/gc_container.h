// GCObjectContainer: a set of objects that the collector keeps alive as long
// as the container itself lives. The global container (gc.h) is one.
#pragma once

#include "runner/script/object.h"

class GCObjectContainer : public ZQObjectBase {
 public:
  GCObjectContainer();
  ~GCObjectContainer() override;

  PtrMap<ZQObjectBase> members;  // key and value are both the held object

  // Adds object (with the write barrier); adding it twice keeps one entry.
  void Add(ZQObjectBase* object);
  // Removes object, then shrinks the map when it is under a quarter full.
  // False when it was not held.
  bool Remove(ZQObjectBase* object);
  bool Contains(const ZQObjectBase* object) const;
  int32_t Count() const { return members.used; }

  bool Mark() override;
};
