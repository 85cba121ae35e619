// The room drawing pass as the runner's start-up installs it, on a written
// data file with a layered room: one frame drawn through the graphics seam
// lands in the window, and the application surface built-ins reach it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "graphics_runner_fixture.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/surfaces.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/graphics/window.h"
#include "runner/world/files/load_save.h"

namespace {

class RoomDrawStartup : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    file.header.windowWidth = 64;
    file.header.windowHeight = 48;
    zqdata::RoomDef& room = file.rooms[0];
    room.width = 64;
    room.height = 48;
    room.generation = 2;
    room.colour = 0x00FF00;  // covered by the background layer
    zqdata::RoomLayerDef background;
    background.name = "Background";
    background.id = 1;
    background.type = gamefile::RoomLayerType::Background;
    background.depth = 100;
    background.bgColour = 0xFF0000FFu;  // opaque red, no sprite: fills the target
    room.layers.push_back(background);
  }

  // One frame's start and drawing pass; the window's pixel at (x, y) as
  // RGBA bytes.
  uint32_t DrawFrameAndRead(int32_t x, int32_t y) {
    Graphics_StartFrame();
    Seam_Graphics().drawRoom();
    VertexBuilder_Flush();
    int32_t format = 0;
    std::unique_ptr<uint8_t[]> pixels(GR_Screen_ReadRect(x, y, 1, 1, &format));
    if (pixels == nullptr) return 0;
    return pixels[0] | (pixels[1] << 8) | (pixels[2] << 16) | (uint32_t(pixels[3]) << 24);
  }
};

TEST_F(RoomDrawStartup, FrameShowsTheBackgroundLayerThroughTheApplicationSurface) {
  ASSERT_NE(Seam_Graphics().drawRoom, nullptr);
  EXPECT_EQ(DrawFrameAndRead(10, 10), 0xFF0000FFu);
  const int32_t app = Surface_GetApplicationSurface();
  ASSERT_TRUE(Surface_Exists(app));
  EXPECT_EQ(Surface_GetWidth(app), 64);
  EXPECT_EQ(Surface_GetHeight(app), 48);
  EXPECT_EQ(gfxtest::Call("application_surface_is_enabled").Real(), 1.0);

  // Disabled, the surface goes at the next frame and the room draws straight
  // into the window.
  gfxtest::Call("application_surface_enable", {zq::Value(0.0)});
  EXPECT_EQ(DrawFrameAndRead(63, 47), 0xFF0000FFu);
  EXPECT_FALSE(Surface_Exists(app));
  EXPECT_EQ(gfxtest::Call("application_surface_is_enabled").Real(), 0.0);
}

// A window wider than the application surface's shape: the surface is
// letterboxed, and the screen's saved picture is the surface's part of it.
class LetterboxedStartup : public RoomDrawStartup {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path& folder) override {
    RoomDrawStartup::PrepareGame(file, folder);
    file.header.windowWidth = 96;
    file.header.windowFlags |= DISPLAY_KEEP_ASPECT;
  }

  static DecodedImage Load(const char* name) {
    int32_t size = 0;
    uint8_t* file = LoadSave_ReadSaveFile(name, &size);
    DecodedImage out;
    EXPECT_NE(file, nullptr) << name;
    if (file) {
      EXPECT_TRUE(Image_Decode(file, size_t(size), out)) << out.error;
      MemoryManager::Free(file);
    }
    return out;
  }
  static uint32_t At(const DecodedImage& image, int32_t x, int32_t y) {
    uint32_t word = 0;
    std::memcpy(&word, &image.pixels[(size_t(y) * image.width + x) * 4], 4);
    return word;
  }
};

TEST_F(LetterboxedStartup, ScreenSaveKeepsTheGamesPictureOnly) {
  DrawFrameAndRead(0, 0);
  EXPECT_EQ(gfxtest::Call("surface_resize", {Surface_GetApplicationSurface(), 32, 24}).Real(), 1.0);
  // The 32 x 24 surface fills 64 x 48 of the 96 x 48 window, bars left and
  // right; the window's letterbox follows the drawing pass's surface size.
  EXPECT_EQ(DrawFrameAndRead(15, 20) & 0xFFFFFFu, 0u);  // the window's colour
  EXPECT_EQ(DrawFrameAndRead(16, 20), 0xFF0000FFu);
  EXPECT_EQ(DrawFrameAndRead(80, 20) & 0xFFFFFFu, 0u);
  int32_t r[4];
  Window_GetLetterboxRect(&r[0], &r[1], &r[2], &r[3]);
  EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{16, 0, 80, 48}));

  gfxtest::Call("screen_save", {zq::Value::Constant("shots/screen.png")});
  const DecodedImage whole = Load("shots/screen.png");
  ASSERT_EQ(whole.width, 64);
  ASSERT_EQ(whole.height, 48);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{0, 47}, std::pair{63, 47}})
    EXPECT_EQ(At(whole, x, y), 0xFF0000FFu) << x << "," << y;

  // A part is in window pixels: x = -10 takes 10 off the width.
  gfxtest::Call("screen_save_part", {zq::Value::Constant("shots/part.png"), -10, 0, 30, 4});
  const DecodedImage part = Load("shots/part.png");
  ASSERT_EQ(part.width, 20);
  ASSERT_EQ(part.height, 4);
  EXPECT_EQ(At(part, 15, 2), 0xFF000000u);  // saved opaque
  EXPECT_EQ(At(part, 16, 2), 0xFF0000FFu);
}

}  // namespace
