#include "runner/script/variable_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kBuiltins[] = {"x", "y", "image_index", "room"};

class VariableNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuiltinVariable_ClearAll();
    for (const char* name : kBuiltins) BuiltinVariable_Register(name);
    Variable_Names_Init(0, 0);
  }
  void TearDown() override {
    Variable_Names_Free();
    BuiltinVariable_ClearAll();
  }
};

TEST_F(VariableNamesTest, BuiltinVariableNamesAlwaysGiveTheirIndex) {
  Variable_GetOrCreateId("score");
  Variable_AddGlobalName("lives");
  for (int32_t index = 0; index < 4; ++index) {
    const char* name = kBuiltins[index];
    EXPECT_EQ(Variable_Lookup(name), index) << name;
    EXPECT_EQ(Variable_GetOrCreateId(name), index) << name;
    EXPECT_EQ(Variable_GlobalId(name), index) << name;
    EXPECT_EQ(Variable_FindIdOfKind(name, 3), index) << name;
    EXPECT_STREQ(Variable_GetName(index), name);
  }
  // Nothing was created for them.
  EXPECT_EQ(Variable_NameCount(), 1);
  EXPECT_EQ(Variable_FindId("x"), -1);
}

TEST_F(VariableNamesTest, NewNameKeepsOneIdAcrossCalls) {
  int32_t first = Variable_GetOrCreateId("score");
  EXPECT_EQ(first, VARIABLE_ID_SCRIPT_BASE);
  EXPECT_EQ(Variable_GetOrCreateId("score"), first);
  EXPECT_EQ(Variable_FindId("score"), first);
  EXPECT_EQ(Variable_IdOf("score"), first);
  EXPECT_EQ(Variable_NameCount(), 1);
  EXPECT_STREQ(Variable_GetName(first), "score");

  EXPECT_EQ(Variable_GetOrCreateId("health"), first + 1);
  EXPECT_EQ(Variable_FindId("unknown"), -1);
  EXPECT_EQ(Variable_GetOrCreateId(nullptr), -1);
  EXPECT_EQ(Variable_FindId(nullptr), -1);
}

TEST_F(VariableNamesTest, RunTimeNamesFillTheLoadersGapsFirst) {
  ASSERT_TRUE(Variable_BindScriptName("speed", 100000));
  ASSERT_TRUE(Variable_BindScriptName("target", 100005));
  EXPECT_EQ(Variable_NameCount(), 6);
  EXPECT_EQ(Variable_FindId("target"), 100005);

  EXPECT_EQ(Variable_GetOrCreateId("made_1"), 100001);
  EXPECT_EQ(Variable_Lookup("made_2"), 100002);
  // Binding globals by name appends past the last position instead.
  EXPECT_EQ(Variable_GlobalId("made_3"), 100006);
  EXPECT_EQ(Variable_GetOrCreateId("made_4"), 100003);
  EXPECT_EQ(Variable_NameCount(), 7);

  // Ids that are not script ids, or would need an absurd array, are refused.
  EXPECT_FALSE(Variable_BindScriptName("bad", 99999));
  EXPECT_FALSE(Variable_BindScriptName("bad", VARIABLE_ID_SCRIPT_BASE + VARIABLE_NAME_POSITION_LIMIT));
  EXPECT_FALSE(Variable_BindScriptName(nullptr, 100007));
  EXPECT_EQ(Variable_FindId("bad"), -1);
  EXPECT_EQ(Variable_NameCount(), 7);
}

TEST_F(VariableNamesTest, GetNameOfEveryKindOfId) {
  Variable_BindScriptName("speed", 100000);
  Variable_BindScriptName("target", 100005);
  struct Case {
    int32_t id;
    const char* name;  // null: an empty position
  } cases[] = {
      {1, "y"},
      {3, "room"},
      {4, "<unknown built-in variable>"},
      {99999, "<unknown built-in variable>"},
      {-1, "<unknown built-in variable>"},
      {100000, "speed"},
      {100003, nullptr},
      {100005, "target"},
      {100006, "<unknown variable>"},
      {INT32_MAX, "<unknown variable>"},
  };
  for (const Case& c : cases) {
    if (c.name) {
      EXPECT_STREQ(Variable_GetName(c.id), c.name) << c.id;
    } else {
      EXPECT_EQ(Variable_GetName(c.id), nullptr) << c.id;
    }
  }
}

TEST_F(VariableNamesTest, GlobalsAnswerWithTheirSlotPosition) {
  EXPECT_EQ(Variable_AddGlobalName("level"), 0);
  EXPECT_EQ(Variable_AddGlobalName("lives"), 1);
  EXPECT_EQ(Variable_GlobalCount(), 2);

  int32_t id = Variable_GetOrCreateId("lives");
  EXPECT_GE(id, VARIABLE_ID_SCRIPT_BASE);
  EXPECT_EQ(Variable_GlobalId("lives"), 1);
  EXPECT_EQ(Variable_GlobalId("level"), 0);
  EXPECT_EQ(Variable_GetOrCreateId("lives"), id);

  // A name known to the map but not a global gives its map id.
  int32_t other = Variable_GetOrCreateId("coins");
  EXPECT_EQ(Variable_GlobalId("coins"), other);
}

TEST_F(VariableNamesTest, FindIdOfKindSeesScriptVariablesOnlyForSomeKinds) {
  int32_t id = Variable_GetOrCreateId("score");
  for (int32_t kind : {0, 1, 2, 4}) EXPECT_EQ(Variable_FindIdOfKind("score", kind), id) << kind;
  for (int32_t kind : {3, 5, -1}) EXPECT_EQ(Variable_FindIdOfKind("score", kind), -1) << kind;
  EXPECT_EQ(Variable_FindIdOfKind("image_index", 3), 2);
  EXPECT_EQ(Variable_FindIdOfKind("never_seen", 0), -1);
  EXPECT_EQ(Variable_FindId("never_seen"), -1);
}

TEST_F(VariableNamesTest, EveryPathGivesANameOneId) {
  Variable_BindScriptName("bound", 100010);
  Variable_AddName("added", 100020);
  std::vector<int32_t> ids = {
      Variable_Lookup("a"),
      Variable_GetOrCreateId("b"),
      Variable_GlobalId("c"),
      Variable_Lookup("d"),
  };
  const char* names[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Variable_Lookup(names[i]), ids[i]) << names[i];
    EXPECT_EQ(Variable_GetOrCreateId(names[i]), ids[i]) << names[i];
    EXPECT_EQ(Variable_FindId(names[i]), ids[i]) << names[i];
    EXPECT_STREQ(Variable_GetName(ids[i]), names[i]);
  }
  EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), 4u);
  EXPECT_EQ(Variable_Lookup("bound"), 100010);
  EXPECT_EQ(Variable_GetOrCreateId("bound"), 100010);
  EXPECT_EQ(Variable_Lookup("added"), 100020);
  EXPECT_EQ(Variable_GetOrCreateId("added"), 100020);
}

TEST_F(VariableNamesTest, ManyNamesGrowTheMapAndStayFound) {
  constexpr int kNames = 5000;
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) names.push_back("var_" + std::to_string(i * 7919));
  // The empty text hashes to 0, the value that marks an empty entry.
  names.push_back("");
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(Variable_GetOrCreateId(names[i].c_str()), VARIABLE_ID_SCRIPT_BASE + static_cast<int32_t>(i));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    int32_t id = VARIABLE_ID_SCRIPT_BASE + static_cast<int32_t>(i);
    ASSERT_EQ(Variable_FindId(names[i].c_str()), id) << names[i];
    ASSERT_EQ(Variable_Lookup(names[i].c_str()), id) << names[i];
    ASSERT_STREQ(Variable_GetName(id), names[i].c_str());
  }
  EXPECT_EQ(Variable_NameCount(), kNames + 1);
  EXPECT_EQ(Variable_FindId("var_1"), -1);
}

TEST_F(VariableNamesTest, InitStartsAfreshAndFreeEndsTheNames) {
  EXPECT_TRUE(Variable_NamesExist());
  Variable_GetOrCreateId("old");
  Variable_AddGlobalName("old_global");

  Variable_Names_Init(3, 10);
  EXPECT_TRUE(Variable_NamesExist());
  EXPECT_EQ(Variable_FindId("old"), -1);
  EXPECT_EQ(Variable_NameCount(), 0);
  EXPECT_EQ(Variable_GlobalCount(), 0);
  EXPECT_EQ(Variable_GetOrCreateId("new"), VARIABLE_ID_SCRIPT_BASE);
  EXPECT_EQ(Variable_AddGlobalName("g"), 0);

  // A wild declared size must not turn into a huge block.
  Variable_Names_Init(INT32_MAX, INT32_MAX);
  EXPECT_EQ(Variable_GetOrCreateId("after"), VARIABLE_ID_SCRIPT_BASE);

  Variable_Names_Free();
  EXPECT_FALSE(Variable_NamesExist());
  EXPECT_EQ(Variable_FindId("after"), -1);
  EXPECT_STREQ(Variable_GetName(VARIABLE_ID_SCRIPT_BASE), "<unknown variable>");
}

TEST(NameMapTest, RobinHoodKeepsEveryKeyAndReplacesEqualKeys) {
  NameMap map;
  map.Init(2);
  constexpr int kKeys = 3000;
  for (int i = 0; i < kKeys; ++i) map.Insert(("key" + std::to_string(i)).c_str(), i);
  map.Insert("", -7);
  EXPECT_EQ(map.count, kKeys + 1);
  EXPECT_LE(map.count, static_cast<int32_t>(map.capacity * 0.6) + 1);
  for (int i = 0; i < kKeys; i += 2) map.Insert(("key" + std::to_string(i)).c_str(), -i);
  EXPECT_EQ(map.count, kKeys + 1);

  for (int i = 0; i < kKeys; ++i) {
    const NameMap::Entry* entry = map.Find(("key" + std::to_string(i)).c_str());
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(entry->value, i % 2 ? i : -i);
  }
  ASSERT_NE(map.Find(""), nullptr);
  EXPECT_EQ(map.Find("")->value, -7);
  EXPECT_EQ(map.Find("key3000"), nullptr);
  EXPECT_EQ(map.Find(nullptr), nullptr);
  map.Free();
  EXPECT_EQ(map.Find("key1"), nullptr);
}

TEST(BuiltinVariableNamesTest, RegistryOfNames) {
  BuiltinVariable_ClearAll();
  EXPECT_EQ(BuiltinVariable_Find("x"), -1);
  EXPECT_EQ(BuiltinVariable_Register("x"), 0);
  EXPECT_EQ(BuiltinVariable_Register("y"), 1);
  EXPECT_EQ(BuiltinVariable_Find("y"), 1);
  EXPECT_STREQ(BuiltinVariable_NameOf(0), "x");
  EXPECT_STREQ(BuiltinVariable_NameOf(2), "<unknown built-in variable>");
  EXPECT_STREQ(BuiltinVariable_NameOf(-1), "<unknown built-in variable>");

  for (int i = 2; i < BUILTIN_VARIABLE_MAX; ++i) BuiltinVariable_Register(("v" + std::to_string(i)).c_str());
  EXPECT_EQ(BuiltinVariable_Count(), BUILTIN_VARIABLE_MAX);
  EXPECT_EQ(BuiltinVariable_Register("one_too_many"), -1);
  EXPECT_EQ(BuiltinVariable_Find("one_too_many"), -1);
  EXPECT_EQ(BuiltinVariable_Find("v499"), 499);

  BuiltinVariable_ClearAll();
  EXPECT_EQ(BuiltinVariable_Count(), 0);
  EXPECT_EQ(BuiltinVariable_Find("x"), -1);
  EXPECT_STREQ(BuiltinVariable_NameOf(0), "<unknown built-in variable>");
}

}  // namespace
