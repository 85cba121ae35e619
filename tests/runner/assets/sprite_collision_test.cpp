// Precise sprite collisions against a brute-force reference: every world
// pixel of a wide area is taken back into the mask by solving the placed
// sprite's forward transform (position, origin, scale, rotation), and the
// tests' answers must agree with it under negative scales and rotations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/assets/sprites.h"
#include "runner/script/rvalue.h"
#include "sprite_fixture.h"

namespace {

// A sprite whose one mask is given as rows of '#' and '.'.
struct MaskedSprite {
  std::vector<std::string> rows;
  std::vector<uint8_t> bits;
  CSprite sprite;
  MaskedSprite(std::vector<std::string> r, int32_t ox, int32_t oy) : rows(std::move(r)) {
    sprite.width = static_cast<int32_t>(rows[0].size());
    sprite.height = static_cast<int32_t>(rows.size());
    sprite.originX = ox;
    sprite.originY = oy;
    sprite.frameCount = 1;
    sprite.bbox = SpriteRect{0.0f, 0.0f, sprite.width - 1.0f, sprite.height - 1.0f};
    bits = spritetest::Mask(sprite.width, rows);
    sprite.maskData = bits.data();
    sprite.maskCount = 1;
  }
  bool Solid(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < sprite.width && y < sprite.height && rows[y][x] == '#';
  }
};

struct Placed {
  float x, y, xs, ys, angle;
};

// Whether world point (wx, wy) lies on a solid pixel of the sprite placed
// with its mask origin at anchor: solves anchor + R(angle) S (l - origin) =
// w for the mask point l. near is set when l lies within a hair of a pixel
// edge, where float and double rounding may disagree.
// truncate: mask coordinates are cut toward zero rather than floored (the
// integer-pixel mode's unrotated mapping), so a fraction of a pixel before
// the frame's first row or column still reads it.
bool Covers(const MaskedSprite& m, double ax, double ay, const Placed& p, double wx, double wy, bool* near,
            bool truncate = false) {
  const double t = -static_cast<double>(p.angle) * 3.14159265358979323846 / 180.0;
  const double s = std::sin(t), c = std::cos(t);
  // Forward: d = [[c, -s], [s, c]] * (xs * (lx - ox), ys * (ly - oy)).
  const double m00 = c * p.xs, m01 = -s * p.ys, m10 = s * p.xs, m11 = c * p.ys;
  const double det = m00 * m11 - m01 * m10;
  const double dx = wx - ax, dy = wy - ay;
  const double lx = (dx * m11 - m01 * dy) / det + m.sprite.originX;
  const double ly = (m00 * dy - dx * m10) / det + m.sprite.originY;
  // Without rotation whole numbers come from exact inputs and are decided;
  // values a hair off one (or any near one after a sine) are not.
  const bool exact = p.angle == 0.0f;
  auto edge = [exact](double v) {
    return !(exact && v == std::round(v)) && std::fabs(v - std::round(v)) < 1e-3;
  };
  if (edge(lx) || edge(ly)) *near = true;
  if (truncate) return m.Solid(static_cast<int64_t>(std::trunc(lx)), static_cast<int64_t>(std::trunc(ly)));
  return m.Solid(static_cast<int64_t>(std::floor(lx)), static_cast<int64_t>(std::floor(ly)));
}

const SpriteRect kWideBox{-40.0f, -40.0f, 90.0f, 90.0f};

// The instance box of an unrotated placement (the tests scan only inside
// it); a rotated one gets a box wider than the sprite can reach.
SpriteRect BoxOf(const CSprite& s, float x, float y, float xs, float ys, float angle) {
  if (angle != 0.0f) return kWideBox;
  const SpriteRect r = s.ComputeBoundingBox(xs, ys);
  return SpriteRect{x + r.left, y + r.top, x + r.right, y + r.bottom};
}

SpritePlacement At(const Placed& p, const SpriteRect& box = kWideBox) {
  SpritePlacement at;
  at.x = p.x;
  at.y = p.y;
  at.xscale = p.xs;
  at.yscale = p.ys;
  at.angle = p.angle;
  at.box = box;
  return at;
}

const std::vector<Placed> kPlacements = {
    {20, 15, 1, 1, 0},     {20, 15, -1, 1, 0},   {20, 15, 1, -1, 0},     {20, 15, 2, -1.5f, 0},
    {20, 15, 1, 1, 30},    {20, 15, -2, 1, 45},  {20, 15, 1.5f, 1.5f, -60}, {20.3f, 15.2f, -1, -1, 90},
    {21, 14, -0.5f, 3, 200},
};

MaskedSprite Arrow() {
  return MaskedSprite({"#.......", "##......", "###..#..", "####.##.", "###....#", "##......"}, 2, 3);
}

TEST(SpriteCollision, PointTestsAgreeWithTheReference) {
  const MaskedSprite a = Arrow();
  for (const Placed& p : kPlacements) {
    int checked = 0, solid = 0;
    for (int py = -5; py < 40; ++py) {
      for (int px = -5; px < 45; ++px) {
        bool near = false;
        const bool want = Covers(a, p.x - 0.5, p.y - 0.5, p, px, py, &near);
        if (near) continue;
        ++checked;
        solid += want ? 1 : 0;
        ASSERT_EQ(a.sprite.CollisionPoint(At(p), static_cast<float>(px), static_cast<float>(py)), want)
            << "placement " << p.x << "," << p.y << " scale " << p.xs << "," << p.ys << " angle " << p.angle
            << " point " << px << "," << py;
      }
    }
    EXPECT_GT(checked, 1000);
    EXPECT_GT(solid, 5);  // the sprite was reached at all
  }
}

TEST(SpriteCollision, RectangleTestsAgreeWithTheReference) {
  const MaskedSprite a = Arrow();
  const std::vector<SpriteRect> rects = {
      {18, 12, 19, 13}, {20, 15, 20, 15}, {10, 10, 30, 30}, {23, 14, 26, 20}, {14, 16, 17, 19}, {0, 0, 5, 5},
      {21, 11, 22, 12}, {16, 17, 19, 22}};
  int hits = 0, misses = 0;
  for (const Placed& p : kPlacements) {
    for (const SpriteRect& r : rects) {
      const SpriteRect box = BoxOf(a.sprite, p.x, p.y, p.xs, p.ys, p.angle);
      bool want = false, near = false;
      for (int j = static_cast<int>(std::max(r.top, box.top)); j <= static_cast<int>(std::min(r.bottom, box.bottom)); ++j)
        for (int i = static_cast<int>(std::max(r.left, box.left)); i <= static_cast<int>(std::min(r.right, box.right));
             ++i)
          want = Covers(a, p.x - 0.5, p.y - 0.5, p, i, j, &near) || want;
      if (near) continue;
      (want ? hits : misses)++;
      EXPECT_EQ(a.sprite.CollisionRectangle(At(p, box), r), want)
          << "scale " << p.xs << "," << p.ys << " angle " << p.angle << " rect " << r.left << "," << r.top << ","
          << r.right << "," << r.bottom;
    }
  }
  EXPECT_GT(hits, 10);
  EXPECT_GT(misses, 10);
}

MaskedSprite Ring() { return MaskedSprite({".###.", "#...#", "#...#", "#...#", ".###."}, 0, 0); }

// Sprite pairs in both modes: the integer-pixel mode maps pixel (i, j) from
// the position (one pixel back along a flipped axis), the default mode maps
// pixel centres from the position.
TEST(SpriteCollision, SpriteAgainstSpriteAgreesWithTheReference) {
  const MaskedSprite a = Arrow();
  const MaskedSprite b = Ring();
  const std::vector<Placed> others = {
      {18, 12, 1, 1, 0}, {22.25f, 15.5f, 1, 1, 0}, {17, 13, -1, 2, 0}, {19.5f, 14, 1.5f, 1, 30}, {24, 13, 1, -1, 120}};
  int hits = 0, misses = 0;
  for (const bool integerMode : {true, false}) {
    for (const Placed& pa : kPlacements) {
      for (const Placed& pb : others) {
        const double eps = Compare_GetEpsilon();
        auto isUnit = [eps](const Placed& p) {
          return std::fabs(p.xs - 1.0) <= eps && std::fabs(p.ys - 1.0) <= eps && std::fabs(p.angle) <= eps;
        };
        const bool unit = isUnit(pa) && isUnit(pb);
        const SpriteRect boxA = BoxOf(a.sprite, pa.x, pa.y, pa.xs, pa.ys, pa.angle);
        const SpriteRect boxB = BoxOf(b.sprite, pb.x, pb.y, pb.xs, pb.ys, pb.angle);
        // A pixel where either sprite's mapping lands within a hair of a
        // pixel edge decides nothing: if only such pixels would count, the
        // case is skipped.
        bool want = false, undecided = false;
        for (int j = -40; j <= 90 && !want; ++j) {
          for (int i = -40; i <= 90 && !want; ++i) {
            bool near = false, both = false;
            if (integerMode) {
              if (i < static_cast<int>(std::max(boxA.left, boxB.left)) ||
                  i > static_cast<int>(std::min(boxA.right, boxB.right)) ||
                  j < static_cast<int>(std::max(boxA.top, boxB.top)) ||
                  j > static_cast<int>(std::min(boxA.bottom, boxB.bottom)))
                continue;
              if (unit) {
                // Rounded positions, whole pixels.
                const Placed ra{std::nearbyint(pa.x), std::nearbyint(pa.y), 1, 1, 0};
                const Placed rb{std::nearbyint(pb.x), std::nearbyint(pb.y), 1, 1, 0};
                both = Covers(a, ra.x, ra.y, ra, i + 0.5, j + 0.5, &near) &&
                       Covers(b, rb.x, rb.y, rb, i + 0.5, j + 0.5, &near);
              } else {
                const bool flat = pa.angle == 0.0f && pb.angle == 0.0f;
                both = Covers(a, pa.x - (pa.xs < 0), pa.y - (pa.ys < 0), pa, i, j, &near, flat) &&
                       Covers(b, pb.x - (pb.xs < 0), pb.y - (pb.ys < 0), pb, i, j, &near, flat);
              }
            } else {
              const double cx = i + 0.5, cy = j + 0.5;
              if (cx < std::max(boxA.left, boxB.left) || cx >= std::min(boxA.right, boxB.right) ||
                  cy < std::max(boxA.top, boxB.top) || cy >= std::min(boxA.bottom, boxB.bottom))
                continue;
              both = Covers(a, pa.x, pa.y, pa, cx, cy, &near) && Covers(b, pb.x, pb.y, pb, cx, cy, &near);
            }
            if (near) undecided = true;
            else want = both;
          }
        }
        if (!want && undecided) continue;
        (want ? hits : misses)++;
        const bool got = integerMode ? a.sprite.CollisionSprite(At(pa, boxA), &b.sprite, At(pb, boxB))
                                     : a.sprite.CollisionSpriteFractional(At(pa, boxA), &b.sprite, At(pb, boxB));
        EXPECT_EQ(got, want) << (integerMode ? "integer" : "fractional") << " a " << pa.x << "," << pa.y << " s "
                             << pa.xs << "," << pa.ys << " r " << pa.angle << " b " << pb.x << "," << pb.y << " s "
                             << pb.xs << "," << pb.ys << " r " << pb.angle;
      }
    }
  }
  EXPECT_GT(hits, 10);
  EXPECT_GT(misses, 5);
}

// A one-pixel probe moved over every pixel around the placed sprite finds
// exactly the pixels the reference says are solid, in both modes.
TEST(SpriteCollision, APixelProbeTracesTheMaskInBothModes) {
  const MaskedSprite a = Arrow();
  const MaskedSprite probe = MaskedSprite({"#"}, 0, 0);
  for (const bool integerMode : {true, false}) {
    for (const Placed& pa : kPlacements) {
      const SpriteRect boxA = BoxOf(a.sprite, pa.x, pa.y, pa.xs, pa.ys, pa.angle);
      int solid = 0;
      for (int j = 0; j < 32; ++j) {
        for (int i = 0; i < 36; ++i) {
          const Placed pb{static_cast<float>(i), static_cast<float>(j), 1, 1, 0};
          const SpriteRect boxB{static_cast<float>(i), static_cast<float>(j), i + 1.0f, j + 1.0f};
          bool near = false, want = false;
          const bool unit = pa.xs == 1.0f && pa.ys == 1.0f && pa.angle == 0.0f;
          if (integerMode && unit) {
            const Placed ra{std::nearbyint(pa.x), std::nearbyint(pa.y), 1, 1, 0};
            want = Covers(a, ra.x, ra.y, ra, i + 0.5, j + 0.5, &near);
          } else if (integerMode) {
            want = Covers(a, pa.x - (pa.xs < 0), pa.y - (pa.ys < 0), pa, i, j, &near, pa.angle == 0.0f);
          } else {
            want = Covers(a, pa.x, pa.y, pa, i + 0.5, j + 0.5, &near);
          }
          // Only pixels inside the box are looked at.
          const bool inBox = integerMode ? i >= static_cast<int>(boxA.left) && i <= static_cast<int>(boxA.right) &&
                                               j >= static_cast<int>(boxA.top) && j <= static_cast<int>(boxA.bottom)
                                         : i + 0.5 >= boxA.left && i + 0.5 < boxA.right && j + 0.5 >= boxA.top &&
                                               j + 0.5 < boxA.bottom;
          if (near || !inBox) continue;
          solid += want ? 1 : 0;
          const bool got = integerMode ? a.sprite.CollisionSprite(At(pa, boxA), &probe.sprite, At(pb, boxB))
                                       : a.sprite.CollisionSpriteFractional(At(pa, boxA), &probe.sprite, At(pb, boxB));
          ASSERT_EQ(got, want) << (integerMode ? "integer" : "fractional") << " at " << pa.x << "," << pa.y
                               << " scale " << pa.xs << "," << pa.ys << " angle " << pa.angle << " pixel " << i
                               << "," << j;
        }
      }
      EXPECT_GT(solid, 5) << pa.xs << "," << pa.ys << " angle " << pa.angle;
    }
  }
}

TEST(SpriteCollision, WithoutAMaskTheFrameIsSolid) {
  MaskedSprite a = Arrow();
  a.sprite.maskData = nullptr;
  a.sprite.maskCount = 0;
  const Placed p{20, 15, 1, 1, 0};
  // Inside the frame (origin 2,3 of an 8 x 6 frame) and just outside it.
  EXPECT_TRUE(a.sprite.CollisionPoint(At(p), 18, 12));
  EXPECT_TRUE(a.sprite.CollisionPoint(At(p), 25, 17));
  EXPECT_FALSE(a.sprite.CollisionPoint(At(p), 26, 17));
  EXPECT_FALSE(a.sprite.CollisionPoint(At(p), 17, 12));
  EXPECT_TRUE(a.sprite.CollisionRectangle(At(p), SpriteRect{0, 0, 1, 1}));
  // No frames: nothing collides.
  a.sprite.frameCount = 0;
  EXPECT_FALSE(a.sprite.CollisionPoint(At(p), 18, 12));
}

TEST(SpriteCollision, BoxesTouchingAlongAnEdgeTestNoPixelInTheDefaultMode) {
  const MaskedSprite a = MaskedSprite({"####", "####"}, 0, 0);
  const MaskedSprite b = MaskedSprite({"####", "####"}, 0, 0);
  const Placed pa{0, 0, 1, 1, 0}, pb{4, 0, 1, 1, 0};
  const SpriteRect boxA{0, 0, 4, 2}, boxB{4, 0, 8, 2};
  EXPECT_FALSE(a.sprite.CollisionSpriteFractional(At(pa, boxA), &b.sprite, At(pb, boxB)));
  const Placed overlapping{3.5f, 0, 1, 1, 0};
  EXPECT_TRUE(a.sprite.CollisionSpriteFractional(At(pa, boxA), &b.sprite, At(overlapping, SpriteRect{3.5f, 0, 7.5f, 2})));
}

}  // namespace
