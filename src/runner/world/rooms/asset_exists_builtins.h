// The existence tests of the object and room tables: object_exists and
// room_exists (1 when the table holds the index, else 0). The game measures
// its tables with them at start-up. Main thread only.
#pragma once

#include <span>

#include "runner/script/builtins.h"

// Both rows; the resource family registers them in its order.
std::span<const BuiltinDef> AssetExists_Builtins();
