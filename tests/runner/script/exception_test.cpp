#include "runner/script/exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/script/array.h"
#include "runner/script/code_link.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/event_context.h"
#include "runner/script/js_object.h"
#include "runner/script/stack_trace.h"
#include "runner/script/test_support.h"
#include "runner/script/weak_ref.h"

namespace {

const std::string kHashes(92, '#');
const char* const kHeader = "ERROR in\naction number 1\nof <undefined>\nfor object <undefined>:\n\n\n";

// A compiled function's frame: pushed on entry, popped on every exit.
struct Frame {
  StackFrame frame;
  Frame(const char* name, int line) : frame{StackTrace_Top(), name, line} { StackTrace_Top() = &frame; }
  ~Frame() { StackTrace_Top() = frame.previous; }
};

// Three nested "compiled scripts"; the innermost one leaves a write target
// and an array owner behind (as code unwound mid-way does) and then fails.
void ScriptC() {
  Frame f("fkl_Script_c", 11);
  ArrayOwner_Set(777);
  GC_PushTarget(nullptr);
  Error_Report("boom %d", 5);
}
void ScriptB() {
  Frame f("fkl_Script_b", 7);
  ScriptC();
}
void ScriptA() {
  Frame f("fkl_Script_a", 3);
  ScriptB();
}

std::string Member(const RValue& v, const char* name) {
  RValue* m = v.obj->FindMemberByName(name);
  if (m == nullptr || m->Kind() != KIND_STRING) return "<not a string>";
  return RValue_GetCString(m);
}

std::vector<std::string> StackLines(const RValue& v) {
  std::vector<std::string> lines;
  RValue* stack = v.obj->FindMemberByName("stacktrace");
  if (stack == nullptr || stack->Kind() != KIND_ARRAY) return lines;
  for (int32_t i = 0; i < stack->arr->length; ++i) lines.push_back(RValue_GetCString(&stack->arr->elements[i]));
  return lines;
}

int g_handlerCalls = 0;
RValue g_handlerArgument;
void HandlerReturningSeven(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ++g_handlerCalls;
  if (argc > 0) g_handlerArgument = args[0];
  RValue_Free(result);
  RValue_InitReal(result, 7.0);
}

class ExceptionTest : public ScriptRuntimeFixture {
 protected:
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    ScriptRuntime_InstallHooks();
    JSObject_InstallHooks();
    Error_Hooks() = ErrorHooks{};
    Error_State().headless = true;  // the show step prints, no dialog
    Event_Context() = EventContext{};
    StackTrace_Top() = nullptr;
    Exception_Reset();
    Runner_ExitCode = 0;
    g_handlerCalls = 0;
  }
  void TearDown() override {
    StackTrace_Top() = nullptr;
    Exception_Reset();
    GC_RestoreTargetDepth(0);
    ScriptRuntimeFixture::TearDown();
    RValue_SetStructToString(nullptr);
    Convert_SetStructToPrimitive(nullptr);
    Struct_SetNativeHooks(nullptr, nullptr, nullptr);
    WeakRef_SetPlainObjectInit(nullptr);
  }

  // Runs body inside a compiled-style try block; returns the caught value
  // (unset when nothing was thrown).
  template <typename Body>
  RValue TryCatch(Body body) {
    RValue caught;
    RValue_InitUnset(&caught);
    ExceptionTryState state;
    Exception_TryEnter(&state);
    try {
      body();
      Exception_TryLeave(&state);
    } catch (const ZQFKLException& e) {
      Exception_TryCatch(&state, e, &caught);
    }
    return caught;
  }
};

TEST_F(ExceptionTest, ErrorThreeCallsDeepIsCaughtWithMessageScriptLineAndInnermostFirstStack) {
  ArrayOwner_Set(5);
  const int32_t depth = GC_TargetDepth();

  RValue caught = TryCatch(ScriptA);

  // The catch puts back what the unwound calls changed.
  EXPECT_EQ(StackTrace_Top(), nullptr);
  EXPECT_EQ(ArrayOwner_Get(), 5);
  EXPECT_EQ(GC_TargetDepth(), depth);

  ASSERT_EQ(caught.Kind(), KIND_STRUCT);
  EXPECT_STREQ(caught.obj->className, "ZQFKLException");
  EXPECT_EQ(Member(caught, "message"), "boom 5");
  EXPECT_EQ(Member(caught, "longMessage"), std::string(kHeader) + "boom 5\n");
  EXPECT_EQ(Member(caught, "script"), "fkl_Script_c");
  RValue* line = caught.obj->FindMemberByName("line");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Kind(), KIND_NUMBER);
  EXPECT_EQ(line->val, 0.0);
  EXPECT_EQ(StackLines(caught), (std::vector<std::string>{"fkl_Script_c (line 11)", "fkl_Script_b (line 7)",
                                                           "fkl_Script_a (line 3)"}));
  // Its own prototype gives it a text form.
  ASSERT_NE(caught.obj->prototype, nullptr);
  EXPECT_STREQ(caught.obj->prototype->className, "[[ZQFKLException]]");
  const std::string text = zqtest::TextOf(caught);
  EXPECT_EQ(text.rfind("{ ", 0), 0u) << text;
  EXPECT_NE(text.find("message : \"boom 5\""), std::string::npos) << text;
  RValue_Free(&caught);
}

TEST_F(ExceptionTest, ThrownPlainValuesAreCaughtUnchangedAndTheCatchRestoresTheSavedState) {
  std::vector<RValue> values = {zqtest::String("abc"), zqtest::Number(42.5), zqtest::Int64(int64_t{1} << 40),
                                zqtest::Undefined(), zqtest::Bool(1)};
  Frame caller("fkl_Script_caller", 40);
  static StackFrame leaked{nullptr, "leaked", 1};
  for (RValue& thrown : values) {
    ArrayOwner_Set(5);
    const int32_t depth = GC_TargetDepth();
    // The body changes the state without undoing it, as code cut short does.
    RValue caught = TryCatch([&] {
      StackTrace_Top() = &leaked;
      ArrayOwner_Set(9);
      GC_PushTarget(nullptr);
      Exception_Throw(&thrown);
    });
    EXPECT_EQ(StackTrace_Top(), &caller.frame);
    EXPECT_EQ(ArrayOwner_Get(), 5);
    EXPECT_EQ(GC_TargetDepth(), depth);
    EXPECT_EQ(caught.Kind(), thrown.Kind()) << RValue_KindName(&thrown);
    EXPECT_TRUE(caught.Kind() == KIND_UNDEFINED || JS_StrictEquals(&caught, &thrown)) << RValue_KindName(&thrown);
    RValue_Free(&caught);
    RValue_Free(&thrown);
  }
}

TEST_F(ExceptionTest, UncaughtErrorIsFramedByHashLinesWithStackLinesAndExitsWithOne) {
  RValue caughtValue;
  RValue_InitUnset(&caughtValue);
  int32_t code = -1;
  testing::internal::CaptureStdout();
  try {
    ScriptA();
  } catch (const ZQFKLException& e) {
    code = Exception_HandleUncaught(e);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  StackTrace_Top() = nullptr;
  GC_RestoreTargetDepth(0);

  const std::string expected = kHashes + "\n" + kHeader + "boom 5\n" + kHashes +
                               "\nfkl_Script_c (line 11)\nfkl_Script_b (line 7)\nfkl_Script_a (line 3)\n";
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Runner_ExitCode, 1);
  EXPECT_EQ(out, "ERROR!!! :: " + expected + "\n");
  ASSERT_NE(Error_State().lastErrorText, nullptr);
  EXPECT_EQ(std::string(Error_State().lastErrorText->text), expected);
  EXPECT_TRUE(Error_State().gameAborted);
}

TEST_F(ExceptionTest, UncaughtPlainValueShowsItsTextAndExitsWithOne) {
  RValue thrown = zqtest::String("abc");
  testing::internal::CaptureStdout();
  int32_t code = -1;
  try {
    Exception_Throw(&thrown);
  } catch (const ZQFKLException& e) {
    code = Exception_HandleUncaught(e);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR!!! :: abc\n\n");
  EXPECT_EQ(code, 1);
  RValue_Free(&thrown);
}

TEST_F(ExceptionTest, InstalledHandlerGetsTheValueAndItsResultIsTheExitCode) {
  ZQObjectBase* handler = Function_CreateNative(HandlerReturningSeven, 1, false);
  RValue args[1];
  args[0].v64 = 0;
  args[0].obj = handler;
  args[0].flags = 0;
  args[0].kind = KIND_STRUCT;
  RValue previous = zqtest::Undefined();
  F_ExceptionUnhandledHandler(&previous, nullptr, nullptr, 1, args);
  EXPECT_EQ(previous.Kind(), KIND_UNDEFINED);
  EXPECT_TRUE(GC_InGlobalContainer(handler));  // kept alive while installed

  testing::internal::CaptureStdout();
  int32_t code = -1;
  ZQObjectBase* thrownObject = nullptr;
  try {
    ScriptA();
  } catch (const ZQFKLException& e) {
    thrownObject = e.Value().obj;
    code = Exception_HandleUncaught(e);
  }
  StackTrace_Top() = nullptr;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(code, 7);
  EXPECT_EQ(Runner_ExitCode, 7);
  EXPECT_EQ(g_handlerCalls, 1);
  EXPECT_EQ(g_handlerArgument.Kind(), KIND_STRUCT);
  EXPECT_EQ(g_handlerArgument.obj, thrownObject);
  EXPECT_FALSE(Error_State().errorOccurred);
  EXPECT_TRUE(Error_State().errorsSuppressed);
  Error_State().errorsSuppressed = false;

  // Uninstalling hands back the installed handler and restores the default.
  RValue none = zqtest::Undefined();
  RValue old = zqtest::Undefined();
  F_ExceptionUnhandledHandler(&old, nullptr, nullptr, 1, &none);
  EXPECT_EQ(old.Kind(), KIND_STRUCT);
  EXPECT_EQ(old.obj, handler);
  EXPECT_FALSE(GC_InGlobalContainer(handler));
  EXPECT_EQ(Exception_UnhandledHandler().Kind(), KIND_UNDEFINED);
  RValue plain = zqtest::String("x");
  testing::internal::CaptureStdout();
  try {
    Exception_Throw(&plain);
  } catch (const ZQFKLException& e) {
    EXPECT_EQ(Exception_HandleUncaught(e), 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR!!! :: x\n\n");
  EXPECT_EQ(g_handlerCalls, 1);
  RValue_Free(&plain);
}

TEST_F(ExceptionTest, HandlerArgumentsThatCannotBeCalledAreRefused) {
  struct Case {
    RValue argument;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({zqtest::Number(-1), "attempting to call invalid function with script index -1"});
  cases.push_back({zqtest::Int32(100000 + 5), "attempting to call invalid function with script index 100005"});
  cases.push_back({zqtest::String("f"), "argument needs to be callable"});
  for (Case& c : cases) {
    RValue result = zqtest::Undefined();
    EXPECT_EQ(zqtest::ExpectScriptError([&] { F_ExceptionUnhandledHandler(&result, nullptr, nullptr, 1, &c.argument); }),
              c.message);
    EXPECT_EQ(Exception_UnhandledHandler().Kind(), KIND_UNDEFINED);
    RValue_Free(&c.argument);
  }
}

TEST_F(ExceptionTest, ThrowBuiltinOutsideTheInterpreterRethrowsStructsAndReportsOtherValues) {
  RValue error = zqtest::Undefined();
  Exception_Create(&error, "inner", "long", "s", 0, nullptr, 0);
  try {
    F_JS_Throw(nullptr, nullptr, nullptr, 1, &error);
    ADD_FAILURE() << "nothing thrown";
  } catch (const ZQFKLException& e) {
    EXPECT_EQ(e.Value().obj, error.obj);
  }
  EXPECT_FALSE(Exception_State().exceptionPending);

  RValue text = zqtest::String("abc");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { F_JS_Throw(nullptr, nullptr, nullptr, 1, &text); }),
            "Unable to find a handler for exception abc\n");
  EXPECT_FALSE(Exception_State().exceptionPending);
  EXPECT_EQ(Exception_State().pendingException.Kind(), KIND_UNSET);
  RValue_Free(&text);
}

TEST_F(ExceptionTest, DebugGetCallstackListsFramesInnermostFirstThenZero) {
  Frame a("a", 0);
  Frame b("b", -1);
  Frame c("c", 9);
  Frame d("d", 4);
  Frame e("e", 2);
  struct Case {
    int argc;
    int32_t limit;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {1, 2, {"e:3", "d:5"}},
      {0, 0, {"e:3", "d:5", "c:10", "b", "a:1"}},
      {1, 0, {}},
  };
  for (const Case& k : cases) {
    RValue arg = zqtest::Number(k.limit);
    RValue result = zqtest::Undefined();
    F_DebugGetCallstack(&result, nullptr, nullptr, k.argc, &arg);
    ASSERT_EQ(result.Kind(), KIND_ARRAY);
    const int32_t n = static_cast<int32_t>(k.texts.size());
    ASSERT_EQ(result.arr->length, n + 1);
    for (int32_t i = 0; i < n; ++i) EXPECT_STREQ(RValue_GetCString(&result.arr->elements[i]), k.texts[i].c_str());
    EXPECT_EQ(result.arr->elements[n].Kind(), KIND_NUMBER);
    EXPECT_EQ(result.arr->elements[n].val, 0.0);
    RValue_Free(&result);
  }
}

TEST_F(ExceptionTest, ExceptionWithoutFramesHasZeroStacktrace) {
  RValue v = zqtest::Undefined();
  Exception_Create(&v, "m", "l", "unknown", 0, nullptr, 0);
  RValue* stack = v.obj->FindMemberByName("stacktrace");
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->Kind(), KIND_NUMBER);
  EXPECT_EQ(stack->val, 0.0);
  // The struct survives a collection while a script holds it.
  GCRoot root(&v);
  GC_Step(0);
  EXPECT_TRUE(GC_IsLive(v.obj));
  EXPECT_EQ(Member(v, "message"), "m");
}

}  // namespace
