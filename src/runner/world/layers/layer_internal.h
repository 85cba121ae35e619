// List helpers shared by the layer sources (not part of the layer interface).
#pragma once

#include <cstdint>

#include "runner/world/layers/layers.h"

namespace layers_detail {
// Links e after `after` (at the head when null) and counts it.
void LinkElementAfter(CLayer* layer, CLayerElement* e, CLayerElement* after);
void UnlinkElement(CLayer* layer, CLayerElement* e);
void UnlinkLayer(RoomLayers* rl, CLayer* layer);
// A memory-manager copy of text (null for null).
char* CopyText(const char* text);
// An instance depth as a layer depth: truncated, out of range saturates.
int32_t TruncDepth(float depth);
// The tail of the layer built-ins' count error; they pass their names, as
// they are also called straight from C++ (outside a registry call).
inline constexpr char kWrongCount[] = "() - wrong number of arguments";
// The checks the layer built-ins start with: the default result, then the
// argument count (false and the error when it is wrong); wrongCount is the
// whole text.
bool BeginBuiltin(RValue* result, double fallback, int32_t argc, int32_t expected, const char* wrongCount);
}  // namespace layers_detail

// Makes the layer's collector proxy when it has none.
void Layer_EnsureGCProxy(CLayer* layer);
// What else happens once when the pools are made (the global tile mask).
void Layers_OnPoolsCreated();
