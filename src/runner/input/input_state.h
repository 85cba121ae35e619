// Mouse button and virtual key state: the buttons of up to 10 mouse devices
// (the system mouse is device 0; touch pointers 0..9 act as devices 0..9),
// the current and last button of each, the last character typed, and the
// table of on-screen virtual keys. The input layer fills the states; the
// mouse_* and keyboard_lastchar built-ins, virtual_key_* and the room end
// read and clear them. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t MOUSE_DEVICE_COUNT = 10;
constexpr int32_t MOUSE_BUTTON_COUNT = 5;  // 1 left, 2 right, 3 middle, 4 back, 5 forward

// The state bytes; 0 for a button outside 1..5 or a device outside 0..9.
uint8_t IO_MouseButtonDown(int32_t button, int32_t device);
uint8_t IO_MouseButtonPressed(int32_t button, int32_t device);
uint8_t IO_MouseButtonReleased(int32_t button, int32_t device);
// What the input layer sets (device 0 also writes the older set). Nothing
// outside the ranges.
void IO_SetMouseButtonState(int32_t button, int32_t device, uint8_t held, uint8_t pressed, uint8_t released);
// Device 0's older set of the same three states.
uint8_t IO_LegacyMouseButtonDown(int32_t button);
uint8_t IO_LegacyMouseButtonPressed(int32_t button);
uint8_t IO_LegacyMouseButtonReleased(int32_t button);

// Clears the three states of the button (device 0: the older set too).
void IO_MouseButtonClear(int32_t button, int32_t device);
// Clears the device's current and last button, all its button states and,
// for device 0, the wheel flags.
void IO_MouseDeviceClear(int32_t device);

// The current button (mouse_button): 0 for a device outside 0..9; the setter
// ignores buttons outside 1..5.
int32_t IO_GetMouseButton(int32_t device);
void IO_SetMouseButton(int32_t device, int32_t button);
// The last button pressed (mouse_lastbutton), likewise.
int32_t IO_GetMouseLastButton(int32_t device);
void IO_SetMouseLastButton(int32_t device, int32_t button);

// What the input layer stores each frame: the current and last button, each
// 0 (none) or 1..5; other values store 0. Nothing for a device outside 0..9.
void IO_StoreMouseButtons(int32_t device, int32_t button, int32_t lastButton);

// Device 0's wheel flags (this frame's wheel movement).
bool IO_MouseWheelUp();
bool IO_MouseWheelDown();
void IO_SetMouseWheel(bool up, bool down);

// keyboard_lastchar: the character taken as a signed byte, stored in the
// value scripts read and in the keyboard layer's copy.
int32_t IO_GetLastChar();
void IO_SetLastChar(int32_t character);
int32_t IO_KeyboardLastCharCopy();

// --- Virtual keys --------------------------------------------------------------------
// A record of 40 bytes; the first 16-bit field 0 marks it free. The other
// fields belong to the input layer.
struct VirtualKeyRecord {
  uint16_t used;
  uint8_t fields[38];
};
static_assert(sizeof(VirtualKeyRecord) == 40);
// A table of count free records (0 frees it).
void VirtualKey_SetCount(int32_t count);
int32_t VirtualKey_Count();
VirtualKeyRecord* VirtualKey_Get(int32_t index);  // null out of range
// The first free record, or null when all are used or the table is empty.
VirtualKeyRecord* VirtualKey_FindFree();
void VirtualKey_ClearAll();
void VirtualKey_Free(int32_t index);  // nothing out of range

// Everything back to the start state (tests, game restart).
void InputState_Reset();
