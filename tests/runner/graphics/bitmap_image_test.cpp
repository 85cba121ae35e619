// Image blocks: TBitmap's header and its lock, assign and attach round
// trips for every pixel kind, damaged blocks refused, BitmapLoader, and the
// CBitmap32 conversions to and from TBitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/core/memory.h"
#include "runner/graphics/bitmap32.h"
#include "runner/graphics/bitmap_image.h"

namespace {

using Px = std::vector<uint8_t>;

uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A memory-manager block with a header as the runner writes it.
uint8_t* MakeBlock(size_t size, uint32_t offset, int32_t width, int32_t height, uint16_t bits) {
  auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(size));
  Put32(block + 8, offset);
  Put32(block + 12, 40);
  Put32(block + 16, uint32_t(width));
  Put32(block + 20, uint32_t(height));
  block[24] = 1;
  block[26] = uint8_t(bits);
  block[27] = uint8_t(bits >> 8);
  return block;
}

TEST(TBitmap, LockWritesTheHeaderAndRowsFollowIt) {
  auto image = TBitmap::Create();
  EXPECT_EQ(image->GetPixelKind(), PIXEL_32BIT);
  EXPECT_EQ(image->ChangeCount(), -1);
  EXPECT_EQ(image->GetExtra(), 0);
  image->SetWidth(3);
  image->SetHeight(2);
  uint8_t* row = nullptr;
  int32_t rowBytes = 0;
  uint8_t* first = image->Lock(1, &row, &rowBytes);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(rowBytes, 12);
  EXPECT_EQ(row, first + 12);
  const uint8_t* block = image->Block();
  ASSERT_EQ(image->BlockSize(), size_t(52 + 24));
  EXPECT_EQ(first, block + 52);
  EXPECT_EQ(Get32(block + 8), 52u);
  EXPECT_EQ(Get32(block + 12), 40u);
  EXPECT_EQ(Get32(block + 16), 3u);
  EXPECT_EQ(Get32(block + 20), 2u);
  EXPECT_EQ(Get16(block + 24), 1);
  EXPECT_EQ(Get16(block + 26), 32);
  EXPECT_EQ(Get32(block + 28), 0u);
  // Width, height, the new block: three changes from -1.
  EXPECT_EQ(image->ChangeCount(), 2);
  // A row outside the image has no address.
  image->Lock(2, &row, &rowBytes);
  EXPECT_EQ(row, nullptr);

  // Grown after the lock, the image gets a block that holds its rows.
  image->SetHeight(5);
  image->Lock(4, &row, &rowBytes);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(image->BlockSize(), size_t(52 + 60));
  image->FreePixels();
  EXPECT_EQ(image->Block(), nullptr);
}

TEST(TBitmap, AssignTakesTheKindFromTheBitsPerPixel) {
  const struct {
    int32_t kind;
    uint16_t bits;
    int32_t rowBytes;  // of a 10-pixel row
  } kinds[] = {{PIXEL_1BIT, 1, 1},   {PIXEL_4BIT, 4, 5},   {PIXEL_8BIT, 8, 10},  {PIXEL_15BIT, 15, 20},
               {PIXEL_16BIT, 16, 20}, {PIXEL_24BIT, 24, 30}, {PIXEL_32BIT, 32, 40}};
  for (const auto& k : kinds) {
    TBitmap source;
    source.SetPixelKind(k.kind);
    source.SetWidth(10);
    source.SetHeight(2);
    EXPECT_EQ(source.RowBytes(), k.rowBytes) << k.kind;
    uint8_t* pixels = source.Lock(0, nullptr, nullptr);
    EXPECT_EQ(Get16(source.Block() + 26), k.bits) << k.kind;
    for (int32_t i = 0; i < k.rowBytes * 2; ++i) pixels[i] = uint8_t(i + 1);
    source.Unlock();

    TBitmap copy;
    ASSERT_TRUE(copy.Assign(source)) << k.kind;
    EXPECT_EQ(copy.GetPixelKind(), k.kind);
    EXPECT_EQ(copy.GetWidth(), 10);
    EXPECT_EQ(copy.GetHeight(), 2);
    uint8_t* row = nullptr;
    int32_t rowBytes = 0;
    const uint8_t* copied = copy.Lock(1, &row, &rowBytes);
    EXPECT_NE(copied, pixels) << "a copy, not the same block";
    EXPECT_EQ(rowBytes, k.rowBytes);
    EXPECT_EQ(Px(copied, copied + k.rowBytes * 2), Px(pixels, pixels + k.rowBytes * 2)) << k.kind;
  }

  // Bits-per-pixel values no kind names are read as 32-bit.
  for (uint16_t bits : {uint16_t{0}, uint16_t{2}, uint16_t{32}, uint16_t{48}}) {
    uint8_t* block = MakeBlock(52 + 8, 52, 2, 1, bits);
    TBitmap attached;
    ASSERT_TRUE(attached.AttachBlock(block, 52 + 8));
    TBitmap copy;
    ASSERT_TRUE(copy.Assign(attached));
    EXPECT_EQ(copy.GetPixelKind(), PIXEL_32BIT) << bits;
  }
}

TEST(TBitmap, AttachTakesTheBlockAsItIsAndRefusesDamagedHeaders) {
  uint8_t* block = MakeBlock(64 + 16, 64, 2, 2, 32);
  for (int i = 0; i < 16; ++i) block[64 + i] = uint8_t(100 + i);
  TBitmap image;
  ASSERT_TRUE(image.AttachBlock(block, 64 + 16));
  EXPECT_EQ(image.GetWidth(), 2);
  EXPECT_EQ(image.GetHeight(), 2);
  EXPECT_EQ(image.GetPixelKind(), PIXEL_32BIT);
  uint8_t* row = nullptr;
  int32_t rowBytes = 0;
  EXPECT_EQ(image.Lock(1, &row, &rowBytes), block + 64) << "the pixels start at the header's offset";
  EXPECT_EQ(row[0], 108);

  const struct {
    const char* name;
    size_t size;
    uint32_t offset;
    int32_t width, height;
  } damaged[] = {
      {"offset past the block", 52 + 16, 200, 2, 2},
      {"offset inside the header", 52 + 16, 20, 2, 2},
      {"rows past the block", 52 + 16, 52, 2, 3},
      {"rows overflowing", 52 + 16, 52, 0x7FFFFFFF, 0x7FFFFFFF},
      {"negative size", 52 + 16, 52, -2, 2},
      {"block shorter than a header", 40, 20, 0, 0},
  };
  for (const auto& d : damaged) {
    uint8_t* bad = MakeBlock(d.size < 52 ? 52 : d.size, d.offset, d.width, d.height, 32);
    TBitmap refused;
    EXPECT_FALSE(refused.AttachBlock(bad, d.size)) << d.name;
    EXPECT_EQ(refused.Block(), nullptr) << d.name;
    EXPECT_EQ(refused.GetWidth(), 0) << d.name;
    MemoryManager::Free(bad);  // a refused block stays the caller's
  }
}

TEST(BitmapLoader, MakesImageZeroFromItsPixelsAndNothingPastIt) {
  const Px pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const BitmapLoader loader(pixels.data(), 3, 1);
  EXPECT_FALSE(loader.Query());
  EXPECT_EQ(loader.ImageCount(), 1);
  EXPECT_EQ(loader.MakeImage(1), nullptr);
  EXPECT_EQ(loader.MakeImage(-1), nullptr);
  std::unique_ptr<IBitmap> image = loader.MakeImage(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 3);
  EXPECT_EQ(image->GetHeight(), 1);
  EXPECT_EQ(image->GetPixelKind(), PIXEL_32BIT);
  const uint8_t* first = image->Lock(0, nullptr, nullptr);
  EXPECT_EQ(Px(first, first + 12), pixels);
  // Each image is a block of its own.
  std::unique_ptr<IBitmap> again = loader.MakeImage(0);
  EXPECT_NE(again->Lock(0, nullptr, nullptr), first);
}

TEST(Bitmap32FromImages, ConvertsByKindAndBack) {
  // Two pixels with distinct alpha; the bottom-left one is the background.
  const Px rgba = {10, 20, 30, 40, 50, 60, 70, 80};
  const BitmapLoader loader(rgba.data(), 2, 1);
  std::unique_ptr<IBitmap> image = loader.MakeImage(0);

  const CBitmap32 kept = CBitmap32::CreateFromImage(image.get(), false, false, true);
  ASSERT_TRUE(kept.valid);
  EXPECT_EQ(kept.pixels, rgba);
  const CBitmap32 opaque = CBitmap32::CreateFromImage(image.get(), false, false, false);
  EXPECT_EQ(opaque.pixels, (Px{10, 20, 30, 255, 50, 60, 70, 255}));
  const CBitmap32 removed = CBitmap32::CreateFromImage(image.get(), true, false, false);
  EXPECT_EQ(removed.pixels, (Px{50, 60, 70, 0, 50, 60, 70, 255})) << "takes its neighbour's colour";

  // 24-bit rows are read three bytes a pixel; only 32-bit keeps alpha.
  TBitmap rgb;
  rgb.SetPixelKind(PIXEL_24BIT);
  rgb.SetWidth(2);
  rgb.SetHeight(1);
  const Px packed = {1, 2, 3, 4, 5, 6};
  std::memcpy(rgb.Lock(0, nullptr, nullptr), packed.data(), 6);
  rgb.Unlock();
  EXPECT_EQ(CBitmap32::CreateFromTBitmap(&rgb, false, false).pixels, (Px{1, 2, 3, 255, 4, 5, 6, 255}));
  EXPECT_FALSE(CBitmap32::CreateFromTBitmap32(&rgb, false, false).valid);
  TBitmap grey;
  grey.SetPixelKind(PIXEL_8BIT);
  grey.SetWidth(2);
  grey.SetHeight(1);
  grey.Lock(0, nullptr, nullptr);
  EXPECT_FALSE(CBitmap32::CreateFromTBitmap(&grey, false, false).valid);
  EXPECT_FALSE(CBitmap32::CreateFromImage(nullptr, false, false, true).valid);

  std::unique_ptr<TBitmap> back = kept.CreateTBitmap();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetPixelKind(), PIXEL_32BIT);
  EXPECT_EQ(back->GetWidth(), 2);
  const uint8_t* pixels = back->Lock(0, nullptr, nullptr);
  EXPECT_EQ(Px(pixels, pixels + 8), rgba);
  EXPECT_EQ(CBitmap32().CreateTBitmap(), nullptr);
}

}  // namespace
