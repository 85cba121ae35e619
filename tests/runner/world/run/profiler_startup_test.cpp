// The profiler as a user reaches it: the runner started on a written data
// file with "-profiledump <name> <seconds>", a placed instance whose step
// event calls two scripts that both call one built-in by its registered
// name, a few frames of the real loop, and the report written at exit into
// the save area with that built-in on one row.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "runner/core/main_thread.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/code_link.h"
#include "runner/script/profiler.h"
#include "runner/script/script_api.h"
#include "runner/script/vm.h"
#include "runner/world/events/event_types.h"
#include "runner/world/run/headless_start.h"
#include "runner/world/run/main_loop.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kGameName = "zq_profiled_game";
constexpr const char* kStepName = "fkl_Object_oProfiled_Step_0";
constexpr const char* kScriptA = "fkl_Script_profiled_a";
constexpr const char* kScriptB = "fkl_Script_profiled_b";

// Calls "abs" by its registry index, as compiled code does.
void CallAbs(int times) {
  int32_t id = -1;
  ASSERT_TRUE(Function_FindByName("abs", &id));
  for (int i = 0; i < times; ++i) {
    zq::Value argument(-2.0);
    RValue* args[] = {&argument};
    zq::Value result;
    Builtin_CallByIndex(nullptr, nullptr, result, 1, id, args);
    EXPECT_EQ(result.Real(), 2.0);
  }
}

RValue& ScriptA(CInstance* self, CInstance*, RValue& result, int, RValue**) {
  zq::ScriptFrame frame(kScriptA, self);
  CallAbs(1);
  return result;
}
RValue& ScriptB(CInstance* self, CInstance*, RValue& result, int, RValue**) {
  zq::ScriptFrame frame(kScriptB, self);
  CallAbs(2);
  return result;
}
void ProfiledStep(CInstance* self, CInstance* other) {
  zq::ScriptFrame frame(kStepName, self);
  zq::Value result;
  ScriptA(self, other, result, 0, nullptr);
  ScriptB(self, other, result, 0, nullptr);
}

void EnsureGameFunctions() {
  ScriptTable_Build(nullptr);
  if (ScriptTable_Find(kStepName) >= 0) return;
  ScriptTable_Register(kStepName, &ProfiledStep);
  ScriptTable_Register(kScriptA, &ScriptA);
  ScriptTable_Register(kScriptB, &ScriptB);
  const char* error = nullptr;
  ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
}

zqdata::DataFile ProfiledGame() {
  zqdata::DataFile file;
  file.header.gameName = kGameName;
  file.header.lastInstanceId = 100100;
  zqdata::ObjectDef object;
  object.name = "oProfiled";
  object.events = {{EVENT_STEP, 0}};
  file.objects.push_back(object);
  zqdata::RoomDef room;
  room.name = "rProfiled";
  zqdata::RoomInstanceDef placed;
  placed.object = 0;
  placed.id = 100001;
  room.instances.push_back(placed);
  file.rooms.push_back(room);
  file.header.roomOrder = {0};
  return file;
}

std::vector<std::string> RowsNamed(const std::string& report, const std::string& name) {
  std::vector<std::string> rows;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + " ", 0) == 0) rows.push_back(line);
  return rows;
}

struct ProfilerStartup : ::testing::Test {
  fs::path folder;
  std::string oldXdg;
  bool hadXdg = false;
  bool running = false;

  void SetUp() override {
    MainThread::Claim();
    char pattern[] = "/tmp/zq_profiler_startup_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    if (const char* xdg = getenv("XDG_DATA_HOME")) {
      hadXdg = true;
      oldXdg = xdg;
    }
    setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
    EnsureGameFunctions();
    std::string error;
    ASSERT_TRUE(ProfiledGame().WriteFile((folder / "game.win").string(), &error)) << error;
  }
  void TearDown() override {
    if (running) zqtest::StopRunner();
    if (hadXdg)
      setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  void Start(const std::vector<std::string>& options) {
    zqtest::StartRunnerHeadless((folder / "game.win").string(), options, &running);
  }
  static void Frames(int n) {
    Run_SetFrameWaitEnabled(false);
    for (int i = 0; i < n; ++i) MainLoop_Tick();
    Run_SetFrameWaitEnabled(true);
  }
};

TEST_F(ProfilerStartup, ReportAtExitMergesTheBuiltInCalledFromTwoScripts) {
  Start({"-profiledump", "prof.txt", "300"});
  ASSERT_TRUE(Profiler_Initialised());
  ASSERT_TRUE(Profiler_Enabled()) << "a dump file turns the profiler on";
  const VMProfilerHooks& vm = VM_ProfilerHooks();
  EXPECT_TRUE(vm.active == &Profiler_Active && vm.begin == &Profiler_Push && vm.end == &Profiler_Pop)
      << "the interpreter's calls are measured too";
  Frames(4);

  // "abs" is one node under each script, and the step event is a node of
  // the step section.
  int absNodes = 0;
  int32_t absIndex = -1;
  ASSERT_TRUE(Function_FindByName("abs", &absIndex));
  for (const ProfilerNode& node : Profiler_Nodes()) absNodes += node.key == static_cast<uint32_t>(absIndex);
  EXPECT_EQ(absNodes, 2);

  zqtest::StopRunner();  // the exit dump runs while the names still exist
  running = false;
  const fs::path report = folder / "xdg" / kGameName / "prof.txt";
  ASSERT_TRUE(fs::exists(report)) << "a name without a folder goes to the save area";
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  const std::string body = text.str();
  EXPECT_EQ(body.rfind(std::string(kGameName) + " (Win32)\n\n", 0), 0u) << body;
  EXPECT_NE(body.find("Frame Count:                   4\n"), std::string::npos) << body;
  const std::vector<std::string> abs = RowsNamed(body, "abs");
  ASSERT_EQ(abs.size(), 1u) << body;
  EXPECT_EQ(abs[0].substr(abs[0].size() - 5), "3.000") << "three calls a frame: " << abs[0];
  for (const char* name : {kScriptA, kScriptB, kStepName, "[DoAStep]"}) {
    const std::vector<std::string> rows = RowsNamed(body, name);
    ASSERT_EQ(rows.size(), 1u) << name << "\n" << body;
    EXPECT_EQ(rows[0].substr(rows[0].size() - 5), "1.000") << rows[0];
  }
}

// Without the option the profiler waits for the debugger: no frame is
// measured and the call hooks stay off.
TEST_F(ProfilerStartup, WithoutTheOptionNothingIsMeasured) {
  Start({});
  ASSERT_TRUE(Profiler_Initialised());
  EXPECT_FALSE(Profiler_Enabled());
  Frames(2);
  EXPECT_FALSE(Profiler_Active());
  EXPECT_EQ(Profiler_FrameCount(), 0);
  EXPECT_EQ(Profiler_Nodes().size(), 1u);
}

}  // namespace
