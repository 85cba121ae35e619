// Debug output, the overlay switch, the game speed and the collector's
// settings as built-ins.
#include "runner/world/run/debug_builtins.h"

#include <cstdio>
#include <cstring>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/object.h"
#include "runner/stdlib/builtin_families.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/game_speed.h"

namespace {

DebuggerQueueFn g_debuggerQueue = nullptr;

// The console writes at most 4095 characters per call, so long texts go out
// in pieces that each fit.
constexpr size_t kLongText = 1024;
constexpr size_t kPiece = 1023;

constexpr uint32_t kOverlayShown = 2;
constexpr uint32_t kOverlayAnyEnabled = 0x40000000;

// A text block from RValue_AppendText, freed on every exit (the text form of
// a struct runs script code, which may throw).
struct ScratchText {
  char* start = nullptr;
  char* cursor = nullptr;
  int capacity = 0;
  ~ScratchText() { MemoryManager::Free(start); }
};

// Prints the text a string built-in makes of the arguments.
void PrintBuilt(BuiltinFunction build, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  RValue text;
  RValue_InitUndefined(&text);
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&text};
  build(&text, self, other, argc, args);
  Debug_PrintValue(&text);
}

ZQ_BUILTIN(F_ShowDebugMessage) {
  (void)result;
  if (argc < 1) return;
  if (argc >= 2 && args[0].Kind() == KIND_STRING) return PrintBuilt(F_String, self, other, argc, args);
  Debug_PrintValue(&args[0]);
}

ZQ_BUILTIN(F_ShowDebugMessageExt) {
  (void)result;
  if (argc < 1 || args[0].Kind() != KIND_STRING) {
    Error_Report("string_build_ext :: argument 0 is not a string");
    return;
  }
  if (argc < 2 || args[1].Kind() != KIND_ARRAY || args[1].arr == nullptr) {
    Error_Report("string_build_ext :: argument 1 is not an array");
    return;
  }
  PrintBuilt(F_StringExt, self, other, 2, args);
}

ZQ_BUILTIN(F_ShowDebugOverlay) {
  (void)result;
  (void)self;
  (void)other;
  builtin::FixedArgs<1> a(args, argc);
  uint32_t& flags = CommandLine_Options().debugOverlayFlags;
  if (Arg_GetBool(a.get(), 0)) {
    flags |= kOverlayShown | kOverlayAnyEnabled;
  } else {
    flags &= ~kOverlayShown;
  }
}

ZQ_BUILTIN(F_GameGetSpeed) {
  (void)self;
  (void)other;
  builtin::FixedArgs<1> a(args, argc);
  const int32_t unit = Arg_GetInt32(a.get(), 0);
  if (!(GameSpeed_Record().fps > 0.0)) {
    builtin::SetReal(result, 0.0);
    return;
  }
  const double fps = GameSpeed_GetFPS();
  builtin::SetReal(result, unit == 0 ? fps : 1000000.0 / fps);
}

ZQ_BUILTIN(F_GameSetSpeed) {
  (void)result;
  (void)self;
  (void)other;
  builtin::FixedArgs<2> a(args, argc);
  const double speed = Arg_GetReal(a.get(), 0);
  const int32_t unit = Arg_GetInt32(a.get(), 1);
  if (speed < 0.0) {
    Error_Report("game_set_speed() - game time can't run backwards");
    return;
  }
  if (speed == 0.0) {
    GameSpeed_SetFPS(0.0);
  } else if (unit == 0) {
    GameSpeed_SetFPS(speed);
  } else if (unit == 1) {
    GameSpeed_SetFPS(1000000.0 / speed);
  }
}

ZQ_BUILTIN(F_GCGetStats) {
  (void)self;
  (void)other;
  (void)argc;
  (void)args;
  GCStats stats;
  GC_GetStats(&stats);
  RValue counts;
  counts.v64 = 0;
  counts.arr = Array_Create();
  counts.flags = 0;
  counts.kind = KIND_ARRAY;
  Array_Resize(counts.arr, GC_GENERATION_COUNT);
  for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g)
    RValue_AssignReal(&counts.arr->elements[g], static_cast<double>(stats.numObjectsInGeneration[g]));

  RValue out;
  RValue_InitUndefined(&out);
  RValue_InitNewStruct(&out);
  ZQObjectBase* s = out.obj;
  s->SetMemberReal("objects_touched", static_cast<double>(stats.objectsTouched));
  s->SetMemberReal("objects_collected", static_cast<double>(stats.objectsCollected));
  s->SetMemberReal("traversal_time", static_cast<double>(stats.traversalTime));
  s->SetMemberReal("collection_time", static_cast<double>(stats.collectionTime));
  s->SetMemberReal("gc_frame", static_cast<double>(stats.gcFrame));
  s->SetMemberReal("generation_collected", static_cast<double>(stats.generationCollected));
  s->SetMemberReal("num_generations", static_cast<double>(stats.numGenerations));
  s->SetMember("num_objects_in_generation", &counts);
  RValue_Free(&counts);
  RValue_Free(result);
  *result = out;
}

ZQ_BUILTIN(F_GCIsEnabled) {
  (void)self;
  (void)other;
  (void)argc;
  (void)args;
  builtin::SetReal(result, GC_IsEnabled() ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_GCTargetFrameTime) {
  (void)result;
  (void)self;
  (void)other;
  builtin::FixedArgs<1> a(args, argc);
  const int64_t target = Arg_GetInt64(a.get(), 0);
  GC_SetTargetFrameTime(target < 0 ? 0 : target);
}

ZQ_BUILTIN(F_GCGetTargetFrameTime) {
  (void)self;
  (void)other;
  (void)argc;
  (void)args;
  RValue_Free(result);
  RValue_InitInt64(result, GC_GetTargetFrameTime());
}

}  // namespace

void Debug_SetDebuggerQueue(DebuggerQueueFn queue) { g_debuggerQueue = queue; }

void Debug_QueueForDebugger(int32_t type, const char* text) {
  if (g_debuggerQueue == nullptr || !GameFile_VersionFlag() || GameFile_Header().quiet) return;
  g_debuggerQueue(type, text);
}

void Debug_PrintValue(const RValue* value) {
  ScratchText scratch;
  const char* text = nullptr;
  if (value->Kind() == KIND_STRING) {
    text = RValue_GetCString(value);
  } else {
    scratch.start = static_cast<char*>(MemoryManager::Alloc(256));
    scratch.start[0] = '\0';
    scratch.cursor = scratch.start;
    scratch.capacity = 256;
    RValue_AppendText(&scratch.cursor, &scratch.start, &scratch.capacity, value);
    text = scratch.start;
  }
  if (text == nullptr) text = "";
  size_t length = std::strlen(text);
  const char* at = text;
  if (length > kLongText) {
    while (length > kPiece) {
      ReleaseConsole().Output("%.*s", static_cast<int>(kPiece), at);
      at += kPiece;
      length -= kPiece;
    }
  }
  ReleaseConsole().Output("%s\n", at);
  Debug_QueueForDebugger(1, text);
}

namespace {
const BuiltinDef kDebugOutputFunctions[] = {
    {"show_debug_message", F_ShowDebugMessage, -1},
    {"show_debug_message_ext", F_ShowDebugMessageExt, 2},
    {"show_debug_overlay", F_ShowDebugOverlay, 1},
};
}  // namespace

void Register_DebugOutputFunctions() { Builtin_RegisterTable(kDebugOutputFunctions); }

void Register_CollectorSettingsFunctions() {
  if (!GameFile_VersionFlag()) return;
  Builtin_Register("gc_is_enabled", F_GCIsEnabled, 0);
  Builtin_Register("gc_get_stats", F_GCGetStats, 0);
  Builtin_Register("gc_target_frame_time", F_GCTargetFrameTime, 1);
  // Registered with one argument, though it reads none.
  Builtin_Register("gc_get_target_frame_time", F_GCGetTargetFrameTime, 1);
}

namespace {
const BuiltinDef kGameSpeedFunctions[] = {
    {"game_set_speed", F_GameSetSpeed, 2},
  // Registered with two arguments; only the unit is read.
    {"game_get_speed", F_GameGetSpeed, 2},
};
}  // namespace

void Register_GameSpeedFunctions() { Builtin_RegisterTable(kGameSpeedFunctions); }

void Register_MiscFunctions() {
  Register_DebugOutputFunctions();
  Register_CollectorSettingsFunctions();
  Register_GameSpeedFunctions();
}
