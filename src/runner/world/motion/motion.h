// Where motion plugs into the frame and the loader: the motion stage
// (friction, gravity, paths with their End Of Path event, then the speeds),
// the PATH chunk loader and the path table's reset before a load; and the
// motion, path and motion-grid built-ins.
#pragma once

#include <cstdint>
#include <span>

#include "runner/script/builtins.h"

// Installs the motion stage into the main loop's world seam, the PATH chunk
// loader, the path table's reset before each data file load and the
// ds_grid_to_mp_grid conversion.
void Motion_Install();
// Paths, grids and the potential-field settings back to their start.
void Motion_Reset();

// One motion stage over the current room's active instances; pass is the
// pass value that instances made later than it do not get End Of Path for.
void Run_Motion(int64_t pass);

struct PotentialSettings {
  float maxRotation = 30.0f;  // degrees
  float rotationStep = 10.0f;  // degrees
  float ahead = 3.0f;          // steps
  bool rotateOnSpot = true;
};
// Each number is clamped to at least 1.
void Motion_SetPotentialSettings(float maxRotation, float rotationStep, float ahead, bool rotateOnSpot);
const PotentialSettings& Motion_PotentialSettings();

// motion_set, motion_add, move_towards_point, move_snap, move_contact_*,
// move_outside_*, move_bounce_*, move_wrap, move_random, move_and_collide,
// path_start, path_end, the mp_linear_* and mp_potential_* planners and the
// mp_grid_* built-ins (the game family registers them in its order); and the
// path_* asset built-ins (the resource family's).
std::span<const BuiltinDef> Motion_Builtins();
std::span<const BuiltinDef> Path_Builtins();
// Both tables, in table order; the path table alone.
void Register_MotionFunctions();
void Register_PathFunctions();
