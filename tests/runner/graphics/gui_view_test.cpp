// The GUI layer's size and its view, as a game reaches them: the
// display_*gui* built-ins by name, and GUI drawing from an instance's Draw GUI
// event in a frame of the runner's drawing pass (scaled by the GUI size or
// the maximise scales, and brought back after a surface target is reset
// inside the event).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "graphics_runner_fixture.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gui_view.h"
#include "runner/graphics/surfaces.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/graphics/window.h"
#include "runner/script/code_link.h"
#include "runner/world/events/event_types.h"

namespace {

using gfxtest::Call;

constexpr const char* kGUIEvent = "fkl_Object_oGui_Draw_64";
constexpr uint32_t kGreen = 0x00FF00;

class GUIView : public gfxtest::RunnerStarted {
 protected:
  void SetUp() override {
    ScriptTable_Build(nullptr);
    if (ScriptTable_Find(kGUIEvent) < 0) {
      ScriptTable_Register(kGUIEvent, [](CInstance*, CInstance*) {
        if (onGUI_) onGUI_();
      });
      const char* error = nullptr;
      ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
    }
    onGUI_ = nullptr;
    gfxtest::RunnerStarted::SetUp();
  }
  void TearDown() override {
    onGUI_ = nullptr;
    GUI_ResetSize();
    gfxtest::RunnerStarted::TearDown();
  }
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    file.header.windowWidth = 64;
    file.header.windowHeight = 48;
    zqdata::ObjectDef object;
    object.name = "oGui";
    object.events.push_back({EVENT_DRAW, EVENT_DRAW_GUI, -1});
    file.objects.push_back(object);
    zqdata::RoomDef& room = file.rooms[0];
    room.width = 64;
    room.height = 48;
    room.generation = 2;
    room.colour = 0x000000;
    room.instances.push_back({0, 0, 0, 100001});
    zqdata::RoomLayerDef layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.type = gamefile::RoomLayerType::Instances;
    layer.instanceIds = {100001};
    room.layers.push_back(layer);
  }

  // One frame of the drawing pass; the window's pixels as colour words
  // without alpha.
  std::vector<uint32_t> DrawFrame() {
    Graphics_StartFrame();
    Seam_Graphics().drawRoom();
    VertexBuilder_Flush();
    int32_t format = 0;
    const int32_t w = BackBuffer_GetWidth(), h = BackBuffer_GetHeight();
    std::unique_ptr<uint8_t[]> pixels(GR_Screen_ReadRect(0, 0, w, h, &format));
    std::vector<uint32_t> out(size_t(w) * h, 0xDEADBEEF);
    if (pixels == nullptr) {
      ADD_FAILURE() << "no read-back of the screen";
      return out;
    }
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = pixels[4 * i] | (pixels[4 * i + 1] << 8) | (uint32_t(pixels[4 * i + 2]) << 16);
    return out;
  }

  // The green GUI rectangle (0, 0)-(9, 9) covers exactly the window
  // rectangle [x0, x1) x [y0, y1).
  void ExpectGreenSquare(const std::vector<uint32_t>& px, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t w = BackBuffer_GetWidth();
    int wrong = 0;
    for (size_t i = 0; i < px.size(); ++i) {
      const int32_t x = int32_t(i) % w, y = int32_t(i) / w;
      const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
      if (px[i] != (in ? kGreen : 0u) && ++wrong <= 6)
        ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << px[i];
    }
    EXPECT_EQ(wrong, 0);
  }

  static void DrawSquare() {
    Call("draw_set_colour", {double(kGreen)});
    Call("draw_rectangle", {0, 0, 9, 9, 0});
  }

  static inline std::function<void()> onGUI_;
};

TEST_F(GUIView, SizeAndMaximiseAnswerTheGUIExtent) {
  // Unset, the GUI follows the application surface (the window before one
  // exists).
  EXPECT_EQ(Call("display_get_gui_width").Real(), 64);
  EXPECT_EQ(Call("display_set_gui_size", {640, 360}).Real(), 0);
  EXPECT_EQ(Call("display_get_gui_width").Real(), 640);
  EXPECT_EQ(Call("display_get_gui_height").Real(), 360);

  Window_SetClientSize(1280, 720);
  struct Case {
    const char* what;
    std::vector<zq::Value> args;
    double width, height;
  };
  const Case cases[] = {
      {"scale 2, 2 on a 1280 x 720 window", {2, 2}, 640, 360},
      {"(-1, -1) keeps scale 1", {-1, -1}, 1280, 720},
      {"scales 4, 3 with offsets", {4, 3, 10, 20}, 320, 240},
      {"a zero scale counts as 1", {0, 2}, 1280, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call("display_set_gui_maximise", c.args);
    EXPECT_EQ(Call("display_get_gui_width").Real(), c.width);
    EXPECT_EQ(Call("display_get_gui_height").Real(), c.height);
  }
  Call("display_set_gui_maximize", {2, 2});
  EXPECT_EQ(Call("display_get_gui_width").Real(), 640);
  // A size set afterwards ends the maximise.
  Call("display_set_gui_size", {100, 50});
  EXPECT_EQ(Call("display_get_gui_width").Real(), 100);
}

TEST_F(GUIView, GUIDrawingLandsScaled) {
  onGUI_ = DrawSquare;
  struct Case {
    const char* what;
    std::function<void()> setUp;
    int32_t x0, y0, x1, y1;
  };
  const Case cases[] = {
      {"GUI the size of the window", [] {}, 0, 0, 10, 10},
      {"GUI of 32 x 24 on the 64 x 48 window: twice as large", [] { Call("display_set_gui_size", {32, 24}); }, 0, 0,
       20, 20},
      {"maximised at 3, 2", [] { Call("display_set_gui_maximise", {3, 2}); }, 0, 0, 30, 20},
      {"maximised at 1, 1 with an offset", [] { Call("display_set_gui_maximise", {1, 1, 20, 8}); }, 20, 8, 30, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setUp();
    ExpectGreenSquare(DrawFrame(), c.x0, c.y0, c.x1, c.y1);
  }
}

TEST_F(GUIView, SurfaceResetInTheGUIEventsBringsBackTheGUIView) {
  const int32_t s = int32_t(Call("surface_create", {16, 16}).Real());
  ASSERT_GE(s, 0);
  // The GUI size changes while the surface is the target: the reset picks it
  // up rather than the view saved before the surface.
  onGUI_ = [s] {
    Call("surface_set_target", {s});
    Call("draw_clear", {0.0});
    Call("display_set_gui_size", {32, 24});
    Call("surface_reset_target");
    DrawSquare();
  };
  ExpectGreenSquare(DrawFrame(), 0, 0, 20, 20);
  EXPECT_EQ(Surface_StackDepth(), 0);
}

}  // namespace
