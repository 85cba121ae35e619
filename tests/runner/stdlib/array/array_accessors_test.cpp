// The element accessors of compiled code: reads and writes with one and two
// indices, by value and through pointer values, their copy-on-write and
// growth, their range and argument messages, the length queries and the owner
// switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/stdlib/array/array_test_values.h"

namespace {

using namespace arraytest;  // NOLINT(google-build-using-namespace)

using ArrayAccessorTest = ArrayFixture;

TEST_F(ArrayAccessorTest, LengthQueriesReadNoElement) {
  const V a = V::Array({V::Array({1, 2}), 3, V::Array({})});
  EXPECT_EQ(Show(Call("array_length", {a})), "3");
  EXPECT_EQ(Show(Call("array_length_1d", {a})), "3");
  EXPECT_EQ(Show(Call("array_length", {V("abc")})), "undefined");
  EXPECT_EQ(Show(Call("array_length", {V()})), "undefined");
  EXPECT_EQ(Show(Call("array_height_2d", {a})), "3");
  EXPECT_EQ(Show(Call("array_height_2d", {V("abc")})), "0");
  EXPECT_EQ(Show(Call("array_height_2d", {a, V(1)})), "0");
  const struct {
    double index;
    const char* count;
  } rows[] = {{0, "2"}, {1, "0"}, {2, "0"}, {-1, "0"}, {3, "0"}};
  for (const auto& row : rows) EXPECT_EQ(Show(Call("array_length_2d", {a, V(row.index)})), row.count) << row.index;
  EXPECT_EQ(Show(Call("array_length_2d", {V(7), V(0)})), "0");
}

TEST_F(ArrayAccessorTest, GetReadsACopyFollowsPointersAndReportsTheRange) {
  V a = V::Array({"x", 5});
  const V got = Call("array_get", {a, V(0)});
  EXPECT_EQ(Show(got), "\"x\"");
  EXPECT_EQ(got.v.str, a.arr()->elements[0].str);  // a new reference to the same text
  EXPECT_EQ(Show(Call("array_get", {V::PointerTo(a), V(1)})), "5");

  V outOfRange;
  EXPECT_EQ(zqtest::ExpectScriptError([&] { CallInto(outOfRange, "array_get", {a, V(2)}); }),
            "array_get :: Index [2] out of range [2]");
  EXPECT_EQ(Show(outOfRange), "0");
  EXPECT_EQ(Error("array_get", {a, V(-1)}), "array_get :: Index [-1] out of range [2]");
  EXPECT_EQ(Error("array_get", {a, V(-2147483648.0)}), "array_get :: Index [-2147483648] out of range [2]");
  EXPECT_EQ(Error("array_get", {V(3), V(0)}), "array_get :: argument 0 is not an array 0(00000000)");
  EXPECT_EQ(Error("array_get", {V("s"), V(0)}), "array_get :: argument 0 is not an array 1(00000001)");
  V noObject;
  noObject.v.kind = KIND_ARRAY;
  EXPECT_EQ(Error("array_get", {noObject, V(0)}), "array_get :: takes 2 arguments");
}

TEST_F(ArrayAccessorTest, GetByReferenceHandsOutTheElementMadeAnArray) {
  V a = V::Array({1, V::Array({7})});
  const V inner = Call("array_get", {a, V(0), V::Bool(true)});
  ASSERT_EQ(inner.v.Kind(), KIND_PTR);
  EXPECT_EQ(inner.v.ptr, &a.arr()->elements[0]);
  EXPECT_EQ(Show(a), "[[],[7]]");  // the number became a new empty array
  const V existing = Call("array_get", {a, V(1), V::Bool(true)});
  EXPECT_EQ(existing.v.ptr, &a.arr()->elements[1]);
  EXPECT_EQ(Show(a), "[[],[7]]");
  // Writing through the pointer writes into the element.
  Call("array_set", {existing, V(1), V(8)});
  EXPECT_EQ(Show(a), "[[],[7,8]]");
}

TEST_F(ArrayAccessorTest, SetGrowsWithZerosAndCopiesAnotherOwnersSharedArray) {
  V a = V::Array({1, 2});
  Call("array_set", {V::PointerTo(a), V(5), V("s")});
  EXPECT_EQ(Show(a), "[1,2,0,0,0,\"s\"]");
  EXPECT_EQ(a.arr()->elements[3].kind, KIND_NUMBER);

  // Owned by someone else and held twice: the written variable gets a copy.
  V shared = V::Array({1, 2});
  shared.arr()->owner = 777;
  V alias(shared);
  ArrayOwner_Set(555);
  Call("array_set", {V::PointerTo(alias), V(0), V(9)});
  EXPECT_NE(alias.arr(), shared.arr());
  EXPECT_EQ(Show(alias), "[9,2]");
  EXPECT_EQ(Show(shared), "[1,2]");
  EXPECT_EQ(alias.arr()->owner, 555);
  // Held once: written in place whoever owns it.
  V single = V::Array({1});
  single.arr()->owner = 777;
  RefDynamicArrayOfRValue* before = single.arr();
  Call("array_set", {V::PointerTo(single), V(0), V(4)});
  EXPECT_EQ(single.arr(), before);
  EXPECT_EQ(Show(single), "[4]");
  ArrayOwner_Set(0);

  EXPECT_EQ(Show(Call("array_set_pre", {a, V(0), V("new")})), "\"new\"");
  EXPECT_EQ(Show(Call("array_set_post", {a, V(0), V("newer")})), "\"new\"");
  EXPECT_EQ(Show(a.arr()->elements[0]), "\"newer\"");
  EXPECT_EQ(Show(Call("array_set", {a, V(1), V(3)})), "undefined");

  // The post form reads first: past the end it writes nothing.
  EXPECT_EQ(Error("array_set_post", {a, V(9), V(1)}), "array_set_post :: variable Index [9] out of range [6]");
  EXPECT_EQ(a.arr()->length, 6);
}

TEST_F(ArrayAccessorTest, TwoIndexReadsAndWrites) {
  V a = V::Array({V::Array({1, 2}), V::Array({3}), 4});
  EXPECT_EQ(Show(Call("array_get_2D", {a, V(1), V(0)})), "3");
  EXPECT_EQ(Show(Call("array_get_2D", {V::PointerTo(a), V(0), V(1)})), "2");

  // A number element becomes a new array holding only element j.
  Call("array_set_2D", {a, V(2), V(2), V("z")});
  EXPECT_EQ(Show(a), "[[1,2],[3],[0,0,\"z\"]]");
  // The outer array grows too.
  Call("array_set_2D", {a, V(4), V(0), V(5)});
  EXPECT_EQ(Show(a), "[[1,2],[3],[0,0,\"z\"],0,[5]]");

  EXPECT_EQ(Show(Call("array_set_2D_pre", {a, V(0), V(0), V("p")})), "\"p\"");
  EXPECT_EQ(Show(Call("array_set_2D_post", {a, V(0), V(0), V("q")})), "\"p\"");
  EXPECT_EQ(Show(a.arr()->elements[0]), "[\"q\",2]");

  // The post form stores past the end of the inner array, then reports.
  V post;
  EXPECT_EQ(zqtest::ExpectScriptError([&] { CallInto(post, "array_set_2D_post", {a, V(1), V(3), V(6)}); }),
            "array_set_2d_post :: variable Index [3] out of range [1]");
  EXPECT_EQ(Show(a.arr()->elements[1]), "[3,0,0,6]");
}

TEST_F(ArrayAccessorTest, TwoIndexWritesNeverCloneTheOuterArray) {
  V outer = V::Array({V::Array({1})});
  outer.arr()->owner = 777;
  V alias(outer);
  ArrayOwner_Set(555);
  Call("array_set_2D", {V::PointerTo(alias), V(0), V(0), V(9)});
  ArrayOwner_Set(0);
  EXPECT_EQ(alias.arr(), outer.arr());
  EXPECT_EQ(Show(outer), "[[9]]");
  EXPECT_EQ(ArrayOwner_Get(), 0);
}

TEST_F(ArrayAccessorTest, AccessorMessages) {
  V a = V::Array({V::Array({1, 2}), 3});
  V immutable = V::Array({1});
  immutable.arr()->arrayFlags |= ARRAY_FLAG_IMMUTABLE;
  V noObject;
  noObject.v.kind = KIND_ARRAY;
  const V n0(0), n1(1), n5(5), neg(-1), num(8), x("x");
  struct Case {
    const char* name;
    std::vector<const V*> args;
    const char* message;
  };
  const Case cases[] = {
      {"array_set", {&a, &n0}, "array_set :: takes 3 arguments"},
      {"array_set", {&noObject, &n0, &x}, "array_set :: takes 3 arguments"},
      {"array_set", {&num, &n0, &x}, "array_set :: argument 0 is not an array"},
      {"array_set", {&a, &neg, &x}, "array_set :: variable Index [-1] out of range [2]"},
      {"array_set", {&immutable, &n0, &x}, "Unable to write to immutable array"},
      {"array_set_pre", {&a, &n0}, "array_set_pre :: takes 3 arguments"},
      {"array_set_pre", {&num, &n0, &x}, "array_set_pre :: argument 0 is not an array"},
      {"array_set_pre", {&a, &neg, &x}, "array_set_pre :: variable Index [-1] out of range [2]"},
      {"array_set_post", {&a, &neg, &x}, "array_set_post :: variable Index [-1] out of range [2]"},
      {"array_set_post", {&num, &n0, &x}, "trying to index a variable which is not an array"},
      {"array_get_2D", {&a, &n0}, "array_get_2D :: takes 3 arguments"},
      {"array_get_2D", {&num, &n0, &n0}, "array_get_2D :: argument 0 is not an array"},
      {"array_get_2D", {&a, &n1, &n0}, "array_get_2D :: first referenced entry is not an array"},
      {"array_get_2D", {&a, &n5, &n0}, "array_get_2D :: first referenced entry is not an array"},
      {"array_get_2D", {&a, &n0, &n5}, "array_get_2d :: variable Index [5] out of range [2]"},
      {"array_get_2D", {&a, &n0, &neg}, "array_get_2d :: variable Index [-1] out of range [2]"},
      {"array_set_2D", {&a, &n0, &n0}, "array_set_2d :: takes 4 arguments"},
      {"array_set_2D", {&num, &n0, &n0, &x}, "array_set_2d :: argument 0 is not an array"},
      {"array_set_2D", {&a, &neg, &n0, &x}, "array_set_2D :: first referenced entry is not an array"},
      {"array_set_2D", {&a, &n0, &neg, &x}, "array_set_2d :: variable Index [-1] out of range [2]"},
      {"array_set_2D", {&immutable, &n0, &n0, &x}, "Unable to write to immutable array"},
      {"array_set_2D_pre", {&a, &n0, &n0}, "array_set_2d_pre :: takes 4 arguments"},
      {"array_set_2D_pre", {&num, &n0, &n0, &x}, "array_set_2d_pre :: argument 0 is not an array"},
      {"array_set_2D_pre", {&a, &neg, &n0, &x}, "array_set_2D_pre :: first referenced entry is not an array"},
      {"array_set_2D_pre", {&a, &n0, &neg, &x}, "array_set_2d_pre :: variable Index [-1] out of range [2]"},
      {"array_set_2D_post", {&a, &n0, &n0}, "array_set_2d_post :: takes 4 arguments"},
      {"array_set_2D_post", {&num, &n0, &n0, &x}, "array_set_2d_post :: argument 0 is not an array"},
      {"array_set_2D_post", {&a, &neg, &n0, &x}, "array_set_2D_post :: first referenced entry is not an array"},
      {"@@array_set_owner@@", {&x}, "@@array_set_owner@@ argument 1 incorrect type (string) expecting a Number"},
  };
  for (const Case& c : cases) {
    int32_t index = -1;
    ASSERT_TRUE(Function_FindByName(c.name, &index));
    std::vector<RValue*> pointers;
    for (const V* v : c.args) pointers.push_back(const_cast<RValue*>(&v->v));
    V result;
    EXPECT_EQ(zqtest::ExpectScriptError([&] {
                Builtin_CallByIndex(nullptr, nullptr, result.v, static_cast<int>(pointers.size()), index,
                                    pointers.data());
              }),
              c.message)
        << c.name << " with " << c.args.size() << " arguments";
  }
  // Nothing was written by the refused calls.
  EXPECT_EQ(Show(a), "[[1,2],3]");
  EXPECT_EQ(Show(immutable), "[1]");
}

TEST_F(ArrayAccessorTest, SetOwnerSwitchesTheCurrentArrayOwner) {
  Call("@@array_set_owner@@", {V(123456.0)});
  EXPECT_EQ(ArrayOwner_Get(), 123456);
  // Arrays made now belong to that owner.
  EXPECT_EQ(Call("array_create", {V(1)}).arr()->owner, 123456);
  Call("@@array_set_owner@@", {V(0)});
  EXPECT_EQ(ArrayOwner_Get(), 0);
}

}  // namespace
