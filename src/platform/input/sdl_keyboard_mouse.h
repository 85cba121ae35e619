// SDL keyboard, mouse, wheel and text input turned into the window-message
// calls the input layer takes: Windows virtual-key codes (scripts compare
// keys with them), Ctrl and Alt sent twice (the generic code, then the left
// or right one), Shift only as the generic code with the sides answered on
// request, typed text as one call per code point, and the editing keys
// (Backspace, Tab, Enter, Escape) as characters too. Main thread only.
#pragma once

#include <cstdint>

struct KeyboardMouseSink {
  void (*keyDown)(int32_t key, bool repeat) = nullptr;
  void (*keyUp)(int32_t key) = nullptr;
  void (*character)(uint32_t codePoint) = nullptr;
  void (*mouseDown)(int32_t button, int32_t x, int32_t y) = nullptr;
  void (*mouseUp)(int32_t button, int32_t x, int32_t y) = nullptr;
  void (*wheelUp)() = nullptr;
  void (*wheelDown)() = nullptr;
  void (*mouseMove)(int32_t x, int32_t y) = nullptr;
};

// Where the translated calls go; installs the listener on the window's event
// fan-out (event_fanout.h).
void SdlInput_Install(const KeyboardMouseSink& sink);
// One SDL event (an SDL_Event*); events of other kinds are ignored.
void SdlInput_HandleEvent(const void* sdlEvent);
// The virtual-key code of an SDL scancode and keycode, 0 when there is none.
int32_t SdlInput_VirtualKey(int32_t scancode, int32_t keycode);
// Whether the left (160) or right (161) Shift is down, as the events told.
bool SdlInput_ShiftSideDown(int32_t key);
// Mouse buttons of SDL (1 left, 2 middle, 3 right, 4 and 5 the X buttons) as
// the input layer numbers them (1 left, 2 right, 3 middle, 4, 5); 0 others.
int32_t SdlInput_MouseButton(int32_t sdlButton);

void SdlInput_Reset();
