// The examples of docs/scripting.md, compiled and run: scripts, events,
// constructors with statics, method values, with and try/catch written with
// the C++ scripting layer (calling real built-ins by name), bound through a
// link record as the loader binds the game's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runner/script/builtins.h"
#include "runner/script/code.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/js_object.h"
#include "runner/script/script.h"
#include "runner/script/script_api.h"
#include "runner/script/variable_names.h"
#include "runner/script/world_seam.h"
#include "runner/stdlib/math/math_builtins.h"
#include "runner/stdlib/variable/variable_builtins.h"
#include "runner/script/test_support.h"

using zq::Arg;
using zq::Obj;
using zq::Return;
using zq::Value;

// --- The examples ---------------------------------------------------------------------------

ZQ_VAR(hp);
ZQ_VAR(x);
ZQ_VAR(y);
ZQ_VAR(count);
ZQ_VAR(length_squared);
ZQ_FUNC(test_clamp);

// A script: two arguments in, one value out.
ZQ_SCRIPT(add_scaled) {
  ZQ_LINE(3);
  Value a = Arg(argc, argv, 0);
  Value b = Arg(argc, argv, 1);
  return Return(result, a + b * 2);
}

// An object event: every Step, the instance loses 1 hp, never below 0.
ZQ_EVENT(oHero, Step, 0) {
  Obj me(self);
  me[zqv_hp] = zq::Call(zqf_test_clamp, self, other, me[zqv_hp] - 1, 0, 100);
}

// A constructor: new Vec2(x, y) runs it with the new struct as self. Its
// statics (shared by every Vec2) live on the constructor's function object,
// which is the prototype of every struct it makes.
ZQ_SCRIPT(Vec2) {
  Obj me(self);
  me[zqv_x] = Arg(argc, argv, 0);
  me[zqv_y] = Arg(argc, argv, 1);
  return result;
}
// A static method of Vec2: self is the Vec2 it is called on.
ZQ_SCRIPT(Vec2_length_squared) {
  Obj me(self);
  Value x = me[zqv_x], y = me[zqv_y];
  return Return(result, x * x + y * y);
}

// with (oCounter) count += 1;
ZQ_SCRIPT(count_all) {
  zq::With(self, other, Value(2), [&] { zq::Of(self)[zqv_count] += 1; });
  return result;
}

// Three calls deep, the innermost fails; the outermost catches.
ZQ_SCRIPT(fail_inner) {
  ZQ_LINE(30);
  Value list = Value::NewArray();
  return Return(result, list - 1);  // an array has no subtraction
}
ZQ_SCRIPT(fail_middle) {
  ZQ_LINE(20);
  zq::CallScript(fkl_Script_fail_inner, self, other);
  return result;
}
ZQ_SCRIPT(catch_outer) {
  ZQ_LINE(10);
  zq::Try([&] { zq::CallScript(fkl_Script_fail_middle, self, other); },
          [&](Value& e) { zq::Return(result, e); });
  return result;
}

// A direct call two levels down throws; the outer script catches it and
// notes, in its handler, which frame is on top and which array owner is in
// force. The middle script runs with the outer's other as its self, so the
// three owners differ.
struct SeenInHandler {
  const char* frame = nullptr;
  int line = -1;
  int64_t owner = -1;
};
SeenInHandler g_seenInHandler;
ZQ_SCRIPT(owner_inner) {
  ZQ_LINE(41);
  Value list = Value::NewArray();
  return Return(result, list - 1);
}
ZQ_SCRIPT(owner_middle) {
  ZQ_LINE(31);
  zq::CallScript(fkl_Script_owner_inner, self, other);
  return result;
}
ZQ_SCRIPT(owner_outer) {
  ZQ_LINE(21);
  zq::Try([&] { zq::CallScript(fkl_Script_owner_middle, other, self); },
          [&](Value&) {
            g_seenInHandler = {StackTrace_Top()->name, StackTrace_Top()->line, ArrayOwner_Get()};
          });
  return result;
}

// w = weak_ref_create(argument0); return w.ref (or w.ref[0], which is refused:
// "ref" is a property, not an array).
ZQ_VAR(ref);
ZQ_FUNC(weak_ref_create);
ZQ_FUNC(static_set);
ZQ_FUNC(variable_struct_remove);
ZQ_SCRIPT(weak_target) {
  Value w = zq::Call(zqf_weak_ref_create, self, other, Arg(argc, argv, 0));
  return Return(result, zq::Of(w)[zqv_ref]);
}
ZQ_SCRIPT(weak_target_indexed) {
  Value w = zq::Call(zqf_weak_ref_create, self, other, Arg(argc, argv, 0));
  return Return(result, zq::Of(w)[zqv_ref].At(0));
}

// A function asset: the script, and top-level code binding global.twice to it.
ZQ_FUNCTION_ASSET(twice) { return Return(result, Value(Arg(argc, argv, 0)) * 2); }
ZQ_VAR(twice);
// Top-level code of a plain asset: it runs with the global object as self.
ZQ_VAR(asset_default);
ZQ_GLOBAL_SCRIPT(defaults) {
  zq::Of(self)[zqv_asset_default] = 42;
  return result;
}

// --- The tests ----------------------------------------------------------------------------------

namespace {

void TestClamp(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  double v = Arg_GetReal(args, 0), lo = Arg_GetReal(args, 1), hi = Arg_GetReal(args, 2);
  RValue_AssignReal(result, v < lo ? lo : (v > hi ? hi : v));
}

struct ScriptingTest : ScriptRuntimeFixture {
  CRoom room;

  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    World_Reset();
    InstanceIdMap_Clear();
    Instance_ResetPrototype();
    Room_SetCurrent(&room);
    BuiltinVariable_Register("x");  // instances' built-in variables come first
    BuiltinVariable_Register("y");
    Builtin_Register("test_clamp", TestClamp, 3);
    Builtin_Register("weak_ref_create", F_WeakRefCreate, 1);
    Register_VariableFunctions();  // static_set, variable_struct_remove
    Register_JSObjectFunctions();
    // A bound record keeps its id; each test binds afresh against its own
    // name table, which the runtime also uses for names it makes itself.
    for (VarRef** ref = zq::LinkedVariables(); *ref != nullptr; ++ref) (*ref)->id = -1;
    ASSERT_EQ(zq::LinkCompiledCode(0, 0), CODELINK_OK) << CodeLink_LastError();
  }
  void TearDown() override {
    ScriptRuntimeFixture::TearDown();
    Instance_ResetPrototype();
    InstanceIdMap_Clear();
    World_Reset();
    Script_Clear();
    Builtin_ClearAll();
    BuiltinVariable_ClearAll();
  }
};

TEST_F(ScriptingTest, ReferenceRecordsAreBoundByName) {
  EXPECT_EQ(zqv_x.id, BuiltinVariable_Find("x"));
  EXPECT_GE(zqv_hp.id, VARIABLE_ID_SCRIPT_BASE);
  EXPECT_EQ(zqf_test_clamp.index, 0);
  // Every table entry's code index names its own function.
  for (int32_t i = 0; i < ScriptTable_Count(); ++i) {
    const ScriptTableEntry& e = ScriptTable_Entries()[i];
    EXPECT_EQ(ScriptTable_Find(e.name), i);
    if (e.ref != nullptr) {
      EXPECT_EQ(e.ref->id, SCRIPT_ID_BASE + i) << e.name;
    }
  }
}

TEST_F(ScriptingTest, ScriptCallsAndArithmetic) {
  Value r = zq::CallScript(fkl_Script_add_scaled, nullptr, nullptr, 1, 2.5);
  EXPECT_EQ(r.Real(), 6.0);
  // A string times a number is refused; the error passes through the script.
  EXPECT_EQ(zqtest::ExpectScriptError([] { zq::CallScript(fkl_Script_add_scaled, nullptr, nullptr, Value("ab"), Value("c")); }),
            "invalid type for *= lhs=c (type=1), rhs=2 (type=0)");
  EXPECT_EQ(StackTrace_Top(), nullptr) << "the frame is popped";
}

TEST_F(ScriptingTest, EventReadsAndWritesMembersAndCallsABuiltin) {
  ObjectTable_Add(0, "oHero", -1, 0);
  auto* hero = new CInstance(0, 0, 100001, 0, true);
  room.AddInstance(hero);
  zq::Of(hero)[zqv_hp] = 2;
  for (int i = 0; i < 3; ++i) fkl_Object_oHero_Step_0(hero, hero);
  EXPECT_EQ(Value(zq::Of(hero)[zqv_hp]).Real(), 0.0);
}

TEST_F(ScriptingTest, ConstructorSharesItsStatics) {
  const int32_t index = ScriptTable_Find("fkl_Script_Vec2");
  ScriptLoadRecord records[] = {{"Vec2", index | INT32_MIN}};
  Script_Init();
  Script_Load(records, 1);
  // The statics: a method on the constructor's function object.
  ZQObjectBase* statics = Script_GetFunctionObject(SCRIPT_ID_BASE);
  ASSERT_NE(statics, nullptr);
  Value lengthSquared = zq::MakeMethod(fkl_Script_Vec2_length_squared);
  statics->SetMember("length_squared", &lengthSquared);

  int32_t newId = -1;
  ASSERT_TRUE(Function_FindByName("@@NewFKLObject@@", &newId));
  FuncRef newObject{"@@NewFKLObject@@", newId};
  Value v = zq::Call(newObject, nullptr, nullptr, Value(SCRIPT_ID_BASE), 3, 4);
  ASSERT_TRUE(v.IsStruct());
  EXPECT_EQ(Value(zq::Of(v)[zqv_x]).Real(), 3.0);
  Value method = zq::Of(v)[zqv_length_squared];
  EXPECT_EQ(zq::CallMethod(method, Object_AsSelf(v.Object()), nullptr).Real(), 25.0);
}

TEST_F(ScriptingTest, MethodValuesBoundAndUnbound) {
  Value point = Value::NewStruct();
  zq::Of(point)[zqv_x] = 1;
  zq::Of(point)[zqv_y] = 2;
  Value bound = zq::MakeMethod(fkl_Script_Vec2_length_squared, point.Object());
  EXPECT_EQ(zq::CallMethod(bound, nullptr, nullptr).Real(), 5.0) << "bound: runs with its struct";
  Value other = Value::NewStruct();
  zq::Of(other)[zqv_x] = 3;
  zq::Of(other)[zqv_y] = 0;
  Value unbound = zq::MakeMethod(fkl_Script_Vec2_length_squared);
  EXPECT_EQ(zq::CallMethod(unbound, Object_AsSelf(other.Object()), nullptr).Real(), 9.0);
}

TEST_F(ScriptingTest, WithVisitsTheObjectsInstancesAndRestoresSelf) {
  ObjectTable_Add(2, "oCounter", -1, 0);
  std::vector<CInstance*> made;
  for (int i = 0; i < 3; ++i) {
    made.push_back(new CInstance(0, 0, 100010 + i, 2, true));
    room.AddInstance(made.back());
    zq::Of(made.back())[zqv_count] = 0;
  }
  Value caller = Value::NewStruct();
  CInstance* self = Object_AsSelf(caller.Object());
  fkl_Script_count_all(self, nullptr, *std::make_unique<Value>(), 0, nullptr);
  for (CInstance* inst : made) EXPECT_EQ(Value(zq::Of(inst)[zqv_count]).Real(), 1.0);
  EXPECT_EQ(Value(zq::Of(caller)[zqv_count]).IsUndefined(), true) << "the caller is not visited";
}

TEST_F(ScriptingTest, TryCatchGetsTheErrorStructWithThreeFrames) {
  Value e = zq::CallScript(fkl_Script_catch_outer, nullptr, nullptr);
  ASSERT_TRUE(e.IsStruct());
  Value message = *e.Object()->FindMemberByName("message");
  EXPECT_NE(std::string(message.Text()).find("invalid type for -= lhs=[  ] (type=2)"), std::string::npos) << message.Text();
  Value stack = *e.Object()->FindMemberByName("stacktrace");
  ASSERT_TRUE(stack.IsArray());
  ASSERT_EQ(stack.arr->length, 3);
  EXPECT_STREQ(RValue_GetCString(&stack.arr->elements[0]), "fkl_Script_fail_inner (line 30)");
  EXPECT_STREQ(RValue_GetCString(&stack.arr->elements[2]), "fkl_Script_catch_outer (line 10)");
  EXPECT_EQ(StackTrace_Top(), nullptr);
  EXPECT_EQ(ArrayOwner_Get(), 0);
}

TEST_F(ScriptingTest, DirectCallsThatThrowLeaveFramesAndArrayOwnerExact) {
  Value outerSelf = Value::NewStruct();
  Value middleSelf = Value::NewStruct();
  CInstance* outer = Object_AsSelf(outerSelf.Object());
  CInstance* middle = Object_AsSelf(middleSelf.Object());
  StackFrame caller{};
  StackTrace_Push(&caller, "caller", 7);
  const int64_t saved = ArrayOwner_Save();
  ArrayOwner_Set(555);
  for (int round = 0; round < 3; ++round) {  // a frame left behind would show on the next round
    g_seenInHandler = {};
    zq::CallScript(fkl_Script_owner_outer, outer, middle);
    EXPECT_STREQ(g_seenInHandler.frame, "fkl_Script_owner_outer") << round;
    EXPECT_EQ(g_seenInHandler.line, 21) << round;
    EXPECT_EQ(g_seenInHandler.owner, ArrayOwner_Of(outer)) << round;
    EXPECT_EQ(StackTrace_Top(), &caller) << round;
    EXPECT_EQ(ArrayOwner_Get(), 555) << round;
  }
  // Uncaught, the error leaves every frame of the three scripts too.
  const std::string error =
      zqtest::ExpectScriptError([&] { zq::CallScript(fkl_Script_owner_middle, middle, outer); });
  EXPECT_NE(error.find("invalid type for -="), std::string::npos) << error;
  EXPECT_EQ(StackTrace_Top(), &caller);
  EXPECT_EQ(ArrayOwner_Get(), 555);
  StackTrace_Pop(&caller);
  ArrayOwner_Restore(saved);
}

TEST_F(ScriptingTest, WeakReferenceRefIsReadWholeAndRefusesAnIndex) {
  Value target = Value::NewStruct();
  Value read = zq::CallScript(fkl_Script_weak_target, nullptr, nullptr, target);
  ASSERT_TRUE(read.IsStruct());
  EXPECT_EQ(read.Object(), target.Object());
  EXPECT_EQ(zqtest::ExpectScriptError(
                [&] { zq::CallScript(fkl_Script_weak_target_indexed, nullptr, nullptr, target); }),
            "trying to index a property which is not an array");
  EXPECT_EQ(StackTrace_Top(), nullptr) << "the frame is popped";
}

TEST_F(ScriptingTest, ValueOperatorsMatchTheRuntimeOperators) {
  struct Case {
    Value a, b;
  };
  const std::vector<Case> cases = {{1.5, 2.0}, {Value(true), 1}, {Value::Int32(7), 2.0}, {2, Value("5")},
                                   {0.1 + 0.2, 0.3}, {Value(int64_t{9}), Value::Int32(4)}};
  for (const Case& c : cases) {
    Value viaLayer = c.a * c.b - c.a;
    Value viaRuntime;
    RValue product;
    product.kind = KIND_UNDEFINED;
    RValue_MulCopy(&product, &c.a, &c.b);
    RValue_SubCopy(&viaRuntime, &product, &c.a);
    RValue_Free(&product);
    EXPECT_EQ(viaLayer.Kind(), viaRuntime.Kind());
    EXPECT_TRUE(RValue_Equal(&viaLayer, &viaRuntime));
    EXPECT_EQ(c.a == c.b, RValue_Equal(&c.a, &c.b));
    EXPECT_EQ(c.a < c.b, RValue_LessThan(&c.a, &c.b));
  }
}

// The layer runs the runtime's compound operators on copies of a value's
// bits; ownership must come out as if they had run in place.
TEST_F(ScriptingTest, CompoundAndSelfAssignmentsKeepOwnership) {
  using Compound = void (*)(RValue*, const RValue*);
  struct Case {
    Value a, b;
    char op;
    Compound runtime;
  };
  const std::vector<Case> cases = {{Value::Int32(7), Value(int64_t{5}), '+', RValue_AddAssign},
                                   {Value::Int32(7), 1.5, '*', RValue_MulAssign},
                                   {Value(int64_t{9}), Value::Int32(4), '-', RValue_SubAssign},
                                   {Value(true), 2.0, '/', RValue_DivAssign},
                                   {Value("ab"), Value("cd"), '+', RValue_AddAssign}};
  for (const Case& c : cases) {
    Value viaLayer = c.a;
    switch (c.op) {
      case '+': viaLayer += c.b; break;
      case '-': viaLayer -= c.b; break;
      case '*': viaLayer *= c.b; break;
      default: viaLayer /= c.b; break;
    }
    Value viaRuntime = c.a;
    c.runtime(&viaRuntime, &c.b);
    EXPECT_EQ(viaLayer.Kind(), viaRuntime.Kind()) << c.op;
    EXPECT_TRUE(RValue_Equal(&viaLayer, &viaRuntime)) << c.op;
  }

  Value s("ab");
  s += s;  // joined with itself
  EXPECT_STREQ(s.Text(), "abab");
  EXPECT_EQ(s.str->refs, 1);
  Value t = s;
  Value u;
  u = t;
  t = u;
  EXPECT_EQ(s.str->refs, 3);
  Value& alias = t;
  t = alias;
  t = std::move(alias);
  EXPECT_STREQ(t.Text(), "abab");
  EXPECT_EQ(s.str->refs, 3);
  Return(t, t);
  Return(u, Value(1.0));
  EXPECT_EQ(s.str->refs, 2);

  Value i = Value::Int32(1);
  ++i;
  --i;
  ++i;
  EXPECT_EQ(i.Kind(), static_cast<uint32_t>(KIND_INT32));
  EXPECT_EQ(i.Int(), 2);

  // A failed operator leaves the value as it was.
  Value text("x");
  bool threw = false;
  zq::Try([&] { text += Value(1.0); }, [&](const Value&) { threw = true; });
  EXPECT_TRUE(threw);
  EXPECT_STREQ(text.Text(), "x");
  EXPECT_EQ(text.str->refs, 1);
}

}  // namespace

// --- Elements written in place, global function bindings --------------------------------------

ZQ_VAR(bound_add_scaled);

// Member access through a reference record reuses the slot it found last
// while the object's layout stands; every change that can take a slot away
// makes it look again.
TEST_F(ScriptingTest, CachedMemberSlotFollowsLayoutChanges) {
  Value a = Value::NewStruct();
  zq::Of(a)[zqv_x] = 1;
  EXPECT_EQ(zq::Of(a)[zqv_x].Get().Real(), 1.0);  // found and remembered

  // Another struct of another shape: x is another slot.
  Value b = Value::NewStruct();
  zq::Of(b)[zqv_y] = 5;
  zq::Of(b)[zqv_hp] = 6;
  zq::Of(b)[zqv_x] = 2;
  EXPECT_EQ(zq::Of(b)[zqv_x].Get().Real(), 2.0);
  zq::Of(b)[zqv_x] = 3;
  EXPECT_EQ(zq::Of(a)[zqv_x].Get().Real(), 1.0) << "a write to b's x reached a";
  EXPECT_EQ(zq::Of(b)[zqv_x].Get().Real(), 3.0);

  // Removed member: the read misses, a write makes a new slot.
  EXPECT_EQ(zq::Of(a)[zqv_x].Get().Real(), 1.0);
  zq::Call(zqf_variable_struct_remove, nullptr, nullptr, a, Value("x"));
  EXPECT_TRUE(zq::Of(a)[zqv_x].Get().IsUndefined());
  zq::Of(a)[zqv_x] = 4;
  EXPECT_EQ(zq::Of(a)[zqv_x].Get().Real(), 4.0);

  // Members freed while the object lives on (as a destroyed instance's are).
  ZQObjectBase* object = a.obj;
  object->FreeMembers(true, nullptr);
  EXPECT_TRUE(zq::Of(a)[zqv_x].Get().IsUndefined());
  zq::Of(a)[zqv_x] = 7;
  EXPECT_EQ(zq::Of(a)[zqv_x].Get().Real(), 7.0);

  // A struct collected and a new one made, perhaps from the same memory.
  a = Value();
  GC_CollectAll();
  for (int i = 0; i < 8; ++i) {
    Value fresh = Value::NewStruct();
    EXPECT_TRUE(zq::Of(fresh)[zqv_x].Get().IsUndefined()) << i;
    zq::Of(fresh)[zqv_y] = i;
    EXPECT_TRUE(zq::Of(fresh)[zqv_x].Get().IsUndefined()) << i;
  }

  // The cache holds a slot, never a value: a weak reference's "ref" property
  // is read through its getter, alive and after its target is collected,
  // between reads of a plain "ref" through the same record.
  Value plain = Value::NewStruct();
  zq::Of(plain)[zqv_ref] = 5;
  EXPECT_EQ(zq::Of(plain)[zqv_ref].Get().Real(), 5.0);
  Value target = Value::NewStruct();
  Value weak = zq::Call(zqf_weak_ref_create, nullptr, nullptr, target);
  EXPECT_EQ(zq::Of(weak)[zqv_ref].Get().Object(), target.Object());
  EXPECT_EQ(zq::Of(plain)[zqv_ref].Get().Real(), 5.0);
  EXPECT_EQ(zq::CallScript(fkl_Script_weak_target, nullptr, nullptr, target).Object(), target.Object());
  target = Value();
  GC_PushRoot(&weak);  // a local is no root of its own
  GC_PushRoot(&plain);
  GC_CollectAll();
  GC_PopRoots(2);
  EXPECT_FALSE(zq::Of(weak)[zqv_ref].Get().IsStruct()) << "the target is gone";
  EXPECT_EQ(zq::Of(plain)[zqv_ref].Get().Real(), 5.0);

  // A member the object lacks comes from its prototype; once written it is
  // the object's own, and the prototype keeps its value.
  Value parent = Value::NewStruct();
  zq::Of(parent)[zqv_hp] = 10;
  Value child = Value::NewStruct();
  zq::Call(zqf_static_set, nullptr, nullptr, child, parent);
  EXPECT_EQ(zq::Of(child)[zqv_hp].Get().Real(), 10.0);
  EXPECT_EQ(zq::Of(parent)[zqv_hp].Get().Real(), 10.0);
  zq::Of(child)[zqv_hp] = 3;
  EXPECT_EQ(zq::Of(child)[zqv_hp].Get().Real(), 3.0);
  EXPECT_EQ(zq::Of(parent)[zqv_hp].Get().Real(), 10.0);
  EXPECT_EQ(zq::Of(child)[zqv_hp].Get().Real(), 3.0);
}

// s += t extends s's own record when s holds the only reference, and
// copies when the record is shared or a constant.
TEST_F(ScriptingTest, StringAppendInPlaceOnlyForTheSoleOwner) {
  Value s = Value::Constant("");
  RefString* constant = s.str;
  s += Value("ab");  // a constant's text is borrowed, never written: a new record
  EXPECT_NE(s.str, constant);
  RefString* own = s.str;
  s += Value::Constant("cd");
  EXPECT_EQ(s.str, own) << "the sole holder's record is extended";
  EXPECT_STREQ(s.Text(), "abcd");
  EXPECT_EQ(s.str->length, 4);

  // Shared: the other holder keeps its record and text.
  Value held = s;
  s += Value("ef");
  EXPECT_NE(s.str, held.str);
  EXPECT_STREQ(held.Text(), "abcd");
  EXPECT_EQ(held.str->length, 4);
  EXPECT_STREQ(s.Text(), "abcdef");
  EXPECT_EQ(held.str->refs, 1);
  EXPECT_EQ(s.str->refs, 1);

  // Joined with itself, with room and through a move to a larger block.
  s += s;
  EXPECT_STREQ(s.Text(), "abcdefabcdef");
  for (int i = 0; i < 6; ++i) s += s;
  std::string want;
  for (int i = 0; i < 128; ++i) want += "abcdef";
  EXPECT_EQ(std::string(s.Text()), want);
  EXPECT_EQ(s.str->length, 768);

  // Growth is amortised: 10000 appends move the text a few dozen times at
  // most (a move may also stay where it is, which only lowers the count).
  Value built = Value::Constant("");
  built += Value("xy");
  RefString* record = built.str;
  int moves = 0;
  for (int i = 1; i < 10000; ++i) {
    const char* before = built.Text();
    built += Value("xy");
    if (built.Text() != before) ++moves;
  }
  EXPECT_EQ(built.str, record);
  EXPECT_EQ(std::strlen(built.Text()), 20000u);
  EXPECT_EQ(built.str->length, 20000);
  EXPECT_LT(moves, 30);

  // Binary + never writes its operands, and nor does a member's +=.
  Value left = Value("ab");
  left += Value("c");
  Value joined = left + Value("d");
  EXPECT_STREQ(left.Text(), "abc");
  EXPECT_STREQ(joined.Text(), "abcd");
  Value holder = Value::NewStruct();
  zq::Of(holder)[zqv_x] = left;
  zq::Of(holder)[zqv_x] += Value("e");
  EXPECT_STREQ(left.Text(), "abc");
  EXPECT_STREQ(zq::Of(holder)[zqv_x].Get().Text(), "abce");
}

TEST_F(ScriptingTest, InPlaceElementWriteReachesEveryHolder) {
  const int64_t saved = ArrayOwner_Save();
  ArrayOwner_Set(777);  // another owner's array, held twice: a plain write would copy
  Value list = Value::NewArray();
  zq::SetElement(list, 0, Value(1));
  ArrayOwner_Restore(saved);
  Value alias = list;
  zq::SetElementInPlace(alias, 0, Value(5));
  EXPECT_EQ(zq::Element(list, 0).Real(), 5.0);
  EXPECT_EQ(zqtest::ExpectScriptError([] { zq::SetElementInPlace(Value(3), 0, Value(1)); }),
            "trying to index variable that is not an array");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { zq::Element(list, 1); }), "index out of bounds request 1 maximum size is 1");
}

TEST_F(ScriptingTest, GlobalFunctionsAreCalledThroughTheirBinding) {
  EXPECT_NE(zqtest::ExpectScriptError([] { zq::CallGlobal(zqv_bound_add_scaled, nullptr, nullptr, 1, 2); }), "")
      << "nothing bound yet";
  zq::BindGlobalFunction(zqv_bound_add_scaled, fkl_Script_add_scaled);
  EXPECT_EQ(zq::CallGlobal(zqv_bound_add_scaled, nullptr, nullptr, 1, 2).Real(), 5.0);
}

TEST_F(ScriptingTest, FunctionAssetBindsItsFunctionOnTheGlobalObject) {
  // The asset's top-level code, run as the runner runs it: self is global.
  CInstance* global = Object_AsSelf(GC_GlobalObject());
  Value ignored;
  fkl_GlobalScript_twice(global, global, ignored, 0, nullptr);
  fkl_GlobalScript_defaults(global, global, ignored, 0, nullptr);
  EXPECT_EQ(Value(Obj::Global()[zqv_asset_default]).Real(), 42.0);

  // global.twice is a method value bound to the global object; calling it
  // through the variable runs the compiled function.
  Value bound = Obj::Global()[zqv_twice];
  EXPECT_EQ(bound.Kind(), KIND_STRUCT);  // methods are structs
  EXPECT_EQ(zq::CallMethod(bound, nullptr, nullptr, 21).Real(), 42.0);
  // Both halves are in the script table under their table names.
  EXPECT_GE(ScriptTable_Find("fkl_Script_twice"), 0);
  EXPECT_GE(ScriptTable_Find("fkl_GlobalScript_twice"), 0);
  EXPECT_GE(ScriptTable_Find("fkl_GlobalScript_defaults"), 0);
}

TEST_F(ScriptingTest, BuiltinVariableReadsAVariableOfNoInstance) {
  // os_type belongs to no instance: member access on self does not reach it.
  const int32_t id = BuiltinVariable_Register(
      "test_global_seven",
      [](CInstance*, int32_t, RValue* out) {
        RValue_AssignReal(out, 7.0);
        return true;
      },
      nullptr, false);
  VarRef ref{"test_global_seven", id};
  ASSERT_GE(ref.id, 0);
  EXPECT_EQ(zq::BuiltinVariable(ref, nullptr).Real(), 7.0);
}
