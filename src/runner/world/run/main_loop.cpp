#include "runner/world/run/main_loop.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/job_manager.h"
#include "runner/core/mutex.h"
#include "runner/core/timing.h"
#include "platform/folders.h"
#include "runner/script/array.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/gc.h"
#include "runner/script/object.h"
#include "runner/script/profiler.h"
#include "runner/script/script.h"
#include "runner/script/world_seam.h"
#include "runner/world/datafile/game_file.h"
#include "runner/input/keyboard_state.h"
#include "runner/input/input_state.h"
#include "runner/world/options/game_options.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/game_speed.h"
#include "runner/world/run/seams.h"

namespace {

constexpr int32_t kNoRoomSpeed = INT32_MIN;
constexpr int64_t kSecond = 1000000;

struct LoopState {
  std::atomic<bool> running{false};
  bool windowClosed = false;
  std::atomic<bool> quitPosted{false};
  bool paused = false;
  bool drawEnabled = true;
  bool frameWaitEnabled = true;
  bool processExit = false;
  int32_t roomChange = ROOM_CHANGE_NONE;
  RunTiming timing;
  int32_t roomSpeed = kNoRoomSpeed;
  Mutex* tickLock = nullptr;
  int64_t passCounter = 0;
  InstanceList activation;
  InstanceList objectChange;
  InstanceList depthChange;
  std::vector<int32_t> particleRelayer;
  int32_t currentRoom = -1;
  bool roomStarted = false;
  FrameCallback frameCallback = nullptr;
  void* frameRecord = nullptr;
  uint64_t sessionFrame = 0;
  uint64_t currentFrame = 0;
  int32_t sessionActive = 0;
  FreeListWorkFn freeListWork = nullptr;
};
LoopState g_loop;
Mutex g_ownTickLock{"g_pBufferMutex"};

bool RoomChangePending() { return g_loop.roomChange != ROOM_CHANGE_NONE; }

// An event for every active instance; nothing while a room change waits.
void PerformEventForAll(int32_t type, int32_t subtype) {
  if (RoomChangePending()) return;
  Seam_Call(Seam_World().performEventForAll, type, subtype);
}

void RemoveDestroyed() {
  Seam_Call(Seam_World().removeDestroyed);
  Seam_Call(Seam_Audio().pollStreams);
}

// The end of an Update stage: apply the queued changes; true when a room
// change is pending and the stage sequence stops.
bool EndOfStage() {
  Run_FlushInstanceChanges();
  return RoomChangePending();
}

// The step event stages announce themselves to the sequences first.
void StepEvent(const char* sequenceEvent, int32_t subtype) {
  Seam_Call(Seam_Sequences().broadcastEvent, sequenceEvent);
  Seam_Call(Seam_World().stepEvent, subtype);
}

// The integer frame rate of a game speed, clamped to int32.
int32_t RateOf(double fps) {
  if (!(fps > 0.0)) return 0;
  if (fps >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(fps);
}

int32_t RoomRate() {
  if (g_loop.roomSpeed == kNoRoomSpeed) return 60;
  return g_loop.roomSpeed < 1 ? 1 : g_loop.roomSpeed;
}

double GameFramesPerSecond() {
  return GameFile_VersionFlag() ? GameSpeed_GetFPS() : static_cast<double>(RoomRate());
}

void DrainList(InstanceList& list, void (*apply)(CInstance*)) {
  if (list.count == 0) return;
  // Applying may queue more changes; they wait for the next flush.
  InstanceList taken = list;
  list = InstanceList{};
  for (int32_t i = 0; i < taken.count; ++i)
    if (apply) apply(taken.items[i]);
  taken.Free();
}

void RemoveAll(InstanceList& list, CInstance* instance) {
  while (list.Remove(instance)) {
  }
}

void HandleUncaught(const ZQFKLException& exception) {
  const int32_t code = Exception_HandleUncaught(exception);
  Run_RequestProcessExit(code);
}

void ErrorSetRoomChange(int32_t code) { g_loop.roomChange = code; }
void ErrorPostQuit() { Run_PostQuit(); }
int32_t NewRoomCodeQuery() { return g_loop.roomChange; }

}  // namespace

// --- Flags ----------------------------------------------------------------------------------

int32_t& RoomChangeCode() { return g_loop.roomChange; }

bool Run_IsRunning() { return g_loop.running.load(); }
void Run_SetRunning(bool running) { g_loop.running.store(running); }
bool Run_WindowClosed() { return g_loop.windowClosed; }
void Run_SetWindowClosed(bool closed) { g_loop.windowClosed = closed; }
void Run_PostQuit() { g_loop.quitPosted.store(true); }

bool Run_ProcessMessages() {
  bool quit = seam::PumpMessages();
  if (g_loop.quitPosted.exchange(false)) quit = true;
  if (quit) {
    g_loop.running.store(false);
    g_loop.windowClosed = true;
  }
  return quit;
}

void Run_SetPaused(bool paused) { g_loop.paused = paused; }
bool Run_IsPaused() { return g_loop.paused; }
void Run_SetDrawEnabled(bool enabled) { g_loop.drawEnabled = enabled; }
bool Run_DrawEnabled() { return g_loop.drawEnabled; }
void Run_SetFrameWaitEnabled(bool enabled) { g_loop.frameWaitEnabled = enabled; }

void Run_InstallErrorHooks() {
  ErrorHooks& hooks = Error_Hooks();
  hooks.setRoomChange = ErrorSetRoomChange;
  hooks.postQuit = ErrorPostQuit;
  // Keys and buttons held when an error is shown do not stay down.
  hooks.ioClear = IO_Clear;
  Script_SetNewRoomCodeQuery(NewRoomCodeQuery);
  // A fatal error reported before the hooks existed still ends the game.
  if (Error_LastRoomChangeRequest() != ROOM_CHANGE_NONE) g_loop.roomChange = Error_LastRoomChangeRequest();
}

bool Run_ProcessExitRequested() { return g_loop.processExit; }
void Run_RequestProcessExit(int32_t exitCode) {
  Runner_ExitCode = exitCode;
  g_loop.processExit = true;
  g_loop.running.store(false);
}

RunTiming& Run_Timing() { return g_loop.timing; }
void Run_SetRoomSpeed(int32_t speed) { g_loop.roomSpeed = speed; }
void Run_ClearRoomSpeed() { g_loop.roomSpeed = kNoRoomSpeed; }

void Run_SetTickLock(Mutex* lock) { g_loop.tickLock = lock; }
Mutex* Run_TickLock() { return g_loop.tickLock ? g_loop.tickLock : &g_ownTickLock; }

int64_t Run_PassCounter() { return g_loop.passCounter; }
int64_t Run_TakePassValue() { return g_loop.passCounter++; }

// --- Pacing -----------------------------------------------------------------------------------

FramePacing Run_ComputeFramePacing(int32_t rate, bool noFrameRate, int64_t elapsed, double refreshRate,
                                   bool vsyncOn, bool sleepTiming) {
  FramePacing p;
  if (noFrameRate) {
    p.wait = 0;
  } else {
    // A rate below 1 waits the longest (one second).
    const double frame = rate > 0 ? static_cast<double>(kSecond) / rate : static_cast<double>(kSecond);
    double wait = frame - static_cast<double>(elapsed);
    if (!(wait > 0.0)) wait = 0.0;
    if (wait > static_cast<double>(kSecond)) wait = static_cast<double>(kSecond);
    p.wait = static_cast<int64_t>(wait);
  }
  if (sleepTiming) return p;
  p.swapInterval = vsyncOn ? 1 : 0;
  if (noFrameRate || rate <= 0) return p;
  const double m = refreshRate / rate;
  if (!std::isfinite(m)) return p;
  double t = std::floor(m);
  if (m - t > 0.5) t = std::ceil(m);
  // A whole multiple (1 to 4) of the rate: the presentation paces the frame.
  // t = 0 would mean "as fast as possible", so it never replaces the wait.
  if (std::fabs(m - t) < 0.1 && t >= 1.0 && t < 5.0) {
    const int32_t interval = static_cast<int32_t>(t);
    if (interval > p.swapInterval) p.swapInterval = interval;
    p.wait = 0;
  }
  return p;
}

// --- The loop ---------------------------------------------------------------------------------

namespace {

// The profiler starts with the main loop unless the data file is quiet; a
// dump file named without a folder goes to the save area.
void StartProfiler() {
  if (GameFile_Header().quiet || Profiler_Initialised()) return;
  const CommandLineOptions& options = CommandLine_Options();
  std::string dumpFile = options.profileDumpFile;
  if (!dumpFile.empty() && dumpFile.find('/') == std::string::npos && dumpFile.find('\\') == std::string::npos &&
      GetSavePrePend()[0] != '\0') {
    Directory_Create(GetSavePrePend());  // a fresh save area has no folder yet
    dumpFile = std::string(GetSavePrePend()) + dumpFile;
  }
  ProfilerSetup setup;
  setup.dumpFile = dumpFile.c_str();
  setup.intervalSeconds = dumpFile.empty() ? 0 : options.profileDumpFrames;
  setup.versionFlag = GameFile_VersionFlag();
  setup.gameName = GameFile_Header().gameName;
  Profiler_Init(setup);
}

}  // namespace

void Run_Start() {
  if (!g_loop.running.load()) {
    g_loop.running.store(true);
    Run_StartFirstRoom();
  }
  g_loop.paused = false;
  const int64_t now = Timing_Microseconds();
  g_loop.timing.lastFrameStart = now;
  g_loop.timing.fpsWindowStart = now;
  g_loop.timing.fpsCount = 0;
  Run_ProcessMessages();
  StartProfiler();
  ReleaseConsole().Output("**********************************.\n");
  ReleaseConsole().Output("Entering main loop.\n");
  ReleaseConsole().Output("**********************************.\n");
  g_loop.timing.previousTickTime = Timing_Microseconds();
  g_loop.timing.previousFrameTime = g_loop.timing.previousTickTime;
}

int32_t MainLoop_Tick() {
  RunTiming& t = g_loop.timing;
  try {
    TempArena_Reset();
    Profiler_BeginFrame();

    const int64_t now = Timing_Microseconds();
    const int64_t tickDelta = now - t.previousTickTime;
    t.previousTickTime = now;
    if (now < t.lastFrameStart) t.lastFrameStart = now;
    Seam_Call(Seam_Input().tickTimeSources, tickDelta);

    const bool versionFlag = GameFile_VersionFlag();
    bool noFrameRate = false;
    int32_t rate;
    if (versionFlag) {
      GameSpeed_Tick();
      const double fps = GameSpeed_Record().fps;
      noFrameRate = !(fps > 0.0);
      rate = noFrameRate ? 60 : RateOf(fps);
    } else {
      rate = RoomRate();
    }
    t.targetRate = rate;

    if (g_loop.frameWaitEnabled) {
      const GraphicsSeam& g = Seam_Graphics();
      // Presentation can pace a frame only where something presents.
      const bool presents = g.setSwapInterval != nullptr;
      const bool sleepTiming = !presents || (g.sleepTiming && g.sleepTiming());
      // The profiler's own time of the last frame is no part of the game's.
      const int64_t overhead = Profiler_Active() ? static_cast<int64_t>(Profiler_LastOverhead()) : 0;
      const FramePacing pacing = Run_ComputeFramePacing(rate, noFrameRate, t.previousTickTime - t.lastFrameStart - overhead,
                                                        seam::RefreshRate(), g.vsyncOn && g.vsyncOn(), sleepTiming);
      if (presents && !sleepTiming) g.setSwapInterval(pacing.swapInterval);
      t.lastWait = pacing.wait;
      t.lastSwapInterval = pacing.swapInterval;
      int64_t left = pacing.wait;
      if (JobManager* jobs = JobManager_Get()) left = jobs->UseSpareTime(left);
      if (left > 0) left = GC_FreeListsUseSpareTime(left);
      if (left > 0) Timing_Sleep(left, true);
    }

    if (!g_loop.running.load()) {
      Profiler_EndFrame();
      return 60;
    }

    const int64_t frameStart = Timing_Microseconds();
    t.lastFrameStart = frameStart;
    if (frameStart / kSecond > t.fpsWindowStart / kSecond) {
      t.fps = t.fpsCount;
      t.fpsWindowStart = frameStart;
      t.fpsCount = 0;
    }
    ++t.fpsCount;

    std::unique_lock<Mutex> lock(*Run_TickLock());
    Seam_Call(Seam_Audio().tick);
    if (!g_loop.paused) {
      Seam_Call(Seam_Graphics().displayChangeTick);
      Seam_Call(Seam_Graphics().startFrame);
      const bool profiled = Profiler_Active();
      if (profiled) Profiler_BeginStep();
      Run_Frame();
      if (profiled) Profiler_EndStep();
      Seam_Call(Seam_Input().virtualKeysDraw);
      Seam_Call(Seam_Graphics().endFrame, g_loop.roomChange < 0 && g_loop.drawEnabled);
      if (Run_HandleRoomChange()) {
        Profiler_EndFrame();
        return 60;
      }
    }
    Profiler_EndFrame();
    Seam_Call(Seam_Network().debugTick);
    lock.unlock();
    ++t.tickCount;
    if (versionFlag) return RateOf(GameSpeed_GetFPS());
    return RoomRate();
  } catch (const ZQFKLException& exception) {
    HandleUncaught(exception);
    return 60;
  }
}

void Run_GarbageCollectorStage() {
  const int64_t now = Timing_Microseconds();
  g_loop.timing.deltaTime = now - g_loop.timing.previousFrameTime;
  g_loop.timing.previousFrameTime = now;
  Seam_Call(Seam_Graphics().flushRenderStates);
  Seam_Call(Seam_World().applyQueuedLoad);
}

void Run_InputStage() { Seam_Call(Seam_Input().update); }

void Run_Frame() {
  if (g_loop.frameCallback) {
    g_loop.frameCallback(g_loop.frameRecord);
    return;
  }
  Run_GarbageCollectorStage();
  Run_InputStage();
  if (Game_Options().freezeWhenInactive && !seam::WindowIsActive()) return;
  Run_Update();
  Run_Draw();
  Run_GCStep();
}

void Run_Update() {
  WorldSeam& w = Seam_World();
  InputSeam& in = Seam_Input();
  const AnimationPassResult pass = seam::StepAnimation();
  Seam_Call(Seam_Layers().update);

  StepEvent("event_step_begin", 1);
  if (EndOfStage()) return;
  Seam_Call(Seam_Network().socketsProcess);
  if (EndOfStage()) return;
  if (pass.anyTimeline) Seam_Call(w.timelines);
  if (EndOfStage()) return;
  Seam_Call(w.timeSources);
  if (EndOfStage()) return;
  Seam_Call(w.alarms);
  if (EndOfStage()) return;
  Seam_Call(in.keyboardEvents);
  if (EndOfStage()) return;
  if (!CommandLine_Options().noDirectInput) Seam_Call(w.joystickEvents);
  if (EndOfStage()) return;
  Seam_Call(in.mouseEvents);
  if (EndOfStage()) return;
  Seam_Call(Seam_Graphics().effectsStep);
  Seam_Call(Seam_Sequences().step);

  StepEvent("event_step", 0);
  if (EndOfStage()) return;
  Seam_Call(Seam_Sequences().dispatchEvents);

  const bool physics = seam::RoomHasPhysicsWorld();
  if (physics) {
    Seam_Call(Seam_Physics().stepWorld, GameFramesPerSecond(), pass.anyPath);
  } else {
    Seam_Call(w.motion, Run_TakePassValue());
  }
  if (EndOfStage()) return;
  Seam_Call(w.boundaryEvents);
  if (EndOfStage()) return;
  Seam_Call(w.asyncEvents);
  if (EndOfStage()) return;
  if (!physics) Seam_Call(w.collisions);
  if (EndOfStage()) return;
  StepEvent("event_step_end", 2);
  if (EndOfStage()) return;
  Seam_Call(Seam_Graphics().particlesUpdate);
  Seam_Call(Seam_Network().wallpaperProcess);
}

void Run_Draw() {
  if (RoomChangePending()) return;
  Seam_Call(Seam_Graphics().textureFrame);
  RemoveDestroyed();
  if (g_loop.drawEnabled && !seam::WindowIsMinimised()) {
    Seam_Call(Seam_Graphics().drawRoom);
    Run_FlushInstanceChanges();
  }
  Seam_Call(Seam_World().scrollBackgrounds);
  Run_FlushInstanceChanges();
  ++g_loop.timing.drawnFrames;
}

void Run_GCStep() {
  if (RoomChangePending()) return;
  GC_Step(-1);
}

bool Run_HandleRoomChange() {
  const int32_t code = g_loop.roomChange;
  if (code == ROOM_CHANGE_NONE) return false;
  if (code == ROOM_CHANGE_END_GAME || code == ROOM_CHANGE_ABORT) {
    g_loop.running.store(false);
    return true;
  }
  if (code == ROOM_CHANGE_RESTART) {
    Run_GameEnd();
    Seam_Call(Seam_Input().gamepadsDiscovered);
    Run_StartFirstRoom();
    return !g_loop.running.load();
  }
  if (code >= 0) {
    SwitchRoom(code);
    return false;
  }
  // A negative code that names nothing would stop every later frame from
  // drawing; it is dropped.
  g_loop.roomChange = ROOM_CHANGE_NONE;
  return false;
}

// --- Rooms ------------------------------------------------------------------------------------

int32_t Run_CurrentRoom() { return g_loop.currentRoom; }
bool Run_RoomStarted() { return g_loop.roomStarted; }
void Run_SetCurrentRoom(int32_t index) { g_loop.currentRoom = index; }

void SwitchRoom(int32_t index) {
  Room_End(false);
  Room_Start(index, false);
}

void Room_End(bool gameEnding) {
  GraphicsSeam& g = Seam_Graphics();
  WorldSeam& w = Seam_World();
  Seam_Call(g.camerasRoomEnd);
  Run_FlushInstanceChanges();
  RemoveDestroyed();
  // A room change requested by a Room End or Game End event does not replace
  // the one that ends this room.
  const int32_t saved = g_loop.roomChange;
  g_loop.roomChange = ROOM_CHANGE_NONE;
  Seam_Call(g.effectsRoomMethod, "room_end");
  PerformEventForAll(7, 5);
  Run_FlushInstanceChanges();
  RemoveDestroyed();
  if (gameEnding) {
    PerformEventForAll(7, 3);
    Seam_Call(w.cleanUpPersistentInstances);
    Run_FlushInstanceChanges();
    RemoveDestroyed();
  }
  g_loop.roomChange = saved;
  Seam_Call(g.particleSystemsDetach);
  VirtualKey_ClearAll();
  Run_ApplyActivation();
  Seam_Call(w.leaveRoom, gameEnding);
  g_loop.activation.Clear();
}

void Room_Start(int32_t index, bool first) {
  GraphicsSeam& g = Seam_Graphics();
  WorldSeam& w = Seam_World();
  g_loop.roomChange = ROOM_CHANGE_NONE;
  if (first) Seam_Call(Seam_Input().clear);
  Seam_Call(g.clearEffectParticles);
  g_loop.currentRoom = index;
  const bool created = seam::EnterRoom(index);
  Seam_Call(g.camerasRoomStart);
  Seam_Call(Seam_Layers().buildRuntime);
  Seam_Call(g.particleSystemsAttach);
  Seam_Call(g.setScreenSize);
  Seam_Call(w.carryPersistentInstances);
  if (created) Seam_Call(w.createRoomInstances);
  Run_FlushInstanceChanges();
  RemoveDestroyed();
  if (first) {
    PerformEventForAll(7, 2);
    Run_FlushInstanceChanges();
    RemoveDestroyed();
  }
  if (created) Seam_Call(w.runRoomCreationCode);
  PerformEventForAll(7, 4);
  Seam_Call(g.effectsRoomMethod, "room_start");
  Run_FlushInstanceChanges();
  RemoveDestroyed();
  g_loop.roomStarted = true;
}

void Run_StartFirstRoom() {
  Seam_Call(Seam_Graphics().effectsReset);
  Seam_Call(Seam_Graphics().effectsInit);
  ReleaseConsole().Output("Done g_EffectsManager.Init()\n");
  Seam_Call(Seam_Graphics().flushRenderStates);
  ReleaseConsole().Output("Done RenderStateManager\n");
  ReleaseConsole().Output("Done ObjectLists\n");
  if (!seam::ExtensionsInit()) return;
  ReleaseConsole().Output("Done Extension_Initialize\n");
  Seam_Call(Seam_World().freePersistentInstances);

  int32_t& code = g_loop.roomChange;
  if (code == ROOM_CHANGE_END_GAME || code == ROOM_CHANGE_ABORT) {
    DebugConsole().Output("Game ended before loading first room\n");
    g_loop.running.store(false);
    return;
  }
  if (code == ROOM_CHANGE_RESTART || code == ROOM_CHANGE_NONE) {
    const std::vector<int32_t>& order = GameFile_Header().roomOrder;
    code = order.empty() ? ROOM_CHANGE_NONE : order.front();
  }
  if (code < 0) {
    // A game without rooms has nothing to start; the loop still runs.
    code = ROOM_CHANGE_NONE;
  } else {
    ReleaseConsole().Output("About to startroom\n");
    Room_Start(code, true);
    if (code >= 0) SwitchRoom(code);
  }
  Runner_SetMainLoopRunning(true);
}

void Run_GameEnd() {
  try {
    Room_End(true);
    Seam_Call(Seam_World().destroyRoomCopies);
    g_loop.currentRoom = -1;
    g_loop.roomStarted = false;
    Run_ClearRoomSpeed();
    if (seam::ExtensionsFinal()) {
      Seam_Call(Seam_Audio().stopAll);
      Seam_Call(Seam_Graphics().resetDisplayDefaults);
      Seam_Call(Seam_Graphics().flushRenderStates);
      Seam_Call(Seam_World().resetCollisionTree);
      Seam_Call(Seam_Graphics().effectsReset);
      GC_CollectAll();
    }
  } catch (const ZQFKLException& exception) {
    HandleUncaught(exception);
  }
  Runner_SetMainLoopRunning(false);
}

// --- Instance change queues -------------------------------------------------------------------

void Run_QueueActivation(CInstance* instance) { Instance_ListAppendOnce(&g_loop.activation, instance); }
void Run_QueueObjectChange(CInstance* instance) { Instance_ListAppendOnce(&g_loop.objectChange, instance); }
void Run_QueueDepthChange(CInstance* instance) { Instance_ListAppendOnce(&g_loop.depthChange, instance); }
void Run_QueueParticleSystemRelayer(int32_t index) { g_loop.particleRelayer.push_back(index); }

// The script runtime queues (de)activations and object changes on its own
// pending lists; they are applied with the loop's queues.
void Run_ApplyActivation() {
  DrainList(g_loop.activation, Seam_World().applyActivation);
  DrainList(PendingInstances_Deactivated(), Seam_World().applyActivation);
}

void Run_FlushInstanceChanges() {
  WorldSeam& w = Seam_World();
  DrainList(g_loop.activation, w.applyActivation);
  DrainList(PendingInstances_Deactivated(), w.applyActivation);
  DrainList(g_loop.objectChange, w.applyObjectChange);
  DrainList(PendingInstances_Changed(), w.applyObjectChange);
  DrainList(g_loop.depthChange, w.applyDepthChange);
  if (!g_loop.particleRelayer.empty()) {
    std::vector<int32_t> taken;
    taken.swap(g_loop.particleRelayer);
    for (int32_t index : taken) Seam_Call(Seam_Graphics().relayerParticleSystem, index);
  }
}

void Instance_RemoveFromRoomLists(CInstance* instance) {
  RemoveAll(g_loop.activation, instance);
  RemoveAll(g_loop.objectChange, instance);
  RemoveAll(g_loop.depthChange, instance);
}

int32_t Run_QueuedChangeCount() {
  return g_loop.activation.count + g_loop.objectChange.count + g_loop.depthChange.count +
         static_cast<int32_t>(g_loop.particleRelayer.size());
}

int64_t GC_FreeListsUseSpareTime(int64_t budget) {
  if (budget <= 0) return 0;
  const int64_t left = g_loop.freeListWork ? g_loop.freeListWork(budget) : GC_DeleteFreeListsWithin(budget);
  return left < 0 ? 0 : left;
}
void Run_SetFreeListWork(FreeListWorkFn work) { g_loop.freeListWork = work; }

// --- Rollback hooks ---------------------------------------------------------------------------

void Rollback_SetFrameCallback(FrameCallback callback) { g_loop.frameCallback = callback; }
void* Rollback_GetFrameCallbackRecord() { return g_loop.frameRecord; }
void Rollback_SetFrameCallbackRecord(void* record) { g_loop.frameRecord = record; }
uint64_t Rollback_GetSessionFrame() { return g_loop.sessionFrame; }
void Rollback_SetSessionFrame(uint64_t frame) { g_loop.sessionFrame = frame; }
uint64_t Rollback_GetCurrentFrame() { return g_loop.currentFrame; }
void Rollback_SetCurrentFrame(uint64_t frame) { g_loop.currentFrame = frame; }
int32_t Rollback_IsSessionActive() { return g_loop.sessionActive; }
void Rollback_SetSessionActive(int32_t active) { g_loop.sessionActive = active; }

void Run_Reset() {
  g_loop.activation.Free();
  g_loop.objectChange.Free();
  g_loop.depthChange.Free();
  g_loop.running.store(false);
  g_loop.quitPosted.store(false);
  g_loop.windowClosed = false;
  g_loop.paused = false;
  g_loop.drawEnabled = true;
  g_loop.frameWaitEnabled = true;
  g_loop.processExit = false;
  g_loop.roomChange = ROOM_CHANGE_NONE;
  g_loop.timing = RunTiming{};
  g_loop.roomSpeed = kNoRoomSpeed;
  g_loop.tickLock = nullptr;
  g_loop.passCounter = 0;
  g_loop.particleRelayer.clear();
  g_loop.currentRoom = -1;
  g_loop.roomStarted = false;
  g_loop.frameCallback = nullptr;
  g_loop.frameRecord = nullptr;
  g_loop.sessionFrame = 0;
  g_loop.currentFrame = 0;
  g_loop.sessionActive = 0;
  g_loop.freeListWork = nullptr;
}
