// What image animation asks of the sprite table: a sprite's own animation
// speed and its type. The asset library installs it at start-up; without it
// (or for a sprite that does not exist) image_index moves by image_speed
// alone.
//
// Main thread only.
#pragma once

#include <cstdint>

struct SpritePlaybackHooks {
  // speedType: 0 frames per second of game time, 1 frames per game frame.
  // False when the sprite does not exist.
  bool (*playback)(int32_t sprite, float* speed, int32_t* speedType) = nullptr;
};
SpritePlaybackHooks& SpritePlayback_Hooks();
