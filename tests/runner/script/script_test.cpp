// Script records and their lookups, running scripts and code objects, the
// global-init run, and the function objects of scripts.
#include <string>
#include <vector>

#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "script_link_fixture.h"

namespace {

std::vector<std::string> g_log;
CInstance* g_lastSelf = nullptr;
CInstance* g_lastOther = nullptr;
int32_t g_roomCode = -1;

RValue& ScriptAlpha(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
  g_log.push_back("alpha/" + std::to_string(argc));
  g_lastSelf = self;
  g_lastOther = other;
  RValue_AssignReal(&result, argc > 0 ? args[0]->val * 2 : -1);
  return result;
}
RValue& ScriptBeta(CInstance*, CInstance*, RValue& result, int, RValue**) {
  g_log.push_back("beta");
  return result;
}
RValue& ScriptBetaShadow(CInstance*, CInstance*, RValue& result, int, RValue**) {
  g_log.push_back("beta shadow");
  return result;
}
RValue& GlobalInit(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
  g_log.push_back("global init");
  g_lastSelf = self;
  g_lastOther = other;
  return result;
}
void CreateEvent(CInstance* self, CInstance*) {
  g_log.push_back("create");
  g_lastSelf = self;
}
void GameEndingEvent(CInstance*, CInstance*) {
  g_log.push_back("ends game");
  g_roomCode = -100;
}

struct ScriptTest : ScriptLinkFixture {
  // Table (sorted): 0 fkl_GlobalScript_init, 1 fkl_Object_o_Create_0,
  // 2 fkl_Object_o_Other_3, 3 fkl_Script_alpha, 4 fkl_Script_beta,
  // 5 fkl_Script_beta_v2.
  void SetUp() override {
    ScriptLinkFixture::SetUp();
    g_log.clear();
    g_lastSelf = g_lastOther = nullptr;
    g_roomCode = -1;
    ScriptTable_Register("fkl_Script_beta", ScriptBeta);
    ScriptTable_Register("fkl_Object_o_Create_0", CreateEvent);
    ScriptTable_Register("fkl_Script_alpha", ScriptAlpha);
    ScriptTable_Register("fkl_GlobalScript_init", GlobalInit);
    ScriptTable_Register("fkl_Object_o_Other_3", GameEndingEvent);
    ScriptTable_Register("fkl_Script_beta_v2", ScriptBetaShadow);
    BuildAndLink();
  }
  // Scripts: 0 alpha, 1 empty, 2 beta, 3 a second record naming beta.
  void LoadScripts() {
    const ScriptLoadRecord records[] = {{"alpha", 3}, {nullptr, 0}, {"beta", 4}, {"beta", 4}};
    Script_Load(records, 4);
    ASSERT_TRUE(Script_Prepare());
  }
};

TEST_F(ScriptTest, LookupsByIndexIdAndName) {
  LoadScripts();
  EXPECT_EQ(Script_Count(), 4);
  EXPECT_NE(Script_ByIndex(0), nullptr);
  EXPECT_EQ(Script_ByIndex(1), nullptr);
  EXPECT_EQ(Script_ByIndex(-1), nullptr);
  EXPECT_EQ(Script_ByIndex(4), nullptr);

  EXPECT_TRUE(Script_Exists(0));
  EXPECT_TRUE(Script_Exists(SCRIPT_ID_BASE + 2));
  EXPECT_FALSE(Script_Exists(1));
  EXPECT_FALSE(Script_Exists(-1));
  EXPECT_FALSE(Script_Exists(SCRIPT_ID_BASE + Script_Count()));

  // Two records name beta: the later one wins.
  EXPECT_EQ(Script_FindIndexByName("fkl_Script_beta"), 3);
  EXPECT_EQ(Script_FindIndexByName("beta"), -1) << "the index lookup takes the table name only";
  EXPECT_EQ(Script_FindIdByName("beta"), SCRIPT_ID_BASE + 3);
  EXPECT_EQ(Script_FindIdByName("fkl_Script_alpha"), SCRIPT_ID_BASE + 0);
  EXPECT_EQ(Script_FindIdByName("gamma"), -1);

  EXPECT_STREQ(Script_GetName(SCRIPT_ID_BASE + 0), "alpha");
  EXPECT_STREQ(Script_GetName(2), "beta");
  EXPECT_STREQ(Script_GetName(SCRIPT_ID_BASE + 1), "<undefined>");

  EXPECT_EQ(Script_ByFunction(ScriptAlpha), Script_ByIndex(0));
  EXPECT_EQ(Script_ByFunction(ScriptAlpha), Script_ByIndex(0)) << "cached";
  EXPECT_EQ(Script_ByFunction(ScriptBetaShadow), nullptr) << "compiled but not in the script list";
  EXPECT_EQ(Script_ByCodeIndex(3), Script_ByIndex(0));
  EXPECT_EQ(Script_ByCodeIndex(5), nullptr);
}

TEST_F(ScriptTest, PerformRunsAScriptWithItsArguments) {
  LoadScripts();
  ZQObjectBase* self = NewStruct();
  ZQObjectBase* other = NewStruct();
  RValue args[2] = {zqtest::Number(21), zqtest::Number(0)};
  RValue result = zqtest::Undefined();
  EXPECT_TRUE(Script_Perform(SCRIPT_ID_BASE, Object_AsSelf(self), Object_AsSelf(other), 2, &result, args));
  EXPECT_EQ(result.val, 42);
  EXPECT_EQ(g_lastSelf, Object_AsSelf(self));
  EXPECT_EQ(g_lastOther, Object_AsSelf(other));
  EXPECT_EQ(g_log.back(), "alpha/2");
  EXPECT_FALSE(Script_Perform(1, nullptr, nullptr, 0, &result, nullptr));
}

TEST_F(ScriptTest, GlobalInitRunsInOrderOnTheGlobalObjectUntilTheGameEnds) {
  ZQObjectBase* global = NewStruct();
  GC_SetGlobalObject(global);
  Script_SetNewRoomCodeQuery([] { return g_roomCode; });
  // init, then an event that ends the game, then init again (never reached).
  const int32_t order[] = {0, 2, 0};
  Script_SetGlobalInit(order, 3);
  LoadScripts();
  EXPECT_EQ(g_log, (std::vector<std::string>{"global init", "ends game"}));
  EXPECT_EQ(g_lastSelf, Object_AsSelf(global));
  EXPECT_EQ(g_lastOther, Object_AsSelf(global));
  EXPECT_EQ(Script_GlobalInitCount(), 2);
}

TEST_F(ScriptTest, CodeObjectsRunTheirEntryByShape) {
  LoadScripts();
  const int32_t eventPos = Code_Add(1, 0);
  const int32_t scriptPos = Code_Add(3, 0);
  const int32_t nonePos = Code_Add(-1, 0);
  ASSERT_NE(Code_ByIndex(eventPos), nullptr);
  EXPECT_EQ(Code_ByIndex(nonePos), nullptr);
  EXPECT_EQ(Code_ByIndex(Code_Count()), nullptr);

  CCode* event = Code_ByIndex(eventPos);
  CCode* script = Code_ByIndex(scriptPos);
  EXPECT_FALSE(event->isScript);
  EXPECT_TRUE(script->isScript);
  EXPECT_STREQ(event->functionName, "fkl_Object_o_Create_0");
  EXPECT_EQ(event->kind, 1);

  ZQObjectBase* self = NewStruct();
  RValue result = zqtest::Undefined();
  EXPECT_TRUE(Code_Execute(Object_AsSelf(self), nullptr, event, &result, 0));
  EXPECT_TRUE(Code_Run(nullptr, nullptr, script, &result, 0));
  EXPECT_EQ(g_log, (std::vector<std::string>{"create", "alpha/0"}));
  EXPECT_EQ(g_lastSelf, nullptr);
  EXPECT_EQ(result.val, -1);

  CCode constant(-1, 2);
  EXPECT_EQ(constant.kind, CODE_KIND_CONSTANT);
  RValue_InitString(&constant.value, "constant");
  EXPECT_TRUE(Code_Run(nullptr, nullptr, &constant, &result, 0));
  EXPECT_EQ(zqtest::TextOf(result), "constant");
  RValue_Free(&result);

  Code_SetRunsDisabled(true);
  EXPECT_TRUE(Code_Run(nullptr, nullptr, event, &result, 0));
  EXPECT_EQ(g_log.size(), 2u) << "-oldexec runs nothing";
}

TEST_F(ScriptTest, CodeObjectsJoinAndLeaveTheGlobalList) {
  const int32_t before = Code_ListCount();
  {
    CCode a(1, 0);
    CCode b(3, 0);
    CCode unlisted(-1, 0);
    EXPECT_EQ(Code_ListCount(), before + 2);
    EXPECT_EQ(Code_ListHead(), &b);
  }
  EXPECT_EQ(Code_ListCount(), before);
}

TEST_F(ScriptTest, FunctionObjectsOfScripts) {
  LoadScripts();
  EXPECT_EQ(Script_GetFunctionObject(SCRIPT_ID_BASE - 1), nullptr);
  ZQObjectBase* first = Script_GetFunctionObject(SCRIPT_ID_BASE);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->className, "fkl_Script_alpha");
  EXPECT_EQ(Script_GetFunctionObject(SCRIPT_ID_BASE), first);
  EXPECT_EQ(Script_ByIndex(0)->GetFunctionObject(), first);
  EXPECT_TRUE(GC_InGlobalContainer(first));
  EXPECT_NE(first->prototype, nullptr);
  EXPECT_NE(first->getOwnPropertyHook, nullptr);
  EXPECT_NE(first->flags & OBJECT_FLAG_EXTENSIBLE, 0u);

  // No record at index 1: a code object with that code index serves.
  EXPECT_EQ(Script_GetFunctionObject(SCRIPT_ID_BASE + 1), nullptr);
  CCode code(1, 0);
  ZQObjectBase* fromCode = Script_GetFunctionObject(SCRIPT_ID_BASE + 1);
  EXPECT_EQ(fromCode, code.GetFunctionObject());
  EXPECT_EQ(Script_GetFunctionObject(SCRIPT_ID_BASE + 99), nullptr);
}

TEST_F(ScriptTest, FunctionObjectsSurviveCollection) {
  LoadScripts();
  ZQObjectBase* function = Script_GetFunctionObject(SCRIPT_ID_BASE);
  GC_CollectAll();
  EXPECT_TRUE(GC_IsLive(function));
  EXPECT_EQ(Script_GetFunctionObject(SCRIPT_ID_BASE), function);
}

}  // namespace
