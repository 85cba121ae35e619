// The graphics layer on the OpenGL backend, headless: clears, rectangles and
// blend modes drawn into the 64x64 screen texture and read back through the
// layer, pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gpu/gpu_device.h"
#include "runner/core/console.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gl_fixture.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/lights.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/state_objects.h"
#include "runner/graphics/vertex_builder.h"

namespace {

using namespace gltest;

class GLPixelsTest : public GLFixture {};

TEST_F(GLPixelsTest, ClearFillsTheTargetAndAViewportClearOnlyTheViewport) {
  const uint32_t teal = Rgba(0x12, 0x9A, 0x7C, 0xFF);
  GR_Clear(teal, 1.0f, 0, GR_CLEAR_ALL);
  ExpectPixels([](int, int) { return true; }, teal, 0);

  const uint32_t red = Rgba(0xFF, 0, 0, 0x80);
  GR_SetViewport(8, 16, 20, 12);
  GR_Clear(red, 1.0f, 0, GR_CLEAR_COLOUR);
  ExpectPixels([](int x, int y) { return x >= 8 && x < 28 && y >= 16 && y < 28; }, red, teal);
}

TEST_F(GLPixelsTest, RectanglesCoverThePixelsOfTheirCorners) {
  // The second corner carries the pixel offset of 1 and a whole right or
  // bottom edge 0.01 more: (5, 7, 20, 30) spans x 5..21.01 and y 7..31.01, so
  // a filled one covers the pixel centres inside: columns 5..20, rows 7..30.
  const uint32_t white = Rgba(255, 255, 255);
  GR_Clear(kOpaqueBlack, 1.0f, 0, GR_CLEAR_ALL);
  Draw_SetColour(0xFFFFFF);
  Draw_Rectangle(5, 7, 20, 30, false);
  ExpectPixels([](int x, int y) { return x >= 5 && x <= 20 && y >= 7 && y <= 30; }, white, kOpaqueBlack);

  // The offset goes to the second corner as given, before the corners are
  // ordered: (20, 30, 5, 7) spans x 6..20.01 and y 8..30.01.
  GR_Clear(kOpaqueBlack, 1.0f, 0, GR_CLEAR_ALL);
  Draw_Rectangle(20, 30, 5, 7, false);
  ExpectPixels([](int x, int y) { return x >= 6 && x <= 19 && y >= 8 && y <= 29; }, white, kOpaqueBlack);

  // An outline runs along the same edges: (40, 10, 50, 60) has its edges at
  // x 40 and 51.01, y 10 and 61.01. The 0.01 puts the right and bottom edges
  // inside column 51 and row 61; the left and top edges lie on pixel
  // boundaries, which the rasterizer gives to the pixel before (column 39,
  // row 9), as it does the corner points there.
  GR_Clear(kOpaqueBlack, 1.0f, 0, GR_CLEAR_ALL);
  Draw_Rectangle(40, 10, 50, 60, true);
  ExpectPixels(
      [](int x, int y) {
        const bool inBox = x >= 39 && x <= 51 && y >= 9 && y <= 61;
        return inBox && (x == 39 || x == 51 || y == 9 || y == 61);
      },
      white, kOpaqueBlack);

  // Off whole numbers nothing is on a boundary: (40.5, 10.5, 50.5, 60.5) has
  // its edges at x 40.5 and 51.5, y 10.5 and 61.5.
  GR_Clear(kOpaqueBlack, 1.0f, 0, GR_CLEAR_ALL);
  Draw_Rectangle(40.5f, 10.5f, 50.5f, 60.5f, true);
  ExpectPixels(
      [](int x, int y) {
        const bool inBox = x >= 40 && x <= 51 && y >= 10 && y <= 61;
        return inBox && (x == 40 || x == 51 || y == 10 || y == 61);
      },
      white, kOpaqueBlack);
}

TEST_F(GLPixelsTest, BlendModesGiveTheirValues) {
  // Normal blending: source alpha and one minus source alpha, for colour and
  // alpha alike. Alpha 0.5 is stored as 127.
  GR_Clear(kOpaqueBlack, 1.0f, 0, GR_CLEAR_ALL);
  Draw_SetColour(0xFFFFFF);
  Draw_SetAlpha(0.5);
  Draw_Rectangle(0, 0, kSize - 1, kSize - 1, false);
  const double a = 127.0 / 255.0;
  const auto byte = [](double v) { return static_cast<uint32_t>(std::lround(v * 255.0)); };
  const uint32_t half = Rgba(byte(a), byte(a), byte(a), byte(a * a + (1.0 - a)));
  ExpectPixels([](int, int) { return true; }, half, 0);

  // Additive: source alpha and one; drawn twice, the colour doubles.
  GR_Clear(kOpaqueBlack, 1.0f, 0, GR_CLEAR_ALL);
  Draw_SetAlpha(1.0);
  Draw_SetColour(Rgba(0x40, 0x21, 0x10, 0));
  RenderStates().SetBlendMode(BLENDMODE_ADD);
  Draw_Rectangle(10, 10, 30, 30, false);
  Draw_Rectangle(10, 10, 30, 30, false);
  RenderStates().SetBlendMode(0);
  ExpectPixels([](int x, int y) { return x >= 10 && x <= 30 && y >= 10 && y <= 30; }, Rgba(0x80, 0x42, 0x20),
               kOpaqueBlack);
}

// A square of the lit vertex format facing the camera (the 2D view looks
// along +z, so its normal is -z), white, covering pixels x0..x0+15, 16..47.
void DrawFacingSquare(float x0) {
  struct Vertex36 {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
  };
  static_assert(sizeof(Vertex36) == 36);
  auto* v = static_cast<Vertex36*>(
      VertexBuilder_AllocVerts(PR_TRIANGLELIST, GR_Texture_Blank(), VF_POSITION_NORMAL_COLOUR_UV, 6));
  ASSERT_NE(v, nullptr);
  const float x1 = x0 + 16.0f;
  const float corners[6][2] = {{x0, 16}, {x1, 16}, {x0, 48}, {x1, 16}, {x1, 48}, {x0, 48}};
  for (int i = 0; i < 6; ++i) v[i] = {corners[i][0], corners[i][1], 0.0f, 0.0f, 0.0f, -1.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
}

TEST_F(GLPixelsTest, ADirectionalLightColoursTheLitFormat) {
  const uint32_t red = Rgba(255, 0, 0);
  const auto left = [](int x, int y) { return x >= 8 && x < 24 && y >= 16 && y < 48; };
  const auto right = [](int x, int y) { return x >= 40 && x < 56 && y >= 16 && y < 48; };

  // Lighting on without a light: only the ambient (black at start) is left.
  GR_Clear(kOpaqueBlack, 1.0f, 0, GR_CLEAR_ALL);
  RenderStates().SetLightingEnable(1);
  DrawFacingSquare(8);
  ExpectPixels(left, kOpaqueBlack, kOpaqueBlack);

  // A red light shining into the screen lights the left square fully. The
  // light changes after the left square is batched: the left one keeps the
  // dark lighting it was drawn under.
  DrawFacingSquare(40);
  ExpectPixels(right, kOpaqueBlack, kOpaqueBlack);
  GR_Clear(kOpaqueBlack, 1.0f, 0, GR_CLEAR_ALL);
  DrawFacingSquare(8);
  Light_SetDirectional(0, 0.0f, 0.0f, 1.0f, 0x0000FF);
  Light_SetEnabled(0, 1);
  DrawFacingSquare(40);
  ExpectPixels(right, red, kOpaqueBlack);

  // Shining out of the screen it lights nothing; an ambient colour adds.
  GR_Clear(kOpaqueBlack, 1.0f, 0, GR_CLEAR_ALL);
  Light_SetDirectional(0, 0.0f, 0.0f, -1.0f, 0x0000FF);
  Light_SetAmbient(0x402000);
  DrawFacingSquare(8);
  ExpectPixels(left, Rgba(0, 0x20, 0x40), kOpaqueBlack);

  // With lighting off the same draw is the plain vertex colour.
  GR_Clear(kOpaqueBlack, 1.0f, 0, GR_CLEAR_ALL);
  RenderStates().SetLightingEnable(0);
  DrawFacingSquare(8);
  ExpectPixels(left, Rgba(255, 255, 255), kOpaqueBlack);
}

}  // namespace
