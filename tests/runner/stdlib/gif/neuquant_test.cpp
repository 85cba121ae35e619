// The GIF capture's quantizer and fixed palette: the reserved entries, how
// close the learnt palette comes to the colours of an image, and the fixed
// palette's entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runner/stdlib/gif/gif_capture.h"
#include "runner/stdlib/gif/neuquant.h"

namespace {

TEST(NeuQuant, ReservedEntriesAndLearntColours) {
  // 64 × 64 in four flat quadrants of colours far from the grey ramp.
  const uint8_t colours[4][3] = {{220, 30, 40}, {20, 200, 60}, {30, 40, 230}, {250, 210, 20}};
  std::vector<uint8_t> image;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* c = colours[(y / 32) * 2 + x / 32];
      image.insert(image.end(), {c[0], c[1], c[2], 255});
    }
  NeuQuant q;
  ASSERT_TRUE(q.Learn(image.data(), 64 * 64));
  q.BuildIndex();
  EXPECT_EQ(q.Colour(0), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(q.Colour(1), (std::array<uint8_t, 3>{255, 255, 255}));
  // Entry 2 is the first sampled pixel's colour.
  EXPECT_EQ(q.Colour(2), (std::array<uint8_t, 3>{220, 30, 40}));
  for (const auto& c : colours) {
    const int e = q.MapColour(c[0], c[1], c[2]);
    ASSERT_GE(e, 0);
    const std::array<uint8_t, 3> got = q.Colour(e);
    const int distance = std::abs(got[0] - c[0]) + std::abs(got[1] - c[1]) + std::abs(got[2] - c[2]);
    EXPECT_LE(distance, 12) << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
  }
  // Black and white are always in the palette exactly.
  EXPECT_EQ(q.Colour(q.MapColour(0, 0, 0)), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(q.Colour(q.MapColour(255, 255, 255)), (std::array<uint8_t, 3>{255, 255, 255}));
}

TEST(NeuQuant, TooFewPixelsLearnNothing) {
  std::vector<uint8_t> image(502 * 4, 100);
  NeuQuant q;
  EXPECT_FALSE(q.Learn(image.data(), 502));
  image.resize(503 * 4, 100);
  EXPECT_TRUE(q.Learn(image.data(), 503));
}

TEST(GifFixedPalette, EntriesAndMapping) {
  EXPECT_EQ(GifCapture_FixedEntry(255, 0, 0), 224);  // pure red
  EXPECT_EQ(GifCapture_FixedEntry(0, 0, 255), 3);
  EXPECT_EQ(GifCapture_FixedEntry(255, 255, 255), 255);
  EXPECT_EQ(GifCapture_FixedColour(0), (std::array<uint8_t, 3>{15, 15, 31}));
  EXPECT_EQ(GifCapture_FixedColour(255), (std::array<uint8_t, 3>{239, 239, 223}));
  // Every entry's colour maps back to that entry.
  for (int e = 0; e < 256; ++e) {
    const std::array<uint8_t, 3> c = GifCapture_FixedColour(e);
    ASSERT_EQ(GifCapture_FixedEntry(c[0], c[1], c[2]), e) << e;
  }
}

}  // namespace
