// Debug output and its splitting of long texts, the overlay switch, the game
// speed in both units and the collector built-ins with their registration
// under the 2.x behaviour.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "runner/script/builtins.h"
#include "runner/script/test_support.h"
#include "runner/world/run/debug_builtins.h"
#include "runner/world/run/run_fixture.h"

namespace {

std::vector<std::string> g_pieces;
std::vector<std::string> g_queued;

struct DebugBuiltinsTest : RunFixture {
  void SetUp() override {
    RunFixture::SetUp();
    Error_ResetState();
    Variable_Names_Init(0, 0);
    Builtin_ClearAll();
    g_pieces.clear();
    g_queued.clear();
    Console_Settings().textHook = [](const char* text) { g_pieces.emplace_back(text); };
    Debug_SetDebuggerQueue([](int32_t type, const char* text) {
      EXPECT_EQ(type, 1);
      g_queued.emplace_back(text);
    });
  }
  void TearDown() override {
    Console_Settings().textHook = nullptr;
    Debug_SetDebuggerQueue(nullptr);
    Builtin_ClearAll();
    GC_FreeAll();
    Variable_Names_Free();
    GC_SetTargetFrameTime(0);
    RunFixture::TearDown();
  }

  static bool Registered(const char* name) {
    int32_t id = -1;
    return Function_FindByName(name, &id);
  }

  // Calls a built-in by name; the result is handed to the caller (release it).
  static RValue Call(const char* name, std::vector<RValue> args = {}) {
    return zqtest::CallBuiltinByName(name, std::move(args));
  }
  static double CallNumber(const char* name, std::vector<RValue> args = {}) {
    RValue r = Call(name, std::move(args));
    const double d = r.Kind() == KIND_NUMBER ? r.val : std::numeric_limits<double>::quiet_NaN();
    RValue_Free(&r);
    return d;
  }
};

RValue ArrayOf(std::vector<RValue> values) {
  RValue a;
  a.v64 = 0;
  a.arr = Array_Create();
  a.flags = 0;
  a.kind = KIND_ARRAY;
  Array_Resize(a.arr, static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) a.arr->elements[i] = values[i];  // ownership moves in
  return a;
}

}  // namespace

TEST_F(DebugBuiltinsTest, MessagesPrintTheirTextOrTheirFormatFilled) {
  Register_MiscFunctions();
  Call("show_debug_message", {zqtest::String("a {0} b")});
  Call("show_debug_message", {zqtest::String("{1}-{0}-{2}"), zqtest::Number(7), zqtest::String("x")});
  Call("show_debug_message", {ArrayOf({zqtest::Number(1), zqtest::String("two")})});
  Call("show_debug_message", {zqtest::Number(2.5)});
  Call("show_debug_message_ext", {zqtest::String("{0}/{1}"), ArrayOf({zqtest::Number(3), zqtest::String("y")})});
  const std::vector<std::string> expected = {"a {0} b\n", "x-7-{2}\n", "[ 1,\"two\" ]\n", "2.50\n", "3/y\n"};
  EXPECT_EQ(g_pieces, expected);
  EXPECT_TRUE(g_queued.empty()) << "the debugger hears only games with the 2.x behaviour";

  EXPECT_EQ(zqtest::ExpectScriptError([] { Call("show_debug_message_ext", {zqtest::Number(1), ArrayOf({})}); }),
            "string_build_ext :: argument 0 is not a string");
  EXPECT_EQ(zqtest::ExpectScriptError(
                [] { Call("show_debug_message_ext", {zqtest::String("{0}"), zqtest::String("no array")}); }),
            "string_build_ext :: argument 1 is not an array");
}

TEST_F(DebugBuiltinsTest, LongTextsGoOutInPiecesAndReachTheDebugger) {
  LoadHeader(2, 60.0f);
  struct Row {
    size_t length;
    std::vector<size_t> pieces;  // lengths written, the last one with its line end
  };
  const Row rows[] = {
      {3000, {1023, 1023, 955}},
      {1024, {1025}},
      {1025, {1023, 3}},
      {2046, {1023, 1024}},
      {0, {1}},
  };
  for (const Row& row : rows) {
    g_pieces.clear();
    g_queued.clear();
    std::string text;
    for (size_t i = 0; i < row.length; ++i) text += static_cast<char>('a' + i % 26);
    RValue value = zqtest::String(text.c_str());
    Debug_PrintValue(&value);
    RValue_Free(&value);
    std::vector<size_t> lengths;
    std::string joined;
    for (const std::string& p : g_pieces) {
      lengths.push_back(p.size());
      joined += p;
    }
    EXPECT_EQ(lengths, row.pieces) << row.length;
    EXPECT_EQ(joined, text + "\n") << row.length;
    EXPECT_EQ(g_queued, std::vector<std::string>{text}) << row.length;
  }
}

TEST_F(DebugBuiltinsTest, OverlaySwitch) {
  Register_MiscFunctions();
  uint32_t& flags = CommandLine_Options().debugOverlayFlags;
  flags = 0x10;
  Call("show_debug_overlay", {zqtest::Bool(1)});
  EXPECT_EQ(flags, 0x40000012u);
  Call("show_debug_overlay", {zqtest::Bool(0)});
  EXPECT_EQ(flags, 0x40000010u) << "hiding clears the shown bit only";
}

TEST_F(DebugBuiltinsTest, GameSpeedInFramesAndMicroseconds) {
  Register_MiscFunctions();
  struct Row {
    double speed;
    double unit;
    double fps;    // game_get_speed(0) afterwards
    double micro;  // game_get_speed(1) afterwards
  };
  const Row rows[] = {
      {30, 0, 30, 1000000.0 / 30},
      {20000, 1, 50, 20000},
      {0, 1, 0, 0},
      {45, 0, 45, 1000000.0 / 45},
      {12, 7, 45, 1000000.0 / 45},  // an unknown unit changes nothing
  };
  for (const Row& row : rows) {
    Call("game_set_speed", {zqtest::Number(row.speed), zqtest::Number(row.unit)});
    EXPECT_DOUBLE_EQ(CallNumber("game_get_speed", {zqtest::Number(0)}), row.fps) << row.speed << "," << row.unit;
    EXPECT_DOUBLE_EQ(CallNumber("game_get_speed", {zqtest::Number(1)}), row.micro) << row.speed << "," << row.unit;
  }
  EXPECT_EQ(zqtest::ExpectScriptError([] { Call("game_set_speed", {zqtest::Number(-1), zqtest::Number(0)}); }),
            "game_set_speed() - game time can't run backwards");
  EXPECT_DOUBLE_EQ(CallNumber("game_get_speed", {zqtest::Number(0)}), 45);
}

TEST_F(DebugBuiltinsTest, CollectorBuiltinsExistOnlyWithThe2xBehaviour) {
  Register_MiscFunctions();
  EXPECT_TRUE(Registered("show_debug_message"));
  EXPECT_TRUE(Registered("game_get_speed"));
  EXPECT_FALSE(Registered("gc_get_stats"));
  EXPECT_FALSE(Registered("gc_is_enabled"));

  Builtin_ClearAll();
  LoadHeader(2, 60.0f);
  Register_MiscFunctions();
  ASSERT_TRUE(Registered("gc_get_stats"));

  Call("gc_target_frame_time", {zqtest::Number(-5)});
  RValue target = Call("gc_get_target_frame_time");
  EXPECT_EQ(target.Kind(), KIND_INT64);
  EXPECT_EQ(target.v64, 0);
  Call("gc_target_frame_time", {zqtest::Number(1500)});
  RValue_Free(&target);
  target = Call("gc_get_target_frame_time");
  EXPECT_EQ(target.v64, 1500);
  EXPECT_EQ(CallNumber("gc_is_enabled"), GC_IsEnabled() ? 1.0 : 0.0);

  RValue keep;
  RValue_InitNewStruct(&keep);  // at least one live object in some generation
  GCStats direct;
  GC_GetStats(&direct);  // before the result struct and its array exist
  RValue stats = Call("gc_get_stats");
  ASSERT_EQ(stats.Kind(), KIND_STRUCT);
  for (const char* name : {"objects_touched", "objects_collected", "traversal_time", "collection_time", "gc_frame",
                           "generation_collected", "num_generations"}) {
    RValue* member = stats.obj->FindMemberByName(name);
    ASSERT_NE(member, nullptr) << name;
    EXPECT_EQ(member->Kind(), KIND_NUMBER) << name;
  }
  EXPECT_EQ(stats.obj->FindMemberByName("num_generations")->val, 5);
  RValue* counts = stats.obj->FindMemberByName("num_objects_in_generation");
  ASSERT_NE(counts, nullptr);
  ASSERT_EQ(counts->Kind(), KIND_ARRAY);
  ASSERT_EQ(counts->arr->length, 5);
  double total = 0;
  for (int g = 0; g < 5; ++g) {
    EXPECT_EQ(counts->arr->elements[g].val, static_cast<double>(direct.numObjectsInGeneration[g])) << g;
    total += counts->arr->elements[g].val;
  }
  EXPECT_GE(total, 1) << "the kept struct is live";
  RValue_Free(&stats);
  RValue_Free(&keep);
  RValue_Free(&target);
}
