// ZQ_ASSERT: a failing assert reports what the caller forgot, the failing
// expression and where, then aborts; a holding one does nothing.
#include <gtest/gtest.h>

#include "runner/core/zq_assert.h"

namespace {

int Half(const int* value) {
  ZQ_ASSERT(value != nullptr, "a value to halve");
  return *value / 2;
}

TEST(ZQAssertDeathTest, FailingAssertPrintsItsTextTheExpressionAndWhereThenAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Half(nullptr),
               "ZQ_ASSERT failed: a value to halve\n"
               "  expression: value != nullptr\n"
               "  at .*zq_assert_test\\.cpp:[0-9]+");
}

TEST(ZQAssertTest, HoldingAssertLetsTheCallThrough) {
  const int four = 4;
  EXPECT_EQ(Half(&four), 2);
}

}  // namespace
