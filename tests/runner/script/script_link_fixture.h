// Fixture of the code-link, script and call tests: the runtime in its "game
// loaded" state with the call layer's hooks installed, and the script table,
// script records, code table, link record and built-in registries emptied
// before and after each test.
#pragma once

#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/code.h"
#include "runner/script/code_link.h"
#include "runner/script/convert.h"
#include "runner/script/method.h"
#include "runner/script/object.h"
#include "runner/script/script.h"
#include "runner/script/stack_trace.h"
#include "test_support.h"

struct ScriptLinkFixture : ScriptRuntimeFixture {
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    ResetLinkState();
    ScriptRuntime_InstallHooks();
  }
  void TearDown() override {
    ResetLinkState();
    ScriptRuntimeFixture::TearDown();
    Function_SetScriptLookup(nullptr);
    Method_SetScriptLookup(nullptr);
    Convert_SetIsFunction(nullptr);
    Convert_SetMakeMethod(nullptr);
  }

  static void ResetLinkState() {
    Code_FreeTable();
    Script_Clear();
    if (CodeLink* link = CodeLink_Active()) CodeLink_Free(link);
    ScriptTable_Clear();
    Code_SetRunsDisabled(false);
    Script_SetNewRoomCodeQuery(nullptr);
    Extension_CallHooks() = ExtensionCallHooks{};
    Builtin_ClearAll();
    BuiltinVariable_ClearAll();
    Builtin_SetCurrentName(nullptr);
    StackTrace_Top() = nullptr;
    Runner_SetMainLoopRunning(false);
  }

  // Builds the table and makes it the active link with no reference tables.
  static CodeLink& BuildAndLink() {
    static CodeLink link;
    const char* error = nullptr;
    EXPECT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
    link = CodeLink_FromScriptTable(nullptr, nullptr, 0, 0);
    EXPECT_EQ(CodeLink_Init(&link), CODELINK_OK);
    return link;
  }

  static ZQObjectBase* NewStruct() {
    RValue v;
    v.flags = 0;
    RValue_InitNewStruct(&v);
    return v.obj;
  }
  static RValue StructValue(ZQObjectBase* object) {
    RValue v;
    v.obj = object;
    v.flags = 0;
    v.kind = KIND_STRUCT;
    return v;
  }
};
