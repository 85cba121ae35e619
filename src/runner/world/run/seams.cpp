#include "runner/world/run/seams.h"

#include <cstdio>

namespace {
WindowSeam g_window;
GraphicsSeam g_graphics;
InputSeam g_input;
AudioSeam g_audio;
NetworkSeam g_network;
PhysicsSeam g_physics;
LayersSeam g_layers;
SequencesSeam g_sequences;
WorldSeam g_world;
}  // namespace

WindowSeam& Seam_Window() { return g_window; }
GraphicsSeam& Seam_Graphics() { return g_graphics; }
InputSeam& Seam_Input() { return g_input; }
AudioSeam& Seam_Audio() { return g_audio; }
NetworkSeam& Seam_Network() { return g_network; }
PhysicsSeam& Seam_Physics() { return g_physics; }
LayersSeam& Seam_Layers() { return g_layers; }
SequencesSeam& Seam_Sequences() { return g_sequences; }
WorldSeam& Seam_World() { return g_world; }

void Seams_Reset() {
  g_window = WindowSeam{};
  g_graphics = GraphicsSeam{};
  g_input = InputSeam{};
  g_audio = AudioSeam{};
  g_network = NetworkSeam{};
  g_physics = PhysicsSeam{};
  g_layers = LayersSeam{};
  g_sequences = SequencesSeam{};
  g_world = WorldSeam{};
}

namespace seam {

// Without a window there is nothing to create; the start goes on headless.
bool WindowCreate(int32_t width, int32_t height) { return g_window.create ? g_window.create(width, height) : false; }

bool PumpMessages() { return g_window.pumpMessages ? g_window.pumpMessages() : false; }

void ShowMessage(const char* caption, const char* text) {
  if (g_window.showMessage) {
    g_window.showMessage(caption, text);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
}

bool WindowIsActive() { return g_window.isActive ? g_window.isActive() : true; }
bool WindowIsMinimised() { return g_window.isMinimised ? g_window.isMinimised() : false; }

double RefreshRate() { return g_graphics.refreshRate ? g_graphics.refreshRate() : 60.0; }

// No device yet: nothing to initialise, which is not a failure.
bool GraphicsInit() { return g_graphics.init ? g_graphics.init() : true; }

bool ExtensionsInit() { return g_network.extensionsInit ? g_network.extensionsInit() : true; }
bool ExtensionsFinal() { return g_network.extensionsFinal ? g_network.extensionsFinal() : true; }

bool RoomHasPhysicsWorld() { return g_physics.roomHasWorld ? g_physics.roomHasWorld() : false; }

AnimationPassResult StepAnimation() { return g_world.stepAnimation ? g_world.stepAnimation() : AnimationPassResult{}; }

int32_t RoomCount() { return g_world.roomCount ? g_world.roomCount() : 0; }

const char* RoomName(int32_t index) {
  const char* name = g_world.roomName ? g_world.roomName(index) : nullptr;
  return name ? name : "<undefined>";
}

bool EnterRoom(int32_t index) { return g_world.enterRoom ? g_world.enterRoom(index) : true; }

}  // namespace seam
