// The alarm built-ins, the collector switches and the legacy calls of native
// library functions (external_*).
// The native library table behind external_* is in
// runner/world/extensions/native_library.h.
#pragma once

#include <cstdint>
#include <string>

#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"

class CInstance;

ZQ_BUILTIN(F_AlarmGet);
ZQ_BUILTIN(F_AlarmSet);
ZQ_BUILTIN(F_GcCollect);
ZQ_BUILTIN(F_GcEnable);
ZQ_BUILTIN(F_ExternalDefine);
ZQ_BUILTIN(F_ExternalCall);
ZQ_BUILTIN(F_ExternalFree);

// alarm_set (2), alarm_get (1).
void Register_AlarmFunctions();
// external_define (-1), external_call (-1), external_free (1); the runner
// leaves them out when store services are on.
void Register_ExternalFunctions();
// gc_collect (0), gc_enable (1).
void Register_CollectorSwitchFunctions();
