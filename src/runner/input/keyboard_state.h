// Keyboard state as the interaction built-ins see it: for each key code
// 0..255 whether it is held, went down this frame or went up this frame, and
// the 256-entry key map. The input layer writes the states (IO_SetKeyState)
// and drops the frame flags each frame (IO_KeyFrameReset); the built-ins read
// and clear them. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t KEY_CODE_COUNT = 256;

// False for a code outside 0..255.
bool IO_KeyDown(int32_t key);
bool IO_KeyPressed(int32_t key);
bool IO_KeyReleased(int32_t key);
// What the input layer records; codes outside 0..255 are ignored.
void IO_SetKeyState(int32_t key, bool held, bool pressed, bool released);
// The start of a frame: no key went down or up yet.
void IO_KeyFrameReset();
// Clears the three states of one code 0..255; other codes are ignored.
void IO_KeyClear(int32_t key);

// The key map: codes outside 0..255 map to themselves and cannot be set.
int32_t IO_KeyMapGet(int32_t key);
void IO_KeyMapSet(int32_t key, int32_t to);
void IO_KeyMapReset();  // identity again

// Clears all keyboard and mouse state, current and pending (input_main.h):
// the key states, keyboard_key, keyboard_lastkey, keyboard_lastchar,
// keyboard_string, the any-key flags, and the buttons, current and last
// button and wheel of every mouse device. The key map and the mouse
// positions stay.
void IO_Clear();

// Everything, the key map included, back to the start state (tests).
void KeyboardState_Reset();
