// The collector proxies of the ds containers (object kind 7): made the first
// time a container stores an array, struct, method or accessor, rooted in the
// global container until the container is cleared or destroyed.
#pragma once

#include <cstdint>

class ZQObjectBase;

// Installs the proxy hooks into the containers (the family registration does).
void DsGCProxy_Install();
// The container kind a proxy stands for (1..6), -1 once detached.
int32_t DsGCProxy_Kind(const ZQObjectBase* proxy);
