// The render state block: dirty tracking against applied values, the state
// stack with its limits, the blend modes, and what reaches the device's
// state objects (value maps, masks, fog scale).
#include <cstring>

#include "runner/graphics/fake_device.h"

namespace {

using RenderStateTest = GraphicsFixture;

TEST_F(RenderStateTest, ChangeAndChangeBackLeavesNothingDirty) {
  RenderStateManager& rs = RenderStates();
  ASSERT_FALSE(rs.AnyDirty());
  rs.SetRenderState(RS_CULLMODE, 0);  // the value it already has
  EXPECT_FALSE(rs.AnyDirty());
  rs.SetRenderState(RS_CULLMODE, 2);
  EXPECT_TRUE(rs.AnyDirty());
  rs.SetRenderState(RS_CULLMODE, 0);
  EXPECT_FALSE(rs.AnyDirty());
  // A high id (bit 35) counts as dirty too.
  rs.SetRenderState(RS_DESTBLENDALPHA, BLEND_ONE);
  EXPECT_TRUE(rs.AnyDirty());
  rs.SetSamplerState(7, SS_MAXANISO, 4);
  rs.SetRenderState(RS_DESTBLENDALPHA, BLEND_INVSRCALPHA);
  EXPECT_TRUE(rs.AnyDirty());  // the sampler change
  rs.SetSamplerState(7, SS_MAXANISO, 16);
  EXPECT_FALSE(rs.AnyDirty());
}

TEST_F(RenderStateTest, OutOfRangeReadsGiveZero) {
  RenderStateManager& rs = RenderStates();
  EXPECT_EQ(rs.GetRenderState(36), 0u);
  EXPECT_EQ(rs.GetRenderState(-1), 0u);
  EXPECT_EQ(rs.GetSamplerState(8, 0), 0u);
  EXPECT_EQ(rs.GetSamplerState(0, 10), 0u);
  rs.SetRenderState(36, 5);
  rs.SetSamplerState(8, 0, 5);
  EXPECT_FALSE(rs.AnyDirty());
  EXPECT_EQ(rs.GetRenderState(RS_COLORWRITEENABLE), 15u);
  EXPECT_EQ(rs.GetSamplerState(3, SS_MIPENABLE), 2u);
}

TEST_F(RenderStateTest, StackHoldsThirtyOnePushes) {
  RenderStateManager& rs = RenderStates();
  for (int i = 0; i < 31; ++i) rs.PushStates();
  EXPECT_EQ(rs.StackDepth(), 31);
  EXPECT_EQ(console, "");
  rs.PushStates();
  EXPECT_EQ(rs.StackDepth(), 31);
  EXPECT_EQ(console, "GPU state stack has run out of space\n");
}

TEST_F(RenderStateTest, PopRestoresAndPeekReadsPushedValue) {
  RenderStateManager& rs = RenderStates();
  rs.SetRenderState(RS_ALPHATESTREF, 40);
  rs.PushStates();
  rs.SetRenderState(RS_ALPHATESTREF, 90);
  EXPECT_EQ(rs.PeekPrevState(RS_ALPHATESTREF), 40u);
  EXPECT_EQ(rs.PeekPrevState(40), 0u);
  rs.PopStates(false);
  EXPECT_EQ(rs.GetRenderState(RS_ALPHATESTREF), 40u);
  EXPECT_EQ(rs.StackDepth(), 0);

  console.clear();
  EXPECT_EQ(rs.PeekPrevState(RS_ALPHATESTREF), 0u);
  EXPECT_EQ(console, "RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
  console.clear();
  rs.SetRenderState(RS_ALPHATESTREF, 7);
  rs.PopStates(false);  // empty: restores entry 0
  EXPECT_EQ(console, "Attempting to drop below bottom of GPU state stack\n");
  EXPECT_EQ(rs.StackDepth(), 0);
  EXPECT_EQ(rs.GetRenderState(RS_ALPHATESTREF), 40u);
}

TEST_F(RenderStateTest, BlendModesSetColourAndAlphaPairs) {
  struct Case {
    const char* what;
    int32_t mode;
    uint32_t src, dst;
  } cases[] = {
      {"add", BLENDMODE_ADD, BLEND_SRCALPHA, BLEND_ONE},
      {"max", BLENDMODE_MAX, BLEND_SRCALPHA, BLEND_INVSRCCOLOR},
      {"subtract", BLENDMODE_SUBTRACT, BLEND_ZERO, BLEND_INVSRCCOLOR},
      {"normal", 0, BLEND_SRCALPHA, BLEND_INVSRCALPHA},
      {"unknown is normal", 99, BLEND_SRCALPHA, BLEND_INVSRCALPHA},
  };
  RenderStateManager& rs = RenderStates();
  for (const Case& c : cases) {
    rs.SetRenderState(RS_SEPALPHAENABLE, 1);
    rs.SetBlendMode(c.mode);
    EXPECT_EQ(rs.GetRenderState(RS_SRCBLEND), c.src) << c.what;
    EXPECT_EQ(rs.GetRenderState(RS_DESTBLEND), c.dst) << c.what;
    EXPECT_EQ(rs.GetRenderState(RS_SRCBLENDALPHA), c.src) << c.what;
    EXPECT_EQ(rs.GetRenderState(RS_DESTBLENDALPHA), c.dst) << c.what;
    EXPECT_EQ(rs.GetRenderState(RS_SEPALPHAENABLE), 1u) << c.what;
  }
}

// Draws one white pixel so the states are turned into objects.
const fake::DrawCall& DrawOne() {
  Draw_Point(1, 1);
  VertexBuilder_Flush();
  return GraphicsFixture::device->draws.back();
}

TEST_F(RenderStateTest, DeviceGetsOnlyValuesItAccepts) {
  RenderStateManager& rs = RenderStates();
  struct Case {
    const char* what;
    uint32_t srcColour, srcAlpha;
    gpu::Blend wantColour, wantAlpha;
  } cases[] = {
      {"factor 12 blends as zero", 12, 12, gpu::Blend::Zero, gpu::Blend::Zero},
      {"factor 13 blends as zero", 13, 13, gpu::Blend::Zero, gpu::Blend::Zero},
      {"source colour used for alpha is source alpha", BLEND_SRCCOLOR, BLEND_SRCCOLOR, gpu::Blend::SrcColor,
       gpu::Blend::SrcAlpha},
      {"huge value is zero", 0xFFFFFFFF, 0xFFFFFFFF, gpu::Blend::Zero, gpu::Blend::Zero},
  };
  for (const Case& c : cases) {
    rs.SetRenderState(RS_SRCBLEND, c.srcColour);
    rs.SetRenderState(RS_SRCBLENDALPHA, c.srcAlpha);
    const fake::DrawCall& d = DrawOne();
    EXPECT_EQ(d.blend.target[0].srcColor, c.wantColour) << c.what;
    EXPECT_EQ(d.blend.target[0].srcAlpha, c.wantAlpha) << c.what;
  }
  rs.SetRenderState(RS_FILLMODE, 1);
  rs.SetRenderState(RS_CULLMODE, 77);
  rs.SetRenderState(RS_COLORWRITEENABLE, 0xFFFFFFF3);
  const fake::DrawCall& d = DrawOne();
  EXPECT_EQ(d.raster.fill, gpu::FillMode::Wireframe);
  EXPECT_EQ(d.raster.cull, gpu::CullMode::None);
  EXPECT_TRUE(d.raster.scissor);
  EXPECT_EQ(d.blend.target[0].writeMask, 3);
}

TEST_F(RenderStateTest, SamplerBuiltOnlyWhereATextureIsBound) {
  RenderStateManager& rs = RenderStates();
  DrawOne();  // the device start's objects
  const int before = device->samplersMade;
  rs.SetSamplerState(5, SS_MAXANISO, 0);  // no texture on stage 5
  DrawOne();
  EXPECT_EQ(device->samplersMade, before);
  rs.SetSamplerState(0, SS_MAXANISO, 1000);  // stage 0 holds the white texture
  rs.SetSamplerState(0, SS_ADDRESSU, 0);
  DrawOne();
  EXPECT_EQ(device->samplersMade, before + 1);
  EXPECT_EQ(device->lastSampler.maxAnisotropy, 16u);
  EXPECT_EQ(device->lastSampler.u, gpu::AddressMode::Wrap);
  EXPECT_EQ(device->lastSampler.v, gpu::AddressMode::Clamp);
}

TEST_F(RenderStateTest, FogScaleGuardAndAlphaReference) {
  RenderStateManager& rs = RenderStates();
  rs.SetRenderState(RS_FOGENABLE, 1);
  rs.SetRenderStateFloat(RS_FOGSTART, 5.0f);
  rs.SetRenderStateFloat(RS_FOGEND, 5.0f);  // an empty range
  rs.SetRenderState(RS_ALPHATESTENABLE, 1);
  rs.SetRenderState(RS_ALPHATESTREF, 51);
  DrawOne();
  ASSERT_NE(device->vsConstants[1], nullptr);
  float vertexMaterial[4];
  std::memcpy(vertexMaterial, device->vsConstants[1]->bytes.data(), sizeof(vertexMaterial));
  EXPECT_EQ(vertexMaterial[2], 5.0f);
  EXPECT_EQ(vertexMaterial[3], 1.0f);
  ASSERT_NE(device->psConstants, nullptr);
  int32_t alphaTest;
  float alphaRef;
  std::memcpy(&alphaTest, device->psConstants->bytes.data() + 16, 4);
  std::memcpy(&alphaRef, device->psConstants->bytes.data() + 20, 4);
  EXPECT_EQ(alphaTest, 1);
  EXPECT_FLOAT_EQ(alphaRef, 0.2f);

  rs.SetRenderStateFloat(RS_FOGEND, 9.0f);
  DrawOne();
  std::memcpy(vertexMaterial, device->vsConstants[1]->bytes.data(), sizeof(vertexMaterial));
  EXPECT_FLOAT_EQ(vertexMaterial[3], 0.25f);
}

}  // namespace
