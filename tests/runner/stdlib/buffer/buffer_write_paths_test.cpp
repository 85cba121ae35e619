// Typed writes have an inline path for numbers of the fixed-size types and a
// general one; whichever path a write takes, the result code, the bytes, the
// size, the position, the phase and the used size afterwards must be the
// same, for every kind, alignment, type and start up to past the end. The
// buffer_write built-in takes the same inline path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "runner/script/test_support.h"
#include "runner/stdlib/buffer/buffer_builtins.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/buffer/ibuffer.h"
#include "runner/stdlib/ds_builtins/ds_builtins_test_support.h"

namespace {

struct BufferWritePathsTest : ScriptRuntimeFixture {};

std::unique_ptr<IBuffer> Patterned(int32_t size, int32_t kind, int32_t alignment) {
  std::unique_ptr<IBuffer> b;
  if (kind == buffer_fast) {
    b = std::make_unique<Buffer_Fast>(size, kind, alignment);
  } else {
    b = std::make_unique<Buffer_Standard>(size, kind, alignment);
  }
  for (int32_t i = 0; i < size; ++i) b->m_pData[i] = static_cast<uint8_t>(0x9d * (i + 1) + 0x41);
  b->m_usedSize = size / 2;
  return b;
}

// Numbers at the edges of every conversion: fractions either side of the
// bool threshold, the ends of the 8, 16, 32 and 64-bit ranges and past them,
// NaN and the infinities.
std::vector<double> EdgeNumbers() {
  const double inf = std::numeric_limits<double>::infinity();
  return {0.0,          -0.0,          0.5,          0.6,         -0.5,         -1.0,         127.9,
          -129.0,       255.0,         256.0,        65535.0,     65536.0 + 3,  -32769.0,     2147483647.0,
          2147483648.0, -2147483648.0, -2147483649.0, 4294967295.0, 4294967301.0, 1e19,        -1e19,
          9.2233720368547758e18, -9.2233720368547758e18, 1e300, 65519.0, 65520.0, 1e-8, std::nan(""), inf,
          -inf};
}

TEST_F(BufferWritePathsTest, WriteMatchesTheGeneralWriteEverywhere) {
  const int32_t kinds[] = {buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer};
  const int32_t types[] = {-1, 0, buffer_u8, buffer_s8, buffer_u16, buffer_s16, buffer_u32, buffer_s32, buffer_f16,
                           buffer_f32, buffer_f64, buffer_bool, buffer_string, buffer_u64, buffer_text, 14};
  constexpr int32_t kSize = 11;  // no type's width divides it: the last value never fits exactly
  std::vector<RValue> values;
  for (double d : EdgeNumbers()) {
    RValue v;
    RValue_InitReal(&v, d);
    values.push_back(v);
  }
  // Other kinds of value go the general way; they must still agree.
  RValue text, wide, truth;
  RValue_InitString(&text, "300");
  RValue_InitInt64(&wide, -5000000000LL);
  RValue_InitBool(&truth, true);
  values.push_back(text);
  values.push_back(wide);
  values.push_back(truth);

  int inlineWrites = 0;
  for (int32_t kind : kinds) {
    for (int32_t alignment : {1, 2, 4, 8, 16}) {
      for (int32_t type : types) {
        for (int32_t start = 0; start <= kSize + 1; ++start) {
          for (int32_t phase : {0, 1, 3}) {
            if (kind != buffer_wrap && phase != 0) continue;
            for (const RValue& value : values) {
              SCOPED_TRACE(testing::Message() << "kind " << kind << " alignment " << alignment << " type " << type
                                              << " start " << start << " phase " << phase << " value "
                                              << RValue_ToReal(&value));
              auto viaWrite = Patterned(kSize, kind, alignment);
              auto viaGeneral = Patterned(kSize, kind, alignment);
              for (IBuffer* b : {viaWrite.get(), viaGeneral.get()}) {
                b->m_position = start;
                b->m_alignPhase = phase;
              }
              const std::vector<uint8_t> before(viaWrite->m_pData, viaWrite->m_pData + viaWrite->m_size);
              if (viaWrite->WriteFixedInline(type, &value)) {
                ++inlineWrites;
                // Undo, then write again below through Write.
                std::copy(before.begin(), before.end(), viaWrite->m_pData);
                viaWrite->m_position = start;
                viaWrite->m_usedSize = kSize / 2;
              } else {
                EXPECT_EQ(viaWrite->m_position, start) << "a refused inline write leaves the buffer";
                EXPECT_EQ(std::vector<uint8_t>(viaWrite->m_pData, viaWrite->m_pData + viaWrite->m_size), before);
              }
              EXPECT_EQ(viaWrite->Write(type, &value), viaGeneral->WriteValue(type, &value));
              ASSERT_EQ(viaWrite->m_size, viaGeneral->m_size);
              EXPECT_EQ(std::vector<uint8_t>(viaWrite->m_pData, viaWrite->m_pData + viaWrite->m_size),
                        std::vector<uint8_t>(viaGeneral->m_pData, viaGeneral->m_pData + viaGeneral->m_size));
              EXPECT_EQ(viaWrite->m_position, viaGeneral->m_position);
              EXPECT_EQ(viaWrite->m_alignPhase, viaGeneral->m_alignPhase);
              EXPECT_EQ(viaWrite->m_usedSize, viaGeneral->m_usedSize);
            }
          }
        }
      }
    }
  }
  RValue_Free(&text);
  // The inline path carries the common writes; without it the test compares
  // the general write with itself.
  EXPECT_GT(inlineWrites, 2000);
}

// Sequences of writes run onto the end: a fixed buffer refuses the value that
// does not fit, a grow buffer doubles under it, a wrap buffer carries the
// value over its end onto the start, at every alignment.
TEST_F(BufferWritePathsTest, SequencesAtTheEndOfEachKind) {
  for (int32_t alignment : {1, 2, 4, 8}) {
    SCOPED_TRACE(alignment);
    RValue v;
    RValue_InitReal(&v, 0x0102);
    Buffer_Standard fixed(6, buffer_fixed, alignment);
    Buffer_Standard grow(6, buffer_grow, alignment);
    Buffer_Standard wrap(6, buffer_wrap, alignment);
    int32_t fixedOk = 0;
    for (int i = 0; i < 8; ++i) fixedOk += fixed.Write(buffer_u16, &v) == BUFFER_OK ? 1 : 0;
    // Slots of max(2, alignment) bytes from 0: as many as fit before 6.
    const int32_t step = std::max(2, alignment);
    EXPECT_EQ(fixedOk, (6 - 2) / step + 1);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(grow.Write(buffer_u16, &v), BUFFER_OK);
    EXPECT_GE(grow.m_size, 7 * step + 2);
    EXPECT_EQ(grow.m_position, 7 * step + 2);
    EXPECT_EQ(grow.m_usedSize, 7 * step + 2);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(grow.m_pData[i * step], 0x02) << i;

    wrap.m_position = 5;
    ASSERT_EQ(wrap.Write(buffer_u16, &v), BUFFER_OK);
    if (alignment == 1) {
      // Low byte at 5, high byte carried to 0.
      EXPECT_EQ(wrap.m_pData[5], 0x02);
      EXPECT_EQ(wrap.m_pData[0], 0x01);
      EXPECT_EQ(wrap.m_position, 1);
    }
  }
}

// buffer_write by name: the inline path stores the bytes and answers 0; a
// value that no longer fits and a bad type answer as the general path does.
struct BufferWriteBuiltinTest : ScriptLinkFixture {
  void SetUp() override {
    ScriptLinkFixture::SetUp();
    Buffers_Reset();
    Register_BufferFunctions();
  }
  void TearDown() override {
    Buffers_Reset();
    ScriptLinkFixture::TearDown();
  }
};

TEST_F(BufferWriteBuiltinTest, WriteByName) {
  using dstest::Num;
  const int32_t handle = Buffer_New(8, buffer_fixed, 4);
  IBuffer* b = Buffer_FromIndex(handle);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Num("buffer_write", handle, int{buffer_s16}, -2), BUFFER_OK);
  EXPECT_EQ(Num("buffer_write", handle, int{buffer_u8}, 300), BUFFER_OK);
  EXPECT_EQ(b->m_pData[0], 0xfe);
  EXPECT_EQ(b->m_pData[1], 0xff);
  EXPECT_EQ(b->m_pData[4], 300 & 0xff);
  EXPECT_EQ(b->m_position, 5);
  EXPECT_EQ(b->m_usedSize, 5);
  // Aligned to 8, where a u32 no longer fits.
  EXPECT_EQ(Num("buffer_write", handle, int{buffer_u32}, 1), BUFFER_NO_ROOM);
  // The refused write left the position on the grid at the end: an unknown
  // type is checked only where there is room.
  EXPECT_EQ(b->m_position, 8);
  EXPECT_EQ(Num("buffer_write", handle, 99, 1), BUFFER_NO_ROOM);
  Num("buffer_seek", handle, int{buffer_seek_start}, 0);
  EXPECT_EQ(Num("buffer_write", handle, 99, 1), BUFFER_BAD_TYPE);
  // A text handle takes the general path to the same buffer.
  ASSERT_EQ(handle, 0);
  EXPECT_EQ(Num("buffer_write", "0", int{buffer_u8}, 7), BUFFER_OK);
  EXPECT_EQ(b->m_pData[0], 7);
  EXPECT_EQ(b->m_position, 1);
}

}  // namespace
