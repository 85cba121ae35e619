// Replay of the data-file fuzz target with the graphics chunk readers:
// seeds the data-file writer makes with texture pages (in the file and
// external), page entries, embedded images, backgrounds with tile frames,
// texture groups and shaders, and a fixed set of their mutations, go through
// Graphics_CheckDataFileBytes, the body fuzz/datafile_load_fuzz.cpp calls.
// Under the sanitizers a bad read, an overflow, a huge allocation or a hang
// shows up here without a fuzzing run.
//
// With ZQ_FUZZ_CORPUS_DIR set, the seeds are also written there:
//   ZQ_FUZZ_CORPUS_DIR=corpus build/asan/tests/test_graphics \
//     --gtest_filter='*GraphicsChunkFuzz*'
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/graphics/graphics_datafile_check.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/texture_groups.h"
#include "runner/graphics/texture_table.h"
#include "runner/world/datafile/datafile_test_support.h"
#include "runner/world/datafile/game_file_check.h"
#include "runner/world/datafile/game_file_format.h"
#include "runner/world/files/background_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

zqdata::TPageEntryDef Entry(int16_t x, int16_t side, int16_t page) {
  zqdata::TPageEntryDef e;
  e.x = x;
  e.width = e.height = e.targetWidth = e.targetHeight = e.fullWidth = e.fullHeight = side;
  e.page = page;
  return e;
}

// Every graphics chunk with every kind of entry it holds.
zqdata::DataFile TexturesFile(int32_t majorVersion) {
  zqdata::DataFile file;
  file.header.majorVersion = majorVersion;
  zqdata::TexturePageDef inFile;
  inFile.blob = zqdata::RawImageBlob(4, 4, std::vector<uint32_t>(16, 0xFF00FF00u));
  inFile.width = inFile.height = 4;
  inFile.mipLimit = 2;
  zqdata::TexturePageDef scaled = inFile;
  scaled.scaleAllowed = true;
  scaled.blob = {'f', 'i', 'o', 'q', 4, 0, 0, 0, 4, 0, 0, 0};  // a cut-short page: decoding fails later
  zqdata::TexturePageDef external;
  external.external = true;
  external.width = external.height = 8;
  external.numberInGroup = 1;
  file.texturePages = {inFile, scaled, external};
  file.pageEntries = {Entry(0, 4, 0), Entry(2, 2, 1), Entry(0, 8, 2)};
  file.writeEmbeddedImages = true;
  file.embeddedImages = {{"fallbacktexture", 0}, {"unused", -1}};
  zqdata::BackgroundDef tiles;
  tiles.name = "tsTiles";
  tiles.pageEntry = 2;
  tiles.tileWidth = tiles.tileHeight = 2;
  tiles.tileColumns = 4;
  tiles.framesPerTile = 2;
  tiles.frameLength = 100000;
  tiles.frames = {0, 1, 2, 3, 3, 2};
  zqdata::BackgroundDef plain;
  plain.name = "bgPlain";
  plain.pageEntry = 0;
  plain.tilesetVersion = 1;
  zqdata::BackgroundDef empty;
  empty.empty = true;
  file.backgrounds = {tiles, empty, plain};
  file.textureGroups = {{"Default", "", "", 0, {0, 1}, {0}, {}, {0}},
                        {"level", "levels", ".zqtex", 2, {2}, {}, {1}, {}},
                        {"whole", "", "", 1, {}, {}, {}, {}}};
  // Shaders: a two-stage record with every table, a one-stage record with
  // its error text, and an extended record without stages.
  zqdata::ShaderDef shader;
  shader.name = "shSeed";
  shader.attributes = {"in_Position"};
  shader.vertex.buffers = {{"Matrices", 0, {{"fk_Matrices", "mat4", 5}, {"f", "float", 3}}}};
  shader.vertex.inputs = {{"POSITION", 0}, {"COLOR", 0}};
  shader.vertex.text = "void main() {}\n";
  shader.pixel.buffers = {{"Params", 1, {{"u_colour", "vec4"}}}};
  shader.pixel.samplers = {{"fk_BaseTexture", 0}};
  shader.pixel.text = "void main() {}\n";
  zqdata::ShaderDef oneStage;
  oneStage.name = "shOneStage";
  oneStage.vertex.errorText = "error";
  oneStage.pixel.absent = true;
  zqdata::ShaderDef extended;
  extended.name = "shExtended";
  extended.extendedVersion = 2;
  extended.vertex.absent = extended.pixel.absent = true;
  file.shaders = {shader, oneStage, extended};
  return file;
}

std::vector<Bytes> Seeds() { return {dft::Write(TexturesFile(2)), dft::Write(TexturesFile(1))}; }

// Where the chunk's payload starts, 0 when the file has none.
uint32_t PayloadOf(const Bytes& file, const char* tag) {
  for (uint32_t at = 8; at + 8 <= file.size(); at += 8 + dft::WordAt(file, at + 4)) {
    if (std::memcmp(file.data() + at, tag, 4) == 0) return at + 8;
  }
  return 0;
}

void WriteCorpus(const std::vector<Bytes>& seeds) {
  const char* dir = std::getenv("ZQ_FUZZ_CORPUS_DIR");
  if (dir == nullptr || dir[0] == '\0') return;
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = std::string(dir) + "/graphics_seed" + std::to_string(i) + ".win";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
      std::fclose(f);
    }
  }
}

class GraphicsChunkFuzz : public DataFileFixture {};

TEST_F(GraphicsChunkFuzz, SeedsLoadEveryChunkAndLeaveNothingBehind) {
  const std::vector<Bytes> seeds = Seeds();
  WriteCorpus(seeds);
  for (const Bytes& seed : seeds) {
    EXPECT_EQ(Graphics_CheckDataFileBytes(seed.data(), seed.size()), GAMEFILE_OK) << GameFile_LastError();
    EXPECT_EQ(Texture_PageCount(), 0);
    EXPECT_EQ(TPageEntry_Count(), 0);
    EXPECT_EQ(TextureGroup_Count(), 0);
    EXPECT_EQ(Background_Table().count, 0);
    EXPECT_EQ(Shader_Count(), 0);
  }
  // The graphics chunks are read, not skipped: a page whose image lies
  // outside the file, or a texture group whose record does, passes the
  // world's loaders alone but not these.
  const Bytes seed = dft::Write(TexturesFile(2));
  const uint32_t txtr = PayloadOf(seed, "TXTR"), tgin = PayloadOf(seed, "TGIN");
  ASSERT_NE(txtr, 0u);
  ASSERT_NE(tgin, 0u);
  const uint32_t shdr = PayloadOf(seed, "SHDR");
  ASSERT_NE(shdr, 0u);
  Bytes farPage = seed, farGroup = seed, farShader = seed;
  dft::PutWord(farPage, dft::WordAt(seed, txtr + 4) + gamefile::kTxtrBlobOffset, 0xFFFFFFF0u);
  dft::PutWord(farGroup, tgin + 8, 0xFFFFFFF0u);  // version, count, first record
  dft::PutWord(farShader, shdr + 4, 0xFFFFFFF0u);  // count, first record
  for (const Bytes* damaged : {&farPage, &farGroup, &farShader}) {
    EXPECT_EQ(GameFile_CheckBytes(damaged->data(), damaged->size()), GAMEFILE_OK) << GameFile_LastError();
    EXPECT_NE(Graphics_CheckDataFileBytes(damaged->data(), damaged->size()), GAMEFILE_OK);
    EXPECT_EQ(Texture_PageCount(), 0);
  }
}

TEST_F(GraphicsChunkFuzz, MutationsOfTheSeedsReplay) {
  const std::vector<Bytes> seeds = Seeds();
  dft::Lcg rng{0x7E47};
  int failed = 0;
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    for (const Bytes& seed : seeds) {
      const Bytes bytes = dft::Mutate(seed, rng);
      const GameFileStatus status = Graphics_CheckDataFileBytes(bytes.data(), bytes.size());
      ASSERT_GE(status, GAMEFILE_OK);
      ASSERT_LE(status, GAMEFILE_NO_IMAGE);
      (status == GAMEFILE_OK ? loaded : failed)++;
    }
  }
  EXPECT_EQ(Texture_PageCount(), 0);
  // Both outcomes occur, so the mutations neither all miss nor all break the
  // container.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
