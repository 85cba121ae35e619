// Paths, folders and file-name splitting of the platform layer.
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

// A fresh folder under /tmp (by its real path), removed afterwards; the
// environment variables a test sets are put back.
class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zq_folders_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char real[PATH_MAX];
    ASSERT_NE(realpath(pattern, real), nullptr);
    root = real;
    oldCwd = GetWorkingDirectory();
    for (const char* name : {"XDG_DATA_HOME", "HOME", "TMPDIR", "TEMP", "TMP"}) {
      const char* value = getenv(name);
      saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    Folders_Reset();
  }
  void TearDown() override {
    EXPECT_EQ(chdir(oldCwd.c_str()), 0);
    for (const auto& [name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    Folders_Reset();
    TempDirectory_Init();
    Directory_Destroy(root.c_str());
  }
  std::string root;
  std::string oldCwd;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST(FileNames, Splitting) {
  struct {
    const char* name;
    const char* dirWith;
    const char* dirWithout;
    const char* base;
    const char* extension;
  } rows[] = {
      {"a/b\\c.txt", "a/b\\", "a/b", "c.txt", ".txt"},
      {"a\\b/c", "a\\b/", "a\\b", "c", ""},
      {"file.tar.gz", "", "", "file.tar.gz", ".gz"},
      {"dir.v2/file", "dir.v2/", "dir.v2", "file", ""},
      {"/root.ini", "/", "", "root.ini", ".ini"},
      {"", "", "", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FileName_Directory(row.name, true), row.dirWith);
    EXPECT_EQ(FileName_Directory(row.name, false), row.dirWithout);
    EXPECT_EQ(FileName_Name(row.name), row.base);
    EXPECT_EQ(FileName_Extension(row.name), row.extension);
  }
  EXPECT_EQ(FileName_Drive("C:\\games\\x"), "C:");
  EXPECT_EQ(FileName_Drive("/home/x"), "");
  EXPECT_EQ(FileName_Directory(nullptr, true), "");
}

TEST(FileNames, NextPowerOfTwo) {
  struct {
    uint32_t n, expected;
  } rows[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {17, 32}, {32, 32}, {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
  for (const auto& row : rows) EXPECT_EQ(NextPowerOfTwo(row.n), row.expected) << row.n;
}

TEST_F(FoldersTest, AbsoluteFormResolvesDotsByText) {
  ASSERT_EQ(chdir(root.c_str()), 0);
  struct {
    const char* name;
    std::string expected;
  } rows[] = {
      {"a/b.txt", root + "/a/b.txt"},
      {"a\\b.txt", root + "/a/b.txt"},
      {"./a/../b", root + "/b"},
      {"a//b/", root + "/a/b/"},
      {"/x/./y/../z", "/x/z"},
      {"/../../etc", "/etc"},
      {"..", FileName_Directory(root.c_str(), false)},
      {"/", "/"},
      {"", root},
  };
  for (const auto& row : rows) EXPECT_EQ(Path_MakeAbsolute(row.name), row.expected) << row.name;
  EXPECT_EQ(Path_MakeAbsolute(nullptr), "");
}

TEST(Paths, InsideNeedsASeparatorBoundary) {
  struct {
    const char* path;
    const char* folder;
    bool inside;
  } rows[] = {
      {"/save/a", "/save", true},
      {"/save/a", "/save/", true},
      {"/save", "/save", true},
      {"/saveX/a", "/save", false},
      {"/sav", "/save", false},
      {"/anything", "/", true},
      {"relative", "/", false},
      {"/a/b/c", "/a/b", true},
  };
  for (const auto& row : rows) EXPECT_EQ(Path_IsInside(row.path, row.folder), row.inside) << row.path << " in " << row.folder;
}

TEST_F(FoldersTest, CanonicalFormFollowsLinksLikeTheSystem) {
  ASSERT_TRUE(Directory_Create((root + "/real/deep").c_str()));
  ASSERT_TRUE(Directory_Create((root + "/other").c_str()));
  ASSERT_EQ(symlink("real", (root + "/rel").c_str()), 0);
  ASSERT_EQ(symlink((root + "/other").c_str(), (root + "/abs").c_str()), 0);
  ASSERT_EQ(symlink("real/deep", (root + "/deeplink").c_str()), 0);
  ASSERT_EQ(symlink("../other/new.txt", (root + "/real/dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop2", (root + "/loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", (root + "/loop2").c_str()), 0);
  struct {
    std::string path;
    std::string expected;
  } rows[] = {
      {root + "/rel/deep/f", root + "/real/deep/f"},
      {root + "/abs/f", root + "/other/f"},
      {root + "/deeplink/../f", root + "/real/f"},  // ".." after a link leaves its target
      {root + "/real/dangling", root + "/other/new.txt"},
      {root + "/missing/more", root + "/missing/more"},
      {root + "/loop1/f", ""},
      {root + "/", root},
  };
  for (const auto& row : rows) EXPECT_EQ(Path_Canonical(row.path), row.expected) << row.path;
}

TEST_F(FoldersTest, CreateAndDestroyFolders) {
  std::string deep = root + "/one/two/three/";
  EXPECT_TRUE(Directory_Create(deep.c_str()));
  EXPECT_TRUE(Directory_Exists((root + "/one/two/three").c_str()));
  EXPECT_TRUE(Directory_Create(deep.c_str())) << "an existing folder is fine";
  EXPECT_FALSE(Directory_Create(""));
  EXPECT_TRUE(Directory_Create((root + "\\bs1\\bs2").c_str()));
  EXPECT_TRUE(Directory_Exists((root + "/bs1/bs2").c_str()));

  std::ofstream(root + "/one/two/file.txt") << "x";
  EXPECT_TRUE(File_Exists((root + "/one/two/file.txt").c_str()));
  EXPECT_FALSE(File_Exists((root + "/one/two").c_str()));
  EXPECT_FALSE(Directory_Exists((root + "/one/two/file.txt").c_str()));

  // Removing a tree removes links inside it, never what they point at.
  ASSERT_TRUE(Directory_Create((root + "/keep").c_str()));
  std::ofstream(root + "/keep/precious.txt") << "y";
  ASSERT_EQ(symlink((root + "/keep").c_str(), (root + "/one/link").c_str()), 0);
  std::ofstream(root + "/one/two/three/ro.txt") << "z";
  chmod((root + "/one/two/three/ro.txt").c_str(), 0444);
  chmod((root + "/one/two/three").c_str(), 0555);
  EXPECT_TRUE(Directory_Destroy((root + "/one").c_str()));
  EXPECT_FALSE(Directory_Exists((root + "/one").c_str()));
  EXPECT_TRUE(File_Exists((root + "/keep/precious.txt").c_str()));
  EXPECT_FALSE(Directory_Destroy((root + "/one").c_str()));
  // A link to a folder is not a folder to destroy.
  ASSERT_EQ(symlink((root + "/keep").c_str(), (root + "/keeplink").c_str()), 0);
  EXPECT_FALSE(Directory_Destroy((root + "/keeplink").c_str()));
  EXPECT_TRUE(File_Exists((root + "/keep/precious.txt").c_str()));

  EXPECT_EQ(File_Rename((root + "/keep/precious.txt").c_str(), (root + "/keep/moved.txt").c_str()), 0);
  EXPECT_NE(File_Rename((root + "/keep/none").c_str(), (root + "/keep/x").c_str()), 0);
}

TEST_F(FoldersTest, SaveAreaUnderTheDataFolder) {
  setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
  EXPECT_STREQ(GetSavePrePend(), "") << "no game name yet";
  Folders_SetGameName("My Game");
  EXPECT_EQ(std::string(GetSavePrePend()), root + "/xdg/My Game/");

  // A relative XDG_DATA_HOME is ignored in favour of HOME.
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  setenv("HOME", (root + "/home").c_str(), 1);
  Folders_SetGameName("My Game");
  EXPECT_EQ(std::string(GetSavePrePend()), root + "/home/.local/share/My Game/");

  // The game name names one folder, never a path.
  struct {
    const char* name;
    const char* folder;
  } rows[] = {{"../../escape", ".._.._escape"}, {"..", "_"}, {".", "_"}, {"a\\b", "a_b"}, {"/abs", "_abs"}};
  for (const auto& row : rows) {
    Folders_SetGameName(row.name);
    std::string prefix = GetSavePrePend();
    EXPECT_EQ(prefix, root + "/home/.local/share/" + row.folder + "/") << row.name;
    EXPECT_TRUE(Path_IsInside(Path_MakeAbsolute(prefix.c_str()), root + "/home/.local/share")) << row.name;
  }

  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  Folders_SetGameName("Game");
  EXPECT_STREQ(GetSavePrePend(), "") << "no data folder known";
}

TEST_F(FoldersTest, GameFolderIsAbsoluteWithAFinalSeparator) {
  ASSERT_EQ(chdir(root.c_str()), 0);
  Folders_SetGameFile("games/x/data.win");
  EXPECT_EQ(std::string(GetGameDirectory()), root + "/games/x/");
  Folders_SetGameFile("data.win");
  EXPECT_EQ(std::string(GetGameDirectory()), root + "/");
  Folders_SetGameFile("C:\\games\\y\\data.win");
  EXPECT_EQ(std::string(GetGameDirectory()), root + "/C:/games/y/");
}

TEST_F(FoldersTest, TemporaryFolderFromTheEnvironment) {
  setenv("TMPDIR", "/var/tmp/zq", 1);
  TempDirectory_Init();
  EXPECT_EQ(TempDirectory_Get(), "/var/tmp/zq");
  unsetenv("TMPDIR");
  setenv("TEMP", "/t1", 1);
  TempDirectory_Init();
  EXPECT_EQ(TempDirectory_Get(), "/t1");
  unsetenv("TEMP");
  unsetenv("TMP");
  TempDirectory_Init();
  EXPECT_EQ(TempDirectory_Get(), "/tmp");
}

TEST(ProgramFile, NamesThisTestBinary) {
  std::string name = GetProgramFileName();
  EXPECT_EQ(FileName_Name(name.c_str()), "test_platform");
  EXPECT_TRUE(File_Exists(name.c_str()));
}

TEST(OpenDialog, NoneWithoutAWindowLayer) {
  std::string chosen = "unchanged";
  EXPECT_FALSE(GameFile_OpenDialog(&chosen));
  GameFile_SetOpenDialogHook([](std::string* out) {
    *out = "/picked/data.win";
    return true;
  });
  EXPECT_TRUE(GameFile_OpenDialog(&chosen));
  EXPECT_EQ(chosen, "/picked/data.win");
  GameFile_SetOpenDialogHook(nullptr);
}

}  // namespace
