// The game-speed record that paces the main loop: a clock that advances by a
// fixed step per frame when a frame rate is set, or follows the runner's
// clock otherwise. Main thread only.
#pragma once

#include <cstdint>

struct GameSpeedRecord {
  int64_t elapsed = 0;   // game time in microseconds, grows while not paused
  int64_t lastTime = 0;  // time stamp of the last frame (microseconds)
  bool paused = false;
  double fps = 0.0;      // > 0: a speed in frames per second is set
  int64_t lastStep = 0;  // the last frame's step (microseconds)
};

// Sets the rate and restarts the timing: elapsed 0, time stamp now when the
// rate is above 0 (else 0), last step 0, not paused. A rate that is not a
// positive finite number counts as 0.
void GameSpeed_SetFPS(double fps);
// The same restart, keeping the rate.
void GameSpeed_Reset();
// Once per main-loop pass: with a rate the time stamp moves by a fixed step of
// 1,000,000 / rate microseconds (truncated), else it becomes the clock's
// reading. Unless paused, the step is added to the elapsed time.
void GameSpeed_Tick();
// The rate when set; else 1,000,000 / the last step when there was one; else
// 30.
double GameSpeed_GetFPS();
void GameSpeed_SetPaused(bool paused);
const GameSpeedRecord& GameSpeed_Record();
// The fixed step of a rate in whole microseconds (0 for no rate).
int64_t GameSpeed_StepForRate(double fps);
