// The room's collision event stage: pairs of overlapping instances whose
// objects have a collision event with each other get their events, with the
// classic push-back of solid instances.
#pragma once

#include <cstdint>

// One collision pass (the frame's collision stage).
void Collision_ProcessEvents();
// The number of passes run since the last reset (the stamp the instances
// note when they search).
int32_t Collision_PassStamp();

// Installs the collision stage, the tree hooks of the world and the rooms,
// and the sprite frame-count lookup.
void Collision_Install();
