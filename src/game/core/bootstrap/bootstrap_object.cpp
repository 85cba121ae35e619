// The bootstrap object oInit: created once in the boot room, it sets the
// game-wide defaults every other system reads from the first frame on, and
// the members other code reaches as oInit.<name>, among them the stage
// texture-group switch set_loaded_stage_texgroup.
#include <limits>

#include "game/core/util/util_scripts.h"
#include "runner/script/script_api.h"

ZQ_VAR(__gamemode_current);
ZQ_VAR(_current_frame);
ZQ_VAR(_current_frame_raw);
ZQ_VAR(_fast_collision_tile_layer);
ZQ_VAR(_lua_on);
ZQ_VAR(_switch_swkbd_drawn);
ZQ_VAR(achievement_unlock_queue);
ZQ_VAR(async_handler);
ZQ_VAR(console_is_visible);
ZQ_VAR(coop);
ZQ_VAR(diff_level);
ZQ_VAR(display_surface);
ZQ_VAR(drone_disp_xx);
ZQ_VAR(drone_disp_yy);
ZQ_VAR(drone_master);
ZQ_VAR(error_last_logged);
ZQ_VAR(error_logged_count);
ZQ_VAR(error_text);
ZQ_VAR(error_time);
ZQ_VAR(emitter_music);
ZQ_VAR(emitter_music_bus);
ZQ_VAR(error_type);
ZQ_VAR(execute_later_queue);
ZQ_VAR(file_async_buffer_current);
ZQ_VAR(file_async_cb_current);
ZQ_VAR(file_async_id_current);
ZQ_VAR(file_async_save_queue);
ZQ_VAR(firetrail_do_snap);
ZQ_VAR(flip);
ZQ_VAR(lag_start);
ZQ_VAR(lag_time_start);
ZQ_VAR(last_mouse_timer);
ZQ_VAR(level_name);
ZQ_VAR(level_subname);
ZQ_VAR(loaded_stage_texgroup);
ZQ_VAR(menu_delay);
ZQ_VAR(mouse_on);
ZQ_VAR(music_alt_fade);
ZQ_VAR(music_fade);
ZQ_VAR(music_fade_out_rate);
ZQ_VAR(music_fade_target);
ZQ_VAR(music_id);
ZQ_VAR(music_id_alt);
ZQ_VAR(music_loops);
ZQ_VAR(music_name);
ZQ_VAR(music_start_rate);
ZQ_VAR(music_start_time);
ZQ_VAR(need_reload);
ZQ_VAR(nx_swkbd_buff);
ZQ_VAR(nx_swkbd_surf);
ZQ_VAR(os_type);
ZQ_VAR(pause);
ZQ_VAR(player_color);
ZQ_VAR(player_max_chosen);
ZQ_VAR(player_number);
ZQ_VAR(room_change_last);
ZQ_VAR(screen_rescale_surface);
ZQ_VAR(set_loaded_stage_texgroup);
ZQ_VAR(software_keyboard_visible);
ZQ_VAR(sound_played_last_dist);
ZQ_VAR(sound_played_last_id);
ZQ_VAR(stage_id);
ZQ_VAR(steam_on);
ZQ_VAR(steammultiplayer_join_id);
ZQ_VAR(tileset_final_toggle);
ZQ_VAR(time_stop);
ZQ_FUNC(alarm_set);
ZQ_FUNC(audio_bus_create);
ZQ_FUNC(audio_emitter_bus);
ZQ_FUNC(audio_emitter_create);
ZQ_FUNC(audio_emitter_falloff);
ZQ_FUNC(audio_emitter_free);
ZQ_FUNC(audio_falloff_set_model);
ZQ_FUNC(audio_listener_orientation);
ZQ_FUNC(ds_map_create);
ZQ_FUNC(ds_queue_create);
ZQ_FUNC(ds_queue_destroy);
ZQ_FUNC(int64);
ZQ_FUNC(math_set_epsilon);
ZQ_FUNC(parameter_count);
ZQ_FUNC(parameter_string);
ZQ_FUNC(randomize);
ZQ_FUNC(show_debug_message);
ZQ_FUNC(string_digits);
ZQ_FUNC(texture_prefetch);

using zq::Arg;
using zq::Obj;
using zq::Value;

namespace {

// os_type values: the desktop systems (this build reports 0) and the Switch.
constexpr int32_t OS_WINDOWS = 0;
constexpr int32_t OS_MACOS = 1;
constexpr int32_t OS_LINUX = 6;
constexpr int32_t OS_SWITCH = 21;
// The instance keyword "no instance".
constexpr int32_t NOONE = -4;
// Alarm 9 starts the store achievement sync this many frames after start.
constexpr int32_t ACHIEVEMENT_SYNC_ALARM = 9;
constexpr int32_t ACHIEVEMENT_SYNC_DELAY = 10;
// The epsilon of every real comparison of the game.
constexpr double COMPARE_EPSILON = 0.00001;
// The command-line option naming a Steam lobby to join.
constexpr const char* CONNECT_LOBBY_OPTION = "+connect_lobby";
// Each player slot's pair of colours (red in the low byte), the darker first.
constexpr int32_t kPlayerColours[4][2] = {
    {6710991, 8355839},    // reds
    {12093564, 16760237},  // blues
    {8114927, 7198975},    // yellows
    {8828542, 8708726},    // greens
};

// The distance model of every sound: OpenAL's linear-distance clamped model.
constexpr int32_t AUDIO_FALLOFF_LINEAR_DISTANCE_CLAMPED = 4;
// The game mode of the trials, whose finale group is flushed at every switch.
constexpr int32_t GAMEMODE_TRIALS = 2;
// Texture groups flushed at every stage-group switch.
constexpr const char* ALWAYS_UNLOADED_GROUP = "tg_AlwaysUnloadedTextures";
constexpr const char* TRIALS_FINALE_GROUP = "tg_provTrialsFinale";

bool IsSwitch(const Value& os) { return os == Value(OS_SWITCH); }
bool IsDesktop(const Value& os) { return os == Value(OS_WINDOWS) || os == Value(OS_MACOS) || os == Value(OS_LINUX); }

// "+connect_lobby <digits>" anywhere on the command line names the lobby to
// join; the scan does not stop, so the last valid one wins, and anything
// else (no value, an empty one, other characters) is ignored.
void ReadConnectLobby(CInstance* self, CInstance* other) {
  const int32_t count = zq::Call(zqf_parameter_count, self, other).Int();
  for (int32_t i = 1; i <= count; ++i) {
    const Value word = zq::Call(zqf_parameter_string, self, other, i);
    if (!(word == Value::Constant(CONNECT_LOBBY_OPTION)) || i >= count) continue;
    const Value lobby = zq::Call(zqf_parameter_string, self, other, i + 1);
    if (lobby == Value::Constant("")) continue;
    if (!(zq::Call(zqf_string_digits, self, other, lobby) == lobby)) continue;
    Obj::Global()[zqv_steammultiplayer_join_id] = zq::Call(zqf_int64, self, other, lobby);
  }
}

Value PlayerColours() {
  Value slots = Value::NewArray();
  for (int32_t slot = 0; slot < 4; ++slot) {
    Value pair = Value::NewArray();
    zq::SetElement(pair, 0, Value(kPlayerColours[slot][0]));
    zq::SetElement(pair, 1, Value(kPlayerColours[slot][1]));
    zq::SetElement(slots, slot, pair);
  }
  return slots;
}

}  // namespace

// oInit.set_loaded_stage_texgroup(group, prefetch = true): frees the stage
// texture group loaded last, with the groups no stage keeps, and asks for
// the new one. The same name again does nothing. Self is the bootstrap
// instance (the method is bound to it).
ZQ_SCRIPT(oInit_set_loaded_stage_texgroup) {
  Obj me(self);
  const Value group = Arg(argc, argv, 0);
  Value prefetch = Arg(argc, argv, 1);
  if (prefetch.IsUndefined()) prefetch = true;
  const Value loaded = me[zqv_loaded_stage_texgroup];
  if (group == loaded) return result;
  if (!loaded.IsUndefined()) {
    zq::Call(zqf_show_debug_message, self, other, Value::Constant("unloading old texture group {0}"), loaded);
    zq::CallScript(fkl_Script_texture_flush_group, self, other, loaded);
    zq::CallScript(fkl_Script_texture_flush_group, self, other, Value::Constant(ALWAYS_UNLOADED_GROUP));
    if (Value(Obj::Global()[zqv___gamemode_current]) == Value(GAMEMODE_TRIALS))
      zq::CallScript(fkl_Script_texture_flush_group, self, other, Value::Constant(TRIALS_FINALE_GROUP));
  }
  if (prefetch.Truthy()) {
    zq::Call(zqf_show_debug_message, self, other, Value::Constant("loading new texture group {0}"), group);
    zq::Call(zqf_texture_prefetch, self, other, group);
  }
  me[zqv_loaded_stage_texgroup] = group;
  return result;
}

// Not yet in the Create event, each waiting for the game code it calls:
// the input library's choice of ticked verbs (__input_update_ticking_verbs);
// the player record of `player` (PlayerInfo); the palette-swap shader system
// (pal_swap_init_system); the level file format table
// (_____tamblin_levelformatlib_init); the deferred-work functions
// execute_later and achievement_unlocked; the async handler functions
// register_async_handler and call_async_handler; the multiplayer globals
// (init_multiplayer_globals); the preferences record (prefs_init); the frame
// scheduler (do_on_frame_system_init and _do_on_frame_frame_map); the async
// file functions file_async_save, file_async_load and _file_async_start.
// The Switch's steps (keyboard buffer and surface, system theme, controller
// styles, display width) call platform functions this build does not have;
// they never run here (os_type is 0).
ZQ_EVENT(oInit, Create, 0) {
  Obj me(self);
  Obj global = Obj::Global();
  const Value os = zq::BuiltinVariable(zqv_os_type, self);

  global[zqv__fast_collision_tile_layer] = -1;
  me[zqv_need_reload] = false;
  global[zqv_pause] = false;
  global[zqv_firetrail_do_snap] = true;
  global[zqv_software_keyboard_visible] = false;
  if (IsSwitch(os)) {
    me[zqv_nx_swkbd_buff] = -1;
    me[zqv_nx_swkbd_surf] = -1;
    global[zqv__switch_swkbd_drawn] = false;
  }
  if (IsDesktop(os)) zq::Call(zqf_alarm_set, self, other, ACHIEVEMENT_SYNC_ALARM, ACHIEVEMENT_SYNC_DELAY);

  // The error notice, then the music player's state.
  me[zqv_error_last_logged] = Value::Constant("");
  me[zqv_error_logged_count] = 0;
  me[zqv_error_time] = 0;
  me[zqv_error_type] = 0;
  me[zqv_error_text] = Value::Constant("");
  me[zqv_music_start_time] = 0;
  me[zqv_music_start_rate] = 0.1;
  me[zqv_music_fade_target] = 0;
  me[zqv_music_fade_out_rate] = 0.01;
  me[zqv_music_loops] = 1;

  // Music plays on its own emitter and bus and never fades with distance.
  me[zqv_emitter_music] = zq::Call(zqf_audio_emitter_create, self, other);
  me[zqv_emitter_music_bus] = zq::Call(zqf_audio_bus_create, self, other);
  zq::Call(zqf_audio_emitter_bus, self, other, Value(me[zqv_emitter_music]), Value(me[zqv_emitter_music_bus]));
  constexpr double kNoFalloff = std::numeric_limits<double>::infinity();
  zq::Call(zqf_audio_emitter_falloff, self, other, Value(me[zqv_emitter_music]), kNoFalloff, kNoFalloff, 0);

  me[zqv_lag_start] = -1;
  me[zqv_lag_time_start] = -1;
  global[zqv_room_change_last] = -1;
  global[zqv_tileset_final_toggle] = 0;
  global[zqv_coop] = 0;
  me[zqv_player_number] = 0;
  me[zqv_player_max_chosen] = 0;
  global[zqv_steam_on] = false;

  zq::Call(zqf_math_set_epsilon, self, other, COMPARE_EPSILON);

  // The queues of the execute-later and achievement-notice work. The two
  // functions that fill them (execute_later, achievement_unlocked) join
  // oInit with the deferred-work code.
  me[zqv_execute_later_queue] = zq::Call(zqf_ds_queue_create, self, other);
  me[zqv_achievement_unlock_queue] = zq::Call(zqf_ds_queue_create, self, other);

  me[zqv_async_handler] = Value::NewStruct();

  global[zqv_console_is_visible] = false;
  global[zqv_stage_id] = -1;
  global[zqv_drone_master] = NOONE;
  global[zqv_drone_disp_xx] = 0;
  global[zqv_drone_disp_yy] = 0;
  global[zqv_sound_played_last_dist] = zq::Call(zqf_ds_map_create, self, other);
  global[zqv_sound_played_last_id] = zq::Call(zqf_ds_map_create, self, other);
  me[zqv_flip] = 1;
  me[zqv_last_mouse_timer] = 0;

  // The listener looks into the screen with y up.
  zq::Call(zqf_audio_listener_orientation, self, other, 0, 0, -1, 0, 1, 0);
  zq::Call(zqf_audio_falloff_set_model, self, other, AUDIO_FALLOFF_LINEAR_DISTANCE_CLAMPED);

  me[zqv_screen_rescale_surface] = -1;
  global[zqv_diff_level] = 1;
  global[zqv_menu_delay] = 0;
  global[zqv_mouse_on] = false;
  global[zqv_time_stop] = 0;
  global[zqv_level_name] = Value::Constant("");
  global[zqv_level_subname] = Value::Constant("");
  global[zqv_music_name] = Value::Undefined();
  global[zqv_music_id] = -1;
  global[zqv_music_id_alt] = -1;
  me[zqv_music_fade] = 1;  // silent, so the first music fades in
  me[zqv_music_alt_fade] = 0;
  global[zqv_display_surface] = -1;

  ReadConnectLobby(self, other);
  global[zqv__lua_on] = false;
  global[zqv__current_frame] = 0;
  global[zqv__current_frame_raw] = 0;
  zq::Call(zqf_randomize, self, other);
  me[zqv_player_color] = PlayerColours();

  me[zqv_file_async_id_current] = -1;
  me[zqv_file_async_cb_current] = Value::Undefined();
  me[zqv_file_async_buffer_current] = -1;
  me[zqv_file_async_save_queue] = Value::NewArray();
  me[zqv_loaded_stage_texgroup] = Value::Constant("");
  me[zqv_set_loaded_stage_texgroup] = zq::MakeMethod(fkl_Script_oInit_set_loaded_stage_texgroup, me.Get());
}

// Releases what the Create event made and nothing else owns. The chat
// surface joins this event with the surface built-ins (surface_exists,
// surface_free); the Switch's keyboard buffer and surface are never made here.
ZQ_EVENT(oInit, CleanUp, 0) {
  Obj me(self);
  // Flushes the stage group loaded last; the empty name then asks for a
  // group of that name, which the runner reports as not found.
  zq::CallMethod(Value(me[zqv_set_loaded_stage_texgroup]), self, other, Value::Constant(""));
  zq::Call(zqf_ds_queue_destroy, self, other, Value(me[zqv_execute_later_queue]));
  zq::Call(zqf_ds_queue_destroy, self, other, Value(me[zqv_achievement_unlock_queue]));
  zq::Call(zqf_audio_emitter_free, self, other, Value(me[zqv_emitter_music]));
}
