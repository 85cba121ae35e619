// The input layer's installer: one line per family or seam.
#include "runner/input/input_install.h"

#include "platform/input/event_fanout.h"
#include "runner/input/time_sources.h"

void Input_Install() {
  InputEvents_InstallOnWindow();
  TimeSources_Install();
}
