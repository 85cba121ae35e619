// The gamepads' place in the start-up, the frame and the shut-down.
#include "runner/input/gamepad_install.h"

#include "runner/input/gamepad.h"
#include "runner/input/gamepad_backends.h"
#include "runner/input/gamepad_builtins.h"
#include "runner/input/input_main.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"

namespace {

// The keyboard and mouse side installs the start and end steps too; the
// gamepad steps run after whatever was installed before them. The frame's
// poll has its own place in the input step (after the keyboard and mouse,
// before record and playback).
struct Chained {
  void (*init)() = nullptr;
  void (*shutdown)() = nullptr;
};
Chained g_before;

void Init() {
  Seam_Call(g_before.init);
  Gamepad_StartSlots();
}

void Shutdown() {
  Seam_Call(g_before.shutdown);
  Gamepad_ReleaseAll();
}

}  // namespace

void Gamepads_Install() {
  Runner_SetFamilyRegistration("Gamepad..", &Register_GamepadFunctions);
  InputSeam& input = Seam_Input();
  // Installing twice keeps one link in each chain.
  if (input.init != &Init) g_before.init = input.init;
  if (input.shutdown != &Shutdown) g_before.shutdown = input.shutdown;
  input.init = &Init;
  Input_Hooks().pollGamepads = &Gamepad_PollAll;
  input.shutdown = &Shutdown;
  input.gamepadsDiscovered = &Gamepad_SendDiscoveredEvents;
}
