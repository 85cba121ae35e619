// The family registration, the handle frame every ds built-in shares, the
// argument-type errors, the family-wide built-ins and the table and extension
// services.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ds_builtins_test_support.h"
#include "runner/script/array.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds_builtins/ds_gc_proxy.h"

using namespace dstest;

namespace {
// name:count in registration order.
const char kFamily[] =
    "ds_set_precision:1 ds_exists:2 ds_stack_create:0 ds_stack_destroy:1 ds_stack_clear:1 "
    "ds_stack_copy:2 ds_stack_size:1 ds_stack_empty:1 ds_stack_push:-1 ds_stack_pop:1 ds_stack_top:1 "
    "ds_stack_write:1 ds_stack_read:2 ds_queue_create:0 ds_queue_destroy:1 ds_queue_clear:1 "
    "ds_queue_copy:2 ds_queue_size:1 ds_queue_empty:1 ds_queue_enqueue:-1 ds_queue_dequeue:1 "
    "ds_queue_head:1 ds_queue_tail:1 ds_queue_write:1 ds_queue_read:2 ds_list_create:0 "
    "ds_list_destroy:1 ds_list_clear:1 ds_list_copy:2 ds_list_size:1 ds_list_empty:1 ds_list_add:-1 "
    "ds_list_insert:3 ds_list_replace:3 ds_list_delete:2 ds_list_find_index:2 ds_list_find_value:2 "
    "ds_list_is_map:2 ds_list_is_list:2 ds_list_mark_as_list:2 ds_list_mark_as_map:2 ds_list_sort:2 "
    "ds_list_shuffle:1 ds_list_write:1 ds_list_read:2 ds_list_set:3 ds_list_set_post:3 "
    "ds_list_set_pre:3 ds_map_create:0 ds_map_destroy:1 ds_map_clear:1 ds_map_copy:2 ds_map_size:1 "
    "ds_map_empty:1 ds_map_add:3 ds_map_set:3 ds_map_set_pre:3 ds_map_set_post:3 ds_map_add_list:3 "
    "ds_map_add_map:3 ds_map_replace:3 ds_map_replace_list:3 ds_map_replace_map:3 ds_map_delete:2 "
    "ds_map_exists:2 ds_map_keys_to_array:-1 ds_map_values_to_array:-1 ds_map_find_value:2 "
    "ds_map_is_map:2 ds_map_is_list:2 ds_map_find_previous:2 ds_map_find_next:2 ds_map_find_first:1 "
    "ds_map_find_last:1 ds_map_write:1 ds_map_read:2 ds_map_secure_save:2 ds_map_secure_load:1 "
    "ds_map_secure_load_buffer:1 ds_map_secure_save_buffer:2 ds_priority_create:0 "
    "ds_priority_destroy:1 ds_priority_clear:1 ds_priority_copy:2 ds_priority_size:1 "
    "ds_priority_empty:1 ds_priority_add:3 ds_priority_change_priority:3 ds_priority_find_priority:2 "
    "ds_priority_delete_value:2 ds_priority_delete_min:1 ds_priority_find_min:1 "
    "ds_priority_delete_max:1 ds_priority_find_max:1 ds_priority_write:1 ds_priority_read:2 "
    "ds_grid_create:2 ds_grid_destroy:1 ds_grid_copy:2 ds_grid_resize:3 ds_grid_width:1 "
    "ds_grid_height:1 ds_grid_clear:2 ds_grid_set:4 ds_grid_set_pre:4 ds_grid_set_post:4 "
    "ds_grid_add:4 ds_grid_multiply:4 ds_grid_set_region:6 ds_grid_add_region:6 "
    "ds_grid_multiply_region:6 ds_grid_set_disk:5 ds_grid_add_disk:5 ds_grid_multiply_disk:5 "
    "ds_grid_set_grid_region:8 ds_grid_add_grid_region:8 ds_grid_multiply_grid_region:8 "
    "ds_grid_get:3 ds_grid_get_sum:5 ds_grid_get_max:5 ds_grid_get_min:5 ds_grid_get_mean:5 "
    "ds_grid_get_disk_sum:4 ds_grid_get_disk_max:4 ds_grid_get_disk_min:4 ds_grid_get_disk_mean:4 "
    "ds_grid_value_exists:6 ds_grid_value_x:6 ds_grid_value_y:6 ds_grid_value_disk_exists:5 "
    "ds_grid_value_disk_x:5 ds_grid_value_disk_y:5 ds_grid_shuffle:1 ds_grid_write:1 ds_grid_read:2 "
    "ds_grid_sort:3 ds_grid_to_mp_grid:-1";

std::vector<std::pair<std::string, int>> ExpectedFamily() {
  std::vector<std::pair<std::string, int>> rows;
  std::istringstream in(kFamily);
  for (std::string item; in >> item;) {
    const size_t colon = item.find(':');
    rows.emplace_back(item.substr(0, colon), std::stoi(item.substr(colon + 1)));
  }
  return rows;
}
}  // namespace

TEST_F(DsBuiltinsFixture, RegistersTheFamilyInOrderWithItsCounts) {
  const auto expected = ExpectedFamily();
  ASSERT_EQ(expected.size(), DS_FAMILY_COUNT);
  ASSERT_EQ(Builtin_Count(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const BuiltinFunctionEntry* e = Builtin_Entry(static_cast<int32_t>(i));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, expected[i].first) << "entry " << i;
    EXPECT_EQ(e->argumentCount, expected[i].second) << e->name;
    EXPECT_NE(e->function, nullptr) << e->name;
  }
  // The grid accessors start guarded; the rebinding swaps the two bodies only.
  int32_t get = -1, set = -1;
  ASSERT_TRUE(Function_FindByName("ds_grid_get", &get));
  ASSERT_TRUE(Function_FindByName("ds_grid_set", &set));
  EXPECT_EQ(Builtin_Entry(get)->function, F_DsGridGet);
  EXPECT_EQ(Builtin_Entry(set)->function, F_DsGridSet);
  Register_GridAccessors(false);
  EXPECT_EQ(Builtin_Entry(get)->function, F_DsGridGetUnguarded);
  EXPECT_EQ(Builtin_Entry(set)->function, F_DsGridSetUnguarded);
  Register_GridAccessors(true);
  EXPECT_EQ(Builtin_Entry(get)->function, F_DsGridGet);
  EXPECT_EQ(Builtin_Count(), static_cast<int32_t>(expected.size()));
}

TEST_F(DsBuiltinsFixture, RegistrationInstallsTheRandomSourceAndTheCollectorProxies) {
  EXPECT_EQ(Ds_RandomInt(), &Random_Int);

  // A struct kept only in a list survives a collection through the list's
  // proxy, and is collectable once the list lets go of it.
  const int32_t list = Num("ds_list_create");
  RValue s;
  s.v64 = 0;
  s.flags = 0;
  s.obj = GC_AllocObject(0, KIND_UNSET);
  s.kind = KIND_STRUCT;
  ZQObjectBase* object = s.obj;
  Call("ds_list_add", list, V(s));  // V releases its image, the list keeps a copy
  ZQObjectBase* proxy = Ds_Tables().lists.Get(list)->gcProxy;
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->objectKind, OBJECT_KIND_CONTAINER);
  EXPECT_EQ(DsGCProxy_Kind(proxy), DS_KIND_LIST);
  EXPECT_TRUE(GC_InGlobalContainer(proxy));
  GC_Step(0);
  EXPECT_TRUE(GC_IsLive(object));

  Call("ds_list_clear", list);
  EXPECT_EQ(Ds_Tables().lists.Get(list)->gcProxy, nullptr);
  EXPECT_FALSE(GC_InGlobalContainer(proxy));
  GC_Step(0);
  EXPECT_FALSE(GC_IsLive(object));
  EXPECT_FALSE(GC_IsLive(proxy));

  // Plain numbers and strings never make a proxy.
  Call("ds_list_add", list, 1.0, "text");
  EXPECT_EQ(Ds_Tables().lists.Get(list)->gcProxy, nullptr);
}

TEST_F(DsBuiltinsFixture, BadHandlesRaiseTheHandleError) {
  const int32_t list = Num("ds_list_create");  // 0
  const int32_t grid = Num("ds_grid_create", 2.0, 2.0);
  const int32_t stack = Num("ds_stack_create");
  Call("ds_stack_destroy", stack);  // an emptied slot
  const int32_t gone = Num("ds_grid_create", 1.0, 1.0);
  Call("ds_grid_destroy", gone);
  Num("ds_map_create");  // map 0: handles of other kinds are independent

  struct Row {
    const char* name;
    std::vector<V> args;
  };
  const std::vector<Row> rows = {
      {"ds_list_size", {-1.0}},
      {"ds_list_size", {5.0}},  // past the table
      {"ds_list_find_value", {1.0, 0.0}},
      {"ds_list_copy", {list, -1.0}},  // a bad source
      {"ds_list_add", {list}},         // fewer than 2 arguments
      {"ds_list_destroy", {1.0}},      // at the handed-out length
      {"ds_map_find_value", {1.0, "k"}},
      {"ds_map_destroy", {1.0}},
      {"ds_stack_pop", {stack}},
      {"ds_stack_push", {stack}},
      {"ds_stack_push", {list}},  // fewer than 2 arguments, even for a live handle
      {"ds_stack_destroy", {stack}},
      {"ds_queue_dequeue", {0.0}},
      {"ds_priority_find_min", {0.0}},
      {"ds_grid_get", {gone, 0.0, 0.0}},
      {"ds_grid_destroy", {gone}},
      {"ds_grid_set_grid_region", {grid, gone, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
  };
  for (const Row& row : rows) {
    std::vector<const V*> args;
    for (const V& a : row.args) args.push_back(&a);
    EXPECT_EQ(zqtest::ExpectScriptError([&] { CallArgs(row.name, args); }),
              "Data structure with index does not exist.")
        << row.name << " " << (row.args.empty() ? 0 : row.args[0].Real());
  }
  EXPECT_EQ(Num("ds_list_size", list), 0);
}

TEST_F(DsBuiltinsFixture, ListAndMapDestroyIgnoreAnEmptiedSlotAndReuseTheLowest) {
  const int32_t a = Num("ds_list_create");
  const int32_t b = Num("ds_list_create");
  Call("ds_list_destroy", a);
  zqtest::ExpectNoScriptError([&] { Call("ds_list_destroy", a); });
  EXPECT_EQ(Num("ds_list_create"), a);
  EXPECT_EQ(Num("ds_list_create"), b + 1);

  const int32_t m = Num("ds_map_create");
  Call("ds_map_destroy", m);
  zqtest::ExpectNoScriptError([&] { Call("ds_map_destroy", m); });
  EXPECT_EQ(Num("ds_map_create"), m);
}

TEST_F(DsBuiltinsFixture, DsExistsNeverRaises) {
  EXPECT_EQ(Num("ds_exists", 0.0, 2.0), 0);
  const int32_t list = Num("ds_list_create");
  EXPECT_EQ(Num("ds_exists", list, 2.0), 1);
  EXPECT_EQ(Num("ds_exists", list, 1.0), 0);  // no map 0
  EXPECT_EQ(Num("ds_exists", list, 7.0), 0);
  EXPECT_EQ(Num("ds_exists", -1.0, 2.0), 0);
  Call("ds_list_destroy", list);
  EXPECT_EQ(Num("ds_exists", list, 2.0), 0);
  const int32_t kinds[] = {1, 2, 3, 4, 5, 6};
  const char* creators[] = {"ds_map_create", "ds_list_create", "ds_stack_create", "ds_queue_create", nullptr,
                            "ds_priority_create"};
  for (int i = 0; i < 6; ++i) {
    const int32_t h = creators[i] != nullptr ? Num(creators[i]) : Num("ds_grid_create", 1.0, 1.0);
    EXPECT_EQ(Num("ds_exists", h, kinds[i]), 1) << kinds[i];
  }
}

TEST_F(DsBuiltinsFixture, PrecisionIsTheAbsoluteValueGiven) {
  const int32_t list = Num("ds_list_create");
  Call("ds_list_add", list, 1.0);
  EXPECT_EQ(Num("ds_list_find_index", list, 1.4), -1);
  EXPECT_TRUE(Call("ds_set_precision", -0.5).IsUndefined());
  EXPECT_EQ(Ds_Precision(), 0.5);
  EXPECT_EQ(Num("ds_list_find_index", list, 1.4), 0);
}

TEST_F(DsBuiltinsFixture, WrongArgumentsUseTheGettersMessages) {
  const int32_t list = Num("ds_list_create");
  const int32_t map = Num("ds_map_create");
  const int32_t grid = Num("ds_grid_create", 2.0, 2.0);
  Call("ds_grid_set", grid, 0.0, 0.0, "a");
  V array(zqtest::Undefined());
  array.v.kind = KIND_ARRAY;
  array.v.arr = Array_Create();

  struct Row {
    const char* name;
    std::vector<V> args;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"ds_list_size", {"abc"}, "ds_list_size argument 1 incorrect type (string) expecting a Number (ZQGI32)"},
      {"ds_list_size", {}, "ds_list_size argument 1 incorrect type (undefined) expecting a Number (ZQGI32)"},
      {"ds_list_insert", {list, Undef(), 1.0},
       "ds_list_insert argument 2 incorrect type (undefined) expecting a Number (ZQGI32)"},
      {"ds_list_sort", {list, array}, "ds_list_sort argument 2 incorrect type (array) expecting a Boolean (ZQGB)"},
      {"ds_set_precision", {"x"}, "ds_set_precision argument 1 incorrect type (string) expecting a Number (ZQGR)"},
      {"ds_grid_get_disk_sum", {grid, 0.0, 0.0, "r"},
       "ds_grid_get_disk_sum argument 4 incorrect type (string) expecting a Number (ZQGR)"},
      {"ds_grid_sort", {grid, 0.0, "yes"},
       "ds_grid_sort argument 3 incorrect type (string) expecting a Boolean (ZQGB)"},
      // A cell that is not a number is refused as an argument would be.
      {"ds_grid_get_sum", {grid, 0.0, 0.0, 1.0, 1.0},
       "ds_grid_get_sum argument 1 incorrect type (string) expecting a Number (ZQGR)"},
      {"ds_map_keys_to_array", {map, 5.0}, "expected array got number\n"},
      {"ds_map_values_to_array", {map, "s"}, "expected array got string\n"},
      {"ds_map_add_list", {map, "k", 7.0}, "Invalid list index for value"},
      {"ds_map_add_list", {map, "k", "0"}, "Invalid list index for value"},  // not a plain number
      {"ds_map_add_map", {map, "k", I32(map)}, "Invalid map index for value"},
      {"ds_map_replace_list", {map, "k", 3.0}, "Invalid list index for value"},
      {"ds_map_replace_map", {map, "k", map}, "Unable to use same map for replace"},
      {"ds_map_replace_map", {map, "k", 9.0}, "Invalid map index for value"},
      {"ds_map_set", {map, OfKind(KIND_NULL), 1.0}, "Illegal key type for ds_map"},
      {"ds_map_set_pre", {map, OfKind(KIND_VEC3), 1.0}, "Illegal key type for ds_map"},
      {"ds_list_set_post", {list, -1.0, 0.0}, "DS_LIST index is negative (-1)\n"},
      {"ds_list_set_pre", {list, -3.0, 0.0}, "DS_LIST index is negative (-3)\n"},
  };
  for (const Row& row : rows) {
    std::vector<const V*> args;
    for (const V& a : row.args) args.push_back(&a);
    EXPECT_EQ(zqtest::ExpectScriptError([&] { CallArgs(row.name, args); }), row.message) << row.name;
  }
  EXPECT_EQ(Num("ds_map_size", map), 0);
  EXPECT_EQ(Num("ds_list_size", list), 0);

  // ds_list_set with a negative position only writes a console line.
  zqtest::ExpectNoScriptError([&] { Call("ds_list_set", list, -1.0, 5.0); });
  EXPECT_EQ(CountLines("LIST 0 index is negative (-1)\n"), 1);
  EXPECT_EQ(Num("ds_list_size", list), 0);
}

TEST_F(DsBuiltinsFixture, TableServices) {
  // A reserved slot stays empty for the caller, and the lowest slot is reused.
  const int32_t m0 = DsMap_ReserveSlot();
  Ds_Tables().maps.slots[m0] = new CDS_Map();
  const int32_t m1 = DsMap_ReserveSlot();
  Ds_Tables().maps.slots[m1] = new CDS_Map();
  EXPECT_EQ(m1, m0 + 1);
  Call("ds_map_destroy", m0);
  EXPECT_EQ(DsMap_ReserveSlot(), m0);
  EXPECT_EQ(Ds_Tables().maps.Get(m0), nullptr);
  const int32_t l0 = DsList_ReserveSlot();
  EXPECT_EQ(Ds_Tables().lists.Get(l0), nullptr);
  EXPECT_EQ(DsList_ReserveSlot(), l0);  // nothing was stored there yet
  Ds_Tables().lists.slots[l0] = new CDS_List();
  EXPECT_EQ(DsList_ReserveSlot(), l0 + 1);

  int32_t highest = 99, length = 99;
  EXPECT_EQ(DsMap_Count(&highest, &length), 1);
  EXPECT_EQ(highest, m1);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(DsGrid_Count(&highest, &length), 0);
  EXPECT_EQ(highest, -1);
  EXPECT_EQ(length, 0);
  Num("ds_stack_create");
  const int32_t s1 = Num("ds_stack_create");
  Call("ds_stack_destroy", 0.0);
  EXPECT_EQ(DsStack_Count(&highest, &length), 1);
  EXPECT_EQ(highest, s1);
  EXPECT_EQ(length, 2);

  // A reserved slot names no list until the caller fills it.
  EXPECT_EQ(DsList_Get(l0), Ds_Tables().lists.slots[l0]);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { DsList_Get(l0 + 1); }), "Data structure with index does not exist.");
}

TEST_F(DsBuiltinsFixture, CompiledMapAddReportsTheHandleInItsError) {
  const int32_t map = Num("ds_map_create");
  V key("k"), one(1.0), two(2.0);
  EXPECT_TRUE(DsMap_AddValue(map, &key.v, &one.v));
  EXPECT_FALSE(DsMap_AddValue(map, &key.v, &two.v));
  EXPECT_EQ(Call("ds_map_find_value", map, "k").Real(), 1.0);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { DsMap_AddValue(7, &key.v, &one.v); }),
            "Data structure with index 7, does not exist");
}

TEST_F(DsBuiltinsFixture, ExtensionServices) {
  const int32_t map = Num("ds_map_create");
  EXPECT_TRUE(DsMap_AddReal(map, "r", 2.5));
  EXPECT_FALSE(DsMap_AddReal(map, "r", 3.0));
  EXPECT_TRUE(DsMap_AddString(map, "s", "text"));
  EXPECT_TRUE(DsMap_AddInt64(map, "i", INT64_C(1) << 40));
  EXPECT_FALSE(DsMap_AddReal(map + 5, "x", 1.0));  // no map there: refused, nothing written
  EXPECT_EQ(Call("ds_map_find_value", map, "r").Real(), 2.5);
  EXPECT_EQ(Call("ds_map_find_value", map, "s").Text(), "text");
  V i = Call("ds_map_find_value", map, "i");
  EXPECT_EQ(i.Kind(), KIND_INT64);
  EXPECT_EQ(i.v.v64, INT64_C(1) << 40);

  const int32_t list = DsList_Create();
  EXPECT_EQ(Num("ds_exists", list, 2.0), 1);
  DsMap_AddList(map, "l", list);
  EXPECT_EQ(Call("ds_map_is_list", map, "l").Real(), 1.0);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { DsMap_AddList(map, "x", 42); }), "Invalid list index for value");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { DsMap_AddList(map + 9, "x", list); }),
            "Data structure with index does not exist.");

  const int32_t inner = Num("ds_map_create");
  DsList_AddMap(list, inner);
  DsList_AddInt64(list, -5);
  EXPECT_EQ(Num("ds_list_size", list), 2);
  EXPECT_EQ(Call("ds_list_is_map", list, 0.0).Real(), 1.0);
  EXPECT_EQ(Call("ds_list_find_value", list, 1.0).Kind(), KIND_INT64);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { DsList_AddMap(list + 3, inner); }),
            "Data structure with index does not exist.");

  // Clearing through the services destroys what the values mark.
  DsList_Clear(list);
  EXPECT_EQ(Num("ds_exists", inner, 1.0), 0);
  EXPECT_EQ(Num("ds_list_size", list), 0);
  DsMap_Clear(map);
  EXPECT_EQ(Num("ds_exists", list, 2.0), 0);
  EXPECT_EQ(Num("ds_map_size", map), 0);
}

namespace {
int32_t g_heldKey = -1;
bool FakeKeyDown(int32_t key) { return key == g_heldKey; }
}  // namespace

TEST_F(DsBuiltinsFixture, KeyboardCheckForCompiledCode) {
  Keyboard_SetKeyDownQuery(FakeKeyDown);
  g_heldKey = -1;
  EXPECT_TRUE(Keyboard_Check(0));
  EXPECT_FALSE(Keyboard_Check(1));
  EXPECT_FALSE(Keyboard_Check(65));
  g_heldKey = 65;
  EXPECT_FALSE(Keyboard_Check(0));
  EXPECT_TRUE(Keyboard_Check(1));
  EXPECT_TRUE(Keyboard_Check(65));
  EXPECT_FALSE(Keyboard_Check(66));
  EXPECT_FALSE(Keyboard_Check(300));
  EXPECT_FALSE(Keyboard_Check(-1));
}

namespace {
struct MotionCall {
  int32_t motionGrid = -9, grid = -9;
  bool withFunction = true;
} g_motionCall;
void FakeConverter(int32_t motionGrid, int32_t grid, RValue* function) {
  g_motionCall = {motionGrid, grid, function != nullptr};
}
}  // namespace

TEST_F(DsBuiltinsFixture, GridToMotionGridPassesBothHandles) {
  DsGrid_SetMotionGridConverter(FakeConverter);
  Call("ds_grid_to_mp_grid", 3.7, 5.2);
  EXPECT_EQ(g_motionCall.motionGrid, 5);
  EXPECT_EQ(g_motionCall.grid, 3);
  EXPECT_FALSE(g_motionCall.withFunction);
}
