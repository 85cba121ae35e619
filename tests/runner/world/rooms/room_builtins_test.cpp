// Room and game control built-ins on a loaded game run by the real main loop:
// game_end's exit code and its guard, room changes past the ends of the room
// order, the neighbours of a room, sleep's cap and game_change.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/timing.h"
#include "runner/script/builtins.h"
#include "runner/script/exception.h"
#include "runner/script/test_support.h"
#include "runner/world/rooms/room_builtins.h"
#include "runner/world/rooms/rooms_fixture.h"
#include "runner/world/run/debug_builtins.h"
#include "runner/world/run/runner.h"

namespace {

std::string g_console;
std::vector<int64_t> g_sleeps;

struct RoomBuiltinsTest : RoomsFixture {
  void SetUp() override {
    RoomsFixture::SetUp();
    Register_RoomControlFunctions();
    Runner_ExitCode = 0;
    Command_ResetGameEnd();
    g_console.clear();
    g_sleeps.clear();
    Console_Settings().textHook = [](const char* text) { g_console += text; };
  }
  void TearDown() override {
    Console_Settings().textHook = nullptr;
    Timing_SetSleepHook(nullptr);
    Command_ResetGameEnd();
    Runner_ExitCode = 0;
    RoomsFixture::TearDown();
  }

  // Calls a built-in by name; the result as a number (NaN when it is none).
  static double Call(const char* name, std::vector<RValue> args = {}) {
    RValue result = zqtest::CallBuiltinByName(name, std::move(args));
    const double number = result.Kind() == KIND_NUMBER ? result.val : std::numeric_limits<double>::quiet_NaN();
    RValue_Free(&result);
    return number;
  }

  // Rooms 0, 1 and 2 in the order 2, 0 (room 1 is a hole); room 2 holds a
  // stepping instance.
  static void LoadRooms(std::vector<int32_t> gameEnd = {}) {
    zqdata::RoomDef first;
    first.name = "rRtFirst";
    zqdata::RoomDef hole;
    hole.empty = true;
    zqdata::RoomDef second;
    second.name = "rRtSecond";
    second.instances = {rt::Placed(rt::oRtStep, 100001)};
    zqdata::DataFile file = Game({first, hole, second});
    file.header.roomOrder = {2, 0};
    file.gameEnd = std::move(gameEnd);
    LoadGame(file);
  }
};

}  // namespace

TEST_F(RoomBuiltinsTest, GameEndFromAStepEndsTheLoopWithItsExitCode) {
  TickHarness harness;
  InstallWorld();
  LoadRooms();
  rt::g_action = [](const std::string& what, CInstance*) {
    if (what == rt::kStep) Call("game_end", {zqtest::Number(3)});
  };
  Run_StartFirstRoom();
  ASSERT_TRUE(Run_IsRunning());

  harness.RunTicks(1);
  EXPECT_FALSE(Run_IsRunning());
  EXPECT_EQ(Runner_ExitCode, 3);
  EXPECT_NE(g_console.find("###game_end###3\n"), std::string::npos) << g_console;

  rt::g_action = nullptr;
  Call("game_end");  // no argument keeps the code
  EXPECT_EQ(Runner_ExitCode, 3);
  EXPECT_EQ(RoomChangeCode(), ROOM_CHANGE_END_GAME);
}

// A game-end script that calls game_end changes the exit code but neither
// runs the scripts again nor announces a second end.
TEST_F(RoomBuiltinsTest, GameEndInsideTheGameEndScriptsOnlySetsTheCode) {
  TickHarness harness;
  InstallWorld();
  LoadRooms({rt::Code("fkl_Room_rRtMoment")});
  rt::g_action = [](const std::string& what, CInstance*) {
    if (what == rt::kMoment) Call("game_end", {zqtest::Number(5)});
  };
  Run_StartFirstRoom();
  Call("game_end", {zqtest::Number(2)});
  EXPECT_EQ(rt::Only(rt::kMoment).size(), 1u);
  EXPECT_EQ(Runner_ExitCode, 5);
  EXPECT_EQ(RoomChangeCode(), ROOM_CHANGE_END_GAME);
  size_t announced = 0;
  for (size_t at = g_console.find("###game_end###"); at != std::string::npos;
       at = g_console.find("###game_end###", at + 1))
    ++announced;
  EXPECT_EQ(announced, 1u) << g_console;
  EXPECT_NE(g_console.find("###game_end###5\n"), std::string::npos) << g_console;
}

TEST_F(RoomBuiltinsTest, RoomChangesPastTheEndsOfTheOrderEndTheGame) {
  TickHarness harness;
  InstallWorld();
  LoadRooms();
  Run_StartFirstRoom();
  ASSERT_EQ(Run_CurrentRoom(), 2);

  struct Row {
    const char* builtin;
    int32_t room;  // the current room when called
    const char* error;
    int32_t code;
  };
  const Row rows[] = {
      {"room_goto_previous", 2, "Moving to previous room before the first room.", ROOM_CHANGE_ABORT},
      {"room_goto_next", 2, nullptr, 0},
      {"room_goto_next", 0, "Moving to next room after the last room.", ROOM_CHANGE_ABORT},
      {"room_goto_previous", 0, nullptr, 2},
      {"room_restart", 0, nullptr, 0},
  };
  for (const Row& row : rows) {
    if (Run_CurrentRoom() != row.room) {
      RoomChangeCode() = row.room;
      harness.RunTicks(1);
      ASSERT_EQ(Run_CurrentRoom(), row.room);
    }
    RoomChangeCode() = ROOM_CHANGE_NONE;
    if (row.error != nullptr) {
      EXPECT_EQ(zqtest::ExpectScriptError([&] { Call(row.builtin); }), row.error) << row.builtin;
    } else {
      zqtest::ExpectNoScriptError([&] { Call(row.builtin); });
    }
    EXPECT_EQ(RoomChangeCode(), row.code) << row.builtin << " in room " << row.room;
  }
  // A game that is ending takes no room change.
  RoomChangeCode() = ROOM_CHANGE_ABORT;
  Call("room_goto", {zqtest::Number(2)});
  EXPECT_EQ(RoomChangeCode(), ROOM_CHANGE_ABORT);
  EXPECT_NE(g_console.find("Unable to change room when exiting the game\n"), std::string::npos);
  harness.RunTicks(1);
  EXPECT_FALSE(Run_IsRunning());
}

TEST_F(RoomBuiltinsTest, NeighboursInTheRoomOrder) {
  TickHarness harness;
  InstallWorld();
  LoadRooms();
  struct Row {
    const char* builtin;
    double room;
    double expected;
  };
  const Row rows[] = {
      {"room_next", 2, 0},      {"room_previous", 0, 2}, {"room_next", 0, -1},     {"room_previous", 2, -1},
      {"room_next", 1, -1},     {"room_previous", 1, -1}, {"room_next", 99, -1},   {"room_previous", -3, -1},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Call(row.builtin, {zqtest::Number(row.room)}), row.expected) << row.builtin << "(" << row.room << ")";
}

TEST_F(RoomBuiltinsTest, RestartUnsupportedSleepAndScheduler) {
  LoadRooms();  // a game with the 2.x behaviour tells the debugger of a restart
  static std::vector<std::string> queued;
  queued.clear();
  Debug_SetDebuggerQueue([](int32_t, const char* text) { queued.emplace_back(text); });
  Call("game_restart");
  Debug_SetDebuggerQueue(nullptr);
  EXPECT_EQ(RoomChangeCode(), ROOM_CHANGE_RESTART);
  EXPECT_EQ(queued, std::vector<std::string>{"Game restarted"});
  EXPECT_EQ(Call("transition_exists", {zqtest::Number(0)}), -1);
  EXPECT_EQ(Call("transition_define", {zqtest::Number(1), zqtest::String("x")}), -1);

  Timing_SetSleepHook([](int64_t microseconds, bool precise) {
    EXPECT_FALSE(precise);
    g_sleeps.push_back(microseconds);
  });
  for (double ms : {5000.0, 2.5, 0.0, -4.0}) Call("sleep", {zqtest::Number(ms)});
  EXPECT_EQ(g_sleeps, (std::vector<int64_t>{3000000, 2500})) << "nothing sleeps for 0 or less";

  Runner_ResetState();
  EXPECT_EQ(Call("scheduler_resolution_get"), -1);
  Call("scheduler_resolution_set", {zqtest::Number(2)});
  EXPECT_EQ(Call("scheduler_resolution_get"), 2);
  Call("scheduler_resolution_set", {zqtest::Number(0)});
  EXPECT_EQ(Call("scheduler_resolution_get"), -1);
  Runner_ResetState();
}

// The copy started is this program; its arguments make it a run of no
// tests. A folder that does not exist stops the start, and the game goes on.
TEST_F(RoomBuiltinsTest, GameChangeEndsTheGameOnlyWhenTheCopyStarted) {
  const std::string folder = "/tmp";
  Call("game_change",
       {zqtest::String("/tmp/zq_no_such_folder_for_game_change"), zqtest::String("--gtest_filter=None.None")});
  EXPECT_EQ(RoomChangeCode(), ROOM_CHANGE_NONE);
  EXPECT_NE(g_console.find("CreateProcess() failed with error code: 0x"), std::string::npos) << g_console;

  Call("game_change", {zqtest::String(folder.c_str()), zqtest::String("--gtest_filter=None.None")});
  EXPECT_EQ(RoomChangeCode(), ROOM_CHANGE_END_GAME);
  EXPECT_NE(g_console.find("Setting workingdir to " + folder + "\n"), std::string::npos) << g_console;
}
