// Command-line tokens (quotes, limits) and the options they switch on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/timing.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/options/game_options.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/run_fixture.h"

namespace {

std::vector<std::string> Parameters() {
  std::vector<std::string> out;
  for (int32_t i = 0; i < Parameter_Count(); ++i) out.emplace_back(Parameter_String(i));
  return out;
}

struct CommandLineTest : RunFixture {
  void TearDown() override {
    Timing_SetSleepMargin(10);
    GC_SetHeadless(false);
    PreGraphics_ResetSettings();
    RunFixture::TearDown();
  }
};

}  // namespace

TEST_F(CommandLineTest, TokensKeepQuotedTextAsOne) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"-game \"C:\\My Games\\g.win\" -sleepmargin 4", {"-game", "C:\\My Games\\g.win", "-sleepmargin", "4"}},
      {"  a\"b c\"d\t\te  ", {"ab cd", "e"}},
      {"x \"\" y", {"x", "", "y"}},
      {"\"unterminated quote runs to the end", {"unterminated quote runs to the end"}},
      {"one\ntwo\x01three", {"one", "two", "three"}},
  };
  for (const Case& c : cases) {
    ParseCommandLine(c.text);
    EXPECT_EQ(Parameters(), c.tokens) << c.text;
  }
  ParseCommandLine("-game \"C:\\My Games\\g.win\" -sleepmargin 4");
  EXPECT_EQ(CommandLine_Options().gameFile, "C:\\My Games\\g.win");
  EXPECT_EQ(CommandLine_Options().sleepMargin, 4);
  EXPECT_EQ(Timing_GetSleepMargin(), 4);
  EXPECT_TRUE(PreGraphics_Settings().sleepMarginFromCommandLine);
  EXPECT_EQ(Parameter_String(4), nullptr);
  EXPECT_EQ(Parameter_String(-1), nullptr);
}

TEST_F(CommandLineTest, LimitsOnTokenCountAndLength) {
  // 150 tokens: the list keeps 100, a later option still applies.
  std::string text;
  for (int i = 0; i < 120; ++i) text += "t" + std::to_string(i) + " ";
  text += "-noaudio";
  for (int i = 0; i < 29; ++i) text += " u" + std::to_string(i);
  ParseCommandLine(text.c_str());
  ASSERT_EQ(Parameter_Count(), COMMAND_LINE_MAX_PARAMETERS);
  EXPECT_STREQ(Parameter_String(99), "t99");
  EXPECT_TRUE(CommandLine_Options().noAudio);

  // A token of 5000 characters is cut to 4095; its rest is not a token.
  const std::string longToken(5000, 'k');
  ParseCommandLine(("-game " + longToken + " tail").c_str());
  ASSERT_EQ(Parameter_Count(), 3);
  EXPECT_EQ(std::string(Parameter_String(1)), std::string(COMMAND_LINE_TOKEN_SIZE - 1, 'k'));
  EXPECT_STREQ(Parameter_String(2), "tail");
  EXPECT_EQ(CommandLine_Options().gameFile.size(), COMMAND_LINE_TOKEN_SIZE - 1);

  // Argument vectors: each element is one token as it stands.
  const char* argv[] = {"/bin/zqrunner", "-game", "a \"b\" c", "-noaudio"};
  ParseCommandLineArgs(4, argv);
  EXPECT_EQ(Parameters(), (std::vector<std::string>{"/bin/zqrunner", "-game", "a \"b\" c", "-noaudio"}));
  EXPECT_EQ(CommandLine_Options().gameFile, "a \"b\" c");
}

TEST_F(CommandLineTest, UnknownOptionsAreSkippedButKept) {
  ParseCommandLine("-frobnicate word -noaudio");
  EXPECT_EQ(Parameters(), (std::vector<std::string>{"-frobnicate", "word", "-noaudio"}));
  EXPECT_TRUE(CommandLine_Options().noAudio);
  // Options are whole tokens, case sensitive.
  ParseCommandLine("-NoAudio -noaudiox");
  EXPECT_FALSE(CommandLine_Options().noAudio);
}

TEST_F(CommandLineTest, EmptyCommandLineResetsFlagsAndKeepsTheList) {
  ParseCommandLine("-noaudio -inawindow -oldexec -record r.bin");
  EXPECT_TRUE(GameFile_Hooks().inAWindow);
  EXPECT_FALSE(CommandLine_Options().exec);
  ParseCommandLine("");
  const CommandLineOptions& o = CommandLine_Options();
  EXPECT_FALSE(o.noAudio);
  EXPECT_FALSE(o.inAWindow);
  EXPECT_FALSE(GameFile_Hooks().inAWindow);
  EXPECT_TRUE(o.exec);
  EXPECT_FALSE(o.record);
  EXPECT_EQ(Parameter_Count(), 5) << "the list of the earlier line stays";
}

TEST_F(CommandLineTest, DebugNeedsNoGameFileYet) {
  ParseCommandLine("-debug -game g.win");
  EXPECT_TRUE(CommandLine_Options().debugMode);
  EXPECT_EQ(CommandLine_Options().debugOverlayFlags, 0x40000002u);

  CommandLine_Reset();
  ParseCommandLine("-game g.win -debug");
  EXPECT_FALSE(CommandLine_Options().debugMode);

  CommandLine_Reset();
  CommandLine_Options().gameFile = "/games/data.win";  // data.win beside the program
  ParseCommandLine("-debug");
  EXPECT_FALSE(CommandLine_Options().debugMode);
}

TEST_F(CommandLineTest, OptionsReachTheRestOfTheRunner) {
  ParseCommandLine(
      "-headless -debugoutput dbg.log -output out.log -noerrors -minidumpdir /tmp/dumps -fullminidump "
      "-profiledump prof.txt 300 -monitor span -exit next.win -playback in.bin");
  const CommandLineOptions& o = CommandLine_Options();
  EXPECT_TRUE(o.headless);
  EXPECT_TRUE(o.minidump);
  EXPECT_TRUE(o.fullMinidump);
  EXPECT_TRUE(Error_State().headless);
  EXPECT_FALSE(Error_State().showErrorDialog);
  EXPECT_STREQ(Console_Settings().debugOutputFile, "dbg.log");
  EXPECT_STREQ(Console_Settings().outputFile, "out.log");
  EXPECT_EQ(o.minidumpDir, "/tmp/dumps");
  EXPECT_EQ(o.profileDumpFile, "prof.txt");
  EXPECT_EQ(o.profileDumpFrames, 300);
  EXPECT_EQ(o.monitorMode, MONITOR_SPAN);
  EXPECT_EQ(o.exitGame, "next.win");
  EXPECT_TRUE(o.playback);
  EXPECT_EQ(o.recordFile, "in.bin");

  ParseCommandLine("-monitor 2 -audiodebug -novb -manualvsync");
  EXPECT_EQ(o.monitorMode, MONITOR_INDEX);
  EXPECT_EQ(o.monitorIndex, 2);
  EXPECT_EQ(o.debugOverlayFlags, 0x40000010u);
  EXPECT_TRUE(PreGraphics_Settings().vertexBuffersFromCommandLine);
  EXPECT_TRUE(PreGraphics_Settings().vertexBufferSecond);
  EXPECT_TRUE(PreGraphics_Settings().manualVsync);

  // An option missing its argument at the end of the line takes "".
  ParseCommandLine("-output");
  EXPECT_EQ(Console_Settings().outputFile, nullptr);
}
