// The room drawing pass as the runner's start-up installs it, on a written
// data file with a layered room: one frame drawn through the graphics seam
// lands in the window, and the application surface built-ins reach it.
#include <gtest/gtest.h>

#include <memory>

#include "graphics_runner_fixture.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/surfaces.h"
#include "runner/graphics/vertex_builder.h"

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

}  // namespace
