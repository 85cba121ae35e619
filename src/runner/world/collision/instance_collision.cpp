// An instance's bounding box and its collision tests against another
// instance, a point, a rectangle, a line and an ellipse. Each test runs the
// box stage first, then the rotated-rectangle stage, then the mask.
#include <algorithm>
#include <cmath>

#include "runner/core/zq_assert.h"
#include "runner/script/instance.h"
#include "runner/script/world_seam.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/collision/collision_tree.h"
#include "runner/world/collision/oriented_box.h"
#include "runner/world/options/game_options.h"

namespace {

bool Legacy() { return Game_Options().collisionEdgeMargin; }

// Nearest integer, halves to even (the default rounding mode).
float Snap(float v) { return std::nearbyint(v); }

float Radians(float degrees) { return degrees * 3.1415927f / 180.0f; }

bool HasFrames(const CollisionSprite *s) { return s != nullptr && s->frameCount > 0; }

bool Gone(const CInstance *i) { return (i->m_Instflags & (INSTANCE_DESTROYED | INSTANCE_DESTROY_DEFERRED)) != 0; }

// The local box before rotation (scaled, relative to the position).
void LocalBox(const CollisionSprite &s, float xs, float ys, bool legacy, float *l, float *t, float *r, float *b) {
  if (s.nineSliceEnabled) {
    const InstanceBBox n = CollisionSprite_NineSliceBox(s, xs, ys);
    *l = n.left;
    *t = n.top;
    *r = n.right + (legacy ? 1.0f : 0.0f);
    *b = n.bottom + (legacy ? 1.0f : 0.0f);
    return;
  }
  const float ox = static_cast<float>(s.originX), oy = static_cast<float>(s.originY);
  *l = xs * (std::min(s.left, s.right) - ox);
  *r = (std::max(s.left, s.right) - ox + 1.0f) * xs;
  *t = ys * (std::min(s.top, s.bottom) - oy);
  *b = (std::max(s.top, s.bottom) - oy + 1.0f) * ys;
}

// Whether the overlap [lo, hi) on an axis holds a pixel centre.
bool HoldsPixelCentre(float lo, float hi) { return std::floor(lo + 0.5f) != std::floor(hi + 0.5f); }

OrientedBox OrientedOf(CInstance *i) {
  float c[8];
  i->GetOrientedBox(c);
  return OrientedBox::FromCorners(c);
}

// The instance's collision sprite once its box is current; null when it
// cannot collide (being destroyed, or no frames).
const CollisionSprite *Collidable(CInstance *i) {
  i->UpdateBoundingBox(true);
  if (Gone(i)) return nullptr;
  const CollisionSprite *s = CollisionSprite_OfInstance(i);
  return HasFrames(s) ? s : nullptr;
}

// The box stage for a point, rectangle, line or ellipse: whether the box
// (its right and bottom edges widened by t) reaches the span.
bool Reaches(const InstanceBBox &b, float t, float minX, float minY, float maxX, float maxY) {
  return minX < b.right + t && b.left <= maxX && minY < b.bottom + t && b.top <= maxY;
}

}  // namespace

void CInstance::ComputeBoundingBox(bool updateTree) {
  const InstanceBBox old = i_bbox;
  const CollisionSprite *s = CollisionSprite_OfInstance(this);
  // Skeleton bounds would come first here; this platform has no skeletons
  // yet (ValidateSkeleton is false), so the sprite box always applies.
  if (!HasFrames(s)) {
    i_bbox = InstanceBBox{x, y, x, y};
    m_Instflags &= ~(INSTANCE_PRECISE | INSTANCE_BBOX_DIRTY);
    return;
  }
  const bool legacy = Legacy();
  const float xs = i_imagescalex, ys = i_imagescaley;
  InstanceBBox b;
  if (i_imageangle == 0.0f && !s->nineSliceEnabled) {
    auto axis = [legacy](float lo, float hi, float origin, float scale, float pos, float *a, float *z) {
      float first = (lo - origin) * scale + pos;
      float last = scale * (hi - lo + 1.0f) + first;
      if (legacy) {
        first = Snap(first);
        last = Snap(last);
      }
      if (last < first) std::swap(first, last);
      if (legacy) last -= 1.0f;
      *a = first;
      *z = last;
    };
    axis(s->left, s->right, static_cast<float>(s->originX), xs, x, &b.left, &b.right);
    axis(s->top, s->bottom, static_cast<float>(s->originY), ys, y, &b.top, &b.bottom);
  } else if (i_imageangle == 0.0f) {
    const InstanceBBox n = CollisionSprite_NineSliceBox(*s, xs, ys);
    b = InstanceBBox{n.left + x, n.top + y, n.right + x, n.bottom + y};
  } else {
    float L, T, R, B;
    LocalBox(*s, xs, ys, legacy, &L, &T, &R, &B);
    const float th = Radians(i_imageangle);
    const float c = std::cos(th), sn = std::sin(th);
    b.left = x + std::min(c * L, c * R) + std::min(sn * T, sn * B);
    b.right = x + std::max(c * L, c * R) + std::max(sn * T, sn * B);
    b.top = y + std::min(c * T, c * B) - std::max(sn * L, sn * R);
    b.bottom = y + std::max(c * T, c * B) - std::min(sn * L, sn * R);
    if (legacy) {
      b.left = Snap(b.left);
      b.top = Snap(b.top);
      b.right = Snap(b.right) - 1.0f;
      b.bottom = Snap(b.bottom) - 1.0f;
    }
  }
  i_bbox = b;
  if (s->collisionKind == COLLISION_KIND_PRECISE)
    m_Instflags |= INSTANCE_PRECISE;
  else
    m_Instflags &= ~INSTANCE_PRECISE;
  m_Instflags &= ~INSTANCE_BBOX_DIRTY;
  if (updateTree) CollisionTree_UpdateInstance(this, old);
}

void CInstance::UpdateBoundingBox(bool updateTree) {
  if ((m_Instflags & INSTANCE_BBOX_DIRTY) != 0) ComputeBoundingBox(updateTree);
}

void CInstance::GetOrientedBox(float out[8]) {
  const CollisionSprite *s = CollisionSprite_OfInstance(this);
  float L = 0, T = 0, R = 0, B = 0;
  if (s != nullptr) LocalBox(*s, i_imagescalex, i_imagescaley, Legacy(), &L, &T, &R, &B);
  const float th = -Radians(i_imageangle);
  const float c = std::cos(th), sn = std::sin(th);
  const float cx = x - 0.5f, cy = y - 0.5f;
  const float u[4] = {L, R, R, L};
  const float v[4] = {T, T, B, B};
  for (int k = 0; k < 4; ++k) {
    out[2 * k] = cx + c * u[k] - sn * v[k];
    out[2 * k + 1] = cy + c * v[k] + sn * u[k];
  }
}

bool CInstance::CollideInstance(CInstance *other, bool refreshBoxes) {
  ZQ_ASSERT(other != nullptr, "the instance to test against");
  if (other == this || Gone(this) || Gone(other)) return false;
  if (skeleton != nullptr && i_maskindex < 0) return CollideInstanceSkeleton(this, other, true);
  if (other->skeleton != nullptr && other->i_maskindex < 0) return CollideInstanceSkeleton(other, this, true);
  if (refreshBoxes) {
    UpdateBoundingBox(true);
    other->UpdateBoundingBox(true);
  }
  const bool legacy = Legacy();
  const float t = legacy ? 1.0f : 0.0f;
  const InstanceBBox &a = i_bbox;
  const InstanceBBox &b = other->i_bbox;
  if (!(b.left < a.right + t && a.left < b.right + t && b.top < a.bottom + t && a.top < b.bottom + t)) return false;
  const CollisionSprite *sa = CollisionSprite_OfInstance(this);
  const CollisionSprite *sb = CollisionSprite_OfInstance(other);
  if (!HasFrames(sa) || !HasFrames(sb)) return false;
  const bool rotated =
      sa->collisionKind == COLLISION_KIND_ROTATED_RECT || sb->collisionKind == COLLISION_KIND_ROTATED_RECT;
  const bool precise = sa->collisionKind == COLLISION_KIND_PRECISE || sb->collisionKind == COLLISION_KIND_PRECISE;
  const bool angled = i_imageangle != 0.0f || other->i_imageangle != 0.0f;
  if ((rotated || (precise && angled)) && !OrientedOf(this).Overlaps(OrientedOf(other))) return false;
  if (precise) return Mask_CollideSprites(MaskPlacement_Of(this, sa), MaskPlacement_Of(other, sb), legacy);
  if (legacy) return true;
  return HoldsPixelCentre(std::max(a.left, b.left), std::min(a.right, b.right)) &&
         HoldsPixelCentre(std::max(a.top, b.top), std::min(a.bottom, b.bottom));
}

bool CInstance::CollidePoint(float px, float py, bool precise) {
  const CollisionSprite *s = Collidable(this);
  if (s == nullptr) return false;
  const float t = Legacy() ? 1.0f : -0.00001f;
  const InstanceBBox &b = i_bbox;
  if (!Reaches(b, t, px, py, px, py)) return false;
  if (s->collisionKind == COLLISION_KIND_ROTATED_RECT && !OrientedOf(this).Contains(px, py)) return false;
  if (precise && s->collisionKind == COLLISION_KIND_PRECISE)
    return Mask_CollidePoint(MaskPlacement_Of(this, s), static_cast<int32_t>(std::floor(px)),
                             static_cast<int32_t>(std::floor(py)));
  return true;
}

bool CInstance::CollideRectangle(float x1, float y1, float x2, float y2, bool precise) {
  const CollisionSprite *s = Collidable(this);
  if (s == nullptr) return false;
  const bool legacy = Legacy();
  const float t = legacy ? 1.0f : 0.0f;
  const float minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
  const InstanceBBox &b = i_bbox;
  if (!Reaches(b, t, minX, minY, maxX, maxY)) return false;
  if (s->collisionKind == COLLISION_KIND_ROTATED_RECT &&
      !OrientedOf(this).Overlaps(OrientedBox::FromRect(minX, minY, maxX, maxY)))
    return false;
  if (precise && (m_Instflags & INSTANCE_PRECISE) != 0) {
    const MaskPlacement m = MaskPlacement_Of(this, s);
    if (legacy) return Mask_CollideRectangle(m, Snap(minX), Snap(minY), Snap(maxX), Snap(maxY));
    return Mask_CollideRectangle(m, minX, minY, maxX, maxY);
  }
  if (legacy) return true;
  return HoldsPixelCentre(std::max(b.left, minX), std::min(b.right, maxX)) &&
         HoldsPixelCentre(std::max(b.top, minY), std::min(b.bottom, maxY));
}

bool CInstance::CollideLine(float x1, float y1, float x2, float y2, bool precise) {
  const CollisionSprite *s = Collidable(this);
  if (s == nullptr) return false;
  const float t = Legacy() ? 1.0f : -0.00001f;
  const InstanceBBox &b = i_bbox;
  if (!Reaches(b, t, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2))) return false;
  if (x2 < x1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  if (x2 != x1) {
    const float slope = (y2 - y1) / (x2 - x1);
    if (x1 < b.left) {
      y1 += (b.left - x1) * slope;
      x1 = b.left;
    }
    if (x2 > b.right + t) {
      y2 -= (x2 - (b.right + t)) * slope;
      x2 = b.right + t;
    }
  }
  if ((y1 < b.top && y2 < b.top) || (y1 >= b.bottom + t && y2 >= b.bottom + t)) return false;
  if (s->collisionKind == COLLISION_KIND_ROTATED_RECT && !OrientedOf(this).OverlapsLine(x1, y1, x2, y2)) return false;
  if (precise && (m_Instflags & INSTANCE_PRECISE) != 0)
    return Mask_CollideLine(MaskPlacement_Of(this, s), Snap(x1), Snap(y1), Snap(x2), Snap(y2));
  return true;
}

bool CInstance::CollideEllipse(float x1, float y1, float x2, float y2, bool precise) {
  const CollisionSprite *s = Collidable(this);
  if (s == nullptr) return false;
  const float t = Legacy() ? 1.0f : -0.00001f;
  const float minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
  const InstanceBBox &b = i_bbox;
  if (!Reaches(b, t, minX, minY, maxX, maxY)) return false;
  const float sl = Snap(minX), sr = Snap(maxX), st = Snap(minY), sb = Snap(maxY);
  if (sr - sl == 0.0f || sb - st == 0.0f) return CollideRectangle(x1, y1, x2, y2, precise);
  const float cx = (minX + maxX) * 0.5f, cy = (minY + maxY) * 0.5f;
  if ((cx < b.left || cx > b.right) && (cy < b.top || cy > b.bottom)) {
    // The nearest box corner decides: one must lie inside the ellipse.
    const double ecx = (sl + sr) * 0.5, ecy = (st + sb) * 0.5, rx = (sr - sl) * 0.5, ry = (sb - st) * 0.5;
    bool inside = false;
    for (float px : {b.left, b.right})
      for (float py : {b.top, b.bottom}) {
        const double dx = (px - ecx) / rx, dy = (py - ecy) / ry;
        if (dx * dx + dy * dy <= 1.0) inside = true;
      }
    if (!inside) return false;
  }
  if (s->collisionKind == COLLISION_KIND_ROTATED_RECT &&
      !OrientedOf(this).OverlapsEllipse(cx, cy, (maxX - minX) * 0.5f, (maxY - minY) * 0.5f))
    return false;
  if (precise && (m_Instflags & INSTANCE_PRECISE) != 0)
    return Mask_CollideEllipse(MaskPlacement_Of(this, s), sl, st, sr, sb);
  return true;
}

bool CInstance::CollideInstanceSkeleton(CInstance *self, CInstance *other, bool precise) {
  self->UpdateBoundingBox(true);
  other->UpdateBoundingBox(true);
  const float t = Legacy() ? 1.0f : -0.00001f;
  const InstanceBBox &a = self->i_bbox;
  const InstanceBBox &b = other->i_bbox;
  if (b.left >= a.right + t || a.left >= b.right + 1.0f || b.top >= a.bottom + t || a.top >= b.bottom + 1.0f)
    return false;
  const CollisionSprite *so = CollisionSprite_OfInstance(other);
  if (!HasFrames(so)) return false;
  const CollisionSprite *ss = CollisionSprite_Get(self->i_spriteindex);
  const bool anyPrecise =
      (ss != nullptr && ss->collisionKind == COLLISION_KIND_PRECISE) || so->collisionKind == COLLISION_KIND_PRECISE;
  if (!precise || !anyPrecise) return true;
  // The skeleton's own shape test belongs to the skeleton runtime, which
  // this platform does not have: without it nothing finer than the box
  // can be said, and a precise request is not met.
  return false;
}

bool CInstance::ValidateSkeleton() {
  if (skeleton == nullptr) return false;
  const CollisionSprite *s = CollisionSprite_Get(i_spriteindex);
  if (s != nullptr && s->kind == SPRITE_KIND_SKELETON) return true;
  if (World_Hooks().destroySkeleton != nullptr) World_Hooks().destroySkeleton(this);
  skeleton = nullptr;
  return false;
}

CSkeletonInstance *CInstance::GetSkeleton() { return ValidateSkeleton() ? skeleton : nullptr; }

bool CInstance::UsesSkeletonCollision() {
  if (i_maskindex >= 0 || !ValidateSkeleton()) return false;
  const CollisionSprite *s = CollisionSprite_Get(i_spriteindex);
  return s != nullptr && s->collisionKind == COLLISION_KIND_SKELETON;
}
