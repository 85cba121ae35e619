// The letterbox of the application surface inside the window and the
// mapping of window positions to room positions (and back) through the
// views drawn this frame, with and without cameras.
#include <gtest/gtest.h>

#include "graphics_runner_fixture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/room_draw.h"
#include "runner/graphics/window.h"
#include "runner/script/world_seam.h"

namespace {

// The window, back buffer and application surface sizes the letterbox and
// the mapping read, set as the device and the drawing pass set them.
void SetSizes(int32_t windowW, int32_t windowH, int32_t surfaceW, int32_t surfaceH, bool keepAspect) {
  GR_D3D_CreateSwapChain(nullptr, windowW, windowH, 0);
  Window_SetClientSize(windowW, windowH);
  AppSurface_State().inUse = true;
  AppSurface_State().width = surfaceW;
  AppSurface_State().height = surfaceH;
  Window_SetKeepAspect(keepAspect);
  Draw_SetPortScale(1.0f, 1.0f);
}

class WindowState : public ::testing::Test {
 protected:
  void TearDown() override {
    Window_ResetState();
    RoomDraw_Reset();
    GR_D3D_CreateSwapChain(nullptr, 0, 0, 0);
    Window_SetClientSize(0, 0);
  }
};

TEST_F(WindowState, LetterboxKeepsTheSurfaceShape) {
  struct Case {
    const char* what;
    int32_t bw, bh, sw, sh;
    bool keep;
    int32_t rect[4];
    int32_t offsets[2];
  };
  const Case cases[] = {
      {"same shape: no bars", 640, 480, 320, 240, true, {0, 0, 640, 480}, {0, 0}},
      {"wider window: bars left and right", 1000, 480, 320, 240, true, {180, 0, 820, 480}, {180, 0}},
      {"taller window: bars above and below", 640, 600, 320, 240, true, {0, 60, 640, 540}, {0, 60}},
      {"keep-aspect off: the whole window", 1000, 480, 320, 240, false, {0, 0, 1000, 480}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetSizes(c.bw, c.bh, c.sw, c.sh, c.keep);
    int32_t r[4] = {-1, -1, -1, -1};
    Window_GetLetterboxRect(&r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(c.rect, c.rect + 4));
    int32_t l = -1, m = -1;
    Window_GetLetterboxOffsets(&l, &m);
    EXPECT_EQ(l, c.offsets[0]);
    EXPECT_EQ(m, c.offsets[1]);
  }
  // Without the application surface in use nothing is barred.
  SetSizes(1000, 480, 320, 240, true);
  AppSurface_State().inUse = false;
  int32_t r[4];
  Window_GetLetterboxRect(&r[0], &r[1], &r[2], &r[3]);
  EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{0, 0, 1000, 480}));
}

TEST_F(WindowState, ViewMapsWindowToRoomAndBack) {
  SetSizes(640, 480, 640, 480, false);
  // View of room (100, 50, 320, 240) shown in port (0, 0, 640, 480).
  View_RecordForMouse(0, 0, 0, 640, 480, 100, 50, 320, 240, 0, -1, -1);
  int32_t rx = -99, ry = -99;
  Mouse_WindowToRoomForView(0, 320, 240, &rx, &ry);
  EXPECT_EQ(rx, 260);
  EXPECT_EQ(ry, 170);
  Mouse_WindowToRoomForView(0, 0, 0, &rx, &ry);
  EXPECT_EQ(rx, 100);
  EXPECT_EQ(ry, 50);
  int32_t wx = 0, wy = 0;
  View_RoomToWindow(0, 420, 290, &wx, &wy);
  EXPECT_EQ(wx, 640);
  EXPECT_EQ(wy, 480);

  // Turned by 90 degrees about the view's centre: both directions agree.
  View_RecordForMouse(0, 0, 0, 640, 480, 100, 50, 320, 240, 90, -1, -1);
  Mouse_WindowToRoomForView(0, 480, 240, &rx, &ry);
  EXPECT_EQ(rx, 260);
  EXPECT_EQ(ry, 250);
  View_RoomToWindow(0, 260, 250, &wx, &wy);
  EXPECT_EQ(wx, 480);
  EXPECT_EQ(wy, 240);
  EXPECT_EQ(View_MouseRecordCount(), 1);
}

TEST_F(WindowState, LetterboxedWindowMapsThroughTheSurface) {
  // A 320 x 240 surface shown in the middle 640 pixels of a 1000 wide window.
  SetSizes(1000, 480, 320, 240, true);
  View_RecordForMouse(0, 0, 0, 320, 240, 0, 0, 320, 240, 0, -1, -1);
  int32_t rx = 0, ry = 0;
  Mouse_WindowToRoomForView(0, 500, 240, &rx, &ry);
  EXPECT_EQ(rx, 160);
  EXPECT_EQ(ry, 120);
  Mouse_WindowToRoomForView(0, 180, 0, &rx, &ry);
  EXPECT_EQ(rx, 0);
  EXPECT_EQ(ry, 0);
  // In the left bar: left of the surface.
  Mouse_WindowToRoomForView(0, 100, 240, &rx, &ry);
  EXPECT_EQ(rx, -40);
}

TEST_F(WindowState, ViewsThatCannotMapLeaveTheOutputs) {
  SetSizes(640, 480, 640, 480, false);
  View_RecordForMouse(2, 0, 0, 0, 480, 0, 0, 320, 240, 0, -1, -1);  // zero port width
  View_RecordForMouse(3, 0, 0, 640, 480, 0, 0, 0, 240, 0, -1, -1);  // zero view width
  View_RecordForMouse(40, 0, 0, 640, 480, 0, 0, 320, 240, 0, -1, -1);  // out of range: ignored
  EXPECT_EQ(View_MouseRecordCount(), 2);
  for (int32_t view : {-1, 1, 2, 32}) {
    SCOPED_TRACE(view);
    int32_t rx = 7, ry = 8;
    Mouse_WindowToRoomForView(view, 10, 10, &rx, &ry);
    EXPECT_EQ(rx, 7);
    EXPECT_EQ(ry, 8);
  }
  // Room to window gives the nearest integers for a view that cannot map.
  int32_t wx = 0, wy = 0;
  View_RoomToWindow(3, 10.6f, -3.4f, &wx, &wy);
  EXPECT_EQ(wx, 11);
  EXPECT_EQ(wy, -3);
  View_ClearForMouse(2);
  View_ClearForMouse(2);
  EXPECT_EQ(View_MouseRecordCount(), 1);
}

TEST_F(WindowState, SizeRequestsWaitForTheDisplayReset) {
  SetSizes(640, 480, 640, 480, false);
  // The size the window already has: only the pending size is recorded.
  Window_SetSize(640, 480);
  int32_t pw = 0, ph = 0;
  Window_GetPendingSize(&pw, &ph);
  EXPECT_EQ(pw, 640);
  EXPECT_EQ(Display_GetResetCountdown(), 0);
  // Sizes of 0 or less are refused outright.
  Window_SetSize(0, 300);
  Window_SetSize(300, -1);
  EXPECT_EQ(Display_GetResetCountdown(), 0);

  Window_SetSize(800, 600);
  EXPECT_EQ(Display_GetResetCountdown(), 10);
  EXPECT_EQ(Window_GetWidth(), 800);
  EXPECT_EQ(BackBuffer_GetWidth(), 640);  // the swap chain follows at the reset
  for (int i = 0; i < 10; ++i) Display_ChangeTick();
  EXPECT_EQ(Display_GetResetCountdown(), 0);
  EXPECT_EQ(BackBuffer_GetWidth(), 800);
  EXPECT_EQ(BackBuffer_GetHeight(), 600);
  Window_GetPendingSize(&pw, &ph);
  EXPECT_EQ(pw, -1);
  EXPECT_EQ(ph, -1);

  // A reset already due next frame stays due.
  Display_SetResetCountdown(1);
  Window_SetSize(900, 700);
  EXPECT_EQ(Display_GetResetCountdown(), 1);
}

TEST_F(WindowState, MonitorChoice) {
  // Two side-by-side monitors.
  MonitorEntry list[2] = {{{0, 0, 0, 0}, {0, 0, 1920, 1080}}, {{0, 0, 0, 0}, {1920, 0, 3840, 1080}}};
  EXPECT_EQ(Display_FindBestForRect(1800, 100, 400, 300, 2, list, false), 1);  // more of it on the second
  EXPECT_EQ(Display_FindBestForRect(1700, 100, 400, 300, 2, list, false), 0);
  EXPECT_EQ(Display_FindBestForRect(4000, 100, 100, 100, 2, list, false), -1);
  EXPECT_EQ(Display_FindBestForRect(4000, 100, 100, 100, 2, list, true), 1);
  EXPECT_EQ(Display_FindBestForRect(-500, -500, 100, 100, 2, list, true), 0);
}

// --- Through the running room ---

class WindowRoomMapping : public gfxtest::RunnerStarted {
 protected:
  WindowRoomMapping() { majorVersion_ = 1; }
  void TearDown() override {
    Window_ResetState();
    gfxtest::RunnerStarted::TearDown();
  }
  void ShowViews() {
    CRoom* room = Room_Current();
    ASSERT_NE(room, nullptr);
    room->viewsEnabled = true;
    for (int32_t i = 0; i < 3; ++i) room->views[i].visible = true;
    Window_SetClientSize(640, 480);
    AppSurface_State().inUse = false;
    Window_SetKeepAspect(false);
    Draw_SetPortScale(1.0f, 1.0f);
  }
};

TEST_F(WindowRoomMapping, TheHighestViewHoldingThePointWins) {
  ShowViews();
  if (HasFatalFailure()) return;
  const int32_t bw = BackBuffer_GetWidth(), bh = BackBuffer_GetHeight();
  ASSERT_GT(bw, 0);
  // Views 0 and 1 overlap over the left half of the surface; view 2 covers
  // everything but draws into a surface.
  View_RecordForMouse(0, 0, 0, bw, bh, 0, 0, 1000, 1000, 0, -1, -1);
  View_RecordForMouse(1, 0, 0, bw / 2.0f, bh, 2000, 0, 500, 1000, 0, -1, -1);
  View_RecordForMouse(2, 0, 0, bw, bh, 5000, 0, 1000, 1000, 0, 3, -1);
  // A window point in the left quarter lies in both 0 and 1.
  const int32_t x = 640 / 8, y = 480 / 2;
  EXPECT_EQ(View_FindAtWindowPoint(x, y), 1);
  int32_t rx = 0, ry = 0;
  View_ConvertWindowToRoom(x, y, &rx, &ry);
  EXPECT_GE(rx, 2000);
  EXPECT_LT(rx, 2500);
  // On the right only view 0 holds it.
  EXPECT_EQ(View_FindAtWindowPoint(600, y), 0);
  // Through the built-in as a script sees the mouse.
  Mouse_SetWindowPos(0, x, y);
  EXPECT_EQ(gfxtest::Call("window_views_mouse_get_x").Real(), rx);
  EXPECT_EQ(gfxtest::Call("window_view_mouse_get_x", {0}).Real(), x * 1000 / 640);
}

TEST_F(WindowRoomMapping, WithoutViewsTheRoomSpansTheWindow) {
  CRoom* room = Room_Current();
  ASSERT_NE(room, nullptr);
  room->width = 1280;
  room->height = 960;
  Window_SetClientSize(640, 480);
  Window_SetKeepAspect(false);
  int32_t rx = 0, ry = 0;
  View_ConvertWindowToRoom(100, 50, &rx, &ry);
  EXPECT_EQ(rx, 200);
  EXPECT_EQ(ry, 100);
  EXPECT_EQ(View_FindAtWindowPoint(100, 50), -1);
}

class WindowCameraMapping : public gfxtest::RunnerStarted {
 protected:
  void TearDown() override {
    Window_ResetState();
    gfxtest::RunnerStarted::TearDown();
  }
};

TEST_F(WindowCameraMapping, RoomPointsLandWhereTheCameraShowsThem) {
  SetSizes(640, 480, 640, 480, false);
  if (HasFatalFailure()) return;
  // A camera over room (100, 50, 320, 240) into port (0, 0, 640, 480).
  const int32_t camera = gfxtest::Call("camera_create_view", {100, 50, 320, 240}).Int();
  ASSERT_GE(camera, 0);
  View_RecordForMouse(0, 0, 0, 640, 480, 100, 50, 320, 240, 0, -1, camera);
  int32_t wx = -1, wy = -1;
  View_RoomToWindow(0, 260, 170, &wx, &wy);  // the camera's centre
  EXPECT_EQ(wx, 320);
  EXPECT_EQ(wy, 240);
  View_RoomToWindow(0, 420, 170, &wx, &wy);  // its right edge
  EXPECT_EQ(wx, 640);
  EXPECT_EQ(wy, 240);
  // Window to room undoes room to window.
  for (const auto& p : {std::pair{180, 110}, std::pair{300, 250}, std::pair{400, 100}}) {
    View_RoomToWindow(0, static_cast<float>(p.first), static_cast<float>(p.second), &wx, &wy);
    int32_t rx = 0, ry = 0;
    Mouse_WindowToRoomForView(0, wx, wy, &rx, &ry);
    EXPECT_EQ(rx, p.first) << wx << "," << wy;
    EXPECT_EQ(ry, p.second) << wx << "," << wy;
  }
  // A camera id that names no camera: surface position minus the port.
  View_RecordForMouse(1, 10, 20, 640, 480, 0, 0, 320, 240, 0, -1, 999);
  int32_t rx = 0, ry = 0;
  Mouse_WindowToRoomForView(1, 110, 220, &rx, &ry);
  EXPECT_EQ(rx, 100);
  EXPECT_EQ(ry, 200);
}

}  // namespace
