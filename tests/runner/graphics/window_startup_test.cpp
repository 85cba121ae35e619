// The runner's start-up with its main window (on SDL's offscreen driver):
// the device draws on that window, closing it ends the game, and a
// minimised window keeps the loop running without drawing the room.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "graphics_runner_fixture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/window.h"

namespace {

class WindowStartup : public gfxtest::RunnerStarted {
 protected:
  WindowStartup() { headless_ = false; }
  void TearDown() override {
    Seam_Graphics().drawRoom = savedDrawRoom_;
    gfxtest::RunnerStarted::TearDown();
  }

  void PushWindowEvent(uint8_t event, int32_t data1 = 0, int32_t data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(Window_Handle()));
    e.window.data1 = data1;
    e.window.data2 = data2;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }

  static inline int drawn_ = 0;
  void (*savedDrawRoom_)() = Seam_Graphics().drawRoom;
};

TEST_F(WindowStartup, ClosingTheWindowEndsTheGame) {
  ASSERT_NE(Window_Handle(), nullptr) << "no window on the offscreen driver";
  EXPECT_EQ(gfxtest::Call("window_handle").ptr, Window_Handle());
  ASSERT_NE(GR_D3D_Device, nullptr);
  EXPECT_FALSE(Run_ProcessMessages());
  EXPECT_TRUE(Run_IsRunning());

  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  EXPECT_TRUE(Run_ProcessMessages());
  EXPECT_FALSE(Run_IsRunning());
  EXPECT_TRUE(Run_WindowClosed());
  EXPECT_NE(console_.find("###game_end###254\n"), std::string::npos) << console_;
}

TEST_F(WindowStartup, ClipboardBuiltInsUseTheDesktopsClipboard) {
  ASSERT_NE(Window_Handle(), nullptr);
  gfxtest::Call("clipboard_set_text", {zq::Value("from the game")});
  char* desktop = SDL_GetClipboardText();
  EXPECT_STREQ(desktop, "from the game") << "the text went to a stand-in, not the desktop";
  SDL_free(desktop);

  ASSERT_EQ(SDL_SetClipboardText("from another program"), 0) << SDL_GetError();
  EXPECT_EQ(gfxtest::Call("clipboard_has_text").Real(), 1);
  EXPECT_STREQ(gfxtest::Call("clipboard_get_text").Text(), "from another program");
}

TEST_F(WindowStartup, MinimisedWindowRunsOnWithoutDrawing) {
  ASSERT_NE(Window_Handle(), nullptr);
  // Counts the room drawing passes the frame asks for.
  drawn_ = 0;
  Seam_Graphics().drawRoom = [] { ++drawn_; };
  const int32_t backW = BackBuffer_GetWidth(), backH = BackBuffer_GetHeight();

  PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 0, 0);
  EXPECT_FALSE(Run_ProcessMessages());
  EXPECT_TRUE(Run_IsRunning());
  EXPECT_TRUE(Window_IsMinimised());
  Run_Draw();
  EXPECT_EQ(drawn_, 0);
  for (int i = 0; i < 12; ++i) Seam_Call(Seam_Graphics().displayChangeTick);
  EXPECT_EQ(BackBuffer_GetWidth(), backW);  // a 0 x 0 window never reaches the swap chain
  EXPECT_EQ(BackBuffer_GetHeight(), backH);

  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  EXPECT_FALSE(Run_ProcessMessages());
  EXPECT_FALSE(Window_IsMinimised());
  Run_Draw();
  EXPECT_EQ(drawn_, 1);
}

TEST_F(WindowStartup, FocusAndPauseFollowTheWindowsMessages) {
  ASSERT_NE(Window_Handle(), nullptr);
  auto focus = [] { return gfxtest::Call("window_has_focus").Real(); };
  auto paused = [] { return gfxtest::Call("os_is_paused").Real(); };
  EXPECT_EQ(focus(), 1);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  Run_ProcessMessages();
  EXPECT_EQ(focus(), 0);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Run_ProcessMessages();
  EXPECT_EQ(focus(), 1);

  // Each way of leaving the screen pauses for exactly the next frame.
  for (uint32_t pause : {uint32_t(SDL_WINDOWEVENT_MINIMIZED), uint32_t(SDL_WINDOWEVENT_HIDDEN),
                         uint32_t(SDL_APP_DIDENTERBACKGROUND)}) {
    SCOPED_TRACE(pause);
    console_.clear();
    if (pause == SDL_APP_DIDENTERBACKGROUND) {
      SDL_Event e{};
      e.type = SDL_APP_DIDENTERBACKGROUND;
      ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    } else {
      PushWindowEvent(uint8_t(pause));
    }
    Run_ProcessMessages();
    EXPECT_EQ(paused(), 0) << "raised before the frame's update";
    Seam_Call(Seam_Graphics().displayChangeTick);
    EXPECT_EQ(paused(), 1);
    Seam_Call(Seam_Graphics().displayChangeTick);
    EXPECT_EQ(paused(), 0);
    EXPECT_EQ(console_, "Pause event has been registered for this frame\nPause event has been unregistered\n");
    PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    Run_ProcessMessages();
  }
  // Losing the focus alone is no pause.
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  Run_ProcessMessages();
  Seam_Call(Seam_Graphics().displayChangeTick);
  EXPECT_EQ(paused(), 0);
}

TEST_F(WindowStartup, UserResizeReachesTheSwapChain) {
  ASSERT_NE(Window_Handle(), nullptr);
  PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 300, 200);
  EXPECT_FALSE(Run_ProcessMessages());
  EXPECT_EQ(Window_GetWidth(), 300);
  EXPECT_EQ(Display_GetResetCountdown(), 10);
  for (int i = 0; i < 10; ++i) Seam_Call(Seam_Graphics().displayChangeTick);
  EXPECT_EQ(BackBuffer_GetWidth(), 300);
  EXPECT_EQ(BackBuffer_GetHeight(), 200);
}

}  // namespace
