// The time-source built-ins ("Time.." family): creating, controlling,
// querying and destroying sources under the global and game roots, call_later
// and call_cancel under the call_later root, and the bpm conversions.
#pragma once

#include "runner/script/builtins.h"

// Registers the 21 built-ins in their fixed order.
void Register_TimeSourceFunctions();
