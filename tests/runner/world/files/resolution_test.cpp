// The read and write resolution of file names: where a name lands, what is
// refused, and that neither "..", symlinks nor look-alike prefixes lead out of
// the game folder or the save area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files_fixture.h"
#include "runner/world/files/load_save.h"

namespace {

struct ResolutionCase {
  const char* what;
  bool fromOther;      // working folder: the other folder instead of the game folder
  const char* name;    // $-placeholders expanded
  const char* read;    // expected read resolution, "" refused
  const char* write;   // expected write resolution, "" refused
};

const ResolutionCase kCases[] = {
    {"relative name in the game folder", false, "data/stages/a.txt", "$G/data/stages/a.txt", "$S/data/stages/a.txt"},
    {"backslash separators", false, "data\\stages\\a.txt", "$G/data/stages/a.txt", "$S/data/stages/a.txt"},
    {"dot parts", false, "./data/./a.txt", "$G/data/a.txt", "$S/data/a.txt"},
    {"'..' that stays inside", false, "data/stages/../a.txt", "$G/data/a.txt", "$S/data/a.txt"},
    {"absolute name inside the game folder", false, "$G/data/a.txt", "$G/data/a.txt", "$S/data/a.txt"},
    {"relative name from another working folder", true, "a.txt", "$G/a.txt", "$S/a.txt"},
    {"absolute name inside another working folder", true, "$W/sub/a.txt", "$G/sub/a.txt", "$S/sub/a.txt"},
    {"name already in the save area", false, "$S/slot1.sav", "", "$S/slot1.sav"},
    {"absolute name outside every area", false, "$T/outside/secret.txt", "", ""},
    {"system file", false, "/etc/passwd", "", ""},
    {"'..' out of the game folder", false, "../outside/secret.txt", "", ""},
    {"'..' hidden behind a folder", false, "data/../../outside/secret.txt", "", ""},
    {"'..' as backslashes", false, "..\\outside\\secret.txt", "", ""},
    {"many '..' stop at the root", false, "../../../../../../../../etc/passwd", "", ""},
    {"game-folder look-alike prefix", false, "$T/gameX/a.txt", "", ""},
    {"save-area look-alike prefix", false, "$T/xdg/TestGameX/a.txt", "", ""},
    {"symlink in the game folder to outside", false, "up/secret.txt", "", "$S/up/secret.txt"},
    {"symlink to a folder inside the game folder", false, "inner/a.txt", "$G/inner/a.txt", "$S/inner/a.txt"},
    {"symlink in the save area to outside", false, "evil/secret.txt", "$G/evil/secret.txt", ""},
    {"dangling symlink in the save area", false, "dangling.txt", "$G/dangling.txt", ""},
    {"symlinked file in the game folder to outside", false, "leak.txt", "", "$S/leak.txt"},
    {"empty name", false, "", "", ""},
};

class ResolutionTable : public FilesFixture {};

TEST_F(ResolutionTable, EachNameLandsWhereItShould) {
  filestest::WriteFile(Outside() + "/secret.txt", "secret");
  Link(Outside(), Game() + "/up");
  Link(Game() + "/data", Game() + "/inner");
  Link(Outside(), Save() + "/evil");
  Link(Outside() + "/new.txt", Save() + "/dangling.txt");
  Link(Outside() + "/secret.txt", Game() + "/leak.txt");

  for (const ResolutionCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chdir(c.fromOther ? Other().c_str() : Game().c_str()), 0);
    std::string name = Expand(c.name);
    EXPECT_EQ(LoadSave_BundlePath(name.c_str()), Expand(c.read)) << name;
    EXPECT_EQ(LoadSave_SavePath(name.c_str()), Expand(c.write)) << name;
  }
}

TEST_F(ResolutionTable, BufferFormsReportNullAndEmptyNamesAndRefuseWhatDoesNotFit) {
  char out[64] = "junk";
  EXPECT_EQ(LoadSave_GetBundlePath(out, sizeof out, nullptr), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(LoadSave_GetSavePath(out, sizeof out, nullptr), -1);
  EXPECT_EQ(LoadSave_GetSavePath(out, sizeof out, ""), -1);
  EXPECT_EQ(LoadSave_GetBundlePath(out, sizeof out, ""), 0);
  EXPECT_STREQ(out, "");

  char big[2048];
  EXPECT_EQ(LoadSave_GetBundlePath(big, sizeof big, "a.txt"), 0);
  EXPECT_EQ(std::string(big), Game() + "/a.txt");
  // A result longer than the buffer is refused rather than cut.
  char tiny[8];
  EXPECT_EQ(LoadSave_GetBundlePath(tiny, sizeof tiny, "a.txt"), 0);
  EXPECT_STREQ(tiny, "");
}

TEST_F(ResolutionTable, OnlyTheWriteRefusalIsPrinted) {
  std::string outside = Outside() + "/secret.txt";
  EXPECT_EQ(LoadSave_BundlePath(outside.c_str()), "");
  EXPECT_EQ(filestest::Captured(), "");
  EXPECT_EQ(LoadSave_SavePath(outside.c_str()), "");
  EXPECT_NE(filestest::Captured().find("Error! not allowing file operation with filename '" + outside + "'.\n"),
            std::string::npos);
}

TEST_F(ResolutionTable, StartupGameFileFolderMapsIntoBothAreas) {
  std::string launch = root + "/launch";
  ASSERT_EQ(chdir(Other().c_str()), 0);
  LoadSave_SetStartupGameFileFolder((launch + "/data.win").c_str());
  LoadSave_SetStartupGameFileFolder("/elsewhere/data.win");  // set once only
  std::string name = launch + "/levels/1.txt";
  EXPECT_EQ(LoadSave_BundlePath(name.c_str()), Game() + "/levels/1.txt");
  EXPECT_EQ(LoadSave_SavePath(name.c_str()), Save() + "/levels/1.txt");
  std::string lookAlike = root + "/launchX/1.txt";
  EXPECT_EQ(LoadSave_BundlePath(lookAlike.c_str()), "");
}

TEST_F(ResolutionTable, GameFileWithoutFolderGivesNoStartupFolder) {
  LoadSave_SetStartupGameFileFolder("data.win");
  EXPECT_STREQ(LoadSave_StartupGameFileFolder(), "");
  LoadSave_ResetStartupGameFileFolder();
  LoadSave_SetStartupGameFileFolder("/data.win");  // only a leading separator
  EXPECT_STREQ(LoadSave_StartupGameFileFolder(), "");
}

TEST_F(ResolutionTable, WithoutAGameNameNothingIsWritten) {
  Folders_SetGameName("");
  EXPECT_EQ(LoadSave_SavePath("save.json"), "");
  EXPECT_FALSE(LoadSave_WriteSaveFile("save.json", "x", 1));
  EXPECT_FALSE(filestest::ReadFile(Game() + "/save.json").has_value());
}

TEST_F(ResolutionTable, UnrestrictedOptionPassesOutsideNamesUnchanged) {
  Game_Options().unrestrictedFileNames = true;
  std::string outside = Outside() + "/secret.txt";
  EXPECT_EQ(LoadSave_BundlePath(outside.c_str()), outside);
  EXPECT_EQ(LoadSave_SavePath(outside.c_str()), outside);
  // Names inside the areas are still mapped as before.
  EXPECT_EQ(LoadSave_SavePath("a.txt"), Save() + "/a.txt");
}

// --- Allow lists -----------------------------------------------------------------------

class AllowLists : public FilesFixture {};

TEST_F(AllowLists, PickedFilesOpenOnlyTheirOwnDirection) {
  std::string picked = Outside() + "/picked.txt";
  FileAllowList_Add(FileAllowList_Write(), picked.c_str(), false);
  EXPECT_EQ(LoadSave_SavePath(picked.c_str()), picked);
  EXPECT_EQ(LoadSave_BundlePath(picked.c_str()), "");

  FileAllowList_Add(FileAllowList_Read(), picked.c_str(), false);
  EXPECT_EQ(LoadSave_BundlePath(picked.c_str()), picked);
  // A file entry allows that file only.
  std::string sibling = Outside() + "/other.txt";
  EXPECT_EQ(LoadSave_SavePath(sibling.c_str()), "");
}

TEST_F(AllowLists, ComparisonIgnoresCase) {
  std::string upper = Outside() + "/PICKED.TXT";
  FileAllowList_Add(FileAllowList_Write(), upper.c_str(), false);
  std::string lower = Outside() + "/picked.txt";
  EXPECT_TRUE(FileAllowList_Match(FileAllowList_Write(), lower.c_str()));
  EXPECT_EQ(LoadSave_SavePath(lower.c_str()), lower);
}

TEST_F(AllowLists, FolderEntriesMatchAtASeparatorAndNotThroughSymlinks) {
  std::string folder = root + "/picked";
  ASSERT_TRUE(Directory_Create(folder.c_str()));
  Link(Outside(), folder + "/out");
  FileAllowList_Add(FileAllowList_Write(), folder.c_str(), true);

  struct {
    std::string path;
    bool hit;
  } rows[] = {
      {folder + "/a.txt", true},
      {folder + "/deep/b.txt", true},
      {folder + "X/a.txt", false},
      {folder + "/../outside/secret.txt", false},
      {folder + "/out/secret.txt", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(FileAllowList_MatchPrefix(FileAllowList_Write(), Path_MakeAbsolute(row.path.c_str()).c_str()), row.hit);
    EXPECT_EQ(LoadSave_SavePath(row.path.c_str()).empty(), !row.hit);
  }
}

TEST_F(AllowLists, PickedPathInsideTheWorkingFolderIsStillRedirected) {
  std::string picked = Game() + "/save.json";
  FileAllowList_Add(FileAllowList_Write(), picked.c_str(), false);
  EXPECT_EQ(LoadSave_SavePath(picked.c_str()), Save() + "/save.json");
  EXPECT_NE(filestest::Captured().find("Warning! Save location - redirected to: '" + Save() + "/save.json'\n"),
            std::string::npos);
}

TEST_F(AllowLists, EntriesAreAddedOnce) {
  std::string picked = Outside() + "/a.txt";
  EXPECT_TRUE(FileAllowList_Add(FileAllowList_Read(), picked.c_str(), false));
  EXPECT_FALSE(FileAllowList_Add(FileAllowList_Read(), picked.c_str(), false));
  EXPECT_FALSE(FileAllowList_Add(FileAllowList_Read(), "", false));
  int count = 0;
  for (FileAllowEntry* e = FileAllowList_Read().head; e != nullptr; e = e->next) ++count;
  EXPECT_EQ(count, 1);
}

TEST_F(AllowLists, AScriptCannotAddARootOutsideTheAreas) {
  const std::string attempts[] = {Outside(), "../outside", "/", "/etc", root + "/xdg/TestGameX", "up"};
  Link(Outside(), Save() + "/up");
  for (const std::string& folder : attempts) {
    SCOPED_TRACE(folder);
    FileAllowList_AddScriptFolder(folder.c_str());
  }
  for (const std::string& path : {Outside() + "/secret.txt", std::string("/etc/passwd"), root + "/xdg/TestGameX/a"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(LoadSave_SavePath(path.c_str()), "");
  }
  EXPECT_EQ(LoadSave_SavePath((Save() + "/up/secret.txt").c_str()), "");
  // Every entry a script managed to add lies inside the save area.
  for (FileAllowEntry* e = FileAllowList_Write().head; e != nullptr; e = e->next)
    EXPECT_TRUE(Path_IsInside(e->path, Save())) << e->path;

  // A relative folder is taken inside the save area.
  EXPECT_TRUE(FileAllowList_AddScriptFolder("temp"));
  EXPECT_TRUE(FileAllowList_MatchPrefix(FileAllowList_Write(), (Save() + "/temp/x.bin").c_str()));
}

}  // namespace
