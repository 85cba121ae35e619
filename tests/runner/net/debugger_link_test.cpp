// The debugger link over loopback: a client gets its status reply, requests
// may arrive in pieces, a bad header ends the connection, breakpoints only
// ever patch the link's own code words, announcing keeps its period, and the
// command line turns the link on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "debugger_client.h"
#include "runner/core/timing.h"
#include "runner/net/debugger_code.h"
#include "runner/net/debugger_link.h"
#include "runner/net/debugger_packet.h"
#include "runner/script/breakpoints.h"
#include "runner/script/code.h"
#include "runner/script/profiler.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/seams.h"

namespace {

using debugtest::Client;
using debugtest::Clock;
using debugtest::Request;

struct Status {
  uint32_t command = 0, paused = 0, echo = 0;
  std::string console;
  std::vector<uint8_t> profile;  // the profiler's data after the console text
};

Status ReadStatus(const std::vector<uint8_t>& reply) {
  Status s;
  DebugReader r(reply.data(), reply.size());
  uint32_t magic = 0, length = 0, memory = 0, textSize = 0;
  int32_t average = 0;
  uint64_t pools = 0;
  EXPECT_TRUE(r.U32(&magic) && r.U32(&length) && r.U32(&s.command) && r.U32(&s.paused) && r.U32(&s.echo) &&
              r.S32(&average) && r.U32(&memory) && r.U64(&pools) && r.U32(&textSize));
  EXPECT_EQ(magic, DEBUG_PACKET_MAGIC);
  EXPECT_EQ(length, reply.size());
  const size_t textAt = reply.size() - r.Remaining();
  EXPECT_TRUE(textSize > 0 && r.Skip(textSize));
  if (r.Failed()) return s;
  s.console.assign(reinterpret_cast<const char*>(reply.data() + textAt), textSize - 1);
  s.profile.assign(reply.end() - static_cast<std::ptrdiff_t>(r.Remaining()), reply.end());
  EXPECT_GE(s.profile.size(), 4u) << "the profiler's data closes the reply";
  return s;
}

struct DebuggerLinkTest : ::testing::Test {
  void SetUp() override {
    Code_FreeTable();
    ASSERT_TRUE(Debug_StartServer(0));
  }
  void TearDown() override {
    Debug_StopServer();
    Run_SetPaused(false);
    Code_FreeTable();
    Timing_SetClockSource(nullptr);
  }
};

TEST(DebuggerLinkOff, WithoutAServerEveryHookIsQuiet) {
  EXPECT_FALSE(Debug_ServerExists());
  Debug_Tick();
  Debug_ApplyBreakpoints();
  EXPECT_FALSE(Debug_IsConnected());
  EXPECT_EQ(Debug_ServerPort(), 0);
}

TEST_F(DebuggerLinkTest, ClientOnLoopbackGetsTheStatusReplyEvenInPieces) {
  Client client(Debug_ServerPort());
  ASSERT_TRUE(client.Connected());
  const std::vector<uint8_t> status = Request(1, {0x1234u, 0});
  // The request arrives in two writes with frames between them.
  client.Send(std::vector<uint8_t>(status.begin(), status.begin() + 10));
  for (int i = 0; i < 3; ++i) Debug_Tick();
  EXPECT_TRUE(Debug_IsConnected());
  client.Send(std::vector<uint8_t>(status.begin() + 10, status.end()));
  Status s = ReadStatus(client.Reply());
  EXPECT_EQ(s.command, 1u);
  EXPECT_EQ(s.paused, 0u);
  EXPECT_EQ(s.echo, 0x1234u);
  // Console output since the link started comes along, once.
  EXPECT_NE(s.console.find("Debugger connected\n"), std::string::npos) << s.console;

  // Pause, then two requests in one write: both answered, in order.
  client.Send(Request(3));
  std::vector<uint8_t> two = Request(1, {7, 0});
  const std::vector<uint8_t> second = Request(1, {8, 0});
  two.insert(two.end(), second.begin(), second.end());
  client.Send(two);
  s = ReadStatus(client.Reply());
  EXPECT_EQ(s.paused, 1u);
  EXPECT_EQ(s.echo, 7u);
  EXPECT_TRUE(Run_IsPaused());
  EXPECT_EQ(s.console.find("Debugger connected"), std::string::npos);
  EXPECT_EQ(ReadStatus(client.Reply()).echo, 8u);

  // Resume.
  client.Send(Request(4));
  client.Send(Request(1, {9, 0}));
  EXPECT_EQ(ReadStatus(client.Reply()).paused, 0u);
  EXPECT_FALSE(Run_IsPaused());
}

// Status flag bit 0 switches the profiler; each status reply carries what it
// measured since the previous one, and pausing the game pauses it.
TEST_F(DebuggerLinkTest, StatusSwitchesTheProfilerAndCarriesItsFrames) {
  Profiler_Init(ProfilerSetup{});
  Client client(Debug_ServerPort());
  client.Send(Request(1, {1, 1}));
  Status s = ReadStatus(client.Reply());
  EXPECT_EQ(s.profile, std::vector<uint8_t>(4, 0)) << "no frame measured yet";
  EXPECT_TRUE(Profiler_Enabled());
  for (int i = 0; i < 3; ++i) {
    Profiler_BeginFrame();
    Profiler_BeginStep();
    Profiler_EndStep();
    Profiler_EndFrame();
  }
  client.Send(Request(1, {2, 1}));
  s = ReadStatus(client.Reply());
  ASSERT_GE(s.profile.size(), 8u);
  int32_t frames = 0, nodes = 0;
  std::memcpy(&frames, s.profile.data(), 4);
  std::memcpy(&nodes, s.profile.data() + 16, 4);
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(nodes, 2) << "the root and the step";

  client.Send(Request(3));  // pause: the profiler pauses with the game
  client.Send(Request(1, {3, 1}));
  ReadStatus(client.Reply());
  EXPECT_TRUE(Profiler_Paused());
  Profiler_BeginFrame();
  EXPECT_FALSE(Profiler_Active());
  client.Send(Request(4));
  client.Send(Request(1, {4, 0}));  // bit 0 clear turns it off
  ReadStatus(client.Reply());
  EXPECT_FALSE(Profiler_Paused());
  EXPECT_FALSE(Profiler_Enabled());
  Profiler_Free();
}

TEST_F(DebuggerLinkTest, AStepRunsOneFrameThenPausesAgain) {
  Client client(Debug_ServerPort());
  client.Send(Request(3));
  client.Send(Request(1, {1, 0}));
  ASSERT_EQ(ReadStatus(client.Reply()).paused, 1u);
  // Step and status in one write, so one tick serves both.
  std::vector<uint8_t> step = Request(6, {0});
  const std::vector<uint8_t> status = Request(1, {2, 0});
  step.insert(step.end(), status.begin(), status.end());
  client.Send(step);
  // The step's own tick lets the next frame run...
  EXPECT_EQ(ReadStatus(client.Reply()).paused, 0u);
  // ...and the tick after that frame pauses again.
  Debug_Tick();
  EXPECT_TRUE(Debug_IsPaused());
  EXPECT_TRUE(Run_IsPaused());
}

TEST_F(DebuggerLinkTest, ABadHeaderOrAnOversizedLengthEndsTheConnection) {
  {
    Client client(Debug_ServerPort());
    std::vector<uint8_t> bad = Request(1, {0, 0});
    bad[0] ^= 0xFF;
    client.Send(bad);
    EXPECT_TRUE(client.ClosedByLink());
  }
  Debug_Tick();
  EXPECT_FALSE(Debug_IsConnected());
  Client client(Debug_ServerPort());
  std::vector<uint8_t> huge = Request(1, {0, 0});
  const uint32_t length = 0x7FFFFFFFu;
  std::memcpy(huge.data() + 8, &length, 4);
  client.Send(huge);
  EXPECT_TRUE(client.ClosedByLink());
}

TEST_F(DebuggerLinkTest, BreakpointsPatchOnlyTheLinksOwnCodeWords) {
  Code_Add(-1, 0);
  Code_Add(-1, 0);
  DebugCode_RebuildWords();
  ASSERT_EQ(DebugCode_WordCount(), 2);
  const uint64_t good = DebugCode_WordAddress(1);
  uint32_t victim = 0x12345678u;
  const auto victimAddress = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&victim));

  Client client(Debug_ServerPort());
  DebugReply set;
  set.U32(DEBUG_PACKET_MAGIC);
  set.U32(DEBUG_PACKET_SECOND_WORD);
  set.U32(0);
  set.U32(9);
  set.U32(0);  // not read
  // The victim's own address, inside a word, below the first code object,
  // past the last one and past the last line of a code object.
  const uint64_t addresses[] = {victimAddress,
                                good + 2,
                                DebugCode_WordAddress(0) - 4,
                                DebugCode_WordAddress(0) + 8ull * kDebugCodeLines,
                                DebugCode_LineAddress(1, kDebugCodeLines - 1) + 4,
                                good};
  set.U32(6);
  for (uint64_t a : addresses) {
    set.U64(a);
    set.U32(1);
  }
  set.PatchU32(8, static_cast<uint32_t>(set.Bytes().size()));
  client.Send(set.Bytes());
  // The reply to a later request shows the breakpoints were read.
  client.Send(Request(1, {0, 0}));
  ASSERT_FALSE(client.Reply().empty());
  Debug_ApplyBreakpoints();
  Debug_Tick();

  EXPECT_EQ(victim, 0x12345678u);
  EXPECT_EQ(*DebugCode_FindWord(good), 0xFFFF0000u);
  int used = 0;
  for (int32_t i = 0; i < kBreakpointCount; ++i) used += DebugBreakpointTable()[i].address != kBreakpointFree;
  EXPECT_EQ(used, 1);
}

TEST_F(DebuggerLinkTest, LeavingRestoresCodeWordsAndUnpauses) {
  Code_Add(-1, 0);
  DebugCode_RebuildWords();
  const uint64_t address = DebugCode_WordAddress(0);
  {
    Client client(Debug_ServerPort());
    DebugReply set;
    set.U32(DEBUG_PACKET_MAGIC);
    set.U32(DEBUG_PACKET_SECOND_WORD);
    set.U32(16 + 4 + 4 + 12);
    set.U32(9);
    set.U32(0);
    set.U32(1);
    set.U64(address);
    set.U32(1);
    client.Send(set.Bytes());
    client.Send(Request(3));
    client.Send(Request(1, {0, 0}));
    ASSERT_EQ(ReadStatus(client.Reply()).paused, 1u);
    EXPECT_EQ(*DebugCode_FindWord(address), 0xFFFF0000u);
  }
  for (int i = 0; i < 200 && Debug_IsConnected(); ++i) {
    Debug_Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(Debug_IsConnected());
  EXPECT_FALSE(Run_IsPaused());
  EXPECT_EQ(*DebugCode_FindWord(address), 0u);
  EXPECT_EQ(DebugBreakpointTable()[0].address, kBreakpointFree);
}

int64_t g_now = 0;

TEST_F(DebuggerLinkTest, AnnouncesOnLoopbackAtMostEvery500Milliseconds) {
  const int listener = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size);
  g_now = 10000000;
  Timing_SetClockSource([] { return g_now; });
  Debug_SetPingPort(ntohs(addr.sin_port));
  // 2 s of frames at 100 ms: pings at 0, 500, 1000, 1500 and 2000 ms.
  for (int frame = 0; frame <= 20; ++frame) {
    Debug_Tick();
    g_now += 100000;
  }
  int pings = 0;
  char text[64];
  for (ssize_t n; (n = recv(listener, text, sizeof text, 0)) > 0;) {
    EXPECT_EQ(std::string(text, static_cast<size_t>(n)), "FKR:Ping");
    ++pings;
  }
  close(listener);
  EXPECT_EQ(pings, 5);
}

TEST(DebuggerLinkStart, TheCommandLineTurnsTheLinkOn) {
  // A port that was free a moment ago.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &size);
  const uint16_t port = ntohs(addr.sin_port);
  close(probe);

  const std::string portText = std::to_string(port);
  const char* plain[] = {"zqrunner"};
  ParseCommandLineArgs(1, plain);
  Debugger_Install();
  EXPECT_EQ(Seam_Network().debugTick, &Debug_Tick);
  EXPECT_FALSE(Debug_ServerExists());

  const char* asked[] = {"zqrunner", "-debugger", portText.c_str()};
  ParseCommandLineArgs(3, asked);
  Debugger_Install();
  EXPECT_EQ(Debug_ServerPort(), port);
  Client client(port);
  EXPECT_TRUE(client.Connected());
  Debug_StopServer();
  CommandLine_Reset();
  Seams_Reset();
}

}  // namespace
