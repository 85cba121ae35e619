// The built-in families whose members come from several areas of the runner.
#include "runner/world/run/builtin_families.h"

#include <span>

#include "runner/script/builtins.h"
#include "runner/script/exception.h"
#include "runner/script/js_object.h"
#include "runner/stdlib/buffer/buffer_builtins.h"
#include "runner/stdlib/gif/gif_capture.h"
#include "runner/stdlib/json/json.h"
#include "runner/stdlib/variable/variable_builtins.h"
#include "runner/world/collision/collision_builtins.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/alarm_builtins.h"
#include "runner/world/os/os_builtins.h"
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

namespace {

// The game family in its fixed order: a member's index in the built-in
// table follows from it. Each member's function and registered count come
// from its area's table.
const char* const kGameFamily[] = {
    "move_random", "place_free", "place_empty", "place_meeting", "place_snapped", "move_snap",
    "move_towards_point", "move_contact_solid", "move_contact_all", "move_outside_solid", "move_outside_all",
    "move_and_collide", "move_bounce_solid", "move_bounce_all", "move_wrap", "motion_set", "motion_add",
    "distance_to_point", "distance_to_object", "path_start", "path_end", "mp_linear_step", "mp_linear_path",
    "mp_linear_step_object", "mp_linear_path_object", "mp_potential_settings", "mp_potential_step",
    "mp_potential_path", "mp_potential_step_object", "mp_potential_path_object", "mp_grid_create",
    "mp_grid_destroy", "mp_grid_clear_all", "mp_grid_clear_cell", "mp_grid_clear_rectangle", "mp_grid_add_cell",
    "mp_grid_get_cell", "mp_grid_add_rectangle", "mp_grid_add_instances", "mp_grid_path", "mp_grid_draw",
    "mp_grid_to_ds_grid", "collision_point", "collision_point_list", "collision_rectangle",
    "collision_rectangle_list", "collision_circle", "collision_circle_list", "collision_ellipse",
    "collision_ellipse_list", "collision_line", "collision_line_list", "instance_find", "instance_exists",
    "instance_number", "instance_position", "instance_position_list", "instance_nearest", "instance_furthest",
    "instance_place", "instance_place_list", "instance_create_depth", "instance_create_layer", "instance_copy",
    "instance_change", "instance_destroy", "position_empty", "position_meeting", "position_destroy",
    "position_change", "instance_id_get", "instance_deactivate_all", "instance_deactivate_object",
    "instance_deactivate_region", "instance_activate_all", "instance_activate_object",
    "instance_activate_region", "room_goto", "room_goto_previous", "room_goto_next", "room_previous",
    "room_next", "room_restart", "game_end", "game_restart", "game_load", "game_save", "game_save_buffer",
    "game_load_buffer", "game_change", "transition_define", "transition_exists", "sleep",
    "scheduler_resolution_set", "scheduler_resolution_get", "point_in_rectangle", "point_in_triangle",
    "point_in_circle", "rectangle_in_rectangle", "rectangle_in_triangle", "rectangle_in_circle",
};

}  // namespace

void Register_GameFamily() {
  const std::span<const BuiltinDef> areas[] = {Motion_Builtins(), Collision_Builtins(), Instance_Builtins(),
                                               RoomControl_Builtins(), SaveState_Builtins()};
  for (const char* name : kGameFamily) {
    for (std::span<const BuiltinDef> area : areas) {
      if (const BuiltinDef* row = BuiltinDef_Find(area, name)) {
        Builtin_Register(row->name, row->function, row->argumentCount);
        break;
      }
    }
  }
}

void Register_FileFamily() {
  Register_FileFunctions();  // file handles, file system, file names, process
  Register_IniFunctions();
  Register_HttpFunctions();
  Register_JsonFunctions();
  Register_ZipFunctions();
  Register_LoadCsvFunctions();
}

void Register_InteractionFamily() { Register_InteractionFunctions(); }

void Register_MiscFamily() {
  Register_EventFunctions();
  // The native-library built-ins are absent from store builds.
  if (!CommandLine_Options().steam && !GameFile_Header().storeServices) Register_ExternalFunctions();
  Register_DebugOutputFunctions();
  Register_DebugEventFunctions();
  Builtin_Register("debug_get_callstack", F_DebugGetCallstack, 0);
  if (GameFile_VersionFlag()) Register_GifFunctions();
  Register_AlarmFunctions();
  Register_VariableFunctions();
  Register_CollectorSwitchFunctions();
  Register_CollectorSettingsFunctions();
  Register_DateFunctions();
  Register_GameSpeedFunctions();
  Register_ExtensionFunctions();
  Register_ClipboardFunctions();
}

void Register_BuffersFamily() {
  Register_BufferFunctions();
  Register_BufferAsyncFunctions();
}

void Register_QuillonFamily() {
  Register_OsFunctions();
  Register_JSObjectFunctions();
  Register_LayerFunctions();
}
