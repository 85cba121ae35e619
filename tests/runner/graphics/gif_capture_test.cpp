// GIF capture through the built-in registry after the runner's start-up:
// the file gif_save_buffer hands over (read back with giflib), the fixed
// palette and background index, the quantized palette, the format
// complaint and the refused handles. Surfaces do not exist yet, so a small
// source stands in for them.
#include <gif_lib.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "graphics_runner_fixture.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/gif/gif_capture.h"

namespace {

using gfxtest::Call;

struct FakeSurface {
  int32_t format = 6;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

class FakeSurfaces : public GifSurfaceSource {
 public:
  std::map<int32_t, FakeSurface> surfaces;
  bool Exists(int32_t id) override { return surfaces.count(id) != 0; }
  int32_t Format(int32_t id) override { return surfaces.at(id).format; }
  bool ReadPixels(int32_t id, int32_t& w, int32_t& h, std::vector<uint8_t>& rgba) override {
    const FakeSurface& s = surfaces.at(id);
    w = s.width;
    h = s.height;
    rgba = s.rgba;
    return true;
  }
};

FakeSurface Filled(int32_t w, int32_t h, std::initializer_list<uint8_t> colour) {
  FakeSurface s;
  s.width = w;
  s.height = h;
  for (int i = 0; i < w * h; ++i) s.rgba.insert(s.rgba.end(), colour);
  return s;
}

std::vector<uint8_t> BufferBytes(int32_t handle) {
  IBuffer* b = Buffer_FromIndex(handle);
  if (b == nullptr) return {};
  return std::vector<uint8_t>(b->m_pData, b->m_pData + b->m_usedSize);
}

// The written file read back with giflib.
struct ReadBack {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  GifFileType* gif = nullptr;
  explicit ReadBack(std::vector<uint8_t> b) : bytes(std::move(b)) {
    int error = 0;
    gif = DGifOpen(this, [](GifFileType* g, GifByteType* out, int n) {
      auto* r = static_cast<ReadBack*>(g->UserData);
      if (size_t(n) > r->bytes.size() - r->pos) return 0;
      std::memcpy(out, r->bytes.data() + r->pos, size_t(n));
      r->pos += size_t(n);
      return n;
    }, &error);
    if (gif != nullptr && DGifSlurp(gif) != GIF_OK) ADD_FAILURE() << "giflib cannot read the file back";
  }
  ~ReadBack() {
    if (gif != nullptr) DGifCloseFile(gif, nullptr);
  }
};

class GifCapture : public gfxtest::RunnerStarted {
 protected:
  void SetUp() override {
    gfxtest::RunnerStarted::SetUp();
    GifCapture_SetSurfaceSource(&surfaces_);
  }
  void TearDown() override {
    GifCapture_SetSurfaceSource(nullptr);
    gfxtest::RunnerStarted::TearDown();
  }
  FakeSurfaces surfaces_;
};

TEST_F(GifCapture, FixedPaletteFrameWithBackgroundAndOffset) {
  EXPECT_EQ(gfxtest::ErrorOf("gif_open", {4}), "gif_open: must specify dimensions for gif");
  // A 3 × 2 surface of green (0, 255, 0) and one blue pixel, placed so that
  // its top-left pixel is cut off and the GIF's right and bottom edges are
  // past the surface.
  FakeSurface s = Filled(3, 2, {0, 255, 0, 255});
  std::memcpy(s.rgba.data() + 4 * 4, "\x00\x00\xFF\xFF", 4);  // (1, 1) blue
  surfaces_.surfaces[7] = s;

  const int32_t gif = Call("gif_open", {4, 3, 0x0000FF}).Int();  // red background
  ASSERT_EQ(gif, 0);
  EXPECT_EQ(Call("gif_add_surface", {gif, 7, 25, 1, 0, 0}).Real(), 0.0);
  EXPECT_EQ(Call("gif_add_surface", {gif, 99, 25}).Real(), -1.0);  // no such surface
  const int32_t buffer = Call("gif_save_buffer", {gif}).Int();
  const std::vector<uint8_t> bytes = BufferBytes(buffer);
  ASSERT_GT(bytes.size(), 6u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "GIF8");
  EXPECT_EQ(bytes.back(), 0x3B);
  // The handle is closed now.
  EXPECT_EQ(Call("gif_add_surface", {gif, 7, 25}).Real(), -1.0);
  EXPECT_EQ(Call("gif_save_buffer", {gif}).Real(), -1.0);

  ReadBack r(bytes);
  ASSERT_NE(r.gif, nullptr);
  EXPECT_EQ(r.gif->SWidth, 4);
  EXPECT_EQ(r.gif->SHeight, 3);
  EXPECT_EQ(r.gif->SBackGroundColor, 224);
  ASSERT_EQ(r.gif->ImageCount, 1);
  const SavedImage& frame = r.gif->SavedImages[0];
  ASSERT_NE(frame.ImageDesc.ColorMap, nullptr);
  ASSERT_EQ(frame.ImageDesc.ColorMap->ColorCount, 256);
  ASSERT_NE(r.gif->SColorMap, nullptr);
  EXPECT_EQ(std::memcmp(frame.ImageDesc.ColorMap->Colors, r.gif->SColorMap->Colors, 256 * sizeof(GifColorType)), 0);
  const auto green = uint8_t(GifCapture_FixedEntry(0, 255, 0)), blue = uint8_t(GifCapture_FixedEntry(0, 0, 255));
  const std::vector<uint8_t> expected = {green, green, 224, 224,  // surface row 0 from column 1
                                         blue, green, 224, 224,   // row 1
                                         224, 224, 224, 224};     // past the surface
  EXPECT_EQ(std::vector<uint8_t>(frame.RasterBits, frame.RasterBits + 12), expected);
  // Application extension, its loop block, then the graphics control block.
  ASSERT_EQ(frame.ExtensionBlockCount, 3);
  EXPECT_EQ(frame.ExtensionBlocks[0].Function, APPLICATION_EXT_FUNC_CODE);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.ExtensionBlocks[0].Bytes), 11), "NETSCAPE2.0");
  EXPECT_EQ(frame.ExtensionBlocks[1].Function, CONTINUE_EXT_FUNC_CODE);
  EXPECT_EQ(std::vector<uint8_t>(frame.ExtensionBlocks[1].Bytes, frame.ExtensionBlocks[1].Bytes + 3),
            (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(frame.ExtensionBlocks[2].Function, GRAPHICS_EXT_FUNC_CODE);
  EXPECT_EQ(std::vector<uint8_t>(frame.ExtensionBlocks[2].Bytes, frame.ExtensionBlocks[2].Bytes + 4),
            (std::vector<uint8_t>{0, 25, 0, 0xFF}));
  Call("buffer_delete", {buffer});
}

TEST_F(GifCapture, QuantizedFramesFormatComplaintAndSmallImages) {
  surfaces_.surfaces[1] = Filled(32, 32, {200, 40, 40, 255});
  surfaces_.surfaces[2] = Filled(32, 32, {1, 2, 3, 4});
  surfaces_.surfaces[2].format = 12;

  const int32_t gif = Call("gif_open", {32, 32}).Int();
  console_.clear();
  EXPECT_EQ(Call("gif_add_surface", {gif, 2, 5, 0, 0, 0}).Real(), -1.0);
  EXPECT_EQ(console_, "gif_add_surface - can't add surface with format surface_r8unorm, must be surface_rgba8unorm\n");
  EXPECT_EQ(Call("gif_add_surface", {gif, 1, 5}).Real(), 0.0);  // quantized
  ReadBack r(BufferBytes(Call("gif_save_buffer", {gif}).Int()));
  ASSERT_NE(r.gif, nullptr);
  ASSERT_EQ(r.gif->ImageCount, 1);  // the refused surface added nothing
  const SavedImage& frame = r.gif->SavedImages[0];
  const GifColorType* map = frame.ImageDesc.ColorMap->Colors;
  EXPECT_EQ(map[0].Red + map[0].Green + map[0].Blue, 0);
  EXPECT_EQ(map[1].Red + map[1].Green + map[1].Blue, 3 * 255);
  // Every pixel maps to an entry of the surface's colour.
  for (int i = 0; i < 32 * 32; ++i) {
    const GifColorType& c = map[frame.RasterBits[i]];
    ASSERT_EQ(std::abs(c.Red - 200) + std::abs(c.Green - 40) + std::abs(c.Blue - 40), 0) << i;
  }

  const int32_t small = Call("gif_open", {20, 20}).Int();
  EXPECT_EQ(gfxtest::ErrorOf("gif_add_surface", {small, 1, 5, 0, 0, 1}), "Gif too small");
  EXPECT_EQ(Call("gif_add_surface", {small, 1, 5, 0, 0, 0}).Real(), 0.0);  // the fixed palette has no minimum
  EXPECT_EQ(Call("gif_save", {small, zq::Value("capture.gif")}).Real(), 0.0);
  EXPECT_EQ(Call("gif_save", {small, zq::Value("capture.gif")}).Real(), -1.0);
  const int32_t loaded = Call("buffer_load", {zq::Value("capture.gif")}).Int();
  const std::vector<uint8_t> file = BufferBytes(loaded);
  ASSERT_GT(file.size(), 6u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
  EXPECT_EQ(file.back(), 0x3B);
}

}  // namespace

namespace {

// Without the 2.x behaviour flag the family has no GIF built-ins at all.
class GifCaptureVersion1 : public gfxtest::RunnerStarted {
 public:
  GifCaptureVersion1() { majorVersion_ = 1; }
};

TEST_F(GifCaptureVersion1, BuiltinsAreNotRegistered) {
  int32_t id = -1;
  for (const char* name : {"gif_open", "gif_add_surface", "gif_save", "gif_save_buffer"})
    EXPECT_FALSE(Function_FindByName(name, &id)) << name;
  EXPECT_TRUE(Function_FindByName("clipboard_set_text", &id));
}

}  // namespace
