// The script table, the link record's binding at load, argument lists, the
// stack-trace frames and the small routines of compiled code.
#include <algorithm>
#include <string>
#include <vector>

#include "runner/script/variable_names.h"
#include "script_link_fixture.h"

namespace {

std::vector<std::string> g_ran;

// Each function reports which one it is, so a table entry can be checked to
// call its own function.
template <int N>
RValue& NumberedScript(CInstance*, CInstance*, RValue& result, int, RValue**) {
  RValue_AssignReal(&result, N);
  return result;
}
template <int N>
void NumberedEvent(CInstance*, CInstance*) {
  g_ran.push_back("event " + std::to_string(N));
}

struct Registration {
  const char* name;
  ScriptFunction script;
  EventFunction event;
  int number;
};

const Registration kRegistrations[] = {
    {"fkl_Script_beta", NumberedScript<1>, nullptr, 1},
    {"fkl_Object_oP_Step_0", nullptr, NumberedEvent<2>, 2},
    {"fkl_GlobalScript_init", NumberedScript<3>, nullptr, 3},
    {"fkl_Script_alpha", NumberedScript<4>, nullptr, 4},
    {"fkl_Room_r1_Create", nullptr, NumberedEvent<5>, 5},
    {"fkl_Object_oP_Create_0", nullptr, NumberedEvent<6>, 6},
};

void RegisterInOrder(const std::vector<int>& order) {
  for (int i : order) {
    const Registration& r = kRegistrations[i];
    if (r.script != nullptr) {
      ScriptTable_Register(r.name, r.script);
    } else {
      ScriptTable_Register(r.name, r.event);
    }
  }
}

// Runs entry i and returns the number of the function that ran.
int RunEntry(const ScriptTableEntry& entry) {
  if (entry.IsScript()) {
    RValue result = zqtest::Undefined();
    entry.AsScript()(nullptr, nullptr, result, 0, nullptr);
    return static_cast<int>(result.val);
  }
  g_ran.clear();
  entry.AsEvent()(nullptr, nullptr);
  return g_ran.size() == 1 ? std::stoi(g_ran[0].substr(6)) : -1;
}

int NumberOf(const char* name) {
  for (const Registration& r : kRegistrations)
    if (std::string(r.name) == name) return r.number;
  return -1;
}

using ScriptTableTest = ScriptLinkFixture;

TEST_F(ScriptTableTest, BuildOrderIsTheSameWhateverTheRegistrationOrder) {
  const std::vector<std::vector<int>> orders = {{0, 1, 2, 3, 4, 5}, {5, 3, 1, 4, 0, 2}, {2, 4, 0, 5, 1, 3}};
  std::vector<std::string> first;
  for (const std::vector<int>& order : orders) {
    ScriptTable_Clear();
    RegisterInOrder(order);
    ASSERT_TRUE(ScriptTable_Build());
    ASSERT_EQ(ScriptTable_Count(), 6);
    std::vector<std::string> names;
    for (int32_t i = 0; i < ScriptTable_Count(); ++i) {
      const ScriptTableEntry& entry = ScriptTable_Entries()[i];
      names.emplace_back(entry.name);
      EXPECT_EQ(RunEntry(entry), NumberOf(entry.name)) << entry.name << " does not call its own function";
      EXPECT_EQ(entry.ref->id, SCRIPT_ID_BASE + i);
      EXPECT_EQ(ScriptTable_Find(entry.name), i);
    }
    if (first.empty()) first = names;
    EXPECT_EQ(names, first);
  }
  EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
  EXPECT_EQ(first.front(), "fkl_GlobalScript_init");
  EXPECT_EQ(ScriptTable_Find("fkl_Script_gamma"), -1);
}

TEST_F(ScriptTableTest, UnusableRegistrationsFailTheBuildAndKeepThePreviousTable) {
  RegisterInOrder({0, 1});
  ASSERT_TRUE(ScriptTable_Build());

  struct Case {
    const char* what;
    void (*add)();
    const char* expected;
  };
  const Case cases[] = {
      {"duplicate", [] { ScriptTable_Register("fkl_Script_beta", NumberedScript<9>); }, "duplicate name fkl_Script_beta"},
      {"event named as script", [] { ScriptTable_Register("fkl_Script_x", NumberedEvent<9>); },
       "fkl_Script_x is an event function with a script name"},
      {"script named as event", [] { ScriptTable_Register("fkl_Object_o_Draw_0", NumberedScript<9>); },
       "fkl_Object_o_Draw_0 is a script function without a script name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptTable_Clear();
    RegisterInOrder({0, 1});
    ASSERT_TRUE(ScriptTable_Build());
    c.add();
    const char* error = nullptr;
    EXPECT_FALSE(ScriptTable_Build(&error));
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find(c.expected), std::string::npos) << error;
    EXPECT_EQ(ScriptTable_Count(), 2);
  }
}

TEST_F(ScriptTableTest, AnIdRecordGivenAtRegistrationIsTheEntrysRecord) {
  ScriptRef ref{nullptr, -1};
  ScriptTable_Register("fkl_Script_b", NumberedScript<1>);
  ScriptTable_Register("fkl_Script_a", NumberedScript<2>, &ref);
  ASSERT_TRUE(ScriptTable_Build());
  EXPECT_EQ(ScriptTable_Entries()[0].ref, &ref);
  EXPECT_EQ(ref.id, SCRIPT_ID_BASE);
  EXPECT_STREQ(ref.name, "fkl_Script_a");
}

// --- Binding at load -----------------------------------------------------------------------------

void NoOpBuiltin(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

using CodeLinkTest = ScriptLinkFixture;

TEST_F(CodeLinkTest, BindingFillsEveryReferenceByName) {
  const int32_t xIndex = BuiltinVariable_Register("x");
  const int32_t yIndex = BuiltinVariable_Register("y");
  Builtin_Register("abs", NoOpBuiltin, 1);
  Builtin_Register("floor", NoOpBuiltin, 1);
  RegisterInOrder({0, 1, 2, 3, 4, 5});
  ASSERT_TRUE(ScriptTable_Build());
  // The script list names two of the compiled scripts, with an empty entry
  // between them: script ids are positions in this list.
  const ScriptLoadRecord scripts[] = {{"alpha", ScriptTable_Find("fkl_Script_alpha")},
                                      {nullptr, 0},
                                      {"beta", ScriptTable_Find("fkl_Script_beta")}};
  Script_Load(scripts, 3);

  VarRef vx{"x", -1}, vy{"y", -1}, hp{"hp", -1}, speed{"my_speed", -1}, hpAgain{"hp", -1};
  VarRef* variables[] = {&vx, &hp, &vy, &speed, &hpAgain, nullptr};
  FuncRef floorRef{"floor", 0}, absRef{"abs", 0}, betaRef{"fkl_Script_beta", 0}, alphaRef{"fkl_Script_alpha", 0};
  FuncRef* functions[] = {&floorRef, &absRef, &betaRef, &alphaRef, nullptr};
  CodeLink link = CodeLink_FromScriptTable(variables, functions, 0, 0);
  ASSERT_EQ(CodeLink_Init(&link), CODELINK_OK);
  EXPECT_STREQ(CodeLink_LastError(), "");
  EXPECT_EQ(CodeLink_Active(), &link);
  EXPECT_EQ(link.stackTraceHead, StackTrace_HeadAddress());

  EXPECT_EQ(vx.id, xIndex);
  EXPECT_EQ(vy.id, yIndex);
  EXPECT_GE(hp.id, VARIABLE_ID_SCRIPT_BASE);
  EXPECT_GE(speed.id, VARIABLE_ID_SCRIPT_BASE);
  EXPECT_NE(hp.id, speed.id);
  EXPECT_EQ(hpAgain.id, hp.id) << "one name, one id";
  EXPECT_EQ(Variable_FindId("hp"), hp.id);

  EXPECT_EQ(floorRef.index, 1);
  EXPECT_EQ(absRef.index, 0);
  EXPECT_EQ(alphaRef.index, SCRIPT_ID_BASE + 0);
  EXPECT_EQ(betaRef.index, SCRIPT_ID_BASE + 2);

  // Script entries take their script's id; events keep 100000 + position.
  const int32_t betaPos = ScriptTable_Find("fkl_Script_beta");
  const int32_t eventPos = ScriptTable_Find("fkl_Object_oP_Step_0");
  EXPECT_EQ(link.scripts[betaPos].ref->id, SCRIPT_ID_BASE + 2);
  EXPECT_EQ(link.scripts[eventPos].ref->id, SCRIPT_ID_BASE + eventPos);
}

TEST_F(CodeLinkTest, AVariableAlreadyBoundKeepsItsId) {
  VarRef bound{"fixed", VARIABLE_ID_SCRIPT_BASE + 42};
  VarRef* variables[] = {&bound, nullptr};
  CodeLink link = CodeLink_FromScriptTable(variables, nullptr, 0, 0);
  ASSERT_EQ(CodeLink_Init(&link), CODELINK_OK);
  EXPECT_EQ(bound.id, VARIABLE_ID_SCRIPT_BASE + 42);
}

TEST_F(CodeLinkTest, AnUnresolvedNameStopsTheLoadWithItsMessage) {
  Builtin_Register("abs", NoOpBuiltin, 1);
  FuncRef absRef{"abs", 0}, missing{"no_such_function", 0}, after{"abs", 0};
  FuncRef* functions[] = {&absRef, &missing, &after, nullptr};
  CodeLink link = CodeLink_FromScriptTable(nullptr, functions, 0, 0);
  EXPECT_EQ(CodeLink_Init(&link), CODELINK_UNRESOLVED_NAME);
  EXPECT_STREQ(CodeLink_LastError(), "Error on load\nUnable to find function no_such_function\n");
  EXPECT_EQ(after.index, 0) << "binding stops at the first unresolved name";
  EXPECT_EQ(CodeLink_Active(), nullptr) << "a failed load gives no active link";

  VarRef unnamed{nullptr, -1};
  VarRef* variables[] = {&unnamed, nullptr};
  CodeLink varLink = CodeLink_FromScriptTable(variables, nullptr, 0, 0);
  EXPECT_EQ(CodeLink_Init(&varLink), CODELINK_UNRESOLVED_NAME);
  EXPECT_EQ(std::string(CodeLink_LastError()).rfind("Error on load\nUnable to find variable ", 0), 0u);
}

// --- Arguments, frames, small routines --------------------------------------------------------------

using CompiledCodeRoutinesTest = ScriptLinkFixture;

TEST_F(CompiledCodeRoutinesTest, ArgListPadsToItsMinimumWithCountedCopies) {
  RValue text = zqtest::String("shared");
  RValue number = zqtest::Number(2.5);
  RValue* given[] = {&text, &number};
  ArgList list;
  ArgList_Init(&list, 2, 4, given);
  ASSERT_EQ(list.count, 4);
  // One block: the pointers, then the values.
  EXPECT_EQ(reinterpret_cast<char*>(list.args[0]), reinterpret_cast<char*>(list.args) + 4 * sizeof(RValue*));
  EXPECT_EQ(list.args[0]->str, text.str);
  EXPECT_EQ(text.str->refs, 2) << "the copy holds its own reference";
  EXPECT_EQ(list.args[1]->val, 2.5);
  EXPECT_EQ(list.args[2]->Kind(), KIND_UNDEFINED);
  EXPECT_EQ(list.args[3]->Kind(), KIND_UNDEFINED);
  ArgList_Free(&list);
  EXPECT_EQ(text.str->refs, 1);
  EXPECT_EQ(list.args, nullptr);

  ArgList_Init(&list, 2, 0, given);  // a minimum below the count changes nothing
  EXPECT_EQ(list.count, 2);
  ArgList_Free(&list);
  RValue_Free(&text);
}

TEST_F(CompiledCodeRoutinesTest, StackFramesChainAndUnwind) {
  StackFrame outer, inner;
  StackTrace_Push(&outer, "fkl_Script_outer", 3);
  StackTrace_Push(&inner, "fkl_Script_inner", 7);
  EXPECT_EQ(StackTrace_Top(), &inner);
  EXPECT_EQ(inner.previous, &outer);
  EXPECT_EQ(outer.previous, nullptr);
  StackTrace_Pop(&inner);
  EXPECT_EQ(StackTrace_Top(), &outer);
  StackTrace_Pop(&outer);
  EXPECT_EQ(StackTrace_Top(), nullptr);
}

TEST_F(CompiledCodeRoutinesTest, AStructIsNamedOnce) {
  ZQObjectBase* object = NewStruct();
  Struct_SetTypeName(object, "Vector2");
  Struct_SetTypeName(object, "Other");
  EXPECT_STREQ(object->className, "Vector2");
  Struct_SetTypeName(nullptr, "ignored");

  void* block = Code_Alloc(24);
  block = Code_Realloc(block, 4096);
  ASSERT_NE(block, nullptr);
  static_cast<char*>(block)[4095] = 1;
  Runner_Free(block);
}

}  // namespace
