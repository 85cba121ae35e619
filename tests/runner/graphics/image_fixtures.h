// Image blobs for the decoder tests and benchmarks, made with the same
// libraries' encoders (libpng, libjpeg, giflib, bzip2) and, for the runner's
// own "fioq" format, with an encoder that exists only here.
#pragma once

#include <bzlib.h>
#include <gif_lib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// --- "fioq" ---
// Greedy: runs, then table hits, then the smallest difference that fits,
// else a colour operation for the channels that changed.
inline Bytes EncodeQoi(const uint8_t* rgba, int width, int height) {
  Bytes out = {'f', 'i', 'o', 'q', uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
               0, 0, 0, 0};
  uint8_t table[64][4] = {};
  uint8_t prev[4] = {0, 0, 0, 255};
  const size_t count = size_t(width) * height;
  size_t run = 0;
  auto flush = [&] {
    while (run > 0) {
      const size_t n = run > 8224 ? 8224 : run;
      if (n <= 32) {
        out.push_back(uint8_t(0x40 | (n - 1)));
      } else {
        const size_t v = n - 1 - 32;
        out.push_back(uint8_t(0x60 | (v >> 8)));
        out.push_back(uint8_t(v & 0xFF));
      }
      run -= n;
    }
  };
  auto fits = [](int d, int bits) { return d >= -(1 << (bits - 1)) && d < (1 << (bits - 1)); };
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* px = rgba + i * 4;
    if (std::memcmp(px, prev, 4) == 0) {
      ++run;
      continue;
    }
    flush();
    const int hash = (px[0] ^ px[1] ^ px[2] ^ px[3]) & 63;
    if (std::memcmp(table[hash], px, 4) == 0) {
      out.push_back(uint8_t(hash));
      std::memcpy(prev, px, 4);
      continue;
    }
    const int dr = int8_t(px[0] - prev[0]), dg = int8_t(px[1] - prev[1]);
    const int db = int8_t(px[2] - prev[2]), da = int8_t(px[3] - prev[3]);
    if (da == 0 && fits(dr, 2) && fits(dg, 2) && fits(db, 2)) {
      out.push_back(uint8_t(0x80 | ((dr & 3) << 4) | ((dg & 3) << 2) | (db & 3)));
    } else if (da == 0 && fits(dr, 5) && fits(dg, 4) && fits(db, 4)) {
      out.push_back(uint8_t(0xC0 | (dr & 31)));
      out.push_back(uint8_t(((dg & 15) << 4) | (db & 15)));
    } else if (fits(dr, 5) && fits(dg, 5) && fits(db, 5) && fits(da, 5)) {
      const uint32_t v = (0xE0u << 16) | uint32_t(dr & 31) << 15 | uint32_t(dg & 31) << 10 | uint32_t(db & 31) << 5 |
                         uint32_t(da & 31);
      out.push_back(uint8_t(v >> 16));
      out.push_back(uint8_t(v >> 8));
      out.push_back(uint8_t(v));
    } else {
      uint8_t op = 0xF0;
      for (int c = 0; c < 4; ++c)
        if (px[c] != prev[c]) op |= uint8_t(8 >> c);
      out.push_back(op);
      for (int c = 0; c < 4; ++c)
        if (px[c] != prev[c]) out.push_back(px[c]);
    }
    std::memcpy(prev, px, 4);
    std::memcpy(table[hash], px, 4);
  }
  flush();
  return out;
}

// "2zoq": the "fioq" blob's header with its size, then the blob in bzip2.
inline Bytes WrapBzip2(const Bytes& fioq) {
  unsigned capacity = unsigned(fioq.size() + fioq.size() / 100 + 600);
  Bytes out(12 + capacity);
  std::memcpy(out.data(), "2zoq", 4);
  std::memcpy(out.data() + 4, fioq.data() + 4, 4);
  const uint32_t n = uint32_t(fioq.size());
  for (int i = 0; i < 4; ++i) out[8 + i] = uint8_t(n >> (8 * i));
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data() + 12), &capacity,
                               const_cast<char*>(reinterpret_cast<const char*>(fioq.data())), n, 9, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2 compression failed");
  out.resize(12 + capacity);
  return out;
}

// --- PNG ---
// rows: height rows of width × channels bytes (channels from the colour
// type and bit depth).
struct PngSpec {
  int width = 0, height = 0;
  int colorType = PNG_COLOR_TYPE_RGBA;
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<uint8_t> trnsAlpha;  // palette alpha
};

inline Bytes EncodePng(const PngSpec& spec, const Bytes& rows) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng write failed");
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
  if (!spec.trnsAlpha.empty()) png_set_tRNS(png, info, spec.trnsAlpha.data(), int(spec.trnsAlpha.size()), nullptr);
  png_write_info(png, info);
  const size_t stride = rows.size() / size_t(spec.height);
  std::vector<png_bytep> pointers(size_t(spec.height));
  for (int y = 0; y < spec.height; ++y) pointers[size_t(y)] = const_cast<png_bytep>(rows.data() + size_t(y) * stride);
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline Bytes EncodePngRgba(const uint8_t* rgba, int width, int height) {
  PngSpec spec;
  spec.width = width;
  spec.height = height;
  return EncodePng(spec, Bytes(rgba, rgba + size_t(width) * height * 4));
}

// --- JPEG ---
inline Bytes EncodeJpeg(const uint8_t* samples, int width, int height, int components, int quality,
                        bool progressive = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples + size_t(c.next_scanline) * width * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// --- GIF ---
struct GifSpec {
  int screenWidth = 0, screenHeight = 0;
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<GifColorType> colours;  // a power of two in count
  bool localMap = false;               // the image's own map, else the global one
  int transparent = -1;                // graphics control extension's index
  bool transparentFlag = true;         // bit 0 of its first byte
};

inline Bytes EncodeGif(const GifSpec& spec, const Bytes& indices) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        auto* o = static_cast<Bytes*>(g->UserData);
        o->insert(o->end(), data, data + n);
        return n;
      },
      &error);
  if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
  // giflib copies the colour maps it is given; this one stays ours.
  ColorMapObject* map = GifMakeMapObject(int(spec.colours.size()), spec.colours.data());
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, spec.screenWidth, spec.screenHeight, 8, 0, spec.localMap ? nullptr : map) == GIF_OK;
  if (spec.transparent >= 0) {
    const GifByteType gce[4] = {GifByteType(spec.transparentFlag ? 1 : 0), 0, 0, GifByteType(spec.transparent)};
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, spec.left, spec.top, spec.width, spec.height, false,
                              spec.localMap ? map : nullptr) == GIF_OK;
  for (int y = 0; ok && y < spec.height; ++y)
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + size_t(y) * spec.width), spec.width) == GIF_OK;
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  if (!ok) throw std::runtime_error("giflib write failed");
  return out;
}

}  // namespace fixtures
