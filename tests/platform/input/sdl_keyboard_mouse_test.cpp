// SDL key, text and mouse events become the input layer's window calls with
// Windows key codes, in the order a Windows window would send them.
#include "platform/input/sdl_keyboard_mouse.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/input/event_fanout.h"

namespace {

std::string g_calls;
void Add(const std::string& s) { g_calls += s + " "; }

struct SdlInputTest : ::testing::Test {
  void SetUp() override {
    g_calls.clear();
    InputEvents_Reset();
    KeyboardMouseSink sink;
    sink.keyDown = [](int32_t k, bool r) { Add("down" + std::to_string(k) + (r ? "r" : "")); };
    sink.keyUp = [](int32_t k) { Add("up" + std::to_string(k)); };
    sink.character = [](uint32_t c) { Add("char" + std::to_string(c)); };
    sink.mouseDown = [](int32_t b, int32_t x, int32_t y) { Add("mdown" + std::to_string(b) + "@" + std::to_string(x) + "," + std::to_string(y)); };
    sink.mouseUp = [](int32_t b, int32_t, int32_t) { Add("mup" + std::to_string(b)); };
    sink.wheelUp = [] { Add("wheelup"); };
    sink.wheelDown = [] { Add("wheeldown"); };
    sink.mouseMove = [](int32_t x, int32_t y) { Add("move" + std::to_string(x) + "," + std::to_string(y)); };
    SdlInput_Install(sink);
  }
  void TearDown() override {
    SdlInput_Reset();
    InputEvents_Reset();
  }
  static void Key(bool down, SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = keycode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    InputEvents_Dispatch(&e);  // through the window's fan-out, as the pump hands it on
  }
};

TEST(SdlInputKeys, ScancodesAndKeycodesMapToWindowsKeyCodes) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    int32_t key;
  };
  const Case cases[] = {
      {SDL_SCANCODE_A, SDLK_a, 65},          {SDL_SCANCODE_Q, SDLK_a, 65},  // letters follow the layout
      {SDL_SCANCODE_Z, SDLK_UNKNOWN, 90},    {SDL_SCANCODE_0, SDLK_0, 48},
      {SDL_SCANCODE_9, SDLK_9, 57},          {SDL_SCANCODE_F1, SDLK_F1, 112},
      {SDL_SCANCODE_F12, SDLK_F12, 123},     {SDL_SCANCODE_F13, SDLK_F13, 124},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, 32},  {SDL_SCANCODE_RETURN, SDLK_RETURN, 13},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 27}, {SDL_SCANCODE_LEFT, SDLK_LEFT, 37},
      {SDL_SCANCODE_UP, SDLK_UP, 38},        {SDL_SCANCODE_RIGHT, SDLK_RIGHT, 39},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, 40},    {SDL_SCANCODE_KP_0, SDLK_KP_0, 96},
      {SDL_SCANCODE_KP_9, SDLK_KP_9, 105},   {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 16},
      {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 16}, {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 17},
      {SDL_SCANCODE_LALT, SDLK_LALT, 18},    {SDL_SCANCODE_DELETE, SDLK_DELETE, 46},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 186}, {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 192},
      {SDL_SCANCODE_MUTE, SDLK_MUTE, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SdlInput_VirtualKey(c.scancode, c.keycode), c.key) << SDL_GetScancodeName(c.scancode);
  EXPECT_EQ(SdlInput_MouseButton(SDL_BUTTON_LEFT), 1);
  EXPECT_EQ(SdlInput_MouseButton(SDL_BUTTON_RIGHT), 2);
  EXPECT_EQ(SdlInput_MouseButton(SDL_BUTTON_MIDDLE), 3);
  EXPECT_EQ(SdlInput_MouseButton(SDL_BUTTON_X1), 4);
  EXPECT_EQ(SdlInput_MouseButton(SDL_BUTTON_X2), 5);
  EXPECT_EQ(SdlInput_MouseButton(9), 0);
}

TEST_F(SdlInputTest, CtrlAndAltComeTwiceShiftOnceAndAltF4NotAtAll) {
  Key(true, SDL_SCANCODE_RCTRL, SDLK_RCTRL);
  Key(false, SDL_SCANCODE_RCTRL, SDLK_RCTRL);
  Key(true, SDL_SCANCODE_LALT, SDLK_LALT);
  Key(true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT);
  Key(false, SDL_SCANCODE_LALT, SDLK_LALT);
  Key(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
  Key(true, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, true);
  EXPECT_EQ(g_calls, "down17 down163 up17 up163 down18 down164 up18 up164 down16 down65r ");
  EXPECT_TRUE(SdlInput_ShiftSideDown(160));
  EXPECT_FALSE(SdlInput_ShiftSideDown(161));
  Key(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
  EXPECT_FALSE(SdlInput_ShiftSideDown(160));
}

TEST_F(SdlInputTest, TextAndEditingKeysBecomeCharacters) {
  Key(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN);
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, "a\xC3\xA9\xE2\x98\xBA\xF0\x9F\x98\x80\xC3", sizeof e.text.text);  // the last one cut
  InputEvents_Dispatch(&e);
  EXPECT_EQ(g_calls, "down8 char8 down13 char13 char97 char233 char9786 char128512 char65533 ");
}

TEST_F(SdlInputTest, MouseButtonsWheelAndMotion) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.x = 12;
  e.button.y = 34;
  InputEvents_Dispatch(&e);
  e.type = SDL_MOUSEBUTTONUP;
  InputEvents_Dispatch(&e);
  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  w.wheel.y = 1;
  InputEvents_Dispatch(&w);
  w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  InputEvents_Dispatch(&w);
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.x = 5;
  m.motion.y = 6;
  InputEvents_Dispatch(&m);
  EXPECT_EQ(g_calls, "mdown2@12,34 mup2 wheelup wheeldown move5,6 ");
}

}  // namespace
