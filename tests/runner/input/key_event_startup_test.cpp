// The runner started as the program starts it, with its real window on SDL's
// offscreen driver: SDL key, text and mouse events pushed into the window's
// queue go through the real pump and the frame's input step and reach the
// placed instance's keyboard events in their order, and keyboard_string.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "runner/graphics/graphics_runner_fixture.h"
#include "runner/graphics/window.h"
#include "runner/input/input_install.h"
#include "runner/input/input_main.h"
#include "runner/input/keyboard_state.h"
#include "runner/script/code_link.h"
#include "runner/world/events/event_types.h"

namespace {

std::string g_log;

#define LOGGED_EVENT(KIND, SUB, TEXT) \
  void KIND##SUB(CInstance*, CInstance*) { g_log += TEXT " "; }
LOGGED_EVENT(Keyboard, 65, "k65")
LOGGED_EVENT(KeyPress, 65, "p65")
LOGGED_EVENT(KeyRelease, 65, "r65")
LOGGED_EVENT(Keyboard, 0, "k0")
LOGGED_EVENT(Keyboard, 1, "k1")
LOGGED_EVENT(KeyPress, 0, "p0")
LOGGED_EVENT(KeyPress, 1, "p1")
LOGGED_EVENT(KeyRelease, 0, "r0")
LOGGED_EVENT(KeyRelease, 1, "r1")
LOGGED_EVENT(Mouse, 53, "gpress")
LOGGED_EVENT(Mouse, 56, "grelease")
#undef LOGGED_EVENT

struct Handler {
  int32_t type, subtype;
  const char* name;
  EventFunction function;
};
const Handler kHandlers[] = {
    {EVENT_KEYBOARD, 65, "fkl_Object_oKeys_Keyboard_65", Keyboard65},
    {EVENT_KEYPRESS, 65, "fkl_Object_oKeys_KeyPress_65", KeyPress65},
    {EVENT_KEYRELEASE, 65, "fkl_Object_oKeys_KeyRelease_65", KeyRelease65},
    {EVENT_KEYBOARD, 0, "fkl_Object_oKeys_Keyboard_0", Keyboard0},
    {EVENT_KEYBOARD, 1, "fkl_Object_oKeys_Keyboard_1", Keyboard1},
    {EVENT_KEYPRESS, 0, "fkl_Object_oKeys_KeyPress_0", KeyPress0},
    {EVENT_KEYPRESS, 1, "fkl_Object_oKeys_KeyPress_1", KeyPress1},
    {EVENT_KEYRELEASE, 0, "fkl_Object_oKeys_KeyRelease_0", KeyRelease0},
    {EVENT_KEYRELEASE, 1, "fkl_Object_oKeys_KeyRelease_1", KeyRelease1},
    {EVENT_MOUSE, 53, "fkl_Object_oKeys_Mouse_53", Mouse53},
    {EVENT_MOUSE, 56, "fkl_Object_oKeys_Mouse_56", Mouse56},
};

class KeyEventStartup : public gfxtest::RunnerStarted {
 protected:
  KeyEventStartup() { headless_ = false; }
  void SetUp() override {
    ScriptTable_Build(nullptr);
    if (ScriptTable_Find(kHandlers[0].name) < 0) {
      for (const Handler& h : kHandlers) ScriptTable_Register(h.name, h.function);
      const char* error = nullptr;
      ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
    }
    Runner_AddInstaller(&Input_Install);
    gfxtest::RunnerStarted::SetUp();
    g_log.clear();
  }
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    zqdata::ObjectDef object;
    object.name = "oKeys";
    for (const Handler& h : kHandlers) object.events.push_back({h.type, h.subtype});
    file.objects.push_back(object);
    zqdata::RoomInstanceDef placed;
    placed.object = 0;
    placed.id = 100001;
    file.header.lastInstanceId = 100100;
    file.rooms[0].instances.push_back(placed);
  }
  static void Push(SDL_Event e) {
    e.key.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(Window_Handle()));
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  static void PushKey(bool down, SDL_Scancode scancode, SDL_Keycode keycode) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = keycode;
    Push(e);
  }
  static std::string Tick() {
    g_log.clear();
    Run_ProcessMessages();  // the loop's message step: the real pump
    MainLoop_Tick();
    return g_log;
  }
};

TEST_F(KeyEventStartup, PushedKeysReachTheInstancesKeyEventsInOrder) {
  ASSERT_NE(Window_Handle(), nullptr) << "no window on the offscreen driver";
  EXPECT_EQ(Tick(), "k0 p0 r0 ");  // nothing held: the no-key events every frame

  PushKey(true, SDL_SCANCODE_A, SDLK_a);
  EXPECT_EQ(Tick(), "k65 p65 k1 p1 r0 ");
  EXPECT_TRUE(IO_KeyDown('A'));
  EXPECT_EQ(Tick(), "k65 k1 p0 r0 ");  // still held, pressed only in the first frame
  PushKey(false, SDL_SCANCODE_A, SDLK_a);
  EXPECT_EQ(Tick(), "r65 k0 p0 r1 ");

  // Down and up between two frames: pressed and released in one frame.
  PushKey(true, SDL_SCANCODE_A, SDLK_a);
  PushKey(false, SDL_SCANCODE_A, SDLK_a);
  EXPECT_EQ(Tick(), "k65 p65 r65 k1 p1 r1 ");
  EXPECT_FALSE(IO_KeyDown('A'));
}

TEST_F(KeyEventStartup, TypedTextAndMouseButtonsArriveThroughTheWindow) {
  ASSERT_NE(Window_Handle(), nullptr) << "no window on the offscreen driver";
  Tick();
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(Window_Handle()));
  SDL_strlcpy(text.text.text, "h\xC3\xA9", sizeof text.text.text);
  ASSERT_EQ(SDL_PushEvent(&text), 1);
  PushKey(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  SDL_strlcpy(text.text.text, "y!", sizeof text.text.text);
  ASSERT_EQ(SDL_PushEvent(&text), 1);
  Tick();
  EXPECT_EQ(IO_GetKeyboardString(), "hy!");
  EXPECT_EQ(gfxtest::Call("keyboard_check", {zq::Value(8.0)}).Real(), 1.0);

  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_LEFT;
  click.button.state = SDL_PRESSED;
  click.button.x = 3;
  click.button.y = 4;
  Push(click);
  EXPECT_NE(Tick().find("gpress"), std::string::npos);
  EXPECT_EQ(IO_GetDeviceWindowX(0), 3);
  click.type = SDL_MOUSEBUTTONUP;
  click.button.state = SDL_RELEASED;
  Push(click);
  EXPECT_NE(Tick().find("grelease"), std::string::npos);
}

}  // namespace
