// What the start sequence and the main loop call in the subsystems that come
// later (the world model, graphics, audio, input, network, physics, layers,
// sequences, the window). Each subsystem gets one record of function
// pointers; every pointer starts at a null backend that does nothing and
// answers as an empty game would (no window, no rooms, no instances). A
// subsystem installs its own functions when it arrives; tests install
// recording ones. Seams_Reset puts every null backend back.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// The window, its message pump and its dialogs.
struct WindowSeam {
  // "Create Window": false when no window could be made (headless runs go on
  // without one).
  bool (*create)(int32_t width, int32_t height) = nullptr;
  // Takes the queued window messages. Returns true when a quit message was
  // among them (the loop then stops).
  bool (*pumpMessages)() = nullptr;
  // A top-most message box with the game's display name as caption. The null
  // backend prints "caption: text" to the standard error.
  void (*showMessage)(const char* caption, const char* text) = nullptr;
  // Whether the main window is the active one (freeze-when-inactive).
  bool (*isActive)() = nullptr;
  // A minimised window (or a 0 x 0 client area): the loop runs on without
  // drawing the room.
  bool (*isMinimised)() = nullptr;
  void (*destroy)() = nullptr;
};

// The graphics device, textures, views, particles and effects.
struct GraphicsSeam {
  void (*startTextureManager)() = nullptr;
  bool (*init)() = nullptr;             // "Init Graphics": false ends the start
  void (*drawSplash)(int32_t step) = nullptr;  // 0..4, -1 releases it
  void (*startFrame)() = nullptr;
  void (*endFrame)(bool present) = nullptr;
  void (*createParticleTextures)() = nullptr;
  void (*flushRenderStates)() = nullptr;
  void (*textureFrame)() = nullptr;     // the texture loader's per-frame work
  void (*drawRoom)() = nullptr;         // the room drawing pass
  void (*displayChangeTick)() = nullptr;
  // Presentation pacing: the display's refresh rate (60.0 until known),
  // whether vsync is on, whether the sleep-based timing method is chosen or
  // vsync timing failed, and the swap interval to present with.
  // Without a setSwapInterval nothing presents, so the loop always sleeps.
  double (*refreshRate)() = nullptr;
  bool (*vsyncOn)() = nullptr;
  bool (*sleepTiming)() = nullptr;
  void (*setSwapInterval)(int32_t interval) = nullptr;
  void (*particlesUpdate)() = nullptr;
  void (*particleSystemsDetach)() = nullptr;
  void (*particleSystemsAttach)() = nullptr;
  void (*clearEffectParticles)() = nullptr;
  void (*relayerParticleSystem)(int32_t index) = nullptr;
  void (*effectsStep)() = nullptr;
  // The layer effects' "room_start" / "room_end" methods.
  void (*effectsRoomMethod)(const char* method) = nullptr;
  void (*effectsReset)() = nullptr;
  // Builds the layers' effects of every room (once, at the first room).
  void (*effectsInit)() = nullptr;
  void (*camerasRoomStart)() = nullptr;
  void (*camerasRoomEnd)() = nullptr;
  void (*setScreenSize)() = nullptr;
  void (*resetDisplayDefaults)() = nullptr;
  void (*shutdown)() = nullptr;
  // The debugger's read-back: a new[] block of width x height RGBA8 pixels
  // of a texture (isSurface false) or a surface, with the texture's own
  // index; null when nothing readable has that id.
  uint8_t* (*readImage)(int32_t id, bool isSurface, int32_t* index, int32_t* width, int32_t* height) = nullptr;
};

// Keyboard, mouse, gamepads and the virtual keys.
struct InputSeam {
  void (*init)() = nullptr;         // "IO Init"
  // The two root time sources advance by each tick's delta (microseconds).
  void (*tickTimeSources)(int64_t delta) = nullptr;
  void (*update)() = nullptr;       // the frame's input stage
  void (*keyboardEvents)() = nullptr;
  void (*mouseEvents)() = nullptr;
  void (*clear)() = nullptr;        // input state cleared at the first room
  void (*virtualKeysDraw)() = nullptr;
  void (*gamepadsDiscovered)() = nullptr;  // after a restart
  // The window gained or lost the keyboard focus: keys held across the
  // switch must not stay down.
  void (*activationChanged)(bool active) = nullptr;
  void (*shutdown)() = nullptr;     // "EndIO"
};

struct AudioSeam {
  bool (*init)() = nullptr;
  void (*tick)() = nullptr;
  void (*sendSystemStatus)(const char* status) = nullptr;  // "available"
  void (*stopAll)() = nullptr;
  void (*shutdown)() = nullptr;
  void (*pollStreams)() = nullptr;  // after each stage of the frame
};

// Sockets, HTTP, extensions and the debugger link.
struct NetworkSeam {
  void (*socketsProcess)() = nullptr;
  void (*debugTick)() = nullptr;
  // Live-wallpaper mode only: the link to the wallpaper companion is made
  // after "VM Init" and serviced at the end of every frame's update stage.
  void (*wallpaperStart)() = nullptr;
  void (*wallpaperProcess)() = nullptr;
  bool (*extensionsInit)() = nullptr;   // null backend: true
  bool (*extensionsFinal)() = nullptr;  // null backend: true
  void (*shutdown)() = nullptr;
};

struct PhysicsSeam {
  bool (*roomHasWorld)() = nullptr;
  void (*stepWorld)(double framesPerSecond, bool anyPath) = nullptr;
};

// Layers of the current room.
struct LayersSeam {
  void (*update)() = nullptr;
  void (*buildRuntime)() = nullptr;
  void (*releaseRuntime)() = nullptr;
};

// Sequences and their events.
struct SequencesSeam {
  void (*broadcastEvent)(const char* event) = nullptr;
  void (*step)() = nullptr;
  void (*dispatchEvents)() = nullptr;
};

// What the previous-position pass of a frame noticed.
struct AnimationPassResult {
  bool anyPath = false;      // an instance follows a path
  bool anyTimeline = false;  // an instance runs a time line (flag 0x800)
};

// The world model: rooms, objects, instances and their events.
struct WorldSeam {
  // Previous positions and the animation step of every active instance.
  AnimationPassResult (*stepAnimation)() = nullptr;
  // One event for every active instance of the room (type, subtype).
  void (*performEventForAll)(int32_t type, int32_t subtype) = nullptr;
  // The frame's event stages.
  void (*stepEvent)(int32_t subtype) = nullptr;
  void (*timelines)() = nullptr;
  void (*timeSources)() = nullptr;
  void (*alarms)() = nullptr;
  void (*joystickEvents)() = nullptr;
  // Friction, gravity, paths and speeds with the pass counter's value.
  void (*motion)(int64_t passValue) = nullptr;
  void (*boundaryEvents)() = nullptr;
  void (*asyncEvents)() = nullptr;
  void (*collisions)() = nullptr;
  void (*removeDestroyed)() = nullptr;
  void (*scrollBackgrounds)() = nullptr;
  void (*applyQueuedLoad)() = nullptr;  // a saved game queued last frame
  // The queued instance changes, applied one instance at a time.
  void (*applyActivation)(CInstance* instance) = nullptr;
  void (*applyObjectChange)(CInstance* instance) = nullptr;
  void (*applyDepthChange)(CInstance* instance) = nullptr;

  // Rooms. The null backend knows no rooms; the room order comes from the
  // data file header.
  int32_t (*roomCount)() = nullptr;
  const char* (*roomName)(int32_t index) = nullptr;  // "<undefined>" when none
  // Makes the room current: its kept run-time copy, or a new copy from its
  // definition (true). Called by Room_Start.
  bool (*enterRoom)(int32_t index) = nullptr;
  void (*carryPersistentInstances)() = nullptr;
  // The new room's placed instances: Pre-Create, pre-create code, Create,
  // creation code.
  void (*createRoomInstances)() = nullptr;
  void (*runRoomCreationCode)() = nullptr;
  // Room end: Game End's clean-up of persistent instances, then keeping the
  // persistent ones and releasing (or keeping, for a persistent room) the
  // rest.
  void (*cleanUpPersistentInstances)() = nullptr;
  void (*leaveRoom)(bool gameEnding) = nullptr;
  void (*destroyRoomCopies)() = nullptr;
  void (*freePersistentInstances)() = nullptr;
  void (*resetCollisionTree)() = nullptr;
  // The start-step "prepare" work of the world: objects, time lines, rooms,
  // sequences, sounds. False with the message already chosen by the caller.
  bool (*prepareObjects)() = nullptr;
  bool (*prepareTimelines)() = nullptr;
  bool (*prepareSequences)() = nullptr;
  void (*shutdown)() = nullptr;
};

WindowSeam& Seam_Window();
GraphicsSeam& Seam_Graphics();
InputSeam& Seam_Input();
AudioSeam& Seam_Audio();
NetworkSeam& Seam_Network();
PhysicsSeam& Seam_Physics();
LayersSeam& Seam_Layers();
SequencesSeam& Seam_Sequences();
WorldSeam& Seam_World();

// Every seam back to its null backend.
void Seams_Reset();

// Runs fn with the arguments when it is installed.
template <typename... Params, typename... Args>
inline void Seam_Call(void (*fn)(Params...), Args... args) {
  if (fn) fn(args...);
}

// The callers' view: each runs the installed function, or the null
// backend's answer when none is installed.
namespace seam {
bool WindowCreate(int32_t width, int32_t height);
bool PumpMessages();
void ShowMessage(const char* caption, const char* text);
bool WindowIsActive();
bool WindowIsMinimised();
double RefreshRate();
bool GraphicsInit();
bool ExtensionsInit();
bool ExtensionsFinal();
bool RoomHasPhysicsWorld();
AnimationPassResult StepAnimation();
int32_t RoomCount();
const char* RoomName(int32_t index);
bool EnterRoom(int32_t index);
}  // namespace seam
