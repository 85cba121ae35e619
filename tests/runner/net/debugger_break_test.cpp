// Breakpoints and steps that stop compiled scripts: a debugger on loopback
// sets a breakpoint on a line of a linked test script, sees the game paused
// there in its status reply, steps (into, over, out) and resumes, and the
// script runs to its end. Also the code-data reply's scripts and time lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "debugger_client.h"
#include "runner/net/debugger_code.h"
#include "runner/net/debugger_link.h"
#include "runner/net/debugger_packet.h"
#include "runner/script/code.h"
#include "runner/script/code_link.h"
#include "runner/script/event_context.h"
#include "runner/script/script.h"
#include "runner/script/script_api.h"
#include "runner/script/stack_trace.h"
#include "runner/script/test_support.h"
#include "runner/script/vm_assembler.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/run/main_loop.h"

namespace {

// Where the scripts below have got to: a pause at line 1 sees 0, at line 2
// sees 1, at line 20 (the inner script) sees 2, at line 3 sees 20.
std::atomic<int> g_progress{0};

}  // namespace

ZQ_SCRIPT(dbg_break_inner) {
  ZQ_LINE(20);
  g_progress = 20;
  return result;
}

ZQ_SCRIPT(dbg_break_outer) {
  ZQ_LINE(1);
  g_progress = 1;
  ZQ_LINE(2);
  g_progress = 2;
  zq::CallScript(fkl_Script_dbg_break_inner, self, other);
  ZQ_LINE(3);
  g_progress = 3;
  return result;
}

namespace {

using debugtest::Client;
using debugtest::Clock;
using debugtest::Request;
using debugtest::RequestWriter;

struct DebuggerBreakTest : ScriptRuntimeFixture {
  int32_t outer = -1, inner = -1;  // code positions
  std::unique_ptr<Client> client;

  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    for (VarRef** ref = zq::LinkedVariables(); *ref != nullptr; ++ref) (*ref)->id = -1;
    ASSERT_EQ(zq::LinkCompiledCode(0, 0), CODELINK_OK) << CodeLink_LastError();
    Code_FreeTable();
    inner = Code_Add(ScriptTable_Find("fkl_Script_dbg_break_inner"), 0);
    outer = Code_Add(ScriptTable_Find("fkl_Script_dbg_break_outer"), 0);
    ASSERT_TRUE(Debug_StartServer(0));
    client = std::make_unique<Client>(Debug_ServerPort());
    ASSERT_TRUE(client->Connected());
    // The code data first, as a debugger asks for it.
    client->Send(Request(2));
    ASSERT_FALSE(client->Reply().empty());
  }
  void TearDown() override {
    client.reset();
    Debug_StopServer();
    Run_SetPaused(false);
    Code_FreeTable();
    Script_Clear();
    Event_TimelineHooks() = TimelineHooks{};
    Runner_NameLookups().timeLineName = nullptr;
    ScriptRuntimeFixture::TearDown();
  }

  void SetBreakpoint(int32_t position, int32_t line) {
    RequestWriter set(9);
    set.U32(0);  // not read
    set.U32(1);
    set.U64(DebugCode_LineAddress(position, line));
    set.U32(1);
    client->Send(set.Packet());
    client->Send(Request(1, {0, 0}));
    ASSERT_FALSE(client->Reply().empty());
  }
};

uint32_t PausedIn(const std::vector<uint8_t>& status) {
  uint32_t paused = 0xFFu;
  if (status.size() >= 16) std::memcpy(&paused, status.data() + 12, 4);
  return paused;
}

// The debugger's side while the script runs on the test's thread: after each
// pause it notes how far the script got and sends the next command. It never
// ticks the link: the paused script services it.
std::vector<int> Drive(Client& client, const std::vector<std::vector<uint8_t>>& afterEachPause) {
  std::vector<int> seen;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (const std::vector<uint8_t>& command : afterEachPause) {
    for (;;) {
      if (Clock::now() > deadline) {
        client.Close();  // the link resumes the game when its debugger goes
        return seen;
      }
      client.Send(Request(1, {0, 0}));
      const std::vector<uint8_t> status = client.Reply(/*tick=*/false);
      if (status.empty()) return seen;
      if (PausedIn(status) == 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    seen.push_back(g_progress);
    client.Send(command);
  }
  return seen;
}

TEST_F(DebuggerBreakTest, ABreakpointStopsTheScriptAtItsLineAndStepsMoveOn) {
  // The line hook stays off until there is something to stop at.
  EXPECT_FALSE(g_zqLineHookArmed);

  const std::vector<uint8_t> resume = Request(4);
  const std::vector<uint8_t> into = Request(6, {0}), over = Request(6, {1}), out = Request(6, {2});
  struct Case {
    const char* label;
    bool inInner;
    int32_t line;
    std::vector<std::vector<uint8_t>> commands;
    std::vector<int> progressAtPauses;
  } cases[] = {
      {"break and resume", false, 2, {resume}, {1}},
      {"step into the call", false, 2, {into, resume}, {1, 2}},
      {"step over the call", false, 2, {over, resume}, {1, 20}},
      {"step out of the inner script", true, 20, {out, resume}, {2, 20}},
      {"steps line by line", false, 1, {into, into, into, into}, {0, 1, 2, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetBreakpoint(c.inInner ? inner : outer, c.line);
    EXPECT_TRUE(g_zqLineHookArmed);
    g_progress = 0;
    std::vector<int> seen;
    std::thread debugger([&] { seen = Drive(*client, c.commands); });
    RValue result{};
    fkl_Script_dbg_break_outer(nullptr, nullptr, result, 0, nullptr);
    // The script ran to its end; the last step's frame-end pause, if any,
    // is the frame loop's business.
    EXPECT_EQ(g_progress, 3);
    debugger.join();
    EXPECT_EQ(seen, c.progressAtPauses);
    client->Send(Request(4));
    // Clear the breakpoint for the next case.
    RequestWriter clear(9);
    clear.U32(0);
    clear.U32(1);
    clear.U64(DebugCode_LineAddress(c.inInner ? inner : outer, c.line));
    clear.U32(0);
    client->Send(clear.Packet());
    client->Send(Request(1, {0, 0}));
    EXPECT_EQ(PausedIn(client->Reply()), 0u);
    EXPECT_FALSE(g_zqLineHookArmed);
  }
}

TEST_F(DebuggerBreakTest, ABreakpointElsewhereOrADebuggerThatLeavesLetsTheScriptRun) {
  // A breakpoint on a line the script never reaches.
  SetBreakpoint(outer, 7);
  g_progress = 0;
  RValue result{};
  fkl_Script_dbg_break_outer(nullptr, nullptr, result, 0, nullptr);
  EXPECT_EQ(g_progress, 3);

  // Paused at a breakpoint, the debugger goes away: the script resumes.
  SetBreakpoint(outer, 3);
  g_progress = 0;
  std::thread debugger([&] {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (g_progress < 20 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    client->Close();
  });
  fkl_Script_dbg_break_outer(nullptr, nullptr, result, 0, nullptr);
  debugger.join();
  EXPECT_EQ(g_progress, 3);
  EXPECT_FALSE(Debug_IsConnected());
  EXPECT_FALSE(Debug_IsPaused());
  EXPECT_FALSE(g_zqLineHookArmed);
}

// Reads the code-data reply up to its time lines.
class CodeData : public DebugReader {
 public:
  explicit CodeData(const std::vector<uint8_t>& reply) : DebugReader(reply.data(), reply.size()) {}
  uint32_t Word() {
    uint32_t v = 0xDEADDEADu;
    EXPECT_TRUE(U32(&v));
    return v;
  }
  uint64_t Wide() {
    uint64_t v = 0;
    EXPECT_TRUE(U64(&v));
    return v;
  }
  std::string Text() {
    std::string s;
    EXPECT_TRUE(String(&s));
    return s;
  }
};

TEST_F(DebuggerBreakTest, CodeDataListsEachScriptAndTimeLineMomentAtItsCodeObject) {
  // The script list in the other order from the code objects.
  const ScriptLoadRecord records[] = {{"dbg_break_outer", ScriptTable_Find("fkl_Script_dbg_break_outer")},
                                      {"dbg_break_inner", ScriptTable_Find("fkl_Script_dbg_break_inner")}};
  Script_Load(records, 2);
  for (int32_t i = 0; i < Script_Count(); ++i) ASSERT_TRUE(Script_ByIndex(i)->Prepare());
  // Two time lines: moments at steps 0 and 30 running the scripts, and none.
  Event_TimelineHooks().count = [] { return 2; };
  Event_TimelineHooks().moment = [](int32_t t, int32_t m, uintptr_t* value, int32_t* time) {
    if (t != 0 || m > 1) return false;
    *value = (static_cast<uintptr_t>(m == 0 ? 1 : 0) << 1) | 1u;  // script index, bit 0 set
    *time = m * 30;
    return true;
  };
  Runner_NameLookups().timeLineName = [](int32_t t) -> const char* { return t == 0 ? "tlIntro" : "tlEmpty"; };

  client->Send(Request(2));
  const std::vector<uint8_t> reply = client->Reply();
  CodeData r(reply);
  r.Word();
  r.Word();
  EXPECT_EQ(r.Word(), 2u);
  EXPECT_EQ(r.Word(), 0x5645525Fu);
  r.Word();
  r.Word();
  EXPECT_EQ(r.Word(), 0x434F4445u);
  const uint32_t codes = r.Word();
  for (uint32_t i = 0; i < codes; ++i) {
    r.Word();
    r.Text();
  }
  EXPECT_EQ(r.Word(), 0x4F424A5Fu);
  ASSERT_EQ(r.Word(), 0u);  // no objects
  EXPECT_EQ(r.Word(), 0x53435254u);
  ASSERT_EQ(r.Word(), 2u);
  for (int32_t position : {outer, inner}) {
    EXPECT_EQ(r.Word(), static_cast<uint32_t>(position));
    const uint64_t start = r.Wide();
    EXPECT_EQ(start, DebugCode_WordAddress(position));
    EXPECT_EQ(r.Wide(), start + 4ull * kDebugCodeLines);
    r.Text();
  }
  EXPECT_EQ(r.Word(), 0x46554E43u);
  const uint32_t builtins = r.Word();
  for (uint32_t i = 0; i < builtins; ++i) r.Text();
  const uint32_t named = r.Word();
  for (uint32_t i = 0; i < named; ++i) {
    r.Word();
    r.Text();
  }
  EXPECT_EQ(r.Word(), 0x43434F44u);
  ASSERT_EQ(r.Word(), 0u);  // no rooms
  EXPECT_EQ(r.Word(), 0x544D4C4Eu);
  ASSERT_EQ(r.Word(), 2u);
  EXPECT_EQ(r.Text(), "tlIntro");
  ASSERT_EQ(r.Word(), 2u);
  for (auto [time, position] : {std::pair{0, inner}, {30, outer}}) {
    EXPECT_EQ(static_cast<int32_t>(r.Word()), time);
    EXPECT_EQ(r.Word(), static_cast<uint32_t>(position));
    EXPECT_EQ(r.Wide(), DebugCode_WordAddress(position));
  }
  EXPECT_EQ(r.Text(), "tlEmpty");
  EXPECT_EQ(r.Word(), 0u);
  EXPECT_EQ(r.Remaining(), 0u);
}

}  // namespace

namespace {

// The bytes of a breakpoint condition: one watch's layout with no names.
std::vector<uint8_t> Condition(const vmasm::Asm& program) {
  DebugReply out;
  const std::vector<uint8_t> code = program.Bytes();
  out.U32(static_cast<uint32_t>(code.size()));
  out.Raw(code.data(), code.size());
  for (int k = 0; k < 3; ++k) out.U32(0);
  return out.Bytes();
}

TEST_F(DebuggerBreakTest, AConditionDecidesWhetherItsBreakpointPauses) {
  // Conditions travel only with a debug build: a companion with an empty
  // code-index table makes this one.
  DebugReply companion;
  companion.Raw("FORM", 4);
  companion.U32(16);
  companion.Raw("DBGI", 4);
  companion.U32(8);
  companion.U32(0);
  companion.U32(0);
  ASSERT_TRUE(GameFile_SetDebugCompanion(companion.Bytes().data(), companion.Bytes().size()));
  using vmasm::Asm;
  Asm one, zero, fails, half;
  one.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE);
  zero.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE);
  half.PushD(0.5).Conv(VM_DOUBLE, VM_VARIABLE);
  fails.PushI(1).PushI(0).Bin(VMOP_DIV, VM_INT32, VM_INT32).Conv(VM_INT32, VM_VARIABLE);
  const struct {
    const char* label;
    Asm program;
    bool pauses;
  } cases[] = {{"yields 1", one, true}, {"yields 0", zero, false}, {"yields 0.5", half, false}, {"fails", fails, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> condition = Condition(c.program);
    RequestWriter set(9);
    set.U32(0);
    set.U32(1);
    set.U64(DebugCode_LineAddress(outer, 2));
    set.U32(1);
    set.U32(static_cast<uint32_t>(condition.size()));
    set.Raw(condition.data(), condition.size());
    client->Send(set.Packet());
    client->Send(Request(1, {0, 0}));
    ASSERT_FALSE(client->Reply().empty());
    g_progress = 0;
    std::vector<int> seen;
    std::atomic<bool> done{false};
    // A pause is seen and resumed; without one the script simply ends.
    std::thread debugger([&] {
      const auto deadline = Clock::now() + std::chrono::seconds(5);
      while (!done && Clock::now() < deadline) {
        if (Debug_IsPaused()) {
          client->Send(Request(1, {0, 0}));
          const std::vector<uint8_t> status = client->Reply(/*tick=*/false);
          if (PausedIn(status) == 1) {
            seen.push_back(g_progress);
            client->Send(Request(4));
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    RValue result{};
    fkl_Script_dbg_break_outer(nullptr, nullptr, result, 0, nullptr);
    done = true;
    debugger.join();
    EXPECT_EQ(g_progress, 3);
    EXPECT_EQ(seen, c.pauses ? std::vector<int>{1} : std::vector<int>{});
    EXPECT_FALSE(Error_State().gameAborted);
  }
  GameFile_SetDebugCompanion(nullptr, 0);
}

}  // namespace
