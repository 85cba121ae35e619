// SDL keyboard and mouse events to the input layer's window calls.
#include "platform/input/sdl_keyboard_mouse.h"

#include <SDL.h>

#include "platform/input/event_fanout.h"

namespace {

KeyboardMouseSink g_sink;
bool g_shift[2] = {false, false};  // left, right

constexpr int32_t kShift = 16, kCtrl = 17, kAlt = 18;
constexpr int32_t kLShift = 160, kRShift = 161, kLCtrl = 162, kRCtrl = 163, kLAlt = 164, kRAlt = 165;
constexpr int32_t kF4 = 115;

struct ScanToKey {
  SDL_Scancode scancode;
  int32_t key;
};

// Keys that are not letters or digits, by position.
constexpr ScanToKey kTable[] = {
    {SDL_SCANCODE_RETURN, 13}, {SDL_SCANCODE_ESCAPE, 27}, {SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_SPACE, 32}, {SDL_SCANCODE_MINUS, 189}, {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_NONUSHASH, 220}, {SDL_SCANCODE_SEMICOLON, 186}, {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_GRAVE, 192}, {SDL_SCANCODE_COMMA, 188}, {SDL_SCANCODE_PERIOD, 190}, {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_CAPSLOCK, 20}, {SDL_SCANCODE_PRINTSCREEN, 44}, {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_PAUSE, 19}, {SDL_SCANCODE_INSERT, 45}, {SDL_SCANCODE_HOME, 36}, {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_DELETE, 46}, {SDL_SCANCODE_END, 35}, {SDL_SCANCODE_PAGEDOWN, 34}, {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_LEFT, 37}, {SDL_SCANCODE_DOWN, 40}, {SDL_SCANCODE_UP, 38}, {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_KP_DIVIDE, 111}, {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PLUS, 107}, {SDL_SCANCODE_KP_ENTER, 13}, {SDL_SCANCODE_KP_0, 96}, {SDL_SCANCODE_KP_1, 97},
    {SDL_SCANCODE_KP_2, 98}, {SDL_SCANCODE_KP_3, 99}, {SDL_SCANCODE_KP_4, 100}, {SDL_SCANCODE_KP_5, 101},
    {SDL_SCANCODE_KP_6, 102}, {SDL_SCANCODE_KP_7, 103}, {SDL_SCANCODE_KP_8, 104}, {SDL_SCANCODE_KP_9, 105},
    {SDL_SCANCODE_KP_PERIOD, 110}, {SDL_SCANCODE_NONUSBACKSLASH, 226}, {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_LGUI, 91}, {SDL_SCANCODE_RGUI, 92}, {SDL_SCANCODE_LCTRL, kCtrl}, {SDL_SCANCODE_RCTRL, kCtrl},
    {SDL_SCANCODE_LSHIFT, kShift}, {SDL_SCANCODE_RSHIFT, kShift}, {SDL_SCANCODE_LALT, kAlt},
    {SDL_SCANCODE_RALT, kAlt}, {SDL_SCANCODE_SLEEP, 95},
};

// The left or right code sent after the generic Ctrl or Alt; 0 for others.
int32_t SideKey(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_LCTRL: return kLCtrl;
    case SDL_SCANCODE_RCTRL: return kRCtrl;
    case SDL_SCANCODE_LALT: return kLAlt;
    case SDL_SCANCODE_RALT: return kRAlt;
    default: return 0;
  }
}

// The characters Windows sends for editing keys, which SDL's text events
// leave out.
uint32_t EditingCharacter(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: return 0;
  }
}

void Key(const SDL_KeyboardEvent& e, bool down) {
  const SDL_Scancode scancode = e.keysym.scancode;
  if (scancode == SDL_SCANCODE_LSHIFT) g_shift[0] = down;
  if (scancode == SDL_SCANCODE_RSHIFT) g_shift[1] = down;
  const int32_t key = SdlInput_VirtualKey(scancode, e.keysym.sym);
  if (key == 0) return;
  // Alt+F4 closes the window; it is no key for the game.
  if (key == kF4 && (e.keysym.mod & KMOD_ALT) != 0) return;
  const int32_t side = SideKey(scancode);
  if (down) {
    if (g_sink.keyDown == nullptr) return;
    g_sink.keyDown(key, e.repeat != 0);
    if (side != 0) g_sink.keyDown(side, e.repeat != 0);
    const uint32_t character = EditingCharacter(scancode);
    if (character != 0 && g_sink.character != nullptr) g_sink.character(character);
  } else if (g_sink.keyUp != nullptr) {
    g_sink.keyUp(key);
    if (side != 0) g_sink.keyUp(side);
  }
}

// Typed text arrives as UTF-8; each code point is one character call. A
// malformed sequence gives U+FFFD and moves on one byte.
void Text(const char* text) {
  if (g_sink.character == nullptr) return;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + SDL_strlen(text);
  while (p < end) {
    uint32_t cp = *p;
    int extra = cp < 0x80 ? 0 : (cp & 0xE0) == 0xC0 ? 1 : (cp & 0xF0) == 0xE0 ? 2 : (cp & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || end - p <= extra) {
      g_sink.character(0xFFFD);
      ++p;
      continue;
    }
    cp &= extra == 0 ? 0x7Fu : (0x3Fu >> extra);
    bool ok = true;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    if (!ok) {
      g_sink.character(0xFFFD);
      ++p;
      continue;
    }
    g_sink.character(cp);
    p += extra + 1;
  }
}

}  // namespace

int32_t SdlInput_VirtualKey(int32_t scancode, int32_t keycode) {
  // Letters and digits follow the keyboard layout, as Windows' codes do.
  if (keycode >= 'a' && keycode <= 'z') return keycode - 'a' + 'A';
  if (keycode >= '0' && keycode <= '9') return keycode;
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
  if (scancode == SDL_SCANCODE_0) return '0';
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return 112 + (scancode - SDL_SCANCODE_F1);
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return 124 + (scancode - SDL_SCANCODE_F13);
  for (const ScanToKey& entry : kTable)
    if (entry.scancode == scancode) return entry.key;
  return 0;
}

int32_t SdlInput_MouseButton(int32_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    case SDL_BUTTON_X1: return 4;
    case SDL_BUTTON_X2: return 5;
    default: return 0;
  }
}

bool SdlInput_ShiftSideDown(int32_t key) {
  if (key == kLShift) return g_shift[0];
  if (key == kRShift) return g_shift[1];
  return false;
}

void SdlInput_HandleEvent(const void* sdlEvent) {
  if (sdlEvent == nullptr) return;
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
  switch (e.type) {
    case SDL_KEYDOWN: Key(e.key, true); break;
    case SDL_KEYUP: Key(e.key, false); break;
    case SDL_TEXTINPUT: Text(e.text.text); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int32_t button = SdlInput_MouseButton(e.button.button);
      if (button == 0) break;
      auto call = e.type == SDL_MOUSEBUTTONDOWN ? g_sink.mouseDown : g_sink.mouseUp;
      if (call != nullptr) call(button, e.button.x, e.button.y);
      break;
    }
    case SDL_MOUSEMOTION:
      if (g_sink.mouseMove != nullptr) g_sink.mouseMove(e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEWHEEL: {
      int32_t y = e.wheel.y;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      if (y > 0 && g_sink.wheelUp != nullptr) g_sink.wheelUp();
      if (y < 0 && g_sink.wheelDown != nullptr) g_sink.wheelDown();
      break;
    }
    default: break;
  }
}

void SdlInput_Install(const KeyboardMouseSink& sink) {
  g_sink = sink;
  InputEvents_AddListener(SdlInput_HandleEvent);
}

void SdlInput_Reset() {
  g_sink = KeyboardMouseSink{};
  g_shift[0] = g_shift[1] = false;
  InputEvents_RemoveListener(SdlInput_HandleEvent);
}
