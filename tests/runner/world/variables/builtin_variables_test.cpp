// The built-in variables: registration order and counts, the conversion and
// rounding rules, room records with out-of-range indices, the global
// values with side effects (room speed, lives, health), script arguments,
// and the instance variables through the variable access path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "runner/script/array.h"
#include "runner/script/error.h"
#include "runner/script/instance.h"
#include "runner/script/test_support.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/events/world_events_fixture.h"
#include "runner/input/input_main.h"
#include "runner/input/input_state.h"
#include "runner/world/run/game_speed.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"
#include "runner/world/variables/builtin_variables.h"

using ::testing::HasSubstr;
using zqtest::ExpectNoScriptError;
using zqtest::ExpectScriptError;
using zqtest::Number;

namespace {

constexpr const char* kLivesEvent = "fkl_Object_oVars_Other_6";
constexpr const char* kHealthEvent = "fkl_Object_oVars_Other_9";

void EnsureVarsEvents() {
  if (ScriptTable_Find(kLivesEvent) >= 0 && ScriptTable_Find(kHealthEvent) >= 0) return;
  ScriptTable_Register(kLivesEvent, &evt::Record<20>);
  ScriptTable_Register(kHealthEvent, &evt::Record<21>);
  const char* error = nullptr;
  ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
}

struct BuiltinVariablesTest : WorldEventsFixture {
  void SetUp() override {
    WorldEventsFixture::SetUp();
    EnsureVarsEvents();
    Runner_InitGameState();
    BuiltinVariables_ResetState();
    Variables_Install();
    MakeObject(0, "oVars", -1, {{EVENT_OTHER, 6, kLivesEvent}, {EVENT_OTHER, 9, kHealthEvent}});
  }
  void TearDown() override {
    BuiltinVariables_ResetState();
    BuiltinVariable_ClearAll();
    BuiltinVariable_ClearFunctions();
    Runner_ResetState();
    InputState_Reset();
    CollisionSprite_Clear();
    WorldEventsFixture::TearDown();
  }

  static int32_t Index(const char* name) {
    const int32_t index = BuiltinVariable_Find(name);
    EXPECT_GE(index, 0) << name;
    return index;
  }
  // A global variable's value (the caller frees strings).
  static RValue Get(const char* name, int32_t arrayIndex = ARRAY_INDEX_NONE) {
    RValue out;
    BuiltinVariable_Get(nullptr, Index(name), arrayIndex, &out);
    return out;
  }
  static double GetReal(const char* name, int32_t arrayIndex = ARRAY_INDEX_NONE) {
    const RValue v = Get(name, arrayIndex);
    EXPECT_EQ(v.Kind(), KIND_NUMBER) << name;
    return v.val;
  }
  static bool Set(const char* name, RValue value, int32_t arrayIndex = ARRAY_INDEX_NONE) {
    const bool ok = BuiltinVariable_Set(nullptr, Index(name), arrayIndex, &value);
    RValue_Free(&value);
    return ok;
  }
  // Through the instance access path, as compiled code reaches them.
  static RValue Read(CInstance* instance, const char* name, int32_t arrayIndex = ARRAY_INDEX_NONE) {
    RValue out;
    Variable_GetFromObject(instance, Index(name), arrayIndex, &out, false, false);
    return out;
  }
  static double ReadReal(CInstance* instance, const char* name, int32_t arrayIndex = ARRAY_INDEX_NONE) {
    const RValue v = Read(instance, name, arrayIndex);
    EXPECT_EQ(v.Kind(), KIND_NUMBER) << name;
    return v.val;
  }
  static void Write(CInstance* instance, const char* name, double value, int32_t arrayIndex = ARRAY_INDEX_NONE) {
    const RValue v = Number(value);
    Variable_SetOnObject(instance, Index(name), arrayIndex, &v);
  }
  static std::string Text(RValue v) {
    std::string text = v.Kind() == KIND_STRING && RValue_GetCString(&v) ? RValue_GetCString(&v) : "<not a string>";
    RValue_Free(&v);
    return text;
  }
};

TEST_F(BuiltinVariablesTest, RegistersEveryListInOrderWithItsReadOnlyNames) {
  EXPECT_EQ(BuiltinVariable_Count(), 223);
  EXPECT_EQ(BuiltinVariable_InstanceBoundary(), 91);
  struct Position {
    const char* name;
    int32_t index;
  };
  // Ends of each list and names whose neighbours are easy to swap.
  const Position positions[] = {
      {"x", 0},           {"alarm", 16},        {"phy_rotation", 56},      {"drawn_by_sequence", 90},
      {"argument_relative", 91}, {"argument15", 108}, {"room", 116},   {"view_xview", 160},
      {"audio_bus_main", 209},   {"os_type", 210},    {"rollback_current_frame", 216},
      {"wallpaper_config", 222},
  };
  for (const Position& p : positions) EXPECT_EQ(BuiltinVariable_Find(p.name), p.index) << p.name;

  int32_t settable = 0;
  for (int32_t i = 0; i < BuiltinVariable_Count(); ++i) settable += BuiltinVariable_CanSet(i) ? 1 : 0;
  EXPECT_EQ(settable, 133);
  for (const char* readOnly : {"id", "bbox_left", "path_index", "phy_mass", "instance_count", "view_current",
                               "mouse_x", "event_type", "application_surface", "os_browser"})
    EXPECT_FALSE(BuiltinVariable_CanSet(Index(readOnly))) << readOnly;
  // Instance variables answer only on an instance: read as a global, async_load is undefined.
  EXPECT_TRUE(BuiltinVariable_IsInstanceVariable(Index("async_load")));
  EXPECT_FALSE(BuiltinVariable_IsInstanceVariable(Index("argument_relative")));
}

TEST_F(BuiltinVariablesTest, RoundedFlagsNeedOneAfterRoundingHalvesToEven) {
  struct Case {
    double written;
    double read;
  };
  const Case cases[] = {{0.5, 0}, {0.6, 1}, {1.5, 1}, {2.5, 1}, {-1, 0}};
  for (const char* name : {"show_score", "view_enabled", "room_persistent", "background_visible"}) {
    for (const Case& c : cases) {
      ExpectNoScriptError([&] { Set(name, Number(c.written)); });
      EXPECT_EQ(GetReal(name), c.read) << name << " = " << c.written;
    }
  }
}

TEST_F(BuiltinVariablesTest, InstanceFlagsFromRoundedFloatTreatMinusOneAsSet) {
  CInstance* instance = MakeInstance(0);
  for (const char* name : {"visible", "solid", "persistent"}) {
    Write(instance, name, -1);
    EXPECT_EQ(ReadReal(instance, name), 1.0) << name;
    Write(instance, name, 0.4);
    EXPECT_EQ(ReadReal(instance, name), 0.0) << name;
    Write(instance, name, 1);
    Write(instance, name, 0.5);
    EXPECT_EQ(ReadReal(instance, name), 0.0) << name << " (0.5 rounds to 0)";
  }
}

TEST_F(BuiltinVariablesTest, RoomRecordIndexOutsideZeroToSevenSelectsEntryZero) {
  Set("view_xview", Number(123.5), 8);
  EXPECT_EQ(room.views[0].xview, 123.5f);
  EXPECT_EQ(GetReal("view_xview", 0), 123.5);
  Set("view_xview", Number(7), 7);
  EXPECT_EQ(room.views[7].xview, 7.0f);
  EXPECT_EQ(room.views[0].xview, 123.5f);

  room.backgrounds[0].x = 42.0f;
  EXPECT_EQ(GetReal("background_x", -1), 42.0);
  EXPECT_EQ(GetReal("background_x", ARRAY_INDEX_NONE), 42.0);

  Room_SetCurrent(nullptr);
  EXPECT_EQ(GetReal("view_xview", 0), -1.0);
  EXPECT_EQ(GetReal("view_camera", 0), 0.0);
  EXPECT_EQ(GetReal("background_width", 0), 0.0);
  EXPECT_EQ(GetReal("room_width"), -1.0);
  EXPECT_TRUE(Set("view_xview", Number(5), 0));  // nothing to write, no error
}

TEST_F(BuiltinVariablesTest, RoomSpeedRejectsValuesRoundingToZero) {
  EXPECT_THAT(ExpectScriptError([] { Set("room_speed", Number(0.4)); }),
              HasSubstr("Trying to set the room speed to a value <= 0."));
  EXPECT_THAT(ExpectScriptError([] { Set("room_speed", Number(-3)); }),
              HasSubstr("Trying to set the room speed to a value <= 0."));
  // A version 1 game keeps the truncated value in the room: 0.6 stores 0.
  room.speed = 30;
  ExpectNoScriptError([] { Set("room_speed", Number(0.6)); });
  EXPECT_EQ(room.speed, 0);
  ExpectNoScriptError([] { Set("room_speed", Number(45.9)); });
  EXPECT_EQ(room.speed, 45);
}

TEST_F(BuiltinVariablesTest, LivesAndHealthRunTheirEventOnceWhenTheyRunOut) {
  MakeInstance(0);
  Set("lives", Number(3));
  EXPECT_TRUE(evt::g_runs.empty());
  Set("lives", Number(0));
  ASSERT_EQ(evt::g_runs.size(), 1u);
  EXPECT_EQ(evt::g_runs[0].type, EVENT_OTHER);
  EXPECT_EQ(evt::g_runs[0].number, 6);
  Set("lives", Number(-1));  // already out: nothing
  EXPECT_EQ(evt::g_runs.size(), 1u);
  EXPECT_EQ(GetReal("lives"), -1.0);

  evt::g_runs.clear();
  Set("health", Number(10));
  Set("health", Number(0));
  ASSERT_EQ(evt::g_runs.size(), 1u);
  EXPECT_EQ(evt::g_runs[0].number, 9);
}

TEST_F(BuiltinVariablesTest, ScriptArgumentsReadBySlotAndByName) {
  RValue args[SCRIPT_ARGUMENT_SLOTS];
  for (RValue& a : args) RValue_InitUndefined(&a);
  RValue_InitReal(&args[0], 0);
  RValue_InitReal(&args[1], 11);
  RValue_InitReal(&args[2], 22);
  // argument0 holds an array [5, 6].
  RValue element = Number(5);
  Slot_Write(&args[0], &element, nullptr, 0);
  element = Number(6);
  Slot_Write(&args[0], &element, nullptr, 1);
  Variables_SetArgumentFrame({args, 3, SCRIPT_ARGUMENT_SLOTS});

  EXPECT_EQ(GetReal("argument_count"), 3.0);
  EXPECT_EQ(GetReal("argument", 2), 22.0);
  EXPECT_EQ(GetReal("argument0", 1), 6.0);
  EXPECT_EQ(Get("argument5").Kind(), KIND_UNDEFINED);
  EXPECT_THAT(ExpectScriptError([] { Get("argument", 3); }),
              HasSubstr("illegal access of argument, argument is not provided to script"));
  Set("argument", Number(99), 40);  // outside 0..15 writes slot 0
  EXPECT_EQ(args[0].Kind(), KIND_NUMBER);
  EXPECT_EQ(args[0].val, 99.0);

  Variables_SetArgumentFrame({});
  for (RValue& a : args) RValue_Free(&a);
}

TEST_F(BuiltinVariablesTest, FixedValuesAndTextsKeepTheirKinds) {
  const RValue nan = Get("NaN");
  EXPECT_EQ(nan.Kind(), KIND_NUMBER);
  EXPECT_EQ(static_cast<uint64_t>(nan.v64), 0x7FF8000000000000ull);
  EXPECT_EQ(Get("pointer_invalid").Kind(), KIND_PTR);
  EXPECT_EQ(Get("pointer_invalid").v64, -1);
  EXPECT_TRUE(std::isinf(GetReal("infinity")));

  Set("transition_kind", Number(5));
  EXPECT_EQ(GetReal("transition_kind"), 0.0);

  Set("room_caption", zqtest::String("Cave"));
  EXPECT_EQ(Text(Get("room_caption")), "Cave");
  Set("room_caption", Number(5));
  EXPECT_EQ(room.caption, nullptr);
  EXPECT_EQ(Text(Get("room_caption")), "");

  Set("caption_score", zqtest::String("Points: "));
  EXPECT_EQ(Text(Get("caption_score")), "Points: ");

  // The first byte of a two-byte UTF-8 character, as a signed byte.
  Set("keyboard_lastchar", zqtest::String("\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(IO_GetLastChar(), static_cast<int8_t>(0xC3));

  Set("error_last", zqtest::String("boom"));
  EXPECT_EQ(Text(Get("error_last")), "boom");

  Set("font_texture_page_size", Number(2048));
  EXPECT_EQ(Get("font_texture_page_size").Kind(), KIND_INT64);
  EXPECT_EQ(Get("font_texture_page_size").v64, 2048);
}

TEST_F(BuiltinVariablesTest, IdIsAReferenceWhileInstanceIdIsANumber) {
  CInstance* first = MakeInstance(0);
  MakeInstance(0);
  const RValue id = Read(first, "id");
  EXPECT_EQ(id.Kind(), KIND_REF);
  EXPECT_EQ(static_cast<uint64_t>(id.v64), 0x7FF8000000000000ull | static_cast<uint64_t>(first->id));
  EXPECT_EQ(GetReal("instance_id", 0), first->id);
  EXPECT_EQ(GetReal("instance_id", 2), -4.0);
  EXPECT_EQ(GetReal("instance_count"), 2.0);
}

TEST_F(BuiltinVariablesTest, MotionThroughTheAccessPathKeepsComponentsAndPolarInStep) {
  CInstance* instance = MakeInstance(0);
  Write(instance, "x", 0.1);
  EXPECT_EQ(ReadReal(instance, "x"), 0.10000000149011612);  // a float field

  Write(instance, "hspeed", 3);
  Write(instance, "vspeed", -4);
  EXPECT_NEAR(ReadReal(instance, "speed"), 5.0, 1e-5);
  EXPECT_NEAR(ReadReal(instance, "direction"), 53.13, 0.01);

  Write(instance, "speed", 10);
  EXPECT_NEAR(ReadReal(instance, "hspeed"), 6.0, 1e-4);
  EXPECT_NEAR(ReadReal(instance, "vspeed"), -8.0, 1e-4);
  Write(instance, "direction", 180);
  EXPECT_NEAR(ReadReal(instance, "hspeed"), -10.0, 1e-4);

  Write(instance, "image_xscale", -2);
  EXPECT_EQ(ReadReal(instance, "image_xscale"), -2.0);
}

TEST_F(BuiltinVariablesTest, AlarmsTruncateAndUseAlarmZeroOutsideTheRange) {
  CInstance* instance = MakeInstance(0);
  Write(instance, "alarm", 7.9, 3);
  EXPECT_EQ(instance->timer[3], 7);
  EXPECT_EQ(ReadReal(instance, "alarm", 3), 7.0);
  instance->timer[0] = 12;
  EXPECT_EQ(ReadReal(instance, "alarm", 12), 12.0);
  EXPECT_EQ(ReadReal(instance, "alarm", -1), 12.0);
  Write(instance, "alarm", 4, 99);
  EXPECT_EQ(instance->timer[0], 4);
}

TEST_F(BuiltinVariablesTest, ImageSinglePathAndTimelineDefaults) {
  CInstance* instance = MakeInstance(0);
  instance->i_imagespeed = 0.5f;
  EXPECT_EQ(ReadReal(instance, "image_single"), -1.0);
  Write(instance, "image_single", 2);
  EXPECT_EQ(instance->i_imageindex, 2.0f);
  EXPECT_EQ(instance->i_imagespeed, 0.0f);
  Write(instance, "image_single", -1);
  EXPECT_EQ(instance->i_imagespeed, 1.0f);
  EXPECT_EQ(instance->i_imageindex, 2.0f);

  EXPECT_EQ(ReadReal(instance, "path_scale"), 1.0);
  EXPECT_EQ(ReadReal(instance, "timeline_speed"), -1.0);
  Write(instance, "path_speed", 2);
  EXPECT_EQ(ReadReal(instance, "path_scale"), 0.0);  // the record exists now, with its defaults
  EXPECT_EQ(ReadReal(instance, "timeline_speed"), 1.0);
  Write(instance, "path_position", 1.7);
  EXPECT_EQ(ReadReal(instance, "path_position"), 1.0);
}

TEST_F(BuiltinVariablesTest, SpriteSizeAndOriginFollowTheImageScale) {
  CollisionSprite sprite;
  sprite.width = 32;
  sprite.height = 16;
  sprite.originX = 8;
  sprite.originY = 4;
  CollisionSprite_Set(3, sprite);
  CInstance* instance = MakeInstance(0);
  EXPECT_EQ(ReadReal(instance, "sprite_width"), 0.0);  // no sprite yet
  instance->i_spriteindex = 3;
  Write(instance, "image_xscale", 2);
  Write(instance, "image_yscale", -0.5);
  EXPECT_EQ(ReadReal(instance, "sprite_width"), 64.0);
  EXPECT_EQ(ReadReal(instance, "sprite_height"), -8.0);
  EXPECT_EQ(ReadReal(instance, "sprite_xoffset"), 16.0);
  EXPECT_EQ(ReadReal(instance, "sprite_yoffset"), -2.0);
}

TEST_F(BuiltinVariablesTest, KeyboardVariablesWriteTheInputStateScriptsRead) {
  InputMain_Reset();
  IO_Update();  // the first frame primes the pending copy
  // The whole text, up to 1024 characters (multi-byte ones counted once).
  Set("keyboard_string", zqtest::String("h\xC3\xA9llo"));
  EXPECT_EQ(Text(Get("keyboard_string")), "h\xC3\xA9llo");
  std::string longText;
  for (int i = 0; i < 1100; ++i) longText += "\xC3\xA9";
  Set("keyboard_string", zqtest::String(longText.c_str()));
  EXPECT_EQ(Text(Get("keyboard_string")).size(), 2u * 1024u);
  Set("keyboard_string", Number(3));
  EXPECT_EQ(Text(Get("keyboard_string")), "");

  Set("keyboard_key", Number(65));
  EXPECT_EQ(GetReal("keyboard_key"), 65.0);
  Set("keyboard_key", Number(300));  // not a key code: kept as it was
  EXPECT_EQ(GetReal("keyboard_key"), 65.0);
  Set("keyboard_lastkey", Number(66));
  EXPECT_EQ(GetReal("keyboard_lastkey"), 66.0);
  IO_Update();  // the next frame: the last key set by a script stops the current key
  EXPECT_EQ(GetReal("keyboard_lastkey"), 66.0);
  EXPECT_EQ(GetReal("keyboard_key"), 0.0);
  InputMain_Reset();
}

TEST_F(BuiltinVariablesTest, DepthChangeIsQueuedOnceAndOnlyForAChange) {
  CInstance* instance = MakeInstance(0);
  instance->i_depth = 10.0f;
  const int32_t before = Run_QueuedChangeCount();
  Write(instance, "depth", 10);
  EXPECT_EQ(Run_QueuedChangeCount(), before);
  Write(instance, "depth", 5);
  Write(instance, "depth", 6);
  EXPECT_EQ(Run_QueuedChangeCount(), before + 1);
  EXPECT_EQ(instance->i_depth, 6.0f);
}

int g_treeRemovals = 0;
void CountRemoval(CInstance*) { ++g_treeRemovals; }

TEST_F(BuiltinVariablesTest, ClearingSolidLeavesTheTreeUnlessTheObjectKeepsItsInstances) {
  World_Hooks().removeFromCollisionTree = CountRemoval;
  MakeObject(1, "oPlain", -1);
  CObject* keeper = MakeObject(2, "oKeeper", -1);
  keeper->flags |= OBJECT_ALL_IN_COLLISION_TREE;
  CInstance* plain = MakeInstance(1);
  CInstance* kept = MakeInstance(2);
  g_treeRemovals = 0;
  Write(plain, "solid", 1);
  EXPECT_NE(plain->m_Instflags & INSTANCE_BBOX_DIRTY, 0u);
  Write(plain, "solid", 0);
  EXPECT_EQ(g_treeRemovals, 1);
  Write(kept, "solid", 0);
  EXPECT_EQ(g_treeRemovals, 1);
}

TEST_F(BuiltinVariablesTest, PhysicsVariablesCheckRoomWorldAndBody) {
  CInstance* instance = MakeInstance(0);
  EXPECT_EQ(Read(instance, "phy_rotation").Kind(), KIND_UNDEFINED);  // no body
  EXPECT_THAT(ExpectScriptError([&] { Write(instance, "phy_position_x", 3); }),
              HasSubstr("Can not set any physics properties as physics has not been in this room."));
  EXPECT_THAT(ExpectScriptError([&] { Write(instance, "phy_rotation", 3); }),
              HasSubstr("Can not set the physics property for object \"oVars\", as physics have not been "
                        "enabled for this object."));
  EXPECT_THAT(ExpectScriptError([&] { Read(instance, "phy_collision_x", -1); }),
              HasSubstr("Invalid index passed to phy_collision_x -1"));

  Room_SetCurrent(nullptr);
  ExpectNoScriptError([&] {
    EXPECT_EQ(Read(instance, "phy_col_normal_y", -1).Kind(), KIND_UNDEFINED);
    Write(instance, "phy_speed_x", 3);  // no room: nothing to set
  });
  Room_SetCurrent(&room);
}

}  // namespace
