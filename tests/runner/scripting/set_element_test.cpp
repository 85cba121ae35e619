// zq::SetElement: the inline element write must leave what the runtime's
// write leaves, and hand every case it does not cover to the runtime.
#include <gtest/gtest.h>

#include "runner/script/script_api.h"
#include "runner/script/test_support.h"

namespace {

using zq::Value;
using zqtest::ExpectScriptError;

struct SetElementTest : ScriptRuntimeFixture {};

TEST_F(SetElementTest, PushesGrowAndOverwriteInPlace) {
  ArrayOwner_Set(1);
  Value list = Value::NewArray();
  for (int i = 0; i < 100; ++i) zq::SetElement(list, list.arr->length, Value(i * 2));
  ASSERT_EQ(list.arr->length, 100);
  zq::SetElement(list, 7, Value(-1));
  zq::SetElement(list, 9, Value::Constant("s"));       // a string goes through the runtime
  zq::SetElement(list, 9, Value(3.5));                 // and is released when replaced
  zq::SetElement(list, 103, Value(1));                 // past the end: the gap is zeros
  ASSERT_EQ(list.arr->length, 104);
  EXPECT_EQ(list.arr->elements[0].val, 0.0);
  EXPECT_EQ(list.arr->elements[7].val, -1.0);
  EXPECT_EQ(list.arr->elements[9].val, 3.5);
  EXPECT_EQ(list.arr->elements[99].val, 198.0);
  EXPECT_EQ(list.arr->elements[101].Kind(), static_cast<uint32_t>(KIND_NUMBER));
  EXPECT_EQ(list.arr->elements[103].val, 1.0);
}

TEST_F(SetElementTest, SharedArrayOfAnotherOwnerIsCopiedFirst) {
  ArrayOwner_Set(1);
  Value first = Value::NewArray();
  zq::SetElement(first, 0, Value(1));
  first.arr->owner = 1;
  Value second = first;  // two references
  ArrayOwner_Set(2);
  zq::SetElement(second, 0, Value(5));
  zq::SetElement(second, 1, Value(6));
  ASSERT_NE(first.arr, second.arr);
  EXPECT_EQ(first.arr->length, 1);
  EXPECT_EQ(first.arr->elements[0].val, 1.0);
  EXPECT_EQ(second.arr->elements[0].val, 5.0);
  EXPECT_EQ(second.arr->length, 2);
}

TEST_F(SetElementTest, ErrorsAndNonArraysGoToTheRuntime) {
  ArrayOwner_Set(1);
  Value list = Value::NewArray();
  EXPECT_EQ(ExpectScriptError([&] { zq::SetElement(list, -1, Value(1)); }), "Array index must be positive");
  list.arr->arrayFlags |= ARRAY_FLAG_IMMUTABLE;
  EXPECT_EQ(ExpectScriptError([&] { zq::SetElement(list, 0, Value(1)); }), "Unable to write to immutable array");
  Value number = 4;
  zq::SetElement(number, 2, Value(8));  // a value that is no array becomes one
  ASSERT_TRUE(number.IsArray());
  EXPECT_EQ(number.arr->length, 3);
  EXPECT_EQ(number.arr->elements[2].val, 8.0);
}

}  // namespace
