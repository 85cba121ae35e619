// Replay of the image decoders' fuzz targets: seeds made by each library's
// encoder (and the test encoder of "fioq") and a fixed set of their
// mutations go through ImageFuzz_OneInput, the body the fuzz/*_decode_fuzz
// targets call. Under the sanitizers a bad read, an overflow, a huge
// allocation or a hang shows up here without a fuzzing run.
//
// With ZQ_FUZZ_CORPUS_DIR set, the seeds are also written there as the
// fuzzers' starting corpus, one file per seed named after its kind:
//   ZQ_FUZZ_CORPUS_DIR=corpus build/asan/tests/test_graphics --gtest_filter='ImageFuzzReplay*'
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/graphics/image_fixtures.h"
#include "runner/graphics/image_formats.h"

namespace {

using fixtures::Bytes;

struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
};

std::vector<uint8_t> Gradient(int w, int h, int channels) {
  std::vector<uint8_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) px.push_back(uint8_t(c == 3 ? (x * 16) : x * 9 + y * 5 + c * 40));
  return px;
}

struct Seeds {
  ImageKind kind;
  const char* name;
  std::vector<Bytes> blobs;
};

std::vector<Seeds> AllSeeds() {
  const std::vector<uint8_t> rgba = Gradient(12, 10, 4);
  const std::vector<uint8_t> rgb = Gradient(16, 8, 3);
  fixtures::PngSpec pal;
  pal.width = 5;
  pal.height = 3;
  pal.colorType = PNG_COLOR_TYPE_PALETTE;
  pal.bitDepth = 8;
  pal.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}};
  pal.trnsAlpha = {0};
  pal.interlaced = true;
  fixtures::GifSpec gif;
  gif.screenWidth = 6;
  gif.screenHeight = 5;
  gif.left = 1;
  gif.top = 1;
  gif.width = 4;
  gif.height = 3;
  gif.colours = {{1, 2, 3}, {50, 60, 70}, {200, 0, 9}, {0, 0, 255}};
  gif.transparent = 2;
  const Bytes gifIndices = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};
  fixtures::GifSpec gifLocal = gif;
  gifLocal.localMap = true;
  gifLocal.transparent = -1;
  const Bytes fioq = fixtures::EncodeQoi(rgba.data(), 12, 10);
  return {
      {ImageKind::Png, "png", {fixtures::EncodePngRgba(rgba.data(), 12, 10),
                               fixtures::EncodePng(pal, Bytes{0, 1, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0, 2, 2, 2})}},
      {ImageKind::Jpeg, "jpeg", {fixtures::EncodeJpeg(rgb.data(), 16, 8, 3, 80),
                                 fixtures::EncodeJpeg(rgb.data(), 16, 8, 3, 60, true),
                                 fixtures::EncodeJpeg(Gradient(8, 8, 1).data(), 8, 8, 1, 90)}},
      {ImageKind::Gif, "gif", {fixtures::EncodeGif(gif, gifIndices), fixtures::EncodeGif(gifLocal, gifIndices)}},
      {ImageKind::Qoi, "fioq", {fioq}},
      {ImageKind::Bz2Qoi, "2zoq", {fixtures::WrapBzip2(fioq)}},
  };
}

Bytes Mutate(const Bytes& seed, Lcg& rng) {
  Bytes b = seed;
  static const uint8_t kBytes[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, 0x40, 0x20};
  const int edits = 1 + int(rng.Below(4));
  for (int e = 0; e < edits && b.size() > 4; ++e) {
    const uint32_t at = rng.Below(uint32_t(b.size()));
    switch (rng.Below(5)) {
      case 0: b[at] ^= uint8_t(1u << rng.Below(8)); break;
      case 1: b[at] = kBytes[rng.Below(sizeof kBytes)]; break;
      case 2: b.resize(4 + rng.Below(uint32_t(b.size() - 4))); break;
      case 3: b.insert(b.begin() + at, rng.Below(12), uint8_t(rng.Next())); break;
      default: b.erase(b.begin() + at, b.begin() + std::min<size_t>(b.size(), at + 1 + rng.Below(8))); break;
    }
  }
  return b;
}

void WriteCorpus(const std::vector<Seeds>& all) {
  const char* dir = std::getenv("ZQ_FUZZ_CORPUS_DIR");
  if (dir == nullptr || dir[0] == '\0') return;
  for (const Seeds& s : all)
    for (size_t i = 0; i < s.blobs.size(); ++i) {
      const std::string path = std::string(dir) + "/" + s.name + "_seed" + std::to_string(i);
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(s.blobs[i].data(), 1, s.blobs[i].size(), f);
        std::fclose(f);
      }
    }
}

TEST(ImageFuzzReplay, SeedsAndTheirMutationsReplay) {
  const std::vector<Seeds> all = AllSeeds();
  WriteCorpus(all);
  Lcg rng{0x1AA6E};
  for (const Seeds& s : all) {
    SCOPED_TRACE(s.name);
    for (const Bytes& seed : s.blobs) EXPECT_EQ(ImageFuzz_OneInput(s.kind, seed.data(), seed.size()), 1);
    int accepted = 0;
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
      for (const Bytes& seed : s.blobs) {
        const Bytes bytes = Mutate(seed, rng);
        (ImageFuzz_OneInput(s.kind, bytes.data(), bytes.size()) ? accepted : refused)++;
      }
    }
    // The mutations neither all miss nor all break the format.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
  }
}

}  // namespace
