// load_csv: lines, quoted fields and the grid they fill.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_builtins_fixture.h"
#include "runner/script/test_support.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/world/files/csv.h"

namespace {

class LoadCsv : public FilesFixture {
 protected:
  void SetUp() override {
    FilesFixture::SetUp();
    MainThread::Claim();
    Error_ResetState();
    Variable_Names_Init(0, 0);
  }
  void TearDown() override {
    Ds_ResetTables();
    GC_FreeAll();
    Variable_Names_Free();
    Error_ResetState();
    FilesFixture::TearDown();
  }
  // The grid's cells row by row; numbers (cells never filled) show as "#".
  static std::vector<std::vector<std::string>> Cells(int32_t index) { return filestest::GridTexts(index); }
};

TEST_F(LoadCsv, ColumnsComeFromTheFirstLine) {
  filestest::WriteFile(Game() + "/t.csv", "plain,\"a,b\"\r\n1,2,3,4\n\"say \"\"hi\"\"\",x\"y\rlast");
  int32_t index = Command_LoadCsv("t.csv");
  ASSERT_GE(index, 0);
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(Cells(index), (Rows{{"plain", "a,b"}, {"1", "2"}, {"say \"hi\"", "xy"}, {"last", "#"}}));
}

TEST_F(LoadCsv, EveryLineEndCountsOnce) {
  filestest::WriteFile(Game() + "/e.csv", "a\n\rb\r\nc\rd\ne\n");
  int32_t index = Command_LoadCsv("e.csv");
  ASSERT_GE(index, 0);
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(Cells(index), (Rows{{"a"}, {"b"}, {"c"}, {"d"}, {"e"}}));
}

TEST_F(LoadCsv, SaveAreaCopyWinsAndMissingOrEmptyFilesGiveMinusOne) {
  filestest::WriteFile(Game() + "/s.csv", "bundle");
  filestest::WriteFile(Save() + "/s.csv", "saved");
  int32_t index = Command_LoadCsv("s.csv");
  ASSERT_GE(index, 0);
  EXPECT_EQ(Cells(index)[0][0], "saved");
  filestest::WriteFile(Game() + "/empty.csv", "");
  EXPECT_EQ(Command_LoadCsv("empty.csv"), -1);
  EXPECT_EQ(Command_LoadCsv("missing.csv"), -1);
  EXPECT_EQ(Command_LoadCsv("../outside/x.csv"), -1);
}

TEST_F(LoadCsv, AFileThatWouldMakeAHugeGridIsRefused) {
  // 5000 columns by 5000 rows from 10 KB of text.
  std::string text(4999, ',');
  text += std::string(5000, '\n');
  filestest::WriteFile(Game() + "/huge.csv", text);
  EXPECT_EQ(Command_LoadCsv("huge.csv"), -1);
}

}  // namespace
