// Keyboard state: the held, pressed and released flags of each key code, the
// key map.
#include "runner/input/keyboard_state.h"

#include <array>
#include <cstddef>

namespace {

struct KeyboardState {
  std::array<bool, KEY_CODE_COUNT> held{};
  std::array<bool, KEY_CODE_COUNT> pressed{};
  std::array<bool, KEY_CODE_COUNT> released{};
  std::array<int32_t, KEY_CODE_COUNT> map{};
  KeyboardState() { ResetMap(); }
  void ResetMap() {
    for (int32_t k = 0; k < KEY_CODE_COUNT; ++k) map[static_cast<size_t>(k)] = k;
  }
};

KeyboardState g_keys;

bool Valid(int32_t key) { return key >= 0 && key < KEY_CODE_COUNT; }
size_t At(int32_t key) { return static_cast<size_t>(key); }

}  // namespace

bool IO_KeyDown(int32_t key) { return Valid(key) && g_keys.held[At(key)]; }
bool IO_KeyPressed(int32_t key) { return Valid(key) && g_keys.pressed[At(key)]; }
bool IO_KeyReleased(int32_t key) { return Valid(key) && g_keys.released[At(key)]; }

void IO_SetKeyState(int32_t key, bool held, bool pressed, bool released) {
  if (!Valid(key)) return;
  g_keys.held[At(key)] = held;
  g_keys.pressed[At(key)] = pressed;
  g_keys.released[At(key)] = released;
}

void IO_KeyFrameReset() {
  g_keys.pressed.fill(false);
  g_keys.released.fill(false);
}

void IO_KeyClear(int32_t key) { IO_SetKeyState(key, false, false, false); }

int32_t IO_KeyMapGet(int32_t key) { return Valid(key) ? g_keys.map[At(key)] : key; }

void IO_KeyMapSet(int32_t key, int32_t to) {
  if (Valid(key)) g_keys.map[At(key)] = to;
}

void IO_KeyMapReset() { g_keys.ResetMap(); }

void KeyboardState_Reset() { g_keys = KeyboardState{}; }
