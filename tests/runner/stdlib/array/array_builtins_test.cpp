// The array built-ins: the offset/length walk across the built-ins that take
// one, editing in place, searches with the epsilon, callbacks (their call
// sequence, exceptions and collector safety), set operations, sorting and
// shuffling, and the argument errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "runner/core/random.h"
#include "runner/stdlib/array/array_test_values.h"

namespace {

using namespace arraytest;  // NOLINT(google-build-using-namespace)

// --- Script callbacks --------------------------------------------------------------------------

std::vector<std::string> g_calls;  // one entry per callback call: its arguments
V* g_innerArray = nullptr;         // the array a callback works on

std::string ArgsText(int argc, RValue** args) {
  std::string s = "(";
  for (int i = 0; i < argc; ++i) s += (i ? "," : "") + Show(*args[i]);
  return s + ")";
}

double ArgNumber(int argc, RValue** args, int i) { return i < argc ? RValue_ToReal(args[i]) : 0; }

RValue& Recording(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  g_calls.push_back(ArgsText(argc, args));
  ArrayValue_SetBool(&result, true);
  return result;
}
RValue& IsEven(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  ArrayValue_SetBool(&result, std::fmod(ArgNumber(argc, args, 0), 2.0) == 0);
  return result;
}
RValue& BelowThree(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  ArrayValue_SetBool(&result, ArgNumber(argc, args, 0) < 3);
  return result;
}
RValue& TenTimes(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  RValue_AssignReal(&result, ArgNumber(argc, args, 0) * 10);
  return result;
}
// reduce: accumulator + element, recording its three arguments.
RValue& Sum(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  g_calls.push_back(ArgsText(argc, args));
  RValue_AssignReal(&result, ArgNumber(argc, args, 0) + ArgNumber(argc, args, 1));
  return result;
}
// A new text "true" per call (a truth value too), and an error as soon as an
// argument is the number 3.
RValue& TextOrThrow(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  for (int i = 0; i < argc; ++i)
    if (args[i]->kind == KIND_NUMBER && args[i]->val == 3) Error_Report("callback failed at %d", 3);
  RValue_AssignString(&result, "true");
  return result;
}
RValue& Descending(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  RValue_AssignReal(&result, ArgNumber(argc, args, 1) - ArgNumber(argc, args, 0));
  return result;
}
RValue& AlmostOne(CInstance*, CInstance*, RValue& result, int, RValue**) {
  RValue_AssignReal(&result, 0.9);
  return result;
}

struct ArrayBuiltinTest : ArrayFixture {
  void SetUp() override {
    ArrayFixture::SetUp();
    g_calls.clear();
  }
};

// --- Registration --------------------------------------------------------------------------------

TEST_F(ArrayBuiltinTest, TheMathFamilyEntersTheArrayRowsInOrderBetweenTheTypeAndRandomBuiltins) {
  ASSERT_EQ(kArrayRowCount, 48);
  Builtin_ClearAll();
  Register_MathFunctions();
  ASSERT_EQ(Builtin_Count(), 177);
  // The array block follows is_instanceof (index 21) and ends before random.
  EXPECT_STREQ(Builtin_Entry(21)->name, "is_instanceof");
  EXPECT_STREQ(Builtin_Entry(22 + kArrayRowCount)->name, "random");
  for (int32_t i = 0; i < kArrayRowCount; ++i) {
    SCOPED_TRACE(kArrayRows[i].name);
    const BuiltinFunctionEntry* entry = Builtin_Entry(22 + i);
    EXPECT_STREQ(entry->name, kArrayRows[i].name);
    EXPECT_EQ(entry->function, kArrayRows[i].function);
    EXPECT_EQ(entry->argumentCount, kArrayRows[i].argumentCount);
  }
  // The one alias pair of the family shares one function; no other row repeats one.
  for (int32_t i = 0; i < kArrayRowCount; ++i)
    for (int32_t j = i + 1; j < kArrayRowCount; ++j)
      EXPECT_EQ(kArrayRows[i].function == kArrayRows[j].function, i == 0 && j == 1) << kArrayRows[j].name;
}

// --- The walk ------------------------------------------------------------------------------------

// Each row: the offset and length arguments given (none, the offset, or
// both) over [10, 11, 12, 13, 14], and the indices the walk visits in order.
struct WalkCase {
  const char* label;
  int argsGiven;  // 0: none, 1: offset only, 2: offset and length
  double offset;
  double length;
  std::vector<int> visits;
};

const WalkCase kWalkCases[] = {
    {"defaults", 0, 0, 0, {0, 1, 2, 3, 4}},
    {"offset 1 length 2", 2, 1, 2, {1, 2}},
    {"offset only", 1, 3, 0, {3, 4}},
    {"negative offset counts from the end", 1, -1, 0, {4}},
    {"negative length walks down", 2, -2, -10, {3, 2, 1, 0}},
    {"last three from the last down", 2, -1, -3, {4, 3, 2}},
    {"offset past the end", 1, 7, 0, {}},
    {"offset far below the start clamps to 0", 2, -7, 2, {0, 1}},
    {"backward one", 2, 2, -1, {2}},
    {"backward from past the end starts at the last", 2, 7, -2, {4, 3}},
    {"fractions truncate", 2, 1.9, 2.9, {1, 2}},
    {"zero length", 2, 0, 0, {}},
    {"length beyond the end is cut", 2, 3, 100, {3, 4}},
    {"NaN length visits nothing", 2, 2, NAN, {}},
};

class WalkTest : public ArrayBuiltinTest, public ::testing::WithParamInterface<WalkCase> {};

// The visited elements of [10..14] as text, each written by f(index).
template <typename F>
std::string Join(const std::vector<int>& indices, F f) {
  std::string s;
  for (size_t k = 0; k < indices.size(); ++k) s += (k ? "," : "") + f(indices[k]);
  return s;
}

TEST_P(WalkTest, EveryWalkingBuiltinVisitsTheSameIndices) {
  const WalkCase& c = GetParam();
  const V source = V::Array({10, 11, 12, 13, 14});
  const V offset(c.offset), length(c.length), recorder = V::Method(Recording), tenTimes = V::Method(TenTimes);
  // The built-in with the case's offset and length appended.
  auto call = [&](const char* name, std::vector<Arg> args) {
    if (c.argsGiven >= 1) args.push_back(offset);
    if (c.argsGiven >= 2) args.push_back(length);
    return Call(name, args);
  };
  std::vector<int> backwards(c.visits.rbegin(), c.visits.rend());
  auto value = [](int i) { return std::to_string(10 + i); };
  const std::string visited = "[" + Join(c.visits, value) + "]";

  // Callbacks see (element, index) in walk order.
  call("array_foreach", {source, recorder});
  std::string seen;
  for (const std::string& s : g_calls) seen += (seen.empty() ? "" : ",") + s;
  EXPECT_EQ(seen, Join(c.visits, [](int i) { return "(" + std::to_string(10 + i) + "," + std::to_string(i) + ")"; }));
  EXPECT_EQ(Show(call("array_filter", {source, recorder})), visited);
  EXPECT_EQ(Show(call("array_map", {source, tenTimes})),
            "[" + Join(c.visits, [](int i) { return std::to_string(100 + 10 * i); }) + "]");
  EXPECT_EQ(Show(call("array_reverse", {source})), "[" + Join(backwards, value) + "]");
  // In place, the walk's range is reversed and its size returned.
  const V reversed = V::Array({10, 11, 12, 13, 14});
  EXPECT_EQ(Show(call("array_reverse_ext", {reversed})), std::to_string(c.visits.size()));
  std::vector<int> all = {0, 1, 2, 3, 4};
  if (!c.visits.empty()) {
    const int lo = *std::min_element(c.visits.begin(), c.visits.end());
    std::reverse(all.begin() + lo, all.begin() + lo + static_cast<int>(c.visits.size()));
  }
  EXPECT_EQ(Show(reversed), "[" + Join(all, value) + "]");

  // Searches find exactly the elements of the walk.
  for (int i = 0; i < 5; ++i) {
    const bool inWalk = std::find(c.visits.begin(), c.visits.end(), i) != c.visits.end();
    EXPECT_EQ(Show(call("array_get_index", {source, V(10 + i)})), inWalk ? std::to_string(i) : "-1") << i;
    EXPECT_EQ(Show(call("array_contains", {source, V(10 + i)})), inWalk ? "true" : "false") << i;
  }

  // array_copy takes its source walk from arguments 3 and 4.
  if (c.argsGiven == 2) {
    const V dest = V::Array({});
    Call("array_copy", {dest, V(0), source, offset, length});
    EXPECT_EQ(Show(dest), visited);
  }
  // array_shuffle copies the walk's range (a permutation of it).
  const V shuffled = call("array_shuffle", {source});
  std::vector<std::string> items;
  for (int32_t i = 0; i < shuffled.arr()->length; ++i) items.push_back(Show(shuffled.arr()->elements[i]));
  std::vector<std::string> expected;
  for (int i : c.visits) expected.push_back(value(i));
  std::sort(items.begin(), items.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(items, expected);
  EXPECT_EQ(Show(source), "[10,11,12,13,14]");  // never changed
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

TEST_F(ArrayBuiltinTest, ABackwardWalkOverAnEmptyArrayVisitsNothing) {
  const V empty = V::Array({});
  EXPECT_EQ(Show(Call("array_filter", {empty, V::Method(Recording), V(0), V(-3)})), "[]");
  EXPECT_EQ(Show(Call("array_reverse_ext", {empty, V(5), V(-3)})), "0");
  EXPECT_TRUE(g_calls.empty());
}

// --- Editing in place ------------------------------------------------------------------------------

TEST_F(ArrayBuiltinTest, DeleteRemovesTheRangeItsIndexAndNumberName) {
  struct Case {
    double index, number;
    const char* left;
  } cases[] = {
      {-1, 1, "[0,1,2,3]"},  {2, -2, "[0,3,4]"},       {1, 10, "[0]"},       {0, 0, "[0,1,2,3,4]"},
      {-10, 2, "[2,3,4]"},   {3, -10, "[4]"},          {2.7, 1.9, "[0,1,3,4]"},
      // An index past the end with a negative number keeps only what lies inside.
      {7, -2, "[0,1,2,3]"},  {5, 3, "[0,1,2,3,4]"},    {1, NAN, "[0,1,2,3,4]"},
  };
  for (const Case& c : cases) {
    const V a = V::Numbers(0, 5);
    Call("array_delete", {a, V(c.index), V(c.number)});
    EXPECT_EQ(Show(a), c.left) << c.index << " " << c.number;
  }
}

TEST_F(ArrayBuiltinTest, InsertMovesTheTailUpAndPastTheEndLeavesAGapOfZeros) {
  struct Case {
    double index;
    const char* after;
  } cases[] = {
      {0, "[\"a\",\"b\",1,2,3]"}, {-1, "[1,2,\"a\",\"b\",3]"}, {-10, "[\"a\",\"b\",1,2,3]"},
      {3, "[1,2,3,\"a\",\"b\"]"}, {5, "[1,2,3,0,0,\"a\",\"b\"]"},
  };
  for (const Case& c : cases) {
    const V a = V::Array({1, 2, 3});
    Call("array_insert", {a, V(c.index), V("a"), V("b")});
    EXPECT_EQ(Show(a), c.after) << c.index;
  }
  const V a = V::Array({1, 2, 3});
  Call("array_insert", {a, V(10), V(9)});
  ASSERT_EQ(a.arr()->length, 11);
  EXPECT_EQ(Show(a), "[1,2,3,0,0,0,0,0,0,0,9]");
  EXPECT_EQ(a.arr()->elements[5].kind, KIND_NUMBER);  // the gap holds numbers, not undefined
}

TEST_F(ArrayBuiltinTest, CopyClampsANegativeDestinationGrowsPastTheEndAndCopiesLastFirst) {
  struct Case {
    std::vector<double> args;  // dest index, src index, length
    const char* dest;
  } cases[] = {
      {{0, 0, 2}, "[1,2,7,8]"},          {{-1, 0, 2}, "[5,6,7,1,2]"},   {{-10, 3, 1}, "[4,6,7,8]"},
      {{6, 1, 2}, "[5,6,7,8,0,0,2,3]"},  {{1, -1, -2}, "[5,4,3,8]"},    {{0, 9, 3}, "[5,6,7,8]"},
  };
  for (const Case& c : cases) {
    const V dest = V::Array({5, 6, 7, 8});
    const V src = V::Array({1, 2, 3, 4});
    Call("array_copy", {dest, V(c.args[0]), src, V(c.args[1]), V(c.args[2])});
    EXPECT_EQ(Show(dest), c.dest) << c.args[0] << " " << c.args[1] << " " << c.args[2];
    EXPECT_EQ(Show(src), "[1,2,3,4]");
  }
  // Within one array, last element first: a move up is exact, a move down over
  // an overlap repeats elements already overwritten.
  const V up = V::Array({1, 2, 3, 4, 5});
  Call("array_copy", {up, V(1), up, V(0), V(3)});
  EXPECT_EQ(Show(up), "[1,1,2,3,5]");
  const V down = V::Array({1, 2, 3, 4, 5});
  Call("array_copy", {down, V(0), down, V(1), V(3)});
  EXPECT_EQ(Show(down), "[4,4,4,4,5]");
}

TEST_F(ArrayBuiltinTest, PushPopShiftAndResizeWorkInPlaceEvenOnAnotherOwnersSharedArray) {
  const V a = V::Array({1, 2});
  a.arr()->owner = 12345;  // made by some other instance
  const V alias(a);        // and held twice
  ASSERT_EQ(a.arr()->refs, 2);
  Call("array_push", {alias, V("x"), V::Array({9})});
  EXPECT_EQ(a.arr(), alias.arr());
  EXPECT_EQ(Show(a), "[1,2,\"x\",[9]]");
  EXPECT_EQ(ArrayOwner_Get(), 0);  // the owner switch was put back

  EXPECT_EQ(Show(Call("array_pop", {a})), "[9]");
  EXPECT_EQ(Show(Call("array_shift", {a})), "1");
  EXPECT_EQ(Show(a), "[2,\"x\"]");
  Call("array_resize", {a, V(4)});
  EXPECT_EQ(Show(a), "[2,\"x\",0,0]");
  Call("array_resize", {a, V(-3)});
  EXPECT_EQ(Show(a), "[]");
  // Empty: undefined and no change.
  EXPECT_EQ(Show(Call("array_pop", {a})), "undefined");
  EXPECT_EQ(Show(Call("array_shift", {a})), "undefined");
  EXPECT_EQ(Show(Call("array_first", {a})), "undefined");
  EXPECT_EQ(Show(Call("array_last", {V::Array({1, "z"})})), "\"z\"");
  EXPECT_EQ(a.arr()->length, 0);
}

TEST_F(ArrayBuiltinTest, CreateFillsFromTheValueOrWithNumberZeros) {
  EXPECT_EQ(Show(Call("array_create", {V(3)})), "[0,0,0]");
  EXPECT_EQ(Call("array_create", {V(3)}).arr()->elements[2].kind, KIND_NUMBER);
  EXPECT_EQ(Show(Call("array_create", {V(2), V("s")})), "[\"s\",\"s\"]");
  EXPECT_EQ(Show(Call("array_create", {V(0)})), "[]");
  EXPECT_EQ(Show(Call("array_create", {V(-2), V(7)})), "[]");
  EXPECT_EQ(Show(Call("array_create", {})), "[]");
  const V made = Call("array_create", {});
  EXPECT_EQ(made.arr()->refs, 1);

  // array_create_ext calls for the last index first.
  EXPECT_EQ(Show(Call("array_create_ext", {V(3), V::Method(Recording)})), "[true,true,true]");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"(2)", "(1)", "(0)"}));
  EXPECT_EQ(Show(Call("array_create_ext", {V(3), V::Method(TenTimes)})), "[0,10,20]");
}

// --- Searches and equality -------------------------------------------------------------------------

TEST_F(ArrayBuiltinTest, SearchesCompareWithTheEpsilonAndArraysByIdentity) {
  EXPECT_EQ(Show(Call("array_get_index", {V::Array({1, 2, 3}), V(2.000001)})), "1");
  EXPECT_EQ(Show(Call("array_contains", {V::Array({1.5}), V(1.500009)})), "true");
  EXPECT_EQ(Show(Call("array_contains", {V::Array({1.5}), V(1.50002)})), "false");
  EXPECT_EQ(Show(Call("array_get_index", {V::Array({5, 6, 7}), V(7), V(-1)})), "2");
  EXPECT_EQ(Show(Call("array_contains", {V::Array({"a", "b"}), V("b")})), "true");
  const V inner = V::Array({1});
  EXPECT_EQ(Show(Call("array_contains", {V::Array({V::Array({1})}), V::Array({1})})), "false");
  EXPECT_EQ(Show(Call("array_contains", {V::Array({inner}), inner})), "true");

  // array_equals compares nested arrays by content, counts first.
  EXPECT_EQ(Show(Call("array_equals", {V::Array({1, V::Array({2, 3})}), V::Array({1, V::Array({2, 3})})})), "true");
  EXPECT_EQ(Show(Call("array_equals", {V::Array({1, V::Array({2, 3})}), V::Array({1, V::Array({2, 4})})})), "false");
  EXPECT_EQ(Show(Call("array_equals", {V::Array({1, 2}), V::Array({1})})), "false");
  EXPECT_EQ(Show(Call("array_equals", {V::Array({1.0}), V::Array({1.000001})})), "true");
  // Arrays that hold themselves end.
  const V a = V::Array({1, 0});
  const V b = V::Array({1, 0});
  RValue_Assign(&a.arr()->elements[1], &a.v);
  RValue_Assign(&b.arr()->elements[1], &b.v);
  EXPECT_EQ(Show(Call("array_equals", {a, b})), "true");
}

TEST_F(ArrayBuiltinTest, ContainsExtFindsAnyValueOrCountsTheElementsThatMatch) {
  struct Case {
    V array, values;
    int all;  // -1: argument absent
    const char* expected;
  };
  const Case cases[] = {
      {V::Array({1, 2}), V::Array({}), -1, "true"},
      {V::Array({}), V::Array({}), 1, "true"},
      {V::Array({1, 2, 3}), V::Array({9, 3}), -1, "true"},
      {V::Array({1, 2, 3}), V::Array({9, 8}), 0, "false"},
      {V::Array({1, 2, 3}), V::Array({3, 1}), 1, "true"},
      {V::Array({1, 2, 3}), V::Array({3, 9}), 1, "false"},
      // With all, the elements that equal some value are counted (each
      // element once) and the count must equal the number of values.
      {V::Array({1, 2, 3, 1}), V::Array({1, 2}), 1, "false"},
      {V::Array({1, 1}), V::Array({1, 2}), 1, "true"},
      {V::Array({2, 2, 2}), V::Array({2, 7, 9}), 1, "true"},
      {V::Array({1, 2, 3}), V::Array({1, 1}), 1, "false"},
      {V::Array({}), V::Array({1}), 1, "false"},
  };
  for (const Case& c : cases) {
    const V r = c.all < 0 ? Call("array_contains_ext", {c.array, c.values})
                          : Call("array_contains_ext", {c.array, c.values, V::Bool(c.all == 1)});
    EXPECT_EQ(Show(r), c.expected) << Show(c.array) << " " << Show(c.values) << " " << c.all;
  }
  // The walk limits the search and the count: from offset 1, then 2.
  EXPECT_EQ(Show(Call("array_contains_ext", {V::Array({1, 2, 3}), V::Array({1}), V::Bool(false), V(1)})), "false");
  EXPECT_EQ(Show(Call("array_contains_ext", {V::Array({1, 2, 1, 1}), V::Array({1, 2}), V::Bool(true), V(2)})), "true");
}

// --- Callbacks ------------------------------------------------------------------------------------------

TEST_F(ArrayBuiltinTest, ReduceCallsWithAccumulatorElementAndIndex) {
  EXPECT_EQ(Show(Call("array_reduce", {V::Array({1, 2, 3}), V::Method(Sum)})), "6");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"(1,2,1)", "(3,3,2)"}));

  g_calls.clear();
  EXPECT_EQ(Show(Call("array_reduce", {V::Array({1, 2, 3}), V::Method(Sum), V(10)})), "16");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"(10,1,0)", "(11,2,1)", "(13,3,2)"}));

  // A backward walk: the accumulator starts with the walk's first element.
  g_calls.clear();
  EXPECT_EQ(Show(Call("array_reduce", {V::Array({1, 2, 3}), V::Method(Sum), V(0), V(-1), V(-2)})), "5");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"(0,3,2)", "(3,2,1)"}));

  g_calls.clear();
  EXPECT_EQ(Show(Call("array_reduce", {V::Array({}), V::Method(Sum), V("five")})), "\"five\"");
  EXPECT_EQ(Show(Call("array_reduce", {V::Array({4}), V::Method(Sum)})), "4");
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(Error("array_reduce", {V::Array({}), V::Method(Sum)}),
            "array_reduce :: called with both empty array and no initial value");
}

TEST_F(ArrayBuiltinTest, PredicatesAndMappers) {
  EXPECT_EQ(Show(Call("array_any", {V::Array({}), V::Method(IsEven)})), "false");
  EXPECT_EQ(Show(Call("array_all", {V::Array({}), V::Method(IsEven)})), "true");
  EXPECT_EQ(Show(Call("array_any", {V::Array({1, 3, 4}), V::Method(IsEven)})), "true");
  EXPECT_EQ(Show(Call("array_all", {V::Array({2, 3, 4}), V::Method(IsEven)})), "false");
  EXPECT_EQ(Show(Call("array_find_index", {V::Array({1, 3, 4, 6}), V::Method(IsEven)})), "2");
  EXPECT_EQ(Show(Call("array_find_index", {V::Array({1, 3}), V::Method(IsEven)})), "-1");

  // The last three, from the last down.
  Call("array_find_index", {V::Array({1, 2, 3, 4, 5}), V::Method(Recording), V(-1), V(-3)});
  EXPECT_EQ(g_calls, (std::vector<std::string>{"(5,4)"}));  // true at the first call

  const V a = V::Array({1, 2, 3, 4});
  EXPECT_EQ(Show(Call("array_filter_ext", {a, V::Method(IsEven)})), "2");
  EXPECT_EQ(Show(a), "[2,4,3,4]");
  const V b = V::Array({1, 2, 2, 3, 1});
  EXPECT_EQ(Show(Call("array_unique_ext", {b})), "3");
  EXPECT_EQ(Show(b), "[1,2,3,3,1]");

  EXPECT_EQ(Show(Call("array_map", {V::Array({1, 2, 3}), V::Method(TenTimes)})), "[10,20,30]");
  const V c = V::Array({1, 2, 3, 4});
  EXPECT_EQ(Show(Call("array_map_ext", {c, V::Method(TenTimes), V(1), V(2)})), "2");
  EXPECT_EQ(Show(c), "[1,20,30,4]");
  EXPECT_EQ(Show(Call("array_copy_while", {V::Array({1, 2, 5, 1}), V::Method(BelowThree)})), "[1,2]");
  EXPECT_EQ(Show(Call("array_filter", {V::Array({1, 2, 3, 4}), V::Method(IsEven)})), "[2,4]");
}

// A callback that throws ends the built-in there: what an in-place built-in
// wrote stays, the new array stays in the result, and nothing the built-in
// held is leaked or left on the collector's stacks.
TEST_F(ArrayBuiltinTest, ACallbackThatThrowsLeavesNoRootsTargetsOrLeakedValues) {
  const int32_t roots = GC_StackRootCount();
  const int32_t targets = GC_TargetDepth();
  const V method = V::Method(TextOrThrow);

  V mapped;
  EXPECT_EQ(zqtest::ExpectScriptError([&] { CallInto(mapped, "array_map", {V::Array({1, 2, 3, 4}), method}); }),
            "callback failed at 3");
  ASSERT_NE(mapped.arr(), nullptr);  // made before the walk

  const V inPlace = V::Array({1, 2, 3, 4});
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Call("array_map_ext", {inPlace, method}); }), "callback failed at 3");
  EXPECT_EQ(Show(inPlace), "[\"true\",\"true\",3,4]");

  for (const char* name : {"array_reduce", "array_filter", "array_all", "array_create_ext", "array_sort"}) {
    SCOPED_TRACE(name);
    const V source = V::Array({"a", 1, 2, 3});
    if (std::string(name) == "array_create_ext") {
      EXPECT_EQ(Error(name, {V(5), method}), "callback failed at 3");
    } else if (std::string(name) == "array_sort") {
      EXPECT_EQ(Error(name, {V::Array({3, 1, 2}), method}), "callback failed at 3");
    } else {
      EXPECT_EQ(Error(name, {source, method}), "callback failed at 3");
    }
  }
  EXPECT_EQ(GC_StackRootCount(), roots);
  EXPECT_EQ(GC_TargetDepth(), targets);
  // The sort context was popped: a plain sort still works.
  const V again = V::Array({2, 1});
  Call("array_sort", {again, V::Method(Descending)});
  EXPECT_EQ(Show(again), "[2,1]");
}

RValue& PopsTheWalkedArray(CInstance*, CInstance*, RValue& result, int, RValue**);

// The callback may shrink the array being walked: the walk ends at the first
// index the array no longer holds.
TEST_F(ArrayBuiltinTest, ACallbackThatShrinksTheArrayEndsTheWalk) {
  V a = V::Numbers(1, 6);
  g_innerArray = &a;
  Call("array_foreach", {a, V::Method(PopsTheWalkedArray)});
  EXPECT_EQ(Show(a), "[1,2,3]");

  a = V::Numbers(1, 6);
  g_innerArray = &a;
  EXPECT_EQ(Show(Call("array_map_ext", {a, V::Method(PopsTheWalkedArray)})), "3");
  EXPECT_EQ(Show(a), "[true,true,true]");

  a = V::Numbers(1, 6);
  g_innerArray = &a;
  EXPECT_EQ(Show(Call("array_filter_ext", {a, V::Method(PopsTheWalkedArray), V(-1), V(-6)})), "0");
  EXPECT_EQ(Show(Call("array_filter", {a, V::Method(PopsTheWalkedArray), V(-1), V(-6)})), "[]");
  EXPECT_EQ(Show(a), "[1,2,3,4]");
  g_innerArray = nullptr;
}

// A full collection from inside a callback finds the new result array, the
// accumulator and the values moved into them.
RValue& CollectAndMakeArray(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  GC_Step(4);
  RValue_Free(&result);
  V made = V::Array({ArgNumber(argc, args, argc - 1)});
  result = made.v;
  ArrayValue_SetUndefined(&made.v);
  return result;
}

RValue& CollectAndKeep(CInstance*, CInstance*, RValue& result, int, RValue**) {
  GC_Step(4);
  ArrayValue_SetBool(&result, true);
  return result;
}

// Each call in its own scope: a value of this test that no call holds would
// be collected by the next one.
TEST_F(ArrayBuiltinTest, ValuesHeldAcrossCallbacksSurviveACollection) {
  {
    const V mapped = Call("array_map", {V::Array({1, 2, 3}), V::Method(CollectAndMakeArray)});
    EXPECT_EQ(Show(mapped), "[[0],[1],[2]]");
  }
  {
    const V made = Call("array_create_ext", {V(3), V::Method(CollectAndMakeArray)});
    EXPECT_EQ(Show(made), "[[0],[1],[2]]");
  }
  {
    const V reduced = Call("array_reduce", {V::Array({1, 2, 3}), V::Method(CollectAndMakeArray), V(0)});
    EXPECT_EQ(Show(reduced), "[2]");
  }
  {
    const V kept = Call("array_filter", {V::Array({V::Array({7}), V::Array({8})}), V::Method(CollectAndKeep)});
    EXPECT_EQ(Show(kept), "[[7],[8]]");
  }
  {
    V sorted = V::Array({V::Array({2}), V::Array({1})});
    Call("array_sort", {sorted, V::Method(CollectAndKeep)});
    EXPECT_EQ(sorted.arr()->length, 2);
  }
}

// --- Set operations --------------------------------------------------------------------------------------

TEST_F(ArrayBuiltinTest, DistinctValuesKeepFirstOccurrencesInOrder) {
  EXPECT_EQ(Show(Call("array_unique", {V::Array({3, "a", 3, 1, "a", 2})})), "[3,\"a\",1,2]");
  EXPECT_EQ(Show(Call("array_unique", {V::Array({3, 1, 3, 2}), V(-1), V(-3)})), "[2,3,1]");
  // Equal within the epsilon and truncating alike: one value; truncating to
  // different integers: two.
  EXPECT_EQ(Show(Call("array_unique", {V::Array({2.0, 2.000001})})), "[2]");
  EXPECT_EQ(Show(Call("array_unique", {V::Array({1.000001, 0.9999999})})), "[1.000001,0.9999999]");

  EXPECT_EQ(Show(Call("array_union", {V::Array({1, 2, 2}), V::Array({3, 1}), V::Array({4, 3})})), "[1,2,3,4]");
  EXPECT_EQ(Show(Call("array_intersection", {V::Array({1, 2, 3, 2, 4}), V::Array({2, 4, 5})})), "[2,4]");
  EXPECT_EQ(Show(Call("array_intersection",
                      {V::Array({1, 2, 3, 2, 4}), V::Array({2, 4, 3, 4}), V::Array({4, 3, 9}), V::Array({3, 4})})),
            "[3,4]");
  EXPECT_EQ(Show(Call("array_intersection", {V::Array({1, 2}), V::Array({}), V::Array({1, 2})})), "[]");
  EXPECT_EQ(Show(Call("array_concat", {V::Array({1, 2}), V::Array({}), V::Array({"x", V::Array({3})})})),
            "[1,2,\"x\",[3]]");
  // Many distinct values: the set grows.
  const V many = V::Numbers(0, 1000);
  const V twice = Call("array_concat", {many, many});
  EXPECT_EQ(Call("array_unique", {twice}).arr()->length, 1000);
  EXPECT_EQ(Call("array_union", {twice, many}).arr()->length, 1000);
}

// --- Sorting -------------------------------------------------------------------------------------------

RValue& SortsAnotherArray(CInstance*, CInstance*, RValue& result, int argc, RValue** args);

TEST_F(ArrayBuiltinTest, SortAscendingDescendingAndByComparator) {
  const V a = V::Array({3, 1, 2, 5, 4});
  Call("array_sort", {a, V::Bool(true)});
  EXPECT_EQ(Show(a), "[1,2,3,4,5]");
  Call("array_sort", {a, V::Bool(false)});
  EXPECT_EQ(Show(a), "[5,4,3,2,1]");
  const V texts = V::Array({"pear", "apple", "fig"});
  Call("array_sort", {texts, V::Bool(true)});
  EXPECT_EQ(Show(texts), "[\"apple\",\"fig\",\"pear\"]");

  // Large enough for the partitioning: random values with many repeats.
  Random_SetSeed(7);
  const V big = V::Array({});
  Array_Resize(big.arr(), 500);
  std::vector<double> expected;
  for (int32_t i = 0; i < 500; ++i) {
    const double x = Random_Int(40);
    ArrayValue_SetNumber(&big.arr()->elements[i], x);
    expected.push_back(x);
  }
  Call("array_sort", {big, V::Method(Descending)});
  std::sort(expected.begin(), expected.end(), std::greater<double>());
  for (int32_t i = 0; i < 500; ++i) ASSERT_EQ(big.arr()->elements[i].val, expected[i]) << i;
  Call("array_sort", {big, V::Bool(true)});
  std::reverse(expected.begin(), expected.end());
  for (int32_t i = 0; i < 500; ++i) ASSERT_EQ(big.arr()->elements[i].val, expected[i]) << i;
}

TEST_F(ArrayBuiltinTest, NumbersWithinTheEpsilonCompareEqualAndKeepTheirOrder) {
  const V close = V::Array({1.000001, 1.0, 0.5});
  Call("array_sort", {close, V::Bool(true)});
  EXPECT_EQ(Show(close), "[0.5,1.000001,1]");
  // A comparator answering 0.9 means equal: it is truncated to 0.
  const V same = V::Array({3, 1, 2});
  Call("array_sort", {same, V::Method(AlmostOne)});
  EXPECT_EQ(Show(same), "[3,1,2]");
  // With the epsilon at its smallest the two differ.
  Compare_SetEpsilon(0);
  Call("array_sort", {close, V::Bool(true)});
  EXPECT_EQ(Show(close), "[0.5,1,1.000001]");
}

void ComparatorBuiltin(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ArrayValue_SetNumber(result, argc == 2 ? RValue_ToReal(&args[1]) - RValue_ToReal(&args[0]) : 0);
}

TEST_F(ArrayBuiltinTest, ANumberIsAFunctionIndexNotAnOrder) {
  Builtin_Register("compare_descending", ComparatorBuiltin, 2);
  int32_t index = -1;
  ASSERT_TRUE(Function_FindByName("compare_descending", &index));
  const V a = V::Array({1, 3, 2});
  Call("array_sort", {a, V(index)});
  EXPECT_EQ(Show(a), "[3,2,1]");
  // 1 names array_length_1d, whose undefined answer is no integer.
  EXPECT_EQ(Error("array_sort", {a, V(1)}), "I32 argument is undefined");
}

RValue& SortsAnotherArray(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  // A comparator that sorts another array with its own comparator each time.
  const V descending = V::Method(Descending);
  RValue* inner[2] = {&g_innerArray->v, const_cast<RValue*>(&descending.v)};
  V ignored;
  int32_t index = -1;
  Function_FindByName("array_sort", &index);
  Builtin_CallByIndex(nullptr, nullptr, ignored.v, 2, index, inner);
  RValue_AssignReal(&result, ArgNumber(argc, args, 0) - ArgNumber(argc, args, 1));
  return result;
}

TEST_F(ArrayBuiltinTest, AComparatorMaySortFromInsideAComparison) {
  V inner = V::Array({1, 4, 2, 3});
  g_innerArray = &inner;
  const V outer = V::Array({3, 1, 2});
  Call("array_sort", {outer, V::Method(SortsAnotherArray)});
  g_innerArray = nullptr;
  EXPECT_EQ(Show(outer), "[1,2,3]");
  EXPECT_EQ(Show(inner), "[4,3,2,1]");
}

RValue& PopsTheWalkedArray(CInstance*, CInstance*, RValue& result, int, RValue**) {
  RValue* pop[1] = {&g_innerArray->v};
  V ignored;
  int32_t index = -1;
  Function_FindByName("array_pop", &index);
  Builtin_CallByIndex(nullptr, nullptr, ignored.v, 1, index, pop);
  ArrayValue_SetBool(&result, true);
  return result;
}

RValue& GrowsTheSortedArray(CInstance*, CInstance*, RValue& result, int, RValue**) {
  V one(1);
  RValue* grow[2] = {&g_innerArray->v, &one.v};
  V ignored;
  int32_t index = -1;
  Function_FindByName("array_push", &index);
  Builtin_CallByIndex(nullptr, nullptr, ignored.v, 2, index, grow);
  RValue_AssignReal(&result, -1);
  return result;
}

TEST_F(ArrayBuiltinTest, AComparatorThatResizesTheArrayStopsTheSort) {
  V a = V::Numbers(0, 40);
  g_innerArray = &a;
  Call("array_sort", {a, V::Method(GrowsTheSortedArray)});
  g_innerArray = nullptr;
  EXPECT_EQ(a.arr()->length, 41);  // one comparison, then the sort stopped
}

// --- Shuffling -------------------------------------------------------------------------------------------

// The permutation count x 8 exchanges of positions drawn from the generator
// give, worked out here from the generator directly.
std::vector<int> ExpectedShuffle(uint32_t seed, std::vector<int> items) {
  Random_SetSeed(seed);
  const int32_t n = static_cast<int32_t>(items.size());
  for (int32_t t = 0; t < n * 8; ++t) {
    const uint32_t i = Random_Int(n);
    const uint32_t j = Random_Int(n);
    std::swap(items[i], items[j]);
  }
  return items;
}

std::vector<int> Ints(const V& a) {
  std::vector<int> out;
  for (int32_t i = 0; i < a.arr()->length; ++i) out.push_back(static_cast<int>(a.arr()->elements[i].val));
  return out;
}

TEST_F(ArrayBuiltinTest, ShufflesFollowTheSeededGenerator) {
  const V source = V::Numbers(0, 10);
  Random_SetSeed(1234);
  const V first = Call("array_shuffle", {source, V(2), V(5)});
  EXPECT_EQ(Ints(first), ExpectedShuffle(1234, {2, 3, 4, 5, 6}));
  Random_SetSeed(1234);
  EXPECT_EQ(Ints(Call("array_shuffle", {source, V(2), V(5)})), Ints(first));
  EXPECT_EQ(Ints(source), Ints(V::Numbers(0, 10)));  // array_shuffle leaves its source alone

  // A backward range covers indices 7..9; the in-place form leaves the rest.
  Random_SetSeed(99);
  Call("array_shuffle_ext", {source, V(-1), V(-3)});
  std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6};
  for (int x : ExpectedShuffle(99, {7, 8, 9})) expected.push_back(x);
  EXPECT_EQ(Ints(source), expected);

  // No elements, no draws.
  Random_SetSeed(5);
  EXPECT_EQ(Show(Call("array_shuffle", {source, V(0), V(0)})), "[]");
  Call("array_shuffle_ext", {V::Array({}), V(0)});
  const uint32_t next = Random_Next();
  Random_SetSeed(5);
  EXPECT_EQ(Random_Next(), next);
}

// --- Argument errors -------------------------------------------------------------------------------------

TEST_F(ArrayBuiltinTest, WrongArgumentsReportTheGettersMessages) {
  V immutable = V::Array({1});
  immutable.arr()->arrayFlags |= ARRAY_FLAG_IMMUTABLE;
  const V a = V::Array({1, 2});
  const V fn = V::Method(IsEven);
  struct Case {
    const char* name;
    std::vector<const V*> args;
    std::string message;
  };
  const V num(5), text("abc"), zero(0), one(1);
  const Case cases[] = {
      {"array_push", {&num, &one}, "array_push :: argument 0 is not an array"},
      {"array_push", {}, "array_push :: argument 0 is not an array"},
      {"array_sort", {&immutable, &one}, "array_sort :: argument 0 cannot be an immutable array"},
      {"array_shuffle_ext", {&immutable}, "array_shuffle_ext :: argument 0 cannot be an immutable array"},
      {"array_map_ext", {&immutable, &fn}, "array_map_ext :: argument 0 cannot be an immutable array"},
      {"array_copy", {&immutable, &zero, &a, &zero, &one}, "array_copy :: argument 0 cannot be an immutable array"},
      {"array_copy", {&a, &zero, &num, &zero, &one}, "array_copy :: argument 2 is not an array"},
      {"array_map", {&a, &text}, "array_map :: argument 1 is neither a method or a function"},
      {"array_foreach", {&a}, "array_foreach :: argument 1 is neither a method or a function"},
      {"array_get_index", {&a, &one, &text},
       "array_get_index argument 3 incorrect type (string) expecting a Number (ZQGR)"},
      {"array_create", {&text}, "array_create argument 1 incorrect type (string) expecting a Number (ZQGI32)"},
      {"array_union", {&a, &num}, "array_union :: argument 1 is not an array"},
      {"array_concat", {&a}, "array_concat :: needs at least 2 arguments to operate on"},
      {"array_union", {&a}, "array_union :: needs at least 2 arguments to operate on"},
      {"array_intersection", {&a}, "array_intersection :: needs at least 2 arguments to operate on"},
      {"array_insert", {&a, &zero}, "array_delete :: takes at least 3 arguments."},
      {"array_delete", {&a, &zero}, "array_delete :: takes 3 arguments."},
      {"array_copy", {&a, &zero, &a, &zero}, "array_copy :: takes 5 arguments"},
      {"array_equals", {&a}, "array_equals :: takes 2 arguments"},
      {"array_contains_ext", {&a, &one}, "array_contains_ext :: argument 1 is not an array"},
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
        << c.name;
  }
  EXPECT_EQ(Show(immutable), "[1]");
  // A new-array built-in made its array before reading the arguments.
  V result;
  EXPECT_EQ(zqtest::ExpectScriptError([&] { CallInto(result, "array_filter", {num, fn}); }),
            "array_filter :: argument 0 is not an array");
  EXPECT_EQ(Show(result), "[]");
}

}  // namespace
