// Sprite drawing: the view test sprites are culled by, the draw built-ins
// that go straight to a sprite, and the installer that lets instances,
// layers, backgrounds and sprite fonts draw through sprites. The drawing
// operations themselves are CSprite members (sprites.h).
//
// Main thread only.
#pragma once

#include <cstdint>

// Whether a circle at (x, y) can touch the current view's cull rectangle. z
// is the depth the sprite is drawn at; a flat view does not look at it.
bool Sprite_IsSphereVisible(float x, float y, float z, float radius);

// draw_sprite and draw_sprite_ext.
void Register_SpriteDrawFunctions();
// The layer walk's, the sprite fonts' and the animation's sprite hooks, and
// the built-ins' registration.
void SpriteDraw_Install();
