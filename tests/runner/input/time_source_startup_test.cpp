// Time sources after the runner's real start-up on a written data file: the
// built-ins are found by name, the main loop's tick feeds the global and
// call_later roots, and the frame's stage feeds the game root and fires the
// due sources. The clock is a fake one that the test moves between ticks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "runner/core/main_thread.h"
#include "runner/core/timing.h"
#include "runner/input/input_install.h"
#include "runner/input/time_sources.h"
#include "runner/script/array.h"
#include "runner/script/script_api.h"
#include "runner/script/test_support.h"
#include "runner/world/run/headless_start.h"
#include "runner/world/run/main_loop.h"

namespace fs = std::filesystem;

namespace {

int64_t g_now = 0;
int64_t FakeClock() { return g_now; }

int g_tick = 0;
std::vector<std::pair<int, double>> g_calls;  // (tick, first argument or -1)

RValue& Record(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  g_calls.emplace_back(g_tick, argc > 0 ? RValue_AsReal(args[0]) : -1.0);
  return result;
}

zq::Value Call(const char* name, std::vector<zq::Value> args) {
  return zqtest::CallBuiltinByName(name, std::move(args));
}

zq::Value OneNumber(double d) {
  zq::Value v = zq::Value::NewArray();
  Array_Resize(v.arr, 1);
  RValue_InitReal(&v.arr->elements[0], d);
  return v;
}

std::vector<int> TicksOf(double tag) {
  std::vector<int> ticks;
  for (const auto& [tick, t] : g_calls)
    if (t == tag) ticks.push_back(tick);
  return ticks;
}

struct TimeSourceStartup : ::testing::Test {
  fs::path folder;
  bool started = false;

  void SetUp() override {
    MainThread::Claim();
    char pattern[] = "/tmp/zq_time_sources_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    zqdata::DataFile file;
    file.header.gameName = "zq_time_sources";
    zqdata::RoomDef room;
    room.name = "rTime";
    file.rooms.push_back(room);
    file.header.roomOrder = {0};
    std::string error;
    ASSERT_TRUE(file.WriteFile((folder / "game.win").string(), &error)) << error;
    Runner_AddInstaller(Input_Install);
    g_calls.clear();
    g_tick = 0;
    zqtest::StartRunnerHeadless((folder / "game.win").string(), {}, &started);
  }
  void TearDown() override {
    Timing_SetClockSource(nullptr);
    Run_SetFrameWaitEnabled(true);
    zqtest::StopRunner(started);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // From here on the clock moves only by Tick's step.
  static void UseFakeClock() {
    g_now = 10000000;
    Timing_SetClockSource(&FakeClock);
    Run_SetFrameWaitEnabled(false);
    Run_Timing().previousTickTime = g_now;
    Run_Timing().previousFrameTime = g_now;
    Run_Timing().lastFrameStart = g_now;
  }
  static void Tick(int64_t step) {
    g_now += step;
    ++g_tick;
    MainLoop_Tick();
  }
};

TEST_F(TimeSourceStartup, TheLoopFeedsEachRootAndCallLaterFiresInTheNextFrame) {
  UseFakeClock();
  const double later = Call("call_later", {1, TIME_SOURCE_UNITS_FRAMES, zq::MakeMethod(&Record)}).Real();
  EXPECT_GE(later, 3.0);
  const double onGame = Call("time_source_create", {TIME_SOURCE_GAME, 0.5, TIME_SOURCE_UNITS_SECONDS,
                                                    zq::MakeMethod(&Record), OneNumber(1)}).Real();
  const double onGlobal = Call("time_source_create", {TIME_SOURCE_GLOBAL, 0.25, TIME_SOURCE_UNITS_SECONDS,
                                                      zq::MakeMethod(&Record), OneNumber(0), 2}).Real();
  Call("time_source_start", {onGame});
  Call("time_source_start", {onGlobal});

  for (int i = 0; i < 6; ++i) Tick(100000);
  EXPECT_EQ(TicksOf(-1), std::vector<int>{1}) << "call_later: the next frame, once";
  EXPECT_EQ(TicksOf(0), (std::vector<int>{3, 5})) << "global root: the tick's real time, 50 ms carried";
  EXPECT_EQ(TicksOf(1), std::vector<int>{5}) << "game root: the frame's delta";
  EXPECT_EQ(Call("time_source_get_state", {onGame}).Real(), TIME_SOURCE_STATE_STOPPED);
  EXPECT_FALSE(Call("time_source_exists", {later}).Real());
  const zq::Value counts = Call("debug_event", {zq::Value("ResourceCounts"), true});
  ASSERT_TRUE(counts.IsStruct());
  EXPECT_EQ(RValue_AsReal(counts.obj->FindMemberByName("timeSourceCount")), 2.0) << "call_later's source is gone";

  // A paused game root holds its tree while the global root runs on.
  Call("time_source_start", {onGame});
  Call("time_source_pause", {TIME_SOURCE_GAME});
  Call("time_source_start", {onGlobal});
  for (int i = 0; i < 6; ++i) Tick(100000);
  EXPECT_EQ(TicksOf(1), std::vector<int>{5});
  EXPECT_EQ(TicksOf(0), (std::vector<int>{3, 5, 9, 11}));
  // The sources are still alive when the runner shuts down: the collector
  // frees their holders first, and the next start begins with none.
}

}  // namespace
