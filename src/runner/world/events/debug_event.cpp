// debug_event: memory figures, resource counts, and the developer switches
// (script-call trace, collector thread, debugger output, break-on-error).
#include "runner/world/events/debug_event.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/gc.h"
#include "runner/script/object.h"
#include "runner/script/world_seam.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/world/events/error_dialog.h"
#include "runner/world/motion/motion_grid.h"
#include "runner/world/motion/path.h"
#include "runner/world/rooms/room.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/debug_builtins.h"

namespace {

DebugResourceHooks g_resourceHooks;
bool g_badRefsIgnored = false;
bool g_breakOnError = false;

enum Command {
  CMD_DUMP_MEMORY,
  CMD_CRASH_NOW,
  CMD_GG_CALLBACK,
  CMD_TRACE_ON,
  CMD_TRACE_OFF,
  CMD_BAD_REFS_IGNORE,
  CMD_BAD_REFS_CRASH,
  CMD_GC_THREAD_ON,
  CMD_GC_THREAD_OFF,
  CMD_OUTPUT_DEBUG_ON,
  CMD_OUTPUT_DEBUG_OFF,
  CMD_BREAK_ON_ERROR,
  CMD_RESOURCE_COUNTS,
  CMD_GET_USED_MEM,
  CMD_NONE,
};

// Keys in match order, each with the number of characters compared: a text
// only has to begin with that much of the key.
struct Key {
  const char* key;
  size_t compared;
  Command command;
};
constexpr Key kKeys[] = {
    {"DumpMemory", 6, CMD_DUMP_MEMORY},
    {"CrashNow", 8, CMD_CRASH_NOW},
    {"gg_callback", 11, CMD_GG_CALLBACK},
    {"VMTraceOn", 9, CMD_TRACE_ON},
    {"VMTraceOff", 10, CMD_TRACE_OFF},
    {"VMBadRefsIgnore", 15, CMD_BAD_REFS_IGNORE},
    {"VMBadRefsCrash", 14, CMD_BAD_REFS_CRASH},
    {"MultithreadGCOn", 15, CMD_GC_THREAD_ON},
    {"MultithreadGCOff", 15, CMD_GC_THREAD_OFF},
    {"OutputDebugOn", 13, CMD_OUTPUT_DEBUG_ON},
    {"OutputDebugOff", 14, CMD_OUTPUT_DEBUG_OFF},
    {"BreakOnError", 12, CMD_BREAK_ON_ERROR},
    {"ResourceCounts", 14, CMD_RESOURCE_COUNTS},
    {"GetUsedMem", 10, CMD_GET_USED_MEM},
};

Command MatchCommand(const char* text) {
  for (const Key& k : kKeys)
    if (std::strncmp(text, k.key, k.compared) == 0) return k.command;
  return CMD_NONE;
}

void AddMemoryFigure(void* context, const char* name, int64_t value) {
  static_cast<ZQObjectBase*>(context)->SetMemberInt64(name, value);
}

// One kind of the resource report: the members "<prefix>Count" and, for
// kinds that report table figures, "<prefix>MaxIndex" and
// "<prefix>ArrayAllocatedSize"; the printed line carries the count.
void AddCounts(ZQObjectBase* out, bool quiet, const char* prefix, const char* line, ResourceCountFn fn,
               bool withTable) {
  int32_t highest = -1;
  int32_t length = 0;
  const int32_t count = fn != nullptr ? fn(&highest, &length) : 0;
  char name[64];
  std::snprintf(name, sizeof name, "%sCount", prefix);
  out->SetMemberReal(name, count);
  if (withTable) {
    std::snprintf(name, sizeof name, "%sMaxIndex", prefix);
    out->SetMemberReal(name, highest);
    std::snprintf(name, sizeof name, "%sArrayAllocatedSize", prefix);
    out->SetMemberReal(name, length);
  }
  if (!quiet) DebugConsole().Output(line, count);
}

int32_t CountPaths(int32_t* highest, int32_t* length) {
  *highest = -1;
  *length = Path_Count();
  return Path_CountLive();
}

int32_t CountRooms(int32_t* highest, int32_t* length) {
  *highest = -1;
  *length = Room_Count();
  return Room_Count();
}

void ResourceCounts(ZQObjectBase* out, bool quiet) {
  if (!quiet) DebugConsole().Output("Resource Counts\n");
  const DebugResourceHooks& h = g_resourceHooks;
  AddCounts(out, quiet, "list", "DS Lists: %d\n", DsList_Count, true);
  AddCounts(out, quiet, "map", "DS Maps: %d\n", DsMap_Count, true);
  AddCounts(out, quiet, "queue", "DS Queues: %d\n", DsQueue_Count, true);
  AddCounts(out, quiet, "grid", "DS Grids: %d\n", DsGrid_Count, true);
  AddCounts(out, quiet, "priority", "DS Priority: %d\n", DsPriority_Count, true);
  AddCounts(out, quiet, "stack", "DS Stacks: %d\n", DsStack_Count, true);
  AddCounts(out, quiet, "mpGrid", "MP Grids: %d\n", MpGrid_CountLive, true);
  AddCounts(out, quiet, "buffer", "Buffers: %d\n", Buffer_CountLive, true);
  AddCounts(out, quiet, "surface", "Surfaces: %d\n", h.surfaces, false);
  AddCounts(out, quiet, "audioEmitter", "Audio Emitters: %d\n", h.audioEmitters, true);
  AddCounts(out, quiet, "partSystem", "Particle Systems: %d\n", h.particleSystems, true);
  AddCounts(out, quiet, "partEmitter", "Particle Emitters: %d\n", h.particleEmitters, false);
  AddCounts(out, quiet, "partType", "Particle Types: %d\n", h.particleTypes, true);
  AddCounts(out, quiet, "timeSource", "Time Sources: %d\n", h.timeSources, false);
  AddCounts(out, quiet, "sprite", "Sprites: %d\n", h.sprites, false);
  AddCounts(out, quiet, "path", "Paths: %d\n", CountPaths, false);
  AddCounts(out, quiet, "font", "Fonts: %d\n", h.fonts, false);
  AddCounts(out, quiet, "room", "Rooms: %d\n", CountRooms, false);
  AddCounts(out, quiet, "timeline", "Timelines: %d\n", h.timelines, false);
  if (const CRoom* room = Room_Current()) {
    out->SetMemberReal("instanceCount", room->activeCount);
    if (!quiet) DebugConsole().Output("Instances: %d\n", room->activeCount);
  }
}

// The runner's crash path: abort raises SIGABRT, which the installed crash
// handler turns into the script stack and a crash report. Console text is
// flushed first so the lines before the crash are not lost.
[[noreturn]] void CrashNow() {
  std::fflush(nullptr);
  std::abort();
}

}  // namespace

DebugResourceHooks& Debug_ResourceHooks() { return g_resourceHooks; }

int32_t Path_CountLive() {
  int32_t count = 0;
  const int32_t length = Path_Count();
  for (int32_t i = 0; i < length; ++i)
    if (Path_Exists(i)) ++count;
  return count;
}

bool Debug_BadRefsIgnored() { return g_badRefsIgnored; }
bool Debug_BreakOnError() { return g_breakOnError; }

void Debug_ResetSwitches() {
  g_badRefsIgnored = false;
  g_breakOnError = false;
}

int64_t Debug_PrivateMemoryBytes() {
  // statm: size, resident, shared, ... in pages; resident pages not shared
  // with other processes are this process's own.
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return -1;
  unsigned long long size = 0;
  unsigned long long resident = 0;
  unsigned long long shared = 0;
  const int read = std::fscanf(file, "%llu %llu %llu", &size, &resident, &shared);
  std::fclose(file);
  const long page = sysconf(_SC_PAGESIZE);
  if (read != 3 || page <= 0 || shared > resident) return -1;
  return static_cast<int64_t>((resident - shared) * static_cast<unsigned long long>(page));
}

ZQ_BUILTIN(F_DebugEvent) {
  builtin::FixedArgs<1> a(args, argc);
  const char* text = Arg_GetString(a.get(), 0);
  if (text == nullptr) text = "";
  MemoryTracker_AddEvent("%s", text);
  const bool quiet = argc == 2 && Arg_GetBool(args, 1);

  RValue out;
  RValue_InitUndefined(&out);
  RValue_InitNewStruct(&out);
  ZQObjectBase* s = out.obj;
  // Hand the struct over before any command runs, so nothing is lost when one
  // of them reports an error.
  RValue_Free(result);
  *result = out;

  switch (MatchCommand(text)) {
    case CMD_DUMP_MEMORY:
      MemoryManager::GetStats(AddMemoryFigure, s, quiet);
      break;
    case CMD_CRASH_NOW:
      CrashNow();
    case CMD_GG_CALLBACK:
    case CMD_NONE:
      break;
    case CMD_TRACE_ON:
      CommandLine_Options().trace = true;
      break;
    case CMD_TRACE_OFF:
      CommandLine_Options().trace = false;
      break;
    case CMD_BAD_REFS_IGNORE:
      g_badRefsIgnored = true;
      break;
    case CMD_BAD_REFS_CRASH:
      g_badRefsIgnored = false;
      break;
    case CMD_GC_THREAD_ON:
      GC_SetThreadMode(true);
      break;
    case CMD_GC_THREAD_OFF:
      GC_SetThreadMode(false);
      break;
    case CMD_OUTPUT_DEBUG_ON:
    case CMD_OUTPUT_DEBUG_OFF: {
      const bool on = MatchCommand(text) == CMD_OUTPUT_DEBUG_ON;
      CommandLine_Options().outputDebugString = on;
      Console_Settings().outputDebugString = on;
      break;
    }
    case CMD_BREAK_ON_ERROR:
      g_breakOnError = true;
      if (ErrorDialog_Backend().breakOnError == nullptr) ErrorDialog_Backend().breakOnError = Debug_BreakOnError;
      break;
    case CMD_RESOURCE_COUNTS:
      ResourceCounts(s, quiet);
      break;
    case CMD_GET_USED_MEM:
      s->SetMemberInt64("usedMem", Debug_PrivateMemoryBytes());
      break;
  }
  if (!quiet) Debug_QueueForDebugger(1, text);
}

void Register_DebugEventFunctions() { Builtin_Register("debug_event", F_DebugEvent, -1); }
