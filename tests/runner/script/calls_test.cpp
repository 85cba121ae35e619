// The call routines of compiled code: built-ins by index, extension
// functions, method values and the `method` built-ins.
#include <string>
#include <vector>

#include "runner/script/array.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/js_object.h"
#include "script_link_fixture.h"

namespace {

// --- Built-ins by index ----------------------------------------------------------------------------

struct BuiltinProbe {
  std::vector<std::string> namesSeen;
  int32_t refsSeen = -1;
  const RValue* argAddress = nullptr;
  std::string textSeen;
};
BuiltinProbe g_probe;
int32_t g_innerIndex = -1;

void InnerBuiltin(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  g_probe.namesSeen.push_back(Builtin_CurrentName());
  RValue_AssignReal(result, 5);
}

void OuterBuiltin(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  g_probe.namesSeen.push_back(Builtin_CurrentName());
  if (argc > 0 && args[0].Kind() == KIND_STRING) {
    g_probe.refsSeen = args[0].str->refs;
    g_probe.argAddress = &args[0];
    g_probe.textSeen = RValue_GetCString(&args[0]);
  }
  RValue inner = zqtest::Undefined();
  Builtin_CallByIndex(self, other, inner, 0, g_innerIndex, nullptr);
  g_probe.namesSeen.push_back(Builtin_CurrentName());
  RValue_AssignString(result, "done");
}

void ThrowingBuiltin(RValue*, CInstance*, CInstance*, int32_t, RValue*) { Error_Report("inner failure"); }

using BuiltinCallTest = ScriptLinkFixture;

TEST_F(BuiltinCallTest, ArgumentsAreBorrowedAndTheCallersNameComesBack) {
  g_probe = BuiltinProbe{};
  g_innerIndex = 0;
  Builtin_Register("inner_builtin", InnerBuiltin, 0);
  Builtin_Register("outer_builtin", OuterBuiltin, 1);
  Builtin_SetCurrentName("caller_builtin");

  RValue text = zqtest::String("argument");
  RValue* args[] = {&text};
  // The old result payload is released: a second holder sees the count drop.
  RValue previous = zqtest::String("old result");
  RValue result;
  RValue_CopyConstruct(&result, &previous);
  ASSERT_EQ(previous.str->refs, 2);

  Builtin_CallByIndex(nullptr, nullptr, result, 1, 1, args);
  EXPECT_EQ(g_probe.refsSeen, 1) << "the argument copy must not add a reference";
  EXPECT_NE(g_probe.argAddress, &text) << "the built-in sees its own array of images";
  EXPECT_EQ(text.str->refs, 1);
  EXPECT_EQ(previous.str->refs, 1);
  EXPECT_EQ(zqtest::TextOf(result), "done");
  const std::vector<std::string> expected = {"outer_builtin", "inner_builtin", "outer_builtin"};
  EXPECT_EQ(g_probe.namesSeen, expected);
  EXPECT_STREQ(Builtin_CurrentName(), "caller_builtin");

  RValue_Free(&result);
  RValue_Free(&previous);
  RValue_Free(&text);
}

TEST_F(BuiltinCallTest, AResultThatIsAlsoAnArgumentIsReadableDuringTheCall) {
  g_probe = BuiltinProbe{};
  g_innerIndex = 0;
  Builtin_Register("inner_builtin", InnerBuiltin, 0);
  Builtin_Register("outer_builtin", OuterBuiltin, 1);
  RValue x = zqtest::String("x = f(x)");
  RValue* args[] = {&x};
  Builtin_CallByIndex(nullptr, nullptr, x, 1, 1, args);
  EXPECT_EQ(g_probe.textSeen, "x = f(x)");
  EXPECT_EQ(zqtest::TextOf(x), "done");
  RValue_Free(&x);
}

TEST_F(BuiltinCallTest, TheNameIsRestoredWhenTheBuiltinThrows) {
  Builtin_Register("throwing_builtin", ThrowingBuiltin, 0);
  Builtin_SetCurrentName("caller_builtin");
  RValue result = zqtest::Undefined();
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Builtin_CallByIndex(nullptr, nullptr, result, 0, 0, nullptr); }),
            "inner failure");
  EXPECT_STREQ(Builtin_CurrentName(), "caller_builtin");
}

// --- Extension functions ----------------------------------------------------------------------------

struct ExtensionProbe {
  int32_t n = -1;
  int32_t refs = -1;
  int calls = 0;
};
ExtensionProbe g_extension;

TEST_F(BuiltinCallTest, ExtensionCallsTakeCountedCopiesByCallKind) {
  ExtensionCallHooks& hooks = Extension_CallHooks();
  hooks.callKind = [](int32_t n) { return n == 3 ? 2 : (n == 4 ? 0 : 7); };
  hooks.nativeIndex = [](int32_t n) { return n * 10; };
  hooks.callFunctionId = [](CInstance*, CInstance*, int32_t n, int, RValue* args, RValue* result) {
    g_extension.n = n;
    g_extension.refs = args[0].str->refs;
    ++g_extension.calls;
    RValue_AssignReal(result, 1);
  };
  hooks.dllCall = [](CInstance*, CInstance*, int32_t native, int, RValue*, RValue* result) {
    g_extension.n = native;
    ++g_extension.calls;
    RValue_AssignReal(result, 2);
  };
  g_extension = ExtensionProbe{};
  RValue text = zqtest::String("ext");
  RValue* args[] = {&text};
  RValue result = zqtest::Undefined();

  Extension_CallByIndex(nullptr, nullptr, result, 1, FUNCTION_ID_EXTENSION_BASE + 3, args);
  EXPECT_EQ(g_extension.n, 3);
  EXPECT_EQ(g_extension.refs, 2) << "extension functions get counted copies";
  EXPECT_EQ(text.str->refs, 1) << "and the copies are released afterwards";
  EXPECT_EQ(result.val, 1);

  Extension_CallByIndex(nullptr, nullptr, result, 1, FUNCTION_ID_EXTENSION_BASE + 4, args);
  EXPECT_EQ(g_extension.n, 40);
  EXPECT_EQ(result.val, 2);

  Extension_CallByIndex(nullptr, nullptr, result, 1, FUNCTION_ID_EXTENSION_BASE + 5, args);
  EXPECT_EQ(g_extension.calls, 2) << "any other call kind calls nothing";
  EXPECT_EQ(result.val, 2);
  RValue_Free(&text);
}

// --- Method values -----------------------------------------------------------------------------------

struct ScriptCall {
  CInstance* self = nullptr;
  CInstance* other = nullptr;
  int argc = -1;
  RValue** args = nullptr;
  int calls = 0;
};
ScriptCall g_call;

RValue& RecordingScript(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
  g_call.self = self;
  g_call.other = other;
  g_call.argc = argc;
  g_call.args = args;
  ++g_call.calls;
  double sum = 0;
  for (int i = 0; i < argc; ++i) sum += args[i]->Kind() == KIND_NUMBER ? args[i]->val : 0;
  RValue_AssignReal(&result, sum);
  return result;
}

RValue& ConstructorScript(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

std::vector<double> g_builtinArgs;
void SummingBuiltin(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_builtinArgs.clear();
  for (int i = 0; i < argc; ++i) g_builtinArgs.push_back(args[i].Kind() == KIND_NUMBER ? args[i].val : -1);
  RValue_AssignReal(result, 100 + argc);
}

struct MethodTest : ScriptLinkFixture {
  void SetUp() override {
    ScriptLinkFixture::SetUp();
    g_call = ScriptCall{};
    ScriptTable_Register("fkl_Script_record", RecordingScript);
    ScriptTable_Register("fkl_Script_Vec", ConstructorScript);
    BuildAndLink();
    const ScriptLoadRecord records[] = {
        {"record", ScriptTable_Find("fkl_Script_record")},
        {"Vec", static_cast<int32_t>(static_cast<uint32_t>(ScriptTable_Find("fkl_Script_Vec")) | 0x80000000u)}};
    Script_Load(records, 2);
    Script_Prepare();
  }
};

TEST_F(MethodTest, InvalidCalleesReportAndLeaveTheResult) {
  Builtin_Register("only_builtin", SummingBuiltin, 0);
  RValue result = zqtest::Number(42);
  RValue seven = zqtest::Number(7);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Method_Call(nullptr, nullptr, result, 0, seven, nullptr); }),
            "attempting to call invalid function with script index 7");
  RValue missingScript = zqtest::Int32(SCRIPT_ID_BASE + 2);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Method_Call(nullptr, nullptr, result, 0, missingScript, nullptr); }),
            "attempting to call invalid function with script index 100002");

  RValue text = zqtest::String("not callable");
  RValue plain = StructValue(NewStruct());
  RValue undefinedValue = zqtest::Undefined();
  for (const RValue* callee : {&text, &plain, &undefinedValue}) {
    SCOPED_TRACE(RValue_KindName(callee));
    EXPECT_EQ(zqtest::ExpectScriptError([&] { Method_Call(nullptr, nullptr, result, 0, *callee, nullptr); }),
              "argument is not a method, unable to call");
  }
  EXPECT_EQ(result.Kind(), KIND_NUMBER);
  EXPECT_EQ(result.val, 42) << "a refused call leaves the result alone";
  RValue_Free(&text);
}

TEST_F(MethodTest, BoundMethodsRunWithTheirStructAndUnboundWithTheCallersSelf) {
  ZQObjectBase* bound = NewStruct();
  ZQObjectBase* callerSelf = NewStruct();
  ZQObjectBase* callerOther = NewStruct();
  RValue boundMethod, unboundMethod;
  RValue_InitMethod(&boundMethod, RecordingScript, bound);
  RValue_InitMethod(&unboundMethod, RecordingScript, nullptr);
  RValue one = zqtest::Number(1), two = zqtest::Number(2);
  RValue* args[] = {&one, &two};

  RValue result = zqtest::String("released before the call");
  Method_Call(Object_AsSelf(callerSelf), Object_AsSelf(callerOther), result, 2, boundMethod, args);
  EXPECT_EQ(g_call.self, Object_AsSelf(bound));
  EXPECT_EQ(g_call.other, Object_AsSelf(callerOther));
  EXPECT_EQ(g_call.args, args) << "a compiled function gets the caller's pointers";
  EXPECT_EQ(result.val, 3);

  Method_Call(Object_AsSelf(callerSelf), Object_AsSelf(callerOther), result, 2, unboundMethod, args);
  EXPECT_EQ(g_call.self, Object_AsSelf(callerSelf));
  EXPECT_EQ(g_call.calls, 2);
}

TEST_F(MethodTest, NumbersNamingBuiltinsAndScriptsAreCalled) {
  Builtin_Register("sum", SummingBuiltin, 3);
  RValue one = zqtest::Number(1), two = zqtest::Number(2);
  RValue* args[] = {&one, &two};
  RValue result = zqtest::Undefined();

  Method_Call(nullptr, nullptr, result, 2, zqtest::Number(0), args);
  EXPECT_EQ(result.val, 103) << "padded to the registered count";
  EXPECT_EQ(g_builtinArgs, (std::vector<double>{1, 2, -1}));

  ZQObjectBase* self = NewStruct();
  Method_Call(Object_AsSelf(self), nullptr, result, 2, zqtest::Int32(SCRIPT_ID_BASE + 0), args);
  EXPECT_EQ(g_call.calls, 1);
  EXPECT_EQ(g_call.self, Object_AsSelf(self));
  EXPECT_EQ(result.val, 3);
}

TEST_F(MethodTest, MethodValuesCarryTheirScriptsFunctionObjectAndConstructorFlag) {
  RValue plain, ctor;
  RValue_InitMethod(&plain, RecordingScript, nullptr);
  RValue_InitMethod(&ctor, ConstructorScript, nullptr);
  auto* m = static_cast<CScriptRef*>(plain.obj);
  EXPECT_EQ(m->objectKind, OBJECT_KIND_METHOD);
  EXPECT_EQ(m->functionObject, Script_GetFunctionObject(SCRIPT_ID_BASE + 0));
  EXPECT_STREQ(m->functionObject->className, "fkl_Script_record");
  EXPECT_FALSE(m->IsConstructor());
  EXPECT_TRUE(static_cast<CScriptRef*>(ctor.obj)->IsConstructor());

  RValue text = zqtest::Undefined();
  Method_ToString(&text, Object_AsSelf(plain.obj), nullptr, 0, nullptr);
  EXPECT_EQ(zqtest::TextOf(text), "function record");
  RValue_Free(&text);

  // The shared prototype's "toString" prints a method.
  JSObject_InstallHooks();
  Method_SetupPrototype();
  EXPECT_EQ(zqtest::TextOf(plain), "function record");
}

TEST_F(MethodTest, MethodBuiltinCachesUnboundScriptMethodsOnly) {
  Register_MethodFunctions();
  RValue args[2] = {zqtest::Undefined(), zqtest::Number(SCRIPT_ID_BASE + 0)};
  RValue first = zqtest::Undefined(), second = zqtest::Undefined();
  F_Method(&first, nullptr, nullptr, 2, args);
  F_Method(&second, nullptr, nullptr, 2, args);
  ASSERT_EQ(first.Kind(), KIND_STRUCT);
  EXPECT_EQ(first.obj, second.obj) << "the same unbound method both times";
  EXPECT_TRUE(GC_InGlobalContainer(first.obj));

  ZQObjectBase* context = NewStruct();
  args[0] = StructValue(context);
  RValue boundA = zqtest::Undefined(), boundB = zqtest::Undefined();
  F_Method(&boundA, nullptr, nullptr, 2, args);
  F_Method(&boundB, nullptr, nullptr, 2, args);
  EXPECT_NE(boundA.obj, boundB.obj);
  EXPECT_EQ(static_cast<CScriptRef*>(boundA.obj)->boundSelf.obj, context);

  // Rebinding a method value to a new context.
  RValue rebindArgs[2] = {StructValue(context), first};
  RValue rebound = zqtest::Undefined();
  F_Method(&rebound, nullptr, nullptr, 2, rebindArgs);
  EXPECT_NE(rebound.obj, first.obj);
  EXPECT_EQ(static_cast<CScriptRef*>(rebound.obj)->boundSelf.obj, context);

  // Indices that name nothing.
  RValue none = zqtest::Undefined();
  RValue missing[2] = {zqtest::Undefined(), zqtest::Number(SCRIPT_ID_BASE + 9)};
  F_Method(&none, nullptr, nullptr, 2, missing);
  EXPECT_EQ(none.Kind(), KIND_STRUCT);
  EXPECT_EQ(none.obj, nullptr);
  RValue minusOne[2] = {zqtest::Undefined(), zqtest::Number(-1)};
  RValue undefinedResult = zqtest::Undefined();
  F_Method(&undefinedResult, nullptr, nullptr, 2, minusOne);
  EXPECT_EQ(undefinedResult.Kind(), KIND_UNDEFINED);

  RValue badContext[2] = {zqtest::Number(123456), zqtest::Number(SCRIPT_ID_BASE)};
  EXPECT_EQ(zqtest::ExpectScriptError([&] { F_Method(&none, nullptr, nullptr, 2, badContext); }),
            "Unable to find instance for id 123456");
  RValue noneContext[2] = {zqtest::Number(-16), zqtest::Number(SCRIPT_ID_BASE)};
  F_Method(&none, nullptr, nullptr, 2, noneContext);
  EXPECT_EQ(none.obj, first.obj) << "-16 leaves the method without context";
}

TEST_F(MethodTest, MethodOfABuiltinIsANewFunctionEveryTime) {
  Builtin_Register("sum", SummingBuiltin, 2);
  RValue args[2] = {zqtest::Undefined(), zqtest::Number(0)};
  RValue a = zqtest::Undefined(), b = zqtest::Undefined();
  F_Method(&a, nullptr, nullptr, 2, args);
  F_Method(&b, nullptr, nullptr, 2, args);
  ASSERT_EQ(a.Kind(), KIND_STRUCT);
  EXPECT_NE(a.obj, b.obj);
  EXPECT_EQ(Method_GetIndex(static_cast<CScriptRef*>(a.obj)), 0);
}

TEST_F(MethodTest, MethodGetIndexAndGetSelf) {
  Builtin_Register("sum", SummingBuiltin, 2);
  Register_MethodFunctions();
  ZQObjectBase* context = NewStruct();
  RValue method;
  RValue_InitMethod(&method, ConstructorScript, context);
  RValue unbound;
  RValue_InitMethod(&unbound, RecordingScript, nullptr);
  RValue anonymous;
  RValue_InitMethod(&anonymous, [](CInstance*, CInstance*, RValue& r, int, RValue**) -> RValue& { return r; },
                    nullptr);

  struct Case {
    const char* what;
    RValue argument;
    RValue expectedIndex;
  };
  const Case cases[] = {
      {"script method", method, zqtest::Number(SCRIPT_ID_BASE + 1)},
      {"unbound script method", unbound, zqtest::Number(SCRIPT_ID_BASE + 0)},
      {"function of no script", anonymous, zqtest::Number(-1)},
      {"not a method", zqtest::Number(3), zqtest::Undefined()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RValue arg = c.argument;
    RValue result = zqtest::Undefined();
    F_MethodGetIndex(&result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(result.Kind(), c.expectedIndex.Kind());
    if (result.Kind() == KIND_NUMBER) {
      EXPECT_EQ(result.val, c.expectedIndex.val);
    }
  }

  RValue result = zqtest::Undefined();
  F_MethodGetSelf(&result, nullptr, nullptr, 1, &method);
  EXPECT_EQ(result.Kind(), KIND_STRUCT);
  EXPECT_EQ(result.obj, context);
  result = zqtest::Undefined();
  F_MethodGetSelf(&result, nullptr, nullptr, 1, &unbound);
  EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
}

TEST_F(MethodTest, MethodGetSelfOfAMethodBoundToAnInstanceIsItsId) {
  auto* instance = new CInstance(0, 0, 100123, 0, false);
  RValue method;
  RValue_InitMethod(&method, RecordingScript, instance);
  RValue result = zqtest::Undefined();
  F_MethodGetSelf(&result, nullptr, nullptr, 1, &method);
  EXPECT_EQ(result.Kind(), KIND_NUMBER);
  EXPECT_EQ(result.val, 100123);
}

RValue MakeArray(std::initializer_list<double> values) {
  RValue v;
  v.flags = 0;
  v.kind = KIND_ARRAY;
  v.arr = Array_Create();
  Array_Resize(v.arr, static_cast<int32_t>(values.size()));
  int i = 0;
  for (double d : values) RValue_InitReal(&v.arr->elements[i++], d);
  return v;
}

std::vector<double> g_seenArgs;
RValue& CollectingScript(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  g_seenArgs.clear();
  for (int i = 0; i < argc; ++i) g_seenArgs.push_back(args[i]->val);
  return result;
}

TEST_F(MethodTest, MethodCallWalksTheArraySlice) {
  RValue method;
  RValue_InitMethod(&method, CollectingScript, nullptr);
  RValue array = MakeArray({10, 11, 12, 13, 14});
  struct Case {
    std::vector<RValue> extra;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {{}, {10, 11, 12, 13, 14}},
      {{zqtest::Number(-1), zqtest::Number(-2)}, {14, 13}},
      {{zqtest::Number(1), zqtest::Number(2)}, {11, 12}},
      {{zqtest::Number(3), zqtest::Number(10)}, {13, 14}},
      {{zqtest::Number(2), zqtest::Number(-10)}, {12, 11, 10}},
      {{zqtest::Number(-9), zqtest::Number(1)}, {10}},
      {{zqtest::Number(5), zqtest::Number(-2)}, {14, 13}},  // a start at the end begins at the last element
      {{zqtest::Number(5), zqtest::Number(2)}, {}},
  };
  for (const Case& c : cases) {
    std::vector<RValue> args = {method, array};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    g_seenArgs = {-100};
    RValue result = zqtest::Undefined();
    F_MethodCall(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    EXPECT_EQ(g_seenArgs, c.expected) << "case with " << c.extra.size() << " extra arguments";
  }
  RValue notArray[2] = {method, zqtest::Number(1)};
  RValue result = zqtest::Undefined();
  EXPECT_EQ(zqtest::ExpectScriptError([&] { F_MethodCall(&result, nullptr, nullptr, 2, notArray); }),
            "method_call : argument 1 must be an array");
  RValue_Free(&array);
}

// --- Hooks ---------------------------------------------------------------------------------------------

ZQObjectBase* g_disposedSelf = nullptr;
RValue& DisposeScript(CInstance* self, CInstance*, RValue& result, int, RValue**) {
  g_disposedSelf = Self_AsObject(self);
  return result;
}

TEST_F(MethodTest, InstalledHooksServeTheLowerLayers) {
  // The argument getters' function test and method maker.
  Builtin_Register("sum", SummingBuiltin, 2);
  RValue scriptIndex = zqtest::Number(SCRIPT_ID_BASE + 1);
  EXPECT_TRUE(RValue_IsFunction(&scriptIndex));
  RValue* made = Arg_GetMethod(&scriptIndex, 0, nullptr, nullptr);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->Kind(), KIND_STRUCT);
  EXPECT_EQ(static_cast<CScriptRef*>(made->obj)->script, Script_ByIndex(1));
  RValue past = zqtest::Number(SCRIPT_ID_BASE + 2);
  EXPECT_FALSE(RValue_IsFunction(&past));

  // The collector's dispose caller calls "@@Dispose@@" with the dying object.
  g_disposedSelf = nullptr;
  Runner_SetMainLoopRunning(true);
  ZQObjectBase* dying = NewStruct();
  RValue dispose;
  RValue_InitMethod(&dispose, DisposeScript, nullptr);
  dying->SetMember("@@Dispose@@", &dispose);
  GC_Step(0);
  EXPECT_EQ(g_disposedSelf, dying);

  ScriptRuntime_InstallHooks();  // idempotent
  int32_t id = -1;
  EXPECT_TRUE(Function_FindByName("fkl_Script_Vec", &id));
  EXPECT_EQ(id, SCRIPT_ID_BASE + 1);
}

}  // namespace

namespace {

TEST_F(BuiltinCallTest, ANewMethodValueIsAnEmptyUnboundMethod) {
  RValue value;
  RValue_InitNewMethod(&value);
  ASSERT_EQ(value.Kind(), KIND_STRUCT);
  ASSERT_EQ(value.obj->objectKind, OBJECT_KIND_METHOD);
  const auto* method = static_cast<const CScriptRef*>(value.obj);
  EXPECT_EQ(method->compiledFunction, nullptr);
  EXPECT_EQ(method->nativeFunction, nullptr);
  EXPECT_EQ(method->boundSelf.Kind(), KIND_UNSET);
  // Calling it runs nothing and leaves the result as it was.
  RValue result = zqtest::Number(3);
  EXPECT_EQ(Method_CallWithArgs(nullptr, nullptr, &result, value.obj, 0, nullptr), 0);
  EXPECT_EQ(RValue_AsReal(&result), 3.0);
  RValue_Free(&value);
}

}  // namespace
