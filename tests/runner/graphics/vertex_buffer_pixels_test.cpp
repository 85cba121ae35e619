// Script vertex buffers drawn on the OpenGL device through the runner's
// start-up: the same triangle through the immediate primitive built-ins,
// through a vertex buffer copied into the batch and through a frozen one
// gives the same pixels, and a triangle fan of a buffer fills its shape.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics_runner_fixture.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/vertex_builder.h"

namespace {

using gfxtest::Call;

constexpr int32_t kWidth = 64, kHeight = 48;

class VertexBufferPixels : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    file.header.windowWidth = kWidth;
    file.header.windowHeight = kHeight;
    file.rooms[0].width = kWidth;
    file.rooms[0].height = kHeight;
  }

  // Starts a frame cleared to black, draws, and reads the window back.
  template <typename Draw>
  std::vector<uint32_t> Frame(Draw draw) {
    Graphics_StartFrame();
    Seam_Graphics().drawRoom();
    GR_Clear(0xFF000000u, 1.0f, 0, GR_CLEAR_ALL);
    draw();
    VertexBuilder_Flush();
    int32_t format = 0;
    std::unique_ptr<uint8_t[]> block(GR_Screen_ReadRect(0, 0, kWidth, kHeight, &format));
    std::vector<uint32_t> px(kWidth * kHeight, 0);
    EXPECT_NE(block, nullptr);
    if (block) std::memcpy(px.data(), block.get(), px.size() * 4);
    return px;
  }

  static int32_t Count(const std::vector<uint32_t>& px, uint32_t colour) {
    int32_t n = 0;
    for (uint32_t p : px) n += p == colour;
    return n;
  }

  int32_t PositionColourFormat() {
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    Call("vertex_format_add_colour");
    return static_cast<int32_t>(Call("vertex_format_end").Real());
  }
};

// Corners of the test triangle and its colour (opaque orange).
constexpr float kTri[3][2] = {{4, 4}, {58, 10}, {20, 44}};
constexpr uint32_t kOrange = 0x0080FF;
constexpr uint32_t kOrangeWord = 0xFF0080FFu;

TEST_F(VertexBufferPixels, BatchAndFrozenBufferDrawIdenticalPixels) {
  const auto immediate = Frame([] {
    Call("draw_primitive_begin", {PR_TRIANGLELIST});
    for (const auto& p : kTri) Call("draw_vertex_colour", {p[0], p[1], static_cast<double>(kOrange), 1});
    Call("draw_primitive_end");
  });
  const int32_t covered = Count(immediate, kOrangeWord);
  EXPECT_GT(covered, 500);                    // the triangle is there ...
  EXPECT_LT(covered, kWidth * kHeight / 2);   // ... and not the whole window

  const int32_t fmt = PositionColourFormat();
  const int32_t vb = static_cast<int32_t>(Call("vertex_create_buffer").Real());
  Call("vertex_begin", {vb, fmt});
  for (const auto& p : kTri) {
    Call("vertex_position", {vb, p[0], p[1]});
    Call("vertex_colour", {vb, static_cast<double>(kOrange), 1});
  }
  Call("vertex_end", {vb});
  const auto batch = Frame([&] { Call("vertex_submit", {vb, PR_TRIANGLELIST, -1}); });
  EXPECT_EQ(batch, immediate);

  ASSERT_EQ(Call("vertex_freeze", {vb}).Real(), 0.0);
  const auto frozen = Frame([&] { Call("vertex_submit", {vb, PR_TRIANGLELIST, -1}); });
  EXPECT_EQ(frozen, immediate);
  EXPECT_EQ(console_.find("Draw failed"), std::string::npos) << console_;
}

TEST_F(VertexBufferPixels, AFanOfABufferFillsItsPolygon) {
  // A square as a fan of 4 corners: 2 triangles, 20 x 20 pixels.
  const int32_t fmt = PositionColourFormat();
  const int32_t vb = static_cast<int32_t>(Call("vertex_create_buffer").Real());
  Call("vertex_begin", {vb, fmt});
  for (const auto& p : {std::pair{10, 10}, std::pair{30, 10}, std::pair{30, 30}, std::pair{10, 30}}) {
    Call("vertex_position", {vb, p.first, p.second});
    Call("vertex_colour", {vb, static_cast<double>(kOrange), 1});
  }
  Call("vertex_end", {vb});
  const auto px = Frame([&] { Call("vertex_submit", {vb, PR_TRIANGLEFAN, -1}); });
  EXPECT_EQ(Count(px, kOrangeWord), 400);
  EXPECT_EQ(px[20 * kWidth + 20], kOrangeWord);
  EXPECT_EQ(px[5 * kWidth + 5], 0xFF000000u);
}

}  // namespace
