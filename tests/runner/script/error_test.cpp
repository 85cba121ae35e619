#include "runner/script/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/event_context.h"
#include "runner/script/stack_trace.h"
#include "runner/script/test_support.h"

namespace {

// Records what the show step hands to the rest of the runner.
struct HookLog {
  std::vector<std::string> dialogs;
  std::vector<bool> allowIgnore;
  int dialogAnswer = 1;
  int ioClears = 0;
  std::vector<int32_t> roomChanges;
  int quits = 0;
  bool debuggerConnected = false;
  std::vector<std::string> debuggerErrors;
};
HookLog* g_log = nullptr;

void InstallRecordingHooks(HookLog* log) {
  g_log = log;
  ErrorHooks& h = Error_Hooks();
  h.showDialog = [](const char* text, bool allowIgnore) {
    g_log->dialogs.push_back(text);
    g_log->allowIgnore.push_back(allowIgnore);
    return g_log->dialogAnswer;
  };
  h.ioClear = [] { ++g_log->ioClears; };
  h.setRoomChange = [](int32_t code) { g_log->roomChanges.push_back(code); };
  h.postQuit = [] { ++g_log->quits; };
  h.debuggerConnected = [] { return g_log->debuggerConnected; };
  h.debuggerTakeError = [](const char* text) { g_log->debuggerErrors.push_back(text); };
}

std::string LastErrorText() {
  RefString* record = Error_State().lastErrorText;
  return record && record->text ? std::string(record->text) : std::string("<none>");
}

std::string FormatDialog(const char* text) {
  char* framed = Error_FormatDialogText(text);
  std::string s(framed);
  MemoryManager::Free(framed);
  return s;
}

const std::string kRule = "\r\n___________________________________________\r\n";

std::string MemberText(const RValue& value, const char* name) {
  RValue* member = value.obj->FindMemberByName(name);
  if (!member || member->Kind() != KIND_STRING) return "<not a string>";
  return RValue_GetCString(member);
}

// Error state, hooks, event context and the stack-trace chain are reset
// around every test; names exist (errors throw) unless a test frees them.
class ErrorTest : public ScriptRuntimeFixture {
 protected:
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    savedHooks_ = Error_Hooks();
    Error_Hooks() = ErrorHooks{};
    Event_Context() = EventContext{};
    Runner_NameLookups() = RunnerNameLookups{};
    StackTrace_Top() = nullptr;
    InstallRecordingHooks(&log_);
  }
  void TearDown() override {
    StackTrace_Top() = nullptr;
    Event_Context() = EventContext{};
    Runner_NameLookups() = RunnerNameLookups{};
    Error_Hooks() = savedHooks_;
    g_log = nullptr;
    ScriptRuntimeFixture::TearDown();
  }
  // Before the data file's variable names are loaded, errors are shown.
  void BeforeNamesExist() { Variable_Names_Free(); }

  HookLog log_;
  ErrorHooks savedHooks_;
};

const char* const kObjectEventHeader = "ERROR in\naction number 1\nof <undefined>\nfor object <undefined>:\n\n\n";

TEST_F(ErrorTest, BeforeNamesExistTheErrorIsShownAndEndsTheGame) {
  BeforeNamesExist();
  testing::internal::CaptureStdout();
  Error_Report("bad value %d", 42);
  std::string out = testing::internal::GetCapturedStdout();

  const std::string longMessage = std::string(kObjectEventHeader) + "bad value 42\n";
  EXPECT_EQ(out, "ERROR!!! :: " + longMessage + "\n");
  EXPECT_EQ(LastErrorText(), longMessage);
  EXPECT_TRUE(Error_State().errorOccurred);
  EXPECT_TRUE(Error_State().gameAborted);
  EXPECT_EQ(Error_LastRoomChangeRequest(), -400);
  EXPECT_EQ(log_.roomChanges, std::vector<int32_t>{-400});
  EXPECT_EQ(log_.quits, 1);
  EXPECT_EQ(log_.ioClears, 1);
  ASSERT_EQ(log_.dialogs.size(), 1u);
  EXPECT_FALSE(log_.allowIgnore[0]);  // a reported error is always fatal
  EXPECT_EQ(log_.dialogs[0], FormatDialog(longMessage.c_str()));
}

TEST_F(ErrorTest, SecondErrorAfterAbortChangesNothing) {
  BeforeNamesExist();
  testing::internal::CaptureStdout();
  Error_Report("first");
  Error_Report("second");
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(out.find("second"), std::string::npos);
  EXPECT_NE(LastErrorText().find("first"), std::string::npos);
  EXPECT_EQ(log_.dialogs.size(), 1u);
  EXPECT_EQ(log_.roomChanges.size(), 1u);
}

TEST_F(ErrorTest, NoDialogWhenHeadlessOrNoErrorsButStillStoredAndFatal) {
  for (bool headless : {true, false}) {
    SCOPED_TRACE(headless ? "headless" : "-noerrors");
    Error_ResetState();
    log_ = HookLog{};
    Error_State().headless = headless;
    Error_State().showErrorDialog = headless;
    testing::internal::CaptureStdout();
    Error_Show("shown text", false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(log_.dialogs.empty());
    EXPECT_EQ(out, "ERROR!!! :: shown text\n");
    EXPECT_EQ(LastErrorText(), "shown text");
    // Non-fatal without a dialog to abort from: the game goes on.
    EXPECT_FALSE(Error_State().gameAborted);
    EXPECT_EQ(Error_LastRoomChangeRequest(), -1);
  }
}

TEST_F(ErrorTest, NonFatalShowOffersIgnoreUnlessAbortOnAllErrors) {
  struct Case {
    bool abortOnAll;
    int answer;
    bool expectIgnoreOffered;
    bool expectAborted;
  };
  const Case cases[] = {
      {false, 0, true, false},  // Ignore chosen: the game goes on
      {false, 1, true, true},   // Abort chosen
      {true, 0, false, true},   // every error fatal, no Ignore button
  };
  for (const Case& c : cases) {
    Error_ResetState();
    log_ = HookLog{};
    log_.dialogAnswer = c.answer;
    Error_State().abortOnAllErrors = c.abortOnAll;
    testing::internal::CaptureStdout();
    Error_Show("oops", false);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(log_.allowIgnore.size(), 1u);
    EXPECT_EQ(log_.allowIgnore[0], c.expectIgnoreOffered);
    EXPECT_EQ(Error_State().gameAborted, c.expectAborted);
    EXPECT_EQ(Error_LastRoomChangeRequest(), c.expectAborted ? -400 : -1);
    EXPECT_TRUE(Error_State().errorOccurred);
  }
}

TEST_F(ErrorTest, ShownTextReplacesLastErrorAndIsNotPrintedWhileSuppressed) {
  Error_State().headless = true;
  testing::internal::CaptureStdout();
  Error_Show("one", false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR!!! :: one\n");
  EXPECT_EQ(LastErrorText(), "one");
  Error_State().errorsSuppressed = true;
  testing::internal::CaptureStdout();
  Error_Show("two", false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(LastErrorText(), "two");
}

TEST_F(ErrorTest, SuppressedReportOnlyNotesTheError) {
  Error_State().errorsSuppressed = true;
  testing::internal::CaptureStdout();
  zqtest::ExpectNoScriptError([] { Error_Report("quiet %s", "failure"); });
  BeforeNamesExist();
  Error_Report("still quiet");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(Error_State().errorWhileSuppressed);
  EXPECT_FALSE(Error_State().errorOccurred);
  EXPECT_FALSE(Error_State().gameAborted);
  EXPECT_EQ(Error_State().lastErrorText, nullptr);
  EXPECT_TRUE(log_.dialogs.empty());
}

TEST_F(ErrorTest, ThrownExceptionCarriesMessageAndStackInnermostFirst) {
  StackFrame outer{nullptr, "gml_Script_outer", 12};
  StackFrame native{&outer, "array_get", -1};
  StackFrame inner{&native, "gml_Script_inner", 3};
  StackTrace_Top() = &inner;

  try {
    Error_Report("index %d out of range", 7);
    FAIL() << "no exception thrown";
  } catch (const ZQFKLException& e) {
    const RValue& v = e.Value();
    ASSERT_EQ(v.Kind(), KIND_STRUCT);
    EXPECT_STREQ(v.obj->className, "ZQFKLException");
    EXPECT_EQ(MemberText(v, "message"), "index 7 out of range");
    EXPECT_EQ(MemberText(v, "longMessage"), std::string(kObjectEventHeader) + "index 7 out of range\n");
    EXPECT_EQ(MemberText(v, "script"), "gml_Script_inner");
    RValue* line = v.obj->FindMemberByName("line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(RValue_AsReal(line), 0.0);

    RValue* stack = v.obj->FindMemberByName("stacktrace");
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->Kind(), KIND_ARRAY);
    const char* expected[] = {"gml_Script_inner (line 3)", "array_get", "gml_Script_outer (line 12)"};
    ASSERT_EQ(stack->arr->length, 3);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(RValue_GetCString(&stack->arr->elements[i]), expected[i]) << i;
  }
  // A thrown error is not a shown one.
  EXPECT_FALSE(Error_State().errorOccurred);
  EXPECT_EQ(Error_State().lastErrorText, nullptr);
}

TEST_F(ErrorTest, ExceptionWithoutFramesHasUnknownScriptAndZeroStack) {
  try {
    Error_Report("plain");
    FAIL() << "no exception thrown";
  } catch (const ZQFKLException& e) {
    EXPECT_EQ(MemberText(e.Value(), "script"), "unknown");
    RValue* stack = e.Value().obj->FindMemberByName("stacktrace");
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->Kind(), KIND_NUMBER);
    EXPECT_EQ(stack->val, 0.0);
  }
}

TEST_F(ErrorTest, OverlongPiecesAreCut) {
  std::string name(40000, 'n');
  StackFrame frame{nullptr, name.c_str(), 1};
  StackTrace_Top() = &frame;
  std::string bigMessage(40000, 'm');
  try {
    Error_Compose(bigMessage.c_str(), true, false);
    FAIL() << "no exception thrown";
  } catch (const ZQFKLException& e) {
    RValue* stack = e.Value().obj->FindMemberByName("stacktrace");
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->Kind(), KIND_ARRAY);
    EXPECT_EQ(std::strlen(RValue_GetCString(&stack->arr->elements[0])), 32767u);
    // The long message passes through one error-stream append.
    EXPECT_EQ(MemberText(e.Value(), "longMessage").size(), 16383u);
    EXPECT_EQ(MemberText(e.Value(), "message"), bigMessage);
  }
}

TEST_F(ErrorTest, ExceptionCopiesKeepTheValue) {
  RValue text;
  RValue_InitString(&text, "thrown text");
  ZQFKLException* first = new ZQFKLException(text);
  RValue_Free(&text);
  ZQFKLException second(*first);
  delete first;
  EXPECT_EQ(zqtest::ExceptionMessage(second), "thrown text");
}

TEST_F(ErrorTest, ReportFromAnotherThreadIsLoggedNotThrown) {
  bool threw = false;
  testing::internal::CaptureStdout();
  std::thread worker([&] {
    try {
      Error_Report("worker failed %d", 3);
    } catch (...) {
      threw = true;
    }
  });
  worker.join();
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(threw);
  EXPECT_EQ(out, "ERROR!!! :: worker failed 3\n");
  EXPECT_FALSE(Error_State().errorOccurred);
  EXPECT_EQ(Error_State().lastErrorText, nullptr);
  EXPECT_TRUE(log_.dialogs.empty());
}

TEST_F(ErrorTest, ReportIsCutAt1024BytesAndHookTextIsData) {
  std::string big(2000, 'z');
  std::string message = zqtest::ExpectScriptError([&] { Error_Report("%s", big.c_str()); });
  EXPECT_EQ(message, std::string(1023, 'z'));

  const char* allocText = "Memory allocation failed: Attempting to allocate 100 bytes %s%n%d\n";
  message = zqtest::ExpectScriptError([&] { Error_ReportHook(allocText, 1); });
  EXPECT_EQ(message, allocText);
}

TEST_F(ErrorTest, HeaderNamesWhereTheErrorHappened) {
  Runner_NameLookups().roomName = [](int32_t i) -> const char* { return i == 4 ? "rm_level" : nullptr; };
  Runner_NameLookups().timeLineName = [](int32_t i) -> const char* { return i == 2 ? "tl_intro" : nullptr; };
  Runner_NameLookups().eventName = [](int32_t t, int32_t s) -> const char* {
    return t == 3 && s == 0 ? "Step Event" : nullptr;
  };
  Runner_NameLookups().objectName = [](int32_t i) -> const char* { return i == 9 ? "oPlayer" : nullptr; };

  struct Case {
    const char* label;
    EventContext context;
    std::string expected;
  };
  const Case cases[] = {
      {"room creation", {-2, 0, 0, 4, 0, 0, nullptr}, "FATAL ERROR in Room Creation Code for room rm_level\n\n\nmsg\n\n"},
      {"vertex shader",
       {-1, 0, 0, 0, 0, 0, "sh_glow"},
       "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\nmsg\n\n"},
      {"fragment shader",
       {-1, 0, 0, 0, 0, 1, "sh_glow"},
       "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nmsg\n\n"},
      {"time line",
       {100000, 30, 2, 0, 1, 0, nullptr},
       "ERROR in\naction number 2\nat time step30\nof time line tl_intro:\n\n\nmsg\n"},
      {"object event",
       {3, 0, 9, 0, 4, 0, nullptr},
       "ERROR in\naction number 5\nof Step Event\nfor object oPlayer:\n\n\nmsg\n"},
      {"unknown names",
       {8, 64, 77, 0, 0, 0, nullptr},
       "ERROR in\naction number 1\nof <undefined>\nfor object <undefined>:\n\n\nmsg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Event_Context() = c.context;
    try {
      Error_Report("msg");
      ADD_FAILURE() << "no exception thrown";
    } catch (const ZQFKLException& e) {
      EXPECT_EQ(MemberText(e.Value(), "longMessage"), c.expected);
    }
  }
}

TEST(ErrorDialogText, FramesAndReflowsTheText) {
  struct Case {
    const char* input;
    std::string body;
  };
  const Case cases[] = {
      {"a\tb", "a       b"},
      {"one\r\n\r\ntwo", "one\r\n\r\ntwo"},  // break, then an empty line
      {"one\n\rtwo", "one\r\ntwo"},
      {"one\n\ntwo", "one\r\ntwo"},  // two line feeds make one break
      {"one\rtwo\n", "one\r\ntwo\r\n"},
      {"last line", "last line"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(FormatDialog(c.input), kRule + c.body);
  }
}

TEST_F(ErrorTest, DialogGoesToTheDebuggerWhenConnected) {
  log_.debuggerConnected = true;
  EXPECT_FALSE(Error_ShowDialog("x\ty", false));
  EXPECT_TRUE(log_.dialogs.empty());
  ASSERT_EQ(log_.debuggerErrors.size(), 1u);
  EXPECT_EQ(log_.debuggerErrors[0], kRule + "x       y");
}

TEST_F(ErrorTest, WithoutADialogHookTheTextGoesToStderrAndAborts) {
  Error_Hooks().showDialog = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Error_ShowDialog("no window", true));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(kRule + "no window"), std::string::npos);
}

}  // namespace
