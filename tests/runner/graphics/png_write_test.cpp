// write_png_file after the runner's start-up: the file lands in the save
// area (folders created) and decodes back to the same pixels; names the save
// area refuses write nothing.
#include "graphics_runner_fixture.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/image_formats.h"
#include "runner/world/files/load_save.h"

namespace {

using PngWrite = gfxtest::RunnerStarted;

TEST_F(PngWrite, WritesTheSaveAreaFileThatDecodesBack) {
  std::vector<uint8_t> px;
  for (int i = 0; i < 5 * 3; ++i) px.insert(px.end(), {uint8_t(i * 17), uint8_t(255 - i), uint8_t(i), uint8_t(i * 8)});
  ASSERT_TRUE(write_png_file("shots/one.png", px.data(), 5, 3));
  int32_t size = 0;
  uint8_t* file = LoadSave_ReadSaveFile("shots/one.png", &size);
  ASSERT_NE(file, nullptr);
  DecodedImage out;
  const bool decoded = Image_Decode(file, size_t(size), out);
  MemoryManager::Free(file);
  ASSERT_TRUE(decoded) << out.error;
  EXPECT_EQ(out.width, 5);
  EXPECT_EQ(out.height, 3);
  EXPECT_EQ(out.pixels, px);

  EXPECT_FALSE(write_png_file("../outside.png", px.data(), 5, 3));
  EXPECT_FALSE(write_png_file("empty.png", px.data(), 0, 3));
  EXPECT_FALSE(LoadSave_SaveFileExists("empty.png"));
}

}  // namespace
