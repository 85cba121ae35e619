// A throw-away folder tree for the file tests: a game folder, a save area
// (XDG_DATA_HOME points into the tree), another working folder and a folder
// outside all of them. The working folder, the environment, the folders, the
// allow lists and the file-name option are put back afterwards, and console
// text is captured.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/folders.h"
#include "runner/core/console.h"
#include "runner/world/files/load_save.h"
#include "runner/world/options/game_options.h"

namespace filestest {

inline std::string& Captured() {
  static std::string text;
  return text;
}
inline void CaptureText(const char* text) { Captured() += text; }

inline void WriteFile(const std::string& path, const std::string& content) {
  Directory_CreateForFile(path.c_str());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace filestest

struct FilesFixture : ::testing::Test {
  std::string root;  // canonical, so it compares with the working folder
  std::string oldCwd;
  std::optional<std::string> oldXdg;

  std::string Game() const { return root + "/game"; }
  std::string Save() const { return root + "/xdg/TestGame"; }
  std::string Other() const { return root + "/other"; }
  std::string Outside() const { return root + "/outside"; }

  void SetUp() override {
    char pattern[] = "/tmp/zq_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char real[PATH_MAX];
    ASSERT_NE(realpath(pattern, real), nullptr);
    root = real;
    for (const std::string& folder : {Game() + "/data/stages", Other() + "/sub", Outside()})
      ASSERT_TRUE(Directory_Create(folder.c_str()));
    oldCwd = GetWorkingDirectory();
    if (const char* xdg = getenv("XDG_DATA_HOME")) oldXdg = xdg;
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    Folders_Reset();
    Folders_SetGameFile((Game() + "/data.win").c_str());
    Folders_SetGameName("TestGame");
    LoadSave_ResetStartupGameFileFolder();
    FileAllowList_ClearAll();
    Game_Options().unrestrictedFileNames = false;
    ASSERT_EQ(chdir(Game().c_str()), 0);
    filestest::Captured().clear();
    Console_Settings().textHook = filestest::CaptureText;
  }

  void TearDown() override {
    Console_Settings().textHook = nullptr;
    EXPECT_EQ(chdir(oldCwd.c_str()), 0);
    if (oldXdg)
      setenv("XDG_DATA_HOME", oldXdg->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    Folders_Reset();
    LoadSave_ResetStartupGameFileFolder();
    FileAllowList_ClearAll();
    Game_Options().unrestrictedFileNames = false;
    Directory_Destroy(root.c_str());
  }

  void Link(const std::string& target, const std::string& at) {
    Directory_CreateForFile(at.c_str());
    ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
  }

  // $G, $S, $W, $T in a text become the game folder, save area, other
  // working folder and the tree's root.
  std::string Expand(const std::string& text) const {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '$' && i + 1 < text.size()) {
        char c = text[i + 1];
        const std::string value = c == 'G' ? Game() : c == 'S' ? Save() : c == 'W' ? Other() : c == 'T' ? root : "";
        if (!value.empty()) {
          out += value;
          ++i;
          continue;
        }
      }
      out += text[i];
    }
    return out;
  }
};
