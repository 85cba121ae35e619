// The world's view of a sprite's collision data: its box, origin, frames,
// kind, nine-slice box, collision kind and per-frame masks, and the precise
// mask tests the collision code runs once the box stages have passed. The
// asset loader fills the table; tests fill it directly.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/script/instance.h"

// How a sprite collides.
enum CollisionKind : int32_t {
  COLLISION_KIND_BOX = 0,
  COLLISION_KIND_PRECISE = 1,  // per-pixel masks
  COLLISION_KIND_ROTATED_RECT = 2,
  COLLISION_KIND_SKELETON = 3,
};
constexpr int32_t SPRITE_KIND_SKELETON = 2;

struct CollisionSprite {
  // Box in the sprite's pixels (left/top/right/bottom inclusive columns/rows).
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t frameCount = 1;
  int32_t kind = 0;      // SPRITE_KIND_SKELETON for a skeleton sprite
  int32_t bboxMode = 0;  // 0 automatic, 1 full image, 2 manual
  // Nine-slice: when enabled, boxes come from this rectangle (sprite pixels,
  // right and bottom exclusive) instead of the box above.
  bool nineSliceEnabled = false;
  float nineLeft = 0.0f;
  float nineTop = 0.0f;
  float nineRight = 0.0f;
  float nineBottom = 0.0f;
  int32_t collisionKind = COLLISION_KIND_BOX;
  // Masks: width x height bytes per frame (non-zero = solid), row-major.
  // A frame without a mask counts as solid inside the box.
  int32_t width = 0;
  int32_t height = 0;
  std::vector<std::vector<uint8_t>> masks;
  // A sprite of the asset table mirrored here: its masks stay with it, and
  // the mask tests go through Mask_Hooks(). Null for a record filled
  // directly, whose byte masks above are used.
  const void *asset = nullptr;

  // Solid at the sprite pixel of a frame (the frame wraps; negative frames
  // count from 0).
  bool MaskAt(int32_t frame, int32_t px, int32_t py) const;
};

// --- The table
// ---------------------------------------------------------------------- Adds
// or replaces the sprite at index (>= 0; a negative index is ignored and gives
// null). Returns the stored record.
CollisionSprite *CollisionSprite_Set(int32_t index, const CollisionSprite &sprite);
CollisionSprite *CollisionSprite_Get(int32_t index);  // null when absent
bool CollisionSprite_Remove(int32_t index);
void CollisionSprite_Clear();
// Frame count, -1 when the sprite does not exist
// (World_Hooks().spriteFrameCount).
int32_t CollisionSprite_FrameCount(int32_t index);
// The collision sprite of an instance: its mask when set, else its sprite;
// null when none exists.
CollisionSprite *CollisionSprite_OfInstance(const CInstance *instance);

// The local box (relative to the instance position, scaled, before rotation)
// of the nine-slice rectangle for the scales.
InstanceBBox CollisionSprite_NineSliceBox(const CollisionSprite &sprite, float xscale, float yscale);

// --- Precise mask tests
// ---------------------------------------------------------------- Where and
// how an instance's frame is placed: position snapped to integers, scales,
// angle in degrees, and its current bounding box (limits the pixels looked at).
struct MaskPlacement {
  const CollisionSprite *sprite = nullptr;
  int32_t frame = 0;
  float x = 0.0f;
  float y = 0.0f;
  float xscale = 1.0f;
  float yscale = 1.0f;
  float angle = 0.0f;
  InstanceBBox box;
  // The position before snapping (the sprite-against-sprite tests of the
  // asset table map from it).
  float exactX = 0.0f;
  float exactY = 0.0f;
};
// The placement of an instance's collision sprite (frame = image index
// truncated, position rounded to the nearest integer).
MaskPlacement MaskPlacement_Of(const CInstance *instance, const CollisionSprite *sprite);

// Each test looks at the room pixels inside the instance box (and the shape),
// and is true when one of them is solid in the mask and inside the shape.
bool Mask_CollidePoint(const MaskPlacement &m, int32_t px, int32_t py);
bool Mask_CollideRectangle(const MaskPlacement &m, float x1, float y1, float x2, float y2);
bool Mask_CollideLine(const MaskPlacement &m, float x1, float y1, float x2, float y2);
// The ellipse inscribed in the rectangle.
bool Mask_CollideEllipse(const MaskPlacement &m, float x1, float y1, float x2, float y2);
// Two placed masks: integerBoxes takes the inclusive whole-pixel boxes
// (legacy mode), otherwise the boxes are half-open.
bool Mask_CollideSprites(const MaskPlacement &a, const MaskPlacement &b, bool integerBoxes);

// The precise tests of mirrored asset sprites (CollisionSprite::asset set):
// installed by the asset library, which tests its masks in place. A pair of
// sprites goes through `sprites` only when both are mirrored.
struct MaskTestHooks {
  bool (*point)(const MaskPlacement &m, int32_t px, int32_t py) = nullptr;
  bool (*rectangle)(const MaskPlacement &m, float x1, float y1, float x2, float y2) = nullptr;
  bool (*line)(const MaskPlacement &m, float x1, float y1, float x2, float y2) = nullptr;
  bool (*ellipse)(const MaskPlacement &m, float x1, float y1, float x2, float y2) = nullptr;
  bool (*sprites)(const MaskPlacement &a, const MaskPlacement &b, bool integerBoxes) = nullptr;
};
MaskTestHooks &Mask_Hooks();

// Installs World_Hooks().spriteFrameCount from the table.
void CollisionSprite_Install();
