// How the world's collision code reaches the sprite table: every sprite is
// mirrored into the collision layer's sprite records (box, origin, frames,
// kind), and the precise tests of mirrored sprites run on the sprite's own
// masks in place.
#pragma once

// Mirrors the sprite table into the collision layer's records (after a
// load, or after the table changed).
void SpriteCollision_Publish();
// Installs the collision layer's mask-test hooks.
void SpriteCollision_Install();
