// The input layer's installer: the window's SDL events, the frame's input
// step and event passes, and input playback's end event. The other input
// families add one line each here.
#include "runner/input/input_install.h"

#include "platform/input/event_fanout.h"
#include "platform/input/sdl_keyboard_mouse.h"
#include "runner/graphics/window.h"
#include "runner/input/gamepad_install.h"
#include "runner/input/input_events.h"
#include "runner/input/input_main.h"
#include "runner/input/input_playback.h"
#include "runner/input/input_state.h"
#include "runner/input/keyboard_state.h"
#include "runner/input/time_sources.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/event_types.h"
#include "runner/world/run/seams.h"

namespace {

void QueuePlaybackStopped() {
  const int32_t map = DsMap_CreateWith(1, "type", 0.0, "ReplayPlaybackStopped");
  Async_CreateEventWithMap(map, EVENT_ASYNC_SYSTEM);
}

void RoomMouse(int32_t* x, int32_t* y) {
  *x = Mouse_GetDeviceX(0);
  *y = Mouse_GetDeviceY(0);
}

bool WindowVisible() { return !Window_IsMinimised(); }

// Switching away and back: no key or button stays down from before.
void ActivationChanged(bool /*active*/) {
  IO_ResetKeys();
  IO_MouseDeviceClear(0);
}

}  // namespace

void Input_Install() {
  InputEvents_InstallOnWindow();
  KeyboardMouseSink sink;
  sink.keyDown = IO_OnKeyDown;
  sink.keyUp = IO_OnKeyUp;
  sink.character = IO_OnChar;
  sink.mouseDown = IO_OnMouseDown;
  sink.mouseUp = IO_OnMouseUp;
  sink.wheelUp = IO_OnMouseWheelUp;
  sink.wheelDown = IO_OnMouseWheelDown;
  sink.mouseMove = IO_OnMouseMove;
  SdlInput_Install(sink);

  InputHooks& hooks = Input_Hooks();
  hooks.systemKeyDown = SdlInput_ShiftSideDown;
  hooks.setWindowMouse = Mouse_SetWindowPos;
  hooks.roomMouse = RoomMouse;
  hooks.windowVisible = WindowVisible;

  InputSeam& seam = Seam_Input();
  seam.init = IO_Init;
  seam.update = IO_Update;
  seam.keyboardEvents = IO_HandleKeyboardEvents;
  seam.mouseEvents = IO_HandleMouseEvents;
  seam.clear = IO_Clear;
  seam.shutdown = IO_Shutdown;
  seam.activationChanged = ActivationChanged;
  InputPlayback_SetStoppedEventSink(QueuePlaybackStopped);
  TimeSources_Install();
  Gamepads_Install();  // last: its start and end steps follow the ones above
}
