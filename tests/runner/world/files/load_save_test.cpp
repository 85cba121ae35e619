// Whole-file access and the in-memory file over the two resolutions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "files_fixture.h"
#include "runner/core/memory.h"
#include "runner/world/files/load_save.h"

namespace {

using filestest::ReadFile;
using filestest::WriteFile;

std::string TakeBlock(uint8_t* block, int32_t size) {
  std::string text(reinterpret_cast<char*>(block), static_cast<size_t>(size));
  EXPECT_EQ(block[size], 0) << "a 0 byte follows the data";
  MemoryManager::Free(block);
  return text;
}

class WholeFiles : public FilesFixture {};

TEST_F(WholeFiles, WritesLandInTheSaveAreaAndReadsFindTheirArea) {
  WriteFile(Game() + "/data/level.txt", "bundled");
  ASSERT_TRUE(LoadSave_WriteSaveFile("slots/deep/one.sav", "saved", 5));
  EXPECT_EQ(ReadFile(Save() + "/slots/deep/one.sav"), "saved");
  EXPECT_FALSE(ReadFile(Game() + "/slots/deep/one.sav").has_value());

  EXPECT_TRUE(LoadSave_SaveFileExists("slots/deep/one.sav"));
  EXPECT_FALSE(LoadSave_BundleFileExists("slots/deep/one.sav"));
  EXPECT_TRUE(LoadSave_BundleFileExists("data/level.txt"));
  EXPECT_FALSE(LoadSave_BundleFileExists("data"));  // a folder is not a file

  int32_t size = -1;
  uint8_t* block = LoadSave_ReadSaveFile("slots/deep/one.sav", &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(TakeBlock(block, size), "saved");
  block = LoadSave_ReadBundleFile("data/level.txt", &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(TakeBlock(block, size), "bundled");

  size = -1;
  EXPECT_EQ(LoadSave_ReadBundleFile("missing.txt", &size), nullptr);
  EXPECT_EQ(size, -1) << "the size is not written on failure";

  EXPECT_TRUE(LoadSave_DeleteSaveFile("slots/deep/one.sav"));
  EXPECT_FALSE(LoadSave_DeleteSaveFile("slots/deep/one.sav"));
}

TEST_F(WholeFiles, RefusedNamesFailQuietlyAndTouchNothing) {
  WriteFile(Outside() + "/secret.txt", "secret");
  Link(Outside(), Save() + "/evil");
  EXPECT_EQ(LoadSave_ReadBundleFile("../outside/secret.txt", nullptr), nullptr);
  EXPECT_FALSE(LoadSave_WriteSaveFile("evil/secret.txt", "overwrite", 9));
  EXPECT_FALSE(LoadSave_DeleteSaveFile("evil/secret.txt"));
  EXPECT_EQ(ReadFile(Outside() + "/secret.txt"), "secret");
}

TEST_F(WholeFiles, EmptyFileReadsAsAnEmptyBlock) {
  WriteFile(Game() + "/empty.txt", "");
  int32_t size = -1;
  uint8_t* block = LoadSave_ReadBundleFile("empty.txt", &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(TakeBlock(block, size), "");
}

TEST_F(WholeFiles, SpecialFilesAreNotOpened) {
  // Opening a FIFO for reading would wait for a writer for ever.
  ASSERT_EQ(mkfifo((Game() + "/pipe").c_str(), 0644), 0);
  EXPECT_FALSE(LoadSave_BundleFileExists("pipe"));
  EXPECT_EQ(LoadSave_ReadBundleFile("pipe", nullptr), nullptr);
  EXPECT_EQ(LoadSave_fopen("pipe", "r"), nullptr);
}

// --- In-memory files ------------------------------------------------------------------

class MemoryFiles : public FilesFixture {
 protected:
  std::string ReadAll(LoadSaveFile* f) {
    std::string out;
    while (!LoadSaveFile_Eof(f)) out += static_cast<char>(LoadSaveFile_GetChar(f));
    return out;
  }
};

TEST_F(MemoryFiles, TextModeSkipsTheByteOrderMark) {
  WriteFile(Game() + "/bom.txt", "\xEF\xBB\xBFhi");
  LoadSaveFile* text = LoadSave_fopen("bom.txt", "rt");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(LoadSaveFile_GetChar(text), 'h');
  LoadSave_fclose(text);
  LoadSaveFile* binary = LoadSave_fopen("bom.txt", "rb");
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(LoadSaveFile_GetChar(binary), 0xEF);
  LoadSave_fclose(binary);
}

TEST_F(MemoryFiles, ModesDecideWhatIsLoadedAndWhatIsWrittenBack) {
  WriteFile(Game() + "/cfg.txt", "bundle");
  EXPECT_EQ(LoadSave_fopen("missing.txt", "r"), nullptr);

  // 'w' starts empty whatever exists, and the result replaces the save copy.
  LoadSaveFile* w = LoadSave_fopen("cfg.txt", "w");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->size, 0);
  LoadSaveFile_Write("new", 1, 3, w);
  LoadSave_fclose(w);
  EXPECT_EQ(ReadFile(Save() + "/cfg.txt"), "new");
  EXPECT_EQ(ReadFile(Game() + "/cfg.txt"), "bundle") << "the game folder is never written";

  // 'a' loads the bundle copy (read first) and appends after it.
  LoadSaveFile* a = LoadSave_fopen("cfg.txt", "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(LoadSaveFile_Tell(a), 6);
  LoadSaveFile_Write("+more", 1, 5, a);
  LoadSave_fclose(a);
  EXPECT_EQ(ReadFile(Save() + "/cfg.txt"), "bundle+more");

  // Read and write without writes: written back byte for byte.
  WriteFile(Game() + "/bin.dat", std::string("\x00\x01\xFF\r\n", 5));
  LoadSaveFile* rw = LoadSave_fopen("bin.dat", "r+");
  ASSERT_NE(rw, nullptr);
  LoadSave_fclose(rw);
  EXPECT_EQ(ReadFile(Save() + "/bin.dat"), std::string("\x00\x01\xFF\r\n", 5));

  // Read only: nothing is written.
  LoadSaveFile* r = LoadSave_fopen("data.txt", "w");
  LoadSave_fclose(r);
  ASSERT_TRUE(ReadFile(Save() + "/data.txt").has_value());
  WriteFile(Game() + "/only.txt", "x");
  LoadSaveFile* ro = LoadSave_fopen("only.txt", "r");
  LoadSaveFile_Write("y", 1, 1, ro);
  LoadSave_fclose(ro);
  EXPECT_FALSE(ReadFile(Save() + "/only.txt").has_value());
}

TEST_F(MemoryFiles, TextWritesTurnBareLineFeedsIntoPairs) {
  struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"\nx", "\r\nx"},
      {"\n\n", "\r\n\r\n"},
      {"plain", "plain"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    LoadSaveFile* f = LoadSave_fopen("t.txt", "w");
    EXPECT_EQ(LoadSaveFile_WriteText(f, row.in), static_cast<int32_t>(strlen(row.out)));
    LoadSave_fclose(f);
    EXPECT_EQ(ReadFile(Save() + "/t.txt"), row.out);
  }
  LoadSaveFile* f = LoadSave_fopen("t.txt", "w");
  EXPECT_EQ(LoadSaveFile_WriteText(f, ""), 0);
  LoadSave_fclose(f);
}

TEST_F(MemoryFiles, ReadingCharactersNumbersAndLineEnds) {
  WriteFile(Game() + "/n.txt", "  12.5e1x\r\n-3 end");
  LoadSaveFile* f = LoadSave_fopen("n.txt", "r");
  ASSERT_NE(f, nullptr);
  double value = 0;
  EXPECT_EQ(LoadSaveFile_ReadReal(f, &value), 6);
  EXPECT_EQ(value, 125.0);
  EXPECT_EQ(LoadSaveFile_GetChar(f), 'x');
  EXPECT_TRUE(LoadSaveFile_Eoln(f));
  EXPECT_EQ(LoadSaveFile_ReadReal(f, &value), 2);
  EXPECT_EQ(value, -3.0);
  value = 7;
  EXPECT_EQ(LoadSaveFile_ReadReal(f, &value), 0);
  EXPECT_EQ(value, 0.0) << "no number reads as 0";
  EXPECT_EQ(ReadAll(f), "end");
  EXPECT_EQ(LoadSaveFile_GetChar(f), 0xFF);
  EXPECT_TRUE(LoadSaveFile_Eof(f));
  EXPECT_TRUE(LoadSaveFile_Eoln(f));
  LoadSave_fclose(f);
}

TEST_F(MemoryFiles, NumberAtTheVeryEndStopsThere) {
  WriteFile(Game() + "/end.txt", "42");
  LoadSaveFile* f = LoadSave_fopen("end.txt", "r");
  double value = 0;
  EXPECT_EQ(LoadSaveFile_ReadReal(f, &value), 2);
  EXPECT_EQ(value, 42.0);
  EXPECT_TRUE(LoadSaveFile_Eof(f));
  LoadSave_fclose(f);
}

TEST_F(MemoryFiles, SeekingFollowsTheBufferRules) {
  WriteFile(Game() + "/ten.bin", "0123456789");
  LoadSaveFile* f = LoadSave_fopen("ten.bin", "r+");
  struct {
    int32_t offset, origin, expected;
  } rows[] = {{3, 2, 7}, {-5, 0, 0}, {50, 0, 50}, {-100, 1, 0}, {4, 0, 4}, {2, 1, 6}, {-1, 2, 10}, {20, 2, 0}, {3, 9, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.origin * 1000 + row.offset);
    EXPECT_EQ(LoadSaveFile_Seek(f, row.offset, row.origin), row.expected);
  }
  // A write past the end fills the gap with zero bytes.
  LoadSaveFile_Seek(f, 12, 0);
  LoadSaveFile_Write("!", 1, 1, f);
  LoadSave_fclose(f);
  EXPECT_EQ(ReadFile(Save() + "/ten.bin"), std::string("0123456789\0\0!", 13));
}

TEST_F(MemoryFiles, ReadsStopAtTheEnd) {
  WriteFile(Game() + "/abc.bin", "abc");
  LoadSaveFile* f = LoadSave_fopen("abc.bin", "r");
  char out[8] = {};
  EXPECT_EQ(LoadSaveFile_Read(out, 2, 4, f), 3);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(LoadSaveFile_Read(out, 1, 1, f), 0);
  LoadSave_fclose(f);
}

}  // namespace
