// The keyboard and mouse input of the window between frames, and the frame's
// input step. The window's handlers (IO_On*) write only a pending copy; once
// a frame IO_Update turns it into the state scripts read (keyboard_state.h,
// input_state.h, keyboard_key, keyboard_lastkey, keyboard_string), so that
// everything a script sees stays the same for the whole frame. A key that
// goes down and up between two frames shows as pressed and released (not
// held); a click in the same interval shows only as released.
//
// Main thread only: the window pumps its messages between frames.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kTypedTextUnits = 1025;  // 1024 characters and a terminator
constexpr int32_t VK_SHIFT_KEY = 16;
constexpr int32_t VK_LSHIFT_KEY = 160;
constexpr int32_t VK_RSHIFT_KEY = 161;

// What the platform and the graphics layer answer for the input layer; every
// member may stay null (then: not down, no position, visible, no pads).
struct InputHooks {
  // Whether the system has the key (left or right Shift) down right now.
  bool (*systemKeyDown)(int32_t key) = nullptr;
  void (*cursorScreenPosition)(int32_t* x, int32_t* y) = nullptr;
  // The window position of a mouse device as the display layer keeps it.
  void (*setWindowMouse)(int32_t device, int32_t x, int32_t y) = nullptr;
  // The room position of mouse device 0 (the mouse events hit-test it).
  void (*roomMouse)(int32_t* x, int32_t* y) = nullptr;
  bool (*windowVisible)() = nullptr;
  // Polls the gamepads (the frame's input step, after the keyboard).
  void (*pollGamepads)() = nullptr;
};
InputHooks& Input_Hooks();

// --- Life cycle ---------------------------------------------------------------------------
// Start of the runner: clears everything, the key map back to identity, the
// record or playback file of the command line opened, the pending copy
// primed again on the first frame.
void IO_Init();
void IO_Shutdown();
// Application (de)activation: the keys and the key texts, current and
// pending; the mouse and the typed text stay.
void IO_ResetKeys();
// The frame's input step.
void IO_Update();
int32_t IO_InputFrameCount();

// --- Window handlers (pending state only) -----------------------------------------------
// key: a Windows virtual-key code; repeat: the key was already down (auto
// repeat). Codes that map above 255 are ignored.
void IO_OnKeyDown(int32_t key, bool repeat);
void IO_OnKeyUp(int32_t key);
// One typed character (a code point): 8 deletes the last one; other control
// characters only set keyboard_lastchar.
void IO_OnChar(uint32_t unit);
// button 1 left, 2 right, 3 middle, 4 and 5 the extra buttons.
void IO_OnMouseDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseUp(int32_t button, int32_t x, int32_t y);
void IO_OnMouseWheelUp();
void IO_OnMouseWheelDown();
void IO_OnMouseMove(int32_t x, int32_t y);

// --- Script-facing setters and queries ------------------------------------------------------
// keyboard_key: 0..255 into the current state only (until the next frame).
void IO_SetCurrentKey(int32_t key);
// keyboard_lastkey: also stops the current key from the next frame on.
void IO_SetLastKey(int32_t key);
// keyboard_lastchar: the first byte as a signed character, current and pending.
void IO_SetLastCharBoth(int32_t character);
// keyboard_string: at most 1024 characters, current and pending.
void IO_SetKeyboardString(const char* text);
std::string IO_GetKeyboardString();
int32_t IO_TypedLength();
// The window position of mouse device 0..9 (0 outside).
int32_t IO_GetDeviceWindowX(int32_t device);
int32_t IO_GetDeviceWindowY(int32_t device);
void IO_SetDeviceWindowPosition(int32_t device, int32_t x, int32_t y);
int32_t IO_WindowMouseX();
int32_t IO_WindowMouseY();

// The any-key flags that only buffer playback writes.
struct AnyKeyFlags {
  uint8_t held = 0, pressed = 0, released = 0;
};
AnyKeyFlags& IO_AnyKeyFlags();

// --- The frame's record (the input file's fixed-size frame) ---------------------------------
constexpr size_t kInputFrameRecordSize = 5146;
void IO_WriteFrameRecord(uint8_t out[kInputFrameRecordSize]);
// Applies the fields that the size bytes hold completely, in record order;
// the others keep their values. Out-of-range values are brought into range
// (flags to 0/1, buttons outside 1..5 to 0, the text terminated). Returns the
// number of whole fields applied.
int32_t IO_ReadFrameRecord(const uint8_t* data, size_t size);

// Everything back to the start state, the hooks included (tests).
void InputMain_Reset();
