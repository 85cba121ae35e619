// Variable and struct built-ins: reads and writes by name and id, the
// internal-name error, set_pre/set_post, names in entry order, removal,
// struct_foreach, variable_clone of shared and cyclic parts, and statics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/script/array.h"
#include "runner/script/calls.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/method.h"
#include "runner/script/test_support.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/stdlib/variable/variable_builtins.h"

namespace {

using zqtest::Number;
using zqtest::String;

RValue StructValue(ZQObjectBase* object) {
  RValue v;
  v.v64 = 0;
  v.obj = object;
  v.flags = 0;
  v.kind = KIND_STRUCT;
  return v;
}

struct VariableBuiltinsTest : ScriptRuntimeFixture {
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    Variable_CreateGlobalObject(0);
  }
  void TearDown() override {
    for (RValue& v : owned_) RValue_Free(&v);
    owned_.clear();
    ScriptRuntimeFixture::TearDown();
  }

  ZQObjectBase* NewStruct() {
    RValue v;
    v.flags = 0;
    RValue_InitNewStruct(&v);
    owned_.push_back(v);  // keeps it alive (rooted through the test's values)
    GC_AddToGlobalContainer(v.obj);
    return v.obj;
  }

  // Calls fn with the arguments; the result is returned owned (the caller
  // frees it through Own).
  RValue Call(BuiltinFunction fn, std::vector<RValue> args, CInstance* self = nullptr) {
    RValue result = zqtest::CallBuiltin(fn, std::move(args), self, self);
    owned_.push_back(result);
    return result;
  }

  std::vector<RValue> owned_;
};

std::vector<std::string> Names(const RValue& array) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < array.arr->length; ++i) names.emplace_back(RValue_GetCString(&array.arr->elements[i]));
  return names;
}

TEST_F(VariableBuiltinsTest, GetOfAnUnusedNameMakesNoIdAndSetMakesTheHashId) {
  ZQObjectBase* s = NewStruct();
  EXPECT_EQ(Call(F_VariableInstanceGet, {StructValue(s), String("never_used_name")}).Kind(), KIND_UNDEFINED);
  EXPECT_EQ(Variable_FindId("never_used_name"), -1);
  EXPECT_EQ(Call(F_VariableInstanceExists, {StructValue(s), String("never_used_name")}).val, 0.0);

  Call(F_VariableInstanceSet, {StructValue(s), String("never_used_name"), Number(7)});
  const int32_t id = Variable_FindId("never_used_name");
  ASSERT_GE(id, VARIABLE_ID_SCRIPT_BASE);
  EXPECT_EQ(Call(F_VariableGetHash, {String("never_used_name")}).val, id);
  EXPECT_EQ(Call(F_StructGetFromHash, {StructValue(s), Number(id)}).val, 7.0);
  Call(F_StructSetFromHash, {StructValue(s), Number(id), Number(8)});
  EXPECT_EQ(Call(F_VariableInstanceGet, {StructValue(s), String("never_used_name")}).val, 8.0);
  EXPECT_EQ(Call(F_VariableInstanceExists, {StructValue(s), String("never_used_name")}).val, 1.0);
}

TEST_F(VariableBuiltinsTest, TargetsThatNameNothingReadUndefinedAndCountMinusOne) {
  const double noInstance = 123456;  // an instance id that does not exist
  EXPECT_EQ(Call(F_VariableInstanceGet, {Number(noInstance), String("hp")}).Kind(), KIND_UNDEFINED);
  EXPECT_EQ(Call(F_VariableInstanceNamesCount, {Number(noInstance)}).val, -1.0);
  EXPECT_EQ(Call(F_VariableInstanceGetNames, {Number(noInstance)}).arr->length, 0);
  zqtest::ExpectNoScriptError([&] { Call(F_VariableInstanceSet, {Number(noInstance), String("hp"), Number(1)}); });
  EXPECT_EQ(Call(F_VariableInstanceExists, {Number(noInstance), String("hp")}).val, 0.0);
}

TEST_F(VariableBuiltinsTest, InternalNamesAreRefused) {
  ZQObjectBase* s = NewStruct();
  for (BuiltinFunction fn : {F_VariableInstanceSet, F_VariableStructSetPre, F_VariableStructSetPost}) {
    EXPECT_EQ(zqtest::ExpectScriptError([&] { Call(fn, {StructValue(s), String("@@secret"), Number(1)}); }),
              "illegal to use internal names (names that start with @@)");
  }
}

TEST_F(VariableBuiltinsTest, SetPostReturnsTheOldValueAndSetPreTheNew) {
  ZQObjectBase* s = NewStruct();
  Call(F_VariableInstanceSet, {StructValue(s), String("n"), Number(5)});
  EXPECT_EQ(Call(F_VariableStructSetPost, {StructValue(s), String("n"), Number(6)}).val, 5.0);
  EXPECT_EQ(Call(F_VariableStructSetPre, {StructValue(s), String("n"), Number(9)}).val, 9.0);
  EXPECT_EQ(Call(F_VariableInstanceGet, {StructValue(s), String("n")}).val, 9.0);
  // A member that did not exist reads back as undefined before the write.
  EXPECT_EQ(Call(F_VariableStructSetPost, {StructValue(s), String("fresh"), Number(1)}).Kind(), KIND_UNDEFINED);
  // The global object goes the variable path.
  Call(F_VariableGlobalSet, {String("g_score"), Number(3)});
  const RValue global = StructValue(GC_GlobalObject());
  EXPECT_EQ(Call(F_VariableStructSetPost, {global, String("g_score"), Number(4)}).val, 3.0);
  EXPECT_EQ(Call(F_VariableGlobalGet, {String("g_score")}).val, 4.0);
  EXPECT_EQ(Call(F_VariableGlobalExists, {String("g_score")}).val, 1.0);
  EXPECT_EQ(Call(F_VariableGlobalExists, {String("g_missing")}).val, 0.0);
  // -5 names the global object as a target.
  EXPECT_EQ(Call(F_VariableInstanceGet, {Number(TARGET_GLOBAL), String("g_score")}).val, 4.0);
}

TEST_F(VariableBuiltinsTest, NamesComeInEntryOrderAndRemovalTakesOneOut) {
  ZQObjectBase* s = NewStruct();
  const char* added[] = {"zeta", "alpha", "mid", "beta", "omega", "gamma", "delta", "kappa", "lambda"};
  for (const char* name : added) Call(F_VariableInstanceSet, {StructValue(s), String(name), Number(1)});
  std::vector<std::string> entryOrder;
  for (int32_t i = 0; i < s->varMap->size; ++i)
    if (s->varMap->entries[i].hash > 0) entryOrder.emplace_back(Variable_GetName(s->varMap->entries[i].key));
  EXPECT_EQ(Names(Call(F_VariableInstanceGetNames, {StructValue(s)})), entryOrder);
  EXPECT_EQ(Call(F_VariableInstanceNamesCount, {StructValue(s)}).val, 9.0);

  const int32_t idOfMid = Variable_FindId("mid");
  EXPECT_GE(MemberMap_FindIndex(s->varMap, idOfMid), 0);
  Call(F_VariableStructRemove, {StructValue(s), String("mid")});
  Call(F_VariableStructRemove, {StructValue(s), String("not_a_member")});  // nothing happens
  EXPECT_EQ(MemberMap_FindIndex(s->varMap, idOfMid), -1);
  EXPECT_EQ(Call(F_VariableInstanceExists, {StructValue(s), String("mid")}).val, 0.0);
  EXPECT_EQ(Call(F_VariableInstanceNamesCount, {StructValue(s)}).val, 8.0);
  // Every remaining member is still found after the run shifted back.
  for (const char* name : added) {
    if (std::string(name) != "mid") {
      EXPECT_EQ(Call(F_VariableInstanceGet, {StructValue(s), String(name)}).val, 1.0) << name;
    }
  }
}

// The foreach callback records name=value pairs on this list.
std::vector<std::string> g_visits;
RValue& RecordVisit(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  if (argc == 2) g_visits.push_back(std::string(RValue_GetCString(args[0])) + "=" + zqtest::TextOf(*args[1]));
  return result;
}

TEST_F(VariableBuiltinsTest, ForeachVisitsOwnMembersAndRefusesNonStructs) {
  ZQObjectBase* parent = NewStruct();
  ZQObjectBase* s = NewStruct();
  s->prototype = parent;
  Call(F_VariableInstanceSet, {StructValue(parent), String("inherited"), Number(0)});
  Call(F_VariableInstanceSet, {StructValue(s), String("a"), Number(1)});
  Call(F_VariableInstanceSet, {StructValue(s), String("b"), Number(2)});
  RValue method;
  RValue_InitMethod(&method, RecordVisit, nullptr);
  owned_.push_back(method);
  g_visits.clear();
  RValue m2;
  RValue_InitCopy(&m2, &method);
  Call(F_StructForeach, {StructValue(s), m2});
  std::vector<std::string> expected;
  for (const std::string& name : Names(Call(F_VariableInstanceGetNames, {StructValue(s)})))
    expected.push_back(name + "=" + (name == "a" ? "1" : "2"));
  EXPECT_EQ(g_visits, expected);

  RValue m3;
  RValue_InitCopy(&m3, &method);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Call(F_StructForeach, {Number(100001), m3}); }),
            "struct_foreach :: argument 0 should be of type struct");
}

RValue& Noop(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

TEST_F(VariableBuiltinsTest, CloneKeepsSharedAndCyclicPartsAndRebindsOwnMethods) {
  ZQObjectBase* s = NewStruct();
  ZQObjectBase* shared = NewStruct();
  Call(F_VariableInstanceSet, {StructValue(s), String("self_ref"), StructValue(s)});
  Call(F_VariableInstanceSet, {StructValue(s), String("left"), StructValue(shared)});
  Call(F_VariableInstanceSet, {StructValue(s), String("right"), StructValue(shared)});
  RValue own;
  RValue_InitMethod(&own, Noop, s);
  Call(F_VariableInstanceSet, {StructValue(s), String("bound"), own});
  RValue foreign;
  RValue_InitMethod(&foreign, Noop, shared);
  Call(F_VariableInstanceSet, {StructValue(s), String("foreign"), foreign});
  RValue text = String("hello");
  Call(F_VariableInstanceSet, {StructValue(s), String("text"), text});

  const RValue copy = Call(F_VariableClone, {StructValue(s)});
  ASSERT_EQ(copy.Kind(), KIND_STRUCT);
  ASSERT_NE(copy.obj, s);
  auto member = [&](const RValue& of, const char* name) { return Call(F_VariableInstanceGet, {of, String(name)}); };
  EXPECT_EQ(member(copy, "self_ref").obj, copy.obj) << "a cycle stays a cycle in the copy";
  const RValue left = member(copy, "left");
  EXPECT_NE(left.obj, shared);
  EXPECT_EQ(left.obj, member(copy, "right").obj) << "a shared part stays shared";
  const RValue bound = member(copy, "bound");
  EXPECT_EQ(static_cast<CScriptRef*>(bound.obj)->boundSelf.obj, copy.obj);
  EXPECT_EQ(static_cast<CScriptRef*>(bound.obj)->compiledFunction, &Noop);
  EXPECT_EQ(member(copy, "foreign").obj, member(StructValue(s), "foreign").obj) << "other methods are shared";
  EXPECT_EQ(zqtest::TextOf(member(copy, "text")), "hello");

  // Depth 0 shares; depth 1 copies the top level only.
  EXPECT_EQ(Call(F_VariableClone, {StructValue(s), Number(0)}).obj, s);
  const RValue shallow = Call(F_VariableClone, {StructValue(s), Number(1)});
  EXPECT_NE(shallow.obj, s);
  EXPECT_EQ(member(shallow, "left").obj, shared);
}

TEST_F(VariableBuiltinsTest, CloneOfArraysCopiesElementsAndKeepsAliases) {
  RValue inner;
  inner.flags = 0;
  inner.kind = KIND_ARRAY;
  inner.arr = Array_Create();
  Array_Resize(inner.arr, 1);
  RValue_InitReal(&inner.arr->elements[0], 4);
  RValue outer;
  outer.flags = 0;
  outer.kind = KIND_ARRAY;
  outer.arr = Array_Create();
  Array_Resize(outer.arr, 2);
  RValue_InitCopy(&outer.arr->elements[0], &inner);
  RValue_InitCopy(&outer.arr->elements[1], &inner);
  RValue_Free(&inner);
  owned_.push_back(outer);
  RValue arg;
  RValue_InitCopy(&arg, &outer);
  const RValue copy = Call(F_VariableClone, {arg});
  ASSERT_EQ(copy.Kind(), KIND_ARRAY);
  ASSERT_NE(copy.arr, outer.arr);
  ASSERT_EQ(copy.arr->length, 2);
  EXPECT_NE(copy.arr->elements[0].arr, outer.arr->elements[0].arr);
  EXPECT_EQ(copy.arr->elements[0].arr, copy.arr->elements[1].arr);
  EXPECT_EQ(copy.arr->elements[0].arr->elements[0].val, 4.0);

  EXPECT_EQ(zqtest::ExpectScriptError([&] { Call(F_VariableClone, {zqtest::Unset()}); }), "STRING argument is unset");
}

TEST_F(VariableBuiltinsTest, StaticSetMakesMembersReadableThroughThePrototype) {
  ZQObjectBase* s = NewStruct();
  ZQObjectBase* statics = NewStruct();
  Call(F_VariableInstanceSet, {StructValue(statics), String("shared_count"), Number(11)});
  Call(F_StaticSet, {StructValue(s), StructValue(statics)});
  EXPECT_EQ(Call(F_StaticGet, {StructValue(s)}).obj, statics);
  EXPECT_EQ(Call(F_VariableInstanceGet, {StructValue(s), String("shared_count")}).val, 11.0);
  EXPECT_EQ(Call(F_VariableInstanceExists, {StructValue(s), String("shared_count")}).val, 1.0);
  // A loop back to the struct is refused.
  EXPECT_FALSE(zqtest::ExpectScriptError([&] { Call(F_StaticSet, {StructValue(statics), StructValue(s)}); }).empty());
  EXPECT_EQ(statics->prototype, nullptr);
  // A number naming no script gives undefined.
  EXPECT_EQ(Call(F_StaticGet, {Number(-7)}).Kind(), KIND_UNDEFINED);
}

TEST_F(VariableBuiltinsTest, RegistrationEntersEveryNameOnce) {
  Builtin_ClearAll();
  Register_VariableFunctions();
  EXPECT_EQ(Builtin_Count(), 29);
  int32_t id = -1;
  ASSERT_TRUE(Function_FindByName("struct_get", &id));
  const char* name = nullptr;
  BuiltinFunction fn = nullptr;
  int32_t count = 0;
  Builtin_GetEntry(id, &name, &fn, &count);
  EXPECT_EQ(fn, &F_VariableInstanceGet);
  EXPECT_EQ(count, 2);
  Builtin_ClearAll();
}

}  // namespace
