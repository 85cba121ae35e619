// CBitmap32: background removal with edge colour and smoothing, opaque
// bounds, sub-rectangles, alpha from another bitmap and resizing.
#include <gtest/gtest.h>

#include <vector>

#include "runner/graphics/bitmap32.h"

namespace {

using Px = std::vector<uint8_t>;

Px Pixels(std::initializer_list<std::initializer_list<uint8_t>> list) {
  Px out;
  for (const auto& p : list) out.insert(out.end(), p);
  return out;
}

TEST(Bitmap32, RemoveBackTakesNeighbourColoursAndSmoothsEdges) {
  const std::initializer_list<uint8_t> R = {200, 0, 0, 77}, G = {0, 200, 0, 77}, B = {9, 9, 9, 77};
  const Px source = Pixels({R, B, G,  //
                            B, R, B,  //
                            B, B, R});
  // Without keepAlpha every pixel starts opaque; the bottom-left colour goes.
  const CBitmap32 b = CBitmap32::CreateFromPixels(source.data(), 3, 3, true, true, false);
  ASSERT_TRUE(b.valid);
  const Px expected = Pixels({{200, 0, 0, 191}, {200, 0, 0, 0}, {0, 200, 0, 191},  //
                              {200, 0, 0, 0}, {200, 0, 0, 95}, {200, 0, 0, 0},     //
                              {9, 9, 9, 0}, {200, 0, 0, 0}, {200, 0, 0, 191}});
  EXPECT_EQ(b.pixels, expected);

  // Smoothing needs background removal; keepAlpha keeps the source alpha.
  const CBitmap32 kept = CBitmap32::CreateFromPixels(source.data(), 3, 3, false, true, true);
  EXPECT_EQ(kept.pixels, source);
}

TEST(Bitmap32, FilledSubRectBoundsAlphaAndResize) {
  const CBitmap32 one = CBitmap32::CreateFilled(0, 0, 0x112233);
  EXPECT_EQ(one.width, 1);
  EXPECT_EQ(one.height, 1);
  EXPECT_EQ(one.pixels, (Px{0x11, 0x22, 0x33, 255}));

  CBitmap32 clear = CBitmap32::CreateFilled(10, 10, 0);
  for (size_t i = 3; i < clear.pixels.size(); i += 4) clear.pixels[i] = 0;
  OpaqueBounds b = clear.GetOpaqueBounds();
  EXPECT_EQ((std::vector<float>{b.left, b.top, b.right, b.bottom}), (std::vector<float>{9, 9, 0, 0}));
  clear.pixels[(4 * 10 + 3) * 4 + 3] = 1;  // (3, 4)
  clear.pixels[(6 * 10 + 7) * 4 + 3] = 1;  // (7, 6)
  b = clear.GetOpaqueBounds();
  EXPECT_EQ((std::vector<float>{b.left, b.top, b.right, b.bottom}), (std::vector<float>{3, 4, 7, 6}));
  b = CBitmap32().GetOpaqueBounds();
  EXPECT_EQ((std::vector<float>{b.left, b.top, b.right, b.bottom}), (std::vector<float>{0, 0, 0, 0}));

  const Px four = Pixels({{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}, {4, 4, 4, 255}});
  const CBitmap32 square = CBitmap32::CreateFromPixels(four.data(), 2, 2, false, false, true);
  struct {
    int32_t x, y, w, h;
    bool valid;
  } rects[] = {{1, 0, 1, 2, true}, {0, 0, 2, 2, true}, {1, 0, 2, 1, false}, {-1, 0, 1, 1, false}, {0, 1, 1, 2, false}};
  for (const auto& r : rects) EXPECT_EQ(CBitmap32::CreateSubRect(square, r.x, r.y, r.w, r.h).valid, r.valid) << r.x << r.w;
  EXPECT_EQ(CBitmap32::CreateSubRect(square, 1, 0, 1, 2).pixels, Pixels({{2, 2, 2, 255}, {4, 4, 4, 255}}));

  // Alpha from a 1 × 1 bitmap covers only the first pixel.
  CBitmap32 faded = square;
  const CBitmap32 mask = CBitmap32::CreateFilled(1, 1, 0x102080);  // (0x10 + 0x20 + 0x80) / 3 = 58
  faded.SetAlphaFrom(&mask);
  EXPECT_EQ(faded.pixels[3], 58);
  EXPECT_EQ(faded.pixels[7], 255);

  CBitmap32 grown = square;
  grown.Resize(3, 3);
  EXPECT_EQ(grown.pixels, Pixels({{1, 1, 1, 255}, {1, 1, 1, 255}, {2, 2, 2, 255},  //
                                  {1, 1, 1, 255}, {1, 1, 1, 255}, {2, 2, 2, 255},  //
                                  {3, 3, 3, 255}, {3, 3, 3, 255}, {4, 4, 4, 255}}));
}

}  // namespace
