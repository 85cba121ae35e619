// The debugger's texture read-back, as the graphics layer's start-up
// installs it: a texture's RGBA8 pixels with its size; nothing for a
// surface or an id that names no texture.
#include <gtest/gtest.h>

#include <memory>

#include "graphics_runner_fixture.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/texture_table.h"
#include "runner/world/run/seams.h"

namespace {

using DebuggerReadback = gfxtest::RunnerStarted;

TEST_F(DebuggerReadback, ATexturesPixelsComeBackWithItsSize) {
  auto* read = Seam_Graphics().readImage;
  ASSERT_NE(read, nullptr);
  ASSERT_NE(GR_D3D_Device, nullptr) << "no GL device on this machine";
  const uint8_t pixels[] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 128, 13, 14, 15, 0, 16, 17, 18, 255};
  const int32_t id = Texture_CreateFromPixels(3, 2, pixels, sizeof pixels, TEXFMT_RGBA8);
  ASSERT_GE(id, 0);

  int32_t index = -1, width = 0, height = 0;
  std::unique_ptr<uint8_t[]> got(read(id, false, &index, &width, &height));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(index, id);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(std::vector<uint8_t>(got.get(), got.get() + sizeof pixels),
            std::vector<uint8_t>(pixels, pixels + sizeof pixels));

  // No surface table: a surface id is unreadable, as is a texture id in use
  // by nothing.
  EXPECT_EQ(std::unique_ptr<uint8_t[]>(read(id, true, &index, &width, &height)), nullptr);
  EXPECT_EQ(std::unique_ptr<uint8_t[]>(read(Texture_TableLength() + 5, false, &index, &width, &height)), nullptr);
  EXPECT_EQ(std::unique_ptr<uint8_t[]>(read(-1, false, &index, &width, &height)), nullptr);
}

}  // namespace
