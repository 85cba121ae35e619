// The sprite record's own services: bounding radius, frame wrapping and the
// table's answers for empty slots.
#include <gtest/gtest.h>

#include "runner/assets/sprites.h"

TEST(SpriteRecord, BoundingRadiusIsTheFarthestCornerRoundedUp) {
  struct Case {
    int32_t w, h, ox, oy, radius;
  } cases[] = {{16, 16, 0, 0, 23}, {16, 16, 8, 8, 12}, {10, 4, 10, 4, 11}, {1, 1, 0, 0, 2}};
  for (const Case& c : cases) {
    CSprite s;
    s.width = c.w;
    s.height = c.h;
    s.originX = c.ox;
    s.originY = c.oy;
    s.ComputeBoundingRadius();
    EXPECT_EQ(s.boundingRadius, c.radius) << c.w << "x" << c.h << " origin " << c.ox << "," << c.oy;
  }
}

TEST(SpriteRecord, WrapModWrapsNegativesAndLeavesNonPositivePeriods) {
  EXPECT_FLOAT_EQ(Float_WrapMod(-1.0f, 4.0f), 3.0f);
  EXPECT_FLOAT_EQ(Float_WrapMod(5.0f, 0.0f), 5.0f);
  EXPECT_FLOAT_EQ(Float_WrapMod(9.5f, 4.0f), 1.5f);
  EXPECT_FLOAT_EQ(Float_WrapMod(-8.0f, 4.0f), 0.0f);
}
