// The gamepad record, its reading rules, the slot table and the gamepad
// constant tables.
#include "runner/input/gamepad.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runner/core/console.h"
#include "runner/input/gamepad_mapping.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/event_types.h"

namespace {

std::vector<CGamepad*> g_slots;

void QueueConnectionEvent(const char* what, int32_t slot) {
  const int32_t map =
      DsMap_CreateWith(2, "event_type", 0.0, what, "pad_index", static_cast<double>(slot), nullptr);
  Async_CreateEventWithMap(map, EVENT_ASYNC_SYSTEM);
}

// h(axis, negative) of a flagged button query on the current or previous axes.
float AxisHalf(const CGamepad* pad, const std::vector<float>& axes, int32_t axis, bool negative) {
  const float v = axes[static_cast<size_t>(axis)];
  const float z = pad->axisDeadZone;
  if (negative) return v < -z ? std::fabs(v) : 0.0f;
  return v > z ? v : 0.0f;
}

// A button query's index split into its axis or button part: false when the
// index cannot name anything on this pad.
struct ButtonQuery {
  bool axis = false;
  bool negative = false;
  int32_t index = 0;
};
bool ReadButtonQuery(const CGamepad* pad, int32_t raw, ButtonQuery* q) {
  if (raw < 0) return false;
  q->axis = (raw & GAMEPAD_INDEX_CROSS) != 0;
  if (q->axis) {
    q->negative = (raw & GAMEPAD_INDEX_NEGATIVE) != 0;
    q->index = raw & ~(GAMEPAD_INDEX_CROSS | GAMEPAD_INDEX_NEGATIVE | GAMEPAD_INDEX_IGNORED);
    return q->index < pad->axisCount;
  }
  q->index = raw;
  return q->index < pad->buttonCount;
}

float CurrentOf(const CGamepad* pad, const ButtonQuery& q) {
  return q.axis ? AxisHalf(pad, pad->axes, q.index, q.negative) : pad->buttons[static_cast<size_t>(q.index)];
}
float PreviousOf(const CGamepad* pad, const ButtonQuery& q) {
  return q.axis ? AxisHalf(pad, pad->previousAxes, q.index, q.negative)
                : pad->previousButtons[static_cast<size_t>(q.index)];
}

}  // namespace

CGamepad::CGamepad(int32_t buttonCount_, int32_t axisCount_) {
  buttonCount = std::max(buttonCount_, 0);
  axisCount = std::max(axisCount_, 0);
  previousButtons.assign(static_cast<size_t>(buttonCount), 0.0f);
  buttons.assign(static_cast<size_t>(buttonCount), 0.0f);
  axes.assign(static_cast<size_t>(axisCount), 0.0f);
  previousAxes.assign(static_cast<size_t>(axisCount), 0.0f);
}

CGamepad::~CGamepad() {
  GamepadMapping_FreeOwn(mapping);
  for (GamepadOption& option : options) RValue_Free(&option.value);
}

// --- Values -------------------------------------------------------------------------------

void Gamepad_StoreValues(CGamepad* pad, const float* buttons, const float* axes) {
  pad->previousButtons = pad->buttons;
  pad->previousAxes = pad->axes;
  if (buttons != nullptr) pad->buttons.assign(buttons, buttons + pad->buttonCount);
  if (axes != nullptr) pad->axes.assign(axes, axes + pad->axisCount);
}

void Gamepad_StoreValuesWithHats(CGamepad* pad, const float* buttons, const float* axes, const int32_t* hats) {
  Gamepad_StoreValues(pad, buttons, axes);
  pad->previousHats = pad->hats;
  if (hats != nullptr) pad->hats.assign(hats, hats + pad->hatCount);
}

void Gamepad_Resize(CGamepad* pad, int32_t buttons, int32_t axes) {
  buttons = std::max(buttons, 0);
  axes = std::max(axes, 0);
  if (buttons != pad->buttonCount) {
    pad->buttonCount = buttons;
    pad->buttons.assign(static_cast<size_t>(buttons), 0.0f);
    pad->previousButtons.assign(static_cast<size_t>(buttons), 0.0f);
  }
  if (axes != pad->axisCount) {
    pad->axisCount = axes;
    pad->axes.assign(static_cast<size_t>(axes), 0.0f);
    pad->previousAxes.assign(static_cast<size_t>(axes), 0.0f);
  }
}

void Gamepad_ResizeWithHats(CGamepad* pad, int32_t buttons, int32_t axes, int32_t hats) {
  Gamepad_Resize(pad, buttons, axes);
  hats = std::max(hats, 0);
  if (hats != pad->hatCount) {
    pad->hatCount = hats;
    pad->hats.assign(static_cast<size_t>(hats), 0);
    pad->previousHats.assign(static_cast<size_t>(hats), 0);
  }
}

// --- State ----------------------------------------------------------------------------------

void Gamepad_SetConnected(CGamepad* pad, bool connected) {
  if (pad->connected != connected) {
    pad->connected = connected;
    QueueConnectionEvent(connected ? "gamepad discovered" : "gamepad lost", Gamepad_SlotOf(pad));
  }
  if (connected) return;
  std::fill(pad->buttons.begin(), pad->buttons.end(), 0.0f);
  std::fill(pad->previousButtons.begin(), pad->previousButtons.end(), 0.0f);
  std::fill(pad->axes.begin(), pad->axes.end(), 0.0f);
  std::fill(pad->previousAxes.begin(), pad->previousAxes.end(), 0.0f);
  std::fill(pad->hats.begin(), pad->hats.end(), 0);
  std::fill(pad->previousHats.begin(), pad->previousHats.end(), 0);
  for (GamepadOption& option : pad->options) {
    RValue_Free(&option.value);
    RValue_InitUndefined(&option.value);
    option.changed = false;
  }
}

void Gamepad_SetDescription(CGamepad* pad, const char* text) {
  std::string next = text != nullptr ? text : "";
  if (next.size() > kGamepadDescriptionMax) next.resize(kGamepadDescriptionMax);
  if (next != pad->description) pad->description = std::move(next);
}

void Gamepad_SetGuid(CGamepad* pad, const uint8_t bytes[16]) {
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  pad->guid = text;
  pad->hasGuid = true;
  GamepadMapping_FreeOwn(pad->mapping);
  pad->mapping = GamepadMapping_Find(bytes);
  if (pad->mapping == nullptr) DebugConsole_Printf("No gamepad mapping found for GUID %s\n", text);
}

void Gamepad_SetMapping(CGamepad* pad, const char* text) {
  GamepadMapping* next = GamepadMapping_Parse(text);
  GamepadMapping_FreeOwn(pad->mapping);
  pad->mapping = next;
}

void Gamepad_RemoveMapping(CGamepad* pad) {
  GamepadMapping_FreeOwn(pad->mapping);
  pad->mapping = nullptr;
}

void Gamepad_SetVibration(CGamepad* pad, float left, float right) {
  // NaN reads as no vibration.
  pad->vibrationLeft = left >= 0.0f ? std::min(left, 1.0f) : 0.0f;
  pad->vibrationRight = right >= 0.0f ? std::min(right, 1.0f) : 0.0f;
}

const RValue* Gamepad_GetOption(const CGamepad* pad, const char* name) {
  if (name == nullptr) return nullptr;
  for (const GamepadOption& option : pad->options)
    if (strcasecmp(option.name.c_str(), name) == 0) return &option.value;
  return nullptr;
}

bool Gamepad_SetOption(CGamepad* pad, const char* name, const RValue* value) {
  if (name == nullptr) return false;
  for (GamepadOption& option : pad->options) {
    if (strcasecmp(option.name.c_str(), name) != 0) continue;
    RValue copy;
    RValue_InitCopy(&copy, value);
    RValue_Free(&option.value);
    option.value = copy;
    option.changed = true;
    return true;
  }
  return false;
}

// --- Reading -------------------------------------------------------------------------------

int32_t Gamepad_GetButtonCount(const CGamepad* pad) { return pad->connected ? pad->buttonCount : 0; }
int32_t Gamepad_GetAxisCount(const CGamepad* pad) { return pad->connected ? pad->axisCount : 0; }
int32_t Gamepad_GetHatCount(const CGamepad* pad) { return pad->connected ? pad->hatCount : 0; }

int32_t Gamepad_GetHatValue(const CGamepad* pad, int32_t hat) {
  return hat >= 0 && hat < pad->hatCount ? pad->hats[static_cast<size_t>(hat)] : 0;
}

float Gamepad_GetAxisValue(const CGamepad* pad, int32_t index) {
  if (index < 0) return 0.0f;
  if ((index & GAMEPAD_INDEX_CROSS) != 0) {
    const int32_t i = index & ~GAMEPAD_INDEX_CROSS;
    return i < pad->buttonCount ? pad->buttons[static_cast<size_t>(i)] : 0.0f;
  }
  float sign = 1.0f;
  if ((index & GAMEPAD_INDEX_NEGATE) != 0) {
    sign = -1.0f;
    index &= ~GAMEPAD_INDEX_NEGATE;
  }
  if (index >= pad->axisCount) return 0.0f;
  const float v = pad->axes[static_cast<size_t>(index)];
  const float z = pad->axisDeadZone;
  float answer = v;
  if (z > 0.0f) {
    if (std::fabs(v) < z) return 0.0f;
    const float s = v >= 0.0f ? 1.0f : -1.0f;
    answer = z >= 1.0f ? s : (std::fabs(v) - z) / (1.0f - z) * s;
  }
  return answer * sign;
}

bool Gamepad_ButtonCheck(const CGamepad* pad, int32_t index) {
  ButtonQuery q;
  return ReadButtonQuery(pad, index, &q) && CurrentOf(pad, q) >= pad->buttonThreshold;
}

bool Gamepad_ButtonPressed(const CGamepad* pad, int32_t index) {
  ButtonQuery q;
  return ReadButtonQuery(pad, index, &q) && CurrentOf(pad, q) >= pad->buttonThreshold &&
         PreviousOf(pad, q) < pad->buttonThreshold;
}

bool Gamepad_ButtonReleased(const CGamepad* pad, int32_t index) {
  ButtonQuery q;
  return ReadButtonQuery(pad, index, &q) && CurrentOf(pad, q) < pad->buttonThreshold &&
         PreviousOf(pad, q) >= pad->buttonThreshold;
}

float Gamepad_GetButtonValue(const CGamepad* pad, int32_t index) {
  ButtonQuery q;
  return ReadButtonQuery(pad, index, &q) ? CurrentOf(pad, q) : 0.0f;
}

// --- The slot table ---------------------------------------------------------------------------

void Gamepad_SetCount(int32_t count) {
  DebugConsole_Printf("Attempting to set gamepadcount to %d\n", count);
  g_slots.resize(static_cast<size_t>(std::max(count, 0)), nullptr);
}

int32_t Gamepad_Count() { return static_cast<int32_t>(g_slots.size()); }

CGamepad* Gamepad_Slot(int32_t index) {
  return index >= 0 && index < Gamepad_Count() ? g_slots[static_cast<size_t>(index)] : nullptr;
}

void Gamepad_SetSlot(int32_t index, CGamepad* pad) {
  if (index >= 0 && index < Gamepad_Count()) g_slots[static_cast<size_t>(index)] = pad;
}

int32_t Gamepad_SlotOf(const CGamepad* pad) {
  for (size_t i = 0; i < g_slots.size(); ++i)
    if (g_slots[i] == pad) return static_cast<int32_t>(i);
  return -1;
}

void Gamepad_SendDiscoveredEvents() {
  for (size_t i = 0; i < g_slots.size(); ++i)
    if (g_slots[i] != nullptr && g_slots[i]->connected)
      QueueConnectionEvent("gamepad discovered", static_cast<int32_t>(i));
}

// --- Gamepad constants ------------------------------------------------------------------------

int32_t Gamepad_MapButton(int32_t slot, int32_t constant) {
  if (constant < 0x8000) return constant;
  // Controller slots: XInput's button word order (d-pad, start, back, sticks,
  // shoulders, the two triggers in the unused bits 10 and 11, then a b x y).
  static constexpr int32_t kControllerButtons[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
  const bool known = constant >= GP_FACE1 && constant <= GP_PADR;
  if (slot < kGamepadControllerSlots) return known ? kControllerButtons[constant - GP_FACE1] : 0;
  return known ? constant - GP_FACE1 : constant;
}

int32_t Gamepad_MapAxis(int32_t slot, int32_t constant) {
  if (constant < 0x8000) return constant;
  const bool known = constant >= GP_AXISLH && constant <= GP_AXISRV;
  if (slot < kGamepadControllerSlots) {
    // The controller's sticks read y up positive; scripts read y down.
    static constexpr int32_t kControllerAxes[] = {0, 1 | GAMEPAD_INDEX_NEGATE, 2, 3 | GAMEPAD_INDEX_NEGATE};
    return known ? kControllerAxes[constant - GP_AXISLH] : 0;
  }
  return known ? constant - GP_AXISLH : constant;
}
