// Replay of the loader's fuzz target: the seeds the data-file writer makes
// and a fixed set of mutations of them go through GameFile_CheckBytes, the
// function fuzz/datafile_load_fuzz.cpp calls. Under the sanitizers a bad
// read, an overflow or a hang shows up here without a fuzzing run.
//
// With ZQ_FUZZ_CORPUS_DIR set, the seeds are also written there as the
// fuzzer's starting corpus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/world/datafile/datafile_test_support.h"
#include "runner/world/datafile/game_file_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> Seeds() {
  std::vector<Bytes> seeds;
  zqdata::DataFile file;
  std::string error;
  EXPECT_TRUE(zqdata::DefaultDataFile(&file, &error)) << error;
  seeds.push_back(dft::Write(file));
  seeds.push_back(dft::Write(dft::RichFile()));
  zqdata::DataFile old;
  old.header.formatVersion = 14;
  old.code.push_back({"old", {0x51010000u, dft::kOperandTop, 0x41010000u, 0, 0x02000000u}});
  old.variables = {{"dft_score", 0, -1, {{0, 0}}}, {"dft_a", 0, -1, {}}, {"dft_b", 0, -1, {}}};
  old.functions = {{"dft_builtin", {{0, 8}}}};
  seeds.push_back(dft::Write(old));
  return seeds;
}

// A small fixed generator: the same mutations on every run.
struct Lcg {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
};

Bytes Mutate(const Bytes& seed, Lcg& rng) {
  Bytes b = seed;
  static const uint32_t kWords[] = {0, 1, 4, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF0u, 0x40000000, 12, 20};
  const int edits = 1 + static_cast<int>(rng.Below(4));
  for (int e = 0; e < edits && b.size() >= 8; ++e) {
    const uint32_t at = rng.Below(static_cast<uint32_t>(b.size() - 4)) & ~3u;
    switch (rng.Below(6)) {
      case 0:
        b[at + rng.Below(4)] ^= static_cast<uint8_t>(1u << rng.Below(8));
        break;
      case 1:
        dft::PutWord(b, at, kWords[rng.Below(sizeof kWords / sizeof kWords[0])]);
        break;
      case 2:  // an offset that points somewhere inside the file
        dft::PutWord(b, at, rng.Below(static_cast<uint32_t>(b.size())));
        break;
      case 3:
        b.resize(8 + rng.Below(static_cast<uint32_t>(b.size() - 8)));
        break;
      case 4: {  // a word shifted by a small step, as a near-miss offset or count
        dft::PutWord(b, at, dft::WordAt(b, at) + rng.Below(16) - 8);
        break;
      }
      default:
        b.insert(b.begin() + at, rng.Below(12), static_cast<uint8_t>(rng.Next()));
        break;
    }
  }
  // Mostly keep the container consistent, so the mutations reach the chunks.
  if (b.size() >= 8 && rng.Below(8) != 0) dft::PutWord(b, 4, static_cast<uint32_t>(b.size() - 8));
  return b;
}

void WriteCorpus(const std::vector<Bytes>& seeds) {
  const char* dir = std::getenv("ZQ_FUZZ_CORPUS_DIR");
  if (dir == nullptr || dir[0] == '\0') return;
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = std::string(dir) + "/seed" + std::to_string(i) + ".win";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
      std::fclose(f);
    }
  }
}

}  // namespace

TEST_F(DataFileFixture, FuzzSeedsAndTheirMutationsReplay) {
  const std::vector<Bytes> seeds = Seeds();
  WriteCorpus(seeds);
  for (const Bytes& seed : seeds) EXPECT_EQ(GameFile_CheckBytes(seed.data(), seed.size()), GAMEFILE_OK) << GameFile_LastError();

  Lcg rng{0x5EED};
  int failed = 0;
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    for (const Bytes& seed : seeds) {
      const Bytes bytes = Mutate(seed, rng);
      const GameFileStatus status = GameFile_CheckBytes(bytes.data(), bytes.size());
      ASSERT_GE(status, GAMEFILE_OK);
      ASSERT_LE(status, GAMEFILE_NO_IMAGE);
      (status == GAMEFILE_OK ? loaded : failed)++;
    }
  }
  // Both outcomes occur, so the mutations neither all miss nor all break the
  // container.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
}
