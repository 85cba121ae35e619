// The sprite record's own services: bounding radius, frame wrapping, masks
// built from frame pixels, shapes and run-length data, and sprites appended
// to the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/assets/sprites.h"
#include "runner/graphics/bitmap32.h"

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

namespace {

// A run-time bitmap sprite of frames given as rows ('#' opaque, '.' clear).
using Frames = std::vector<std::vector<std::string>>;

struct RuntimeSprite {
  CSprite sprite;
  explicit RuntimeSprite(const Frames& frames) {
    sprite.width = static_cast<int32_t>(frames[0][0].size());
    sprite.height = static_cast<int32_t>(frames[0].size());
    sprite.frameCount = static_cast<int32_t>(frames.size());
    sprite.bitmapCount = sprite.frameCount;
    sprite.bitmaps = new CBitmap32*[frames.size()];
    for (size_t f = 0; f < frames.size(); ++f) {
      auto* b = new CBitmap32(CBitmap32::CreateFilled(sprite.width, sprite.height, 0));
      for (int32_t y = 0; y < sprite.height; ++y)
        for (int32_t x = 0; x < sprite.width; ++x)
          b->pixels[(static_cast<size_t>(y) * sprite.width + x) * 4 + 3] = frames[f][y][x] == '#' ? 255 : 0;
      sprite.bitmaps[f] = b;
    }
  }
  std::string Row(int32_t frame, int32_t y) const {
    std::string out;
    const uint8_t* mask = sprite.GetFrameMask(frame);
    for (int32_t x = 0; x < sprite.width; ++x) out += sprite.TestMaskBit(x, y, mask) ? '#' : '.';
    return out;
  }
};

void ExpectBox(const CSprite& s, SpriteRect want, const char* what) {
  EXPECT_EQ(s.bbox.left, want.left) << what;
  EXPECT_EQ(s.bbox.top, want.top) << what;
  EXPECT_EQ(s.bbox.right, want.right) << what;
  EXPECT_EQ(s.bbox.bottom, want.bottom) << what;
}

}  // namespace

TEST(SpriteMasks, CollisionMaskModesAndShapes) {
  const Frames frames = {{"......", ".##...", "......"}, {"......", "......", "....#."}};
  {
    RuntimeSprite r(frames);
    r.sprite.SetCollisionMask(true, 0, SpriteRect{}, 0, 0);
    ExpectBox(r.sprite, {1, 1, 4, 2}, "automatic box over both frames");
    EXPECT_EQ(r.sprite.runtimeMaskCount, 2);
    EXPECT_EQ(r.Row(0, 1), ".##...");
    EXPECT_EQ(r.Row(1, 2), "....#.");
    EXPECT_EQ(r.Row(-1, 1), "......");  // frame -1 is the last
  }
  {
    RuntimeSprite r(frames);
    r.sprite.SetCollisionMask(false, 0, SpriteRect{}, 0, 0);
    // One shared mask: later frames hold the first frame's bits too.
    EXPECT_EQ(r.Row(1, 1), ".##...");
    EXPECT_EQ(r.Row(1, 2), "....#.");
    EXPECT_EQ(r.Row(0, 2), "......");
  }
  {
    RuntimeSprite r(frames);
    r.sprite.SetCollisionMask(true, 2, SpriteRect{-5, 2, 500, 3}, 1, 0);
    ExpectBox(r.sprite, {0, 2, 5, 2}, "manual box clamped");
    EXPECT_EQ(r.sprite.runtimeMaskCount, 0);  // rectangles need no mask
    EXPECT_EQ(r.sprite.GetFrameMask(0), nullptr);
  }
  {
    RuntimeSprite r(Frames{{"...", "..."}});
    r.sprite.SetCollisionMask(true, 0, SpriteRect{}, 0, 0);
    ExpectBox(r.sprite, {0, 0, 0, 0}, "transparent frames, collision mask");
    r.sprite.bboxMode = 1;
    r.sprite.SetBBoxMode(0);
    ExpectBox(r.sprite, {2, 1, 0, 0}, "transparent frames, automatic box");
  }
  {
    RuntimeSprite r(Frames{{"....", "....", "....", "...."}});
    r.sprite.SetCollisionMask(true, 2, SpriteRect{0, 0, 0, 0}, 2, 0);
    EXPECT_EQ(r.Row(0, 0), "#...");  // a 1 x 1 ellipse
    EXPECT_EQ(r.Row(0, 1), "....");
    r.sprite.SetCollisionMask(true, 1, SpriteRect{}, 3, 0);
    EXPECT_EQ(r.Row(0, 0), "....");  // the diamond of the full box
    EXPECT_EQ(r.Row(0, 1), ".##.");
    EXPECT_EQ(r.Row(0, 2), ".##.");
  }
}

TEST(SpriteMasks, RunLengthMasksDecodeRowByRowWithoutReadingPastTheirSize) {
  CSprite s;
  s.width = 10;
  s.height = 2;
  // 3 clear, 4 solid, 3 clear | 10 solid, of which only the first 6 are
  // within the given size.
  const uint8_t first[] = {0x02, 0x83, 0x02, 0x89};
  const uint8_t second[] = {0x85, 0x7F};
  const uint8_t* data[] = {first, second};
  const int32_t sizes[] = {4, 1};
  s.DecodeRunLengthMasks(data, sizes, 2);
  ASSERT_EQ(s.runtimeMaskCount, 2);
  EXPECT_EQ(s.runtimeMasks[0].size, 4);  // 2 bytes a row
  auto row = [&s](int32_t frame, int32_t y) {
    std::string out;
    for (int32_t x = 0; x < s.width; ++x) out += s.TestMaskBit(x, y, s.GetFrameMask(frame)) ? '#' : '.';
    return out;
  };
  EXPECT_EQ(row(0, 0), "...####...");
  EXPECT_EQ(row(0, 1), "##########");
  EXPECT_EQ(row(1, 0), "######....");
  EXPECT_EQ(row(1, 1), "..........");
  EXPECT_EQ(s.runtimeMasks[0].data[1] & 0x3F, 0);  // columns past the width stay clear
}

TEST(SpriteTable, AppendedSpritesAreFoundByIndexAndName) {
  Sprite_DestroyAll();
  auto* a = new CSprite;
  auto* b = new CSprite;
  EXPECT_EQ(Sprite_Append(a, "sprA"), 0);
  EXPECT_EQ(Sprite_Append(b, "sprB"), 1);
  EXPECT_EQ(Sprite_Get(1), b);
  EXPECT_EQ(b->index, 1);
  EXPECT_STREQ(b->name, "sprB");
  EXPECT_EQ(Sprite_FindByName("sprB"), 1);
  EXPECT_EQ(Sprite_CountExisting(), 2);
  Sprite_DestroyAll();
  EXPECT_EQ(Sprite_Count(), 0);
  EXPECT_EQ(Sprite_FindByName("sprA"), -1);
}
