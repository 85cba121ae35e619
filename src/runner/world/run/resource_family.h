// The resource family of built-ins: the one routine that registers it, in
// its fixed order, with each name's registered argument count. The handlers
// live with the tables they reach (paths and the object and room tests here,
// fonts and texture groups in the graphics layer, sprites and the asset
// lookup in the asset library); each library offers its rows, and a name no
// library offers is not registered. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "runner/script/builtins.h"

// One name of the family, in registration order.
struct ResourceFamilyRow {
  const char* name;
  int32_t argumentCount;  // as registered: -1 any number
  bool versionFlagOnly;   // registered only with the 2.x behaviour
};
std::span<const ResourceFamilyRow> ResourceFamily_Rows();

// Offers an area's built-ins: rows whose names the family holds are
// registered with it, the rest are ignored. A table offered again (an
// installer run by a restart) is kept once.
void Resource_OfferBuiltins(std::span<const BuiltinDef> rows);

// Registers the family (the header scan's "Resource.." step): every row whose
// handler is offered, skipping the 2.x-only rows without the 2.x behaviour.
void Register_ResourceFunctions();
