// Precise sprite collisions: a placed frame's mask against a point, a
// rectangle, a line, an ellipse or another placed mask. Each scans the whole
// pixels of the overlap, maps them back into the sprite's own unscaled,
// unrotated mask space and tests the bit there.
#include <algorithm>
#include <cmath>

#include "runner/assets/sprites.h"
#include "runner/script/convert.h"
#include "runner/script/rvalue.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Toward zero, defined for every float.
int32_t ToInt(float v) { return Double_ToInt32Clamped(static_cast<double>(v)); }
int32_t FloorInt(float v) { return Double_ToInt32Clamped(std::floor(static_cast<double>(v))); }

struct Rotation {
  float s = 0.0f, c = 1.0f;
  explicit Rotation(float angle) {
    const float t = -angle * kPi / 180.0f;
    s = std::sin(t);
    c = std::cos(t);
  }
};

// The overlap of two boxes in whole pixels, both ends included.
struct Scan {
  int32_t i0, i1, j0, j1;
};
Scan Overlap(const SpriteRect& a, const SpriteRect& b) {
  return Scan{ToInt(std::max(a.left, b.left)), ToInt(std::min(a.right, b.right)), ToInt(std::max(a.top, b.top)),
              ToInt(std::min(a.bottom, b.bottom))};
}

// The mask bit, false outside the frame (the data file's boxes are not
// trusted to lie inside it).
bool Solid(const CSprite* s, const uint8_t* mask, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= s->width || y >= s->height) return false;
  return s->TestMaskBit(x, y, mask);
}

// The rotated mapping of the shape tests: floor((dy s + dx c) / xs + ox).
bool SolidRotated(const CSprite* s, const uint8_t* mask, const SpritePlacement& at, const Rotation& r, float px,
                  float py) {
  const float dx = px - (at.x - 0.5f), dy = py - (at.y - 0.5f);
  const float u = (dy * r.s + dx * r.c) / at.xscale + static_cast<float>(s->originX);
  const float v = (dy * r.c - dx * r.s) / at.yscale + static_cast<float>(s->originY);
  if (!(u >= 0.0f && u < static_cast<float>(s->width) && v >= 0.0f && v < static_cast<float>(s->height))) return false;
  return Solid(s, mask, FloorInt(u), FloorInt(v));
}

bool Unit(const SpritePlacement& at) {
  return at.xscale == 1.0f && at.yscale == 1.0f && std::fabs(at.angle) < 0.0001f;
}

}  // namespace

bool CSprite::CollisionPoint(const SpritePlacement& at, float px, float py) const {
  if (frameCount <= 0) return false;
  const float dx = px - (at.x - 0.5f), dy = py - (at.y - 0.5f);
  float u, v;
  if (std::fabs(at.angle) < 0.0001f) {
    u = dx / at.xscale;
    v = dy / at.yscale;
  } else {
    const Rotation r(at.angle);
    u = (dy * r.s + dx * r.c) / at.xscale;
    v = (dy * r.c - dx * r.s) / at.yscale;
  }
  const float mx = std::floor(u + static_cast<float>(originX)), my = std::floor(v + static_cast<float>(originY));
  if (!(mx >= 0.0f && mx < static_cast<float>(width) && my >= 0.0f && my < static_cast<float>(height))) return false;
  return TestMaskBit(static_cast<int32_t>(mx), static_cast<int32_t>(my), GetFrameMask(at.frame));
}

bool CSprite::CollisionRectangle(const SpritePlacement& at, const SpriteRect& rect) const {
  const uint8_t* mask = GetFrameMask(at.frame);
  if (!mask) return true;
  if (frameCount <= 0) return false;
  const Scan sc = Overlap(at.box, rect);
  const bool unit = Unit(at);
  const Rotation r(at.angle);
  for (int32_t j = sc.j0; j <= sc.j1; ++j) {
    for (int32_t i = sc.i0; i <= sc.i1; ++i) {
      if (unit) {
        const int32_t mx = ToInt(static_cast<float>(i) - (at.x - 0.5f) + static_cast<float>(originX));
        const int32_t my = ToInt(static_cast<float>(j) - (at.y - 0.5f) + static_cast<float>(originY));
        if (Solid(this, mask, mx, my)) return true;
      } else if (SolidRotated(this, mask, at, r, static_cast<float>(i), static_cast<float>(j))) {
        return true;
      }
    }
  }
  return false;
}

bool CSprite::CollisionEllipse(const SpritePlacement& at, const SpriteRect& e) const {
  const uint8_t* mask = GetFrameMask(at.frame);
  if (!mask) return true;
  if (frameCount <= 0) return false;
  const float cx = (e.left + e.right) / 2.0f, cy = (e.top + e.bottom) / 2.0f;
  const float rx = (e.right - e.left) / 2.0f, ry = (e.bottom - e.top) / 2.0f;
  const Scan sc = Overlap(at.box, e);
  const bool unit = Unit(at);
  const Rotation r(at.angle);
  for (int32_t j = sc.j0; j <= sc.j1; ++j) {
    for (int32_t i = sc.i0; i <= sc.i1; ++i) {
      const float ex = (static_cast<float>(i) - cx) / rx, ey = (static_cast<float>(j) - cy) / ry;
      if (!(ex * ex + ey * ey <= 1.0f)) continue;
      if (unit) {
        if (Solid(this, mask, i - ToInt(at.x) + originX, j - ToInt(at.y) + originY)) return true;
      } else if (SolidRotated(this, mask, at, r, static_cast<float>(i), static_cast<float>(j))) {
        return true;
      }
    }
  }
  return false;
}

bool CSprite::CollisionLine(const SpritePlacement& at, float x1, float y1, float x2, float y2) const {
  const uint8_t* mask = GetFrameMask(at.frame);
  if (!mask) return true;
  if (frameCount <= 0) return false;
  if (x1 == x2 || y1 == y2)
    return CollisionRectangle(at, SpriteRect{x1, std::min(y1, y2), x2, std::max(y1, y2)});
  const Rotation r(at.angle);
  if (std::fabs(x2 - x1) < std::fabs(y2 - y1)) {
    // Walk the rows, x from the end with the smaller y.
    const float ya = std::min(y1, y2), yb = std::max(y1, y2);
    const float xa = y1 < y2 ? x1 : x2, xb = y1 < y2 ? x2 : x1;
    const int32_t from = ToInt(std::max(at.box.top, ya)), to = ToInt(std::min(at.box.bottom, yb));
    for (int32_t y = from; y <= to; ++y) {
      const float px = xa + (static_cast<float>(y) - ya) * (xb - xa) / (yb - ya);
      if (SolidRotated(this, mask, at, r, px, static_cast<float>(y))) return true;
    }
  } else {
    const float xa = std::min(x1, x2), xb = std::max(x1, x2);
    const float ya = x1 < x2 ? y1 : y2, yb = x1 < x2 ? y2 : y1;
    const int32_t from = ToInt(std::max(at.box.left, xa)), to = ToInt(std::min(at.box.right, xb));
    for (int32_t x = from; x <= to; ++x) {
      const float py = ya + (static_cast<float>(x) - xa) * (yb - ya) / (xb - xa);
      if (SolidRotated(this, mask, at, r, static_cast<float>(x), py)) return true;
    }
  }
  return false;
}

namespace {

struct Side {
  const CSprite* s;
  const SpritePlacement* at;
  const uint8_t* mask;
  Rotation r;
  float x, y, invX, invY, ox, oy;
  Side(const CSprite* sprite, const SpritePlacement& p)
      : s(sprite), at(&p), mask(sprite->GetFrameMask(p.frame)), r(p.angle), x(p.x), y(p.y),
        invX(1.0f / p.xscale), invY(1.0f / p.yscale), ox(static_cast<float>(sprite->originX)),
        oy(static_cast<float>(sprite->originY)) {}
  bool InFrame(float mx, float my) const {
    return mx >= 0.0f && mx < static_cast<float>(s->width) && my >= 0.0f && my < static_cast<float>(s->height);
  }
};

bool NearOne(float scale, double eps) {
  return scale >= static_cast<float>(1.0 - eps) && scale <= static_cast<float>(1.0 + eps);
}

}  // namespace

bool CSprite::CollisionSprite(const SpritePlacement& at, const CSprite* other, const SpritePlacement& otherAt) const {
  if (!other || frameCount <= 0 || other->frameCount <= 0) return false;
  if (at.xscale == 0.0f || at.yscale == 0.0f || otherAt.xscale == 0.0f || otherAt.yscale == 0.0f) return false;
  const double eps = Compare_GetEpsilon();
  const bool unit = NearOne(at.xscale, eps) && NearOne(at.yscale, eps) && NearOne(otherAt.xscale, eps) &&
                    NearOne(otherAt.yscale, eps);
  const bool rotated = std::fabs(static_cast<double>(at.angle)) > eps || std::fabs(static_cast<double>(otherAt.angle)) > eps;
  Side a(this, at), b(other, otherAt);
  const Scan sc = Overlap(at.box, otherAt.box);
  if (unit && !rotated) {
    const int32_t X = ToInt(std::nearbyint(at.x)), Y = ToInt(std::nearbyint(at.y));
    const int32_t OX = ToInt(std::nearbyint(otherAt.x)), OY = ToInt(std::nearbyint(otherAt.y));
    for (int32_t j = sc.j0; j <= sc.j1; ++j)
      for (int32_t i = sc.i0; i <= sc.i1; ++i)
        if (Solid(this, a.mask, i - X + originX, j - Y + originY) &&
            Solid(other, b.mask, i - OX + other->originX, j - OY + other->originY))
          return true;
    return false;
  }
  for (Side* side : {&a, &b}) {
    if (side->at->xscale < 0.0f) side->x -= 1.0f;
    if (side->at->yscale < 0.0f) side->y -= 1.0f;
  }
  auto counts = [rotated](const Side& s, int32_t i, int32_t j) {
    const float fi = static_cast<float>(i), fj = static_cast<float>(j);
    if (!rotated) {
      return Solid(s.s, s.mask, ToInt((fi - s.x) * s.invX + s.ox), ToInt((fj - s.y) * s.invY + s.oy));
    }
    const float dx = fi - s.x, dy = fj - s.y;
    const float mx = (dy * s.r.s + dx * s.r.c) * s.invX + s.ox;
    const float my = (dy * s.r.c - dx * s.r.s) * s.invY + s.oy;
    return s.InFrame(mx, my) && Solid(s.s, s.mask, ToInt(mx), ToInt(my));
  };
  for (int32_t j = sc.j0; j <= sc.j1; ++j)
    for (int32_t i = sc.i0; i <= sc.i1; ++i)
      if (counts(a, i, j) && counts(b, i, j)) return true;
  return false;
}

namespace {

// floor and ceil as single-precision shifts (exact for |v| < 32768).
float ShiftFloor(float v) { return static_cast<float>(ToInt(v + 32768.0f) - 32768); }
float ShiftCeil(float v) { return static_cast<float>(32768 - ToInt(32768.0f - v)); }

struct Window {
  float l, t, r, b;
  bool X(float v) const { return v >= l && v < r; }
  bool Y(float v) const { return v >= t && v < b; }
};
Window WindowOf(const CSprite* s) {
  Window w{s->bbox.left, s->bbox.top, s->bbox.right + 1.0f, s->bbox.bottom + 1.0f};
  if (s->collisionKind == 1) {
    w.l = std::max(w.l, 0.0f);
    w.t = std::max(w.t, 0.0f);
    w.r = std::min(w.r, static_cast<float>(s->width));
    w.b = std::min(w.b, static_cast<float>(s->height));
  }
  return w;
}

}  // namespace

bool CSprite::CollisionSpriteFractional(const SpritePlacement& at, const CSprite* other,
                                        const SpritePlacement& otherAt) const {
  if (!other) return false;
  if (at.xscale == 0.0f || at.yscale == 0.0f || otherAt.xscale == 0.0f || otherAt.yscale == 0.0f) return false;
  const double eps = Compare_GetEpsilon();
  const Side a(this, at), b(other, otherAt);
  const Window wa = WindowOf(this), wb = WindowOf(other);
  const bool rotA = std::fabs(static_cast<double>(at.angle)) > eps;
  const bool rotB = std::fabs(static_cast<double>(otherAt.angle)) > eps;
  const float x0 = ShiftFloor(std::max(at.box.left, otherAt.box.left)) + 0.5f;
  const float xEnd = ShiftCeil(std::min(at.box.right, otherAt.box.right));
  const float y0 = ShiftFloor(std::max(at.box.top, otherAt.box.top)) + 0.5f;
  const float yEnd = ShiftCeil(std::min(at.box.bottom, otherAt.box.bottom));
  // Column of an unrotated side; false when outside its window.
  auto column = [](const Side& s, const Window& w, float x, float* mx) {
    *mx = (x - s.x) * s.invX + s.ox;
    return w.X(*mx);
  };
  if (!rotA && !rotB) {
    for (float x = x0; x < xEnd; x += 1.0f) {
      float ma, mb;
      if (!column(a, wa, x, &ma) || !column(b, wb, x, &mb)) continue;
      for (float y = y0; y < yEnd; y += 1.0f) {
        if (a.mask) {
          const float my = (y - a.y) * a.invY + a.oy;
          if (!wa.Y(my) || !Solid(this, a.mask, ToInt(ma), ToInt(my))) continue;
        }
        if (!b.mask) return true;
        const float my = (y - b.y) * b.invY + b.oy;
        if (wb.Y(my) && Solid(other, b.mask, ToInt(mb), ToInt(my))) return true;
      }
    }
    return false;
  }
  // Some rotation: each side maps the sample through its own angle.
  auto sample = [](const Side& s, const Window& w, bool rotated, float x, float y, float columnX) {
    float mx = columnX;
    float dy = y - s.y;
    if (rotated) {
      const float dx = x - s.x;
      mx = (dy * s.r.s + dx * s.r.c) * s.invX + s.ox;
      if (!w.X(mx)) return false;
      dy = dy * s.r.c - dx * s.r.s;
    }
    const float my = dy * s.invY + s.oy;
    if (!w.Y(my)) return false;
    if (!s.mask) return true;  // a side without a mask counts everywhere in its window
    return Solid(s.s, s.mask, ToInt(mx), ToInt(my));
  };
  for (float x = x0; x < xEnd; x += 1.0f) {
    float ma = 0.0f, mb = 0.0f;
    if (!rotA && !column(a, wa, x, &ma)) continue;
    if (!rotB && !column(b, wb, x, &mb)) continue;
    for (float y = y0; y < yEnd; y += 1.0f)
      if (sample(a, wa, rotA, x, y, ma) && sample(b, wb, rotB, x, y, mb)) return true;
  }
  return false;
}
