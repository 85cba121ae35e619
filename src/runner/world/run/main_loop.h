// The main loop: one tick per pass (wait for the frame, advance the clocks,
// run one frame, present, act on a pending room change), the frame's stages,
// room start and end, game end and restart, and the queues of instance
// changes applied between the stages. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class Mutex;

// --- Room change codes ----------------------------------------------------------------
constexpr int32_t ROOM_CHANGE_NONE = -1;
constexpr int32_t ROOM_CHANGE_END_GAME = -100;
constexpr int32_t ROOM_CHANGE_RESTART = -200;
constexpr int32_t ROOM_CHANGE_ABORT = -400;  // the game ends after an error

// The pending room change: -1 none, -100 / -400 end, -200 restart, >= 0 the
// room to go to. Acted on at the end of a tick.
int32_t& RoomChangeCode();

// --- Runner flags -------------------------------------------------------------------
// True while the main loop is to keep going (Run_Start sets it; a game end or
// a quit message clears it).
bool Run_IsRunning();
void Run_SetRunning(bool running);
// Set when a quit message ended the loop.
bool Run_WindowClosed();
void Run_SetWindowClosed(bool closed);
// A quit message waiting for the next message pump (the error path's
// postQuit, SIGINT / SIGTERM). Safe from a signal handler.
void Run_PostQuit();
// Takes the queued messages: the window seam's and a posted quit. True when
// a quit was among them; the running flag is then clear and the
// window-closed flag set.
bool Run_ProcessMessages();
// The debugger's pause: a paused game runs no frames.
void Run_SetPaused(bool paused);
bool Run_IsPaused();
// The draw flag: false skips the room drawing.
void Run_SetDrawEnabled(bool enabled);
bool Run_DrawEnabled();
// Whether the frame wait runs (the debugger's profiler can switch it off).
void Run_SetFrameWaitEnabled(bool enabled);

// The script runtime's error path ends the game through the loop: a fatal
// error's room change (-400) and its quit message, and the clearing of the
// keyboard and mouse state when an error is shown. Also lets the global
// initialisation stop at a game end.
void Run_InstallErrorHooks();
// Set when the process is to end after this game whatever else is pending
// (an uncaught script exception, a fatal start-up failure); the exit code is
// in Runner_ExitCode.
bool Run_ProcessExitRequested();
void Run_RequestProcessExit(int32_t exitCode);

// --- Timing -------------------------------------------------------------------------
struct RunTiming {
  int64_t previousTickTime = 0;
  int64_t lastFrameStart = 0;
  int64_t previousFrameTime = 0;  // for the frame's delta time
  int64_t fpsWindowStart = 0;     // start of the current one-second window
  int32_t fpsCount = 0;           // frames counted in it
  int32_t fps = 0;                // last full second's count (fps)
  int64_t deltaTime = 0;          // delta_time, microseconds
  int64_t tickCount = 0;
  int32_t targetRate = 60;        // the rate of the current tick
  int64_t lastWait = 0;           // the wait the last tick chose (microseconds)
  int32_t lastSwapInterval = 0;
  int64_t drawnFrames = 0;        // incremented once per Draw stage
};
RunTiming& Run_Timing();

// The room speed the loop uses without the 2.x behaviour (the current room's
// speed; 60 when there is no room). Set by the room code.
void Run_SetRoomSpeed(int32_t speed);
// Clears the room speed back to "no room".
void Run_ClearRoomSpeed();

// The lock held for the body of every tick ("g_pBufferMutex"): the start-up
// installs the buffer table's, so the loop and the buffer users share one
// lock. Without one (tests of the loop alone) the loop uses a lock of its own.
void Run_SetTickLock(Mutex* lock);
Mutex* Run_TickLock();

// The pass counter: every event stage takes a value and advances it.
int64_t Run_PassCounter();
int64_t Run_TakePassValue();

// --- The loop -----------------------------------------------------------------------
// Enters the main loop: starts the first room (when not running yet), the
// timing and the "Entering main loop." banner.
void Run_Start();
// One pass: waits for the frame, runs it, presents, handles the room change.
// Returns the frame rate used.
int32_t MainLoop_Tick();

// One frame and its pieces, for a frame callback that drives them itself.
void Run_Frame();
void Run_GarbageCollectorStage();
void Run_InputStage();
void Run_Update();
void Run_Draw();
void Run_GCStep();
// True when the game is to end.
bool Run_HandleRoomChange();

// The frame's wait in microseconds for a target rate d, the time the last
// frame took, and the pacing inputs; sets *swapInterval to the interval to
// present with. Exposed for the tests of the pacing rule.
struct FramePacing {
  int64_t wait = 0;
  int32_t swapInterval = 0;
};
FramePacing Run_ComputeFramePacing(int32_t rate, bool noFrameRate, int64_t elapsed, double refreshRate,
                                   bool vsyncOn, bool sleepTiming);

// --- Rooms and the game -------------------------------------------------------------
void Run_StartFirstRoom();
void SwitchRoom(int32_t index);
void Room_Start(int32_t index, bool first);
void Room_End(bool gameEnding);
void Run_GameEnd();
// The current room index (-1 none) and whether a room has started.
int32_t Run_CurrentRoom();
bool Run_RoomStarted();
// A loaded saved game names the current room without starting it.
void Run_SetCurrentRoom(int32_t index);

// --- Instance change queues ---------------------------------------------------------
void Run_QueueActivation(CInstance* instance);
void Run_QueueObjectChange(CInstance* instance);
void Run_QueueDepthChange(CInstance* instance);
void Run_QueueParticleSystemRelayer(int32_t index);
// Applies every queue and empties them.
void Run_FlushInstanceChanges();
// Applies the activation queue alone.
void Run_ApplyActivation();
// Takes an instance out of every queue.
void Instance_RemoveFromRoomLists(CInstance* instance);
int32_t Run_QueuedChangeCount();

// Deletes objects waiting on the collector's free lists within the budget
// (microseconds); returns what is left of it. The collector does the work
// unless a test installs its own with Run_SetFreeListWork.
int64_t GC_FreeListsUseSpareTime(int64_t budget);
using FreeListWorkFn = int64_t (*)(int64_t budget);
void Run_SetFreeListWork(FreeListWorkFn work);

// --- Rollback hooks -----------------------------------------------------------------
// Installed by the rollback subsystem when it arrives; until then none.
using FrameCallback = void (*)(void* record);
void Rollback_SetFrameCallback(FrameCallback callback);
void* Rollback_GetFrameCallbackRecord();
void Rollback_SetFrameCallbackRecord(void* record);
uint64_t Rollback_GetSessionFrame();
void Rollback_SetSessionFrame(uint64_t frame);
uint64_t Rollback_GetCurrentFrame();
void Rollback_SetCurrentFrame(uint64_t frame);
int32_t Rollback_IsSessionActive();
void Rollback_SetSessionActive(int32_t active);

// Everything above back to its start (tests, the runner's shutdown).
void Run_Reset();
