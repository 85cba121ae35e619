// DS_GCProxy: the collected object that stands for one container in the
// garbage collector. It sits in the global object container (a root) while
// its container lives and marks every value the container holds, so a struct,
// array or method kept only in a ds_* container is never collected under it.
#pragma once

#include <cstdint>

#include "runner/script/object.h"

class DS_GCProxy : public ZQObjectBase {
 public:
  DS_GCProxy(int32_t kind, void* container);
  // Freed while its container still lives (every object freed at once, as at
  // a restart): the container forgets it, so it never detaches a freed proxy.
  ~DS_GCProxy() override;

  bool Mark() override;
  // The container is going away or was cleared: forget it and stop being a
  // root; the collector frees the proxy later.
  void Detach();

  int32_t kind;  // DsKind, -1 once detached
  void* container;
};
