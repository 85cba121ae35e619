#include "runner/world/run/builtin_families.h"

#include "runner/script/builtins.h"
#include "runner/script/exception.h"
#include "runner/script/js_object.h"
#include "runner/stdlib/buffer/buffer_builtins.h"
#include "runner/stdlib/json/json.h"
#include "runner/stdlib/variable/variable_builtins.h"
#include "runner/world/collision/collision_builtins.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/alarm_builtins.h"
#include "runner/world/events/debug_event.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/files/file_handles.h"
#include "runner/world/files/ini_file.h"
#include "runner/world/extensions/extension_packages.h"
#include "runner/world/interaction/highscore.h"
#include "runner/world/layers/layer_builtins.h"
#include "runner/world/interaction/interaction_builtins.h"
#include "runner/world/motion/motion.h"
#include "runner/world/net/buffer_async.h"
#include "runner/world/net/http_builtins.h"
#include "runner/world/net/zip_builtins.h"
#include "runner/world/rooms/instance_builtins.h"
#include "runner/world/rooms/room_builtins.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/date_builtins.h"
#include "runner/world/run/debug_builtins.h"
#include "runner/world/save_state/save_state.h"

void Register_HighScoreFamily() { Highscore_Load(); }

void Register_GameFamily() {
  Register_CollisionFunctions();
  Register_InstanceFunctions();
  Register_MotionFunctions();
  Register_RoomControlFunctions();
  Register_SaveStateFunctions();
  Register_ProcessControlFunctions();
}

void Register_FileFamily() {
  Register_FileFunctions();  // file handles, file system, file names, process
  Ini_RegisterBuiltins();
  Register_HttpFunctions();
  Register_JsonFunctions();
  Register_ZipFunctions();
  Register_LoadCsvFunction();
}

void Register_InteractionFamily() { Register_InteractionFunctions(); }

void Register_MiscFamily() {
  Event_RegisterBuiltins();
  // The native-library built-ins are absent from store builds.
  if (!CommandLine_Options().steam && !GameFile_Header().storeServices) Register_ExternalFunctions();
  Register_DebugOutputFunctions();
  Register_DebugEventFunction();
  Builtin_Register("debug_get_callstack", F_DebugGetCallstack, 0);
  Register_AlarmFunctions();
  Register_VariableFunctions();
  Register_CollectorSwitchFunctions();
  Register_CollectorSettingsFunctions();
  Register_DateFunctions();
  Register_GameSpeedFunctions();
  Register_ExtensionFunctions();
}

void Register_BuffersFamily() {
  Register_BufferFunctions();
  Register_BufferAsyncFunctions();
}

void Register_QuillonFamily() {
  JSObject_RegisterBuiltins();
  Register_LayerFunctions();
}
