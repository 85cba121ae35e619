// Byte buffers: every data type at every alignment, the kinds at their
// boundaries, seeking, peek and poke, block copies, Base64 and CRC-32 of a
// range, half floats, and hostile sizes and positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "runner/script/convert.h"
#include "runner/script/test_support.h"
#include "runner/stdlib/buffer/ibuffer.h"

namespace {

// An RValue released at scope end.
struct Val {
  RValue v;
  Val() { RValue_InitUndefined(&v); }
  explicit Val(double d) { RValue_InitReal(&v, d); }
  explicit Val(const char* s) { RValue_InitString(&v, s); }
  static Val I64(int64_t i) {
    Val x;
    RValue_InitInt64(&x.v, i);
    return x;
  }
  static Val Bool(bool b) {
    Val x;
    RValue_InitBool(&x.v, b);
    return x;
  }
  ~Val() { RValue_Free(&v); }
  Val(const Val&) = delete;
  Val(Val&& o) noexcept : v(o.v) { RValue_InitUndefined(&o.v); }
  RValue* p() { return &v; }
  std::string Text() const { return RValue_GetCString(&v); }
};

std::unique_ptr<IBuffer> Make(int32_t size, int32_t kind, int32_t alignment = 1) {
  if (kind == buffer_fast) return std::make_unique<Buffer_Fast>(size, kind, alignment);
  return std::make_unique<Buffer_Standard>(size, kind, alignment);
}

std::vector<uint8_t> Bytes(const IBuffer& b) { return std::vector<uint8_t>(b.m_pData, b.m_pData + b.m_size); }

struct BufferTest : ScriptRuntimeFixture {};

TEST_F(BufferTest, AlignmentRounding) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 1},   {1, 1},   {3, 4},   {5, 8},    {64, 64},
                                               {511, 512}, {512, 1}, {600, 128}, {1024, 1}};
  for (auto [request, alignment] : cases) EXPECT_EQ(Buffer_RoundAlignment(request), alignment) << request;
  for (int32_t request = 1; request <= 511; request = request * 2 + 1) {
    Buffer_Standard b(3, buffer_fixed, request);
    const int32_t a = Buffer_RoundAlignment(request);
    EXPECT_EQ(b.m_alignment, a);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.m_pData) % static_cast<uintptr_t>(a), 0u) << a;
  }
}

TEST_F(BufferTest, EveryTypeRoundTripsAtEveryAlignment) {
  struct TypeCase {
    int32_t type;
    Val value;
    uint32_t kind;  // of what a read gives
    double number;  // expected number (non-text)
    const char* text;
  };
  std::vector<TypeCase> cases;
  cases.push_back({buffer_u8, Val(456.0), KIND_INT32, 200, nullptr});  // low byte kept
  cases.push_back({buffer_s8, Val(-5.0), KIND_INT32, -5, nullptr});
  cases.push_back({buffer_u16, Val(70000.0), KIND_INT32, 70000 - 65536, nullptr});
  cases.push_back({buffer_s16, Val(-1234.0), KIND_INT32, -1234, nullptr});
  cases.push_back({buffer_u32, Val(4000000000.0), KIND_INT64, 4000000000.0, nullptr});
  cases.push_back({buffer_s32, Val(-2000000000.0), KIND_INT32, -2000000000.0, nullptr});
  cases.push_back({buffer_f16, Val(-1.5), KIND_NUMBER, -1.5, nullptr});
  cases.push_back({buffer_f32, Val(0.1), KIND_NUMBER, static_cast<double>(0.1f), nullptr});
  cases.push_back({buffer_f64, Val(0.1), KIND_NUMBER, 0.1, nullptr});
  cases.push_back({buffer_bool, Val::Bool(true), KIND_INT32, 1, nullptr});
  cases.push_back({buffer_string, Val("hello"), KIND_STRING, 0, "hello"});
  cases.push_back({buffer_u64, Val::I64((int64_t{1} << 40) + 5), KIND_INT64, 1099511627781.0, nullptr});
  cases.push_back({buffer_text, Val(12.0), KIND_STRING, 0, "12"});  // non-text values go in as their text

  for (int32_t request : {1, 2, 4, 8, 16, 32, 64, 128, 256, 511}) {
    SCOPED_TRACE(request);
    Buffer_Standard b(0, buffer_grow, request);
    Val one(1.0);
    ASSERT_EQ(b.Write(buffer_u8, one.p()), BUFFER_OK);  // puts every later value off its natural grid
    for (TypeCase& c : cases) {
      ASSERT_EQ(b.Write(c.type, c.value.p()), BUFFER_OK) << c.type;
      const int32_t width = Buffer_TypeSize(c.type);
      if (width > 0) {
        EXPECT_EQ((b.m_position - width) % b.m_alignment, 0) << "value starts on the grid";
      }
    }

    b.Seek(buffer_seek_start, 0);
    Val r;
    ASSERT_EQ(b.Read(buffer_u8, r.p()), BUFFER_OK);
    for (const TypeCase& c : cases) {
      SCOPED_TRACE(c.type);
      ASSERT_EQ(b.Read(c.type, r.p()), BUFFER_OK);
      ASSERT_EQ(r.v.Kind(), c.kind);
      if (c.text != nullptr) {
        EXPECT_EQ(r.Text(), c.text);
      } else {
        EXPECT_EQ(RValue_ToReal(&r.v), c.number);
      }
    }
    // Nothing is left: the next aligned read is outside the used data or the
    // buffer, never a crash.
    EXPECT_LE(b.m_usedSize, b.m_size);
  }
}

// One table of the kinds at their ends: start from a buffer of bytes 1..size
// (grow buffers start zeroed), place the position, do one op, check all.
TEST_F(BufferTest, KindsAtTheirBoundaries) {
  struct Case {
    const char* name;
    int32_t kind, size, alignment, start;
    bool read;
    int32_t type;
    int32_t code;
    int32_t sizeAfter, positionAfter, usedAfter;
    double readValue;  // for reads
  } cases[] = {
      {"grow empty, first byte", buffer_grow, 0, 1, 0, false, buffer_u8, 0, 4, 1, 1, 0},
      {"grow empty, 5-byte text", buffer_grow, 0, 1, 0, false, buffer_string, 0, 8, 5, 5, 0},
      {"grow doubles past a seek", buffer_grow, 4, 1, 10, false, buffer_u8, 0, 16, 11, 11, 0},
      {"grow far past the end refuses", buffer_grow, 4, 1, INT32_MAX - 1, false, buffer_u8, -2, 4, INT32_MAX - 1, 0, 0},
      {"fixed refuses a 4-byte write", buffer_fixed, 3, 1, 0, false, buffer_s32, -2, 3, 0, 0, 0},
      {"fixed keeps the aligned position", buffer_fixed, 3, 4, 1, false, buffer_u8, -2, 3, 4, 0, 0},
      {"fixed last byte fits", buffer_fixed, 3, 1, 2, false, buffer_u8, 0, 3, 3, 3, 0},
      {"fixed read across the end", buffer_fixed, 4, 1, 2, true, buffer_s32, -1, 4, 2, 0, -3},
      {"fixed read at the end", buffer_fixed, 4, 1, 4, true, buffer_u8, -1, 4, 4, 0, -3},
      {"fixed read past a far seek", buffer_fixed, 4, 1, INT32_MAX, true, buffer_f64, -1, 4, INT32_MAX, 0, -3},
      {"vbuffer refuses like fixed", buffer_vbuffer, 2, 1, 1, false, buffer_s16, -2, 2, 1, 0, 0},
      {"wrap read across the end", buffer_wrap, 4, 1, 2, true, buffer_s32, 0, 4, 2, 0, 0x02010403},
      {"wrap write across the end", buffer_wrap, 4, 1, 2, false, buffer_s32, 0, 4, 2, 2, 0},
      {"wrap position past the end", buffer_wrap, 4, 1, 9, true, buffer_u8, 0, 4, 2, 0, 2},
      {"wrap of size 0 writes nothing", buffer_wrap, 0, 1, 0, false, buffer_u8, -2, 0, 0, 0, 0},
      {"wrap of size 0 reads nothing", buffer_wrap, 0, 1, 0, true, buffer_u8, -1, 0, 0, 0, -3},
      {"fast takes bytes only", buffer_fast, 2, 1, 0, false, buffer_s16, -4, 2, 0, 0, 0},
      {"fast refuses at the end", buffer_fast, 2, 1, 2, false, buffer_u8, -2, 2, 2, 0, 0},
      {"fast read of another type", buffer_fast, 2, 1, 0, true, buffer_s8, -4, 2, 0, 0, 0},
      {"fast read at the end", buffer_fast, 2, 1, 2, true, buffer_u8, -2, 2, 2, 0, 0},
      {"unknown type", buffer_grow, 8, 1, 0, false, 14, -1, 8, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = Make(c.size, c.kind, c.alignment);
    if (c.kind != buffer_grow) {
      for (int32_t i = 0; i < c.size; ++i) b->m_pData[i] = static_cast<uint8_t>(i + 1);
    }
    const std::vector<uint8_t> before = Bytes(*b);
    b->m_position = c.start;
    Val v = c.type == buffer_string ? Val("abcd") : Val(7.0);
    const int32_t code = c.read ? b->Read(c.type, v.p()) : b->Write(c.type, v.p());
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(b->m_size, c.sizeAfter);
    EXPECT_EQ(b->m_position, c.positionAfter);
    EXPECT_EQ(b->m_usedSize, c.usedAfter);
    if (c.read) {
      EXPECT_EQ(v.v.Kind(), c.kind == buffer_fast ? uint32_t{KIND_NUMBER} : v.v.Kind());
      EXPECT_EQ(RValue_ToReal(&v.v), c.readValue);
    }
    if (code != 0) {
      EXPECT_EQ(Bytes(*b), before) << "a refused op changes no byte";
    }
  }
}

TEST_F(BufferTest, GrowBufferDoublesAsWritesContinue) {
  Buffer_Standard b(0, buffer_grow, 1);
  Val v(9.0);
  std::vector<int32_t> sizes;
  for (int i = 0; i < 17; ++i) {
    ASSERT_EQ(b.Write(buffer_u8, v.p()), 0);
    sizes.push_back(b.m_size);
  }
  EXPECT_EQ(sizes[0], 4);
  EXPECT_EQ(sizes[4], 8);
  EXPECT_EQ(sizes[8], 16);
  EXPECT_EQ(sizes[16], 32);
  EXPECT_EQ(b.m_usedSize, 17);
}

TEST_F(BufferTest, WrapBufferContinuesTheAlignmentGrid) {
  Buffer_Standard b(6, buffer_wrap, 4);
  Val first(static_cast<double>(0x44332211)), second(static_cast<double>(0x88776655)), third(1.0);
  ASSERT_EQ(b.Write(buffer_u32, first.p()), 0);
  ASSERT_EQ(b.Write(buffer_u32, second.p()), 0);
  EXPECT_EQ(b.m_pData[4], 0x55);
  EXPECT_EQ(b.m_pData[5], 0x66);
  EXPECT_EQ(b.m_pData[0], 0x77);
  EXPECT_EQ(b.m_pData[1], 0x88);
  EXPECT_EQ(b.m_alignPhase, 2);
  EXPECT_EQ(b.m_position, 2);
  ASSERT_EQ(b.Write(buffer_u8, third.p()), 0);
  EXPECT_EQ(b.m_pData[2], 1) << "the next aligned write starts at offset 2, not 4";
}

TEST_F(BufferTest, Seek) {
  Buffer_Standard wrap(10, buffer_wrap, 1), fixed(10, buffer_fixed, 1);
  EXPECT_EQ(wrap.Seek(buffer_seek_relative, -1), 9);
  EXPECT_EQ(wrap.Seek(buffer_seek_relative, INT32_MIN), (9 + int64_t{INT32_MIN}) % 10 + 10);
  EXPECT_EQ(wrap.Seek(buffer_seek_relative, INT32_MAX) < 10, true);
  EXPECT_EQ(fixed.Seek(buffer_seek_end, 3), 7);
  EXPECT_EQ(fixed.Seek(buffer_seek_end, 30), 0);
  EXPECT_EQ(fixed.Seek(buffer_seek_start, -5), 0);
  EXPECT_EQ(fixed.Seek(buffer_seek_start, 50), 50);
  Val v(1.0);
  EXPECT_EQ(fixed.Write(buffer_u8, v.p()), -2);
  EXPECT_EQ(fixed.Seek(buffer_seek_relative, INT32_MAX), INT32_MAX) << "saturates, no overflow";
  EXPECT_EQ(fixed.Seek(7, 3), INT32_MAX) << "an unknown base changes nothing";
  Buffer_Standard empty(0, buffer_wrap, 1);
  EXPECT_EQ(empty.Seek(buffer_seek_relative, -5), 0);
}

TEST_F(BufferTest, TextTypes) {
  Buffer_Standard b(8, buffer_fixed, 1);
  Val hi("hi");
  ASSERT_EQ(b.Write(buffer_string, hi.p()), 0);
  EXPECT_EQ(b.m_position, 3);
  ASSERT_EQ(b.Write(buffer_text, hi.p()), 0);
  EXPECT_EQ(b.m_position, 5);
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'h', 'i', 0, 'h', 'i', 0, 0, 0}));

  // Type 13 reads up to the next zero and steps one beyond it.
  std::memcpy(b.m_pData, "hi\0yo", 5);
  b.Seek(buffer_seek_start, 0);
  Val r;
  ASSERT_EQ(b.Read(buffer_text, r.p()), 0);
  EXPECT_EQ(r.Text(), "hi");
  EXPECT_EQ(b.m_position, 3);

  // A text without terminator ends at the buffer's end; the position still
  // steps one beyond, and the next read is outside.
  std::memcpy(b.m_pData, "abcdefgh", 8);
  b.Seek(buffer_seek_start, 4);
  ASSERT_EQ(b.Read(buffer_string, r.p()), 0);
  EXPECT_EQ(r.Text(), "efgh");
  EXPECT_EQ(b.m_position, 9);
  EXPECT_EQ(b.Read(buffer_string, r.p()), -1);

  Buffer_Standard g(0, buffer_grow, 1);
  ASSERT_EQ(g.WriteCString(nullptr), 0);
  EXPECT_EQ(std::vector<uint8_t>(g.m_pData, g.m_pData + 2), (std::vector<uint8_t>{4, 0}));
  ASSERT_EQ(g.WriteCString("copy me"), 0);
  g.Seek(buffer_seek_start, 2);
  char* copy = g.ReadStringCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "copy me");
  std::free(copy);
  EXPECT_EQ(g.m_scratch.Kind(), uint32_t{KIND_UNSET});
  g.Seek(buffer_seek_start, 1000);
  EXPECT_EQ(g.ReadStringCopy(), nullptr);
}

TEST_F(BufferTest, PeekAndPoke) {
  Buffer_Standard fixed(4, buffer_fixed, 4), wrap(4, buffer_wrap, 1);
  Val v(static_cast<double>(0x0A0B0C0D)), r(77.0);
  fixed.Poke(1, buffer_s32, v.p());  // would pass the end
  fixed.Poke(-1, buffer_u8, v.p());
  EXPECT_EQ(fixed.m_usedSize, 0);
  fixed.Peek(1, buffer_s32, r.p());
  EXPECT_EQ(RValue_ToReal(&r.v), 77.0) << "a peek outside keeps the caller's value";
  fixed.Poke(0, buffer_s32, v.p());
  EXPECT_EQ(fixed.m_usedSize, 4);
  EXPECT_EQ(fixed.m_position, 0);
  fixed.Peek(0, buffer_s32, r.p());
  EXPECT_EQ(RValue_ToReal(&r.v), static_cast<double>(0x0A0B0C0D));

  wrap.Poke(6, buffer_s32, v.p());  // offset 2, two bytes then two at the start
  EXPECT_EQ(Bytes(wrap), (std::vector<uint8_t>{0x0B, 0x0A, 0x0D, 0x0C}));
  EXPECT_EQ(wrap.m_usedSize, 4);
  wrap.Peek(2, buffer_s32, r.p());
  EXPECT_EQ(RValue_ToReal(&r.v), static_cast<double>(0x0A0B0C0D));

  Buffer_Standard empty(0, buffer_wrap, 1);
  empty.Poke(3, buffer_u8, v.p());
  empty.Peek(3, buffer_u8, r.p());
  EXPECT_EQ(RValue_ToReal(&r.v), static_cast<double>(0x0A0B0C0D));

  Buffer_Fast fast(2, buffer_fast, 1);
  fast.Poke(1, buffer_u8, v.p());
  EXPECT_EQ(fast.m_usedSize, 2);
  fast.Peek(1, buffer_u8, r.p());
  EXPECT_EQ(r.v.Kind(), uint32_t{KIND_NUMBER});
  EXPECT_EQ(RValue_ToReal(&r.v), 0x0D);
  fast.Peek(2, buffer_u8, r.p());
  EXPECT_EQ(RValue_ToReal(&r.v), 0.0);
}

TEST_F(BufferTest, HalfPrecision) {
  EXPECT_EQ(Half_ToFloat(Float_ToHalf(1.00048828125)), 1.0009765625f) << "a tie rounds away from zero";
  EXPECT_EQ(Half_ToFloat(Float_ToHalf(-1.00048828125)), -1.0009765625f);
  EXPECT_TRUE(std::isinf(Half_ToFloat(Float_ToHalf(65520.0))));
  EXPECT_EQ(Half_ToFloat(Float_ToHalf(65519.0)), 65504.0f);
  EXPECT_EQ(Half_ToFloat(Float_ToHalf(std::ldexp(1.0, -46))), 0.0f);
  EXPECT_EQ(Half_ToFloat(Float_ToHalf(std::ldexp(3.0, -24))), std::ldexp(3.0f, -24)) << "subnormal";
  EXPECT_EQ(Float_ToHalf(std::numeric_limits<double>::quiet_NaN()) & 0x7FFF, 0x7E00);
  // Every pattern that is a number comes back exactly.
  for (uint32_t h = 0; h < 0x10000; ++h) {
    const uint16_t half = static_cast<uint16_t>(h);
    if ((half & 0x7C00) == 0x7C00 && (half & 0x3FF) != 0) continue;  // NaN
    ASSERT_EQ(Float_ToHalf(Half_ToFloat(half)), half) << std::hex << h;
  }
}

TEST_F(BufferTest, Crc32OfRanges) {
  auto crcOf = [](IBuffer& b, int32_t offset, int32_t size) {
    Val r;
    b.CRC32(r.p(), offset, size);
    return RValue_ToReal(&r.v);
  };
  Buffer_Standard abc(3, buffer_fixed, 1);
  std::memcpy(abc.m_pData, "abc", 3);
  EXPECT_EQ(crcOf(abc, 0, -1), 3403398717.0);
  EXPECT_EQ(crcOf(abc, 0, 0), 4294967295.0);
  EXPECT_EQ(crcOf(abc, -7, 100), 3403398717.0) << "clamped to the buffer";
  Buffer_Standard bca(3, buffer_wrap, 1);
  std::memcpy(bca.m_pData, "bca", 3);
  EXPECT_EQ(crcOf(bca, 2, 3), 3403398717.0) << "a wrap range restarts at 0";
  Buffer_Standard none(0, buffer_wrap, 1);
  EXPECT_EQ(crcOf(none, 5, 5), 4294967295.0);
}

TEST_F(BufferTest, Md5AndSha1OfRanges) {
  auto digest = [](IBuffer& b, bool md5, int32_t offset, int32_t size) {
    Val r("untouched");
    if (md5) {
      b.MD5(r.p(), offset, size);
    } else {
      b.SHA1(r.p(), offset, size);
    }
    return r.Text();
  };
  Buffer_Standard abc(3, buffer_fixed, 1);
  std::memcpy(abc.m_pData, "abc", 3);
  EXPECT_EQ(digest(abc, true, 0, -1), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(digest(abc, false, 0, -1), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(digest(abc, true, 0, 0), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(digest(abc, false, 0, 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // Several blocks, fed across the end of a wrap buffer: 1,000 'a' bytes
  // from a 7-byte buffer of 'a'.
  Buffer_Standard as(7, buffer_wrap, 1);
  std::memset(as.m_pData, 'a', 7);
  Buffer_Standard flat(1000, buffer_fixed, 1);
  std::memset(flat.m_pData, 'a', 1000);
  EXPECT_EQ(digest(as, true, 3, 1000), digest(flat, true, 0, -1));
  EXPECT_EQ(digest(as, false, 3, 1000), digest(flat, false, 0, -1));
  // The 56-byte FIPS vector crosses the padding boundary.
  const char* fips = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Buffer_Standard f(56, buffer_fixed, 1);
  std::memcpy(f.m_pData, fips, 56);
  EXPECT_EQ(digest(f, false, 0, -1), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(digest(f, true, 0, -1), "8215ef0796a20bcaaae116d3876c664a");
  Buffer_Standard none(0, buffer_fixed, 1);
  EXPECT_EQ(digest(none, true, 0, -1), "untouched");
}

TEST_F(BufferTest, Base64OfABuffer) {
  Buffer_Standard b(16, buffer_fixed, 1);
  ASSERT_EQ(b.WriteBytes(buffer_u8, "foobar", 6), 0);
  Val text;
  b.Base64Encode(text.p(), 0, -1);
  EXPECT_EQ(text.Text(), "Zm9vYmFy") << "only the used bytes";
  b.Base64Encode(text.p(), 3, 100);
  EXPECT_EQ(text.Text(), "YmFy");

  Buffer_Standard g;
  ASSERT_TRUE(g.Base64Decode("Zm9vYmFy", 0, -1));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g.m_pData), 6), "foobar");
  EXPECT_EQ(g.m_size, 6);
  EXPECT_EQ(g.m_usedSize, 6);
  EXPECT_FALSE(g.Base64Decode("", 0, -1));
  EXPECT_FALSE(g.Base64Decode("====", 0, -1));

  Buffer_Standard w(4, buffer_wrap, 1);
  ASSERT_TRUE(w.Base64Decode("Zm9vYmFy", 2, -1));
  // foobar from offset 2 of 4 bytes: f@2 o@3 o@0 b@1 a@2 r@3
  EXPECT_EQ(std::string(reinterpret_cast<char*>(w.m_pData), 4), "obar");
}

TEST_F(BufferTest, Copy) {
  Buffer_Standard src(100, buffer_fixed, 1);
  for (int i = 0; i < 100; ++i) src.m_pData[i] = static_cast<uint8_t>(i);
  Buffer_Standard dst(0, buffer_grow, 1);
  src.Copy(0, -1, &dst, 0);
  EXPECT_EQ(dst.m_size, 0) << "nothing used, nothing copied";
  src.m_usedSize = 10;
  src.Copy(0, -1, &dst, 0);
  EXPECT_EQ(dst.m_size, 100) << "bounded by the source's size, not its used size";
  EXPECT_EQ(Bytes(dst), Bytes(src));
  EXPECT_EQ(dst.m_usedSize, 100);

  // Into itself while growing: the source block is replaced under the copy.
  Buffer_Standard self(8, buffer_grow, 1);
  std::memcpy(self.m_pData, "abcdefgh", 8);
  self.m_usedSize = 8;
  self.Copy(0, 8, &self, 6);
  EXPECT_EQ(self.m_size, 14);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(self.m_pData), 14), "abcdefabcdefgh");

  // Cyclic on both sides.
  Buffer_Standard ws(3, buffer_wrap, 1), wd(4, buffer_wrap, 1);
  std::memcpy(ws.m_pData, "xyz", 3);
  ws.m_usedSize = 3;
  EXPECT_EQ(Buffer_CopyMemory(&wd, ws.m_pData, 3, 1, 5, 3, false, true, true), 0);
  // y z x y z from offset 3: the first y is overwritten by the last z.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wd.m_pData), 4), "zxyz");
  // A huge cyclic copy costs one pass over the destination.
  EXPECT_GE(Buffer_CopyMemory(&wd, ws.m_pData, 3, 0, INT32_MAX, 0, false, true, true), 0);

  // A fixed destination cuts at its end and refuses an offset past it.
  Buffer_Standard fd(4, buffer_fixed, 1);
  EXPECT_EQ(Buffer_CopyMemory(&fd, src.m_pData, 100, 10, 50, 2, false, false, false), 4);
  EXPECT_EQ(Bytes(fd), (std::vector<uint8_t>{0, 0, 10, 11}));
  EXPECT_EQ(Buffer_CopyMemory(&fd, src.m_pData, 100, 0, 1, 4, false, false, false), -1);
  EXPECT_EQ(Buffer_CopyMemory(&fd, src.m_pData, 0, 0, 1, 0, false, false, false), -1);

  uint8_t raw[4] = {};
  // The source is cut at its end: two bytes, the second at the start.
  EXPECT_EQ(Memory_CopyWrapped(raw, 4, src.m_pData, 100, 98, 4, 3, true, false), 1);
  EXPECT_EQ(raw[3], 98);
  EXPECT_EQ(raw[0], 99);
}

TEST_F(BufferTest, BlockReadsAndWrites) {
  Buffer_Standard fixed(4, buffer_fixed, 1);
  fixed.Seek(buffer_seek_start, 2);
  EXPECT_EQ(fixed.WriteData("abcdef", 1, 6), 2) << "only what fits";
  EXPECT_EQ(fixed.WriteData("x", 1, 1), 0);
  EXPECT_EQ(fixed.WriteData(nullptr, 1, 1), 0);
  EXPECT_EQ(fixed.m_usedSize, 4);
  char out[8] = {};
  fixed.Seek(buffer_seek_start, 1);
  EXPECT_EQ(fixed.ReadData(out, 2, 4), 3) << "never past the end";
  EXPECT_EQ(fixed.ReadData(out, 1, 1), 0);

  Buffer_Standard wrap(4, buffer_wrap, 2);
  wrap.Seek(buffer_seek_start, 3);
  EXPECT_EQ(wrap.WriteData("abcdef", 1, 6), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wrap.m_pData), 4), "fcde");
  EXPECT_EQ(wrap.m_position, 1);
  EXPECT_EQ(wrap.m_alignPhase, 0) << "two laps of 4 keep an alignment-2 grid";
  wrap.Seek(buffer_seek_start, 2);
  EXPECT_EQ(wrap.ReadData(out, 1, 5), 5);
  EXPECT_EQ(std::string(out, 5), "defcd");

  Buffer_Standard grow(2, buffer_grow, 1);
  grow.Seek(buffer_seek_start, 1);
  EXPECT_EQ(grow.WriteData("abc", 1, 3), 3);
  EXPECT_EQ(grow.m_size, 4) << "block writes grow to the exact size";
  EXPECT_EQ(grow.WriteBytes(buffer_s8, "a", 1), -4);
  EXPECT_EQ(grow.WriteBytes(buffer_u8, "abc", 3), 0);
  EXPECT_EQ(grow.m_size, 8) << "WriteBytes doubles";
  Buffer_Standard w2(4, buffer_wrap, 1);
  EXPECT_EQ(w2.WriteBytes(buffer_u8, "abcde", 5), -2) << "WriteBytes does not wrap";
}

TEST_F(BufferTest, ResizeAndHostileSizes) {
  Buffer_Standard b(16, buffer_grow, 8);
  b.Seek(buffer_seek_start, 7);
  Val v(3.0);
  ASSERT_EQ(b.Write(buffer_u8, v.p()), 0);  // aligned to 8
  EXPECT_EQ(b.Resize(32), 9);
  EXPECT_EQ(b.m_pData[8], 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.m_pData) % 8, 0u);
  EXPECT_EQ(b.Resize(8), 8) << "used size is cut to the new size";
  EXPECT_EQ(b.m_position, 0) << "a position past the new size restarts";
  EXPECT_EQ(b.Resize(-1), -1);
  EXPECT_EQ(b.Resize(BUFFER_MAX_SIZE + 1), -1);
  EXPECT_EQ(b.m_size, 8) << "a refused resize keeps the buffer";

  Buffer_Standard bad(-5, buffer_fixed, 1);
  EXPECT_EQ(bad.m_size, 0);
  Buffer_Standard huge(INT32_MAX, buffer_fixed, 1);
  EXPECT_EQ(huge.m_size, 0);

  // A buffer over a caller's block leaves it to the caller.
  uint8_t block[4] = {1, 2, 3, 4};
  {
    Buffer_Standard over(block, 4, buffer_fixed, 1, false);
    Val r;
    ASSERT_EQ(over.Read(buffer_u16, r.p()), 0);
    EXPECT_EQ(RValue_ToReal(&r.v), 0x0201);
  }
  EXPECT_EQ(block[0], 1);
}

TEST_F(BufferTest, Fill) {
  auto filled = [](IBuffer& b) { return Bytes(b); };
  Val v(static_cast<double>(0x04030201));
  const uint8_t X = 0xEE;
  {
    // Alignment places, padded: the gap before the first place and the tail
    // too short for a value are zeroed; byte 0 lies before the span.
    Buffer_Standard b(10, buffer_fixed, 4);
    std::memset(b.m_pData, X, 10);
    b.Fill(1, -1, buffer_s32, &v.v, -1, true);
    EXPECT_EQ(filled(b), (std::vector<uint8_t>{X, 0, 0, 0, 1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(b.m_usedSize, 10);
    EXPECT_EQ(b.m_position, 0);
  }
  {
    // A stride, unpadded: gaps keep their bytes; the value is cut to the stride.
    Buffer_Standard b(9, buffer_fixed, 1);
    std::memset(b.m_pData, X, 9);
    b.Fill(0, -1, buffer_s32, &v.v, 3, false);
    EXPECT_EQ(filled(b), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
    Val u8(7.0);
    b.Fill(1, 7, buffer_u8, &u8.v, 3, false);
    EXPECT_EQ(filled(b), (std::vector<uint8_t>{1, 7, 3, 1, 7, 3, 1, 7, 3}));
  }
  {
    // A wrap buffer fills cyclically from the reduced offset.
    Buffer_Standard b(6, buffer_wrap, 1);
    Val s16(static_cast<double>(0x0B0A));
    b.Fill(-2, 6, buffer_s16, &s16.v, 2, true);
    EXPECT_EQ(filled(b), (std::vector<uint8_t>{0x0A, 0x0B, 0x0A, 0x0B, 0x0A, 0x0B}));
    EXPECT_EQ(b.m_usedSize, 6);
  }
  {
    // Nothing for an offset outside, an empty buffer, an unknown type or an
    // empty text (which would never move on).
    Buffer_Standard b(4, buffer_fixed, 1);
    Val empty("");
    b.Fill(4, -1, buffer_u8, &v.v, -1, true);
    b.Fill(-1, -1, buffer_u8, &v.v, -1, true);
    b.Fill(0, -1, 14, &v.v, -1, true);
    b.Fill(0, -1, buffer_text, &empty.v, -1, true);
    EXPECT_EQ(b.m_usedSize, 0);
    Buffer_Standard none(0, buffer_wrap, 1);
    none.Fill(3, 100, buffer_u8, &v.v, 1, true);
    EXPECT_EQ(none.m_usedSize, 0);
  }
}

TEST_F(BufferTest, CompressRoundTrip) {
  // Repetitive text, and one incompressible byte (which needs zlib's own
  // bound, not size + 1% + 12).
  for (const std::string& plain : {std::string(5000, 'q') + "tail", std::string("\x9b")}) {
    SCOPED_TRACE(plain.size());
    Buffer_Standard src(0, buffer_grow, 1);
    ASSERT_EQ(src.WriteData(plain.data(), 1, static_cast<int32_t>(plain.size())), static_cast<int32_t>(plain.size()));
    int32_t packedLength = -1;
    uint8_t* packed = src.Compress(0, -1, &packedLength);
    ASSERT_NE(packed, nullptr);
    ASSERT_GT(packedLength, 0);
    EXPECT_EQ(packed[0], 0x78) << "a zlib header";

    Buffer_Standard z(packed, packedLength, buffer_grow, 1, true);  // adopts the block
    z.m_usedSize = packedLength;
    int32_t plainLength = -1;
    uint8_t* back = z.Decompress(&plainLength);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), static_cast<size_t>(plainLength)), plain);
    std::free(back);
  }

  Buffer_Standard empty(8, buffer_fixed, 1);
  int32_t length = -1;
  EXPECT_EQ(empty.Compress(0, -1, &length), nullptr) << "no used bytes";
  EXPECT_EQ(empty.Decompress(&length), nullptr);
  EXPECT_EQ(length, 0);

  // Not a zlib stream, and a stream cut short: null, never a read past the data.
  Buffer_Standard junk(6, buffer_fixed, 1);
  ASSERT_EQ(junk.WriteBytes(buffer_u8, "abcdef", 6), 0);
  EXPECT_EQ(junk.Decompress(&length), nullptr);
  Buffer_Standard src(0, buffer_grow, 1);
  const std::string plain(3000, 'x');
  src.WriteData(plain.data(), 1, 3000);
  uint8_t* packed = src.Compress(0, -1, &length);
  ASSERT_NE(packed, nullptr);
  Buffer_Standard cut(length - 4, buffer_fixed, 1);
  ASSERT_EQ(cut.WriteBytes(buffer_u8, packed, length - 4), 0);
  std::free(packed);
  EXPECT_EQ(cut.Decompress(&length), nullptr);
  EXPECT_EQ(length, 0);
}

}  // namespace
