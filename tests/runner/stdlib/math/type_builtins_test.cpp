// The kind tests, kind and class names, conversions, character codes and
// weak references.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "math_test_support.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/js_object.h"
#include "runner/script/weak_ref.h"
#include "runner/script/world_seam.h"

namespace {

using mathtest::Call;
using mathtest::CallError;
using mathtest::IndexOf;
using mathtest::Num;
using mathtest::Obj;
using mathtest::Str;
using mathtest::Val;

RValue& ScriptBody(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

// Two scripts, "Vec" (a constructor) at id 100000 and "helper" at 100001,
// an object record "obj_player" and an instance of it.
struct TypeBuiltinsTest : MathFamilyFixture {
  CInstance* instance = nullptr;

  void SetUp() override {
    MathFamilyFixture::SetUp();
    World_Reset();
    InstanceIdMap_Clear();
    Instance_ResetPrototype();
    ScriptTable_Register("fkl_Script_Vec", ScriptBody);
    ScriptTable_Register("fkl_Script_helper", ScriptBody);
    BuildAndLink();
    const ScriptLoadRecord records[] = {
        {"Vec", static_cast<int32_t>(static_cast<uint32_t>(ScriptTable_Find("fkl_Script_Vec")) | 0x80000000u)},
        {"helper", ScriptTable_Find("fkl_Script_helper")}};
    Script_Load(records, 2);
    Script_Prepare();
    ObjectTable_Add(0, "obj_player", -1, OBJECT_VISIBLE);
    instance = new CInstance(0, 0, 100001, 0, false);
  }
  void TearDown() override {
    MathFamilyFixture::TearDown();  // frees every instance while the world still exists
    Instance_ResetPrototype();
    InstanceIdMap_Clear();
    World_Reset();
  }

  static ZQObjectBase* StructWithPrototypes(std::initializer_list<const char*> classNames) {
    ZQObjectBase* object = NewStruct();
    ZQObjectBase* link = object;
    for (const char* name : classNames) {
      link->prototype = NewStruct();
      link->prototype->className = name;
      link = link->prototype;
    }
    return object;
  }
  static Val NewMethod(int32_t index) { return Call("method", mathtest::Undef(), Num(index)); }
};

Val WithKindWord(uint32_t kind, double payload) {
  RValue v;
  v.val = payload;
  v.flags = 0;
  v.kind = kind;
  return Val(v);
}

// Every result of a kind test is a bool.
bool KindTest(const char* name, const Val& value) {
  const Val result = Call(name, value);
  EXPECT_EQ(result.Kind(), KIND_BOOL) << name;
  return result.Real() != 0;
}

bool IsInstanceof(const Val& value, const Val& constructor) {
  const Val result = Call("is_instanceof", value, constructor);
  EXPECT_EQ(result.Kind(), KIND_BOOL);
  return result.Real() != 0;
}

// An array value holding copies of the given values.
Val ArrayOf(std::initializer_list<const Val*> values) {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = KIND_ARRAY;
  v.arr = Array_Create();
  Array_Resize(v.arr, static_cast<int32_t>(values.size()));
  int i = 0;
  for (const Val* element : values) RValue_Assign(&v.arr->elements[i++], &element->v);
  return Val(v);
}

TEST_F(TypeBuiltinsTest, SingleKindTestsCompareTheWholeKindWord) {
  const char* tests[] = {"is_real", "is_string", "is_array", "is_ptr", "is_undefined",
                         "is_int32", "is_int64", "is_bool", "is_numeric"};
  const Val array = mathtest::Array({1});
  const Val ptr(zqtest::Ptr(nullptr));
  const Val ref(zqtest::Ref(100001));
  const struct {
    const char* label;
    const Val& value;
    const char* trueFor;  // one letter per test above: R S A P U 3 6 B N
  } cases[] = {
      {"number", Num(1), "RN"},
      {"string \"12\"", Str("12"), "S"},
      {"array", array, "A"},
      {"ptr", ptr, "P"},
      {"undefined", mathtest::Undef(), "U"},
      {"int32", mathtest::I32(5), "3N"},
      {"int64", mathtest::I64(5), "6N"},
      {"bool", mathtest::Bool(true), "BN"},
      {"ref", ref, "N"},
      {"struct", Obj(NewStruct()), ""},
      {"number with a flag bit above the kind", WithKindWord(0x01000000u, 1), "N"},
  };
  const char letters[] = "RSAPU36BN";
  for (const auto& c : cases) {
    for (size_t t = 0; t < sizeof tests / sizeof tests[0]; ++t) {
      const bool expected = std::string(c.trueFor).find(letters[t]) != std::string::npos;
      EXPECT_EQ(KindTest(tests[t], c.value), expected) << tests[t] << " of " << c.label;
    }
  }
}

TEST_F(TypeBuiltinsTest, StructAndMethodTests) {
  const Val plain = Obj(NewStruct());
  const Val method = NewMethod(FUNCTION_ID_SCRIPT_BASE + 1);
  const Val weak = Call("weak_ref_create", plain);
  const Val inst = Obj(instance);
  const Val empty = Obj(nullptr);
  EXPECT_TRUE(KindTest("is_struct", plain));
  EXPECT_TRUE(KindTest("is_struct", method));
  EXPECT_TRUE(KindTest("is_struct", weak));
  EXPECT_FALSE(KindTest("is_struct", inst));
  EXPECT_FALSE(KindTest("is_struct", empty));
  EXPECT_FALSE(KindTest("is_struct", Num(1)));

  EXPECT_TRUE(KindTest("is_method", method));
  EXPECT_FALSE(KindTest("is_method", plain));
  EXPECT_FALSE(KindTest("is_method", Num(0)));
}

TEST_F(TypeBuiltinsTest, IsCallableTakesMethodsBuiltinIndicesAndScriptIds) {
  const struct {
    Val value;
    bool expected;
  } cases[] = {
      {Num(0), true},
      {mathtest::Bool(true), true},  // read as 1
      {Num(Builtin_Count() - 1), true},
      {Num(Builtin_Count()), false},
      {Num(99999), false},
      {Num(-1), false},
      {mathtest::I64(FUNCTION_ID_SCRIPT_BASE + 1), true},
      {Num(FUNCTION_ID_SCRIPT_BASE + 2), false},
      {Str("0"), false},
      {Obj(NewStruct()), false},
  };
  for (const auto& c : cases) EXPECT_EQ(KindTest("is_callable", c.value), c.expected) << zqtest::TextOf(c.value.v);
  EXPECT_TRUE(KindTest("is_callable", NewMethod(FUNCTION_ID_SCRIPT_BASE)));
}

TEST_F(TypeBuiltinsTest, IsNanAndIsInfinityNeverReportAndRestoreTheReportersFlags) {
  const Val array = mathtest::Array({});
  const struct {
    const char* label;
    const Val& value;
    bool nan;
    bool infinity;
  } cases[] = {
      {"\"abc\"", Str("abc"), true, false},
      {"\"12\"", Str("12"), false, false},
      {"\"\"", Str(""), true, false},
      {"undefined", mathtest::Undef(), true, false},
      {"array", array, true, false},
      {"struct", Obj(NewStruct()), true, false},
      {"int32 5", mathtest::I32(5), false, false},
      {"NaN", Num(std::nan("")), true, false},
      {"-infinity", Num(-std::numeric_limits<double>::infinity()), false, true},
      {"unset", mathtest::Unset(), false, false},
      {"ptr", Val(zqtest::Ptr(nullptr)), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    zqtest::ExpectNoScriptError([&] {
      EXPECT_EQ(KindTest("is_nan", c.value), c.nan);
      EXPECT_EQ(KindTest("is_infinity", c.value), c.infinity);
    });
    EXPECT_FALSE(Error_State().errorsSuppressed);
    EXPECT_FALSE(Error_State().errorWhileSuppressed);
  }
  // An outer suppression and its error flag survive the inner one.
  Error_State().errorsSuppressed = true;
  Error_State().errorWhileSuppressed = true;
  KindTest("is_infinity", mathtest::Unset());
  EXPECT_TRUE(Error_State().errorsSuppressed);
  EXPECT_TRUE(Error_State().errorWhileSuppressed);
  Error_State().errorsSuppressed = false;
  Error_State().errorWhileSuppressed = false;
}

TEST_F(TypeBuiltinsTest, TypeofNamesTheKind) {
  const Val array = mathtest::Array({});
  const struct {
    const Val& value;
    const char* expected;
  } cases[] = {
      {Num(1), "number"},           {Str("x"), "string"},          {array, "array"},
      {mathtest::Undef(), "undefined"}, {Obj(NewStruct()), "struct"}, {NewMethod(FUNCTION_ID_SCRIPT_BASE), "method"},
      {mathtest::I32(1), "int32"},  {mathtest::I64(1), "int64"},   {mathtest::Bool(false), "bool"},
  };
  for (const auto& c : cases) EXPECT_EQ(Call("typeof", c.value).Text(), c.expected);
  EXPECT_EQ(CallError("typeof", mathtest::Unset()), "typeof : argument is unset");
}

TEST_F(TypeBuiltinsTest, InstanceofNamesWhatKindOfObjectAStructIs) {
  ZQObjectBase* own = NewStruct();
  own->className = "Own";
  ZQObjectBase* nameless = NewStruct();
  nameless->className = nullptr;
  ZQObjectBase* global = NewStruct();
  global->className = nullptr;
  ZQObjectBase* savedGlobal = GC_GlobalObject();
  GC_SetGlobalObject(global);

  const Val method = NewMethod(FUNCTION_ID_SCRIPT_BASE);
  const Val weak = Call("weak_ref_create", Obj(own));
  const struct {
    const char* label;
    Val value;
    const char* expected;  // null: undefined
  } cases[] = {
      {"constructed", Obj(StructWithPrototypes({"fkl_Script_Vec"})), "Vec"},
      {"prototype name without prefix", Obj(StructWithPrototypes({"Vec"})), "Vec"},
      {"anonymous", Obj(StructWithPrototypes({"___struct___12"})), "struct"},
      {"anonymous with prefix", Obj(StructWithPrototypes({"fkl_Script____struct___3"})), "struct"},
      {"own class name", Obj(own), "Own"},
      {"no name", Obj(nameless), "<unknown>"},
      {"global", Obj(global), "global"},
      {"instance", Obj(instance), "instance"},
      {"method", method, "function"},
      {"weak reference", weak, "weakref"},
      {"accessor", Obj(Accessor_Create(nullptr, nullptr)), "accessor"},
      {"number", Num(3), nullptr},
      {"struct without object", Obj(nullptr), nullptr},
  };
  for (const auto& c : cases) {
    const Val result = Call("instanceof", c.value);
    if (c.expected == nullptr) {
      EXPECT_EQ(result.Kind(), KIND_UNDEFINED) << c.label;
    } else {
      EXPECT_EQ(result.Text(), c.expected) << c.label;
    }
  }
  EXPECT_EQ(CallError("instanceof", Num(1), Num(2)), "too many arguments to instanceof");
  GC_SetGlobalObject(savedGlobal);
}

TEST_F(TypeBuiltinsTest, IsInstanceofMatchesPrototypesInstancesAndKindNames) {
  Builtin_Register("obj_player", F_Abs, 0);  // a built-in whose name is the object's
  Builtin_Register("function", F_Abs, 0);
  const Val vecMethod = NewMethod(FUNCTION_ID_SCRIPT_BASE);
  const Val vecId = Num(FUNCTION_ID_SCRIPT_BASE);
  // Vec's code index is small: below the built-in count it names a built-in.
  const Val vecCode = Num(ScriptTable_Find("fkl_Script_Vec"));
  const Val derived = Obj(StructWithPrototypes({"Base", "Vec"}));
  const Val selfNamed = Obj(NewStruct());
  selfNamed.v.obj->className = "Vec";
  selfNamed.v.obj->prototype = nullptr;

  const struct {
    const char* label;
    const Val& value;
    const Val& constructor;
    bool expected;
  } cases[] = {
      {"prototype chain, by method", derived, vecMethod, true},
      {"prototype chain, by script id", derived, vecId, true},
      {"a low index names a built-in first", derived, vecCode, false},
      {"not the struct itself", selfNamed, vecId, false},
      {"other script", derived, Num(FUNCTION_ID_SCRIPT_BASE + 1), false},
      {"missing script", derived, Num(FUNCTION_ID_SCRIPT_BASE + 9), false},
      {"-1", derived, Num(-1), false},
      {"bit 24", derived, Num(1 << 24), false},
      {"plain struct as constructor", derived, Obj(NewStruct()), false},
      {"instance by its object's name", Obj(instance), Num(IndexOf("obj_player")), true},
      {"instance, other name", Obj(instance), vecId, false},
      {"method is a function", vecMethod, Num(IndexOf("function")), true},
      {"number", Num(3), vecId, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsInstanceof(c.value, c.constructor), c.expected) << c.label;
}

TEST_F(TypeBuiltinsTest, ConversionsGoThroughTheConversionRoutines) {
  EXPECT_EQ(Call("real", Str("12.5")).Real(), 12.5);
  EXPECT_EQ(Call("real", mathtest::I64(7)).Kind(), KIND_NUMBER);
  EXPECT_EQ(CallError("real", Str("abc")), "unable to convert string \"abc\" to number");
  const Val truth = Call("bool", Num(0.6));
  EXPECT_EQ(truth.Kind(), KIND_BOOL);
  EXPECT_EQ(truth.Real(), 1);
  EXPECT_EQ(Call("bool", Num(0.5)).Real(), 0);
  const Val big = Call("int64", Num(3.9));
  ASSERT_EQ(big.Kind(), KIND_INT64);
  EXPECT_EQ(big.v.v64, 3);
  EXPECT_EQ(CallError("int64", mathtest::Array({1})), "INT64 argument is array");
  const Val pointer = Call("ptr", Str("ff"));  // hexadecimal
  ASSERT_EQ(pointer.Kind(), KIND_PTR);
  EXPECT_EQ(pointer.v.v64, 255);
}

TEST_F(TypeBuiltinsTest, CharacterCodes) {
  const struct {
    double code;
    const char* expected;
  } chr[] = {{65, "A"},
             {0xE9, "\xC3\xA9"},
             {0x20AC, "\xE2\x82\xAC"},
             {0x1F600, "\xF0\x9F\x98\x80"},
             {0, ""},
             {0x7FFFFFFF, "\xF7\xBF\xBF\xBF"}};  // bits above 20 dropped
  for (const auto& c : chr) EXPECT_EQ(Call("chr", Num(c.code)).Text(), c.expected) << c.code;
  EXPECT_EQ(Call("ansi_char", Num(0x141)).Text(), "A");
  EXPECT_EQ(Call("ansi_char", Num(256)).Text(), "");

  const struct {
    Val text;
    double expected;
  } ord[] = {{Str("A"), 65},       {Str("\xE2\x82\xAC!"), 0x20AC}, {Str("\xF0\x9F\x98\x80"), 0x1F600},
             {Str(""), 0},         {Num(65), '6'}};
  for (const auto& c : ord) EXPECT_EQ(Call("ord", c.text).Real(), c.expected) << zqtest::TextOf(c.text.v);
  Call("ord", Str("\xF0\x9F"));  // a character cut short: nothing past the text is read
  EXPECT_EQ(Call("zqAsm", Str("nop")).Kind(), KIND_UNDEFINED);
}

TEST_F(TypeBuiltinsTest, BuiltinMethodsCallThroughTheTable) {
  const Val abs = Call("method", mathtest::Undef(), Num(IndexOf("abs")));
  ASSERT_TRUE(KindTest("is_method", abs));
  Val args = mathtest::Array({-4});
  EXPECT_EQ(Call("method_call", abs, args).Real(), 4);
  EXPECT_EQ(Call("method_get_index", abs).Real(), IndexOf("abs"));
}

// Weak references to one struct kept alive and one whose target the
// collector has taken.
struct WeakRefBuiltinsTest : MathFamilyFixture {
  ZQObjectBase* kept = nullptr;
  Val keptRef;
  Val lostRef;

  void SetUp() override {
    MathFamilyFixture::SetUp();
    kept = NewStruct();
    GC_PushRootObject(kept);
    Store(&keptRef, Call("weak_ref_create", Obj(kept)));
    Store(&lostRef, Call("weak_ref_create", Obj(NewStruct())));
    GC_PushRoot(&keptRef.v);
    GC_PushRoot(&lostRef.v);
    GC_Step(0);
  }
  void TearDown() override {
    GC_PopRoots(3);
    RValue_Free(&keptRef.v);
    RValue_Free(&lostRef.v);
    MathFamilyFixture::TearDown();
  }
  static void Store(Val* into, const Val& from) { RValue_Assign(&into->v, &from.v); }
};

TEST_F(WeakRefBuiltinsTest, AliveIsABoolWhileTheReferenceExistsAndTurnsFalseWithItsTarget) {
  ASSERT_EQ(keptRef.Kind(), KIND_STRUCT);
  EXPECT_EQ(keptRef.v.obj->objectKind, OBJECT_KIND_WEAKREF);
  EXPECT_TRUE(KindTest("weak_ref_alive", keptRef));
  EXPECT_FALSE(KindTest("weak_ref_alive", lostRef)) << "false, not undefined, once the target is gone";
  EXPECT_EQ(Call("weak_ref_alive", Obj(kept)).Kind(), KIND_UNDEFINED);
  EXPECT_EQ(Call("weak_ref_alive", Num(1)).Kind(), KIND_UNDEFINED);
}

TEST_F(WeakRefBuiltinsTest, AnyAliveLooksAtTheSelectedRangeOfWeakReferences) {
  const Val n0 = Num(0), n1 = Num(1), n2 = Num(2), n5 = Num(5), minus1 = Num(-1), huge = Num(2147483647);
  const Val lostThenKept = ArrayOf({&lostRef, &keptRef});
  const Val deadOnly = ArrayOf({&lostRef, &lostRef});
  const Val withNumber = ArrayOf({&keptRef, &n5});
  const struct {
    const char* label;
    std::vector<const Val*> args;
    int expected;  // 1 true, 0 false, -1 undefined
  } cases[] = {
      {"one alive", {&lostThenKept}, 1},
      {"none alive", {&deadOnly}, 0},
      {"a number among them", {&withNumber}, -1},
      {"from offset 1", {&lostThenKept, &n1}, 1},
      {"offset 0, length 1", {&lostThenKept, &n0, &n1}, 0},
      {"negative offset shortens the length", {&lostThenKept, &minus1, &n2}, 0},
      {"negative offset reaching past the end", {&lostThenKept, &minus1, &n5}, 1},
      {"offset at the end", {&lostThenKept, &n2}, -1},
      {"length 0", {&lostThenKept, &n0, &n0}, -1},
      {"the number skipped", {&withNumber, &n0, &n1}, 1},
      {"huge length", {&lostThenKept, &n1, &huge}, 1},
  };
  for (const auto& c : cases) {
    const Val result = mathtest::CallArgs("weak_ref_any_alive", c.args);
    if (c.expected < 0) {
      EXPECT_EQ(result.Kind(), KIND_UNDEFINED) << c.label;
    } else {
      EXPECT_EQ(result.Kind(), KIND_BOOL) << c.label;
      EXPECT_EQ(result.Real(), c.expected) << c.label;
    }
  }
}

TEST_F(WeakRefBuiltinsTest, WrongArgumentsReport) {
  const Val empty = mathtest::Array({});
  EXPECT_EQ(CallError("weak_ref_create"), "incorrect number of arguments to weak_ref_create");
  EXPECT_EQ(CallError("weak_ref_create", Num(1), Num(2)), "incorrect number of arguments to weak_ref_create");
  EXPECT_EQ(CallError("weak_ref_create", Num(1)), "invalid argument passed to weak_ref_create");
  EXPECT_EQ(CallError("weak_ref_create", Obj(nullptr)), "invalid argument passed to weak_ref_create");
  EXPECT_EQ(CallError("weak_ref_alive"), "incorrect number of arguments to weak_ref_alive");
  EXPECT_EQ(CallError("weak_ref_any_alive"), "incorrect number of arguments to weak_ref_any_alive");
  EXPECT_EQ(CallError("weak_ref_any_alive", empty, Num(0), Num(0), Num(0)),
            "incorrect number of arguments to weak_ref_any_alive");
  EXPECT_EQ(CallError("weak_ref_any_alive", keptRef), "first argument to weak_ref_any_alive is not an array");
  EXPECT_EQ(CallError("weak_ref_any_alive", empty), "array passed to weak_ref_any_alive is invalid");
}

}  // namespace
