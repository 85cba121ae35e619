// The game-speed clock and the loop's pacing, run on the fake clock.
#include <gtest/gtest.h>

#include "runner/world/run/game_speed.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/run_fixture.h"
#include "runner/world/tick_harness.h"

using GameSpeedTest = RunFixture;

TEST_F(GameSpeedTest, FixedStepAdvancesWhateverTheRealTime) {
  TickHarness h;
  GameSpeed_SetFPS(60.0);
  EXPECT_EQ(GameSpeed_Record().lastTime, TickHarness::Now());
  for (int i = 0; i < 5; ++i) {
    TickHarness::Advance(i * 7919);  // irregular real time between ticks
    GameSpeed_Tick();
  }
  EXPECT_EQ(GameSpeed_Record().elapsed, 5 * 16666);
  EXPECT_EQ(GameSpeed_Record().lastStep, 16666);
  EXPECT_DOUBLE_EQ(GameSpeed_GetFPS(), 60.0);

  GameSpeed_SetPaused(true);
  GameSpeed_Tick();
  EXPECT_EQ(GameSpeed_Record().elapsed, 5 * 16666) << "a paused clock keeps its game time";
}

TEST_F(GameSpeedTest, WithoutRateFollowsTheClock) {
  TickHarness h;
  GameSpeed_SetFPS(0.0);
  EXPECT_DOUBLE_EQ(GameSpeed_GetFPS(), 30.0) << "before the first tick";
  GameSpeed_Tick();
  TickHarness::Advance(20000);
  GameSpeed_Tick();
  EXPECT_EQ(GameSpeed_Record().lastStep, 20000);
  EXPECT_DOUBLE_EQ(GameSpeed_GetFPS(), 50.0);
}

TEST_F(GameSpeedTest, StepForRate) {
  struct Case {
    double fps;
    int64_t step;
  } cases[] = {{60.0, 16666}, {50.0, 20000}, {144.0, 6944}, {0.0, 0}, {-5.0, 0}, {1e-300, 9000000000000000000}};
  for (const Case& c : cases) EXPECT_EQ(GameSpeed_StepForRate(c.fps), c.step) << c.fps;
  GameSpeed_SetFPS(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(GameSpeed_Record().fps, 0.0) << "NaN is no rate";
}

// With the 2.x behaviour the loop runs one frame per game-speed step: the
// frames start 16666 us apart on the fake clock and the game-speed clock
// counts exactly that.
TEST_F(GameSpeedTest, LoopStepsAtTheGameSpeed) {
  LoadHeader(2, 60.0f);
  TickHarness h;
  GameSpeed_SetFPS(60.0);
  TickHarness::frameCost = 2000;
  EXPECT_EQ(h.RunTicks(6), 60);
  const std::vector<int64_t> spacing = TickHarness::FrameSpacing();
  ASSERT_EQ(spacing.size(), 5u);
  for (int64_t d : spacing) EXPECT_EQ(d, 16666);
  EXPECT_EQ(GameSpeed_Record().elapsed, 6 * 16666);
  EXPECT_EQ(Run_Timing().targetRate, 60);
  EXPECT_EQ(TickHarness::Sleeps().back(), 16666 - 2000) << "the frame's own time is not slept";
}

// Without the 2.x behaviour the room speed paces the loop; a speed of 0 is
// raised to 1.
TEST_F(GameSpeedTest, LoopStepsAtTheRoomSpeed) {
  struct Case {
    int32_t roomSpeed;
    int64_t spacing;
    int32_t rate;
  } cases[] = {{30, 33333, 30}, {0, 1000000, 1}, {-4, 1000000, 1}};
  for (const Case& c : cases) {
    TickHarness h;
    Run_SetRoomSpeed(c.roomSpeed);
    TickHarness::frameCost = 500;
    EXPECT_EQ(h.RunTicks(4), c.rate) << c.roomSpeed;
    for (int64_t d : TickHarness::FrameSpacing()) EXPECT_EQ(d, c.spacing) << c.roomSpeed;
  }
}

// A frame that takes longer than its slot is not caught up: the next tick
// does not wait, and every tick runs exactly one frame.
TEST_F(GameSpeedTest, LateFramesRunAtOnceWithoutCatchingUp) {
  TickHarness h;
  Run_SetRoomSpeed(60);
  TickHarness::frameCost = 25000;
  h.RunTicks(5);
  ASSERT_EQ(TickHarness::FrameStarts().size(), 5u);
  for (int64_t d : TickHarness::FrameSpacing()) EXPECT_EQ(d, 25000);
  for (size_t i = 1; i < TickHarness::Sleeps().size(); ++i) EXPECT_EQ(TickHarness::Sleeps()[i], 0);
}

TEST_F(GameSpeedTest, PresentationPacesWholeMultiplesOfTheRate) {
  struct Case {
    int32_t rate;
    double refresh;
    bool vsync;
    int32_t interval;
    bool sleeps;
  } cases[] = {
      {60, 120.0, false, 2, false},  // twice the rate: two refreshes a frame
      {60, 60.0, true, 1, false},
      {50, 60.0, false, 0, true},    // ratio 1.2: the tick sleeps
      {30, 144.0, false, 0, true},   // 4.8 rounds to 5, which is too many
      {60, 239.9, false, 4, false},
      {60, 30.0, false, 0, true},    // 0.5 rounds to 0: nothing to pace with
  };
  for (const Case& c : cases) {
    const FramePacing p = Run_ComputeFramePacing(c.rate, false, 1000, c.refresh, c.vsync, false);
    EXPECT_EQ(p.swapInterval, c.interval) << c.rate << " @ " << c.refresh;
    EXPECT_EQ(p.wait > 0, c.sleeps) << c.rate << " @ " << c.refresh;
  }
  // The sleep-based method always sleeps; no frame rate never does.
  EXPECT_EQ(Run_ComputeFramePacing(60, false, 1000, 120.0, false, true).wait, 15666);
  EXPECT_EQ(Run_ComputeFramePacing(60, true, 1000, 60.0, false, false).wait, 0);
  EXPECT_EQ(Run_ComputeFramePacing(60, false, 5000000, 60.0, false, true).wait, 0);
  EXPECT_EQ(Run_ComputeFramePacing(60, false, -5000000, 60.0, false, true).wait, 1000000) << "clamped to 1 s";
}

namespace {
int32_t g_interval = -1;
void RecordInterval(int32_t i) { g_interval = i; }
double Refresh120() { return 120.0; }
}  // namespace

// A presenting device with a 120 Hz display: the loop asks for a swap
// interval of 2 and hands nothing to the sleep.
TEST_F(GameSpeedTest, LoopLetsThePresentationPace) {
  LoadHeader(2, 60.0f);
  TickHarness h;
  GameSpeed_SetFPS(60.0);
  Seam_Graphics().setSwapInterval = RecordInterval;
  Seam_Graphics().refreshRate = Refresh120;
  h.RunTicks(3);
  EXPECT_EQ(g_interval, 2);
  EXPECT_TRUE(TickHarness::Sleeps().empty());
}
