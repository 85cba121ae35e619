// zqrunner: the runner and the game in one executable.
//
//   zqrunner [-game FILE] [-headless] [-debugoutput LOG] [-output LOG] ...
//
// The game file defaults to data.win beside the program.
#include <signal.h>

#include "runner/graphics/graphics_install.h"
#include "runner/net/network_builtins.h"
#include "runner/net/debugger_link.h"
#include "runner/net/wallpaper_link.h"
#include "runner/physics/physics_install.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"

namespace {

// Ctrl+C and a polite kill end the game as closing its window would.
void RequestQuit(int) { Run_PostQuit(); }

void InstallQuitSignals() {
  struct sigaction action {};
  action.sa_handler = RequestQuit;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  InstallQuitSignals();
  Runner_AddInstaller(Graphics_Install);
  Runner_AddInstaller(Physics_Install);
  Runner_AddInstaller(Network_Install);
  Runner_AddInstaller(Debugger_Install);
  Runner_AddInstaller(Wallpaper_Install);
  return Runner_Main(argc, argv);
}
