// The input layer's installer: one line per family or seam.
#include "runner/input/input_install.h"

#include "platform/input/event_fanout.h"
#include "runner/input/gamepad_install.h"

void Input_Install() {
  InputEvents_InstallOnWindow();
  Gamepads_Install();  // last: its input steps follow the ones installed above
}
