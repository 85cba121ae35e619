// Mouse button and virtual key state.
#include "runner/input/input_state.h"

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kSlots = MOUSE_DEVICE_COUNT * MOUSE_BUTTON_COUNT;

struct State {
  uint8_t held[kSlots] = {};
  uint8_t pressed[kSlots] = {};
  uint8_t released[kSlots] = {};
  // Device 0's older set.
  uint8_t legacyHeld[MOUSE_BUTTON_COUNT] = {};
  uint8_t legacyPressed[MOUSE_BUTTON_COUNT] = {};
  uint8_t legacyReleased[MOUSE_BUTTON_COUNT] = {};
  int32_t button[MOUSE_DEVICE_COUNT] = {};
  int32_t lastButton[MOUSE_DEVICE_COUNT] = {};
  bool wheelUp = false;
  bool wheelDown = false;
  int32_t lastChar = 0;
  int32_t keyboardLastChar = 0;
};
State g_state;
std::vector<VirtualKeyRecord> g_virtualKeys;

bool ValidDevice(int32_t device) { return device >= 0 && device < MOUSE_DEVICE_COUNT; }
bool ValidButton(int32_t button) { return button >= 1 && button <= MOUSE_BUTTON_COUNT; }
int32_t Slot(int32_t button, int32_t device) { return device * MOUSE_BUTTON_COUNT + (button - 1); }

uint8_t Read(const uint8_t* states, int32_t button, int32_t device) {
  return ValidButton(button) && ValidDevice(device) ? states[Slot(button, device)] : 0;
}

}  // namespace

uint8_t IO_MouseButtonDown(int32_t button, int32_t device) { return Read(g_state.held, button, device); }
uint8_t IO_MouseButtonPressed(int32_t button, int32_t device) { return Read(g_state.pressed, button, device); }
uint8_t IO_MouseButtonReleased(int32_t button, int32_t device) { return Read(g_state.released, button, device); }

void IO_SetMouseButtonState(int32_t button, int32_t device, uint8_t held, uint8_t pressed, uint8_t released) {
  if (!ValidButton(button) || !ValidDevice(device)) return;
  const int32_t slot = Slot(button, device);
  g_state.held[slot] = held;
  g_state.pressed[slot] = pressed;
  g_state.released[slot] = released;
  if (device == 0) {
    g_state.legacyHeld[button - 1] = held;
    g_state.legacyPressed[button - 1] = pressed;
    g_state.legacyReleased[button - 1] = released;
  }
}

uint8_t IO_LegacyMouseButtonDown(int32_t button) { return ValidButton(button) ? g_state.legacyHeld[button - 1] : 0; }
uint8_t IO_LegacyMouseButtonPressed(int32_t button) {
  return ValidButton(button) ? g_state.legacyPressed[button - 1] : 0;
}
uint8_t IO_LegacyMouseButtonReleased(int32_t button) {
  return ValidButton(button) ? g_state.legacyReleased[button - 1] : 0;
}

void IO_MouseButtonClear(int32_t button, int32_t device) { IO_SetMouseButtonState(button, device, 0, 0, 0); }

void IO_MouseDeviceClear(int32_t device) {
  if (!ValidDevice(device)) return;
  g_state.button[device] = 0;
  g_state.lastButton[device] = 0;
  if (device == 0) {
    g_state.wheelUp = false;
    g_state.wheelDown = false;
  }
  for (int32_t b = 1; b <= MOUSE_BUTTON_COUNT; ++b) IO_MouseButtonClear(b, device);
}

int32_t IO_GetMouseButton(int32_t device) { return ValidDevice(device) ? g_state.button[device] : 0; }
void IO_SetMouseButton(int32_t device, int32_t button) {
  if (ValidDevice(device) && ValidButton(button)) g_state.button[device] = button;
}
int32_t IO_GetMouseLastButton(int32_t device) { return ValidDevice(device) ? g_state.lastButton[device] : 0; }
void IO_SetMouseLastButton(int32_t device, int32_t button) {
  if (ValidDevice(device) && ValidButton(button)) g_state.lastButton[device] = button;
}

void IO_StoreMouseButtons(int32_t device, int32_t button, int32_t lastButton) {
  if (!ValidDevice(device)) return;
  g_state.button[device] = ValidButton(button) ? button : 0;
  g_state.lastButton[device] = ValidButton(lastButton) ? lastButton : 0;
}

bool IO_MouseWheelUp() { return g_state.wheelUp; }
bool IO_MouseWheelDown() { return g_state.wheelDown; }
void IO_SetMouseWheel(bool up, bool down) {
  g_state.wheelUp = up;
  g_state.wheelDown = down;
}

int32_t IO_GetLastChar() { return g_state.lastChar; }
void IO_SetLastChar(int32_t character) {
  const int32_t value = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(character) & 0xFFu));
  g_state.lastChar = value;
  g_state.keyboardLastChar = value;
}
int32_t IO_KeyboardLastCharCopy() { return g_state.keyboardLastChar; }

void VirtualKey_SetCount(int32_t count) {
  g_virtualKeys.assign(count > 0 ? static_cast<size_t>(count) : 0, VirtualKeyRecord{});
}
int32_t VirtualKey_Count() { return static_cast<int32_t>(g_virtualKeys.size()); }
VirtualKeyRecord* VirtualKey_Get(int32_t index) {
  return index >= 0 && index < VirtualKey_Count() ? &g_virtualKeys[static_cast<size_t>(index)] : nullptr;
}
VirtualKeyRecord* VirtualKey_FindFree() {
  for (VirtualKeyRecord& record : g_virtualKeys)
    if (record.used == 0) return &record;
  return nullptr;
}
void VirtualKey_ClearAll() {
  for (VirtualKeyRecord& record : g_virtualKeys) record.used = 0;
}
void VirtualKey_Free(int32_t index) {
  if (VirtualKeyRecord* record = VirtualKey_Get(index)) record->used = 0;
}

void InputState_Reset() {
  g_state = State{};
  g_virtualKeys.clear();
}
