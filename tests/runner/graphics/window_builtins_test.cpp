// The display and window built-ins called by name after the runner's
// start-up: what they store, what they refuse and what they leave alone.
#include <gtest/gtest.h>

#include "graphics_runner_fixture.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/window.h"

namespace {

using gfxtest::Call;

class WindowBuiltins : public gfxtest::RunnerStarted {
 protected:
  void TearDown() override {
    Window_ResetState();
    Graphics_SetSleepTimingChosen(false);
    gfxtest::RunnerStarted::TearDown();
  }
};

TEST_F(WindowBuiltins, EveryNameIsRegistered) {
  const char* names[] = {
      "display_get_width", "display_get_height", "display_get_frequency", "display_get_orientation",
      "display_reset", "display_mouse_get_x", "display_mouse_get_y", "display_mouse_set",
      "display_set_windows_alternate_sync", "display_set_ui_visibility", "display_set_timing_method",
      "display_get_timing_method", "display_set_sleep_margin", "display_get_sleep_margin", "window_set_visible",
      "window_get_visible", "window_set_fullscreen", "window_get_fullscreen", "window_set_showicons",
      "window_get_showicons", "window_set_stayontop", "window_get_stayontop", "window_set_sizeable",
      "window_get_sizeable", "window_set_showborder", "window_get_showborder", "window_set_caption",
      "window_get_caption", "window_set_cursor", "window_get_cursor", "window_set_color", "window_set_colour",
      "window_get_color", "window_get_colour", "window_set_min_width", "window_set_max_width",
      "window_set_min_height", "window_set_max_height", "window_set_position", "window_set_size",
      "window_set_rectangle", "window_center", "window_default", "window_get_x", "window_get_y",
      "window_get_width", "window_get_height", "window_get_visible_rects", "window_mouse_get_x",
      "window_mouse_get_y", "window_mouse_set", "window_view_mouse_get_x", "window_view_mouse_get_y",
      "window_view_mouse_set", "window_views_mouse_get_x", "window_views_mouse_get_y", "window_views_mouse_set",
      "window_handle", "window_device"};
  for (const char* name : names) {
    int32_t id = -1;
    EXPECT_TRUE(Function_FindByName(name, &id)) << name;
  }
}

TEST_F(WindowBuiltins, StoredValuesComeBack) {
  Call("window_set_color", {0x123456});
  EXPECT_EQ(Call("window_get_color").Real(), 1193046.0);
  Call("window_set_colour", {0xFF00FF00u * 1.0});
  EXPECT_EQ(Call("window_get_colour").Real(), static_cast<double>(0x00FF00));

  Call("window_set_caption", {zq::Value("Quillon")});
  EXPECT_STREQ(Call("window_get_caption").Text(), "Quillon");

  // -20 selects no system cursor: stored, nothing else changes.
  Call("window_set_cursor", {-20});
  EXPECT_EQ(Call("window_get_cursor").Real(), -20.0);

  Call("window_set_visible", {false});
  EXPECT_EQ(Call("window_get_visible").Real(), 1.0);
  EXPECT_EQ(Call("display_get_orientation").Real(), 0.0);
  EXPECT_EQ(Call("window_get_showicons").Real(), 0.0);

  Call("window_set_showborder", {false});
  EXPECT_EQ(Call("window_get_showborder").Real(), 0.0);
  Call("window_set_showborder", {true});
  EXPECT_EQ(Call("window_get_showborder").Real(), 1.0);

  Call("display_set_sleep_margin", {4});
  EXPECT_EQ(Call("display_get_sleep_margin").Real(), 4.0);
  Call("display_set_sleep_margin", {10});
}

TEST_F(WindowBuiltins, TimingMethodIgnoresUnknownValues) {
  Call("display_set_timing_method", {0});
  EXPECT_EQ(Call("display_get_timing_method").Real(), 0.0);
  Call("display_set_timing_method", {2});
  EXPECT_EQ(Call("display_get_timing_method").Real(), 0.0);
  Call("display_set_timing_method", {1});
  EXPECT_EQ(Call("display_get_timing_method").Real(), 1.0);
}

TEST_F(WindowBuiltins, FullscreenAndResetAreRequestsForLaterFrames) {
  EXPECT_EQ(Call("window_get_fullscreen").Real(), 0.0);
  Call("window_set_fullscreen", {true});
  EXPECT_EQ(Call("window_get_fullscreen").Real(), 1.0);
  EXPECT_EQ(Display_GetResetCountdown(), 10);
  Call("window_set_fullscreen", {false});
  Call("display_reset", {0, false});
  EXPECT_EQ(Display_GetResetCountdown(), 1);
  EXPECT_FALSE(GR_D3D_Vsync());
}

TEST_F(WindowBuiltins, WindowSizeThroughTheFrames) {
  const int32_t w = Call("window_get_width").Int();
  const int32_t h = Call("window_get_height").Int();
  ASSERT_GT(w, 0);
  Call("window_set_size", {w, h});  // the current size: nothing to do
  EXPECT_EQ(Display_GetResetCountdown(), 0);
  Call("window_set_size", {200, 150});
  EXPECT_EQ(Call("window_get_width").Real(), 200.0);
  // The main loop's display change tick carries it to the swap chain.
  for (int i = 0; i < 10; ++i) Seam_Call(Seam_Graphics().displayChangeTick);
  EXPECT_EQ(BackBuffer_GetWidth(), 200);
  EXPECT_EQ(BackBuffer_GetHeight(), 150);
}

TEST_F(WindowBuiltins, HandlesOfTheHeadlessRun) {
  // A headless run has no window; the device is the one in use.
  const zq::Value handle = Call("window_handle");
  EXPECT_EQ(handle.Kind(), KIND_PTR);
  EXPECT_EQ(handle.ptr, nullptr);
  const zq::Value device = Call("window_device");
  EXPECT_EQ(device.Kind(), KIND_PTR);
  EXPECT_EQ(device.ptr, static_cast<void*>(GR_D3D_Device));
  // Nothing can take the focus from a window that is not there, and nothing
  // pauses it.
  for (int frame = 0; frame < 3; ++frame) {
    Seam_Call(Seam_Graphics().displayChangeTick);
    EXPECT_EQ(Call("window_has_focus").Real(), 1.0);
    EXPECT_EQ(Call("os_is_paused").Real(), 0.0);
  }
}

}  // namespace
