// zqrunner: the runner and the game in one executable.
//
//   zqrunner [-game FILE] [-headless] [-debugoutput LOG] [-output LOG] ...
//
// The game file defaults to data.win beside the program.
#include <signal.h>

#include "main/installers.h"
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
  Program_AddInstallers();
  return Runner_Main(argc, argv);
}
