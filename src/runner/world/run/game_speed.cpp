#include "runner/world/run/game_speed.h"

#include <cmath>

#include "runner/core/timing.h"

namespace {
GameSpeedRecord g_speed;

double ValidRate(double fps) { return (std::isfinite(fps) && fps > 0.0) ? fps : 0.0; }
}  // namespace

int64_t GameSpeed_StepForRate(double fps) {
  fps = ValidRate(fps);
  if (fps <= 0.0) return 0;
  // A tiny rate gives a step beyond int64; clamp before converting.
  const double step = std::trunc(1000000.0 / fps);
  constexpr double kMax = 9.0e18;
  return step >= kMax ? static_cast<int64_t>(kMax) : static_cast<int64_t>(step);
}

void GameSpeed_Reset() {
  g_speed.elapsed = 0;
  g_speed.lastTime = g_speed.fps > 0.0 ? Timing_Microseconds() : 0;
  g_speed.lastStep = 0;
  g_speed.paused = false;
}

void GameSpeed_SetFPS(double fps) {
  g_speed.fps = ValidRate(fps);
  GameSpeed_Reset();
}

void GameSpeed_Tick() {
  const int64_t old = g_speed.lastTime;
  const int64_t now = g_speed.fps > 0.0 ? old + GameSpeed_StepForRate(g_speed.fps) : Timing_Microseconds();
  g_speed.lastTime = now;
  g_speed.lastStep = now - old;
  if (!g_speed.paused) g_speed.elapsed += g_speed.lastStep;
}

double GameSpeed_GetFPS() {
  if (g_speed.fps > 0.0) return g_speed.fps;
  if (g_speed.lastStep > 0) return 1000000.0 / static_cast<double>(g_speed.lastStep);
  return 30.0;
}

void GameSpeed_SetPaused(bool paused) { g_speed.paused = paused; }

const GameSpeedRecord& GameSpeed_Record() { return g_speed; }
