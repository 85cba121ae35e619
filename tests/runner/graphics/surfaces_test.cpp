// Surfaces as a game reaches them (the runner started on a data file with the
// OpenGL device, built-ins called by name): drawing into surfaces and reading
// them back, pixel packing, PNG saves, copies, the buffer transfer, the
// surface stack with its two limits, and the sizes that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics_runner_fixture.h"
#include "runner/graphics/bitmap_image.h"
#include "runner/graphics/cameras.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gui_view.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/surfaces.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/world/files/load_save.h"
#include "runner/world/run/debug_builtins.h"

namespace {

using gfxtest::Call;
using gfxtest::ErrorOf;

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

class Surfaces : public gfxtest::RunnerStarted {
 protected:
  // A w × h surface cleared to colour (opaque).
  int32_t Make(int32_t w, int32_t h, uint32_t colour) {
    const int32_t id = int32_t(Call("surface_create", {w, h}).Real());
    EXPECT_GE(id, 0);
    EXPECT_EQ(Call("surface_set_target", {id}).Real(), 1.0);
    Call("draw_clear", {double(colour)});
    EXPECT_EQ(Call("surface_reset_target").Real(), 1.0);
    return id;
  }

  // The whole surface as colour words (red low, alpha high).
  std::vector<uint32_t> Pixels(int32_t id) {
    const int32_t w = Surface_GetWidth(id), h = Surface_GetHeight(id);
    std::unique_ptr<TBitmap> shot = GR_Surface_Screenshot_Part(id, 0, 0, w, h);
    std::vector<uint32_t> out(size_t(w) * h, 0xDEADBEEF);
    if (!shot) {
      ADD_FAILURE() << "no read-back of surface " << id;
      return out;
    }
    const uint8_t* rows = shot->Lock(0, nullptr, nullptr);
    std::memcpy(out.data(), rows, out.size() * 4);
    shot->Unlock();
    return out;
  }

  // Every pixel is inside where (x, y) lies in the rectangle, else outside.
  void ExpectRect(int32_t id, int32_t rx, int32_t ry, int32_t rw, int32_t rh, uint32_t inside, uint32_t outside) {
    const int32_t w = Surface_GetWidth(id);
    const std::vector<uint32_t> px = Pixels(id);
    int wrong = 0;
    for (size_t i = 0; i < px.size(); ++i) {
      const int32_t x = int32_t(i) % w, y = int32_t(i) / w;
      const bool in = x >= rx && x < rx + rw && y >= ry && y < ry + rh;
      const uint32_t want = (in ? inside : outside) | 0xFF000000u;
      if (px[i] != want && ++wrong <= 6) ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << px[i];
    }
    EXPECT_EQ(wrong, 0);
  }
};

TEST_F(Surfaces, DrawingLandsAtItsPosition) {
  const int32_t dst = Make(32, 24, 0x000000);
  const int32_t src = Make(4, 3, kRed);
  ASSERT_NE(dst, src);
  Call("surface_set_target", {dst});
  Call("draw_surface", {src, 10, 5});
  Call("draw_surface_stretched", {src, 20, 12, 8, 6});
  Call("surface_reset_target");
  const std::vector<uint32_t> px = Pixels(dst);
  auto at = [&](int32_t x, int32_t y) { return px[size_t(y) * 32 + x] & 0xFFFFFFu; };
  for (int32_t y = 0; y < 24; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      const bool first = x >= 10 && x < 14 && y >= 5 && y < 8;
      const bool stretched = x >= 20 && x < 28 && y >= 12 && y < 18;
      EXPECT_EQ(at(x, y), first || stretched ? kRed : 0u) << x << ", " << y;
    }
  }
}

TEST_F(Surfaces, GetPixelPacksTheChannels) {
  const uint32_t colour = 10 + 20 * 256 + 30 * 65536;
  const int32_t s = Make(8, 8, colour);
  EXPECT_EQ(Call("surface_getpixel", {s, 3, 3}).Real(), double(colour));
  EXPECT_EQ(Call("surface_getpixel_ext", {s, 3, 3}).Real(), double(0xFF000000u | colour));
  // The draw-pixel reader goes through the current view onto the target.
  Call("surface_set_target", {s});
  Call("draw_set_colour", {double(kGreen)});
  Call("draw_rectangle", {1, 1, 4, 4, false});
  EXPECT_EQ(Call("draw_getpixel", {3, 3}).Real(), double(kGreen));
  EXPECT_EQ(Call("draw_getpixel_ext", {7, 0}).Real(), double(0xFF000000u | colour));
  Call("surface_reset_target");
  EXPECT_EQ(ErrorOf("surface_getpixel", {99, 0, 0}), "Trying to use non-existing surface.");

  // Float surfaces give four channels (three without alpha).
  const int32_t f = int32_t(Call("surface_create", {2, 2, TEXFMT_RGBA32F}).Real());
  ASSERT_GE(f, 0);
  Call("surface_set_target", {f});
  Call("draw_clear_alpha", {double(kBlue), 1.0});
  Call("surface_reset_target");
  EXPECT_EQ(gfxtest::Reals(Call("surface_getpixel_ext", {f, 0, 0})), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(gfxtest::Reals(Call("surface_getpixel", {f, 1, 1})), (std::vector<double>{0, 0, 1}));
}

TEST_F(Surfaces, SaveReloadsToTheSamePixels) {
  const int32_t s = Make(6, 4, kBlue);
  Call("surface_set_target", {s});
  Call("draw_surface", {Make(2, 2, kGreen), 1, 1});
  Call("surface_reset_target");
  Call("surface_save", {s, zq::Value::Constant("shots/s.png")});
  Call("surface_save_part", {s, zq::Value::Constant("shots/part.png"), 1, 1, 3, 2});

  auto load = [](const char* name) {
    int32_t size = 0;
    uint8_t* file = LoadSave_ReadSaveFile(name, &size);
    DecodedImage out;
    EXPECT_NE(file, nullptr) << name;
    if (file) {
      EXPECT_TRUE(Image_Decode(file, size_t(size), out)) << out.error;
      MemoryManager::Free(file);
    }
    return out;
  };
  const DecodedImage whole = load("shots/s.png");
  ASSERT_EQ(whole.width, 6);
  ASSERT_EQ(whole.height, 4);
  std::vector<uint8_t> want(whole.pixels.size());
  const std::vector<uint32_t> px = Pixels(s);
  std::memcpy(want.data(), px.data(), want.size());
  EXPECT_EQ(whole.pixels, want);

  const DecodedImage part = load("shots/part.png");
  ASSERT_EQ(part.width, 3);
  ASSERT_EQ(part.height, 2);
  const uint8_t green[4] = {0, 255, 0, 255}, blue[4] = {0, 0, 255, 255};
  for (int32_t i = 0; i < 6; ++i) {
    const uint8_t* want = (i % 3 < 2) ? green : blue;  // columns 1..2 green, 3 blue
    EXPECT_EQ(std::memcmp(&part.pixels[size_t(i) * 4], want, 4), 0) << i;
  }

  const int32_t r8 = int32_t(Call("surface_create", {2, 2, TEXFMT_R8}).Real());
  EXPECT_EQ(ErrorOf("surface_save", {r8, zq::Value::Constant("x.png")}),
            "F_SurfaceSave: surface format is surface_r8unorm but must be surface_rgba8unorm");
}

TEST_F(Surfaces, CopiesAndBufferTransfer) {
  const int32_t dst = Make(16, 16, 0x000000);
  const int32_t src = Make(8, 8, kGreen);
  Call("surface_set_target", {src});
  Call("draw_surface", {Make(2, 2, kRed), 2, 3});
  Call("surface_reset_target");
  Call("surface_copy_part", {dst, 5, 6, src, 2, 3, 2, 2});
  ExpectRect(dst, 5, 6, 2, 2, kRed, 0x000000);
  Call("surface_copy", {dst, 0, 0, Make(3, 3, kBlue)});
  EXPECT_EQ(Call("surface_getpixel", {dst, 2, 2}).Real(), double(kBlue));
  EXPECT_EQ(Call("surface_getpixel", {dst, 3, 3}).Real(), 0.0);
  EXPECT_EQ(Surface_StackDepth(), 0);
  EXPECT_EQ(ErrorOf("surface_copy", {dst, 0, 0, 77}), "Trying to use non-existing surface.");

  // Out through a buffer and into another surface.
  const int32_t buf = int32_t(Call("buffer_create", {16 * 16 * 4, 0 /* fixed */, 1}).Real());
  Call("buffer_get_surface", {buf, dst, 0});
  const int32_t copy = Make(16, 16, 0xFFFFFF);
  Call("buffer_set_surface", {buf, copy, 0});
  EXPECT_EQ(Pixels(copy), Pixels(dst));
  EXPECT_EQ(ErrorOf("buffer_set_surface", {buf, 55, 0}), "surface does not exist 55");
  Call("buffer_delete", {buf});

  // GIF capture reads the same pixels (fixed palette).
  const int32_t gif = int32_t(Call("gif_open", {16, 16}).Real());
  Call("gif_add_surface", {gif, dst, 0, 0, 0, 0});
  const int32_t gifBuffer = int32_t(Call("gif_save_buffer", {gif}).Real());
  IBuffer* out = Buffer_FromIndex(gifBuffer);
  ASSERT_NE(out, nullptr);
  DecodedImage frame;
  ASSERT_TRUE(Image_Decode(out->m_pData, size_t(out->m_usedSize), frame)) << frame.error;
  ASSERT_EQ(frame.pixels.size(), size_t(16 * 16 * 4));
  // The palette's nearest colours: blue where the surface is blue, red where red.
  const uint8_t* b = &frame.pixels[(2 * 16 + 2) * 4];
  const uint8_t* r = &frame.pixels[(6 * 16 + 5) * 4];
  EXPECT_GT(b[2], 128);
  EXPECT_LT(b[0], 128);
  EXPECT_GT(r[0], 128);
  EXPECT_LT(r[2], 128);
  Call("buffer_delete", {gifBuffer});
}

TEST_F(Surfaces, StackLimitsAndBalance) {
  const int32_t base = GR_Target_Level();
  const int32_t s = Make(4, 4, 0);
  // The same surface again saves a record but pushes no render-target level.
  for (int32_t i = 0; i < kSurfaceStackMax; ++i) ASSERT_EQ(Call("surface_set_target", {s}).Real(), 1.0) << i;
  EXPECT_EQ(GR_Target_Level(), base + 1);
  EXPECT_EQ(ErrorOf("surface_set_target", {s}),
            "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
  EXPECT_EQ(ErrorOf("surface_free", {s}),
            "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface "
            "stack.");
  EXPECT_TRUE(Surface_Exists(s));
  for (int32_t i = 0; i < kSurfaceStackMax; ++i) ASSERT_EQ(Call("surface_reset_target").Real(), 1.0) << i;
  EXPECT_EQ(GR_Target_Level(), base);
  EXPECT_EQ(ErrorOf("surface_reset_target"),
            "Unbalanced surface stack. you are trying to pop a surface that has not been set.");

  // Alternating surfaces push a level each time until the levels run out;
  // the refused push leaves no record, so every reset pops a level it pushed.
  const int32_t t = Make(4, 4, 0);
  int32_t pushed = 0;
  std::string error;
  while (error.empty() && pushed < kSurfaceStackMax) {
    const int32_t id = pushed % 2 ? t : s;
    if (GR_Target_Level() == 8) {
      error = ErrorOf("surface_set_target", {id});
    } else {
      ASSERT_EQ(Call("surface_set_target", {id}).Real(), 1.0);
      ++pushed;
    }
  }
  EXPECT_EQ(error, "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
  EXPECT_EQ(Surface_StackDepth(), pushed);
  EXPECT_EQ(pushed, 8 - base);
  for (int32_t i = 0; i < pushed; ++i) Call("surface_reset_target");
  EXPECT_EQ(GR_Target_Level(), base);
  EXPECT_EQ(Surface_GetTarget(), -1);
}

TEST_F(Surfaces, ResetBringsBackTheCameraAndItsView) {
  const int32_t s = Make(8, 8, 0);
  const int32_t cam = int32_t(Call("camera_create_view", {10, 20, 100, 50}).Real());
  g_CM().SetActiveCamera(cam);
  g_CM().GetCamera(cam)->ApplyMatrices();
  const Matrix before = Matrix_Ref(MATRIX_VIEW), projection = Matrix_Ref(MATRIX_PROJECTION);

  // The surface is drawn through the room's view camera pointed at it.
  Call("surface_set_target", {s});
  ASSERT_NE(g_CM().GetActiveCamera(), nullptr);
  EXPECT_EQ(g_CM().GetActiveCamera()->GetID(), View_Default2DCamera());
  EXPECT_NE(View_Default2DCamera(), cam);
  EXPECT_EQ(g_CM().GetActiveCamera()->GetViewWidth(), 8.0f);
  EXPECT_NE(std::memcmp(&Matrix_Ref(MATRIX_PROJECTION), &projection, sizeof(Matrix)), 0);
  Call("surface_reset_target");
  ASSERT_NE(g_CM().GetActiveCamera(), nullptr);
  EXPECT_EQ(g_CM().GetActiveCamera()->GetID(), cam);
  EXPECT_EQ(std::memcmp(&Matrix_Ref(MATRIX_VIEW), &before, sizeof(Matrix)), 0);
  EXPECT_EQ(std::memcmp(&Matrix_Ref(MATRIX_PROJECTION), &projection, sizeof(Matrix)), 0);
  int32_t vp[4];
  GR_D3D_GetViewport(&vp[0], &vp[1], &vp[2], &vp[3]);
  EXPECT_NE(vp[2], 8) << "the surface's viewport outlived the reset";

  // A camera destroyed while the surface is the target is not brought back:
  // the view camera is pointed at the saved rectangle, with the saved
  // matrices.
  Call("surface_set_target", {s});
  Call("camera_destroy", {cam});
  Call("surface_reset_target");
  ASSERT_NE(g_CM().GetActiveCamera(), nullptr);
  EXPECT_EQ(g_CM().GetActiveCamera()->GetID(), View_Default2DCamera());
  EXPECT_EQ(g_CM().GetActiveCamera()->GetViewX(), 10.0f);
  EXPECT_EQ(g_CM().GetActiveCamera()->GetViewWidth(), 100.0f);
  EXPECT_EQ(std::memcmp(&Matrix_Ref(MATRIX_VIEW), &before, sizeof(Matrix)), 0);
  EXPECT_EQ(std::memcmp(&Matrix_Ref(MATRIX_PROJECTION), &projection, sizeof(Matrix)), 0);
  EXPECT_EQ(Surface_StackDepth(), 0);
}

TEST_F(Surfaces, RefusedSizesAndResize) {
  const int32_t before = Surface_Count();
  const std::string tooSmall =
      "Can't create a surface with either a width or height with a value less than or equal to zero";
  EXPECT_EQ(ErrorOf("surface_create", {0, 10}), tooSmall);
  EXPECT_EQ(ErrorOf("surface_create", {10, -4}), tooSmall);
  EXPECT_EQ(Call("surface_create", {1 << 20, 1 << 20}).Real(), -1.0);
  EXPECT_EQ(ErrorOf("surface_create", {4, 4, 7}), "Surface can't be created with format 7\n");
  EXPECT_EQ(Surface_Count(), before);

  const int32_t s = int32_t(Call("surface_create", {4, 4, TEXFMT_R32F}).Real());
  EXPECT_EQ(Call("surface_get_format", {s}).Real(), TEXFMT_R32F);
  EXPECT_EQ(ErrorOf("surface_resize", {s, 8193, 10}), "Invalid surface dimensions");
  EXPECT_EQ(Call("surface_resize", {s, 20, 12}).Real(), 1.0);
  EXPECT_EQ(Call("surface_get_format", {s}).Real(), TEXFMT_RGBA8);
  EXPECT_EQ(Call("surface_get_width", {s}).Real(), 20.0);
  EXPECT_EQ(Call("surface_get_height", {s}).Real(), 12.0);
  Call("surface_free", {s});
  EXPECT_EQ(Call("surface_exists", {s}).Real(), 0.0);
  EXPECT_EQ(Call("surface_get_width", {s}).Real(), -1.0);
  EXPECT_EQ(ErrorOf("surface_resize", {s, 4, 4}), "Surface does not exist");
}

std::vector<std::string> g_debugger;

TEST_F(Surfaces, DebuggerHearsOfCreateResizeFree) {
  g_debugger.clear();
  Debug_SetDebuggerQueue([](int32_t type, const char* text) {
    g_debugger.push_back(std::to_string(type) + " " + text);
  });
  const int32_t s = int32_t(Call("surface_create", {3, 2}).Real());
  Call("surface_resize", {s, 5, 6});
  Call("surface_free", {s});
  Debug_SetDebuggerQueue(nullptr);
  const std::string id = std::to_string(s);
  EXPECT_EQ(g_debugger, (std::vector<std::string>{"4 Create 3x2 surface (id " + id + ")",
                                                  "4 Resize surface to 5x6 (id " + id + ")",
                                                  "4 Free surface (id " + id + ")"}));
}

}  // namespace
