// options.ini: the pre-graphics settings, the command-line precedence, and
// the start-up keys of the DEFAULT section.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/folders.h"
#include "runner/core/timing.h"
#include "runner/world/files/ini_file.h"
#include "runner/world/options/game_options.h"

namespace {

std::vector<std::pair<std::string, std::string>> g_initCalls;
std::vector<std::string> g_hookCalls;

class OptionsIni : public ::testing::Test {
 protected:
  void SetUp() override {
    savedMargin_ = Timing_GetSleepMargin();
    PreGraphics_ResetSettings();
    Options_Orientation() = OrientationFlags();
    g_initCalls.clear();
    g_hookCalls.clear();
    PreGraphics_SetInitHook([](const char* file, const char* arg) { g_initCalls.emplace_back(file, arg); });
    OptionsIniHooks& hooks = Options_IniHooks();
    hooks.setDebugMode = [](bool on) { g_hookCalls.push_back(on ? "debug:on" : "debug:off"); };
    hooks.applyDebug = [] { g_hookCalls.push_back("apply-debug"); };
    hooks.setTrace = [](bool on) { g_hookCalls.push_back(on ? "trace:on" : "trace:off"); };
  }
  void TearDown() override {
    PreGraphics_SetInitHook(nullptr);
    Options_IniHooks() = OptionsIniHooks();
    PreGraphics_ResetSettings();
    Options_Orientation() = OrientationFlags();
    Timing_SetSleepMargin(savedMargin_);
  }
  void Load(const char* text) {
    IniFile ini(text);
    Options_LoadIni(&ini);
  }
  int32_t savedMargin_ = 10;
};

TEST_F(OptionsIni, VertexBufferMethodSetsBothSettings) {
  struct {
    const char* value;
    bool first, second;
  } rows[] = {{"0", true, false}, {"1", false, false}, {"2", false, true}, {"3", true, true}, {"x", true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    PreGraphicsSettings& s = PreGraphics_Settings();
    s.vertexBufferFirst = true;
    s.vertexBufferSecond = true;  // "other values change nothing" shows as (on, on);
                                  // text that is no number reads as 0
    Load(("[Windows]\nVertexBufferMethod=" + std::string(row.value) + "\n").c_str());
    EXPECT_EQ(s.vertexBufferFirst, row.first);
    EXPECT_EQ(s.vertexBufferSecond, row.second);
  }
}

TEST_F(OptionsIni, CommandLineSettingsWinOverTheFile) {
  const char* text = "[Windows]\nVertexBufferMethod=2\nAlternateSyncMethod=1\nSleepMargin=5\n";
  PreGraphicsSettings& s = PreGraphics_Settings();
  s.vertexBuffersFromCommandLine = true;
  s.manualVsyncFromCommandLine = true;
  s.sleepMarginFromCommandLine = true;
  Timing_SetSleepMargin(2);  // "-sleepmargin 2"
  Load(text);
  EXPECT_EQ(Timing_GetSleepMargin(), 2);
  EXPECT_TRUE(s.vertexBufferFirst);
  EXPECT_FALSE(s.manualVsync);

  PreGraphics_ResetSettings();
  Load(text);
  EXPECT_EQ(Timing_GetSleepMargin(), 5);
  EXPECT_TRUE(PreGraphics_Settings().vertexBufferSecond);
  EXPECT_TRUE(PreGraphics_Settings().manualVsync);
}

TEST_F(OptionsIni, NegativeSleepMarginGivesZeroAndKeysOutsideWindowsAreIgnored) {
  Timing_SetSleepMargin(10);
  Load("[DEFAULT]\nSleepMargin=3\n");
  EXPECT_EQ(Timing_GetSleepMargin(), 10);
  Load("[Windows]\nSleepMargin=-4\n");
  EXPECT_EQ(Timing_GetSleepMargin(), 0);
}

TEST_F(OptionsIni, PreGraphicsEntryIsCalledForEverySectionThatNamesOne) {
  Load("[DEFAULT]\nPreGraphicsInitFile=first.so\nPreGraphicsInitArg=go\n[Other]\nPreGraphicsInitFile=second.so\n[None]\nk=v\n");
  ASSERT_EQ(g_initCalls.size(), 2u);
  // Sections are visited newest first.
  EXPECT_EQ(g_initCalls[0], std::make_pair(std::string("second.so"), std::string("")));
  EXPECT_EQ(g_initCalls[1], std::make_pair(std::string("first.so"), std::string("go")));
}

TEST_F(OptionsIni, OrientationDebugAndTraceKeys) {
  Options_Orientation().landscape = true;
  Load("[DEFAULT]\nOrientPortrait=1\nOrientLandscape=False\nOrientPortraitFlipped=True\nOrientLandscapeFlipped=0\nDebug=0\nTrace=1\n");
  EXPECT_TRUE(Options_Orientation().portrait);
  EXPECT_FALSE(Options_Orientation().landscape);
  EXPECT_TRUE(Options_Orientation().portraitFlipped);
  EXPECT_FALSE(Options_Orientation().landscapeFlipped);
  EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"debug:off", "trace:on"}));

  g_hookCalls.clear();
  Load("[DEFAULT]\nDebug=2\n");
  EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"debug:on", "apply-debug"}));

  g_hookCalls.clear();
  Load("[Other]\nDebug=1\n");  // only the named section counts
  EXPECT_TRUE(g_hookCalls.empty());
}

TEST_F(OptionsIni, FileBesideTheGameFile) {
  char pattern[] = "/tmp/zq_optini_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string folder = pattern;
  EXPECT_FALSE(Options_LoadIniBesideGameFile("data.win")) << "no folder, no options.ini";
  EXPECT_FALSE(Options_LoadIniBesideGameFile((folder + "/data.win").c_str())) << "no such file";
  std::ofstream(folder + "/options.ini") << "[Windows]\nSleepMargin=7\n";
  EXPECT_TRUE(Options_LoadIniBesideGameFile((folder + "/data.win").c_str()));
  EXPECT_EQ(Timing_GetSleepMargin(), 7);
  Directory_Destroy(folder.c_str());
}

TEST_F(OptionsIni, DamagedTextChangesOnlyWhatItCouldRead) {
  Timing_SetSleepMargin(10);
  const char* texts[] = {"[Windows", "[Windows]\nSleepMargin", "\x01\x02[\xff]=\n=", "[Windows]\nSleepMargin=99999999999999999999\n"};
  for (const char* text : texts) Load(text);
  EXPECT_EQ(Timing_GetSleepMargin(), INT32_MAX) << "an out-of-range number is held at the int32 end";
}

}  // namespace
