// Shared helpers of the array built-in tests: owned values written as
// literals, a text form to compare with, the array rows of the built-in table
// and a fixture that calls built-ins by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "runner/script/script_link_fixture.h"
#include "runner/stdlib/array/array_builtins.h"
#include "runner/stdlib/builtin_families.h"

namespace arraytest {

// --- Values -----------------------------------------------------------------------------------

// An owned value; numbers and texts convert implicitly so that arrays read
// as literals: V::Array({1, "a", V::Array({2})}).
struct V {
  RValue v;
  V() { ArrayValue_SetUndefined(&v); }
  V(double d) { ArrayValue_SetNumber(&v, d); }  // NOLINT(google-explicit-constructor)
  V(int i) { ArrayValue_SetNumber(&v, i); }     // NOLINT(google-explicit-constructor)
  V(const char* text) {                          // NOLINT(google-explicit-constructor)
    v.flags = 0;
    RValue_InitString(&v, text);
  }
  V(const V& o) {
    ArrayValue_SetUndefined(&v);
    RValue_InitCopy(&v, &o.v);
  }
  V(V&& o) noexcept : v(o.v) { ArrayValue_SetUndefined(&o.v); }
  V& operator=(V&& o) noexcept {
    RValue_Free(&v);
    v = o.v;
    ArrayValue_SetUndefined(&o.v);
    return *this;
  }
  V& operator=(const V&) = delete;
  ~V() { RValue_Free(&v); }

  static V Bool(bool b) {
    V x;
    ArrayValue_SetBool(&x.v, b);
    return x;
  }
  static V Array(std::initializer_list<V> items) {
    V x;
    RefDynamicArrayOfRValue* array = ArrayValue_MakeResultArray(&x.v);
    Array_Resize(array, static_cast<int32_t>(items.size()));
    ArrayWriteTarget target(array);
    int32_t i = 0;
    for (const V& item : items) RValue_InitCopy(&array->elements[i++], &item.v);
    return x;
  }
  static V Numbers(int32_t from, int32_t count) {
    V x = Array({});
    Array_Resize(x.arr(), count);
    for (int32_t i = 0; i < count; ++i) ArrayValue_SetNumber(&x.arr()->elements[i], from + i);
    return x;
  }
  static V Method(ScriptFunction fn) {
    V x;
    Method_CreateValue(&x.v, fn, nullptr);
    return x;
  }
  // A pointer value (kind 3) to another value, as compiled code passes a
  // variable by reference.
  static V PointerTo(V& target) {
    V x;
    x.v.ptr = &target.v;
    x.v.kind = KIND_PTR;
    return x;
  }
  RefDynamicArrayOfRValue* arr() const { return v.Kind() == KIND_ARRAY ? v.arr : nullptr; }
};

// The text of a value for comparisons: numbers with %g, texts quoted, arrays
// as [a,b].
inline std::string Show(const RValue& v) {
  char text[64];
  switch (v.Kind()) {
    case KIND_NUMBER: std::snprintf(text, sizeof text, "%.9g", v.val); return text;
    case KIND_BOOL: return v.val != 0 ? "true" : "false";
    case KIND_UNDEFINED: return "undefined";
    case KIND_STRING: return std::string("\"") + (RValue_GetCString(&v) ? RValue_GetCString(&v) : "") + "\"";
    case KIND_ARRAY: {
      if (v.arr == nullptr) return "[null]";
      std::string s = "[";
      for (int32_t i = 0; i < v.arr->length; ++i) s += (i ? "," : "") + Show(v.arr->elements[i]);
      return s + "]";
    }
    default: return RValue_KindName(&v);
  }
}
inline std::string Show(const V& v) { return Show(v.v); }

// --- Fixture ------------------------------------------------------------------------------------

// The array rows of the built-in table, in their registered order.
struct ArrayRow {
  const char* name;
  BuiltinFunction function;
  int32_t argumentCount;
};
inline const ArrayRow kArrayRows[] = {
    {"array_length", F_ArrayLength, 1},         {"array_length_1d", F_ArrayLength, 1},
    {"array_length_2d", F_ArrayLength2D, 2},    {"array_height_2d", F_ArrayHeight2D, 1},
    {"array_get", F_ArrayGet, 2},               {"array_set", F_ArraySet, 3},
    {"array_set_pre", F_ArraySetPre, 3},        {"array_set_post", F_ArraySetPost, 3},
    {"array_get_2D", F_ArrayGet2D, 3},          {"array_set_2D", F_ArraySet2D, 4},
    {"array_set_2D_pre", F_ArraySet2DPre, 4},   {"array_set_2D_post", F_ArraySet2DPost, 4},
    {"array_equals", F_ArrayEquals, 2},         {"array_create", F_ArrayCreate, -1},
    {"array_copy", F_ArrayCopy, 5},             {"array_resize", F_ArrayResize, 2},
    {"array_push", F_ArrayPush, -1},            {"array_pop", F_ArrayPop, 1},
    {"array_shift", F_ArrayShift, 1},           {"array_insert", F_ArrayInsert, -1},
    {"array_delete", F_ArrayDelete, 3},         {"array_sort", F_ArraySort, 2},
    {"array_shuffle", F_ArrayShuffle, -1},      {"array_shuffle_ext", F_ArrayShuffleExt, -1},
    {"array_first", F_ArrayFirst, 1},           {"array_last", F_ArrayLast, 1},
    {"array_create_ext", F_ArrayCreateExt, 2},  {"array_find_index", F_ArrayFindIndex, -1},
    {"array_get_index", F_ArrayGetIndex, -1},   {"array_contains", F_ArrayContains, -1},
    {"array_contains_ext", F_ArrayContainsExt, -1}, {"array_any", F_ArrayAny, -1},
    {"array_all", F_ArrayAll, -1},              {"array_foreach", F_ArrayForeach, -1},
    {"array_reduce", F_ArrayReduce, -1},        {"array_filter", F_ArrayFilter, -1},
    {"array_filter_ext", F_ArrayFilterExt, -1}, {"array_map", F_ArrayMap, -1},
    {"array_map_ext", F_ArrayMapExt, -1},       {"array_copy_while", F_ArrayCopyWhile, -1},
    {"array_unique", F_ArrayUnique, -1},        {"array_unique_ext", F_ArrayUniqueExt, -1},
    {"array_reverse", F_ArrayReverse, -1},      {"array_reverse_ext", F_ArrayReverseExt, -1},
    {"array_concat", F_ArrayConcat, -1},        {"array_union", F_ArrayUnion, -1},
    {"array_intersection", F_ArrayIntersection, -1}, {"@@array_set_owner@@", F_ArraySetOwner, 1},
};
constexpr int32_t kArrayRowCount = static_cast<int32_t>(sizeof kArrayRows / sizeof kArrayRows[0]);

// An argument of Call: a value passed as the compiled code would pass it.
struct Arg {
  const RValue* v;
  Arg(const V& x) : v(&x.v) {}  // NOLINT(google-explicit-constructor)
};

// The runtime with the call layer's hooks and the array rows registered (at
// indices 0..47); built-ins are called by name through the table, the way
// compiled code calls them.
struct ArrayFixture : ScriptLinkFixture {
  void SetUp() override {
    ScriptLinkFixture::SetUp();
    for (const ArrayRow& row : kArrayRows) Builtin_Register(row.name, row.function, row.argumentCount);
  }

  // Calls a built-in by name into result, through the table as compiled code does.
  static void CallInto(V& result, const char* name, const std::vector<Arg>& args) {
    int32_t index = -1;
    ASSERT_TRUE(Function_FindByName(name, &index)) << name;
    std::vector<RValue*> pointers;
    for (const Arg& a : args) pointers.push_back(const_cast<RValue*>(a.v));
    Builtin_CallByIndex(nullptr, nullptr, result.v, static_cast<int>(pointers.size()), index, pointers.data());
  }
  static V Call(const char* name, const std::vector<Arg>& args) {
    V result;
    CallInto(result, name, args);
    return result;
  }
  // The message of the script error the call raises.
  static std::string Error(const char* name, const std::vector<Arg>& args) {
    return zqtest::ExpectScriptError([&] { Call(name, args); });
  }
};

}  // namespace arraytest
