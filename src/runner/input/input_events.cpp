// Keyboard and mouse events of the frame.
#include "runner/input/input_events.h"

#include <unordered_map>
#include <vector>

#include "runner/input/input_main.h"
#include "runner/input/input_state.h"
#include "runner/input/keyboard_state.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/world_seam.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/event_types.h"
#include "runner/world/events/object_lists.h"
#include "runner/world/objects/object.h"

namespace {

constexpr int32_t kMouseNoButton = 3;
constexpr int32_t kMouseGlobalHeld = 50;     // 50..52
constexpr int32_t kMouseGlobalPressed = 53;  // 53..55
constexpr int32_t kMouseGlobalReleased = 56; // 56..58
constexpr int32_t kMouseAnyPressed = 12;
constexpr int32_t kMouseAnyReleased = 13;
constexpr int32_t kMouseEnter = 10;
constexpr int32_t kMouseLeave = 11;
constexpr int32_t kMouseWheelUp = 60;
constexpr int32_t kMouseWheelDown = 61;

struct MouseRoom {
  int32_t x = 0, y = 0, prevX = 0, prevY = 0;
};
MouseRoom g_mouse;
// Each instance's hover word by id: bits 0-1 inside (1) or outside (2),
// bits 2-3 which of those changed at the last evaluation.
std::unordered_map<int32_t, uint16_t> g_hover;

// The eligible instances of every object of the (type, subtype) list, each
// object's own instances in the order they joined; walked as copies, since
// events may change the lists.
template <typename Fn>
void ForEachEligible(int32_t type, int32_t subtype, int64_t pass, Fn&& fn) {
  const ObjectList& list = ObjectLists_Get(type, subtype);
  if (list.count <= 0) return;
  const std::vector<int32_t> objects(list.items, list.items + list.count);
  std::vector<CInstance*> instances;
  for (int32_t objectIndex : objects) {
    Object_OwnInstances(Object_Get(objectIndex), &instances);
    for (CInstance* instance : instances)
      if (Event_InstanceInPass(instance, pass) && instance->i_objectindex == objectIndex) fn(instance);
  }
}

void PerformOnAll(int32_t type, int32_t subtype) {
  const int64_t pass = World_BeginDispatch();
  ForEachEligible(type, subtype, pass, [type, subtype](CInstance* i) { PerformEventForInstance(i, i, type, subtype); });
}

bool UnderMouse(CInstance* instance) {
  return instance->CollidePoint(static_cast<float>(g_mouse.x), static_cast<float>(g_mouse.y), true);
}

void HandleMouseEnterLeave() {
  // An instance that no longer exists loses its word.
  std::erase_if(g_hover, [](const auto& entry) { return InstanceIdMap_Find(entry.first) == nullptr; });
  int64_t pass = World_BeginDispatch();
  std::unordered_map<int32_t, bool> evaluated;
  for (int32_t subtype : {kMouseEnter, kMouseLeave})
    ForEachEligible(EVENT_MOUSE, subtype, pass, [&evaluated](CInstance* i) {
      if (!evaluated.emplace(i->id, true).second) return;
      const uint16_t s = UnderMouse(i) ? 1 : 2;
      uint16_t& word = g_hover[i->id];
      word = static_cast<uint16_t>((((word & 3) ^ s) << 2) | s);
    });
  pass = World_BeginDispatch();
  ForEachEligible(EVENT_MOUSE, kMouseEnter, pass, [](CInstance* i) {
    const auto found = g_hover.find(i->id);
    if (found != g_hover.end() && (found->second & 5) == 5) PerformEventForInstance(i, i, EVENT_MOUSE, kMouseEnter);
  });
  pass = World_BeginDispatch();
  ForEachEligible(EVENT_MOUSE, kMouseLeave, pass, [](CInstance* i) {
    const auto found = g_hover.find(i->id);
    if (found != g_hover.end() && (found->second & 10) == 10) PerformEventForInstance(i, i, EVENT_MOUSE, kMouseLeave);
  });
}

bool ButtonActive(int32_t b) { return IO_MouseButtonDown(b, 0) != 0 || IO_MouseButtonPressed(b, 0) != 0; }

void HeldEvents() {
  bool any = false;
  for (int32_t b = 1; b <= 3; ++b) {
    if (!ButtonActive(b)) continue;
    any = true;
    IO_PerformMouseEventOnInstances(b - 1);
    IO_PerformInputEvent(kMouseGlobalHeld + b - 1);
  }
  if (!any) IO_PerformMouseEventOnInstances(kMouseNoButton);
}

}  // namespace

void IO_PerformInputEvent(int32_t subtype) { PerformOnAll(EVENT_MOUSE, subtype); }
void IO_PerformKeyboardEvent(int32_t key) { PerformOnAll(EVENT_KEYBOARD, key); }
void IO_PerformKeyPressEvent(int32_t key) { PerformOnAll(EVENT_KEYPRESS, key); }
void IO_PerformKeyReleaseEvent(int32_t key) { PerformOnAll(EVENT_KEYRELEASE, key); }

void IO_PerformMouseEventOnInstances(int32_t subtype) {
  const int64_t pass = World_BeginDispatch();
  ForEachEligible(EVENT_MOUSE, subtype, pass, [subtype](CInstance* i) {
    if (UnderMouse(i)) PerformEventForInstance(i, i, EVENT_MOUSE, subtype);
  });
}

void IO_HandleKeyboardEvents() {
  const AnyKeyFlags& flags = IO_AnyKeyFlags();
  bool anyHeld = flags.held != 0 || flags.pressed != 0;
  bool anyPressed = flags.pressed != 0;
  bool anyReleased = flags.released != 0;
  for (int32_t k = 8; k < KEY_CODE_COUNT; ++k) {
    if (IO_KeyDown(k) || IO_KeyPressed(k)) {
      IO_PerformKeyboardEvent(k);
      if (IO_KeyPressed(k)) {
        IO_PerformKeyPressEvent(k);
        anyPressed = true;
      }
      anyHeld = true;
    }
    if (IO_KeyReleased(k)) {
      IO_PerformKeyReleaseEvent(k);
      anyReleased = true;
    }
  }
  IO_PerformKeyboardEvent(anyHeld ? 1 : 0);
  IO_PerformKeyPressEvent(anyPressed ? 1 : 0);
  IO_PerformKeyReleaseEvent(anyReleased ? 1 : 0);
}

void IO_HandleMouseEvents() {
  const InputHooks& hooks = Input_Hooks();
  if (hooks.windowVisible != nullptr && !hooks.windowVisible()) return;
  g_mouse.prevX = g_mouse.x;
  g_mouse.prevY = g_mouse.y;
  if (hooks.roomMouse != nullptr) {
    hooks.roomMouse(&g_mouse.x, &g_mouse.y);
  } else {
    g_mouse.x = IO_GetDeviceWindowX(0);
    g_mouse.y = IO_GetDeviceWindowY(0);
  }
  HeldEvents();
  for (int32_t b = 1; b <= 3; ++b) {
    if (IO_MouseButtonPressed(b, 0) == 0) continue;
    IO_PerformMouseEventOnInstances(b + 3);
    IO_PerformInputEvent(kMouseAnyPressed);
    IO_PerformInputEvent(kMouseGlobalPressed + b - 1);
  }
  for (int32_t b = 1; b <= 3; ++b) {
    if (IO_MouseButtonReleased(b, 0) == 0) continue;
    IO_PerformMouseEventOnInstances(b + 6);
    IO_PerformInputEvent(kMouseAnyReleased);
    IO_PerformInputEvent(kMouseGlobalReleased + b - 1);
  }
  HandleMouseEnterLeave();
  if (IO_MouseWheelUp()) IO_PerformInputEvent(kMouseWheelUp);
  if (IO_MouseWheelDown()) IO_PerformInputEvent(kMouseWheelDown);
}

void InputEventPasses_Reset() {
  g_mouse = MouseRoom{};
  g_hover.clear();
}
