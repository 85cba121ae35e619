#include "runner/world/collision/collision_sprite.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "runner/script/convert.h"
#include "runner/script/world_seam.h"

namespace {

std::vector<std::unique_ptr<CollisionSprite>> g_sprites;
MaskTestHooks g_maskHooks;

bool Mirrored(const MaskPlacement &m) { return m.sprite != nullptr && m.sprite->asset != nullptr; }

// A float to an int that stays defined for NaN and out-of-range values.
int32_t ClampToInt(double v) { return Double_ToInt32Clamped(v); }

// Pixels whose centres lie in [lo, hi): first and one past the last.
void PixelSpan(double lo, double hi, int32_t *first, int32_t *end) {
  *first = ClampToInt(std::ceil(lo - 0.5));
  *end = ClampToInt(std::ceil(hi - 0.5));
}

// The pixel span of a box: whole inclusive pixels in legacy mode, else the
// half-open real interval.
struct Span {
  int32_t x0, x1, y0, y1;  // x0 <= x < x1
};
Span BoxSpan(const InstanceBBox &b, bool integerBoxes) {
  Span s{};
  if (integerBoxes) {
    s.x0 = ClampToInt(std::floor(b.left));
    s.x1 = ClampToInt(std::floor(b.right)) + (b.right < 2147483647.0f ? 1 : 0);
    s.y0 = ClampToInt(std::floor(b.top));
    s.y1 = ClampToInt(std::floor(b.bottom)) + (b.bottom < 2147483647.0f ? 1 : 0);
  } else {
    PixelSpan(b.left, b.right, &s.x0, &s.x1);
    PixelSpan(b.top, b.bottom, &s.y0, &s.y1);
  }
  return s;
}

Span Intersect(Span a, const Span &b) {
  a.x0 = std::max(a.x0, b.x0);
  a.x1 = std::min(a.x1, b.x1);
  a.y0 = std::max(a.y0, b.y0);
  a.y1 = std::min(a.y1, b.y1);
  return a;
}

// Whether the room point (a pixel centre) falls on a solid pixel of the
// placed frame.
bool SolidAt(const MaskPlacement &m, double wx, double wy) {
  if (m.sprite == nullptr || m.xscale == 0.0f || m.yscale == 0.0f) return false;
  double dx = wx - m.x;
  double dy = wy - m.y;
  if (m.angle != 0.0f) {
    const double t = static_cast<double>(m.angle) * 3.141592653589793 / 180.0;
    const double c = std::cos(t);
    const double s = std::sin(t);
    const double u = c * dx - s * dy;
    const double v = s * dx + c * dy;
    dx = u;
    dy = v;
  }
  const double lx = std::floor(dx / m.xscale + m.sprite->originX);
  const double ly = std::floor(dy / m.yscale + m.sprite->originY);
  if (!(lx >= -1e9 && lx <= 1e9 && ly >= -1e9 && ly <= 1e9)) return false;
  const int32_t px = static_cast<int32_t>(lx), py = static_cast<int32_t>(ly);
  // A sprite without precise masks is solid over its whole box.
  if (m.sprite->collisionKind != COLLISION_KIND_PRECISE)
    return px >= m.sprite->left && px <= m.sprite->right && py >= m.sprite->top && py <= m.sprite->bottom;
  return m.sprite->MaskAt(m.frame, px, py);
}

// Calls test(i, j) over the span; true as soon as one call is.
template <typename Fn>
bool AnyPixel(const Span &s, Fn test) {
  for (int32_t j = s.y0; j < s.y1; ++j)
    for (int32_t i = s.x0; i < s.x1; ++i)
      if (test(i, j)) return true;
  return false;
}

}  // namespace

bool CollisionSprite::MaskAt(int32_t frame, int32_t px, int32_t py) const {
  if (masks.empty()) {
    return px >= left && static_cast<float>(px) <= right && py >= top && static_cast<float>(py) <= bottom;
  }
  if (px < 0 || py < 0 || px >= width || py >= height) return false;
  const int32_t n = static_cast<int32_t>(masks.size());
  const int32_t f = frame < 0 ? 0 : frame % n;
  const std::vector<uint8_t> &mask = masks[static_cast<size_t>(f)];
  const size_t at = static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px);
  return at < mask.size() && mask[at] != 0;
}

CollisionSprite *CollisionSprite_Set(int32_t index, const CollisionSprite &sprite) {
  if (index < 0) return nullptr;
  if (static_cast<size_t>(index) >= g_sprites.size()) g_sprites.resize(static_cast<size_t>(index) + 1);
  g_sprites[static_cast<size_t>(index)] = std::make_unique<CollisionSprite>(sprite);
  return g_sprites[static_cast<size_t>(index)].get();
}

CollisionSprite *CollisionSprite_Get(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_sprites.size()) return nullptr;
  return g_sprites[static_cast<size_t>(index)].get();
}

bool CollisionSprite_Remove(int32_t index) {
  CollisionSprite *s = CollisionSprite_Get(index);
  if (s == nullptr) return false;
  g_sprites[static_cast<size_t>(index)].reset();
  return true;
}

void CollisionSprite_Clear() { g_sprites.clear(); }

int32_t CollisionSprite_FrameCount(int32_t index) {
  const CollisionSprite *s = CollisionSprite_Get(index);
  return s == nullptr ? -1 : s->frameCount;
}

CollisionSprite *CollisionSprite_OfInstance(const CInstance *instance) {
  return CollisionSprite_Get(instance->i_maskindex >= 0 ? instance->i_maskindex : instance->i_spriteindex);
}

InstanceBBox CollisionSprite_NineSliceBox(const CollisionSprite &s, float xscale, float yscale) {
  InstanceBBox b;
  const float l = (s.nineLeft - static_cast<float>(s.originX)) * xscale;
  const float r = (s.nineRight - static_cast<float>(s.originX)) * xscale;
  const float t = (s.nineTop - static_cast<float>(s.originY)) * yscale;
  const float bo = (s.nineBottom - static_cast<float>(s.originY)) * yscale;
  b.left = std::min(l, r);
  b.right = std::max(l, r);
  b.top = std::min(t, bo);
  b.bottom = std::max(t, bo);
  return b;
}

MaskPlacement MaskPlacement_Of(const CInstance *instance, const CollisionSprite *sprite) {
  MaskPlacement m;
  m.sprite = sprite;
  m.frame = ClampToInt(std::trunc(static_cast<double>(instance->i_imageindex)));
  m.x = static_cast<float>(std::nearbyint(instance->x));
  m.y = static_cast<float>(std::nearbyint(instance->y));
  m.xscale = instance->i_imagescalex;
  m.yscale = instance->i_imagescaley;
  m.angle = instance->i_imageangle;
  m.box = instance->i_bbox;
  m.exactX = static_cast<float>(instance->x);
  m.exactY = static_cast<float>(instance->y);
  return m;
}

MaskTestHooks &Mask_Hooks() { return g_maskHooks; }

// The precise tests take the instance box as half-open real values; a legacy
// box (inclusive whole pixels) reaches one further, which the callers have
// already allowed for in the box stage.
bool Mask_CollidePoint(const MaskPlacement &m, int32_t px, int32_t py) {
  if (Mirrored(m) && g_maskHooks.point) return g_maskHooks.point(m, px, py);
  return SolidAt(m, px + 0.5, py + 0.5);
}

bool Mask_CollideRectangle(const MaskPlacement &m, float x1, float y1, float x2, float y2) {
  if (Mirrored(m) && g_maskHooks.rectangle) return g_maskHooks.rectangle(m, x1, y1, x2, y2);
  Span r{ClampToInt(std::floor(std::min(x1, x2))), ClampToInt(std::floor(std::max(x1, x2))) + 1,
         ClampToInt(std::floor(std::min(y1, y2))), ClampToInt(std::floor(std::max(y1, y2))) + 1};
  const Span s = Intersect(BoxSpan(m.box, false), r);
  return AnyPixel(s, [&](int32_t i, int32_t j) { return SolidAt(m, i + 0.5, j + 0.5); });
}

bool Mask_CollideLine(const MaskPlacement &m, float x1, float y1, float x2, float y2) {
  if (Mirrored(m) && g_maskHooks.line) return g_maskHooks.line(m, x1, y1, x2, y2);
  const Span box = BoxSpan(m.box, false);
  const double dx = static_cast<double>(x2) - x1;
  const double dy = static_cast<double>(y2) - y1;
  const double len = std::max(std::fabs(dx), std::fabs(dy));
  // One sample per pixel step; a bound keeps a huge line from hanging.
  const int32_t steps = len > 1e6 ? 1000000 : static_cast<int32_t>(std::ceil(len));
  for (int32_t k = 0; k <= steps; ++k) {
    const double f = steps == 0 ? 0.0 : static_cast<double>(k) / steps;
    const double px = std::floor(x1 + dx * f);
    const double py = std::floor(y1 + dy * f);
    if (px < box.x0 || px >= box.x1 || py < box.y0 || py >= box.y1) continue;
    if (SolidAt(m, px + 0.5, py + 0.5)) return true;
  }
  return false;
}

bool Mask_CollideEllipse(const MaskPlacement &m, float x1, float y1, float x2, float y2) {
  if (Mirrored(m) && g_maskHooks.ellipse) return g_maskHooks.ellipse(m, x1, y1, x2, y2);
  const double l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  if (rx <= 0.0 || ry <= 0.0) return Mask_CollideRectangle(m, x1, y1, x2, y2);
  Span e{ClampToInt(std::floor(l)), ClampToInt(std::floor(r)) + 1, ClampToInt(std::floor(t)),
         ClampToInt(std::floor(b)) + 1};
  const Span s = Intersect(BoxSpan(m.box, false), e);
  return AnyPixel(s, [&](int32_t i, int32_t j) {
    const double ex = (i + 0.5 - cx) / rx, ey = (j + 0.5 - cy) / ry;
    return ex * ex + ey * ey <= 1.0 && SolidAt(m, i + 0.5, j + 0.5);
  });
}

bool Mask_CollideSprites(const MaskPlacement &a, const MaskPlacement &b, bool integerBoxes) {
  if (Mirrored(a) && Mirrored(b) && g_maskHooks.sprites) return g_maskHooks.sprites(a, b, integerBoxes);
  const Span s = Intersect(BoxSpan(a.box, integerBoxes), BoxSpan(b.box, integerBoxes));
  return AnyPixel(s,
                  [&](int32_t i, int32_t j) { return SolidAt(a, i + 0.5, j + 0.5) && SolidAt(b, i + 0.5, j + 0.5); });
}

void CollisionSprite_Install() { World_Hooks().spriteFrameCount = &CollisionSprite_FrameCount; }
