// The shapes' vertices (pixel offsets, corner order, precision), the draw
// colour and alpha, health bar colours, user primitives, and bad input.
#include <cmath>
#include <cstring>
#include <limits>

#include "runner/graphics/fake_device.h"

namespace {

using PrimitivesTest = GraphicsFixture;

template <typename V>
V VertexAt(const fake::DrawCall& d, int i) {
  V v;
  std::memcpy(&v, d.vertices.data() + static_cast<size_t>(i) * sizeof(V), sizeof(V));
  return v;
}

TEST_F(PrimitivesTest, ColourAlphaAndPrecision) {
  Draw_SetAlpha(1.5);
  EXPECT_EQ(Draw_GetColour() >> 24, 255u);
  EXPECT_EQ(Draw_GetAlpha(), 1.0);
  Draw_SetAlpha(0.5);
  EXPECT_EQ(Draw_GetColour() >> 24, 127u);
  Draw_SetAlpha(std::nan(""));
  EXPECT_EQ(Draw_GetColour() >> 24, 0u);
  EXPECT_EQ(Draw_SetColour(0xAA123456), 0x00123456u);
  struct Case {
    int32_t asked, got;
  } cases[] = {{3, 4}, {30, 28}, {100, 64}, {-5, 4}, {24, 24}};
  for (const Case& c : cases) {
    Draw_SetCirclePrecision(c.asked);
    EXPECT_EQ(Draw_GetCirclePrecision(), c.got) << c.asked;
  }
}

TEST_F(PrimitivesTest, RectangleAndLineCarryThePixelOffset) {
  Draw_SetColour(0x0000FF);
  Draw_Rectangle(0, 0, 10, 10, false);
  Draw_Line(0, 0, 10, 0);
  VertexBuilder_Flush();
  ASSERT_EQ(device->draws.size(), 2u);
  const fake::DrawCall& rect = device->draws[0];
  ASSERT_EQ(rect.count, 9u);  // a fan of 5 as 3 triangles
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (int i = 0; i < 9; ++i) {
    const Vertex24 v = VertexAt<Vertex24>(rect, i);
    minX = std::fmin(minX, v.x), maxX = std::fmax(maxX, v.x), minY = std::fmin(minY, v.y), maxY = std::fmax(maxY, v.y);
    EXPECT_EQ(v.colour, 0xFF0000FFu);
  }
  EXPECT_EQ(minX, 0.0f);
  EXPECT_EQ(minY, 0.0f);
  EXPECT_FLOAT_EQ(maxX, 11.01f);
  EXPECT_FLOAT_EQ(maxY, 11.01f);
  const fake::DrawCall& line = device->draws[1];
  ASSERT_EQ(line.count, 2u);
  EXPECT_EQ(VertexAt<Vertex16>(line, 0).x, 1.0f);
  EXPECT_EQ(VertexAt<Vertex16>(line, 0).y, 1.0f);
  EXPECT_EQ(VertexAt<Vertex16>(line, 1).x, 11.0f);
}

TEST_F(PrimitivesTest, OutlinedRectangleAddsItsCorners) {
  Draw_Rectangle(10, 10, 2, 2, true);  // corners given the wrong way round
  VertexBuilder_Flush();
  ASSERT_EQ(device->draws.size(), 2u);
  EXPECT_EQ(device->draws[0].topology, gpu::Topology::LineStrip);
  EXPECT_EQ(device->draws[0].count, 5u);
  EXPECT_EQ(device->draws[1].topology, gpu::Topology::PointList);
  EXPECT_EQ(device->draws[1].count, 4u);
  EXPECT_EQ(VertexAt<Vertex24>(device->draws[0], 0).x, 3.0f);
  EXPECT_FLOAT_EQ(VertexAt<Vertex24>(device->draws[0], 1).x, 10.01f);
}

TEST_F(PrimitivesTest, CirclesFollowThePrecision) {
  Draw_Circle(20, 20, 5, false);
  Draw_Circle(20, 20, 5, true);
  VertexBuilder_Flush();
  ASSERT_EQ(device->draws.size(), 2u);
  EXPECT_EQ(device->draws[0].count, 72u);
  EXPECT_EQ(device->draws[0].topology, gpu::Topology::TriangleList);
  EXPECT_EQ(device->draws[1].count, 25u);
  EXPECT_EQ(device->draws[1].topology, gpu::Topology::LineStrip);
}

TEST_F(PrimitivesTest, NonFiniteInputDrawsNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Draw_Rectangle(nan, 0, 10, 10, false);
  Draw_Line(0, 0, inf, 0);
  Draw_LineWidth(0, 0, 10, 10, nan);
  Draw_Circle(5, 5, nan, true);
  Draw_Triangle(0, 0, 1, 1, nan, 2, false);
  Draw_RoundRect(0, 0, 10, 10, nan, 2, false);
  Draw_Healthbar(0, 0, 10, 10, std::nan(""), 0, 0, 0, 0, 0, true, true);
  Draw_LineWidth(3, 3, 3, 3, 4);  // zero length
  VertexBuilder_Flush();
  EXPECT_TRUE(device->draws.empty());
  GR_SetView2D(nan, 0, 10, 10, 0);  // leaves the view as it was
  EXPECT_EQ(View_GetCullRect().right, 64.0f + 0.999f);
}

TEST_F(PrimitivesTest, HealthbarMixesItsColours) {
  EXPECT_EQ(Colour_MergeRGB(0x000000, 0x0000FF, 0.5), 0x000080u);  // 127.5 rounds to even 128
  Draw_Healthbar(0, 0, 100, 10, 75, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0, false, false);
  Draw_Healthbar(0, 0, 100, 10, 50, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0, false, false);
  VertexBuilder_Flush();
  ASSERT_EQ(device->draws.size(), 2u);
  EXPECT_EQ(VertexAt<Vertex24>(device->draws[0], 0).colour & 0xFFFFFF, 0x808000u);
  EXPECT_FLOAT_EQ(VertexAt<Vertex24>(device->draws[0], 1).x, 76.01f);  // 75 + offset, nudged
  EXPECT_EQ(VertexAt<Vertex24>(device->draws[1], 0).colour & 0xFFFFFF, 0x00FF00u);
}

TEST_F(PrimitivesTest, UserPrimitivesDrawWholePrimitivesOnly) {
  Draw_PrimitiveBegin(PR_LINELIST, -1);
  Draw_Vertex(0, 0);
  Draw_PrimitiveEnd();
  VertexBuilder_Flush();
  EXPECT_TRUE(device->draws.empty());
  Draw_PrimitiveBegin(PR_LINESTRIP, -1);
  Draw_Vertex(0, 0);
  Draw_VertexColour(5, 5, 0x00FF00, 0.5);
  Draw_PrimitiveEnd();
  Draw_PrimitiveBegin(PR_LINELIST, -1);
  for (int i = 0; i < 3; ++i) Draw_Vertex(static_cast<float>(i), 0);
  Draw_PrimitiveEnd();
  VertexBuilder_Flush();
  ASSERT_EQ(device->draws.size(), 2u);
  EXPECT_EQ(device->draws[0].count, 2u);
  EXPECT_EQ(VertexAt<Vertex24>(device->draws[0], 1).colour, 0x7F00FF00u);
  EXPECT_EQ(device->draws[1].count, 2u);  // the stray third vertex is left out
}

}  // namespace
