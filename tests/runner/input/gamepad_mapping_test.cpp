// Controller mappings: the text parser on a table of mapping strings, the
// database's order and lookups, the text form, the conversion of raw values
// into the standard layout, and the fuzz target's body on seeds and
// mutations.
#include "runner/input/gamepad_mapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/input/gamepad.h"

namespace {

std::vector<std::string> g_lines;
void CaptureLine(const char* text) { g_lines.emplace_back(text); }

struct GamepadMappingTest : ::testing::Test {
  void SetUp() override {
    g_lines.clear();
    saved_ = Console_Settings().textHook;
    Console_Settings().textHook = &CaptureLine;
    GamepadMapping_ClearDatabase();
  }
  void TearDown() override {
    GamepadMapping_ClearDatabase();
    Console_Settings().textHook = saved_;
  }
  bool Printed(const std::string& text) const {
    for (const std::string& l : g_lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  decltype(Console_Settings().textHook) saved_ = nullptr;
};

struct MappingOwner {
  explicit MappingOwner(const char* text) : m(GamepadMapping_Parse(text)) {}
  ~MappingOwner() { GamepadMapping_FreeOwn(m); }
  GamepadMapping* m;
};

TEST_F(GamepadMappingTest, ParsesATableOfMappingStrings) {
  struct Binding {
    int32_t input, kind, index, hatMask, flags;
  };
  struct Case {
    const char* what;
    const char* text;
    bool parses;
    const char* guid;
    const char* name;
    int32_t platform;
    std::vector<Binding> bindings;
  };
  const Case cases[] = {
      {"a full row",
       "03000000300f00000a01000000000000,3 In 1 Conversion Box,a:b2,b:b1,back:b9,dpdown:h0.4,dpleft:h0.8,"
       "leftshoulder:b6,lefttrigger:b4,leftx:a0,lefty:a1,righty:a2,platform:Windows,",
       true, "03000000300f00000a01000000000000", "3 In 1 Conversion Box", GAMEPAD_PLATFORM_WINDOWS,
       {{GAMEPAD_IN_A, GAMEPAD_BIND_BUTTON, 2, -1, 0},
        {GAMEPAD_IN_BACK, GAMEPAD_BIND_BUTTON, 9, -1, 0},
        {GAMEPAD_IN_DPDOWN, GAMEPAD_BIND_HAT, 0, 4, 0},
        {GAMEPAD_IN_DPLEFT, GAMEPAD_BIND_HAT, 0, 8, 0},
        {GAMEPAD_IN_RIGHTY, GAMEPAD_BIND_AXIS, 2, -1, 0},
        {GAMEPAD_IN_X, GAMEPAD_BIND_NONE, -1, -1, 0}}},
      {"GUID and name only", "0300,Just A Name", false, "", "", 0, {}},
      {"no comma at all", "nothing here", false, "", "", 0, {}},
      {"GUID, name and nothing else", "abc,Pad,", true, "abc", "Pad", GAMEPAD_PLATFORM_WINDOWS, {}},
      {"platforms by name, any case", "g,n,platform:LINUX,a:b0", true, "g", "n", GAMEPAD_PLATFORM_LINUX,
       {{GAMEPAD_IN_A, GAMEPAD_BIND_BUTTON, 0, -1, 0}}},
      {"mac and android", "g,n,platform:Mac OS X,", true, "g", "n", GAMEPAD_PLATFORM_MACOS, {}},
      {"an unknown platform is Windows", "g,n,platform:Amiga,", true, "g", "n", GAMEPAD_PLATFORM_WINDOWS, {}},
      {"axis halves and inversion", "g,n,+leftx:+a0,-leftx:-a0,righttrigger:a5~,lefty:a1", true, "g", "n", 0,
       {{GAMEPAD_IN_LEFTX_POS, GAMEPAD_BIND_AXIS, 0, -1, GAMEPAD_BIND_POSITIVE_HALF},
        {GAMEPAD_IN_LEFTX_NEG, GAMEPAD_BIND_AXIS, 0, -1, GAMEPAD_BIND_NEGATIVE_HALF},
        {GAMEPAD_IN_RIGHTTRIGGER, GAMEPAD_BIND_AXIS, 5, -1, GAMEPAD_BIND_INVERTED},
        {GAMEPAD_IN_LEFTY, GAMEPAD_BIND_AXIS, 1, -1, 0}}},
      {"keys ignore case, unknown keys and empty values are skipped",
       "g,n,A:b3,turbo:b9,b:,hint:SDL_X:=1,y:b4", true, "g", "n", 0,
       {{GAMEPAD_IN_A, GAMEPAD_BIND_BUTTON, 3, -1, 0},
        {GAMEPAD_IN_B, GAMEPAD_BIND_NONE, -1, -1, 0},
        {GAMEPAD_IN_Y, GAMEPAD_BIND_BUTTON, 4, -1, 0}}},
      {"a field without a colon ends the fields", "g,n,a:b1,junk,b:b2", true, "g", "n", 0,
       {{GAMEPAD_IN_A, GAMEPAD_BIND_BUTTON, 1, -1, 0}, {GAMEPAD_IN_B, GAMEPAD_BIND_NONE, -1, -1, 0}}},
      {"a value of an unknown kind keeps the binding", "g,n,a:b1,a:z7", true, "g", "n", 0,
       {{GAMEPAD_IN_A, GAMEPAD_BIND_BUTTON, 1, -1, 0}}},
      {"hats with two digits", "g,n,dpup:h12.1", true, "g", "n", 0, {{GAMEPAD_IN_DPUP, GAMEPAD_BIND_HAT, 12, 1, 0}}},
      {"huge indices stay bounded", "g,n,a:b99999999999999999999", true, "g", "n", 0,
       {{GAMEPAD_IN_A, GAMEPAD_BIND_BUTTON, 1 << 20, -1, 0}}},
  };
  for (const Case& c : cases) {
    g_lines.clear();
    MappingOwner owner(c.text);
    ASSERT_EQ(owner.m != nullptr, c.parses) << c.what;
    if (!c.parses) continue;
    EXPECT_EQ(owner.m->guid, c.guid) << c.what;
    EXPECT_EQ(owner.m->name, c.name) << c.what;
    EXPECT_EQ(owner.m->platform, c.platform) << c.what;
    EXPECT_FALSE(owner.m->inDatabase) << c.what;
    for (const Binding& b : c.bindings) {
      const GamepadBinding& got = owner.m->bindings[b.input];
      EXPECT_EQ(got.kind, b.kind) << c.what << " " << GamepadInput_Name(b.input);
      EXPECT_EQ(got.index, b.index) << c.what << " " << GamepadInput_Name(b.input);
      EXPECT_EQ(got.hatMask, b.hatMask) << c.what << " " << GamepadInput_Name(b.input);
      EXPECT_EQ(got.flags, b.flags) << c.what << " " << GamepadInput_Name(b.input);
    }
  }
  g_lines.clear();
  MappingOwner bad("g,n,a:z7");
  EXPECT_TRUE(Printed("Unable to parse gamepad mapping value - z7"));
}

TEST_F(GamepadMappingTest, TextFormListsBoundInputsInIndexOrder) {
  MappingOwner owner("0123,My Pad,leftx:a0,dpup:h0.1,a:b1,+lefty:+a3,platform:linux,back:b7");
  EXPECT_EQ(GamepadMapping_ToText(owner.m),
            "0123,My Pad,platform:linux,a:b1,dpup:h0.1,leftx:a0,+lefty:a3,back:b7,");
  MappingOwner plain("0123,Pad,a:b0");
  EXPECT_EQ(GamepadMapping_ToText(plain.m), "0123,Pad,platform:Windows,a:b0,");
}

TEST_F(GamepadMappingTest, DatabaseTakesLinesNewestFirstAndReportsBadOnes) {
  const std::string text =
      "# Windows\r\n"
      "00112233445566778899aabbccddeeff,First,a:b0,platform:Windows,\r\n\r\n"
      "just one, comma\n"
      "00112233445566778899AABBCCDDEEFF,Second,a:b5,platform:Windows,\n"
      "00112233445566778899aabbccddeeff,Elsewhere,a:b9,platform:Linux,\n";
  EXPECT_EQ(GamepadMapping_AddFromText(text.data(), text.size()), 3);
  EXPECT_TRUE(Printed("Unable to parse mapping string - just one, comma\n"));
  EXPECT_EQ(g_lines.size(), 1u);

  uint8_t guid[16];
  for (int i = 0; i < 16; ++i) guid[i] = static_cast<uint8_t>(i * 0x11);
  const GamepadMapping* found = GamepadMapping_Find(guid);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "Second");  // the later one for this platform, GUID case ignored
  EXPECT_TRUE(found->inDatabase);

  std::vector<std::string> names;
  for (const GamepadMapping* m = GamepadMapping_Database(); m != nullptr; m = m->next) names.push_back(m->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Elsewhere", "Second", "First"}));
  guid[0] = 0xff;
  EXPECT_EQ(GamepadMapping_Find(guid), nullptr);
}

TEST_F(GamepadMappingTest, StandardValuesFromRawValues) {
  struct Case {
    const char* what;
    const char* mapping;
    int32_t input;
    float axis0, axis2;
    float expected;
  };
  const Case cases[] = {
      {"trigger on +a2 at rest", "g,n,lefttrigger:+a2", GAMEPAD_IN_LEFTTRIGGER, 0.0f, 0.0f, 0.0f},
      {"trigger on +a2 pressed", "g,n,lefttrigger:+a2", GAMEPAD_IN_LEFTTRIGGER, 0.0f, 1.0f, 1.0f},
      {"trigger on +a2 below 0 applies to nothing", "g,n,lefttrigger:+a2", GAMEPAD_IN_LEFTTRIGGER, 0.0f, -0.5f, 0.0f},
      {"trigger on a full axis", "g,n,lefttrigger:a2", GAMEPAD_IN_LEFTTRIGGER, 0.0f, 0.0f, 0.5f},
      {"leftx passes through", "g,n,leftx:a0", GAMEPAD_IN_LEFTX, -0.3f, 0.0f, -0.3f},
      {"leftx full left", "g,n,leftx:a0", GAMEPAD_IN_LEFTX, -1.0f, 0.0f, -1.0f},
      {"split axis, positive", "g,n,+leftx:+a0,-leftx:-a0", GAMEPAD_IN_LEFTX, 0.6f, 0.0f, 0.6f},
      {"split axis, negative", "g,n,+leftx:+a0,-leftx:-a0", GAMEPAD_IN_LEFTX, -0.6f, 0.0f, -0.6f},
      {"a button", "g,n,a:b1", GAMEPAD_IN_A, 0.0f, 0.0f, 1.0f},
      {"a button past the raw count", "g,n,a:b9", GAMEPAD_IN_A, 0.0f, 0.0f, 0.0f},
      {"a hat direction held", "g,n,dpdown:h0.4", GAMEPAD_IN_DPDOWN, 0.0f, 0.0f, 1.0f},
      {"another hat direction", "g,n,dpup:h0.1", GAMEPAD_IN_DPUP, 0.0f, 0.0f, 0.0f},
      {"an axis past the raw count", "g,n,righty:a7", GAMEPAD_IN_RIGHTY, 0.0f, 0.0f, -1.0f},
      {"nothing bound", "g,n,a:b1", GAMEPAD_IN_B, 0.0f, 0.0f, 0.0f},
  };
  const float buttons[] = {0.0f, 1.0f};
  for (const Case& c : cases) {
    MappingOwner owner(c.mapping);
    const float axes[] = {c.axis0, 0.0f, c.axis2};
    const int32_t hats[] = {GAMEPAD_HAT_DOWN | GAMEPAD_HAT_LEFT};
    EXPECT_FLOAT_EQ(GamepadMapping_GetValue(owner.m, c.input, axes, 3, buttons, 2, hats, 1), c.expected) << c.what;
  }
}

TEST_F(GamepadMappingTest, ApplyAppendsUnnamedRawObjectsInRawOrder) {
  CGamepad pad(128, 40);
  // Ten of twelve raw buttons named (4 and 9 are not), two of three axes.
  Gamepad_SetMapping(&pad,
                     "g,n,a:b0,b:b1,x:b2,y:b3,leftshoulder:b5,rightshoulder:b6,start:b7,back:b8,"
                     "guide:b10,leftstick:b11,leftx:a0,lefty:a2");
  ASSERT_NE(pad.mapping, nullptr);
  float buttons[12] = {};
  buttons[1] = 1.0f;   // b
  buttons[4] = 0.25f;  // unnamed
  buttons[8] = 1.0f;   // back
  buttons[9] = 0.75f;  // unnamed
  const float axes[3] = {0.5f, -0.4f, -1.0f};
  GamepadMapping_Apply(&pad, axes, 3, buttons, 12, nullptr, 0);
  ASSERT_EQ(pad.buttonCount, 19);
  ASSERT_EQ(pad.axisCount, 5);
  EXPECT_FLOAT_EQ(pad.buttons[1], 1.0f);
  EXPECT_FLOAT_EQ(pad.buttons[0], 0.0f);
  EXPECT_FLOAT_EQ(pad.buttons[16], 1.0f);  // back
  EXPECT_FLOAT_EQ(pad.buttons[17], 0.25f);
  EXPECT_FLOAT_EQ(pad.buttons[18], 0.75f);
  EXPECT_FLOAT_EQ(pad.axes[0], 0.5f);
  EXPECT_FLOAT_EQ(pad.axes[1], -1.0f);
  EXPECT_FLOAT_EQ(pad.axes[2], 0.0f);  // rightx unbound
  EXPECT_FLOAT_EQ(pad.axes[4], -0.4f);  // raw axis 1, unnamed
  EXPECT_EQ(Gamepad_GetButtonCount(&pad), 0);  // not connected yet
}

TEST_F(GamepadMappingTest, SlotMappingOwnershipFollowsTheDatabase) {
  const std::string row = "00000000000000000000000000000001,Shared,a:b3\n";
  ASSERT_EQ(GamepadMapping_AddFromText(row.data(), row.size()), 1);
  CGamepad pad(1, 1);
  uint8_t guid[16] = {};
  guid[15] = 1;
  Gamepad_SetGuid(&pad, guid);
  EXPECT_EQ(pad.guid, "00000000000000000000000000000001");
  ASSERT_EQ(pad.mapping, GamepadMapping_Database());
  Gamepad_RemoveMapping(&pad);  // a database mapping stays in the database
  EXPECT_EQ(pad.mapping, nullptr);
  ASSERT_NE(GamepadMapping_Database(), nullptr);

  Gamepad_SetMapping(&pad, "own,Own,a:b0");
  Gamepad_SetMapping(&pad, "only, one comma");  // does not parse: no mapping
  EXPECT_EQ(pad.mapping, nullptr);
  guid[15] = 2;
  Gamepad_SetGuid(&pad, guid);
  EXPECT_EQ(pad.mapping, nullptr);
  EXPECT_TRUE(Printed("No gamepad mapping found for GUID 00000000000000000000000000000002\n"));
}

TEST_F(GamepadMappingTest, FuzzBodyKeepsBindingsOnSeedsAndMutations) {
  const std::vector<std::string> seeds = {
      "03000000300f00000a01000000000000,3 In 1 Conversion Box,a:b2,b:b1,back:b9,dpdown:h0.4,dpleft:h0.8,"
      "dpright:h0.2,dpup:h0.1,leftshoulder:b6,leftstick:b10,lefttrigger:b4,leftx:a0,lefty:a1,rightshoulder:b7,"
      "rightstick:b11,righttrigger:b5,rightx:a3,righty:a2,start:b8,x:b3,y:b0,platform:Windows,\n",
      "03000000fa2d00000100000000000000,3dRudder Foot Motion Controller,leftx:a0,lefty:a1,rightx:a5,righty:a2,"
      "platform:Windows,",
      "# comment\r\ng,n,+leftx:+a0,-leftx:-a0,righttrigger:a5~,dpup:h12.1,a:z\r\n,,\n,\n",
      std::string("g,n,a:b1\0b:b2,x,y", 16),
  };
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (const std::string& seed : seeds) {
    EXPECT_EQ(GamepadMappingFuzz_OneInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), 0);
    for (int round = 0; round < 200; ++round) {
      std::string m = seed;
      const int edits = 1 + static_cast<int>(next() % 4);
      for (int e = 0; e < edits && !m.empty(); ++e) {
        const size_t at = next() % m.size();
        switch (next() % 3) {
          case 0: m[at] = static_cast<char>(next()); break;
          case 1: m.erase(at, 1 + next() % 8); break;
          default: m.insert(at, 1, ":,.~+-abh0123456789\r\n"[next() % 21]); break;
        }
      }
      EXPECT_EQ(GamepadMappingFuzz_OneInput(reinterpret_cast<const uint8_t*>(m.data()), m.size()), 0) << m;
    }
  }
  EXPECT_EQ(GamepadMapping_Database(), nullptr);  // the body leaves the database as it found it
}

}  // namespace
