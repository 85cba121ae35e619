#include "runner/core/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string>* g_hookLines = nullptr;
std::vector<std::string>* g_debuggerLines = nullptr;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Console_Settings();
    Console_Settings() = ConsoleSettings{};
    StartupConsole_EnableOutput(false);
    const std::string dir = ::testing::TempDir();
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    outputPath_ = dir + "console_" + test + "_log.txt";
    debugPath_ = dir + "console_" + test + "_debug.txt";
    std::remove(outputPath_.c_str());
    std::remove(debugPath_.c_str());
  }
  void TearDown() override {
    Console_Settings() = saved_;
    StartupConsole_EnableOutput(false);
    std::remove(outputPath_.c_str());
    std::remove(debugPath_.c_str());
    g_hookLines = nullptr;
    g_debuggerLines = nullptr;
  }

  ConsoleSettings saved_;
  std::string outputPath_;
  std::string debugPath_;
};

TEST_F(ConsoleTest, OutputFileReceivesReleaseLinesButNotDebugLines) {
  Console_Settings().outputFile = outputPath_.c_str();
  testing::internal::CaptureStdout();
  ReleaseConsole().Output("release %d\n", 1);
  DebugConsole().Output("debug %s\n", "line");
  ReleaseConsole().Output("release %d\n", 2);
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(ReadFile(outputPath_), "release 1\nrelease 2\n");
  EXPECT_EQ(out, "release 1\ndebug line\nrelease 2\n");
}

TEST_F(ConsoleTest, DebugOutputFileReceivesDebugLinesOnly) {
  Console_Settings().outputFile = outputPath_.c_str();
  Console_Settings().debugOutputFile = debugPath_.c_str();
  testing::internal::CaptureStdout();
  DebugConsole_Printf("trace %d\n", 7);
  ReleaseConsole().Output("step\n");
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(ReadFile(debugPath_), "trace 7\n");
  EXPECT_EQ(ReadFile(outputPath_), "step\n");
}

TEST_F(ConsoleTest, NewLineEndingsCollapsePairsOnStdoutOnly) {
  Console_Settings().outputFile = outputPath_.c_str();
  Console_Settings().newLineEndings = true;
  testing::internal::CaptureStdout();
  ReleaseConsole().Output("a\r\nb\n\rc\rd\n");
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(out, "a\nb\nc\rd\n");
  EXPECT_EQ(ReadFile(outputPath_), "a\r\nb\n\rc\rd\n");
}

TEST_F(ConsoleTest, OldModePrintsFullTextButCutsTheRoutedLine) {
  Console_Settings().outputFile = outputPath_.c_str();
  std::string longText(5000, 'x');
  testing::internal::CaptureStdout();
  ReleaseConsole().Output("%s", longText.c_str());
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(out, longText);
  EXPECT_EQ(ReadFile(outputPath_), std::string(4095, 'x'));
}

TEST_F(ConsoleTest, StartupConsoleSilentUntilEnabled) {
  Console_Settings().debugOutputFile = debugPath_.c_str();
  testing::internal::CaptureStdout();
  StartupConsole().Output("InitFKLFunctions\n");
  std::string silent = testing::internal::GetCapturedStdout();
  EXPECT_EQ(silent, "");
  EXPECT_EQ(ReadFile(debugPath_), "");

  StartupConsole_EnableOutput(true);
  testing::internal::CaptureStdout();
  StartupConsole().Output("Step %d\n", 2);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Step 2\n");
  EXPECT_EQ(ReadFile(debugPath_), "Step 2\n");
}

TEST_F(ConsoleTest, HooksAndDebuggerSeeEachLine) {
  std::vector<std::string> hookLines, debuggerLines;
  g_hookLines = &hookLines;
  g_debuggerLines = &debuggerLines;
  Console_Settings().textHook = [](const char* t) { g_hookLines->push_back(t); };
  Console_Settings().debuggerAppend = [](const char* t) { g_debuggerLines->push_back(t); };

  testing::internal::CaptureStdout();
  DebugConsole().Output("one\n");
  Console_Settings().debuggerActive = true;
  DebugConsole().Output("two\n");
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(hookLines, (std::vector<std::string>{"one\n", "two\n"}));
  EXPECT_EQ(debuggerLines, (std::vector<std::string>{"two\n"}));
}

TEST_F(ConsoleTest, UnopenableFileIsSkipped) {
  Console_Settings().outputFile = "/nonexistent-dir/zq/log.txt";
  testing::internal::CaptureStdout();
  ReleaseConsole().Output("still printed\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "still printed\n");
}

TEST(ErrStreamConsole, HoldsManySmallPiecesInOrder) {
  TErrStreamConsole stream;
  std::string expected;
  for (int i = 0; expected.size() < 200000; ++i) {
    char piece[32];
    std::snprintf(piece, sizeof piece, "piece %06d|", i);
    stream.Output("piece %06d|", i);
    expected += piece;
  }
  EXPECT_EQ(stream.Length(), expected.size());
  EXPECT_EQ(std::string(stream.GetText()), expected);
}

TEST(ErrStreamConsole, OneAppendIsCutAtTheScratchSize) {
  TErrStreamConsole stream;
  stream.Output("head ");
  std::string big(20000, 'y');
  stream.Output("%s", big.c_str());
  stream.Output(" tail");
  EXPECT_EQ(std::string(stream.GetText()), "head " + std::string(16383, 'y') + " tail");
}

}  // namespace
