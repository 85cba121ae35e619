// The arrow and button cores on the counting device: the arrow's shaft and
// head vertices (head cut to the arrow's length), nothing for a zero-length
// arrow, and the button's light and dark halves with its face.
#include <cstring>

#include "runner/graphics/draw_builtins.h"
#include "runner/graphics/fake_device.h"

namespace {

using ArrowButton = GraphicsFixture;

template <typename V>
V VertexAt(const fake::DrawCall& d, int i) {
  V v;
  std::memcpy(&v, d.vertices.data() + static_cast<size_t>(i) * sizeof(V), sizeof(V));
  return v;
}

TEST_F(ArrowButton, ArrowHeadIsCutToTheLength) {
  Draw_SetColour(0x00FF00);
  Draw_Arrow(0, 0, 0, 0, 10);
  VertexBuilder_Flush();
  EXPECT_TRUE(device->draws.empty());

  Draw_Arrow(0, 0, 4, 0, 10);
  VertexBuilder_Flush();
  ASSERT_EQ(device->draws.size(), 2u);
  const fake::DrawCall& shaft = device->draws[0];
  EXPECT_EQ(shaft.topology, gpu::Topology::LineList);
  ASSERT_EQ(shaft.count, 2u);
  EXPECT_EQ(VertexAt<Vertex16>(shaft, 0).x, 1.0f);
  EXPECT_EQ(VertexAt<Vertex16>(shaft, 1).x, 5.0f);
  EXPECT_EQ(VertexAt<Vertex16>(shaft, 1).colour, 0xFF00FF00u);
  const fake::DrawCall& head = device->draws[1];
  EXPECT_EQ(head.topology, gpu::Topology::TriangleList);
  ASSERT_EQ(head.count, 3u);
  // Base (0, ±4/3) and tip (4, 0), each moved by the pixel offset of 1.
  const float want[3][2] = {{1.0f, 1.0f + 4.0f / 3.0f}, {5.0f, 1.0f}, {1.0f, 1.0f - 4.0f / 3.0f}};
  for (int i = 0; i < 3; ++i) {
    const Vertex24 v = VertexAt<Vertex24>(head, i);
    EXPECT_FLOAT_EQ(v.x, want[i][0]) << i;
    EXPECT_FLOAT_EQ(v.y, want[i][1]) << i;
    EXPECT_EQ(v.colour, 0xFF00FF00u);
  }
}

TEST_F(ArrowButton, ButtonHalvesSwapWithUp) {
  Draw_SetColour(0x123456);
  for (bool up : {true, false}) {
    device->draws.clear();
    Draw_Button(0, 0, 20, 10, up);
    VertexBuilder_Flush();
    // The two triangles, then the face.
    ASSERT_EQ(device->draws.size(), 2u);
    const fake::DrawCall& d = device->draws[0];
    ASSERT_EQ(d.count, 6u);
    const uint32_t first = up ? 0xFFFFFFu : 0x808080u, second = up ? 0x808080u : 0xFFFFFFu;
    EXPECT_EQ(VertexAt<Vertex24>(d, 0).colour & 0xFFFFFF, first);
    EXPECT_EQ(VertexAt<Vertex24>(d, 3).colour & 0xFFFFFF, second);
    EXPECT_EQ(VertexAt<Vertex24>(device->draws[1], 0).colour & 0xFFFFFF, 0x123456u);
  }
}

}  // namespace
