// Batching: which allocations share one Draw, strips and fans, a state change
// between draws, returned vertices, the clear's two paths and formats with no
// layout.
#include <cstring>

#include "runner/graphics/fake_device.h"

namespace {

using VertexBuilderTest = GraphicsFixture;

Vertex24 At(const fake::DrawCall& d, int i) {
  Vertex24 v;
  std::memcpy(&v, d.vertices.data() + static_cast<size_t>(i) * sizeof(Vertex24), sizeof(v));
  return v;
}

void Triangle(GPUTexture* texture, int32_t type = PR_TRIANGLELIST, int32_t n = 3) {
  auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(type, texture, VF_UV_COLOUR_POSITION, n));
  for (int32_t i = 0; i < n; ++i) v[i] = Vertex24{0, 0, 0xFFFFFFFF, static_cast<float>(i), static_cast<float>(i * i), 0};
}

TEST_F(VertexBuilderTest, SameTextureAndStateMakeOneDraw) {
  Triangle(Draw_WhiteTexture());
  Triangle(Draw_WhiteTexture());
  VertexBuilder_Flush();
  ASSERT_EQ(device->draws.size(), 1u);
  EXPECT_EQ(device->draws[0].count, 6u);
  EXPECT_EQ(device->draws[0].topology, gpu::Topology::TriangleList);
  EXPECT_EQ(At(device->draws[0], 5).y, 4.0f);
}

TEST_F(VertexBuilderTest, ThousandsOfQuadsShareOneDraw) {
  // Fresh from start-up: the staging memory must not split a batch that fits
  // one dynamic buffer.
  for (int i = 0; i < 2000; ++i) Triangle(Draw_WhiteTexture(), PR_TRIANGLELIST, 6);
  VertexBuilder_Flush();
  ASSERT_EQ(device->draws.size(), 1u);
  EXPECT_EQ(device->draws[0].count, 12000u);
}

TEST_F(VertexBuilderTest, StateChangeOrTextureChangeSplitsTheBatch) {
  Triangle(Draw_WhiteTexture());
  RenderStates().SetBlendMode(BLENDMODE_ADD);
  Triangle(Draw_WhiteTexture());
  Triangle(nullptr);
  VertexBuilder_Flush();
  ASSERT_EQ(device->draws.size(), 3u);
  EXPECT_EQ(device->draws[0].blend.target[0].dstColor, gpu::Blend::InvSrcAlpha);  // drawn with the old state
  EXPECT_EQ(device->draws[1].blend.target[0].dstColor, gpu::Blend::One);
}

TEST_F(VertexBuilderTest, StripsAndFansCloseTheirBatch) {
  Triangle(Draw_WhiteTexture(), PR_TRIANGLESTRIP, 4);
  Triangle(Draw_WhiteTexture(), PR_TRIANGLESTRIP, 4);
  Triangle(Draw_WhiteTexture(), PR_TRIANGLEFAN, 5);
  Triangle(Draw_WhiteTexture(), PR_TRIANGLEFAN, 2);
  VertexBuilder_Flush();
  ASSERT_EQ(device->draws.size(), 3u);
  EXPECT_EQ(device->draws[1].count, 4u);
  EXPECT_EQ(device->draws[2].topology, gpu::Topology::TriangleList);
  ASSERT_EQ(device->draws[2].count, 9u);
  // (0, 1, 2), (0, 2, 3), (0, 3, 4)
  const int expected[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(At(device->draws[2], i).x, static_cast<float>(expected[i])) << i;
}

TEST_F(VertexBuilderTest, ReturnedVerticesShortenTheBatch) {
  Triangle(Draw_WhiteTexture(), PR_TRIANGLELIST, 6);
  VertexBuilder_ReturnVertices(3);
  VertexBuilder_Flush();
  ASSERT_EQ(device->draws.size(), 1u);
  EXPECT_EQ(device->draws[0].count, 3u);
  VertexBuilder_ReturnVertices(100);  // nothing open: nothing happens
  Triangle(Draw_WhiteTexture());
  VertexBuilder_ReturnVertices(100);
  VertexBuilder_Flush();
  EXPECT_EQ(device->draws.size(), 1u);
}

TEST_F(VertexBuilderTest, BatchesAppendToOneDynamicBuffer) {
  for (int frame = 0; frame < 3; ++frame) {
    Triangle(Draw_WhiteTexture());
    VertexBuilder_Flush();
    Triangle(Draw_WhiteTexture(), PR_LINELIST, 2);
    VertexBuilder_Flush();
    VertexBuilder_EndFrame();
  }
  ASSERT_FALSE(device->maps.empty());
  EXPECT_EQ(device->maps.front(), gpu::MapMode::WriteDiscard);  // a fresh buffer
  for (size_t i = 1; i < device->maps.size(); ++i) EXPECT_EQ(device->maps[i], gpu::MapMode::WriteNoOverwrite) << i;
  EXPECT_EQ(device->vertexBuffersMade, 1);
  EXPECT_EQ(device->draws.size(), 6u);
  EXPECT_EQ(device->draws[1].stride, 24u);
}

TEST_F(VertexBuilderTest, FormatsWithoutLayoutDrawNothing) {
  for (int32_t format : {kCustomVertexFormatBit | 3, 20}) {
    console.clear();
    void* room = VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, format, 3);
    std::memset(room, 0, 3);
    VertexBuilder_Flush();
    EXPECT_TRUE(device->draws.empty()) << format;
    EXPECT_NE(console.find("Draw failed due to invalid input layout\n"), std::string::npos) << format;
  }
  EXPECT_NE(console.find("Draw failed"), std::string::npos);
}

TEST_F(VertexBuilderTest, FullViewportClearUsesTheDeviceClear) {
  GR_Clear(0x80FF0000u, 1.0f, 0, GR_CLEAR_ALL);
  ASSERT_EQ(device->clears.size(), 1u);
  EXPECT_EQ(device->clears[0].target->texture->desc.width, 64u);  // the screen texture
  EXPECT_FLOAT_EQ(device->clears[0].rgba[2], 1.0f);
  EXPECT_NEAR(device->clears[0].rgba[3], 128.0f / 255.0f, 1e-6);
  EXPECT_TRUE(device->draws.empty());
}

TEST_F(VertexBuilderTest, ViewportLimitedClearDrawsAQuad) {
  GR_SetViewport(8, 8, 16, 16);
  GR_Clear(0xFF00FF00u, 1.0f, 0, GR_CLEAR_COLOUR);
  EXPECT_TRUE(device->clears.empty());
  ASSERT_EQ(device->draws.size(), 1u);
  EXPECT_EQ(device->draws[0].topology, gpu::Topology::TriangleStrip);
  EXPECT_EQ(device->draws[0].count, 4u);
  EXPECT_FALSE(device->draws[0].blend.target[0].enable);
  EXPECT_EQ(device->scissor.left, 8);
  EXPECT_EQ(device->scissor.right, 24);
  // The states come back for the next draw.
  Draw_Point(0, 0);
  VertexBuilder_Flush();
  EXPECT_TRUE(device->draws.back().blend.target[0].enable);
  GR_Clear(0, 1.0f, 0, 0);  // no flags: nothing
  EXPECT_EQ(device->draws.size(), 2u);
}

TEST_F(VertexBuilderTest, NegativeViewportReachesTheDeviceAsEmpty) {
  GR_SetViewport(4, 4, -10, -3);
  EXPECT_EQ(device->viewport.width, 0.0f);
  EXPECT_EQ(device->viewport.height, 0.0f);
  EXPECT_EQ(device->scissor.right, 4);
}

}  // namespace
