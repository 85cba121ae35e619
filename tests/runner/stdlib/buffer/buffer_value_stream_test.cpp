// The serialized value form through a buffer: a round trip, a fixed buffer
// that runs out of room, and data cut short.
#include <gtest/gtest.h>

#include <string>

#include "runner/script/test_support.h"
#include "runner/stdlib/buffer/buffer_value_stream.h"

namespace {

struct BufferValueStreamTest : ScriptRuntimeFixture {};

TEST_F(BufferValueStreamTest, ValuesRoundTripAndTruncationFails) {
  RValue values[3];
  RValue_InitReal(&values[0], 2.5);
  RValue_InitString(&values[1], "saved text");
  RValue_InitInt64(&values[2], int64_t{1} << 50);

  Buffer_Standard b(0, buffer_grow, 1);
  BufferValueSink sink(&b);
  for (RValue& v : values) ASSERT_TRUE(RValue_WriteToBuffer(&v, &sink));
  const int32_t length = b.m_position;

  b.Seek(buffer_seek_start, 0);
  b.m_size = length;  // exactly the written bytes
  BufferValueSource source(&b);
  EXPECT_EQ(source.Remaining(), length);
  for (RValue& v : values) {
    RValue back;
    RValue_InitUndefined(&back);
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &source));
    EXPECT_TRUE(RValue_Equal(&back, &v));
    RValue_Free(&back);
  }
  EXPECT_EQ(source.Remaining(), 0);

  // Every cut of the data fails cleanly on the last value.
  for (int32_t cut = length - 1; cut > length - 16; --cut) {
    b.Seek(buffer_seek_start, 0);
    b.m_size = cut;
    BufferValueSource shortSource(&b);
    RValue back;
    RValue_InitUndefined(&back);
    bool all = true;
    for (int i = 0; i < 3 && all; ++i) {
      all = RValue_ReadFromBuffer(&back, &shortSource);
      RValue_Free(&back);
      RValue_InitUndefined(&back);
    }
    EXPECT_FALSE(all) << cut;
    EXPECT_LE(b.m_position, cut);
  }
  b.m_size = length;

  Buffer_Standard small(6, buffer_fixed, 1);
  BufferValueSink full(&small);
  EXPECT_FALSE(RValue_WriteToBuffer(&values[0], &full));
  for (RValue& v : values) RValue_Free(&v);
}

}  // namespace
