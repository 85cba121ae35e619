// The LANG chunk: written by the data-file writer and read back into the
// language table (texts pointing into the image, 0 fields as null texts),
// counts of 0 or less giving an empty table, damaged chunks refused with a
// message, and the chunk in the data-file fuzz target's replay (its seeds
// written to ZQ_FUZZ_CORPUS_DIR when set, as the sprite replay does).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "runner/assets/assets_datafile_check.h"
#include "runner/assets/language.h"
#include "runner/world/datafile/datafile_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zqdata::LanguageText;

// Two languages of three entries; the French text of "bye" is missing.
zqdata::LanguageTableDef TwoByThree() {
  zqdata::LanguageTableDef table;
  table.keys = {"hello", "bye", "thanks"};
  table.languages = {{"en", "GB", {"Hello", "Bye", "Thanks"}}, {"fr", std::nullopt, {"Bonjour", std::nullopt, "Merci"}}};
  return table;
}

zqdata::DataFile FileWith(const zqdata::LanguageTableDef& table) {
  zqdata::DataFile file;
  file.languages = table;
  return file;
}

std::string Text(const char* text) { return text ? text : "(null)"; }

struct LanguageChunk : DataFileFixture {
  void SetUp() override {
    DataFileFixture::SetUp();
    Language_InstallLoader();
  }
  void TearDown() override {
    Language_Free();
    DataFileFixture::TearDown();
  }
  GameFileStatus LoadFile(const zqdata::DataFile& file) {
    bytes = dft::Write(file, &layout);
    return Load(bytes);
  }
  uint32_t Payload() const { return layout.chunkOffsets.at("LANG") + 8; }
  Bytes bytes;
  zqdata::Layout layout;
};

TEST_F(LanguageChunk, TwoLanguagesOfThreeEntriesRoundTrip) {
  ASSERT_EQ(LoadFile(FileWith(TwoByThree())), GAMEFILE_OK) << GameFile_LastError();
  // 12 + 3 keys + 2 x (name, region, 3 texts) words.
  EXPECT_EQ(dft::WordAt(bytes, layout.chunkOffsets.at("LANG") + 4), 64u);
  const LanguageTable& t = Language_Table();
  ASSERT_EQ(t.entryCount, 3);
  ASSERT_EQ(t.languageCount, 2);
  EXPECT_EQ(t.current, 0);
  const std::vector<std::string> keys = {Text(t.keys[0]), Text(t.keys[1]), Text(t.keys[2])};
  EXPECT_EQ(keys, (std::vector<std::string>{"hello", "bye", "thanks"}));
  EXPECT_STREQ(t.languages[0].name, "en");
  EXPECT_STREQ(t.languages[0].region, "GB");
  EXPECT_STREQ(t.languages[0].texts[2], "Thanks");
  EXPECT_STREQ(t.languages[1].name, "fr");
  EXPECT_EQ(t.languages[1].region, nullptr) << "a 0 field is no text, not an empty one";
  EXPECT_STREQ(t.languages[1].texts[0], "Bonjour");
  EXPECT_EQ(t.languages[1].texts[1], nullptr);
  EXPECT_STREQ(t.languages[1].texts[2], "Merci");
  // Language 1's name field sits at payload byte 44, and the table points
  // into the image rather than at copies.
  const uint32_t nameAt = dft::WordAt(bytes, Payload() + 44);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(t.languages[1].name), GameFile_Image() + nameAt);
}

TEST_F(LanguageChunk, CountsOfZeroOrLessLeaveAnEmptyTable) {
  struct Case {
    int32_t languages, entries;
  };
  for (const Case c : {Case{0, 3}, Case{2, 0}, Case{-1, 3}, Case{2, -5}}) {
    SCOPED_TRACE(std::to_string(c.languages) + " languages, " + std::to_string(c.entries) + " entries");
    zqdata::LanguageTableDef table = TwoByThree();
    table.languageCount = c.languages;
    table.entryCount = c.entries;
    ASSERT_EQ(LoadFile(FileWith(table)), GAMEFILE_OK) << GameFile_LastError();
    const LanguageTable& t = Language_Table();
    EXPECT_EQ(t.languageCount, 0);
    EXPECT_EQ(t.entryCount, 0);
    EXPECT_EQ(t.current, -1);
    EXPECT_EQ(t.keys, nullptr);
    EXPECT_EQ(t.languages, nullptr);
  }
}

TEST_F(LanguageChunk, DamagedChunksAreRefusedWithTheirFault) {
  struct Case {
    const char* what;
    uint32_t word;   // payload offset of the word to change
    uint32_t value;  // 0xFFFFFFFF: the file's size (an offset just past it)
    const char* message;
  };
  const Case cases[] = {
      {"more entries than the chunk holds", 8, 4, "2 languages of 4 entries do not fit the chunk"},
      {"more languages than the chunk holds", 4, 0x40000000u, "do not fit the chunk"},
      {"a key outside the file", 12 + 4, 0xFFFFFFFFu, "the key of entry 1 is not a text of the file"},
      {"a key in the middle of a text", 12, 1, "the key of entry 0 is not a text of the file"},
      {"a region outside the file", 44 + 4, 0xFFFFFFFFu, "the name or region of language 1"},
      {"a text outside the file", 44 + 16, 0xFFFFFFFFu, "the text of entry 2 of language 1"},
  };
  const Bytes good = dft::Write(FileWith(TwoByThree()), &layout);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = good;
    uint32_t value = c.value == 0xFFFFFFFFu ? static_cast<uint32_t>(damaged.size()) : c.value;
    if (c.value == 1) value = dft::WordAt(good, Payload() + c.word) + 1;
    dft::PutWord(damaged, Payload() + c.word, value);
    EXPECT_EQ(Load(damaged), GAMEFILE_DAMAGED);
    const std::string error = GameFile_LastError();
    EXPECT_NE(error.find("LANG"), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(Language_Table().languageCount, 0);
    EXPECT_EQ(Language_Table().keys, nullptr);
    EXPECT_EQ(Language_Table().current, -1);
  }
}

// The fuzz target's body over the writer's LANG seeds: every word of the
// chunk set to values that break counts and offsets, then random mutations
// of the whole file. Nothing may crash, leak past the check or hang.
class LanguageChunkFuzz : public DataFileFixture {};

TEST_F(LanguageChunkFuzz, SeedsAndTheirMutationsReplay) {
  zqdata::Layout layout;
  zqdata::LanguageTableDef wide = TwoByThree();
  wide.keys.push_back("extra");  // a key no language has a text for
  const std::vector<Bytes> seeds = {dft::Write(FileWith(TwoByThree()), &layout), dft::Write(FileWith(wide))};
  if (const char* dir = std::getenv("ZQ_FUZZ_CORPUS_DIR"); dir != nullptr && dir[0] != '\0') {
    for (size_t i = 0; i < seeds.size(); ++i) {
      const std::string path = std::string(dir) + "/language_seed" + std::to_string(i) + ".win";
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
        std::fclose(f);
      }
    }
  }
  for (const Bytes& seed : seeds) {
    ASSERT_EQ(Assets_CheckDataFileBytes(seed.data(), seed.size()), GAMEFILE_OK) << GameFile_LastError();
    EXPECT_EQ(Language_Table().languageCount, 0) << "the check leaves nothing behind";
  }
  int loaded = 0, refused = 0;
  const uint32_t payload = layout.chunkOffsets.at("LANG") + 8;
  const uint32_t size = static_cast<uint32_t>(seeds[0].size());
  const uint32_t values[] = {0, 1, 2, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, size, size - 4, payload};
  for (uint32_t word = 0; word < 64; word += 4) {
    for (uint32_t value : values) {
      Bytes b = seeds[0];
      dft::PutWord(b, payload + word, value);
      const GameFileStatus status = Assets_CheckDataFileBytes(b.data(), b.size());
      ASSERT_TRUE(status == GAMEFILE_OK || status == GAMEFILE_DAMAGED) << status;
      (status == GAMEFILE_OK ? loaded : refused)++;
    }
  }
  dft::Lcg rng{0x1A26};
  for (int round = 0; round < 300; ++round) {
    for (const Bytes& seed : seeds) {
      const Bytes b = dft::Mutate(seed, rng);
      const GameFileStatus status = Assets_CheckDataFileBytes(b.data(), b.size());
      ASSERT_GE(status, GAMEFILE_OK);
      ASSERT_LE(status, GAMEFILE_NO_IMAGE);
    }
  }
  EXPECT_EQ(Language_Table().languageCount, 0);
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
