// The gamepads' place in the start-up, the frame and the shut-down.
#include "runner/input/gamepad_install.h"

#include "runner/input/gamepad.h"
#include "runner/input/gamepad_backends.h"
#include "runner/input/gamepad_builtins.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"

namespace {

// The keyboard and mouse side installs the same three input steps; the
// gamepad steps run after whatever was installed before them.
struct Chained {
  void (*init)() = nullptr;
  void (*update)() = nullptr;
  void (*shutdown)() = nullptr;
};
Chained g_before;

void Init() {
  Seam_Call(g_before.init);
  Gamepad_StartSlots();
}

void Update() {
  Seam_Call(g_before.update);
  Gamepad_PollAll();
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
  if (input.update != &Update) g_before.update = input.update;
  if (input.shutdown != &Shutdown) g_before.shutdown = input.shutdown;
  input.init = &Init;
  input.update = &Update;
  input.shutdown = &Shutdown;
  input.gamepadsDiscovered = &Gamepad_SendDiscoveredEvents;
}
