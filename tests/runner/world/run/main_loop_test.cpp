// The frame's stage order, the early stop on a room change, room switches,
// game end and restart, the instance change queues and the error path's
// hooks, with recording seams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/gc.h"
#include "runner/script/rvalue.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/run_fixture.h"
#include "runner/world/tick_harness.h"

namespace {

std::vector<std::string> g_log;
// A room change a stage requests when it runs: stage name -> code.
std::string g_changeAt;
int32_t g_changeTo = -1;
bool g_anyTimeline = false;

void Log(const std::string& entry) {
  g_log.push_back(entry);
  if (!g_changeAt.empty() && entry == g_changeAt) {
    RoomChangeCode() = g_changeTo;
    g_changeAt.clear();
  }
}

CInstance* FakeInstance(uintptr_t n) { return reinterpret_cast<CInstance*>(n * 16); }

// Every seam of the frame records itself.
void InstallRecorders() {
  WorldSeam& w = Seam_World();
  w.stepAnimation = [] {
    Log("animation");
    AnimationPassResult r;
    r.anyTimeline = g_anyTimeline;
    return r;
  };
  w.performEventForAll = [](int32_t type, int32_t subtype) {
    Log("event " + std::to_string(type) + "," + std::to_string(subtype));
  };
  w.stepEvent = [](int32_t subtype) { Log("step " + std::to_string(subtype)); };
  w.timelines = [] { Log("timelines"); };
  w.timeSources = [] { Log("time sources"); };
  w.alarms = [] { Log("alarms"); };
  w.joystickEvents = [] { Log("joystick"); };
  w.motion = [](int64_t) { Log("motion"); };
  w.boundaryEvents = [] { Log("boundary"); };
  w.asyncEvents = [] { Log("async"); };
  w.collisions = [] { Log("collisions"); };
  w.removeDestroyed = [] { Log("remove destroyed"); };
  w.scrollBackgrounds = [] { Log("scroll"); };
  w.applyQueuedLoad = [] { Log("queued load"); };
  w.applyActivation = [](CInstance* i) { Log("activate " + std::to_string(reinterpret_cast<uintptr_t>(i) / 16)); };
  w.enterRoom = [](int32_t index) {
    Log("enter room " + std::to_string(index));
    return true;
  };
  w.createRoomInstances = [] { Log("create instances"); };
  w.runRoomCreationCode = [] { Log("room creation code"); };
  w.leaveRoom = [](bool ending) { Log(ending ? "leave room (game end)" : "leave room"); };
  w.cleanUpPersistentInstances = [] { Log("clean up persistent"); };
  w.destroyRoomCopies = [] { Log("destroy room copies"); };
  Seam_Input().update = [] { Log("input"); };
  Seam_Input().keyboardEvents = [] { Log("keyboard"); };
  Seam_Input().mouseEvents = [] { Log("mouse"); };
  Seam_Network().socketsProcess = [] { Log("sockets"); };
  Seam_Layers().update = [] { Log("layers"); };
  Seam_Sequences().broadcastEvent = [](const char* e) { Log(std::string("sequences ") + e); };
  Seam_Sequences().step = [] { Log("sequences step"); };
  Seam_Sequences().dispatchEvents = [] { Log("sequences dispatch"); };
  Seam_Graphics().effectsStep = [] { Log("effects"); };
  Seam_Graphics().particlesUpdate = [] { Log("particles"); };
  Seam_Graphics().textureFrame = [] { Log("textures"); };
  Seam_Graphics().drawRoom = [] { Log("draw room"); };
  Seam_Graphics().endFrame = [](bool present) { Log(present ? "present" : "end frame"); };
}

// The entries of log from the first one equal to from (inclusive) to the
// first one equal to to (exclusive).
std::vector<std::string> Slice(const std::string& from, const std::string& to) {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& e : g_log) {
    if (e == from) in = true;
    if (in && e == to) break;
    if (in) out.push_back(e);
  }
  return out;
}

bool Logged(const std::string& entry) {
  for (const std::string& e : g_log)
    if (e == entry) return true;
  return false;
}

struct MainLoopTest : RunFixture {
  void SetUp() override {
    RunFixture::SetUp();
    g_log.clear();
    g_changeAt.clear();
    g_changeTo = -1;
    g_anyTimeline = false;
  }
};

}  // namespace

TEST_F(MainLoopTest, FrameRunsItsStagesInOrder) {
  TickHarness h;
  InstallRecorders();
  g_anyTimeline = true;
  h.RunTicks(1);
  const std::vector<std::string> expected = {
      "queued load", "input", "animation", "layers", "sequences event_step_begin", "step 1", "sockets",
      "timelines", "time sources", "alarms", "keyboard", "joystick", "mouse", "effects", "sequences step",
      "sequences event_step", "step 0", "sequences dispatch", "motion", "boundary", "async", "collisions",
      "sequences event_step_end", "step 2", "particles", "textures", "remove destroyed", "draw room", "scroll",
      "present"};
  EXPECT_EQ(g_log, expected);
  EXPECT_EQ(Run_Timing().drawnFrames, 1);
}

TEST_F(MainLoopTest, OptionalStagesFollowTheirConditions) {
  TickHarness h;
  InstallRecorders();
  CommandLine_Options().noDirectInput = true;
  Seam_Physics().roomHasWorld = [] { return true; };
  static double s_fps = 0;
  Seam_Physics().stepWorld = [](double fps, bool) {
    s_fps = fps;
    Log("physics");
  };
  Run_SetRoomSpeed(45);
  Run_SetDrawEnabled(false);
  h.RunTicks(1);
  EXPECT_FALSE(Logged("timelines")) << "no instance runs a time line";
  EXPECT_FALSE(Logged("joystick")) << "-nodirectinput";
  EXPECT_FALSE(Logged("motion"));
  EXPECT_FALSE(Logged("collisions")) << "the physics world handles collisions";
  EXPECT_TRUE(Logged("physics"));
  EXPECT_EQ(s_fps, 45.0) << "without the 2.x behaviour physics steps at the room speed";
  EXPECT_FALSE(Logged("draw room")) << "draw flag off";
  EXPECT_EQ(g_log.back(), "end frame") << "nothing is presented with the draw flag off";
}

// A room change requested during Begin Step: no later Update stage, no Draw;
// the switch happens at the end of the tick (Room End, then Room Start).
TEST_F(MainLoopTest, RoomChangeStopsTheFrameAndSwitchesAtTheEnd) {
  TickHarness h;
  InstallRecorders();
  g_changeAt = "step 1";
  g_changeTo = 3;
  h.RunTicks(1);
  EXPECT_FALSE(Logged("sockets"));
  EXPECT_FALSE(Logged("step 0"));
  EXPECT_FALSE(Logged("draw room"));
  EXPECT_FALSE(Logged("textures"));
  EXPECT_TRUE(Logged("end frame")) << "a positive code does not present";
  const std::vector<std::string> switchPart = Slice("end frame", "");
  const std::vector<std::string> expected = {"end frame", "remove destroyed", "event 7,5", "remove destroyed",
                                             "leave room", "enter room 3", "create instances",
                                             "remove destroyed", "room creation code", "event 7,4",
                                             "remove destroyed"};
  EXPECT_EQ(switchPart, expected);
  EXPECT_EQ(Run_CurrentRoom(), 3);
  EXPECT_EQ(RoomChangeCode(), ROOM_CHANGE_NONE);
  EXPECT_TRUE(Run_IsRunning());
}

// room_goto during Room End keeps the game-end code chosen before.
TEST_F(MainLoopTest, RoomEndKeepsTheCodeThatEndsTheRoom) {
  TickHarness h;
  InstallRecorders();
  g_changeAt = "event 7,5";
  g_changeTo = 8;
  RoomChangeCode() = ROOM_CHANGE_END_GAME;
  Room_End(false);
  EXPECT_EQ(RoomChangeCode(), ROOM_CHANGE_END_GAME);
  EXPECT_TRUE(Logged("event 7,5")) << "the room's events run although a change is pending";
}

TEST_F(MainLoopTest, EndCodesStopTheLoop) {
  for (int32_t code : {ROOM_CHANGE_END_GAME, ROOM_CHANGE_ABORT}) {
    TickHarness h;
    InstallRecorders();
    g_changeAt = "step 0";
    g_changeTo = code;
    h.RunTicks(1);
    EXPECT_FALSE(Run_IsRunning()) << code;
    EXPECT_EQ(g_log.back(), "present") << "a negative code presents the last frame";
    g_log.clear();
    h.RunTicks(1);
    EXPECT_TRUE(g_log.empty()) << "a stopped loop runs no frame";
  }
}

// game_restart: Game End (with its event), then the first room of the room
// order starts again with Game Start.
TEST_F(MainLoopTest, RestartEndsTheGameAndStartsTheFirstRoomAgain) {
  LoadHeader(2, 60.0f, {4, 1});
  TickHarness h;
  GameSpeed_SetFPS(60.0);
  InstallRecorders();
  Run_StartFirstRoom();
  EXPECT_EQ(Run_CurrentRoom(), 4);
  EXPECT_TRUE(Logged("event 7,2"));
  g_log.clear();
  g_changeAt = "step 2";
  g_changeTo = ROOM_CHANGE_RESTART;
  h.RunTicks(1);
  const std::vector<std::string> restart = Slice("present", "");
  const std::vector<std::string> expected = {
      "present", "remove destroyed", "event 7,5", "remove destroyed", "event 7,3", "clean up persistent",
      "remove destroyed", "leave room (game end)", "destroy room copies", "enter room 4", "create instances",
      "remove destroyed", "event 7,2", "remove destroyed", "room creation code", "event 7,4",
      "remove destroyed"};
  EXPECT_EQ(restart, expected);
  EXPECT_TRUE(Run_IsRunning());
  EXPECT_EQ(Run_CurrentRoom(), 4);
}

TEST_F(MainLoopTest, FirstRoomIsSkippedWhenTheGameAlreadyEnded) {
  LoadHeader(2, 60.0f, {0});
  InstallRecorders();
  Run_SetRunning(true);
  RoomChangeCode() = ROOM_CHANGE_ABORT;
  Run_StartFirstRoom();
  EXPECT_FALSE(Run_IsRunning());
  EXPECT_FALSE(Logged("enter room 0"));
}

// The queued instance changes are applied at the end of the stage that
// queued them, and a change queued while applying waits for the next flush.
TEST_F(MainLoopTest, QueuedChangesApplyAfterTheirStage) {
  TickHarness h;
  InstallRecorders();
  Seam_World().alarms = [] {
    Log("alarms");
    Run_QueueActivation(FakeInstance(1));
    Run_QueueActivation(FakeInstance(1));  // once only
    Run_QueueActivation(FakeInstance(2));
    Run_QueueActivation(FakeInstance(3));
    Instance_RemoveFromRoomLists(FakeInstance(3));
  };
  Seam_World().applyActivation = [](CInstance* i) {
    const uintptr_t n = reinterpret_cast<uintptr_t>(i) / 16;
    Log("activate " + std::to_string(n));
    if (n == 2) Run_QueueActivation(FakeInstance(9));
  };
  h.RunTicks(1);
  const std::vector<std::string> part = Slice("alarms", "mouse");
  const std::vector<std::string> expected = {"alarms", "activate 1", "activate 2", "keyboard", "activate 9",
                                             "joystick"};
  EXPECT_EQ(part, expected);
  EXPECT_EQ(Run_QueuedChangeCount(), 0);
}

TEST_F(MainLoopTest, FrameCallbackDrivesTheFrame) {
  TickHarness h;
  InstallRecorders();
  static int s_calls;
  static int s_record = 7;
  s_calls = 0;
  Rollback_SetFrameCallbackRecord(&s_record);
  Rollback_SetFrameCallback([](void* record) {
    EXPECT_EQ(record, &s_record);
    ++s_calls;
    Run_Update();  // the callback runs the pieces it wants
  });
  h.RunTicks(2);
  EXPECT_EQ(s_calls, 2);
  EXPECT_FALSE(Logged("input"));
  EXPECT_TRUE(Logged("step 0"));
}

// The error path ends the game through the hooks the loop installs: a fatal
// error sets room change -400 and posts a quit.
TEST_F(MainLoopTest, FatalErrorEndsTheGame) {
  TickHarness h;
  InstallRecorders();
  Run_InstallErrorHooks();
  Error_State().headless = true;  // no dialog
  Seam_World().stepEvent = [](int32_t subtype) {
    Log("step " + std::to_string(subtype));
    if (subtype == 1) Error_Show("boom", true);
  };
  h.RunTicks(1);
  EXPECT_FALSE(Logged("step 0"));
  EXPECT_FALSE(Run_IsRunning());
  EXPECT_TRUE(Run_ProcessMessages()) << "the posted quit arrives at the next pump";
  EXPECT_TRUE(Run_WindowClosed());
}

// An uncaught script exception inside a tick ends the game with the exit
// code the uncaught handler chose.
TEST_F(MainLoopTest, UncaughtExceptionEndsTheProcess) {
  TickHarness h;
  InstallRecorders();
  Error_State().headless = true;
  Seam_World().alarms = [] {
    RValue value;
    RValue_InitReal(&value, 3.0);
    throw ZQFKLException(value);
  };
  h.RunTicks(1);
  EXPECT_FALSE(Run_IsRunning());
  EXPECT_TRUE(Run_ProcessExitRequested());
  EXPECT_EQ(Runner_ExitCode, 1);
  EXPECT_TRUE(Run_TickLock()->try_lock()) << "the tick lock was released";
  Run_TickLock()->unlock();
}

TEST_F(MainLoopTest, FreezeWhenInactiveSkipsUpdateAndDraw) {
  TickHarness h;
  InstallRecorders();
  Game_Options().freezeWhenInactive = true;
  Seam_Window().isActive = [] { return false; };
  h.RunTicks(1);
  EXPECT_TRUE(Logged("input"));
  EXPECT_FALSE(Logged("animation"));
  EXPECT_FALSE(Logged("draw room"));
}

TEST_F(MainLoopTest, PausedLoopRunsNoFrame) {
  TickHarness h;
  InstallRecorders();
  Run_SetPaused(true);
  h.RunTicks(2);
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(Run_Timing().tickCount, 2);
}

// The frame wait gives its spare time to the collector's free lists.
TEST_F(MainLoopTest, WaitDeletesObjectsWaitingOnTheFreeLists) {
  GC_FreeAll();
  TickHarness h;
  for (int i = 0; i < 3; ++i) GC_AllocObject(0, KIND_UNSET);
  GC_Step(0);
  ASSERT_EQ(GC_FreeListLength(OBJECT_KIND_STRUCT), 3);
  h.RunTicks(1);
  ASSERT_FALSE(h.Sleeps().empty());
  EXPECT_GT(h.Sleeps().front(), 0) << "the frame waited";
  EXPECT_EQ(GC_FreeListLength(OBJECT_KIND_STRUCT), 0);
  GC_FreeAll();
}
