// The texture scale in decoding (halving, the cached PNG reader of uploads,
// the keep-full-size flag) and the decode jobs of each image kind on the job
// manager's workers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "fake_device.h"
#include "image_fixtures.h"
#include "runner/core/job_manager.h"
#include "runner/core/memory.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/image_formats.h"
#include "runner/graphics/image_jobs.h"
#include "runner/graphics/texture_table.h"

namespace {

using fixtures::Bytes;
using Px = std::vector<uint8_t>;

// A 4 × 4 image whose pixel (x, y) has red x·10 + y, green y·40 + x,
// blue 255 − x − y and alpha x·y·16.
Px Grid4() {
  Px px;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      px.insert(px.end(), {uint8_t(x * 10 + y), uint8_t(y * 40 + x), uint8_t(255 - x - y), uint8_t(x * y * 16)});
  return px;
}

TEST(TextureScale, HalvingAveragesEachChannelAndTruncates) {
  const struct {
    int32_t scale;
    int32_t width, height;
    Px pixels;
  } cases[] = {
      {1, 4, 4, Grid4()},
      // (0,0) from (0,0) (1,0) (0,1) (1,1): red (0+10+1+11)/4 = 5, green
      // (0+1+40+41)/4 = 20, blue (255+254+254+253)/4 = 254, alpha 16/4 = 4.
      {2, 2, 2, {5, 20, 254, 4, 25, 22, 252, 20, 7, 100, 252, 20, 27, 102, 250, 100}},
      // Twice: the 2 × 2 above averaged once more (per channel, truncated).
      {4, 1, 1, {16, 61, 252, 36}},
      {8, 1, 1, {16, 61, 252, 36}},
  };
  for (const auto& c : cases) {
    Px pixels = Grid4();
    int32_t w = 4, h = 4;
    Image_HalvePixels(pixels.data(), w, h, c.scale);
    EXPECT_EQ(w, c.width) << c.scale;
    EXPECT_EQ(h, c.height) << c.scale;
    pixels.resize(size_t(w) * size_t(h) * 4);
    EXPECT_EQ(pixels, c.pixels) << c.scale;
  }
}

class ScaledPng : public ::testing::Test {
 protected:
  void TearDown() override {
    ReadPNG_FreeCache();
    Texture_ResetGlobalScale();
  }
};

TEST_F(ScaledPng, TheCachedReaderHoldsOneImageUntilFreed) {
  const Px five(5 * 3 * 4, 200);
  const Bytes png = fixtures::EncodePngRgba(five.data(), 5, 3);
  ASSERT_TRUE(Texture_SetGlobalScale(4));
  EXPECT_FALSE(Texture_SetGlobalScale(3));
  EXPECT_EQ(Texture_GlobalScale(), 4);

  int32_t w = 0, h = 0;
  const uint8_t* first = ReadPNG_Scaled(png.data(), png.size(), w, h, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1) << "the second halving stops at height 1";
  EXPECT_TRUE(ReadPNG_CacheHeld());
  // While held, the same blob gives the held pixels without decoding.
  EXPECT_EQ(ReadPNG_Scaled(png.data(), png.size(), w, h, true), first);
  // Without the scale allowed the image keeps its size.
  ASSERT_NE(ReadPNG_Scaled(png.data(), png.size(), w, h, false), nullptr);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  // Another blob is decoded, never answered with the held image.
  const Px two(2 * 2 * 4, 7);
  const Bytes other = fixtures::EncodePngRgba(two.data(), 2, 2);
  const uint8_t* px = ReadPNG_Scaled(other.data(), other.size(), w, h, false);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(Px(px, px + 16), two);
  ReadPNG_FreeCache();
  EXPECT_FALSE(ReadPNG_CacheHeld());

  Bytes cut = png;
  cut.resize(cut.size() / 2);
  EXPECT_EQ(ReadPNG_Scaled(cut.data(), cut.size(), w, h, true), nullptr);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  EXPECT_FALSE(ReadPNG_CacheHeld());
}

struct UploadScale : GraphicsFixture {
  void TearDown() override {
    Texture_ResetGlobalScale();
    GraphicsFixture::TearDown();
  }
};

TEST_F(UploadScale, PngPagesShrinkUnlessTheyKeepTheirFullSize) {
  const Px grid = Grid4();
  const Bytes png = fixtures::EncodePngRgba(grid.data(), 4, 4);
  ASSERT_TRUE(Texture_SetGlobalScale(2));
  for (bool scaleAllowed : {true, false}) {
    TextureInfo info;
    GPUTexture* texture = GPUTexture_CreateFromImageBlob(png.data(), uint32_t(png.size()), &info, scaleAllowed);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(info.width, 4) << "the page's own size does not change";
    EXPECT_EQ((texture->flags & GPUTEX_KEEP_FULL_SIZE) != 0, !scaleAllowed);
    GR_Texture_Prefetch(texture);
    ASSERT_NE(texture->device, nullptr);
    EXPECT_EQ(texture->device->desc.width, scaleAllowed ? 2u : 4u);
    EXPECT_EQ(texture->device->desc.height, scaleAllowed ? 2u : 4u);
    EXPECT_FALSE(ReadPNG_CacheHeld()) << "the upload frees the cached reader";
    GR_Texture_Free(texture);
  }
}

// --- Decode jobs ---

// What one job handed its callback.
struct Result {
  std::mutex lock;
  std::condition_variable done;
  bool called = false;
  Px pixels;
  bool nullPixels = false;
  int32_t width = 0, height = 0;
  bool scale = false;
  void* userData = nullptr;

  static void Callback(uint8_t* pixels, int32_t width, int32_t height, void* userData, bool scale) {
    auto* r = static_cast<Result*>(userData);
    std::lock_guard<std::mutex> guard(r->lock);
    r->nullPixels = pixels == nullptr;
    if (pixels) r->pixels.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    MemoryManager::Free(pixels);  // the callback's owner frees the block
    r->width = width;
    r->height = height;
    r->scale = scale;
    r->userData = userData;
    r->called = true;
    r->done.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> guard(lock);
    return done.wait_for(guard, std::chrono::seconds(60), [&] { return called; });
  }
};

using AsyncDecoder = bool (*)(const uint8_t*, size_t, ImageDecodedCallback, void*, int32_t, bool);

class DecodeJobs : public ::testing::Test {
 protected:
  void SetUp() override { JobManager_Startup(2); }
  void TearDown() override {
    JobManager_Shutdown();
    Texture_ResetGlobalScale();
  }
};

TEST_F(DecodeJobs, EachKindDecodesOnAWorkerAndReportsFailureWithNull) {
  // A 2 × 2 image every format holds exactly: flat grey for JPEG, a palette
  // for GIF.
  const Px grey = {64, 64, 64, 64};
  Px greyRgba;
  for (int i = 0; i < 4; ++i) greyRgba.insert(greyRgba.end(), {64, 64, 64, 255});
  const Px colours = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 9, 8, 7, 0};
  fixtures::GifSpec gif;
  gif.screenWidth = gif.width = 2;
  gif.screenHeight = gif.height = 2;
  gif.colours = {{255, 0, 0}, {0, 255, 0}};
  const Px gifPixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 255, 0, 0, 255};

  const struct {
    const char* name;
    AsyncDecoder decode;
    Bytes blob;
    Px pixels;
    bool passesScale;
  } kinds[] = {
      {"PNG", ReadPNG_Async, fixtures::EncodePngRgba(colours.data(), 2, 2), colours, false},
      {"fioq", ReadQOI_Async, fixtures::EncodeQoi(colours.data(), 2, 2), colours, true},
      {"2zoq", ReadQOI_Async, fixtures::WrapBzip2(fixtures::EncodeQoi(colours.data(), 2, 2)), colours, true},
      {"GIF", ReadGIF_Async, fixtures::EncodeGif(gif, {0, 1, 1, 0}), gifPixels, false},
      {"JPEG", ReadJPEG_Async, fixtures::EncodeJpeg(grey.data(), 2, 2, 1, 100), greyRgba, true},
  };
  for (const auto& k : kinds) {
    Result ok;
    ASSERT_TRUE(k.decode(k.blob.data(), k.blob.size(), &Result::Callback, &ok, -1, true)) << k.name;
    ASSERT_TRUE(ok.Wait()) << k.name;
    EXPECT_FALSE(ok.nullPixels) << k.name;
    EXPECT_EQ(ok.width, 2) << k.name;
    EXPECT_EQ(ok.height, 2) << k.name;
    EXPECT_EQ(ok.pixels, k.pixels) << k.name;
    EXPECT_EQ(ok.scale, k.passesScale) << k.name;
    EXPECT_EQ(ok.userData, &ok);

    // Cut short: the job still calls back, with null pixels and -1 × -1.
    Bytes damaged = k.blob;
    damaged.resize(damaged.size() * 2 / 3);
    Result failed;
    ASSERT_TRUE(k.decode(damaged.data(), damaged.size(), &Result::Callback, &failed, -1, false)) << k.name;
    ASSERT_TRUE(failed.Wait()) << k.name;
    EXPECT_TRUE(failed.nullPixels) << k.name;
    EXPECT_EQ(failed.width, -1) << k.name;
    EXPECT_EQ(failed.height, -1) << k.name;

    // Nothing to decode or nobody to tell: refused, nothing queued.
    EXPECT_FALSE(k.decode(nullptr, 10, &Result::Callback, &ok, -1, false)) << k.name;
    EXPECT_FALSE(k.decode(k.blob.data(), 0, &Result::Callback, &ok, -1, false)) << k.name;
    EXPECT_FALSE(k.decode(k.blob.data(), k.blob.size(), nullptr, &ok, -1, false)) << k.name;
  }
}

TEST_F(DecodeJobs, ThePngJobHalvesByTheTextureScaleAndHoldsItsTaskToken) {
  const Px grid = Grid4();
  const Bytes png = fixtures::EncodePngRgba(grid.data(), 4, 4);
  ASSERT_TRUE(Texture_SetGlobalScale(2));
  JobManager* jobs = JobManager_Get();
  const int32_t token = jobs->NewTaskToken();
  Result scaled;
  ASSERT_TRUE(ReadPNG_Async(png.data(), png.size(), &Result::Callback, &scaled, token, true));
  jobs->ReleaseTaskToken(token);
  ASSERT_TRUE(scaled.Wait());
  EXPECT_EQ(scaled.width, 2);
  EXPECT_EQ(scaled.height, 2);
  EXPECT_EQ(scaled.pixels, (Px{5, 20, 254, 4, 25, 22, 252, 20, 7, 100, 252, 20, 27, 102, 250, 100}));

  Result full;
  ASSERT_TRUE(ReadPNG_Async(png.data(), png.size(), &Result::Callback, &full, -1, false));
  ASSERT_TRUE(full.Wait());
  EXPECT_EQ(full.width, 4);
  EXPECT_EQ(full.pixels, grid);
}

}  // namespace
