// The runner's areas above the world that the program installs before its
// entry runs, in one list: the game's tests start the runner with the same
// list, so the game's code finds every built-in it names there too.
#pragma once

#include "runner/assets/assets_install.h"
#include "runner/graphics/graphics_install.h"
#include "runner/input/input_install.h"
#include "runner/net/debugger_link.h"
#include "runner/net/network_builtins.h"
#include "runner/net/wallpaper_link.h"
#include "runner/physics/physics_install.h"
#include "runner/world/run/runner.h"

inline void Program_AddInstallers() {
  Runner_AddInstaller(Graphics_Install);
  Runner_AddInstaller(Assets_Install);
  Runner_AddInstaller(Input_Install);
  Runner_AddInstaller(Physics_Install);
  Runner_AddInstaller(Network_Install);
  Runner_AddInstaller(Debugger_Install);
  Runner_AddInstaller(Wallpaper_Install);
}
