// debug_event: the developer switch. Its text names a command (only a prefix
// of each key is compared, so "DumpMe" acts as "DumpMemory"); the result is
// a struct with the command's answers. The switches it sets last for the
// process. Main thread only.
#pragma once

#include <cstdint>

#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"

class CInstance;

ZQ_BUILTIN(F_DebugEvent);

// debug_event (-1).
void Register_DebugEventFunctions();
// The older name, for callers not yet moved to the one naming.
inline void Register_DebugEventFunction() { Register_DebugEventFunctions(); }

// The resource counts of subsystems that keep their own tables. Each hook
// returns the number of live items and, through the out arguments (never
// null), the highest live index (-1 when none) and the table length. A
// subsystem fills its entry when it starts; an empty entry counts 0 items.
using ResourceCountFn = int32_t (*)(int32_t* highest, int32_t* length);
struct DebugResourceHooks {
  ResourceCountFn surfaces = nullptr;
  ResourceCountFn audioEmitters = nullptr;
  ResourceCountFn particleSystems = nullptr;
  ResourceCountFn particleEmitters = nullptr;
  ResourceCountFn particleTypes = nullptr;
  ResourceCountFn timeSources = nullptr;
  ResourceCountFn sprites = nullptr;
  ResourceCountFn fonts = nullptr;
  ResourceCountFn timelines = nullptr;
};
DebugResourceHooks& Debug_ResourceHooks();

// Paths in the path table (slots that hold a path, not the table length).
int32_t Path_CountLive();

// The switches only debug_event changes.
// "VMBadRefsIgnore" / "VMBadRefsCrash": unresolvable references in
// interpreted code give undefined quietly while this is on.
bool Debug_BadRefsIgnored();
// "BreakOnError": the error dialog breaks into an attached debugger first.
// debug_event installs this as the dialog backend's breakOnError when that
// is empty.
bool Debug_BreakOnError();
// Both back to off (tests).
void Debug_ResetSwitches();

// The process's private resident memory in bytes, or -1 when the system
// cannot tell.
int64_t Debug_PrivateMemoryBytes();
