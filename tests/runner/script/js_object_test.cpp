#include "runner/script/js_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/code_link.h"
#include "runner/script/convert.h"
#include "runner/script/exception.h"
#include "runner/script/method.h"
#include "runner/script/test_support.h"
#include "runner/script/weak_ref.h"

namespace {

using zqtest::ExpectScriptError;

RValue StructValue(ZQObjectBase* object) {
  RValue v;
  v.v64 = 0;
  v.obj = object;
  v.flags = 0;
  v.kind = KIND_STRUCT;
  return v;
}

RValue NewPlain() {
  RValue v = zqtest::Undefined();
  Struct_InitWithObjectPrototype(&v);
  return v;
}

void ReturnsTwelve(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_Free(r);
  RValue_InitReal(r, 12.0);
}
void ReturnsCustom(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_Free(r);
  RValue_InitString(r, "custom");
}
void ReturnsObject(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_Free(r);
  RValue_InitNewStruct(r);
}

struct CtorLog {
  ZQObjectBase* self = nullptr;
  CInstance* other = nullptr;
  int argc = -1;
  double first = 0;
} g_ctor;
void RecordingConstructor(RValue*, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  g_ctor.self = Self_AsObject(self);
  g_ctor.other = other;
  g_ctor.argc = argc;
  g_ctor.first = argc > 0 ? args[0].val : 0;
  g_ctor.self->SetMemberReal("x", g_ctor.first);
}

class JSObjectTest : public ScriptRuntimeFixture {
 protected:
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    ScriptRuntime_InstallHooks();
    JSObject_InstallHooks();
    Exception_Reset();
    g_ctor = CtorLog{};
  }
  void TearDown() override {
    Exception_Reset();
    ScriptRuntimeFixture::TearDown();
    RValue_SetStructToString(nullptr);
    Convert_SetStructToPrimitive(nullptr);
    Struct_SetNativeHooks(nullptr, nullptr, nullptr);
    WeakRef_SetPlainObjectInit(nullptr);
  }
  // Calls a built-in with the given values, which it releases afterwards
  // (pass fresh strings); returns the built-in's result.
  static RValue Call(BuiltinFunction f, std::vector<RValue> args, CInstance* self = nullptr,
                     CInstance* other = nullptr) {
    struct Release {
      std::vector<RValue>* values;
      ~Release() {
        for (RValue& v : *values) RValue_Free(&v);
      }
    } release{&args};
    RValue result = zqtest::Undefined();
    f(&result, self, other, static_cast<int32_t>(args.size()), args.data());
    return result;
  }
  static std::string Text(const RValue& v) { return zqtest::TextOf(v); }
};

// --- typeof, instanceof, new --------------------------------------------------------------------

TEST_F(JSObjectTest, TypeofNamesEveryKind) {
  RValue plain = NewPlain();
  RValue function = StructValue(Function_CreateNative(ReturnsTwelve, 0, false));
  RValue array = zqtest::Undefined();
  array = Call(F_JS_NewFKLArray, {});
  RValue null;
  null.v64 = 0;
  null.flags = 0;
  null.kind = KIND_NULL;
  const struct {
    RValue value;
    const char* text;
  } cases[] = {
      {zqtest::Number(1), "number"},     {zqtest::Int32(1), "number"},   {zqtest::Int64(1), "number"},
      {zqtest::Ref(3), "number"},        {zqtest::String("s"), "string"}, {zqtest::Undefined(), "undefined"},
      {zqtest::Unset(), "undefined"},    {function, "function"},         {plain, "object"},
      {StructValue(nullptr), "object"},  {null, "object"},               {zqtest::Bool(1), "boolean"},
      {array, "[[unknown]]"},            {zqtest::Ptr(nullptr), "[[unknown]]"},
  };
  for (const auto& c : cases) {
    RValue result = Call(F_JS_Typeof, {c.value});
    EXPECT_EQ(Text(result), c.text) << RValue_KindName(&c.value);
    RValue_Free(&result);
  }
}

TEST_F(JSObjectTest, InstanceofFollowsThePrototypeChainAndRefusesNonFunctions) {
  ZQObjectBase* ctor = Function_CreateNative(ReturnsTwelve, 0, true);
  RValue proto = NewPlain();
  ctor->SlotForId(0)[0] = StructValue(proto.obj);
  GC_RecordReference(ctor, proto.obj);
  RValue direct = NewPlain();
  RValue deep = NewPlain();
  RValue unrelated = NewPlain();
  Struct_LinkPrototypes(deep.obj, direct.obj, proto.obj);  // deep -> direct -> proto

  const RValue fn = StructValue(ctor);
  const struct {
    RValue value;
    bool expected;
  } results[] = {{direct, true}, {deep, true}, {unrelated, false}, {zqtest::Number(1), false}};
  for (const auto& c : results) {
    RValue r = Call(F_JS_Instanceof, {fn, c.value});
    EXPECT_EQ(r.Kind(), KIND_BOOL);
    EXPECT_EQ(r.val != 0.0, c.expected);
  }
  RValue nullObject = Call(F_JS_Instanceof, {StructValue(nullptr), direct});
  EXPECT_EQ(nullObject.Kind(), KIND_BOOL);
  EXPECT_EQ(nullObject.val, 0.0);

  ZQObjectBase* noHook = new CScriptRef();
  ZQObjectBase* noPrototype = Function_CreateNative(ReturnsTwelve, 0, true);
  const struct {
    RValue constructor;
    std::string message;
  } errors[] = {
      {zqtest::Number(3), "Trying to look for instances of something which isn't an object"},
      {NewPlain(), "Trying to find instances of something which isn't a function (2)"},
      {StructValue(noHook), "Trying to find instances of something which isn't a function (1)"},
      {StructValue(noPrototype), "Left-hand side of instanceof is not an object"},
  };
  for (const auto& e : errors)
    EXPECT_EQ(ExpectScriptError([&] { Call(F_JS_Instanceof, {e.constructor, direct}); }), e.message);
  // Unset operands are reference errors, reported with their text when no
  // interpreter handler takes them.
  EXPECT_EQ(ExpectScriptError([&] { Call(F_JS_Instanceof, {fn, zqtest::Unset()}); }),
            "Unable to find a handler for exception ReferenceError: lhs of instanceof does not exist\n\n");
  EXPECT_EQ(ExpectScriptError([&] { Call(F_JS_Instanceof, {zqtest::Unset(), direct}); }),
            "Unable to find a handler for exception ReferenceError: rhs of instanceof does not exist\n\n");
}

TEST_F(JSObjectTest, NewRefusesWhatCannotConstruct) {
  const RValue plainFunction = StructValue(Function_CreateNative(ReturnsTwelve, 0, false));
  EXPECT_EQ(ExpectScriptError([&] { Call(F_JS_NewFKLObject, {plainFunction}); }),
            "target function for 'new' must be a constructor");
  EXPECT_EQ(ExpectScriptError([&] { Call(F_JS_NewFKLObject, {NewPlain()}); }),
            "Trying to construct something that isn't a function");
  EXPECT_EQ(ExpectScriptError([&] { Call(F_JS_NewFKLObject, {zqtest::String("x")}); }),
            "Trying to construct something that isn't a function");
  EXPECT_EQ(ExpectScriptError([&] { Call(F_JS_New, {plainFunction}); }),
            "Trying to construct something that does not have a constructor");
  EXPECT_EQ(ExpectScriptError([&] { Call(F_JS_New, {NewPlain()}); }),
            "Trying to construct something that isn't a function");
  EXPECT_EQ(ExpectScriptError([&] { Call(F_JS_New, {zqtest::Number(2)}); }),
            "Trying to construct something which isn't an object");
}

TEST_F(JSObjectTest, NewRunsTheConstructorOnAFreshStruct) {
  RValue caller = NewPlain();
  const RValue ctor = StructValue(Function_CreateNative(RecordingConstructor, 0, true));
  RValue made = Call(F_JS_NewFKLObject, {ctor, zqtest::Number(4)}, Object_AsSelf(caller.obj));
  ASSERT_EQ(made.Kind(), KIND_STRUCT);
  EXPECT_EQ(g_ctor.self, made.obj);
  EXPECT_EQ(g_ctor.other, Object_AsSelf(caller.obj));
  EXPECT_EQ(g_ctor.argc, 1);
  EXPECT_EQ(RValue_AsReal(made.obj->FindMemberByName("x")), 4.0);
  EXPECT_STREQ(made.obj->className, "Object");

  // @@new@@ of a native constructor gives a plain struct.
  RValue plain = Call(F_JS_New, {ctor});
  ASSERT_EQ(plain.Kind(), KIND_STRUCT);
  EXPECT_EQ(plain.obj->prototype, JSObject_CreatePrototypes());
}

TEST_F(JSObjectTest, RebindingAnOldMethodToANewYoungStructIsSeenByAMinorCollection) {
  GC_SetAllocGeneration(4);
  auto* ctor = static_cast<CScriptRef*>(Function_CreateNative(RecordingConstructor, 0, true));
  JSObject_CreatePrototypes();
  GC_SetAllocGeneration(0);
  GC_AddToGlobalContainer(ctor);
  ctor->SetBoundSelf(ctor);  // bound: its self value is a struct

  RValue made = Call(F_JS_NewFKLObject, {StructValue(ctor), zqtest::Number(1)});
  ZQObjectBase* young = made.obj;
  ASSERT_NE(young, nullptr);
  EXPECT_EQ(ctor->boundSelf.obj, young);
  EXPECT_GE(GCGeneration_RememberedCount(0), 1);
  RValue garbage = NewPlain();  // control: nothing refers to it
  ZQObjectBase* unreferenced = garbage.obj;

  GC_Step(0);
  EXPECT_TRUE(GC_IsLive(young));
  EXPECT_FALSE(GC_IsLive(unreferenced));
  EXPECT_EQ(RValue_AsReal(young->FindMemberByName("x")), 1.0);
}

// --- Conversions of structs ------------------------------------------------------------------

TEST_F(JSObjectTest, StructsConvertThroughValueOfAndToString) {
  RValue withValueOf = NewPlain();
  withValueOf.obj->SetMemberObject("valueOf", Function_CreateNative(ReturnsTwelve, 0, false), PROPERTY_ALL);
  RValue withToString = NewPlain();
  withToString.obj->SetMemberObject("toString", Function_CreateNative(ReturnsCustom, 0, false), PROPERTY_ALL);
  RValue badValueOf = NewPlain();
  badValueOf.obj->SetMemberObject("valueOf", Function_CreateNative(ReturnsObject, 0, false), PROPERTY_ALL);

  // Numbers: valueOf only; none (or one giving an object) is NaN.
  EXPECT_EQ(RValue_ToReal(&withValueOf), 12.0);
  EXPECT_EQ(Arg_GetReal(&withValueOf, 0), 12.0);
  RValue n = zqtest::Undefined();
  EXPECT_EQ(JS_ToNumber(&n, &withValueOf, false), JS_OK);
  EXPECT_EQ(n.val, 12.0);
  EXPECT_EQ(JS_ToNumber(&n, &withToString, false), JS_OK);
  EXPECT_TRUE(std::isnan(n.val));
  EXPECT_EQ(JS_ToNumber(&n, &badValueOf, false), JS_OK);
  EXPECT_TRUE(std::isnan(n.val));

  // Texts: toString first, then valueOf.
  RValue s = zqtest::Undefined();
  EXPECT_EQ(JS_ToString(&s, &withToString), JS_OK);
  EXPECT_EQ(Text(s), "custom");
  RValue_Free(&s);
  EXPECT_EQ(Text(withToString), "custom");  // the value core's text form
  // A struct whose "toString" is not callable and whose valueOf gives no
  // primitive has no text.
  RValue broken = NewPlain();
  broken.obj->SetMemberReal("toString", 1, PROPERTY_ALL);
  broken.obj->SetMemberObject("valueOf", Function_CreateNative(ReturnsObject, 0, false), PROPERTY_ALL);
  EXPECT_EQ(JS_ToString(&s, &broken), JS_NO_PRIMITIVE);
  // Instances convert to their id; "Date" tries toString without a hint.
  RValue date = NewPlain();
  date.obj->className = "Date";
  date.obj->SetMemberObject("toString", Function_CreateNative(ReturnsCustom, 0, false), PROPERTY_ALL);
  RValue p = zqtest::Undefined();
  EXPECT_EQ(F_JS_ToPrimitive(&p, &date, -1), JS_OK);
  EXPECT_EQ(Text(p), "custom");
  RValue_Free(&p);
}

TEST_F(JSObjectTest, DefaultStructTextListsMembers) {
  RValue empty = NewPlain();
  EXPECT_EQ(Text(empty), "{  }");
  RValue one = NewPlain();
  one.obj->SetMemberReal("a", 1);
  EXPECT_EQ(Text(one), "{ a : 1 }");
  RValue undef = NewPlain();
  RValue u = zqtest::Undefined();
  undef.obj->SetMember("b", &u);
  EXPECT_EQ(Text(undef), "{ b : undefined }");
  RValue nested = NewPlain();
  nested.obj->SetMemberObject("self", nested.obj);
  EXPECT_EQ(Text(nested), "{ self : \"Warning: recursive struct found\" }");
  // A deleted member is skipped.
  RValue gone = NewPlain();
  gone.obj->SetMemberReal("c", 3, PROPERTY_CONFIGURABLE);
  RValue out = zqtest::Undefined();
  Struct_DeletePropertyHook(gone.obj, &out, "c", false);
  EXPECT_EQ(Text(gone), "{  }");
}

// --- Property model -----------------------------------------------------------------------------

TEST_F(JSObjectTest, DefinitionRespectsConfigurableAndWritable) {
  RValue o = NewPlain();
  RValue one = zqtest::Number(1);
  one.flags = PROPERTY_WRITABLE;  // writable, not configurable
  EXPECT_EQ(Struct_DefineProperty(o.obj, "p", &one, true), 1);
  RValue readOnly = zqtest::Number(1);
  readOnly.flags = 0;
  EXPECT_EQ(Struct_DefineProperty(o.obj, "p", &readOnly, true), 1);  // dropping writable is allowed
  RValue two = zqtest::Number(2);
  two.flags = 0;
  EXPECT_EQ(Struct_DefineProperty(o.obj, "p", &two, true), 2);  // value change of a frozen property
  EXPECT_EQ(Struct_DefineProperty(o.obj, "p", &two, false), 0);
  RValue configurable = zqtest::Number(1);
  configurable.flags = PROPERTY_CONFIGURABLE;
  EXPECT_EQ(Struct_DefineProperty(o.obj, "p", &configurable, true), 2);
  EXPECT_EQ(RValue_AsReal(o.obj->FindMemberByName("p")), 1.0);

  o.obj->flags &= ~OBJECT_FLAG_EXTENSIBLE;
  EXPECT_EQ(Struct_DefineProperty(o.obj, "q", &one, true), 2);
  EXPECT_FALSE(Struct_HasProperty(o.obj, "q"));
}

TEST_F(JSObjectTest, PutHonoursReadOnlyPrototypesAndAccessorSetters) {
  RValue base = NewPlain();
  RValue child = NewPlain();
  Struct_LinkPrototypes(child.obj, base.obj, nullptr);
  base.obj->SetMemberReal("ro", 5, 0);
  base.obj->SetMemberReal("rw", 5, PROPERTY_WRITABLE);
  EXPECT_FALSE(Struct_CanPut(child.obj, "ro"));
  EXPECT_TRUE(Struct_CanPut(child.obj, "rw"));
  EXPECT_TRUE(Struct_CanPut(child.obj, "fresh"));
  RValue nine = zqtest::Number(9);
  Struct_Put(child.obj, &nine, "ro", false);
  EXPECT_EQ(child.obj->FindMemberByName("ro"), nullptr);
  EXPECT_EQ(ExpectScriptError([&] { Struct_Put(child.obj, &nine, "ro", true); }), "NoMessage");
  Struct_Put(child.obj, &nine, "rw", false);  // a new own property shadows it
  RValue* own = child.obj->FindMemberByName("rw");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->val, 9.0);
  EXPECT_EQ(own->flags, PROPERTY_ALL);

  // An accessor pair: reads run the getter with the object as self.
  RValue pair = Call(F_JS_NewProperty, {zqtest::Undefined(),
                                        StructValue(Function_CreateNative(ReturnsTwelve, 0, false))});
  pair.flags = PROPERTY_CONFIGURABLE;
  EXPECT_EQ(Struct_DefineProperty(base.obj, "acc", &pair, true), 1);
  RValue got = zqtest::Undefined();
  Struct_GetProperty(child.obj, &got, "acc");
  EXPECT_EQ(got.Kind(), KIND_NUMBER);
  EXPECT_EQ(got.val, 12.0);
  // An inherited accessor leaves the decision to the setter: without one a
  // put changes nothing and makes no own member.
  EXPECT_TRUE(Struct_CanPut(child.obj, "acc"));
  Struct_Put(child.obj, &nine, "acc", true);
  EXPECT_EQ(child.obj->FindMemberByName("acc"), nullptr);
}

TEST_F(JSObjectTest, DeleteHandlesArrayIndicesAndNonConfigurableMembers) {
  RValue array = NewPlain();
  array.obj->className = "Array";
  ZQObjectBase* elements = GC_AllocObject(0, KIND_UNSET);
  RValue* slot1 = array.obj->SlotForId(1);
  *slot1 = StructValue(elements);
  GC_RecordReference(array.obj, elements);
  for (int i = 0; i < 3; ++i) {
    RValue v = zqtest::Number(10 + i);
    ASSERT_TRUE(ArrayObject_SetElement(elements, i, &v));
  }
  RValue out = zqtest::Undefined();
  Struct_DeletePropertyHook(array.obj, &out, "3", false);
  EXPECT_EQ(out.Kind(), KIND_BOOL);
  EXPECT_EQ(out.val, 0.0);
  Struct_DeletePropertyHook(array.obj, &out, "1", false);
  EXPECT_EQ(out.val, 1.0);
  EXPECT_EQ(elements->slots[1].Kind(), KIND_UNDEFINED);
  RValue got = zqtest::Undefined();
  RValue key = zqtest::Number(2);
  EXPECT_TRUE(ArrayLike_Get(&array, &key, &got));
  EXPECT_EQ(got.val, 12.0);
  // Writing past the end fills the gap with undefined.
  RValue v = zqtest::Number(5);
  EXPECT_TRUE(ArrayObject_SetElement(elements, 5, &v));
  EXPECT_EQ(elements->slotCount, 6u);
  EXPECT_EQ(elements->slots[4].Kind(), KIND_UNDEFINED);

  RValue o = NewPlain();
  o.obj->SetMemberReal("fixed", 1, 0);
  Struct_DeletePropertyHook(o.obj, &out, "fixed", false);
  EXPECT_EQ(out.val, 0.0);
  EXPECT_EQ(ExpectScriptError([&] { Struct_DeletePropertyHook(o.obj, &out, "fixed", true); }),
            "Trying to delete a non-configurable variable in a strict mode script.");
  Struct_DeletePropertyHook(o.obj, &out, "never_seen_name", false);
  EXPECT_EQ(out.val, 1.0);
}

TEST_F(JSObjectTest, LiteralsBuildStructsAndArrays) {
  RValue object = Call(F_JS_NewObject, {zqtest::String("a"), zqtest::Number(1), zqtest::String("b"),
                                        zqtest::String("x"), zqtest::String("dangling")});
  ASSERT_EQ(object.Kind(), KIND_STRUCT);
  RValue* a = object.obj->FindMemberByName("a");
  RValue* b = object.obj->FindMemberByName("b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->val, 1.0);
  EXPECT_EQ(a->flags, PROPERTY_ALL);
  EXPECT_EQ(Text(*b), "x");
  EXPECT_EQ(b->flags, PROPERTY_ALL);
  EXPECT_FALSE(object.obj->HasMember("dangling"));

  RValue empty = Call(F_JS_NewFKLArray, {});
  ASSERT_EQ(empty.Kind(), KIND_ARRAY);
  EXPECT_EQ(empty.arr->length, 0);
  RValue three = Call(F_JS_NewFKLArray, {zqtest::Number(1), zqtest::Number(2), zqtest::Number(3)});
  EXPECT_EQ(Text(three), "[ 1,2,3 ]");
  EXPECT_EQ(three.arr->refs, 2);
  RValue_Free(&empty);
  RValue_Free(&three);
}

TEST_F(JSObjectTest, RegistrationEntersTheBuiltinsInTheirFixedOrder) {
  Builtin_ClearAll();
  Register_JSObjectFunctions();
  const struct {
    const char* name;
    int32_t count;
  } expected[] = {
      {"@@NewFKLObject@@", 0}, {"@@NewFKLArray@@", 0}, {"@@This@@", 0},       {"@@Global@@", 0},
      {"@@try_hook@@", 2},     {"@@try_unhook@@", 0},  {"@@throw@@", 1},      {"@@finish_catch@@", 0},
      {"@@finish_finally@@", 0}, {"$PRINT", 1},        {"$FAIL", 1},          {"$ERROR", 1},
      {"ERROR", 1},            {"testFailed", 1},      {"@@typeof@@", 1},     {"@@new@@", 1},
      {"@@delete@@", 1},       {"exception_unhandled_handler", 1},            {"@@instanceof@@", 2},
      {"@@Null@@", 0},         {"@@NullObject@@", 0},  {"@@Other@@", 0},      {"@@GetInstance@@", 1},
      {"@@GlobalScope@@", 0},  {"@@NewObject@@", 0},   {"@@NewProperty@@", 0}, {"@@CopyStatic@@", 1},
  };
  ASSERT_EQ(Builtin_Count(), static_cast<int32_t>(std::size(expected)));
  for (int32_t i = 0; i < Builtin_Count(); ++i) {
    EXPECT_STREQ(Builtin_Entry(i)->name, expected[i].name);
    EXPECT_EQ(Builtin_Entry(i)->argumentCount, expected[i].count) << expected[i].name;
  }
  // The test built-ins report their argument as data, never as a format.
  int32_t fail = -1;
  ASSERT_TRUE(Function_FindByName("$ERROR", &fail));
  RValue text = zqtest::String("100% %s");
  EXPECT_EQ(ExpectScriptError([&] { Builtin_Entry(fail)->function(nullptr, nullptr, nullptr, 1, &text); }),
            "100% %s");
  RValue_Free(&text);
  Builtin_ClearAll();
}

// --- Conversions and comparisons -----------------------------------------------------------------

TEST_F(JSObjectTest, StringsToNumbers) {
  const struct {
    const char* text;
    bool wantInt64;
    uint32_t kind;
    double value;  // NaN: expect NaN
  } cases[] = {
      {" 0x1F ", false, KIND_NUMBER, 31},
      {"0x100000000", false, KIND_INT64, 4294967296.0},
      {"0x10", true, KIND_INT64, 16},
      {"0xZ", false, KIND_NUMBER, NAN},
      {"12abc", false, KIND_NUMBER, NAN},
      {"", false, KIND_NUMBER, 0},
      {" \t\n", false, KIND_NUMBER, 0},
      {"-Infinity", false, KIND_NUMBER, -INFINITY},
      {"Infinity ", false, KIND_NUMBER, INFINITY},
      {"-inf", false, KIND_NUMBER, NAN},
      {"\xC2\xA0 -1.5e2\xE2\x80\xA8", false, KIND_NUMBER, -150},
      {".5", false, KIND_NUMBER, 0.5},
      {"1e", false, KIND_NUMBER, NAN},
      {"1e999", false, KIND_NUMBER, INFINITY},
  };
  for (const auto& c : cases) {
    RValue s = zqtest::String(c.text);
    RValue out = zqtest::Undefined();
    EXPECT_EQ(JS_ToNumber(&out, &s, c.wantInt64), JS_OK);
    EXPECT_EQ(out.Kind(), c.kind) << c.text;
    const double got = out.Kind() == KIND_INT64 ? static_cast<double>(out.v64) : out.val;
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(got)) << c.text;
    else
      EXPECT_EQ(got, c.value) << c.text;
    RValue_Free(&s);
  }
}

TEST_F(JSObjectTest, NumbersToText) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1e21, "1e+21"},       {1.5e21, "1500000000000000000000"}, {0.000001, "0.000001"}, {1e-7, "1e-7"},
      {123.456, "123.456"},  {-0.5, "-0.5"},                     {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "0"},           {NAN, "NaN"},                       {-INFINITY, "-Infinity"},
      {1.2345e-10, "1.2345e-10"}, {100, "100"},
  };
  for (const auto& c : cases) {
    RValue n = zqtest::Number(c.value);
    RValue out = zqtest::Undefined();
    EXPECT_EQ(JS_ToString(&out, &n), JS_OK);
    EXPECT_EQ(Text(out), c.text) << c.value;
    RValue_Free(&out);
  }
  char tiny[4];
  EXPECT_FALSE(JS_NumberToText(tiny, 123.25, 0, sizeof tiny));
  RValue i64 = zqtest::Int64(INT64_MAX);
  RValue out = zqtest::Undefined();
  JS_ToString(&out, &i64);
  EXPECT_EQ(Text(out), "9223372036854775807");
  RValue_Free(&out);
}

TEST_F(JSObjectTest, IntegerConversionsWrapModulo2To32) {
  const struct {
    double value;
    double int32;
    double uint32;
  } cases[] = {
      {4294967295.5, -1, 4294967295},   {2147483648.0, -2147483648.0, 2147483648.0},
      {-1, -1, 4294967295},             {1e20, 1661992960, 1661992960},
      {NAN, 0, 0},                      {-INFINITY, 0, 0},
      {-2.7, -2, 4294967294},           {INFINITY, 0, 0},
  };
  for (const auto& c : cases) {
    RValue v = zqtest::Number(c.value);
    RValue a = zqtest::Undefined();
    RValue b = zqtest::Undefined();
    EXPECT_EQ(JS_ToInt32(&a, &v), JS_OK);
    EXPECT_EQ(JS_ToUint32(&b, &v), JS_OK);
    EXPECT_EQ(a.val, c.int32) << c.value;
    EXPECT_EQ(b.val, c.uint32) << c.value;
  }
}

TEST_F(JSObjectTest, EqualityAndOrdering) {
  RValue null;
  null.v64 = 0;
  null.flags = 0;
  null.kind = KIND_NULL;
  RValue boxed = NewPlain();
  boxed.obj->SetMemberObject("valueOf", Function_CreateNative(ReturnsTwelve, 0, false), PROPERTY_ALL);
  const struct {
    RValue a;
    RValue b;
    bool abstractEqual;
    bool strictEqual;
  } pairs[] = {
      {zqtest::Int32(1), zqtest::Number(1), true, true},
      {zqtest::String("1"), zqtest::Number(1), true, false},
      {zqtest::Bool(1), zqtest::Number(1), true, true},
      {null, zqtest::Undefined(), true, false},
      {zqtest::Number(NAN), zqtest::Number(NAN), false, false},
      {zqtest::Number(0.0), zqtest::Number(-0.0), true, true},
      {zqtest::String("ab"), zqtest::String("ab"), true, true},
      {boxed, zqtest::Number(12), true, false},
      {boxed, boxed, true, true},
      {zqtest::Int64(int64_t{1} << 60), zqtest::Int64((int64_t{1} << 60) + 1), false, false},
  };
  for (const auto& p : pairs) {
    RValue out = zqtest::Undefined();
    EXPECT_EQ(JS_AbstractEquals(&out, &p.a, &p.b), JS_OK);
    EXPECT_EQ(out.val != 0.0, p.abstractEqual) << RValue_KindName(&p.a) << " " << RValue_KindName(&p.b);
    EXPECT_EQ(JS_StrictEquals(&p.a, &p.b), p.strictEqual) << RValue_KindName(&p.a) << " " << RValue_KindName(&p.b);
  }
  EXPECT_FALSE(JS_SameValue(&pairs[0].a, &pairs[0].b));  // kinds differ

  const struct {
    RValue x;
    RValue y;
    int expected;  // 1 true, 0 false, -1 undefined
  } less[] = {
      {zqtest::String("ab"), zqtest::String("abc"), 1},  {zqtest::String("abc"), zqtest::String("ab"), 0},
      {zqtest::String("b"), zqtest::String("a\xC3\xA9"), 0}, {zqtest::String("\xC3\xA9"), zqtest::String("z"), 0},
      {zqtest::Number(1), zqtest::Number(NAN), -1},       {zqtest::Number(-INFINITY), zqtest::Number(-1e308), 1},
      {zqtest::String("10"), zqtest::Number(9), 0},       {zqtest::Number(0.0), zqtest::Number(-0.0), 0},
  };
  for (const auto& c : less) {
    RValue out = zqtest::Undefined();
    EXPECT_EQ(JS_AbstractLess(&out, &c.x, &c.y, true), JS_OK);
    if (c.expected < 0)
      EXPECT_EQ(out.Kind(), KIND_UNDEFINED);
    else
      EXPECT_EQ(out.val, c.expected) << Text(c.x) << " < " << Text(c.y);
  }
  for (const auto& p : pairs) {
    RValue a = p.a;
    RValue b = p.b;
    RValue_Free(&a);
    RValue_Free(&b);
  }
  for (const auto& c : less) {
    RValue x = c.x;
    RValue y = c.y;
    RValue_Free(&x);
    RValue_Free(&y);
  }
}

TEST_F(JSObjectTest, WhitespaceAndDigits) {
  for (uint32_t c : {0x09u, 0x0Du, 0x20u, 0xA0u, 0x2028u, 0x2029u, 0x3000u, 0xFEFFu, 0xE000u, 0x0903u})
    EXPECT_TRUE(JS_IsWhitespace(c)) << std::hex << c;
  for (uint32_t c : {0x41u, 0x30u, 0x85u, 0x0300u, 0x4E00u, 0x110000u}) EXPECT_FALSE(JS_IsWhitespace(c)) << std::hex << c;
  EXPECT_TRUE(JS_IsDigitOfRadix('f', 16));
  EXPECT_TRUE(JS_IsDigitOfRadix('Z', 36));
  EXPECT_FALSE(JS_IsDigitOfRadix('8', 8));
  EXPECT_TRUE(Double_IsNonFinite(NAN));
  EXPECT_FALSE(Double_IsNonFinite(1e308));
}

}  // namespace
