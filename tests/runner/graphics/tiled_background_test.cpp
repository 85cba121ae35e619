// Tiled drawing of a page entry under a camera that is not 2D, and a
// background whose image comes as a bitmap, on a runner started on a
// written data file with one 4 x 4 page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/graphics/background.h"
#include "runner/graphics/bitmap32.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/graphics_runner_fixture.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/texture_draw.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"

namespace {

bool g_cameraNot2D = false;
bool CameraNot2D() { return g_cameraNot2D; }

class OnePageGame : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    zqdata::TexturePageDef page;
    page.blob = zqdata::RawImageBlob(4, 4, std::vector<uint32_t>(16, 0xFF00FF00u));
    page.width = page.height = 4;
    file.texturePages = {page};
    zqdata::TPageEntryDef entry;
    entry.width = entry.height = entry.targetWidth = entry.targetHeight = entry.fullWidth = entry.fullHeight = 4;
    file.pageEntries = {entry};
  }
  void TearDown() override {
    TextureDraw_Hooks() = TextureDrawHooks{};
    g_cameraNot2D = false;
    gfxtest::RunnerStarted::TearDown();
  }

  // Vertices one tiled draw of the page entry puts into the batch: 64-pixel
  // tiles over a 256 x 256 view.
  static int32_t TiledVertices() {
    GR_SetView2D(0.0f, 0.0f, 256.0f, 256.0f, 0.0f);
    VertexBuilder_Flush();
    EXPECT_TRUE(GR_Texture_DrawTiledTPE(TPageEntry_Get(0), 0.0f, 0.0f, 10.0f, 10.0f, 16.0f, 16.0f, true, true,
                                        0xFFFFFF, 1.0f));
    const int32_t count = VertexBuilder_BatchCount();
    VertexBuilder_Flush();
    return count;
  }
};

class OnePageOldGame : public OnePageGame {
 protected:
  OnePageOldGame() { majorVersion_ = 1; }
};

TEST_F(OnePageGame, TilingUnderACameraThatIsNot2DDrawsTheImageOnce) {
  ASSERT_NE(TPageEntry_Get(0), nullptr);
  const int32_t tiled = TiledVertices();
  EXPECT_EQ(tiled, 7 * 7 * 6) << "the cull rectangle's columns and rows, each with one to spare on both sides";
  TextureDraw_Hooks().activeCameraNot2D = &CameraNot2D;
  EXPECT_EQ(TiledVertices(), tiled) << "a 2D camera tiles";
  g_cameraNot2D = true;
  EXPECT_EQ(TiledVertices(), 6);
}

TEST_F(OnePageOldGame, OlderDataTilesWhateverTheCamera) {
  TextureDraw_Hooks().activeCameraNot2D = &CameraNot2D;
  g_cameraNot2D = true;
  EXPECT_EQ(TiledVertices(), 7 * 7 * 6);
}

TEST_F(OnePageGame, ABackgroundGivenABitmapGetsATextureAndAPageEntryOfItsOwn) {
  auto* background = new CBackground();
  background->bitmap = new CBitmap32(CBitmap32::CreateFilled(3, 2, 0xFF0000));  // red
  background->preload = true;
  background->CreateTexture();
  ASSERT_GE(background->texture, 0);
  background->MakeOwnTPE();
  ASSERT_TRUE(background->ownsTPE);
  const TPageEntry& tpe = *background->tpe;
  EXPECT_EQ(tpe.x, 0);
  EXPECT_EQ(tpe.fullWidth, 3);
  EXPECT_EQ(tpe.targetHeight, 2);
  EXPECT_EQ(tpe.texture, background->texture);
  const int64_t value = background->GetTPE();
  EXPECT_EQ(TextureValue_TPE(value), background->tpe) << "scripts may pass the entry back";

  GR_D3D_StartFrame();
  Draw_Clear(0);
  EXPECT_TRUE(GR_Texture_DrawSimpleTPE(background->tpe, 0.0f, 0.0f));
  VertexBuilder_Flush();
  int32_t format = -1;
  uint8_t* block = GR_Screen_ReadRect(0, 0, 4, 3, &format);
  ASSERT_NE(block, nullptr);
  uint32_t px[12];
  std::memcpy(px, block, sizeof(px));
  delete[] block;
  GR_D3D_EndFrame();
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const uint32_t want = x < 3 && y < 2 ? 0xFF0000FFu : 0u;
      EXPECT_EQ(px[y * 4 + x], want) << "(" << x << ", " << y << ")";
    }
  }

  const int32_t id = background->texture;
  delete background;
  EXPECT_EQ(Texture_GetIfValid(id), nullptr) << "the texture goes with the record";
  EXPECT_EQ(TextureValue_TPE(value), nullptr) << "so does its page entry";
}

}  // namespace
