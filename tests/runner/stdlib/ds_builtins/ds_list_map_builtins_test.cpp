// The ds_list_* and ds_map_* built-ins: positions, marks, results, nested
// destruction through marks, shuffling with the runner's generator, and map
// keys, iteration and copies.
#include <utility>
#include <vector>

#include "ds_builtins_test_support.h"
#include "runner/script/array.h"

using namespace dstest;

namespace {
std::vector<double> Contents(int32_t list) {
  std::vector<double> out;
  const int32_t n = Num("ds_list_size", list);
  for (int32_t i = 0; i < n; ++i) out.push_back(Call("ds_list_find_value", list, i).Real());
  return out;
}

bool Exists(int32_t handle, int kind) { return Num("ds_exists", handle, kind) == 1; }
constexpr int kMap = 1, kList = 2;
}  // namespace

TEST_F(DsBuiltinsFixture, ListPositionsOutOfRangeChangeNothing) {
  const int32_t l = Num("ds_list_create");
  Call("ds_list_add", l, 10.0, 20.0, 30.0);
  EXPECT_EQ(Contents(l), (std::vector<double>{10, 20, 30}));
  EXPECT_TRUE(Call("ds_list_find_value", l, 3.0).IsUndefined());
  EXPECT_TRUE(Call("ds_list_find_value", l, -1.0).IsUndefined());
  EXPECT_EQ(Num("ds_list_find_index", l, 99.0), -1);
  EXPECT_EQ(Num("ds_list_find_index", l, 20.0), 1);

  Call("ds_list_insert", l, 3.0, 40.0);  // at the size: appends
  Call("ds_list_insert", l, 5.0, 50.0);  // past it: nothing
  Call("ds_list_insert", l, 0.0, 5.0);
  Call("ds_list_replace", l, 5.0, 0.0);  // == size: nothing
  Call("ds_list_replace", l, 1.0, 11.0);
  Call("ds_list_delete", l, -1.0);
  Call("ds_list_delete", l, 2.0);
  EXPECT_EQ(Contents(l), (std::vector<double>{5, 11, 30, 40}));
  EXPECT_EQ(Num("ds_list_empty", l), 0);

  // Setting past the end grows the list; the new positions read as 0.
  const int32_t fresh = Num("ds_list_create");
  EXPECT_EQ(Num("ds_list_empty", fresh), 1);
  Call("ds_list_set", fresh, 5.0, "five");
  EXPECT_EQ(Num("ds_list_size", fresh), 6);
  for (int i = 0; i < 5; ++i) {
    V v = Call("ds_list_find_value", fresh, i);
    EXPECT_EQ(v.Kind(), KIND_NUMBER);
    EXPECT_EQ(v.Real(), 0.0);
  }
  EXPECT_EQ(Call("ds_list_find_value", fresh, 5.0).Text(), "five");
}

TEST_F(DsBuiltinsFixture, ListSetPreAndPostResults) {
  const int32_t l = Num("ds_list_create");
  V post = Call("ds_list_set_post", l, 2.0, "a");  // a new position held 0
  EXPECT_EQ(post.Kind(), KIND_NUMBER);
  EXPECT_EQ(post.Real(), 0.0);
  EXPECT_EQ(Call("ds_list_set_post", l, 2.0, "b").Text(), "a");
  EXPECT_EQ(Call("ds_list_set_pre", l, 2.0, "c").Text(), "c");
  EXPECT_EQ(Call("ds_list_find_value", l, 2.0).Text(), "c");
  EXPECT_EQ(Num("ds_list_size", l), 3);

  // What a marked position held comes back plain.
  const int32_t child = Num("ds_list_create");
  Call("ds_list_set", l, 0.0, child);
  Call("ds_list_mark_as_list", l, 0.0);
  V old = Call("ds_list_set_post", l, 0.0, 1.0);
  EXPECT_EQ(old.v.kind, static_cast<uint32_t>(KIND_NUMBER));
  EXPECT_EQ(old.Real(), child);
  EXPECT_TRUE(Exists(child, kList));  // overwriting a mark destroys nothing
}

TEST_F(DsBuiltinsFixture, ListMarksAreReadButNeverSeen) {
  const int32_t l = Num("ds_list_create");
  Call("ds_list_add", l, 7.0, 8.0);
  EXPECT_EQ(Call("ds_list_mark_as_list", l, 2.0).Real(), -1.0);
  EXPECT_TRUE(Call("ds_list_is_list", l, 2.0).IsUndefined());
  EXPECT_TRUE(Call("ds_list_is_map", l, -1.0).IsUndefined());

  V marked = Call("ds_list_mark_as_list", l, 0.0);
  EXPECT_EQ(marked.v.kind, static_cast<uint32_t>(KIND_NUMBER));
  EXPECT_EQ(marked.Real(), 7.0);
  V isList = Call("ds_list_is_list", l, 0.0);
  EXPECT_EQ(isList.Kind(), KIND_BOOL);
  EXPECT_EQ(isList.Real(), 1.0);
  EXPECT_EQ(Call("ds_list_is_map", l, 0.0).Real(), 0.0);
  V plain = Call("ds_list_find_value", l, 0.0);
  EXPECT_EQ(plain.v.kind, static_cast<uint32_t>(KIND_NUMBER));
  EXPECT_EQ(plain.Real(), 7.0);
  // A map mark joins the list mark.
  Call("ds_list_mark_as_map", l, 0.0);
  EXPECT_EQ(Call("ds_list_is_list", l, 0.0).Real(), 1.0);
  EXPECT_EQ(Call("ds_list_is_map", l, 0.0).Real(), 1.0);

  // Marks travel with copies and sorts; copying onto itself changes nothing.
  const int32_t copy = Num("ds_list_create");
  Call("ds_list_add", copy, 99.0);
  Call("ds_list_copy", copy, l);
  Call("ds_list_copy", copy, copy);
  EXPECT_EQ(Contents(copy), (std::vector<double>{7, 8}));
  EXPECT_EQ(Call("ds_list_is_map", copy, 0.0).Real(), 1.0);
  Call("ds_list_sort", copy, Bool(false));
  EXPECT_EQ(Contents(copy), (std::vector<double>{8, 7}));
  EXPECT_EQ(Call("ds_list_is_map", copy, 1.0).Real(), 1.0);
  EXPECT_EQ(Call("ds_list_is_map", copy, 0.0).Real(), 0.0);
}

TEST_F(DsBuiltinsFixture, ListSortUsesThePrecision) {
  const int32_t l = Num("ds_list_create");
  Call("ds_list_add", l, 3.0, 1.0, 2.0, "b", "a");
  Call("ds_list_sort", l, 1.0);
  std::vector<std::string> order;
  for (int i = 0; i < 5; ++i) {
    V v = Call("ds_list_find_value", l, i);
    order.push_back(v.Kind() == KIND_STRING ? v.Text() : std::to_string(static_cast<int>(v.Real())));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3", "a", "b"}));
}

TEST_F(DsBuiltinsFixture, ListShuffleIsReproducibleAfterSeeding) {
  auto shuffled = [](uint32_t seed) {
    const int32_t l = Num("ds_list_create");
    for (int i = 0; i < 20; ++i) Call("ds_list_add", l, i);
    Random_SetSeed(seed);
    Call("ds_list_shuffle", l);
    std::vector<double> out = Contents(l);
    Call("ds_list_destroy", l);
    return out;
  };
  const std::vector<double> first = shuffled(1234);
  EXPECT_EQ(shuffled(1234), first);
  EXPECT_NE(shuffled(99), first);

  // 8 × n swaps, each drawing p then q from the generator.
  std::vector<double> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  Random_SetSeed(1234);
  for (int k = 0; k < 8 * 20; ++k) {
    const uint32_t p = Random_Int(20);
    const uint32_t q = Random_Int(20);
    std::swap(expected[p], expected[q]);
  }
  EXPECT_EQ(first, expected);
  EXPECT_NE(first, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));

  // An empty list draws nothing.
  const int32_t empty = Num("ds_list_create");
  Random_SetSeed(5);
  Call("ds_list_shuffle", empty);
  const uint32_t next = Random_Int(1000);
  Random_SetSeed(5);
  EXPECT_EQ(Random_Int(1000), next);
}

// --- Nested destruction ---------------------------------------------------------------------------

TEST_F(DsBuiltinsFixture, ClearingAMapInACycleDestroysTheListOnce) {
  const int32_t m = Num("ds_map_create");
  const int32_t l = Num("ds_list_create");
  EXPECT_EQ(Num("ds_map_add_list", m, "l", l), 1);
  EXPECT_EQ(Num("ds_map_add_list", m, "again", l), 1);  // two values naming one list
  Call("ds_list_add", l, m);
  Call("ds_list_mark_as_map", l, 0.0);  // the list marks the map back
  Call("ds_map_clear", m);
  EXPECT_FALSE(Exists(l, kList));
  EXPECT_TRUE(Exists(m, kMap));
  EXPECT_EQ(Num("ds_map_size", m), 0);
  EXPECT_EQ(Num("ds_list_create"), l);  // the slot is free again
}

TEST_F(DsBuiltinsFixture, DestroyingThroughMarksReachesEveryLevelOnce) {
  struct Case {
    const char* name;
    // Builds a structure and returns (the container to destroy, its kind).
    std::pair<int32_t, int> (*build)();
  };
  const Case cases[] = {
      {"map <-> list cycle",
       [] {
         const int32_t m = Num("ds_map_create");
         const int32_t l = Num("ds_list_create");
         Call("ds_map_add_list", m, "l", l);
         Call("ds_list_add", l, m);
         Call("ds_list_mark_as_map", l, 0.0);
         return std::make_pair(m, kMap);
       }},
      {"list -> map -> list, the last marking the first",
       [] {
         const int32_t a = Num("ds_list_create");
         const int32_t m = Num("ds_map_create");
         const int32_t b = Num("ds_list_create");
         Call("ds_list_add", a, m);
         Call("ds_list_mark_as_map", a, 0.0);
         Call("ds_map_replace_list", m, "b", b);
         Call("ds_list_add", b, a, a);
         Call("ds_list_mark_as_list", b, 0.0);
         Call("ds_list_mark_as_list", b, 1.0);
         return std::make_pair(a, kList);
       }},
      {"a map holding itself",
       [] {
         const int32_t m = Num("ds_map_create");
         Call("ds_map_add_map", m, "me", m);
         Call("ds_map_add_map", m, "me too", m);
         return std::make_pair(m, kMap);
       }},
      {"a list marking itself and a sibling twice",
       [] {
         const int32_t l = Num("ds_list_create");
         const int32_t s = Num("ds_list_create");
         Call("ds_list_add", l, l, s, s);
         for (int i = 0; i < 3; ++i) Call("ds_list_mark_as_list", l, i);
         return std::make_pair(l, kList);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [handle, kind] = c.build();
    Call(kind == kMap ? "ds_map_destroy" : "ds_list_destroy", handle);
    int32_t highest = 0;
    EXPECT_EQ(DsList_Count(&highest, nullptr), 0);
    EXPECT_EQ(DsMap_Count(&highest, nullptr), 0);
  }
}

TEST_F(DsBuiltinsFixture, RemovingOrOverwritingAMarkDestroysNothing) {
  const int32_t m = Num("ds_map_create");
  const int32_t l = Num("ds_list_create");
  const int32_t lists[4] = {Num("ds_list_create"), Num("ds_list_create"), Num("ds_list_create"),
                            Num("ds_list_create")};
  Call("ds_map_add_list", m, "a", lists[0]);
  Call("ds_map_add_list", m, "b", lists[1]);
  Call("ds_map_add_list", m, "c", lists[2]);
  Call("ds_map_delete", m, "a");
  Call("ds_map_set", m, "b", 0.0);
  Call("ds_map_replace", m, "c", 0.0);
  Call("ds_list_add", l, lists[3], lists[3], lists[3]);
  for (int i = 0; i < 3; ++i) Call("ds_list_mark_as_list", l, i);
  Call("ds_list_delete", l, 0.0);
  Call("ds_list_replace", l, 0.0, 1.0);
  Call("ds_list_set", l, 1.0, 1.0);
  for (int32_t h : lists) EXPECT_TRUE(Exists(h, kList)) << h;

  // A list copy releases the destination's marked values without destroying.
  Call("ds_list_add", l, lists[3]);
  Call("ds_list_mark_as_list", l, 2.0);
  const int32_t empty = Num("ds_list_create");
  Call("ds_list_copy", l, empty);
  EXPECT_TRUE(Exists(lists[3], kList));
  // The map copy also releases without destroying, and carries the marks.
  Call("ds_map_replace_list", m, "d", lists[3]);
  const int32_t other = Num("ds_map_create");
  Call("ds_map_copy", other, m);
  EXPECT_EQ(Call("ds_map_is_list", other, "d").Real(), 1.0);
  Call("ds_map_copy", m, m);
  EXPECT_EQ(Num("ds_map_size", m), 0);
  EXPECT_TRUE(Exists(lists[3], kList));
  Call("ds_map_destroy", other);
  EXPECT_FALSE(Exists(lists[3], kList));
}

// --- Maps -----------------------------------------------------------------------------------------

TEST_F(DsBuiltinsFixture, MapKeysMatchByValueAndKind) {
  const int32_t m = Num("ds_map_create");
  EXPECT_EQ(Num("ds_map_add", m, 5.0, "number"), 1);
  EXPECT_EQ(Num("ds_map_add", m, I32(5), "int32"), 0);  // the same key
  EXPECT_EQ(Num("ds_map_add", m, Bool(true), "bool"), 1);
  EXPECT_EQ(Num("ds_map_add", m, "5", "string"), 1);
  EXPECT_EQ(Call("ds_map_find_value", m, 5.0).Text(), "number");
  EXPECT_EQ(Call("ds_map_find_value", m, 1.0).Text(), "bool");  // true is the double 1
  EXPECT_EQ(Num("ds_map_size", m), 3);
  EXPECT_TRUE(Call("ds_map_find_value", m, "6").IsUndefined());

  EXPECT_EQ(Num("ds_map_replace", m, "new", 1.0), 0);
  EXPECT_EQ(Num("ds_map_replace", m, "new", 2.0), 1);
  EXPECT_EQ(Call("ds_map_find_value", m, "new").Real(), 2.0);
  EXPECT_EQ(Num("ds_map_exists", m, "new"), 1);
  Call("ds_map_delete", m, "new");
  Call("ds_map_delete", m, "absent");
  EXPECT_EQ(Num("ds_map_exists", m, "new"), 0);
  EXPECT_TRUE(Call("ds_map_is_list", m, "new").IsUndefined());
  EXPECT_EQ(Call("ds_map_is_map", m, 5.0).Kind(), KIND_BOOL);
}

TEST_F(DsBuiltinsFixture, MapSetFamilyResults) {
  const int32_t m = Num("ds_map_create");
  EXPECT_TRUE(Call("ds_map_set", m, "k", 1.0).IsUndefined());
  EXPECT_EQ(Call("ds_map_set_post", m, "k", 2.0).Real(), 1.0);    // the value before
  EXPECT_EQ(Call("ds_map_set_post", m, "n", 3.0).Real(), 3.0);    // a new key: the new value
  EXPECT_EQ(Call("ds_map_set_pre", m, "k", "s").Text(), "s");
  EXPECT_EQ(Call("ds_map_find_value", m, "k").Text(), "s");
  EXPECT_EQ(Num("ds_map_size", m), 2);
}

TEST_F(DsBuiltinsFixture, MapIterationFollowsBucketsAndInsertion) {
  const int32_t m = Num("ds_map_create", 1.0);  // one bucket: insertion order
  EXPECT_TRUE(Call("ds_map_find_first", m).IsUndefined());
  EXPECT_TRUE(Call("ds_map_find_last", m).IsUndefined());
  Call("ds_map_add", m, "c", 1.0);
  Call("ds_map_add", m, "a", 2.0);
  Call("ds_map_add", m, "b", 3.0);
  EXPECT_EQ(Call("ds_map_find_first", m).Text(), "c");
  EXPECT_EQ(Call("ds_map_find_next", m, "c").Text(), "a");
  EXPECT_EQ(Call("ds_map_find_next", m, "a").Text(), "b");
  EXPECT_TRUE(Call("ds_map_find_next", m, "b").IsUndefined());
  EXPECT_TRUE(Call("ds_map_find_next", m, "zz").IsUndefined());
  EXPECT_EQ(Call("ds_map_find_last", m).Text(), "b");
  EXPECT_EQ(Call("ds_map_find_previous", m, "b").Text(), "a");
  EXPECT_TRUE(Call("ds_map_find_previous", m, "c").IsUndefined());

  // A bucket count below 1 is taken as 1.
  const int32_t tiny = Num("ds_map_create", -4.0);
  Call("ds_map_add", tiny, "y", 1.0);
  Call("ds_map_add", tiny, "x", 1.0);
  EXPECT_EQ(Call("ds_map_find_first", tiny).Text(), "y");
}

TEST_F(DsBuiltinsFixture, MapKeysAndValuesToArray) {
  const int32_t m = Num("ds_map_create", 1.0);
  EXPECT_TRUE(Call("ds_map_keys_to_array", m).IsUndefined());
  V given(zqtest::Undefined());
  given.v.kind = KIND_ARRAY;
  given.v.arr = Array_Create();
  Array_Resize(given.v.arr, 1);
  RValue_InitReal(&given.v.arr->elements[0], 100.0);
  V same = Call("ds_map_values_to_array", m, given);
  EXPECT_EQ(same.Kind(), KIND_ARRAY);
  EXPECT_EQ(same.v.arr, given.v.arr);
  EXPECT_EQ(same.v.arr->length, 1);

  const int32_t l = Num("ds_list_create");
  Call("ds_map_add", m, "x", 1.0);
  Call("ds_map_add_list", m, "y", l);
  V keys = Call("ds_map_keys_to_array", m);
  ASSERT_EQ(keys.Kind(), KIND_ARRAY);
  ASSERT_EQ(keys.v.arr->length, 2);
  EXPECT_EQ(RValue_GetCString(&keys.v.arr->elements[0]), std::string("x"));
  EXPECT_EQ(RValue_GetCString(&keys.v.arr->elements[1]), std::string("y"));

  V appended = Call("ds_map_values_to_array", m, given);
  ASSERT_EQ(appended.Kind(), KIND_ARRAY);
  ASSERT_EQ(appended.v.arr->length, 3);
  EXPECT_EQ(appended.v.arr->elements[0].val, 100.0);
  EXPECT_EQ(appended.v.arr->elements[1].val, 1.0);
  EXPECT_EQ(appended.v.arr->elements[2].kind, static_cast<uint32_t>(KIND_NUMBER));  // the mark stays inside
  EXPECT_EQ(appended.v.arr->elements[2].val, l);
}
