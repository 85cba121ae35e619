// The runner's own page format "fioq" (a QOI variant: 16-bit sizes, its own
// operation set, no end marker) and "2zoq", the same wrapped in bzip2.
#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runner/graphics/image_formats.h"

namespace {

constexpr size_t kHeaderSize = 12;

uint32_t Tag(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
constexpr uint32_t kTagPlain = 'f' | ('i' << 8) | ('o' << 16) | (uint32_t{'q'} << 24);
constexpr uint32_t kTagBzip2 = '2' | ('z' << 8) | ('o' << 16) | (uint32_t{'q'} << 24);

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Sign-extends the low `bits` bits of v.
inline int Signed(uint32_t v, int bits) {
  const uint32_t mask = (1u << bits) - 1;
  v &= mask;
  return (v & (1u << (bits - 1))) ? static_cast<int>(v) - static_cast<int>(mask + 1) : static_cast<int>(v);
}

bool Fail(DecodedImage& out, const char* why) {
  out.pixels.clear();
  out.width = out.height = 0;
  out.error = why;
  return false;
}

// The operation stream of a "fioq" blob into width × height pixels. Every
// operand read is checked against the stream's end.
bool DecodeStream(const uint8_t* p, const uint8_t* end, int32_t width, int32_t height, DecodedImage& out) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The longest operation (a long run: 2 bytes) writes 8224 pixels, so a
  // stream too short to cover the image is refused before allocating.
  if (count > static_cast<size_t>(end - p) * 4112) return Fail(out, "fioq: operation stream too short for the image");
  out.pixels.assign(count * 4, 0);
  uint8_t* dst = out.pixels.data();
  uint8_t table[64][4] = {};
  uint8_t px[4] = {0, 0, 0, 255};
  size_t written = 0;
  auto store = [&] { std::memcpy(table[(px[0] ^ px[1] ^ px[2] ^ px[3]) & 63], px, 4); };
  auto emit = [&](size_t n) {
    if (n > count - written) n = count - written;  // a run never writes past the last pixel
    for (size_t i = 0; i < n; ++i) std::memcpy(dst + (written + i) * 4, px, 4);
    written += n;
  };
  while (written < count) {
    if (p >= end) return Fail(out, "fioq: operation stream ends before the image does");
    const uint8_t b = *p++;
    if (b < 0x40) {
      std::memcpy(px, table[b], 4);
      emit(1);
    } else if (b < 0x60) {
      emit((b & 0x1Fu) + 1);
    } else if (b < 0x80) {
      if (p >= end) return Fail(out, "fioq: operation stream ends before the image does");
      const uint8_t c = *p++;
      emit((b & 0x1Fu) * 256 + c + 32 + 1);
    } else if (b < 0xC0) {
      px[0] = static_cast<uint8_t>(px[0] + Signed(b >> 4, 2));
      px[1] = static_cast<uint8_t>(px[1] + Signed(b >> 2, 2));
      px[2] = static_cast<uint8_t>(px[2] + Signed(b, 2));
      store();
      emit(1);
    } else if (b < 0xE0) {
      if (p >= end) return Fail(out, "fioq: operation stream ends before the image does");
      const uint8_t c = *p++;
      px[0] = static_cast<uint8_t>(px[0] + Signed(b, 5));
      px[1] = static_cast<uint8_t>(px[1] + Signed(c >> 4, 4));
      px[2] = static_cast<uint8_t>(px[2] + Signed(c, 4));
      store();
      emit(1);
    } else if (b < 0xF0) {
      if (end - p < 2) return Fail(out, "fioq: operation stream ends before the image does");
      const uint32_t v = (uint32_t{b} << 16) | (uint32_t{p[0]} << 8) | p[1];
      p += 2;
      px[0] = static_cast<uint8_t>(px[0] + Signed(v >> 15, 5));
      px[1] = static_cast<uint8_t>(px[1] + Signed(v >> 10, 5));
      px[2] = static_cast<uint8_t>(px[2] + Signed(v >> 5, 5));
      px[3] = static_cast<uint8_t>(px[3] + Signed(v, 5));
      store();
      emit(1);
    } else {
      for (int bit = 3, ch = 0; bit >= 0; --bit, ++ch) {
        if (!(b & (1u << bit))) continue;
        if (p >= end) return Fail(out, "fioq: operation stream ends before the image does");
        px[ch] = *p++;
      }
      store();
      emit(1);
    }
  }
  out.width = width;
  out.height = height;
  out.error.clear();
  return true;
}

bool DecodePlain(const uint8_t* data, size_t size, int32_t width, int32_t height, DecodedImage& out) {
  if (size < kHeaderSize || Tag(data) != kTagPlain) return Fail(out, "fioq: not a fioq blob");
  if (U16(data + 4) != width || U16(data + 6) != height) return Fail(out, "fioq: inner size differs from the page's");
  return DecodeStream(data + kHeaderSize, data + size, width, height, out);
}

// Decompresses the bzip2 stream into at most `stated` bytes. The block
// grows with the output rather than being allocated at the stated size, so
// a header that claims gigabytes costs nothing until the data backs it.
bool Decompress(const uint8_t* src, size_t srcSize, uint32_t stated, std::vector<uint8_t>& out) {
  if (srcSize > UINT32_MAX) return false;
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 1) != BZ_OK) return false;
  s.next_in = const_cast<char*>(reinterpret_cast<const char*>(src));
  s.avail_in = static_cast<unsigned>(srcSize);
  out.resize(std::min<size_t>(stated, 1u << 16));
  size_t have = 0;
  int r = BZ_OK;
  for (;;) {
    if (have == out.size()) {
      if (out.size() >= stated) break;  // more output would pass the stated size
      out.resize(std::min<size_t>(stated, out.size() * 2));
    }
    s.next_out = reinterpret_cast<char*>(out.data() + have);
    s.avail_out = static_cast<unsigned>(out.size() - have);
    r = BZ2_bzDecompress(&s);
    have = out.size() - s.avail_out;
    if (r != BZ_OK) break;
    if (s.avail_in == 0 && s.avail_out != 0) break;  // input used up before the stream's end
  }
  BZ2_bzDecompressEnd(&s);
  if (r != BZ_STREAM_END) return false;
  out.resize(have);
  return true;
}

}  // namespace

bool Image_GetQOISize(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  if (data == nullptr || size < kHeaderSize || (Tag(data) != kTagPlain && Tag(data) != kTagBzip2)) {
    width = height = -1;
    return false;
  }
  width = U16(data + 4);
  height = U16(data + 6);
  return true;
}

bool ReadQOI(const uint8_t* data, size_t size, DecodedImage& out) {
  int32_t width = 0;
  int32_t height = 0;
  if (!Image_GetQOISize(data, size, width, height)) return Fail(out, "fioq: not a fioq or 2zoq blob");
  if (width == 0 || height == 0) return Fail(out, "fioq: zero width or height");
  if (!Image_SizeAllowed(width, height)) return Fail(out, "fioq: image too large");
  if (Tag(data) == kTagPlain) return DecodePlain(data, size, width, height, out);

  const uint32_t stated = data[8] | (data[9] << 8) | (data[10] << 16) | (uint32_t{data[11]} << 24);
  std::vector<uint8_t> inner;
  if (!Decompress(data + kHeaderSize, size - kHeaderSize, stated, inner))
    return Fail(out, "2zoq: the bzip2 data does not decompress");
  return DecodePlain(inner.data(), inner.size(), width, height, out);
}
