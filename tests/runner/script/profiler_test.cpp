// The call profiler on a fake clock: the call tree, the merged report, the
// debugger's frame data with its reset, pausing, the dump interval and the
// compiled-function and built-in call hooks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/main_thread.h"
#include "runner/core/timing.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/code_link.h"
#include "runner/script/profiler.h"
#include "runner/script/script_api.h"

namespace fs = std::filesystem;

namespace {

int64_t g_now = 1000;
int64_t FakeClock() { return g_now; }

std::string g_console;
void CaptureConsole(const char* text) { g_console += text; }

void Nothing(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}
// A built-in that takes 7 µs of the fake clock.
void Slow(RValue*, CInstance*, CInstance*, int32_t, RValue*) { g_now += 7; }

int32_t IndexOf(const char* name) {
  int32_t id = -1;
  EXPECT_TRUE(Function_FindByName(name, &id)) << name;
  return id;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The report's rows by name: the text after the name.
std::vector<std::string> RowsNamed(const std::string& report, const std::string& name) {
  std::vector<std::string> rows;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + " ", 0) == 0) rows.push_back(line);
  return rows;
}

// Little-endian reads of the frame data.
struct Bytes {
  const std::vector<uint8_t>& data;
  size_t at = 0;
  template <typename T>
  T Read() {
    T value{};
    EXPECT_LE(at + sizeof(T), data.size());
    if (at + sizeof(T) <= data.size()) std::memcpy(&value, data.data() + at, sizeof(T));
    at += sizeof(T);
    return value;
  }
};

struct ProfilerTest : ::testing::Test {
  fs::path folder;

  void SetUp() override {
    MainThread::Claim();
    g_now = 1000;
    Timing_SetClockSource(&FakeClock);
    g_console.clear();
    Console_Settings().textHook = &CaptureConsole;
    Builtin_ClearAll();
    Builtin_Register("prof_nothing", &Nothing, 0);
    Builtin_Register("prof_slow", &Slow, 0);
    char pattern[] = "/tmp/zq_profiler_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    Profiler_Free();
    Builtin_ClearAll();
    Console_Settings().textHook = nullptr;
    Timing_SetClockSource(nullptr);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  static void InitRecording() {
    ProfilerSetup setup;
    Profiler_Init(setup);
    Profiler_SetEnabled(true);
  }
  void InitDumping(int32_t interval, const std::string& name = "report.txt") {
    const std::string file = (folder / name).string();
    ProfilerSetup setup;
    setup.dumpFile = file.c_str();
    setup.intervalSeconds = interval;
    setup.gameName = "ProfiledGame";
    Profiler_Init(setup);
  }
  // Calls a built-in the way compiled code does.
  static void CallByIndex(int32_t index) {
    RValue result{};
    result.kind = KIND_UNDEFINED;
    Builtin_CallByIndex(nullptr, nullptr, result, 0, index, nullptr);
  }
};

// Two "scripts" each calling the slow built-in: the built-in is a node under
// each of them (first use order, linked as siblings), and one merged row of
// the report with the calls and time of both.
TEST_F(ProfilerTest, TreeKeepsOneNodePerParentAndTheReportMergesThemIntoOneRow) {
  ScriptTable_Clear();  // code indices 5 and 6 name nothing
  InitDumping(0);
  const int32_t slow = IndexOf("prof_slow");
  for (int frame = 0; frame < 2; ++frame) {
    Profiler_BeginFrame();
    ASSERT_TRUE(Profiler_Active());
    Profiler_Push(PROFILER_CODE, 5);
    CallByIndex(slow);
    Profiler_Pop();
    Profiler_Push(PROFILER_CODE, 6);
    CallByIndex(slow);
    CallByIndex(slow);
    g_now += 3;
    Profiler_Pop();
    Profiler_EndFrame();
  }
  const std::vector<ProfilerNode>& nodes = Profiler_Nodes();
  ASSERT_EQ(nodes.size(), 5u);  // root, code 5, slow under 5, code 6, slow under 6
  const uint32_t slowKey = static_cast<uint32_t>(slow);
  EXPECT_EQ(nodes[0].firstChild, 1);
  EXPECT_EQ(nodes[1].key, (1u << 28) | 5u);
  EXPECT_EQ(nodes[1].nextSibling, 3);
  EXPECT_EQ(nodes[1].firstChild, 2);
  EXPECT_EQ(nodes[3].firstChild, 4);
  EXPECT_EQ(nodes[2].key, slowKey);
  EXPECT_EQ(nodes[4].key, slowKey);
  EXPECT_EQ(nodes[2].calls, 2);
  EXPECT_EQ(nodes[4].calls, 4);
  EXPECT_EQ(nodes[4].totalTime, 28);
  EXPECT_EQ(nodes[3].totalTime, 2 * (14 + 3));  // the parent includes its children

  Profiler_Dump();
  const std::string report = ReadFile(folder / "report.txt");
  EXPECT_EQ(report.rfind("ProfiledGame (Win32)\n\n", 0), 0u) << report;
  EXPECT_NE(report.find("Frame Count:                   2\n"), std::string::npos) << report;
  const std::vector<std::string> rows = RowsNamed(report, "prof_slow");
  ASSERT_EQ(rows.size(), 1u) << report;
  // 6 calls of 7 µs in 2 frames: 0.021 ms per frame, 0.007 per call, 3 per frame.
  EXPECT_NE(rows[0].find("0.021        0.007        3.000"), std::string::npos) << rows[0];
  EXPECT_NE(g_console.find("Dumping profile data to "), std::string::npos);
  // Rows by total time, largest first: the built-in (42 µs) before the
  // unnamed code rows (34 and 14 µs).
  EXPECT_LT(report.find("prof_slow"), report.find("<?>")) << report;
}

// The binary pull: counters, the tree and the per-frame record since the
// last pull; a pull with no new frame is a single 0.
TEST_F(ProfilerTest, FrameDataReportsOnlyTheFramesSinceTheLastPull) {
  InitRecording();
  const int32_t slow = IndexOf("prof_slow");
  auto frame = [&] {
    Profiler_BeginFrame();
    Profiler_BeginStep();
    CallByIndex(slow);
    Profiler_EndStep();
    g_now += 1;
    Profiler_EndFrame();
    g_now += 100;
  };
  frame();
  frame();
  std::vector<uint8_t> data;
  Profiler_WriteFrameData(&data);
  Bytes b{data};
  EXPECT_EQ(b.Read<int32_t>(), 2);       // frames
  EXPECT_EQ(b.Read<float>(), 0.0f);      // 16 µs of frames in whole ms
  EXPECT_EQ(b.Read<float>(), 0.0f);
  EXPECT_EQ(b.Read<float>(), 0.0f);      // one period of 108 µs
  ASSERT_EQ(b.Read<int32_t>(), 3);       // root, [DoAStep], prof_slow
  struct NodeOut {
    uint32_t id, calls, time;
    int32_t child, sibling;
  };
  std::vector<NodeOut> out;
  for (int i = 0; i < 3; ++i)
    out.push_back({b.Read<uint32_t>(), b.Read<uint32_t>(), b.Read<uint32_t>(), b.Read<int32_t>(), b.Read<int32_t>()});
  EXPECT_EQ(out[1].id, 6u * 100000u + 21u);
  EXPECT_EQ(out[1].calls, 2u);
  EXPECT_EQ(out[1].time, 14u);
  EXPECT_EQ(out[1].child, 2);
  EXPECT_EQ(out[2].id, static_cast<uint32_t>(slow));
  EXPECT_EQ(out[2].sibling, -1);
  ASSERT_EQ(b.Read<uint32_t>(), 1u);  // the per-frame record follows
  for (int f = 0; f < 2; ++f) {
    EXPECT_EQ(b.Read<int32_t>(), 8);  // frame time
    EXPECT_EQ(b.Read<int32_t>(), 7);  // step time
    ASSERT_EQ(b.Read<int32_t>(), 3);
    for (int i = 0; i < 3; ++i) {
      b.Read<int32_t>();
      EXPECT_EQ(b.Read<int32_t>(), i == 0 ? 0 : 7) << "frame time of node " << i;
      b.Read<int32_t>();
    }
  }
  EXPECT_EQ(b.at, data.size());

  data.clear();
  Profiler_WriteFrameData(&data);
  EXPECT_EQ(data, std::vector<uint8_t>(4, 0)) << "nothing since the pull";
  frame();
  data.clear();
  Profiler_WriteFrameData(&data);
  Bytes again{data};
  EXPECT_EQ(again.Read<int32_t>(), 1);
  again.Read<float>(), again.Read<float>(), again.Read<float>();
  EXPECT_EQ(again.Read<int32_t>(), 3) << "the tree started again from its root";
}

// Pausing, turning off and never turning on all keep the frame unmeasured:
// no frame counted, no block pushed through the call hooks.
TEST_F(ProfilerTest, PausedOrOffFramesRecordNothing) {
  const int32_t slow = IndexOf("prof_slow");
  struct Case {
    const char* what;
    bool enable, pause, disableInFrame;
  };
  const Case cases[] = {
      {"never enabled", false, false, false},
      {"paused", true, true, false},
      {"turned off inside the frame", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitRecording();
    Profiler_SetEnabled(c.enable);
    Profiler_SetPaused(c.pause);
    Profiler_BeginFrame();
    if (c.disableInFrame) Profiler_SetEnabled(false);
    EXPECT_FALSE(Profiler_Active());
    CallByIndex(slow);
    Profiler_EndFrame();
    EXPECT_EQ(Profiler_FrameCount(), 0);
    EXPECT_EQ(Profiler_Nodes().size(), 1u);
    std::vector<uint8_t> data;
    Profiler_WriteFrameData(&data);
    EXPECT_EQ(data, std::vector<uint8_t>(4, 0));
  }
  // Resuming takes effect at the next frame.
  Profiler_SetEnabled(true);
  Profiler_SetPaused(false);
  EXPECT_FALSE(Profiler_Active());
  Profiler_BeginFrame();
  EXPECT_TRUE(Profiler_Active());
}

// The file report is rewritten once the interval has passed, not before; an
// unopenable file prints the failure and profiling goes on.
TEST_F(ProfilerTest, DumpFollowsTheIntervalAndSurvivesAnUnopenableFile) {
  InitDumping(5);
  const fs::path report = folder / "report.txt";
  auto frame = [] {
    Profiler_BeginFrame();
    Profiler_EndFrame();
  };
  frame();  // the first frame starts the interval
  g_now += 5 * 1000000;
  frame();
  EXPECT_FALSE(fs::exists(report)) << "exactly the interval is not yet past it";
  g_now += 1;
  frame();
  EXPECT_TRUE(fs::exists(report));
  EXPECT_NE(ReadFile(report).find("Frame Count:                   3"), std::string::npos);

  InitDumping(1, "missing/folder/report.txt");
  frame();
  g_now += 2 * 1000000;
  frame();
  EXPECT_NE(g_console.find("...FAILED to open file\n"), std::string::npos);
  frame();
  EXPECT_EQ(Profiler_FrameCount(), 3);
  EXPECT_TRUE(Profiler_Active());
}

// Compiled functions open a block by their code index (their script table
// position) while profiling; an exception leaving them still closes it.
TEST_F(ProfilerTest, CompiledFunctionFramesAreBlocksOfTheirCodeIndex) {
  ScriptTable_Clear();
  auto outer = +[](CInstance*, CInstance*) {
    zq::ScriptFrame frame("fkl_Object_oProf_Step_0", nullptr);
    g_now += 2;
  };
  auto thrower = +[](CInstance*, CInstance*) {
    zq::ScriptFrame frame("fkl_Object_oProf_Step_1", nullptr);
    throw 1;
  };
  ScriptTable_Register("fkl_Object_oProf_Step_0", outer);
  ScriptTable_Register("fkl_Object_oProf_Step_1", thrower);
  ASSERT_TRUE(ScriptTable_Build());
  InitRecording();
  Profiler_BeginFrame();
  outer(nullptr, nullptr);
  EXPECT_THROW(thrower(nullptr, nullptr), int);
  outer(nullptr, nullptr);
  Profiler_EndFrame();
  const std::vector<ProfilerNode>& nodes = Profiler_Nodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[1].key, (1u << 28) | static_cast<uint32_t>(ScriptTable_Find("fkl_Object_oProf_Step_0")));
  EXPECT_EQ(nodes[1].calls, 2);
  EXPECT_EQ(nodes[1].totalTime, 4);
  EXPECT_EQ(nodes[2].calls, 1) << "the block closed on the way out";
  EXPECT_EQ(Profiler_KeyName(nodes[2].key), "fkl_Object_oProf_Step_1");
  EXPECT_EQ(Profiler_KeyName((6u << 28) | 21u), "[DoAStep]");
  EXPECT_EQ(Profiler_KeyName((6u << 28) | 27u), "<?>");
  ScriptTable_Clear();
}

}  // namespace
