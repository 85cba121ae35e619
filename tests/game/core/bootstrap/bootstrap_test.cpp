// The game's start as a player reaches it: the runner on the game's data
// file runs the top-level code of every script asset before the first room,
// the globals hold their defaults, the asset tables are measured, and the
// bootstrap object is created once in the boot room with its defaults.
#include <cmath>
#include <string>
#include <vector>

#include "game/core/bootstrap/game_start_fixture.h"
#include "game/registry/ids.h"
#include "runner/audio/emitters.h"
#include "runner/net/socket.h"
#include "runner/script/builtins.h"
#include "runner/script/code_link.h"
#include "runner/script/exception.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/script.h"
#include "runner/script/test_support.h"
#include "runner/script/world_seam.h"
#include "runner/world/run/main_loop.h"

namespace {

zq::Value Call(const char* name, std::vector<zq::Value> args = {}) {
  int32_t id = -1;
  const BuiltinFunctionEntry* entry = Function_FindByName(name, &id) ? Builtin_Entry(id) : nullptr;
  zq::Value result;
  if (entry == nullptr) {
    ADD_FAILURE() << name << " is not registered";
    return result;
  }
  entry->function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data());
  return result;
}

// What a default must be: a number, a boolean, undefined, a string, or a
// handle of a ds_list / ds_map / ds_queue that exists.
enum class Is { Number, Bool, Undefined, String, List, Map, Queue };
struct Default {
  const char* name;
  Is is;
  double number = 0;
  const char* text = "";
};

void ExpectDefault(const zq::Value& v, const Default& d) {
  SCOPED_TRACE(d.name);
  switch (d.is) {
    case Is::Number:
      EXPECT_EQ(v.Kind(), KIND_NUMBER);
      EXPECT_EQ(v.Real(), d.number);
      break;
    case Is::Bool:
      EXPECT_EQ(v.Kind(), KIND_BOOL);
      EXPECT_EQ(v.Real(), d.number);
      break;
    case Is::Undefined: EXPECT_TRUE(v.IsUndefined()); break;
    case Is::String:
      ASSERT_EQ(v.Kind(), KIND_STRING);
      EXPECT_STREQ(v.Text(), d.text);
      break;
    case Is::List: EXPECT_TRUE(Call("ds_exists", {v, 2}).Truthy()) << "a ds_list"; break;
    case Is::Map: EXPECT_TRUE(Call("ds_exists", {v, 1}).Truthy()) << "a ds_map"; break;
    case Is::Queue: EXPECT_TRUE(Call("ds_exists", {v, 4}).Truthy()) << "a ds_queue"; break;
  }
}

CInstance* TheBootstrapInstance() {
  if (Call("instance_number", {game::obj::oInit}).Real() != 1.0) return nullptr;
  return Instance_FindById(Call("instance_find", {game::obj::oInit, 0}).Int());
}

zq::Value Member(CInstance* instance, const char* name) {
  RValue* v = Self_AsObject(instance)->FindMemberByName(name);
  return v != nullptr ? zq::Value(*v) : zq::Value();
}

}  // namespace

TEST_F(GameStart, ScriptAssetsRunOnceInTheDataFilesOrderBeforeTheFirstRoom) {
  Start();
  // Every asset's top-level code is in the data file's list, in table order.
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < ScriptTable_Count(); ++i) {
    if (std::string(ScriptTable_Entries()[i].name).rfind("fkl_GlobalScript_", 0) == 0) expected.push_back(i);
  }
  EXPECT_EQ(GameFile_GlobalInitScripts(), expected);
  EXPECT_EQ(Script_GlobalInitCount(), static_cast<int32_t>(expected.size()));
  EXPECT_GE(ScriptTable_Find("fkl_GlobalScript_MACROS"), 0);
  // Ran once each: every work list is its own list.
  const double lists[] = {Global("____lua_pop_callback_args_list").Real(), Global("_jellyg_temp_pathing_list").Real(),
                          Global("damager_collision_list").Real(), Global("__explosion_collision_list").Real(),
                          Global("__collision_temp_list").Real()};
  for (size_t i = 0; i < std::size(lists); ++i)
    for (size_t j = i + 1; j < std::size(lists); ++j) EXPECT_NE(lists[i], lists[j]);
}

TEST_F(GameStart, GlobalsHoldTheirDefaults) {
  Start();
  const Default defaults[] = {
      {"to_customobject", Is::Map},
      {"__interactable_outline_surf", Is::Number, -1},
      {"is_customobject", Is::Map},
      {"__array_open", Is::Undefined},
      {"____lua_pop_callback_args_list", Is::List},
      {"_jellyg_temp_pathing_list", Is::List},
      {"damager_collision_list", Is::List},
      {"__explosion_collision_list", Is::List},
      {"title_logo_shown", Is::Bool, 0},
      {"____director_exists", Is::Number, 0},  // a count, not the boolean false
      {"game_seed", Is::Undefined},
      {"_seed_rng", Is::Undefined},
      {"__vfx_bias", Is::Number, 1},
      {"__collision_temp_list", Is::List},
      {"___ui_mode_zoom_scale", Is::Number, 1},
      {"__frameskip", Is::Bool, 0},
      {"___view_l_x", Is::Number, 0},
      {"___view_l_y", Is::Number, 0},
      {"___view_l_x2", Is::Number, 0},
      {"___view_l_y2", Is::Number, 0},
      {"___view_l_w", Is::Number, 20},
      {"___view_l_h", Is::Number, 20},
      {"___view_l_wd", Is::Number, 20},
      {"___view_l_hd", Is::Number, 20},
      {"_current_frame", Is::Number, 0},
      {"_current_frame_raw", Is::Number, 0},
      {"coop", Is::Number, 0},
      // Set again by the bootstrap object.
      {"_fast_collision_tile_layer", Is::Number, -1},
      {"pause", Is::Bool, 0},
      {"firetrail_do_snap", Is::Bool, 1},
      {"software_keyboard_visible", Is::Bool, 0},
      {"room_change_last", Is::Number, -1},
      {"tileset_final_toggle", Is::Number, 0},
      {"steam_on", Is::Bool, 0},
      {"console_is_visible", Is::Bool, 0},
      {"stage_id", Is::Number, -1},
      {"drone_master", Is::Number, -4},
      {"drone_disp_xx", Is::Number, 0},
      {"drone_disp_yy", Is::Number, 0},
      {"sound_played_last_dist", Is::Map},
      {"sound_played_last_id", Is::Map},
      {"diff_level", Is::Number, 1},
      {"menu_delay", Is::Number, 0},
      {"mouse_on", Is::Bool, 0},
      {"time_stop", Is::Number, 0},
      {"level_name", Is::String, 0, ""},
      {"level_subname", Is::String, 0, ""},
      {"music_name", Is::Undefined},
      {"music_id", Is::Number, -1},
      {"music_id_alt", Is::Number, -1},
      {"display_surface", Is::Number, -1},
      {"_lua_on", Is::Bool, 0},
  };
  for (const Default& d : defaults) ExpectDefault(Global(d.name), d);
  // The switch-only global is never set on this build.
  EXPECT_TRUE(Global("_switch_swkbd_drawn").IsUndefined());
  // Asset 12 sets no global: it shortens the sockets' connect time-out from
  // the runner's 50 s.
  EXPECT_EQ(Socket_ConnectConfig().timeoutMs, 4000);
}

TEST_F(GameStart, CarrierMapsNameEveryCarrierOfTheRegistry) {
  Start();
  const zq::Value to = Global("to_customobject");
  const zq::Value is = Global("is_customobject");
  EXPECT_EQ(Call("ds_map_size", {to}).Real(), 13.0);
  EXPECT_EQ(Call("ds_map_size", {is}).Real(), 14.0);
  EXPECT_EQ(Call("ds_map_find_value", {to, game::obj::pNPC}).Real(), game::obj::oCustomObject_pNPC);
  EXPECT_EQ(Call("ds_map_find_value", {to, game::obj::pInteractableChest}).Real(),
            game::obj::oCustomObject_pInteractableChest);
  EXPECT_TRUE(Call("ds_map_find_value", {is, game::obj::oCustomObject}).Truthy());
  EXPECT_TRUE(Call("ds_map_find_value", {is, game::obj::oCustomObject_pBoss}).Truthy());
  EXPECT_TRUE(Call("ds_map_find_value", {is, game::obj::oInit}).IsUndefined()) << "not a carrier";
  // Every carrier of the map is a child of its parent in the data file.
  for (const gamedata::ObjectRow& row : registry.objects) {
    if (row.name.rfind("oCustomObject_", 0) != 0) continue;
    EXPECT_EQ(Call("ds_map_find_value", {to, registry.ObjectIndex(row.parent)}).Real(), row.index) << row.name;
  }
}

TEST_F(GameStart, MacrosMeasuresTheRegistrysTables) {
  Start();
  // The runner's own object follows the registry's, and object_exists sees it.
  EXPECT_EQ(Global("__object_id_max").Real(), game::OBJECT_COUNT + 1);
  EXPECT_EQ(Global("__room_id_max").Real(), game::ROOM_COUNT);
  EXPECT_EQ(Global("__audio_id_max").Real(), game::SOUND_COUNT);
  EXPECT_EQ(Global("__sprite_id_max").Real(), game::SPRITE_COUNT);
}

// A table's bound is one past the first unbroken run from index 1: index 0
// is never asked, so an empty table (or one of only index 0) still gives 1.
// Each kind is cut on its own, so a measurement that asks another kind's
// table shows.
TEST_F(GameStart, MacrosMeasuresTheSoundAndSpriteTablesItFinds) {
  struct Case {
    const char* global;
    std::vector<gamedata::AssetRow> gamedata::Registry::*table;
    size_t rows;
    double bound;
  };
  const Case cases[] = {
      {"__audio_id_max", &gamedata::Registry::sounds, 57, 57},
      {"__audio_id_max", &gamedata::Registry::sounds, 2, 2},
      {"__audio_id_max", &gamedata::Registry::sounds, 1, 1},
      {"__audio_id_max", &gamedata::Registry::sounds, 0, 1},
      {"__sprite_id_max", &gamedata::Registry::sprites, 1000, 1000},
      {"__sprite_id_max", &gamedata::Registry::sprites, 2, 2},
      {"__sprite_id_max", &gamedata::Registry::sprites, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.global) + " of " + std::to_string(c.rows));
    TearDown();
    SetUp();
    gamedata::Registry reg = registry;
    (reg.*c.table).resize(c.rows);
    Start(reg);
    EXPECT_EQ(Global(c.global).Real(), c.bound);
  }
}

// A registry of n objects: the project's, padded with plain objects.
gamedata::Registry WithObjectCount(gamedata::Registry reg, int32_t n) {
  while (static_cast<int32_t>(reg.objects.size()) < n) {
    gamedata::ObjectRow row;
    row.index = static_cast<int32_t>(reg.objects.size());
    row.name = "oPadding" + std::to_string(row.index);
    reg.objects.push_back(row);
  }
  return reg;
}

TEST_F(GameStart, ObjectCountOf799FitsBelowTheCustomObjects) {
  Start(WithObjectCount(registry, 798));  // and the runner's own
  EXPECT_EQ(Global("__object_id_max").Real(), 799.0);
}

TEST_F(GameStart, ObjectCountOf800ReportsTheError) {
  zqdata::DataFile file;
  std::string error;
  ASSERT_TRUE(gamedata::GameData_Build(WithObjectCount(registry, 799), &file, &error)) << error;
  const std::string path = (folder / "data.win").string();
  ASSERT_TRUE(file.WriteFile(path, &error)) << error;
  const char* argv[] = {"zqrunner", "-headless", "-game", path.c_str()};
  ParseCommandLineArgs(4, argv);
  ASSERT_TRUE(Runner_PreInit());
  started = true;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const RunnerStartResult result = Runner_Start();
  const std::string g_reported = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, RUNNER_START_EXIT);
  EXPECT_NE(g_reported.find("increase OBJECT_ID_CUSTOM_START"), std::string::npos) << g_reported;
}

TEST_F(GameStart, BootstrapObjectIsCreatedOnceInTheBootRoomWithItsDefaults) {
  Start();
  EXPECT_EQ(Run_CurrentRoom(), game::room::rBoot);
  CInstance* boot = TheBootstrapInstance();
  ASSERT_NE(boot, nullptr) << "exactly one oInit";
  EXPECT_NE(Object_Get(game::obj::oInit)->flags & OBJECT_PERSISTENT, 0u);
  const Default members[] = {
      {"need_reload", Is::Bool, 0},
      {"error_last_logged", Is::String, 0, ""},
      {"error_logged_count", Is::Number, 0},
      {"error_time", Is::Number, 0},
      {"error_type", Is::Number, 0},
      {"error_text", Is::String, 0, ""},
      {"music_start_time", Is::Number, 0},
      {"music_start_rate", Is::Number, 0.1},
      {"music_fade_target", Is::Number, 0},
      {"music_fade_out_rate", Is::Number, 0.01},
      {"music_loops", Is::Number, 1},
      {"lag_start", Is::Number, -1},
      {"lag_time_start", Is::Number, -1},
      {"player_number", Is::Number, 0},
      {"player_max_chosen", Is::Number, 0},
      {"flip", Is::Number, 1},
      {"last_mouse_timer", Is::Number, 0},
      {"screen_rescale_surface", Is::Number, -1},
      {"music_fade", Is::Number, 1},
      {"music_alt_fade", Is::Number, 0},
      {"file_async_id_current", Is::Number, -1},
      {"file_async_cb_current", Is::Undefined},
      {"file_async_buffer_current", Is::Number, -1},
      {"loaded_stage_texgroup", Is::String, 0, ""},
      {"execute_later_queue", Is::Queue},
      {"achievement_unlock_queue", Is::Queue},
  };
  for (const Default& d : members) ExpectDefault(Member(boot, d.name), d);
  EXPECT_TRUE(Member(boot, "async_handler").IsStruct());
  EXPECT_EQ(Call("array_length", {Member(boot, "file_async_save_queue")}).Real(), 0.0);
  // Desktop build: alarm 9 starts the achievement sync; the switch members stay unset.
  EXPECT_EQ(boot->GetAlarm(9), 10);
  EXPECT_TRUE(Member(boot, "nx_swkbd_buff").IsUndefined());

  // Four player slots, each a darker and a lighter colour.
  const zq::Value colours = Member(boot, "player_color");
  const double expected[4][2] = {{6710991, 8355839}, {12093564, 16760237}, {8114927, 7198975}, {8828542, 8708726}};
  ASSERT_EQ(Call("array_length", {colours}).Real(), 4.0);
  for (int slot = 0; slot < 4; ++slot) {
    const zq::Value pair = Call("array_get", {colours, slot});
    EXPECT_EQ(Call("array_get", {pair, 0}).Real(), expected[slot][0]) << slot;
    EXPECT_EQ(Call("array_get", {pair, 1}).Real(), expected[slot][1]) << slot;
  }
  // Real comparisons use the game's epsilon from here on.
  EXPECT_EQ(Call("math_get_epsilon").Real(), 0.00001);
}

TEST_F(GameStart, BootstrapObjectSetsUpTheMusicEmitterAndTheListener) {
  Start();
  CInstance* boot = TheBootstrapInstance();
  ASSERT_NE(boot, nullptr);
  const zq::Value emitter = Member(boot, "emitter_music");
  const zq::Value bus = Member(boot, "emitter_music_bus");
  ASSERT_TRUE(Call("audio_emitter_exists", {emitter}).Truthy());
  ASSERT_TRUE(bus.IsStruct());
  const zq::Value attached = Call("audio_emitter_get_bus", {emitter});
  ASSERT_TRUE(attached.IsStruct());
  EXPECT_EQ(attached.obj, bus.obj) << "the emitter plays into its own bus";
  // Music never fades with distance.
  const CEmitter* e = Audio_EmitterAt(emitter.Int());
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(std::isinf(e->falloffRef) && e->falloffRef > 0);
  EXPECT_TRUE(std::isinf(e->falloffMax) && e->falloffMax > 0);
  EXPECT_EQ(e->falloffFactor, 0.0f);
  // The listener looks into the screen (its start value looks out of it).
  const AudioListener* listener = Audio_Listener();
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->lookatZ, -1.0f);
  EXPECT_EQ(listener->upY, 1.0f);
  EXPECT_EQ(Audio_GetFalloffModelConstant(), 0xD004) << "OpenAL's linear distance, clamped";
}

// Each step calls oInit.set_loaded_stage_texgroup in turn; what it prints
// on the debug console and the group it records afterwards.
struct TexgroupStep {
  const char* what;
  std::vector<zq::Value> args;
  std::vector<std::string> printed;
  std::vector<std::string> notPrinted;
  const char* loaded;
};

TEST_F(GameStart, StageTextureGroupSwitchFlushesTheOldGroupAndRecordsTheNew) {
  Start();
  CInstance* boot = TheBootstrapInstance();
  ASSERT_NE(boot, nullptr);
  const zq::Value method = Member(boot, "set_loaded_stage_texgroup");
  ASSERT_TRUE(method.IsStruct()) << "a method value";
  const TexgroupStep steps[] = {
      {"the first switch unloads the empty name",
       {zq::Value::Constant("tg_Stage_a")},
       {"unloading old texture group \n", "loading new texture group tg_Stage_a\n",
        "texture_prefetch(): Texture group tg_Stage_a not found"},
       {},
       "tg_Stage_a"},
      {"the same name again does nothing, whatever the prefetch",
       {zq::Value::Constant("tg_Stage_a"), false},
       {},
       {"texture group"},
       "tg_Stage_a"},
      {"no prefetch: the old group goes, the new one is only recorded",
       {zq::Value::Constant("tg_Stage_b"), false},
       {"unloading old texture group tg_Stage_a\n"},
       {"loading new", "texture_prefetch()"},
       "tg_Stage_b"},
      {"prefetch given as true",
       {zq::Value::Constant("tg_Stage_c"), true},
       {"unloading old texture group tg_Stage_b\n", "loading new texture group tg_Stage_c\n"},
       {},
       "tg_Stage_c"},
  };
  for (const TexgroupStep& step : steps) {
    SCOPED_TRACE(step.what);
    testing::internal::CaptureStdout();
    zq::Value args[2];
    for (size_t i = 0; i < step.args.size(); ++i) args[i] = step.args[i];
    switch (step.args.size()) {
      case 1: zq::CallMethod(method, boot, boot, args[0]); break;
      default: zq::CallMethod(method, boot, boot, args[0], args[1]); break;
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    for (const std::string& line : step.printed) EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
    for (const std::string& text : step.notPrinted) EXPECT_EQ(printed.find(text), std::string::npos) << text << "\n" << printed;
    const zq::Value loaded = Member(boot, "loaded_stage_texgroup");
    ASSERT_EQ(loaded.Kind(), KIND_STRING);
    EXPECT_STREQ(loaded.Text(), step.loaded);
  }
}

struct LobbyCase {
  const char* what;
  std::vector<std::string> words;
  bool set;
  int64_t id;
};

TEST_F(GameStart, ConnectLobbyOptionNamesTheLobbyToJoin) {
  const LobbyCase cases[] = {
      {"digits", {"+connect_lobby", "123"}, true, 123},
      {"the last valid one wins", {"+connect_lobby", "5", "+connect_lobby", "77"}, true, 77},
      {"a bad one after a good one", {"+connect_lobby", "5", "+connect_lobby", "12a"}, true, 5},
      {"letters", {"+connect_lobby", "abc"}, false, 0},
      {"digits then letters", {"+connect_lobby", "12a"}, false, 0},
      {"last on the line", {"+connect_lobby"}, false, 0},
  };
  for (const LobbyCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Start(c.words);
    const zq::Value id = Global("steammultiplayer_join_id");
    if (c.set) {
      ASSERT_EQ(id.Kind(), KIND_INT64);
      EXPECT_EQ(id.Int64(), c.id);
    } else {
      EXPECT_TRUE(id.IsUndefined());
    }
  }
}

TEST_F(GameStart, BootstrapCleanUpReleasesWhatItMade) {
  Start();
  CInstance* boot = TheBootstrapInstance();
  ASSERT_NE(boot, nullptr);
  const zq::Value queues[] = {Member(boot, "execute_later_queue"), Member(boot, "achievement_unlock_queue")};
  ASSERT_FALSE(queues[0] == queues[1]) << "two queues";
  const zq::Value emitter = Member(boot, "emitter_music");
  zq::CallMethod(Member(boot, "set_loaded_stage_texgroup"), boot, boot, zq::Value::Constant("tg_Stage_a"), false);
  testing::internal::CaptureStdout();
  Call("instance_destroy", {zq::Value(boot->id)});
  const std::string printed = testing::internal::GetCapturedStdout();
  for (const zq::Value& q : queues) EXPECT_FALSE(Call("ds_exists", {q, 4}).Truthy()) << q.Real();
  EXPECT_FALSE(Call("audio_emitter_exists", {emitter}).Truthy());
  // The stage group goes with it; the empty name is then asked for.
  EXPECT_NE(printed.find("unloading old texture group tg_Stage_a\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("texture_prefetch(): Texture group  not found"), std::string::npos) << printed;
}
