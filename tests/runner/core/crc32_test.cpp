#include "runner/core/crc32.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Crc32, KnownVectorsWithoutFinalInversion) {
  struct Case {
    const char* text;
    uint32_t crc;
  };
  const Case cases[] = {
      {"123456789", 0x340BC6D9u},
      {"a", 0x174841BCu},
      {"The quick brown fox jumps over the lazy dog", 0xBEB05CC6u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Crc32_Compute(c.text, static_cast<ptrdiff_t>(std::strlen(c.text))), c.crc) << c.text;
    EXPECT_EQ(Crc32_String(c.text), c.crc) << c.text;
  }
}

TEST(Crc32, EmptyNullAndNonPositiveLengthGiveTheStartValue) {
  EXPECT_EQ(Crc32_String(""), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32_String(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32_Compute("abc", 0), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32_Compute("abc", -5), 0xFFFFFFFFu);
  EXPECT_EQ(Crc32_Compute(nullptr, 10), 0xFFFFFFFFu);
}

TEST(Crc32, StringStopsAtTheTerminator) {
  const char bytes[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '\0', 'x'};
  EXPECT_EQ(Crc32_String(bytes), 0x340BC6D9u);
  EXPECT_NE(Crc32_Compute(bytes, sizeof bytes), 0x340BC6D9u);
}
