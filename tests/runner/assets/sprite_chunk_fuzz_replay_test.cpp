// Replay of the data-file fuzz target with the sprite reader: seeds the
// data-file writer makes with sprites of every record layout (version 1 and
// 2 files), and a fixed set of their mutations, go through
// Assets_CheckDataFileBytes, the body fuzz/datafile_load_fuzz.cpp calls.
// Under the sanitizers a bad read, an overflow, a huge allocation or a hang
// shows up here without a fuzzing run.
//
// With ZQ_FUZZ_CORPUS_DIR set, the seeds are also written there:
//   ZQ_FUZZ_CORPUS_DIR=corpus build/asan/tests/test_assets --gtest_filter='*SpriteChunkFuzz*'
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/assets/assets_datafile_check.h"
#include "sprite_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

zqdata::DataFile SpritesFile(int32_t major) {
  zqdata::DataFile file = spritetest::PagesFile(major);
  zqdata::SpriteDef legacy = spritetest::Bitmap("sprLegacy", 9, 3, {0, 1, 2});
  legacy.legacy = true;
  legacy.masks = {spritetest::Mask(9, {"#.......#", ".#.....#.", "..#...#.."})};
  zqdata::SpriteDef empty;
  empty.empty = true;
  file.sprites = {legacy, empty};
  if (major > 1) {
    zqdata::SpriteDef v3 = spritetest::Bitmap("sprV3", 4, 4, {3, -1});
    v3.version = 3;
    v3.hasSequence = true;
    v3.sequenceOriginX = 1;
    v3.hasNineSlice = true;
    v3.masks = {spritetest::Mask(4, {"####"}), spritetest::Mask(4, {"#..#"})};
    v3.masks[0].resize(4);
    v3.masks[1].resize(4);
    zqdata::SpriteDef vector = spritetest::Bitmap("sprVector", 4, 4, {0});
    vector.kind = 1;
    vector.vectorData = {7, 7};
    zqdata::SpriteDef skeleton = spritetest::Bitmap("sprSkeleton", 4, 4, {1});
    skeleton.kind = 2;
    skeleton.skeletonVersion = 1;
    skeleton.skeletonJson = "{\"bones\":[]}";
    skeleton.skeletonAtlas = "page.png";
    file.sprites.push_back(v3);
    file.sprites.push_back(vector);
    file.sprites.push_back(skeleton);
  } else {
    file.sprites.push_back(spritetest::Bitmap("sprExtended", 4, 4, {}));
  }
  return file;
}

std::vector<Bytes> Seeds() { return {dft::Write(SpritesFile(2)), dft::Write(SpritesFile(1))}; }

void WriteCorpus(const std::vector<Bytes>& seeds) {
  const char* dir = std::getenv("ZQ_FUZZ_CORPUS_DIR");
  if (dir == nullptr || dir[0] == '\0') return;
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = std::string(dir) + "/sprite_seed" + std::to_string(i) + ".win";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
      std::fclose(f);
    }
  }
}

class SpriteChunkFuzz : public DataFileFixture {};

TEST_F(SpriteChunkFuzz, SeedsLoadAndLeaveNothingBehind) {
  const std::vector<Bytes> seeds = Seeds();
  WriteCorpus(seeds);
  for (const Bytes& seed : seeds) {
    EXPECT_EQ(Assets_CheckDataFileBytes(seed.data(), seed.size()), GAMEFILE_OK) << GameFile_LastError();
    EXPECT_EQ(Sprite_Count(), 0);
    EXPECT_EQ(CollisionSprite_Get(0), nullptr);
  }
  // The sprite chunk is read, not skipped: a frame list running off the
  // file passes the graphics readers alone but not these.
  Bytes damaged = seeds[0];
  zqdata::Layout layout;
  dft::Write(SpritesFile(2), &layout);
  const uint32_t record = dft::WordAt(damaged, layout.chunkOffsets.at("SPRT") + 8 + 4 + 4 * 2);
  dft::PutWord(damaged, record + 80 + 4, 0x20000000u);  // the version-3 record's frame count
  EXPECT_NE(Assets_CheckDataFileBytes(damaged.data(), damaged.size()), GAMEFILE_OK);
  EXPECT_EQ(Sprite_Count(), 0);
}

TEST_F(SpriteChunkFuzz, MutationsOfTheSeedsReplay) {
  const std::vector<Bytes> seeds = Seeds();
  dft::Lcg rng{0x5B17};
  int failed = 0;
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    for (const Bytes& seed : seeds) {
      const Bytes bytes = dft::Mutate(seed, rng);
      const GameFileStatus status = Assets_CheckDataFileBytes(bytes.data(), bytes.size());
      ASSERT_GE(status, GAMEFILE_OK);
      ASSERT_LE(status, GAMEFILE_NO_IMAGE);
      (status == GAMEFILE_OK ? loaded : failed)++;
    }
  }
  EXPECT_EQ(Sprite_Count(), 0);
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
