// Image decoding: the "fioq" operation set byte by byte, its bzip2 form,
// PNG, JPEG and GIF fixtures made with their libraries' encoders, "RAW "
// pixels, cut-short and damaged blobs, and the texture scale's halving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/graphics/image_decode.h"
#include "runner/graphics/image_formats.h"
#include "runner/graphics/image_fixtures.h"

namespace {

using fixtures::Bytes;
using Px = std::vector<uint8_t>;

Bytes Fioq(int w, int h, std::initializer_list<uint8_t> ops) {
  Bytes b = {'f', 'i', 'o', 'q', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 0, 0, 0};
  b.insert(b.end(), ops);
  return b;
}

Px Repeat(std::initializer_list<uint8_t> px, int n) {
  Px out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), px);
  return out;
}

Px Cat(Px a, const Px& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A test image with runs, small and large steps, alpha changes and repeats
// of earlier colours, so every kind of operation is used.
Px Pattern(int w, int h) {
  Px px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
      const bool flat = (y / 4) % 3 == 0;
      p[0] = uint8_t(flat ? 40 : x * 3 + y);
      p[1] = uint8_t(flat ? 90 : (x * x + y * 7) % 251);
      p[2] = uint8_t(flat ? 200 : (x ^ y) * 5);
      p[3] = uint8_t(flat ? 255 : (x % 7 == 0 ? 128 + y : 255));
    }
  return px;
}

struct QoiCase {
  const char* name;
  Bytes blob;
  Px pixels;  // empty: the blob gives no image
};

TEST(FioqDecoder, OperationsByteByByte) {
  // (1, 254, 255): small difference +1, -2, -1 from the start pixel.
  const uint32_t large = (0xE0u << 16) | (16u << 15) | (15u << 10) | (31u << 5) | 31u;  // -16, +15, -1, -1
  const QoiCase cases[] = {
      {"medium difference wraps green to 248", Fioq(1, 1, {0xC0, 0x80}), {0, 248, 0, 255}},
      // (0,248,0,255) hashes to 7: the medium difference stored it there.
      {"difference stores in the table", Fioq(2, 1, {0xC0, 0x80, 0x07}), Repeat({0, 248, 0, 255}, 2)},
      {"table starts zeroed, not at the start pixel", Fioq(1, 1, {0x12}), {0, 0, 0, 0}},
      // The start pixel hashes to 63; a run of it leaves that slot zero.
      {"a run stores nothing", Fioq(2, 1, {0x40, 0x3F}), Cat({0, 0, 0, 255}, {0, 0, 0, 0})},
      {"long run 0x60 0x00 writes 33 pixels", Fioq(34, 1, {0x60, 0x00, 0x9B}),
       Cat(Repeat({0, 0, 0, 255}, 33), {1, 254, 255, 255})},
      {"short run writes n + 1", Fioq(3, 1, {0x41, 0x9B}), Cat(Repeat({0, 0, 0, 255}, 2), {1, 254, 255, 255})},
      {"a run stops at the last pixel", Fioq(3, 1, {0x7F, 0xFF}), Repeat({0, 0, 0, 255}, 3)},
      {"small difference is signed 2-bit", Fioq(1, 1, {0x9B}), {1, 254, 255, 255}},
      {"large difference moves all four channels", Fioq(1, 1, {uint8_t(large >> 16), uint8_t(large >> 8), uint8_t(large)}),
       {240, 15, 255, 254}},
      {"colour operation reads only the flagged channels", Fioq(1, 1, {0xFA, 0x11, 0x22}), {0x11, 0, 0x22, 255}},
      {"colour operation with all four", Fioq(1, 1, {0xFF, 1, 2, 3, 4}), {1, 2, 3, 4}},
      {"stream ends before the image", Fioq(2, 1, {0x40}), {}},
      {"medium difference missing its operand", Fioq(1, 1, {0xC0}), {}},
      {"long run missing its operand", Fioq(40, 1, {0x60}), {}},
      {"large difference missing a byte", Fioq(1, 1, {0xE0, 0x00}), {}},
      {"colour operation missing a channel", Fioq(1, 1, {0xF3, 0x10}), {}},
      {"zero width", Fioq(0, 1, {0x40}), {}},
      {"header only", Fioq(1, 1, {}), {}},
  };
  for (const QoiCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy, so a read past the end shows under the sanitizer.
    const Bytes blob(c.blob);
    DecodedImage out;
    const bool ok = ReadQOI(blob.data(), blob.size(), out);
    EXPECT_EQ(ok, !c.pixels.empty()) << out.error;
    EXPECT_EQ(out.pixels, c.pixels);
    if (!ok) {
      EXPECT_FALSE(out.error.empty());
    }
  }
}

TEST(FioqDecoder, EncodedImagesRoundTripInBothForms) {
  const int w = 61, h = 37;
  const Px px = Pattern(w, h);
  const Bytes plain = fixtures::EncodeQoi(px.data(), w, h);
  const Bytes packed = fixtures::WrapBzip2(plain);
  for (const Bytes* blob : {&plain, &packed}) {
    DecodedImage out;
    ASSERT_TRUE(Image_Decode(blob->data(), blob->size(), out)) << out.error;
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(out.height, h);
    EXPECT_EQ(out.pixels, px);
    ImageInfo info;
    ASSERT_TRUE(Image_Probe(blob->data(), blob->size(), info));
    EXPECT_EQ(info.kind, blob == &plain ? ImageKind::Qoi : ImageKind::Bz2Qoi);
    EXPECT_EQ(info.width, w);
    EXPECT_EQ(info.height, h);
  }
}

TEST(FioqDecoder, EveryCutShortBlobGivesNoImage) {
  const Px px = Pattern(23, 9);
  const Bytes plain = fixtures::EncodeQoi(px.data(), 23, 9);
  const Bytes packed = fixtures::WrapBzip2(plain);
  for (const Bytes* blob : {&plain, &packed}) {
    for (size_t n = 0; n < blob->size(); ++n) {
      const Bytes cut(blob->begin(), blob->begin() + long(n));
      DecodedImage out;
      ASSERT_FALSE(ReadQOI(cut.data(), cut.size(), out)) << "length " << n;
      EXPECT_TRUE(out.pixels.empty());
    }
  }
}

TEST(FioqDecoder, DamagedBzip2PagesGiveNoImage) {
  const Px px = Pattern(32, 32);
  const Bytes good = fixtures::WrapBzip2(fixtures::EncodeQoi(px.data(), 32, 32));
  std::vector<std::pair<std::string, Bytes>> damaged;
  for (size_t at : {size_t(14), size_t(20), good.size() / 2, good.size() - 3}) {
    Bytes b = good;
    b[at] ^= 0x5A;
    damaged.emplace_back("byte " + std::to_string(at) + " flipped", b);
  }
  Bytes small = good;
  small[8] = 16;  // stated size smaller than the data
  small[9] = small[10] = small[11] = 0;
  damaged.emplace_back("stated size too small", small);
  Bytes huge = good;
  huge[11] = 0x7F;  // a claim of 2 GB that the data does not back
  damaged.emplace_back("stated size huge", huge);
  Bytes other = good;
  other[4] = 33;  // outer width no longer the inner one's
  damaged.emplace_back("sizes differ", other);
  for (const auto& [name, blob] : damaged) {
    SCOPED_TRACE(name);
    DecodedImage out;
    if (name == "stated size huge") {
      // More room than needed is harmless: the stream ends where it ends.
      EXPECT_TRUE(Image_Decode(blob.data(), blob.size(), out)) << out.error;
      continue;
    }
    EXPECT_FALSE(Image_Decode(blob.data(), blob.size(), out));
    EXPECT_TRUE(out.pixels.empty());
    EXPECT_FALSE(out.error.empty());
  }
}

// --- PNG ---

TEST(PngDecoder, ColourTypesComeOutAsRgba) {
  // RGBA as it is.
  const Px rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  const Bytes direct = fixtures::EncodePngRgba(rgba.data(), 3, 2);
  // A 2-bit palette with a transparency chunk: indices 0..3 across.
  fixtures::PngSpec pal;
  pal.width = 4;
  pal.height = 1;
  pal.colorType = PNG_COLOR_TYPE_PALETTE;
  pal.bitDepth = 2;
  pal.palette = {{1, 2, 3}, {40, 50, 60}, {200, 100, 0}, {9, 9, 9}};
  pal.trnsAlpha = {0, 77};
  const Bytes palette = fixtures::EncodePng(pal, {0b00011011});
  // 16-bit grey, interlaced: the high byte of each sample survives.
  fixtures::PngSpec grey;
  grey.width = 2;
  grey.height = 2;
  grey.colorType = PNG_COLOR_TYPE_GRAY;
  grey.bitDepth = 16;
  grey.interlaced = true;
  const Bytes grey16 = fixtures::EncodePng(grey, {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF, 0xFF, 0x00});

  struct Case {
    const char* name;
    const Bytes* blob;
    int w, h;
    Px pixels;
  } cases[] = {
      {"rgba", &direct, 3, 2, rgba},
      {"palette with tRNS", &palette, 4, 1, {1, 2, 3, 0, 40, 50, 60, 77, 200, 100, 0, 255, 9, 9, 9, 255}},
      {"16-bit grey interlaced", &grey16, 2, 2,
       {0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255, 0, 0, 0, 255, 0xFF, 0xFF, 0xFF, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage out;
    ASSERT_TRUE(Image_Decode(c.blob->data(), c.blob->size(), out)) << out.error;
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(out.height, c.h);
    EXPECT_EQ(out.pixels, c.pixels);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(Image_GetPNGSize(c.blob->data(), c.blob->size(), w, h));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST(PngDecoder, CutShortOrForeignDataFailsClearly) {
  const Px px = Pattern(16, 16);
  const Bytes png = fixtures::EncodePngRgba(px.data(), 16, 16);
  for (size_t n : {size_t(8), size_t(20), size_t(40), png.size() / 2, png.size() - 13}) {
    const Bytes cut(png.begin(), png.begin() + long(n));
    DecodedImage out;
    EXPECT_FALSE(ReadPNG(cut.data(), cut.size(), out)) << n;
    EXPECT_TRUE(out.pixels.empty());
    EXPECT_EQ(out.error.rfind("PNG: ", 0), 0u) << out.error;
    EXPECT_GT(out.error.size(), 5u);
  }
  Bytes notPng = png;
  notPng[1] = 'Q';
  DecodedImage out;
  EXPECT_FALSE(ReadPNG(notPng.data(), notPng.size(), out));
  EXPECT_EQ(out.error, "PNG: not a PNG");
  int32_t w = 0, h = 0;
  EXPECT_FALSE(Image_GetPNGSize(notPng.data(), notPng.size(), w, h));
  EXPECT_EQ(w, -1);
}

TEST(PngDecoder, TextureScaleHalvesWhileBothSidesAllow) {
  // 5 × 3 at scale 4: one halving to 2 × 1, then the height stops it.
  DecodedImage image;
  image.width = 5;
  image.height = 3;
  for (int i = 0; i < 15; ++i) image.pixels.insert(image.pixels.end(), {uint8_t(i * 10), uint8_t(i), 255, uint8_t(i * 3)});
  Image_HalveByScale(image, 4);
  ASSERT_EQ(image.width, 2);
  ASSERT_EQ(image.height, 1);
  // Pixel (0,0) averages source pixels 0, 1, 5, 6; pixel (1,0) 2, 3, 7, 8.
  EXPECT_EQ(image.pixels, (Px{30, 3, 255, 9, 50, 5, 255, 15}));
}

// --- JPEG ---

TEST(JpegDecoder, GreyAndColourFixturesDecodeToTheirPixels) {
  // Flat 16 × 16 images: only the DC term survives, so the colours come
  // back within rounding.
  const Px grey(16 * 16, 140);
  Px rgb;
  for (int i = 0; i < 16 * 16; ++i) rgb.insert(rgb.end(), {200, 60, 30});
  const Bytes greyJpeg = fixtures::EncodeJpeg(grey.data(), 16, 16, 1, 95);
  const Bytes rgbJpeg = fixtures::EncodeJpeg(rgb.data(), 16, 16, 3, 95, /*progressive=*/true);
  struct Case {
    const Bytes* blob;
    uint8_t r, g, b;
  } cases[] = {{&greyJpeg, 140, 140, 140}, {&rgbJpeg, 200, 60, 30}};
  for (const Case& c : cases) {
    DecodedImage out;
    ASSERT_TRUE(Image_Decode(c.blob->data(), c.blob->size(), out)) << out.error;
    ASSERT_EQ(out.width, 16);
    ASSERT_EQ(out.height, 16);
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
      ASSERT_NEAR(out.pixels[i], c.r, 2) << i;
      ASSERT_NEAR(out.pixels[i + 1], c.g, 2) << i;
      ASSERT_NEAR(out.pixels[i + 2], c.b, 2) << i;
      ASSERT_EQ(out.pixels[i + 3], 255);
    }
  }
}

TEST(JpegDecoder, CutShortDataFailsWithLibjpegsMessage) {
  const Px px = Pattern(32, 32);
  Px rgb;
  for (size_t i = 0; i < px.size(); i += 4) rgb.insert(rgb.end(), {px[i], px[i + 1], px[i + 2]});
  const Bytes jpeg = fixtures::EncodeJpeg(rgb.data(), 32, 32, 3, 90);
  for (size_t n : {size_t(4), size_t(30), jpeg.size() / 2, jpeg.size() - 2}) {
    const Bytes cut(jpeg.begin(), jpeg.begin() + long(n));
    DecodedImage out;
    EXPECT_FALSE(Image_Decode(cut.data(), cut.size(), out)) << n;
    EXPECT_TRUE(out.pixels.empty());
    EXPECT_EQ(out.error.rfind("JPEG: ", 0), 0u) << out.error;
    EXPECT_GT(out.error.size(), 6u);
  }
}

// --- GIF ---

fixtures::GifSpec TwoByTwoGif() {
  fixtures::GifSpec g;
  g.screenWidth = g.width = 3;
  g.screenHeight = g.height = 2;
  g.colours = {{10, 20, 30}, {99, 99, 99}, {200, 0, 0}, {0, 0, 200}};
  g.transparent = 1;
  return g;
}

TEST(GifDecoder, TransparentIndexBleedAndImagePlacement) {
  // Row 0: red, transparent, blue; row 1: colour 0 three times.
  const Bytes indices = {2, 1, 3, 0, 0, 0};
  const Px red = {200, 0, 0, 255}, blue = {0, 0, 200, 255}, dark = {10, 20, 30, 255};
  const Px row1 = Cat(Cat(dark, dark), dark);

  fixtures::GifSpec plain = TwoByTwoGif();
  const Bytes gif = fixtures::EncodeGif(plain, indices);
  fixtures::GifSpec flagOff = TwoByTwoGif();
  flagOff.transparentFlag = false;  // names an index, but bit 0 is clear
  const Bytes noTransparency = fixtures::EncodeGif(flagOff, indices);
  fixtures::GifSpec placed = TwoByTwoGif();
  placed.screenWidth = 4;
  placed.screenHeight = 3;
  placed.left = 1;
  placed.top = 1;
  placed.localMap = true;
  const Bytes offset = fixtures::EncodeGif(placed, indices);

  // The transparent pixel keeps its map colour without bleed; with bleed it
  // averages red, blue and the three dark pixels below it.
  const Px bled = {uint8_t((200 + 0 + 30) / 5), uint8_t((0 + 0 + 60) / 5), uint8_t((0 + 200 + 90) / 5), 0};
  struct Case {
    const char* name;
    const Bytes* blob;
    bool bleed;
    int w, h;
    Px pixels;
  } cases[] = {
      {"transparent without bleed", &gif, false, 3, 2, Cat(Cat(Cat(red, {99, 99, 99, 0}), blue), row1)},
      {"transparent with bleed", &gif, true, 3, 2, Cat(Cat(Cat(red, bled), blue), row1)},
      {"flag bit clear", &noTransparency, true, 3, 2, Cat(Cat(Cat(red, {99, 99, 99, 255}), blue), row1)},
      {"image inside a larger screen", &offset, false, 4, 3,
       Cat(Cat(Cat(Px(20, 0), red), Cat({99, 99, 99, 0}, blue)), Cat(Px(4, 0), row1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage out;
    ASSERT_TRUE(ReadGIF(c.blob->data(), c.blob->size(), c.bleed, out)) << out.error;
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(out.height, c.h);
    EXPECT_EQ(out.pixels, c.pixels);
  }
  int32_t w = 0, h = 0;
  EXPECT_TRUE(Image_GetGIFSize(offset.data(), offset.size(), w, h));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);

  const Bytes cut(gif.begin(), gif.end() - 6);
  DecodedImage out;
  EXPECT_FALSE(Image_Decode(cut.data(), cut.size(), out));
  EXPECT_EQ(out.error.rfind("GIF: ", 0), 0u) << out.error;
}

// --- RAW and dispatch ---

TEST(ImageDecode, RawPixelsAndUnknownTags) {
  Bytes raw32 = {'R', 'A', 'W', ' ', 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  // Kind 1: 16 bits a pixel, alpha 0xF, red 0x8, green 0x4, blue 0x1.
  Bytes raw16 = {'R', 'A', 'W', ' ', 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x41, 0xF8};
  DecodedImage out;
  ASSERT_TRUE(Image_Decode(raw32.data(), raw32.size(), out)) << out.error;
  EXPECT_EQ(out.pixels, (Px{1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_TRUE(Image_Decode(raw16.data(), raw16.size(), out)) << out.error;
  EXPECT_EQ(out.pixels, (Px{0x88, 0x44, 0x11, 0xFF}));

  raw32.pop_back();  // one byte short of the second pixel
  EXPECT_FALSE(Image_Decode(raw32.data(), raw32.size(), out));
  const Bytes unknown = {'B', 'M', 0, 0, 0, 0};
  EXPECT_FALSE(Image_Decode(unknown.data(), unknown.size(), out));
  EXPECT_FALSE(out.error.empty());
  ImageInfo info;
  EXPECT_FALSE(Image_Probe(unknown.data(), unknown.size(), info));
  EXPECT_EQ(info.kind, ImageKind::Unknown);
}

}  // namespace
