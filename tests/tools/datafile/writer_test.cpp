// The data-file writer: the container and string pool it lays out, the use
// chains it encodes, the data it refuses, and the code indices it takes from
// the script table. Round trips through the loader live with the loader's
// tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "runner/script/code_link.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Word(const Bytes& b, uint32_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

Bytes WriteOk(const zqdata::DataFile& file, zqdata::Layout* layout = nullptr) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(file.Write(&bytes, &error, layout)) << error;
  return bytes;
}

RValue& WtScript(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }
void WtEvent(CInstance*, CInstance*) {}

}  // namespace

TEST(DataFileWriter, ContainerAndStringPool) {
  zqdata::DataFile file;
  file.header.configName = "same";
  file.header.gameName = "same";
  file.header.displayName = "shown";
  file.extraChunks.push_back({"ODD1", {1, 2, 3}});
  zqdata::Layout layout;
  const Bytes b = WriteOk(file, &layout);

  ASSERT_GE(b.size(), 8u);
  EXPECT_EQ(std::memcmp(b.data(), "FORM", 4), 0);
  EXPECT_EQ(Word(b, 4), b.size() - 8);
  // Chunks back to back, each payload padded to whole words, STRG last.
  uint32_t pos = 8;
  std::string last;
  while (pos < b.size()) {
    last.assign(reinterpret_cast<const char*>(b.data() + pos), 4);
    EXPECT_EQ(Word(b, pos + 4) % 4, 0u) << last;
    pos += 8 + Word(b, pos + 4);
  }
  EXPECT_EQ(pos, b.size());
  EXPECT_EQ(last, "STRG");
  EXPECT_EQ(layout.chunkOffsets.at("GEN8"), 8u);

  // References point at texts preceded by their length; equal texts share
  // one entry of the pool.
  const DataCursor cursor(b.data(), static_cast<uint32_t>(b.size()));
  const uint32_t gen8 = layout.chunkOffsets.at("GEN8") + 8;
  const uint32_t config = Word(b, gen8 + gamefile::kGen8ConfigName);
  EXPECT_STREQ(cursor.String(config), "same");
  EXPECT_EQ(Word(b, gen8 + gamefile::kGen8GameName), config);
  EXPECT_STREQ(cursor.String(Word(b, gen8 + gamefile::kGen8DisplayName)), "shown");
  EXPECT_EQ(Word(b, layout.stringPoolOffset), 2u) << "two distinct texts";
}

TEST(DataFileWriter, UseChainsHoldTheDistanceToTheNextUse) {
  zqdata::DataFile file;
  file.code.push_back({"c", std::vector<uint32_t>(16, 0xF0000000u)});
  file.variables.push_back({"v", 0, -1, {{0, 40}, {0, 0}, {0, 12}}});  // written in file order
  file.functions.push_back({"f", {{0, 24}, {0, 32}}});
  zqdata::Layout layout;
  Bytes b = WriteOk(file, &layout);
  const uint32_t code = layout.codeEntryOffsets[0] + gamefile::kCodeEntryHeaderSize;
  // Variable operands (4 bytes after each use): low 28 bits the distance,
  // the bits above kept.
  EXPECT_EQ(Word(b, code + 4), 0xF0000000u | 12);
  EXPECT_EQ(Word(b, code + 16), 0xF0000000u | 28);
  EXPECT_EQ(Word(b, code + 44), 0xF0000000u);
  // Function uses (format 17): the word at the use is the distance.
  EXPECT_EQ(Word(b, code + 24), 8u);
  EXPECT_EQ(Word(b, code + 32), 0u);
  // The entries name their first uses.
  const uint32_t vari = layout.chunkOffsets.at("VARI") + 8;
  EXPECT_EQ(Word(b, vari + 12 + 12), 3u);
  EXPECT_EQ(Word(b, vari + 12 + 16), code);

  // Below format 15 the variable distance has 29 bits, and function uses
  // are patched 4 bytes after the use.
  file.header.formatVersion = 14;
  file.variables.front().uses = {{0, 0}, {0, 8}};
  b = WriteOk(file, &layout);
  EXPECT_EQ(Word(b, code + 4), 0xE0000000u | 8);
  EXPECT_EQ(Word(b, code + 28), 8u);
}

TEST(DataFileWriter, RefusesWhatTheLayoutCannotHold) {
  struct Case {
    const char* name;
    void (*damage)(zqdata::DataFile&);
    const char* expect;
  };
  const Case cases[] = {
      {"tag of three letters", [](zqdata::DataFile& f) { f.extraChunks.push_back({"ABC", {}}); }, "four letters"},
      {"use in a missing entry", [](zqdata::DataFile& f) { f.functions.push_back({"f", {{3, 0}}}); }, "does not exist"},
      {"use past its entry", [](zqdata::DataFile& f) { f.variables.push_back({"v", 0, -1, {{0, 8}}}); },
       "outside its code entry"},
      {"two uses on one word",
       [](zqdata::DataFile& f) {
         f.functions.push_back({"f", {{0, 4}}});
         f.functions.push_back({"g", {{0, 4}}});
       },
       "share a code word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zqdata::DataFile file;
    file.code.push_back({"c", {0, 0, 0}});
    c.damage(file);
    Bytes out;
    std::string error;
    EXPECT_FALSE(file.Write(&out, &error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
}

TEST(DataFileWriter, ScriptsTakeTheirCodeIndicesFromTheScriptTable) {
  ScriptTable_Build(nullptr);
  if (ScriptTable_Find("fkl_Script_wt_a") < 0) {
    ScriptTable_Register("fkl_Script_wt_a", &WtScript);
    ScriptTable_Register("fkl_GlobalScript_wt_b", &WtScript);
    ScriptTable_Register("fkl_GlobalScript_wt_a", &WtScript);  // a function asset: wt_a binds itself
    ScriptTable_Register("fkl_Object_oWt_Step_0", &WtEvent);
    ASSERT_TRUE(ScriptTable_Build(nullptr));
  }
  zqdata::DataFile file;
  std::string error;
  ASSERT_TRUE(file.AddScriptsFromTable(&error)) << error;
  auto find = [&](const char* name) -> const zqdata::ScriptRecord* {
    for (const auto& record : file.scripts)
      if (record.name == name) return &record;
    return nullptr;
  };
  ASSERT_NE(find("wt_a"), nullptr);
  ASSERT_NE(find("wt_b"), nullptr);
  EXPECT_EQ(find("oWt_Step_0"), nullptr) << "events are not scripts";
  // The function asset's name is one record, the function's; its top-level
  // code still runs at start-up.
  EXPECT_EQ(std::count_if(file.scripts.begin(), file.scripts.end(), [](const auto& r) { return r.name == "wt_a"; }),
            1);
  EXPECT_EQ(find("wt_a")->codeIndex, ScriptTable_Find("fkl_Script_wt_a"));
  EXPECT_NE(std::find(file.globalInit.begin(), file.globalInit.end(), ScriptTable_Find("fkl_GlobalScript_wt_a")),
            file.globalInit.end());
  EXPECT_EQ(find("wt_b")->codeIndex, ScriptTable_Find("fkl_GlobalScript_wt_b"));
  EXPECT_EQ(zqdata::DataFile::CodeIndexOf("fkl_Object_oWt_Step_0"), ScriptTable_Find("fkl_Object_oWt_Step_0"));
  std::vector<int32_t> expectedInit;
  for (const auto& record : file.scripts)
    if (record.name == "wt_b") expectedInit.push_back(record.codeIndex);
  EXPECT_NE(std::find(file.globalInit.begin(), file.globalInit.end(), expectedInit[0]), file.globalInit.end());
  EXPECT_EQ(std::find(file.globalInit.begin(), file.globalInit.end(), find("wt_a")->codeIndex), file.globalInit.end());
}
