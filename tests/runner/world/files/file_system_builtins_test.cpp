// File system, file name and process built-ins: the merged view of the save
// area and the game folder, changes confined to the save area, searches,
// name splitting and load_csv.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "file_builtins_fixture.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/world/run/command_line.h"

namespace {

using filestest::ReadFile;
using filestest::WriteFile;
using zqtest::Number;
using zqtest::String;

class FileSystemBuiltins : public FileBuiltinsFixture {
 protected:
  std::vector<std::string> FindAll(const char* mask, double bits) {
    std::vector<std::string> names;
    for (std::string name = Call("file_find_first", {String(mask), Number(bits)}); !name.empty();
         name = Call("file_find_next", {}))
      names.push_back(name);
    return names;
  }
};

TEST_F(FileSystemBuiltins, SearchListsSaveAreaThenGameFolderEachNameOnce) {
  WriteFile(Save() + "/slot1.sav", "s");
  WriteFile(Save() + "/both.sav", "s");
  WriteFile(Save() + "/notes.txt", "s");
  WriteFile(Game() + "/both.sav", "g");
  WriteFile(Game() + "/game.SAV", "g");
  ASSERT_TRUE(Directory_Create((Save() + "/folder.sav").c_str()));

  std::vector<std::string> files = FindAll("*.sav", 0);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(std::set<std::string>(files.begin(), files.begin() + 2), (std::set<std::string>{"slot1.sav", "both.sav"}))
      << "the save area's names come first";
  EXPECT_EQ(files[2], "game.SAV");
  EXPECT_EQ(Call("file_find_next", {}), "") << "past the end stays at the end";

  std::vector<std::string> withFolders = FindAll("*.sav", 16);
  EXPECT_EQ(std::set<std::string>(withFolders.begin(), withFolders.end()),
            (std::set<std::string>{"slot1.sav", "both.sav", "game.SAV", "folder.sav"}));
  EXPECT_EQ(FindAll("slot?.*", 0), (std::vector<std::string>{"slot1.sav"}));
  EXPECT_EQ(FindAll("*.none", 0), std::vector<std::string>{});

  Call("file_find_first", {String("*.txt"), Number(0)});
  Call("file_find_close", {});
  EXPECT_EQ(Call("file_find_next", {}), "") << "no search after the close";
  EXPECT_EQ(FindAll((Outside() + "/*").c_str(), 0), std::vector<std::string>{}) << "no listing outside both areas";
}

TEST_F(FileSystemBuiltins, OnlyTheSaveAreaIsChanged) {
  WriteFile(Game() + "/game.txt", "game");
  WriteFile(Save() + "/save.txt", "save");
  EXPECT_EQ(Call("file_exists", {String("game.txt")}), "true");
  EXPECT_EQ(Call("file_exists", {String("save.txt")}), "true");
  EXPECT_EQ(Call("file_exists", {String("nothing.txt")}), "false");

  EXPECT_EQ(Call("file_delete", {String("game.txt")}), "false");
  EXPECT_EQ(ReadFile(Game() + "/game.txt"), "game");
  Call("file_rename", {String("game.txt"), String("moved.txt")});
  EXPECT_EQ(ReadFile(Game() + "/game.txt"), "game");

  EXPECT_EQ(Call("file_copy", {String("game.txt"), String("copies/c.txt")}), "0");
  EXPECT_EQ(ReadFile(Save() + "/copies/c.txt"), "game");
  EXPECT_EQ(Call("file_copy", {String("save.txt"), String("save.txt")}), "0");
  EXPECT_EQ(ReadFile(Save() + "/save.txt"), "save") << "a copy onto itself keeps the bytes";
  EXPECT_EQ(Call("file_copy", {String("nothing.txt"), String("x.txt")}), "-1");
  EXPECT_NE(filestest::Captured().find("Unable to open source file nothing.txt\n"), std::string::npos);
  const std::string outside = Outside() + "/c.txt";
  EXPECT_EQ(Call("file_copy", {String("save.txt"), String(outside.c_str())}), "-1");
  EXPECT_FALSE(ReadFile(outside).has_value());

  EXPECT_EQ(Call("file_rename", {String("save.txt"), String("renamed.txt")}), "true");
  EXPECT_EQ(ReadFile(Save() + "/renamed.txt"), "save");
  EXPECT_EQ(Call("file_rename", {String("renamed.txt"), String(outside.c_str())}), "false");
  EXPECT_EQ(Call("file_delete", {String("renamed.txt")}), "true");
  EXPECT_FALSE(ReadFile(Save() + "/renamed.txt").has_value());
}

TEST_F(FileSystemBuiltins, FoldersAreMadeAndDestroyedInTheSaveAreaWithoutFollowingLinks) {
  EXPECT_EQ(Call("directory_create", {String("a/b/c")}), "true");
  EXPECT_TRUE(Directory_Exists((Save() + "/a/b/c").c_str()));
  EXPECT_EQ(Call("directory_exists", {String("a/b")}), "true");
  EXPECT_EQ(Call("directory_exists", {String("data/stages")}), "true") << "the game folder's folders are seen";
  EXPECT_EQ(Call("directory_exists", {String("a/none")}), "false");

  // A link inside the doomed folder to a folder outside: the link goes, the
  // target and its files stay.
  WriteFile(Outside() + "/keep/precious.txt", "p");
  Link(Outside() + "/keep", Save() + "/a/b/link");
  WriteFile(Save() + "/a/b/file.txt", "f");
  Call("directory_destroy", {String("a")});
  EXPECT_FALSE(Directory_Exists((Save() + "/a").c_str()));
  EXPECT_EQ(ReadFile(Outside() + "/keep/precious.txt"), "p");

  // A link that is itself named is refused (it leads out), and so are names
  // outside; the game folder is never touched.
  Link(Outside() + "/keep", Save() + "/out");
  Call("directory_destroy", {String("out")});
  Call("directory_destroy", {String(Outside().c_str())});
  Call("directory_destroy", {String("data")});
  EXPECT_EQ(ReadFile(Outside() + "/keep/precious.txt"), "p");
  EXPECT_TRUE(Directory_Exists((Game() + "/data/stages").c_str()));
  EXPECT_EQ(Call("directory_create", {String((Outside() + "/new").c_str())}), "false");
  EXPECT_FALSE(Directory_Exists((Outside() + "/new").c_str()));
}

TEST_F(FileSystemBuiltins, AttributesComeFromTheSaveAreaCopyFirst) {
  WriteFile(Game() + "/both.txt", "g");
  WriteFile(Save() + "/both.txt", "s");
  ASSERT_EQ(chmod((Save() + "/both.txt").c_str(), 0444), 0);
  EXPECT_EQ(Call("file_attributes", {String("both.txt"), Number(1)}), "1");
  EXPECT_EQ(Call("file_attributes", {String("both.txt"), Number(16)}), "0");
  ASSERT_EQ(chmod((Save() + "/both.txt").c_str(), 0644), 0);
  EXPECT_EQ(Call("file_attributes", {String("both.txt"), Number(1)}), "0");
  EXPECT_EQ(Call("file_attributes", {String("data"), Number(16)}), "16");
  EXPECT_EQ(Call("file_attributes", {String("nothing"), Number(255)}), "0");
}

TEST_F(FileSystemBuiltins, FileNames) {
  struct {
    const char* function;
    const char* name;
    const char* extra;  // second argument, when the function has one
    const char* expected;
  } rows[] = {
      {"filename_name", "C:\\games\\a/b.txt", nullptr, "b.txt"},
      {"filename_ext", "a.tar.gz", nullptr, ".gz"},
      {"filename_ext", "noext", nullptr, ""},
      {"filename_drive", "C:\\games\\x", nullptr, "C:"},
      {"filename_drive", "/games/x", nullptr, ""},
      {"filename_dir", "saves/slot/a.sav", nullptr, "saves/slot"},
      {"filename_dir", "C:\\a/b\\c.txt", nullptr, "C:\\a/b"},
      {"filename_path", "saves\\a.sav", nullptr, "saves\\"},
      {"filename_path", "", nullptr, ""},
      {"filename_dir", "nowhere.txt", nullptr, ""},
      {"filename_change_ext", "a.txt", ".png", "a.png"},
      {"filename_change_ext", "a.txt", "png", "apng"},
      {"filename_change_ext", "a", "png", "a.png"},
      {"filename_change_ext", "a", ".png", "a.png"},
      {"filename_change_ext", "a", "", "a"},
      {"filename_change_ext", "v1.2/save", ".bak", "v1.2/save.bak"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.function) + " " + row.name);
    std::vector<RValue> args = {String(row.name)};
    if (row.extra != nullptr) args.push_back(String(row.extra));
    EXPECT_EQ(Call(row.function, args), row.expected);
  }
  for (const char* function : {"filename_name", "filename_ext", "filename_drive", "filename_change_ext"})
    EXPECT_EQ(Call(function, {zqtest::Undefined()}), "") << function;
  EXPECT_NE(ErrorOf("filename_dir", {zqtest::Undefined()}).find("null string passed to filename_dir"), std::string::npos);
  EXPECT_NE(ErrorOf("filename_path", {}).find("null string passed to filename_path"), std::string::npos);
}

TEST_F(FileSystemBuiltins, BareNamesTakeTheFolderTheyAreFoundIn) {
  WriteFile(Save() + "/s.txt", "s");
  WriteFile(Game() + "/g.txt", "g");
  EXPECT_EQ(Call("filename_path", {String("s.txt")}), Save() + "/");
  EXPECT_EQ(Call("filename_dir", {String("s.txt")}), Save());
  EXPECT_EQ(Call("filename_path", {String("g.txt")}), Game() + "/");
  EXPECT_EQ(Call("filename_path", {String("none.txt")}), "");
}

TEST_F(FileSystemBuiltins, CommandLineAndEnvironment) {
  const char* argv[] = {"/bin/zqrunner", "level3", "two words"};
  ParseCommandLineArgs(3, argv);
  EXPECT_EQ(Call("parameter_count", {}), "3");
  EXPECT_EQ(Call("parameter_string", {Number(2)}), "two words");
  EXPECT_EQ(Call("parameter_string", {Number(-1)}), "");
  EXPECT_EQ(Call("parameter_string", {Number(3)}), "");
  CommandLine_Reset();

  setenv("ZQ_FILES_TEST_VAR", "v=1", 1);
  EXPECT_EQ(Call("environment_get_variable", {String("ZQ_FILES_TEST_VAR")}), "v=1");
  unsetenv("ZQ_FILES_TEST_VAR");
  EXPECT_EQ(Call("environment_get_variable", {String("ZQ_FILES_TEST_VAR")}), "");
}

TEST_F(FileSystemBuiltins, LoadCsvFillsAGridFromTheSaveAreaFirst) {
  using Rows = std::vector<std::vector<std::string>>;
  auto cells = [](const std::string& handle) { return filestest::GridTexts(std::stoi(handle)); };
  // Quoted fields keep their commas, doubled quotes and line ends; a line
  // end outside quotes, LF or CR LF, ends a row.
  WriteFile(Save() + "/t.csv", "id,\"name, full\",n\r\n1,\"say \"\"hi\"\"\",3\n2,\"two\r\nlines\",4\n3,x\"y,\"end\"\n");
  WriteFile(Game() + "/t.csv", "game,only\n");
  std::string handle = Call("load_csv", {String("t.csv")});
  ASSERT_NE(handle, "-1");
  EXPECT_EQ(cells(handle), (Rows{{"id", "name, full", "n"}, {"1", "say \"hi\"", "3"}, {"2", "two\r\nlines", "4"}, {"3", "xy", "end"}}));

  EXPECT_EQ(Call("load_csv", {String("missing.csv")}), "-1");
  EXPECT_NE(ErrorOf("load_csv", {Number(3)}).find("load_csv - parameter should be a filename"), std::string::npos);
}

}  // namespace
