// GPU textures on the OpenGL backend, read back texel by texel: rectangles
// written into a texture (clipped), copies between render targets, and
// multisampled render targets with their resolve. The multisample level's
// selection and the companion's life are checked on the counting device.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runner/graphics/fake_device.h"
#include "runner/graphics/gl_fixture.h"

namespace {

using gltest::Hex;
using gltest::Rgba;

constexpr int32_t kTex = 8;  // side of the textures the rectangles go into

// A texel value that differs with every position and with the tag.
uint32_t Texel(int32_t tag, int32_t x, int32_t y) {
  return Rgba(static_cast<uint32_t>(tag * 60 + x * 3) & 0xFF, static_cast<uint32_t>(y * 7 + 1) & 0xFF,
              static_cast<uint32_t>(x * 11 + y + tag) & 0xFF);
}

std::vector<uint32_t> Block(int32_t tag, int32_t width, int32_t height) {
  std::vector<uint32_t> px;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) px.push_back(Texel(tag, x, y));
  return px;
}

// The whole texture as colour words; empty when it cannot be read.
std::vector<uint32_t> ReadAll(GPUTexture* texture) {
  std::vector<uint32_t> out;
  uint8_t* block = GR_Texture_ReadRect(texture, 0, 0, texture->width, texture->height);
  if (!block) return out;
  out.resize(static_cast<size_t>(texture->width) * texture->height);
  std::memcpy(out.data(), block, out.size() * 4);
  delete[] block;
  return out;
}

// An uploaded 8 x 8 texture whose pixel memory and device copy hold tag 1.
GPUTexture* UploadedTexture() {
  GPUTexture* t = GR_Texture_New(kTex, kTex, 0, 0, TEXFMT_RGBA8);
  const std::vector<uint32_t> old = Block(1, kTex, kTex);
  std::memcpy(t->pixels, old.data(), old.size() * 4);
  GR_Texture_EnsureUploaded(t, TextureResolve::No);
  return t;
}

// Rectangles and the part of the 8 x 8 texture each one reaches.
struct RectCase {
  const char* what;
  int32_t x, y, width, height;
  int32_t left, top, right, bottom;  // right == left: nothing
};

class GpuTextureGL : public gltest::GLFixture {
 protected:
  // Every texel is `inside(x, y)` within the box and tag 1 outside it.
  template <typename Inside>
  static void ExpectTexels(GPUTexture* texture, const RectCase& c, Inside inside) {
    const std::vector<uint32_t> px = ReadAll(texture);
    ASSERT_EQ(px.size(), static_cast<size_t>(kTex * kTex)) << c.what;
    int wrong = 0;
    for (int32_t y = 0; y < kTex; ++y) {
      for (int32_t x = 0; x < kTex; ++x) {
        const bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        const uint32_t want = in ? inside(x, y) : Texel(1, x, y);
        if (px[y * kTex + x] != want && ++wrong <= 4)
          ADD_FAILURE() << c.what << ": (" << x << ", " << y << ") " << Hex(px[y * kTex + x]) << " want " << Hex(want);
      }
    }
  }
};

TEST_F(GpuTextureGL, UpdateRectSendsOnlyTheClippedRectangleOfThePixelMemory) {
  const RectCase cases[] = {
      {"inside", 2, 3, 4, 2, 2, 3, 6, 5},
      {"over the left and top edges", -3, -2, 5, 4, 0, 0, 2, 2},
      {"over the right and bottom edges", 5, 6, 10, 10, 5, 6, 8, 8},
      {"larger than the texture", -100, -100, 1000, 1000, 0, 0, 8, 8},
      {"right of the texture", 8, 0, 4, 4, 0, 0, 0, 0},
      {"empty", 2, 2, 0, 3, 0, 0, 0, 0},
      {"a width that overflows", 3, 1, INT32_MAX, 2, 3, 1, 8, 3},
      {"ending left of the texture", INT32_MIN, 4, INT32_MAX, 1, 0, 0, 0, 0},
  };
  for (const RectCase& c : cases) {
    GPUTexture* t = UploadedTexture();
    const std::vector<uint32_t> fresh = Block(2, kTex, kTex);
    std::memcpy(t->pixels, fresh.data(), fresh.size() * 4);
    EXPECT_TRUE(GR_Texture_UpdateRect(t, c.x, c.y, c.width, c.height)) << c.what;
    ExpectTexels(t, c, [](int32_t x, int32_t y) { return Texel(2, x, y); });
    GR_Texture_Free(t);
  }
}

TEST_F(GpuTextureGL, WriteRectLandsTheBlockWhereItFallsOnTheTexture) {
  const RectCase cases[] = {
      {"inside", 1, 2, 3, 4, 1, 2, 4, 6},
      {"over the left and top edges", -2, -1, 4, 3, 0, 0, 2, 2},
      {"over the right and bottom edges", 6, 5, 5, 6, 6, 5, 8, 8},
      {"over every edge", -1, -3, 11, 12, 0, 0, 8, 8},
      {"below the texture", 0, 9, 2, 2, 0, 0, 0, 0},
      {"empty", 3, 3, 2, 0, 0, 0, 0, 0},
  };
  for (const RectCase& c : cases) {
    GPUTexture* t = UploadedTexture();
    const std::vector<uint32_t> block = Block(3, c.width, c.height > 0 ? c.height : 1);
    GR_Texture_WriteRect(block.data(), t, c.x, c.y, c.width, c.height);
    ExpectTexels(t, c, [&](int32_t x, int32_t y) { return block[(y - c.y) * c.width + (x - c.x)]; });
    GR_Texture_Free(t);
  }
}

TEST_F(GpuTextureGL, BadTexturesAndRectanglesAreRefused) {
  GPUTexture* t = UploadedTexture();
  EXPECT_FALSE(GR_Texture_UpdateRect(nullptr, 0, 0, 4, 4));
  GPUTexture* target = GR_Texture_New(kTex, kTex, 0, GPUTEX_CREATE_RENDER_TARGET, TEXFMT_RGBA8);
  EXPECT_FALSE(GR_Texture_UpdateRect(target, 0, 0, 4, 4)) << "a render target has no pixel memory";
  GPUTexture* idle = GR_Texture_New(kTex, kTex, 0, 0, TEXFMT_RGBA8);
  EXPECT_TRUE(GR_Texture_UpdateRect(idle, 0, 0, 4, 4));
  EXPECT_EQ(idle->device, nullptr) << "updating pixel memory does not upload";

  EXPECT_EQ(GR_Texture_ReadRect(nullptr, 0, 0, 4, 4), nullptr);
  EXPECT_EQ(GR_Texture_ReadRect(t, 0, 0, INT32_MAX, INT32_MAX), nullptr) << "a block larger than any texture";
  EXPECT_EQ(GR_Texture_ReadRect(t, INT32_MAX - 1, 0, 10, 1), nullptr);
  EXPECT_EQ(GR_Texture_ReadRect(t, 0, INT32_MIN, 1, INT32_MAX), nullptr);

  const std::vector<uint32_t> block = Block(4, 4, 4);
  GR_Texture_WriteRect(nullptr, t, 0, 0, 4, 4);
  GR_Texture_WriteRect(block.data(), nullptr, 0, 0, 4, 4);
  GR_Texture_WriteRect(block.data(), t, INT32_MAX - 2, INT32_MAX - 2, 4, 4);
  GR_Texture_WriteRect(block.data(), t, 2, 2, -4, 4);
  ExpectTexels(t, {"untouched", 0, 0, 0, 0, 0, 0, 0, 0}, [](int32_t, int32_t) { return 0u; });

  int32_t before[4], after[4];
  GR_D3D_GetViewport(&before[0], &before[1], &before[2], &before[3]);
  GR_Texture_Blit(nullptr, 0, 0, t, 0, 0, 4, 4);
  GR_Texture_Blit(target, 0, 0, nullptr, 0, 0, 4, 4);
  GR_Texture_Blit(target, 0, 0, t, 0, 0, 0, 4);
  GR_D3D_GetViewport(&after[0], &after[1], &after[2], &after[3]);
  EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);

  GR_Texture_Free(idle);
  GR_Texture_Free(target);
  GR_Texture_Free(t);
}

TEST_F(GpuTextureGL, BlitCopiesASourceRectangleToAnOffsetAndRestoresTheView) {
  constexpr int32_t kSrc = 16, kDst = 32;
  GPUTexture* source = GR_Texture_New(kSrc, kSrc, 0, GPUTEX_CREATE_RENDER_TARGET, TEXFMT_RGBA8);
  GPUTexture* dest = GR_Texture_New(kDst, kDst, 0, GPUTEX_CREATE_RENDER_TARGET, TEXFMT_RGBA8);
  const std::vector<uint32_t> pattern = Block(5, kSrc, kSrc);
  GR_Texture_WriteRect(pattern.data(), source, 0, 0, kSrc, kSrc);
  RenderStates().SetSamplerState(0, SS_MAGFILTER, 0);
  RenderStates().SetSamplerState(0, SS_MINFILTER, 0);

  ASSERT_TRUE(GR_Target_Push());
  GR_Target_Set(0, dest);
  GR_D3D_SetViewport(0, 0, kDst, kDst);
  GR_Clear(gltest::kOpaqueBlack, 1.0f, 0, GR_CLEAR_ALL);
  // A view, world and viewport of the caller's own, none of them the copy's.
  GR_D3D_SetViewport(3, 2, 10, 9);
  GR_SetView2D(5.0f, 5.0f, 50.0f, 40.0f, 30.0f);
  Matrix world;
  Matrix_BuildTransform(&world, 4.0f, -3.0f, 0.0f, 0.0f, 0.0f, 20.0f, 2.0f, 2.0f, 1.0f);
  Matrix_Set(MATRIX_WORLD, world);
  Matrix saved[3];
  for (int32_t i = 0; i < 3; ++i) Matrix_Get(i, &saved[i]);

  constexpr int32_t kX = 7, kY = 5, kSx = 3, kSy = 2, kW = 9, kH = 6;
  GR_Texture_Blit(dest, kX, kY, source, kSx, kSy, kW, kH);

  for (int32_t i = 0; i < 3; ++i) {
    Matrix now;
    Matrix_Get(i, &now);
    EXPECT_EQ(std::memcmp(&now, &saved[i], sizeof(Matrix)), 0) << "matrix " << i;
  }
  int32_t vp[4];
  GR_D3D_GetViewport(&vp[0], &vp[1], &vp[2], &vp[3]);
  EXPECT_EQ(vp[0], 3);
  EXPECT_EQ(vp[1], 2);
  EXPECT_EQ(vp[2], 10);
  EXPECT_EQ(vp[3], 9);
  GR_Target_Pop();

  uint8_t* block = GR_Texture_ReadRect(dest, 0, 0, kDst, kDst);
  ASSERT_NE(block, nullptr);
  std::vector<uint32_t> px(kDst * kDst);
  std::memcpy(px.data(), block, px.size() * 4);
  delete[] block;
  int wrong = 0;
  for (int32_t y = 0; y < kDst; ++y) {
    for (int32_t x = 0; x < kDst; ++x) {
      const bool in = x >= kX && x < kX + kW && y >= kY && y < kY + kH;
      const uint32_t want = in ? pattern[(y - kY + kSy) * kSrc + (x - kX + kSx)] : gltest::kOpaqueBlack;
      if (px[y * kDst + x] != want && ++wrong <= 8)
        ADD_FAILURE() << "(" << x << ", " << y << ") " << Hex(px[y * kDst + x]) << " want " << Hex(want);
    }
  }
  EXPECT_EQ(wrong, 0);
  GR_Texture_Free(dest);
  GR_Texture_Free(source);
}

TEST_F(GpuTextureGL, AFourTimesMultisampledTargetDrawsAndResolvesForReading) {
  GR_D3D_SetAALevel(4);
  if (GR_D3D_AALevel() != 4) GTEST_SKIP() << "4x multisampling not offered; mask " << GR_D3D_SupportedAAMask();
  constexpr int32_t kSide = 16;
  GPUTexture* target =
      GR_Texture_New(kSide, kSide, 0, GPUTEX_CREATE_RENDER_TARGET | GPUTEX_CREATE_DEPTH, TEXFMT_RGBA8);
  ASSERT_TRUE(GR_Target_Push());
  GR_Target_Set(0, target);
  ASSERT_NE(target->device, nullptr);
  EXPECT_TRUE(target->device->flags & D3DREC_MULTISAMPLED);
  GR_D3D_SetViewport(0, 0, kSide, kSide);
  GR_SetView2D(0.0f, 0.0f, kSide, kSide, 0.0f);
  GR_Clear(gltest::kOpaqueBlack, 1.0f, 0, GR_CLEAR_ALL);
  Draw_SetColour(0xFFFFFF);
  // The upper-left half, moved by the primitives' pixel offset of 1: its
  // diagonal edge crosses pixels partly.
  Draw_Triangle(0.0f, 0.0f, kSide, 0.0f, 0.0f, kSide, false);
  GR_Target_Pop();

  const std::vector<uint32_t> px = ReadAll(target);
  ASSERT_EQ(px.size(), static_cast<size_t>(kSide * kSide));
  EXPECT_FALSE(target->device->flags & D3DREC_NEEDS_RESOLVE);
  const uint32_t white = Rgba(255, 255, 255);
  int partial = 0, wrong = 0;
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      const uint32_t got = px[y * kSide + x];
      const bool off = x == 0 || y == 0;
      if (!off && x + y <= 14 && got != white && ++wrong <= 4)
        ADD_FAILURE() << "(" << x << ", " << y << ") " << Hex(got);
      if ((off || x + y >= 20) && got != gltest::kOpaqueBlack && ++wrong <= 4)
        ADD_FAILURE() << "(" << x << ", " << y << ") " << Hex(got);
      if (got != white && got != gltest::kOpaqueBlack) {
        ++partial;
        // Grey of covered samples: the three colour channels agree.
        EXPECT_EQ(got & 0xFF, (got >> 8) & 0xFF) << Hex(got);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(partial, 0) << "the edge pixels blend their samples";
  if (wrong || !partial) {
    std::string map;
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        const uint32_t got = px[y * kSide + x];
        map += got == white ? '#' : got == gltest::kOpaqueBlack ? '.' : '+';
      }
      map += '\n';
    }
    ADD_FAILURE() << "got:\n" << map;
  }
  GR_Texture_Free(target);
  GR_D3D_SetAALevel(0);
}

// --- The multisample level on the counting device ---

class MultisampleLevels : public GraphicsFixture {
 protected:
  void SetUp() override {
    // The depth format lacks 8 samples, so 8 is not offered.
    fake::Device::colourSamples = 2 | 4 | 8;
    fake::Device::depthSamples = 2 | 4 | 16;
    GraphicsFixture::SetUp();
  }
  void TearDown() override {
    GR_D3D_SetAALevel(0);
    GraphicsFixture::TearDown();
  }
};

TEST_F(MultisampleLevels, ALevelBothFormatsDoNotSupportSelectsNone) {
  EXPECT_EQ(GR_D3D_SupportedAAMask(), 2u | 4u);
  const struct {
    int32_t asked, selected;
  } cases[] = {{8, 0}, {16, 0}, {4, 4}, {2, 2}, {0, 0}};
  for (const auto& c : cases) {
    GR_D3D_SetAALevel(c.asked);
    EXPECT_EQ(GR_D3D_AALevel(), c.selected) << c.asked;
  }
}

TEST_F(MultisampleLevels, ATargetDrawsIntoItsCompanionAndIsResolvedWhenReadAfterDrawing) {
  GR_D3D_SetAALevel(4);
  GPUTexture* target = GR_Texture_New(8, 8, 0, GPUTEX_CREATE_RENDER_TARGET | GPUTEX_CREATE_DEPTH, TEXFMT_RGBA8);
  GR_Texture_EnsureUploaded(target, TextureResolve::Yes);
  ASSERT_NE(target->device, nullptr);
  const D3DTextureRecord& r = *target->device;
  ASSERT_NE(r.multisampled, nullptr);
  EXPECT_EQ(r.multisampled->Desc().sampleCount, 4u);
  EXPECT_EQ(r.texture->Desc().bindFlags & gpu::BindRenderTarget, 0u) << "the texture only receives the resolve";
  EXPECT_EQ(static_cast<fake::RTV*>(r.target)->texture, r.multisampled);
  ASSERT_NE(r.depth, nullptr);
  EXPECT_EQ(r.depth->Desc().sampleCount, 4u);
  EXPECT_EQ(device->resolves, 0) << "a new record has nothing to resolve";

  ASSERT_TRUE(GR_Target_Push());
  GR_Target_Set(0, target);
  delete[] GR_Texture_ReadRect(target, 0, 0, 8, 8);
  delete[] GR_Texture_ReadRect(target, 0, 0, 8, 8);
  EXPECT_EQ(device->resolves, 2) << "a bound target may change between reads";
  GR_Target_Pop();
  delete[] GR_Texture_ReadRect(target, 0, 0, 8, 8);
  GR_Texture_BindStage(0, target, false);
  EXPECT_EQ(device->resolves, 2) << "nothing drawn since";

  // Without multisampling the texture is its own target.
  GR_D3D_SetAALevel(0);
  GPUTexture* plain = GR_Texture_New(8, 8, 0, GPUTEX_CREATE_RENDER_TARGET, TEXFMT_RGBA8);
  GR_Texture_EnsureUploaded(plain, TextureResolve::Yes);
  ASSERT_NE(plain->device, nullptr);
  EXPECT_EQ(plain->device->multisampled, nullptr);
  EXPECT_NE(plain->device->texture->Desc().bindFlags & gpu::BindRenderTarget, 0u);
  GR_Texture_Free(plain);
  GR_Texture_Free(target);
}

}  // namespace
