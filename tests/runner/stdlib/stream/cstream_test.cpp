#include "runner/stdlib/stream/cstream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/core/memory.h"

namespace {

std::string Hex(const CStream& s) {
  char* text = s.ToHex();
  std::string out = text != nullptr ? text : "<null>";
  MemoryManager::Free(text);
  return out;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
  uLongf length = compressBound(raw.size());
  std::vector<uint8_t> packed(length);
  EXPECT_EQ(compress(packed.data(), &length, raw.data(), raw.size()), Z_OK);
  packed.resize(length);
  return packed;
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> raw(n);
  for (size_t i = 0; i < n; ++i) raw[i] = static_cast<uint8_t>((i * 31) ^ (i >> 7));
  return raw;
}

TEST(CStreamTest, TypedValuesAreLittleEndianAndRoundTrip) {
  CStream s(0);
  s.WriteInt32(258);
  EXPECT_EQ(s.position, 4);
  EXPECT_EQ(Hex(s), "02010000");
  s.WriteInt64(-2);
  s.WriteDouble(0.5);
  s.WriteString("hi");
  s.WriteString(nullptr);
  EXPECT_EQ(Hex(s), "02010000" "FEFFFFFFFFFFFFFF" "000000000000E03F" "020000006869" "00000000");

  CStream r(0);
  r.FromHex(Hex(s).c_str());
  EXPECT_EQ(r.ReadInt32(), 258);
  EXPECT_EQ(r.ReadInt64(), -2);
  EXPECT_EQ(r.ReadDouble(), 0.5);
  char* text = r.ReadString();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "hi");
  MemoryManager::Free(text);
  EXPECT_EQ(r.ReadString(), nullptr);
  EXPECT_FALSE(r.overrun);
  EXPECT_EQ(r.ReadInt32(), 0);
  EXPECT_TRUE(r.overrun);
}

TEST(CStreamTest, FromHexStopsAtTheFirstBadPairAndShortReadsGiveZero) {
  CStream s(0);
  s.FromHex("0aB1zz44");
  EXPECT_EQ(s.size, 2);
  EXPECT_EQ(s.ReadInt32(), 0);
  EXPECT_EQ(s.position, 0);
  EXPECT_TRUE(s.overrun);
  uint8_t two[4] = {};
  EXPECT_EQ(s.Read(two, 4), 2);
  EXPECT_EQ(two[0], 0x0A);
  EXPECT_EQ(two[1], 0xB1);
  s.FromHex("123");  // the odd last digit is not used
  EXPECT_EQ(s.size, 1);
}

TEST(CStreamTest, RawBytesAndSeek) {
  CStream s(0);
  EXPECT_EQ(s.Write(nullptr, 3), 0);
  EXPECT_EQ(s.Write("abcdefghij", 0), 0);
  EXPECT_EQ(s.Write("abcdefghij", 10), 10);
  struct Case {
    int32_t offset, base, expected;
  } cases[] = {{-4, 2, 6}, {2, 1, 8}, {3, 0, 3}, {5, 9, 3}, {-50, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(s.Seek(c.offset, c.base), c.expected) << c.offset << "," << c.base;
  char out[8] = {};
  EXPECT_EQ(s.Read(out, 4), 4);
  EXPECT_STREQ(out, "abcd");
  // A write past the end leaves a zero gap.
  s.Seek(12, 0);
  s.Write("z", 1);
  EXPECT_EQ(Hex(s), "6162636465666768696A00007A");
}

TEST(CStreamTest, DecompressesLengthPrefixedAndWholeStreams) {
  const std::vector<uint8_t> raw = Pattern(70000);  // several 16 KiB pieces each way
  const std::vector<uint8_t> packed = Deflate(raw);
  const int32_t n = static_cast<int32_t>(packed.size());

  CStream prefixed(0);
  prefixed.WriteInt32(n);
  prefixed.Write(packed.data(), n);
  prefixed.Write("tail", 4);
  prefixed.position = 0;
  // At its end the length reads as 0: the whole stream from its start is inflated.
  CStream whole(0);
  whole.Write(packed.data(), n);

  struct Case {
    CStream* source;
    int32_t positionAfter;
  } cases[] = {{&prefixed, 4 + n}, {&whole, n}};
  for (const Case& c : cases) {
    CStream* out = ZDecompressStream(c.source);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->position, 0);
    ASSERT_EQ(out->size, static_cast<int32_t>(raw.size()));
    EXPECT_EQ(std::memcmp(out->bytes, raw.data(), raw.size()), 0);
    EXPECT_EQ(c.source->position, c.positionAfter);
    delete out;
  }
}

TEST(CStreamTest, CutOrCorruptStreamsGiveNull) {
  const std::vector<uint8_t> packed = Deflate(Pattern(5000));
  CStream cut(0);
  cut.WriteInt32(static_cast<int32_t>(packed.size()) + 1000);  // claims more than is there
  cut.Write(packed.data(), static_cast<int32_t>(packed.size() / 2));
  cut.position = 0;
  EXPECT_EQ(ZDecompressStream(&cut), nullptr);

  CStream junk(0);
  junk.WriteInt32(8);
  junk.Write("notzlib!", 8);
  junk.position = 0;
  EXPECT_EQ(ZDecompressStream(&junk), nullptr);

  CStream dest(0);
  CStream view(0);
  view.View(packed.data(), static_cast<int32_t>(packed.size() - 4));  // no checksum: input runs out
  EXPECT_EQ(view.InflateInto(&dest), Z_DATA_ERROR);
}

}  // namespace
