// The pending keyboard and mouse input, the frame's input step and the
// input file's frame record.
#include "runner/input/input_main.h"

#include <array>
#include <cstring>

#include "runner/input/input_playback.h"
#include "runner/input/input_state.h"
#include "runner/input/keyboard_state.h"
#include "runner/stdlib/string/utf8.h"
#include "runner/world/variables/builtin_variables.h"

namespace {

using KeyBytes = std::array<uint8_t, KEY_CODE_COUNT>;
using Text = std::array<uint32_t, kTypedTextUnits>;

struct Pending {
  KeyBytes held{}, pressed{}, released{};
  int32_t currentKey = 0, lastKey = 0, previousKey = 0;
  uint32_t lastChar = 0;
  Text text{};
  int32_t mouseButton = 0, mouseLastButton = 0;
  std::array<uint8_t, MOUSE_BUTTON_COUNT> mouseHeld{}, mousePressed{}, mouseReleased{};
  bool wheelUp = false, wheelDown = false;
  int32_t windowMouseX = 0, windowMouseY = 0;
  bool primed = true;
};

struct Current {
  Text text{};
  int32_t typedLength = 0;  // one length for the current and the pending text
  uint32_t lastChar = 0;
  std::array<int32_t, MOUSE_DEVICE_COUNT> mouseX{}, mouseY{};
  int32_t cursorScreenX = 0, cursorScreenY = 0;
  int32_t windowMouseX = 0, windowMouseY = 0;
  int32_t frameCount = 0;
  AnyKeyFlags any;
};

Pending g_pending;
Current g_now;
InputHooks g_hooks;

size_t At(int32_t key) { return static_cast<size_t>(key); }
BuiltinVariableState& Vars() { return BuiltinVariables_State(); }

// keyboard_string as scripts read it: each unit one code point up to the
// first zero.
void PublishText() {
  std::string& out = Vars().keyboardString;
  out.clear();
  char bytes[8];
  for (uint32_t unit : g_now.text) {
    if (unit == 0) break;
    char* cursor = bytes;
    UTF8_EncodeChar(&cursor, unit);
    out.append(bytes, static_cast<size_t>(cursor - bytes));
  }
}

void SetLastCharCurrent(uint32_t unit) {
  g_now.lastChar = unit;
  IO_SetLastChar(static_cast<int32_t>(unit));
}

// The key texts and the three key states, current and pending.
void ClearKeys() {
  Vars().lastKey = 0;
  Vars().currentKey = 0;
  SetLastCharCurrent(0);
  g_now.any = AnyKeyFlags{};
  g_pending.lastKey = 0;
  g_pending.currentKey = 0;
  g_pending.lastChar = 0;
  for (int32_t k = 0; k < KEY_CODE_COUNT; ++k) IO_SetKeyState(k, false, false, false);
  g_pending.held.fill(0);
  g_pending.pressed.fill(0);
  g_pending.released.fill(0);
}

void ClearMouseDevice0() {
  IO_MouseDeviceClear(0);
  g_pending.mouseButton = 0;
  g_pending.mouseLastButton = 0;
  g_pending.mouseHeld.fill(0);
  g_pending.mousePressed.fill(0);
  g_pending.mouseReleased.fill(0);
  g_pending.wheelUp = g_pending.wheelDown = false;
}

void ClearText() {
  g_now.text.fill(0);
  g_pending.text.fill(0);
  g_now.typedLength = 0;
  Vars().keyboardString.clear();
}

bool SystemKeyDown(int32_t key) { return g_hooks.systemKeyDown != nullptr && g_hooks.systemKeyDown(key); }

void ApplyPendingInput() {
  if (g_pending.primed) {
    // Input that arrived before the first frame is dropped.
    g_pending.primed = false;
    g_pending.lastChar = g_now.lastChar;
    g_pending.text = g_now.text;
    g_pending.lastKey = Vars().lastKey;
    g_pending.currentKey = Vars().currentKey;
    for (int32_t k = 0; k < KEY_CODE_COUNT; ++k) {
      g_pending.held[At(k)] = IO_KeyDown(k);
      g_pending.pressed[At(k)] = IO_KeyPressed(k);
      g_pending.released[At(k)] = IO_KeyReleased(k);
    }
    g_pending.mouseButton = IO_GetMouseButton(0);
    g_pending.mouseLastButton = IO_GetMouseLastButton(0);
    for (int32_t b = 1; b <= MOUSE_BUTTON_COUNT; ++b) {
      g_pending.mouseHeld[At(b - 1)] = IO_MouseButtonDown(b, 0);
      g_pending.mousePressed[At(b - 1)] = IO_MouseButtonPressed(b, 0);
      g_pending.mouseReleased[At(b - 1)] = IO_MouseButtonReleased(b, 0);
    }
    g_pending.wheelUp = IO_MouseWheelUp();
    g_pending.wheelDown = IO_MouseWheelDown();
  }

  if (g_hooks.cursorScreenPosition != nullptr) g_hooks.cursorScreenPosition(&g_now.cursorScreenX, &g_now.cursorScreenY);
  IO_SetDeviceWindowPosition(0, g_pending.windowMouseX, g_pending.windowMouseY);
  g_now.windowMouseX = g_pending.windowMouseX;
  g_now.windowMouseY = g_pending.windowMouseY;

  // Shift arrives only as 16; which side is down comes from the system.
  for (int32_t side : {VK_LSHIFT_KEY, VK_RSHIFT_KEY}) {
    const bool down = SystemKeyDown(side);
    if (down && g_pending.held[VK_SHIFT_KEY] != 0) {
      if (!IO_KeyDown(side)) g_pending.pressed[At(side)] = 1;
      g_pending.held[At(side)] = 1;
      g_pending.released[At(side)] = 0;
    } else {
      if (down != IO_KeyDown(side)) g_pending.released[At(side)] = 1;
      g_pending.held[At(side)] = 0;
      g_pending.pressed[At(side)] = 0;
    }
  }

  SetLastCharCurrent(g_pending.lastChar);
  g_now.text = g_pending.text;
  PublishText();
  Vars().lastKey = g_pending.lastKey;
  Vars().currentKey = g_pending.currentKey;
  for (int32_t k = 0; k < KEY_CODE_COUNT; ++k)
    IO_SetKeyState(k, g_pending.held[At(k)] != 0, IO_KeyPressed(k) || g_pending.pressed[At(k)] != 0,
                   IO_KeyReleased(k) || g_pending.released[At(k)] != 0);

  IO_StoreMouseButtons(0, g_pending.mouseButton, g_pending.mouseLastButton);
  for (int32_t b = 1; b <= MOUSE_BUTTON_COUNT; ++b) {
    const size_t i = At(b - 1);
    IO_SetMouseButtonState(b, 0, g_pending.mouseHeld[i], IO_MouseButtonPressed(b, 0) | g_pending.mousePressed[i],
                           IO_MouseButtonReleased(b, 0) | g_pending.mouseReleased[i]);
  }
  IO_SetMouseWheel(g_pending.wheelUp, g_pending.wheelDown);

  g_pending.pressed.fill(0);
  g_pending.released.fill(0);
  g_pending.mousePressed.fill(0);
  g_pending.mouseReleased.fill(0);
  g_pending.wheelUp = g_pending.wheelDown = false;
}

// --- Frame record -----------------------------------------------------------------------
struct Writer {
  uint8_t* at;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) *at++ = static_cast<uint8_t>(v >> (8 * i));
  }
  void Byte(uint8_t v) { *at++ = v; }
};

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Has(size_t n) const { return size - at >= n; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data[at++]) << (8 * i);
    return v;
  }
  uint8_t Flag() { return data[at++] != 0 ? 1 : 0; }
};

}  // namespace

InputHooks& Input_Hooks() { return g_hooks; }

void IO_Clear() {
  ClearKeys();
  ClearText();
  ClearMouseDevice0();
  for (int32_t device = 1; device < MOUSE_DEVICE_COUNT; ++device) IO_MouseDeviceClear(device);
}

void IO_Init() {
  IO_Clear();
  IO_KeyMapReset();
  g_pending.primed = true;
  InputFile_OpenFromCommandLine();
  if (VirtualKey_Count() == 0) VirtualKey_SetCount(128);
}

void IO_Shutdown() { InputFile_Close(); }

void IO_ResetKeys() { ClearKeys(); }

int32_t IO_InputFrameCount() { return g_now.frameCount; }

void IO_Update() {
  ++g_now.frameCount;
  IO_KeyFrameReset();
  for (int32_t d = 0; d < MOUSE_DEVICE_COUNT; ++d)
    for (int32_t b = 1; b <= MOUSE_BUTTON_COUNT; ++b)
      IO_SetMouseButtonState(b, d, IO_MouseButtonDown(b, d), 0, 0);
  IO_SetMouseWheel(false, false);

  if (!InputFile_PlayFrame()) {
    ApplyPendingInput();
    if (g_hooks.pollGamepads != nullptr) g_hooks.pollGamepads();
    if (InputPlayback_IsRecording())
      InputPlayback_RecordFrame();
    else if (InputPlayback_IsPlaying())
      InputPlayback_PlayFrame();
  }
  InputFile_RecordFrame();
}

void IO_OnKeyDown(int32_t key, bool repeat) {
  const int32_t k = IO_KeyMapGet(key);
  if (k < 0 || k > 255) return;
  g_pending.previousKey = g_pending.currentKey;
  g_pending.currentKey = g_pending.lastKey = k;
  if (g_pending.held[At(k)] != 1 && !repeat) g_pending.pressed[At(k)] = 1;
  g_pending.held[At(k)] = 1;
}

void IO_OnKeyUp(int32_t key) {
  const int32_t k = IO_KeyMapGet(key);
  if (k < 0 || k > 255) return;
  if (k == g_pending.currentKey) {
    const int32_t previous = g_pending.previousKey;
    const bool previousHeld = previous >= 0 && previous < KEY_CODE_COUNT && g_pending.held[At(previous)] != 0;
    g_pending.currentKey = previousHeld && previous != k ? previous : 0;
  }
  g_pending.held[At(k)] = 0;
  // Pressed stays: a key down and up between two frames shows both.
  g_pending.released[At(k)] = 1;
}

void IO_OnChar(uint32_t unit) {
  g_pending.lastChar = unit;
  int32_t& length = g_now.typedLength;
  if (length >= 1023) {
    g_pending.text[0] = g_pending.text[At(length - 1)];
    length = 1;
  }
  if (unit == 8) {
    if (length > 0) --length;
  } else if (unit >= 32) {
    g_pending.text[At(length)] = unit;
    ++length;
  }
  g_pending.text[At(length)] = 0;
}

void IO_OnMouseDown(int32_t button, int32_t x, int32_t y) {
  if (button < 1 || button > MOUSE_BUTTON_COUNT) return;
  const size_t i = At(button - 1);
  g_pending.mouseLastButton = g_pending.mouseButton = button;
  if (g_pending.mouseHeld[i] == 0) g_pending.mousePressed[i] = 1;
  g_pending.mouseHeld[i] = 1;
  if (button == 1) IO_OnMouseMove(x, y);
}

void IO_OnMouseUp(int32_t button, int32_t x, int32_t y) {
  if (button < 1 || button > MOUSE_BUTTON_COUNT) return;
  const size_t i = At(button - 1);
  g_pending.mouseButton = 0;
  g_pending.mouseHeld[i] = 0;
  g_pending.mousePressed[i] = 0;  // a click inside one frame shows only as released
  g_pending.mouseReleased[i] = 1;
  if (button == 1) IO_OnMouseMove(x, y);
}

void IO_OnMouseWheelUp() { g_pending.wheelUp = true; }
void IO_OnMouseWheelDown() { g_pending.wheelDown = true; }

void IO_OnMouseMove(int32_t x, int32_t y) {
  g_pending.windowMouseX = x;
  g_pending.windowMouseY = y;
}

void IO_SetCurrentKey(int32_t key) {
  if (key >= 0 && key <= 255) Vars().currentKey = key;
}

void IO_SetLastKey(int32_t key) {
  Vars().lastKey = key;
  g_pending.lastKey = key;
  g_pending.currentKey = 0;
}

void IO_SetLastCharBoth(int32_t character) {
  IO_SetLastChar(character);
  const uint32_t value = static_cast<uint32_t>(IO_GetLastChar());
  g_now.lastChar = value;
  g_pending.lastChar = value;
}

void IO_SetKeyboardString(const char* text) {
  g_now.text.fill(0);
  int32_t n = 0;
  if (text != nullptr) {
    const char* cursor = text;
    while (n < kTypedTextUnits - 1 && *cursor != '\0') g_now.text[At(n++)] = UTF8_DecodeChar(&cursor);
  }
  g_now.typedLength = n;
  g_pending.text = g_now.text;
  PublishText();
}

std::string IO_GetKeyboardString() { return Vars().keyboardString; }
int32_t IO_TypedLength() { return g_now.typedLength; }

int32_t IO_GetDeviceWindowX(int32_t device) {
  return device >= 0 && device < MOUSE_DEVICE_COUNT ? g_now.mouseX[At(device)] : 0;
}
int32_t IO_GetDeviceWindowY(int32_t device) {
  return device >= 0 && device < MOUSE_DEVICE_COUNT ? g_now.mouseY[At(device)] : 0;
}
void IO_SetDeviceWindowPosition(int32_t device, int32_t x, int32_t y) {
  if (device < 0 || device >= MOUSE_DEVICE_COUNT) return;
  g_now.mouseX[At(device)] = x;
  g_now.mouseY[At(device)] = y;
  if (g_hooks.setWindowMouse != nullptr) g_hooks.setWindowMouse(device, x, y);
}
int32_t IO_WindowMouseX() { return g_now.windowMouseX; }
int32_t IO_WindowMouseY() { return g_now.windowMouseY; }

AnyKeyFlags& IO_AnyKeyFlags() { return g_now.any; }

void IO_WriteFrameRecord(uint8_t out[kInputFrameRecordSize]) {
  Writer w{out};
  w.U32(g_now.lastChar);
  for (uint32_t unit : g_now.text) w.U32(unit);
  w.U32(static_cast<uint32_t>(Vars().lastKey));
  w.U32(static_cast<uint32_t>(Vars().currentKey));
  for (int32_t k = 0; k < KEY_CODE_COUNT; ++k) w.Byte(IO_KeyDown(k));
  for (int32_t k = 0; k < KEY_CODE_COUNT; ++k) w.Byte(IO_KeyReleased(k));
  for (int32_t k = 0; k < KEY_CODE_COUNT; ++k) w.Byte(IO_KeyPressed(k));
  for (int32_t d = 0; d < MOUSE_DEVICE_COUNT; ++d) w.U32(static_cast<uint32_t>(IO_GetMouseLastButton(d)));
  for (int32_t d = 0; d < MOUSE_DEVICE_COUNT; ++d) w.U32(static_cast<uint32_t>(IO_GetMouseButton(d)));
  for (auto state : {IO_MouseButtonDown, IO_MouseButtonReleased, IO_MouseButtonPressed})
    for (int32_t d = 0; d < MOUSE_DEVICE_COUNT; ++d)
      for (int32_t b = 1; b <= MOUSE_BUTTON_COUNT; ++b) w.Byte(state(b, d));
  // Only device 0 has a wheel.
  for (int32_t d = 0; d < MOUSE_DEVICE_COUNT; ++d) w.Byte(d == 0 && IO_MouseWheelUp() ? 1 : 0);
  for (int32_t d = 0; d < MOUSE_DEVICE_COUNT; ++d) w.Byte(d == 0 && IO_MouseWheelDown() ? 1 : 0);
  w.U32(static_cast<uint32_t>(g_now.cursorScreenX));
  w.U32(static_cast<uint32_t>(g_now.cursorScreenY));
  w.U32(static_cast<uint32_t>(g_now.windowMouseX));
  w.U32(static_cast<uint32_t>(g_now.windowMouseY));
}

int32_t IO_ReadFrameRecord(const uint8_t* data, size_t size) {
  Reader r{data, data != nullptr ? size : 0};
  int32_t fields = 0;
  if (!r.Has(4)) return fields;
  SetLastCharCurrent(r.U32());
  ++fields;
  if (!r.Has(4 * kTypedTextUnits)) return fields;
  for (uint32_t& unit : g_now.text) unit = r.U32();
  g_now.text[kTypedTextUnits - 1] = 0;
  PublishText();
  ++fields;
  if (!r.Has(4)) return fields;
  Vars().lastKey = static_cast<int32_t>(r.U32());
  ++fields;
  if (!r.Has(4)) return fields;
  const int32_t current = static_cast<int32_t>(r.U32());
  Vars().currentKey = current >= 0 && current < KEY_CODE_COUNT ? current : 0;
  ++fields;
  KeyBytes held{}, released{}, pressed{};
  for (KeyBytes* bytes : {&held, &released, &pressed}) {
    if (!r.Has(KEY_CODE_COUNT)) return fields;
    for (uint8_t& b : *bytes) b = r.Flag();
    for (int32_t k = 0; k < KEY_CODE_COUNT; ++k)
      IO_SetKeyState(k, bytes == &held ? held[At(k)] != 0 : IO_KeyDown(k),
                     bytes == &pressed ? pressed[At(k)] != 0 : IO_KeyPressed(k),
                     bytes == &released ? released[At(k)] != 0 : IO_KeyReleased(k));
    ++fields;
  }
  if (!r.Has(4 * MOUSE_DEVICE_COUNT)) return fields;
  for (int32_t d = 0; d < MOUSE_DEVICE_COUNT; ++d)
    IO_StoreMouseButtons(d, IO_GetMouseButton(d), static_cast<int32_t>(r.U32()));
  ++fields;
  if (!r.Has(4 * MOUSE_DEVICE_COUNT)) return fields;
  for (int32_t d = 0; d < MOUSE_DEVICE_COUNT; ++d)
    IO_StoreMouseButtons(d, static_cast<int32_t>(r.U32()), IO_GetMouseLastButton(d));
  ++fields;
  constexpr size_t kButtons = static_cast<size_t>(MOUSE_DEVICE_COUNT * MOUSE_BUTTON_COUNT);
  for (int which = 0; which < 3; ++which) {
    if (!r.Has(kButtons)) return fields;
    for (int32_t d = 0; d < MOUSE_DEVICE_COUNT; ++d)
      for (int32_t b = 1; b <= MOUSE_BUTTON_COUNT; ++b) {
        const uint8_t v = r.Flag();
        IO_SetMouseButtonState(b, d, which == 0 ? v : IO_MouseButtonDown(b, d), which == 2 ? v : IO_MouseButtonPressed(b, d),
                               which == 1 ? v : IO_MouseButtonReleased(b, d));
      }
    ++fields;
  }
  if (!r.Has(MOUSE_DEVICE_COUNT)) return fields;
  const bool up = r.Flag() != 0;
  r.at += MOUSE_DEVICE_COUNT - 1;
  IO_SetMouseWheel(up, IO_MouseWheelDown());
  ++fields;
  if (!r.Has(MOUSE_DEVICE_COUNT)) return fields;
  const bool down = r.Flag() != 0;
  r.at += MOUSE_DEVICE_COUNT - 1;
  IO_SetMouseWheel(IO_MouseWheelUp(), down);
  ++fields;
  if (!r.Has(8)) return fields;
  g_now.cursorScreenX = static_cast<int32_t>(r.U32());
  g_now.cursorScreenY = static_cast<int32_t>(r.U32());
  ++fields;
  if (!r.Has(4)) return fields;
  g_now.windowMouseX = static_cast<int32_t>(r.U32());
  ++fields;
  if (!r.Has(4)) return fields;
  g_now.windowMouseY = static_cast<int32_t>(r.U32());
  ++fields;
  return fields;
}

void InputMain_Reset() {
  g_pending = Pending{};
  g_now = Current{};
  g_hooks = InputHooks{};
}
