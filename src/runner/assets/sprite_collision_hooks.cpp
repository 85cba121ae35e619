// The collision layer's view of the sprite table and its mask-test hooks.
#include "runner/assets/sprite_collision_hooks.h"

#include "runner/assets/sprites.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/options/game_options.h"

namespace {

const CSprite* AssetOf(const MaskPlacement& m) { return static_cast<const CSprite*>(m.sprite->asset); }

SpritePlacement PlacementOf(const MaskPlacement& m, bool exact) {
  SpritePlacement p;
  p.frame = m.frame;
  p.box = SpriteRect{m.box.left, m.box.top, m.box.right, m.box.bottom};
  p.x = exact ? m.exactX : m.x;
  p.y = exact ? m.exactY : m.y;
  p.xscale = m.xscale;
  p.yscale = m.yscale;
  p.angle = m.angle;
  return p;
}

bool Point(const MaskPlacement& m, int32_t px, int32_t py) {
  return AssetOf(m)->CollisionPoint(PlacementOf(m, false), static_cast<float>(px), static_cast<float>(py));
}
bool Rectangle(const MaskPlacement& m, float x1, float y1, float x2, float y2) {
  return AssetOf(m)->CollisionRectangle(PlacementOf(m, false), SpriteRect{x1, y1, x2, y2});
}
bool Line(const MaskPlacement& m, float x1, float y1, float x2, float y2) {
  return AssetOf(m)->CollisionLine(PlacementOf(m, false), x1, y1, x2, y2);
}
bool Ellipse(const MaskPlacement& m, float x1, float y1, float x2, float y2) {
  return AssetOf(m)->CollisionEllipse(PlacementOf(m, false), SpriteRect{x1, y1, x2, y2});
}
bool Sprites(const MaskPlacement& a, const MaskPlacement& b, bool integerBoxes) {
  const SpritePlacement pa = PlacementOf(a, true), pb = PlacementOf(b, true);
  if (integerBoxes) return AssetOf(a)->CollisionSprite(pa, AssetOf(b), pb);
  return AssetOf(a)->CollisionSpriteFractional(pa, AssetOf(b), pb);
}

}  // namespace

void SpriteCollision_Publish() {
  CollisionSprite_Clear();
  const int32_t count = Sprite_Count();
  for (int32_t i = 0; i < count; ++i) {
    const CSprite* s = Sprite_Get(i);
    if (!s) continue;
    CollisionSprite c;
    c.left = s->bbox.left;
    c.top = s->bbox.top;
    c.right = s->bbox.right;
    c.bottom = s->bbox.bottom;
    c.originX = s->originX;
    c.originY = s->originY;
    c.frameCount = s->frameCount;
    c.kind = s->kind;
    c.bboxMode = s->bboxMode;
    c.collisionKind = s->collisionKind;
    c.width = s->width;
    c.height = s->height;
    c.asset = s;
    CollisionSprite_Set(i, c);
  }
}

void SpriteCollision_Install() {
  MaskTestHooks& hooks = Mask_Hooks();
  hooks.point = &Point;
  hooks.rectangle = &Rectangle;
  hooks.line = &Line;
  hooks.ellipse = &Ellipse;
  hooks.sprites = &Sprites;
}
