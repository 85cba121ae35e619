// Decoding one 2048 × 2048 texture page in each image format through
// Image_Decode, beside the floors: libpng's own simplified reader on the
// same PNG, and a memcpy of the decoded pixels for the "fioq" format (whose
// decoder is a byte loop that should stay within a small factor of it).
// The page is synthetic: packed sprites with transparent margins, gradients,
// flat fills and noisy texels, which is what texture pages hold.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runner/graphics/image_decode.h"
#include "runner/graphics/image_fixtures.h"

namespace {

constexpr int kSide = 2048;

std::vector<uint8_t> MakePage() {
  std::vector<uint8_t> px(size_t(kSide) * kSide * 4, 0);
  uint32_t seed = 12345;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      uint8_t* p = px.data() + (size_t(y) * kSide + x) * 4;
      const int cell = (y / 128) * 16 + x / 128;
      const int cx = x % 128, cy = y % 128;
      if (cx < 8 || cy < 8) continue;  // transparent margin between sprites
      switch (cell % 4) {
        case 0:  // flat fill
          p[0] = uint8_t(cell * 7), p[1] = uint8_t(cell * 13), p[2] = uint8_t(cell * 29), p[3] = 255;
          break;
        case 1:  // gradient
          p[0] = uint8_t(cx * 2), p[1] = uint8_t(cy * 2), p[2] = uint8_t(cell), p[3] = 255;
          break;
        case 2:  // soft edge: alpha ramps
          p[0] = 240, p[1] = 200, p[2] = uint8_t(cx), p[3] = uint8_t(cx * 2);
          break;
        default:  // noisy texels
          seed = seed * 1664525u + 1013904223u;
          p[0] = uint8_t(seed >> 24), p[1] = uint8_t(seed >> 16), p[2] = uint8_t(seed >> 8), p[3] = 255;
          break;
      }
    }
  return px;
}

const std::vector<uint8_t>& Page() {
  static const std::vector<uint8_t> page = MakePage();
  return page;
}

const fixtures::Bytes& PngBlob() {
  static const fixtures::Bytes b = fixtures::EncodePngRgba(Page().data(), kSide, kSide);
  return b;
}
const fixtures::Bytes& FioqBlob() {
  static const fixtures::Bytes b = fixtures::EncodeQoi(Page().data(), kSide, kSide);
  return b;
}
const fixtures::Bytes& Bzip2Blob() {
  static const fixtures::Bytes b = fixtures::WrapBzip2(FioqBlob());
  return b;
}
const fixtures::Bytes& JpegBlob() {
  static const fixtures::Bytes b = [] {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(kSide) * kSide * 3);
    for (size_t i = 0; i < Page().size(); i += 4) rgb.insert(rgb.end(), Page().begin() + long(i), Page().begin() + long(i) + 3);
    return fixtures::EncodeJpeg(rgb.data(), kSide, kSide, 3, 90);
  }();
  return b;
}
const fixtures::Bytes& GifBlob() {
  static const fixtures::Bytes b = [] {
    // 3-3-2 bits of colour, index 0 transparent where the page is.
    fixtures::GifSpec spec;
    spec.screenWidth = spec.width = kSide;
    spec.screenHeight = spec.height = kSide;
    for (int i = 0; i < 256; ++i)
      spec.colours.push_back({GifByteType((i >> 5) * 36), GifByteType(((i >> 2) & 7) * 36), GifByteType((i & 3) * 85)});
    spec.transparent = 0;
    fixtures::Bytes indices(size_t(kSide) * kSide);
    for (size_t i = 0; i < indices.size(); ++i) {
      const uint8_t* p = Page().data() + i * 4;
      const int e = (p[0] >> 5) << 5 | (p[1] >> 5) << 2 | (p[2] >> 6);
      indices[i] = uint8_t(p[3] == 0 ? 0 : (e == 0 ? 1 : e));
    }
    return fixtures::EncodeGif(spec, indices);
  }();
  return b;
}

void Decode(benchmark::State& state, const fixtures::Bytes& blob) {
  DecodedImage out;
  for (auto _ : state) {
    if (!Image_Decode(blob.data(), blob.size(), out)) state.SkipWithError(out.error.c_str());
    benchmark::DoNotOptimize(out.pixels.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
  state.counters["blob_KiB"] = double(blob.size()) / 1024.0;
}

void BM_Png(benchmark::State& state) { Decode(state, PngBlob()); }
void BM_Fioq(benchmark::State& state) { Decode(state, FioqBlob()); }
void BM_FioqBzip2(benchmark::State& state) { Decode(state, Bzip2Blob()); }
void BM_Gif(benchmark::State& state) { Decode(state, GifBlob()); }
void BM_Jpeg(benchmark::State& state) { Decode(state, JpegBlob()); }

// libpng's simplified reader into RGBA: the library alone.
void BM_PngLibpngAlone(benchmark::State& state) {
  const fixtures::Bytes& blob = PngBlob();
  std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, blob.data(), blob.size());
    image.format = PNG_FORMAT_RGBA;
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

// Copying the decoded pixels: the floor of any decoder.
void BM_MemcpyPixels(benchmark::State& state) {
  const std::vector<uint8_t>& src = Page();
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpngAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fioq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FioqBzip2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond);

}  // namespace
