// The gamepad record: dead zone and threshold reading, axis halves, the
// frame-to-frame pressed and released answers, connection events, the slot
// table and the gamepad constant tables.
#include "runner/input/gamepad.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../script/test_support.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/event_types.h"

namespace {

struct QueuedEvent {
  int32_t subtype;
  std::string type;
  double pad;
};
std::vector<QueuedEvent> g_queued;

void RecordEvent(int32_t map, int32_t subtype) {
  QueuedEvent e{subtype, "", -2};
  {
    std::lock_guard<Mutex> lock(Ds_Mutex());
    CDS_Map* m = DsMap_Get(map);
    RValue key = zqtest::String("event_type");
    if (DsPair* p = m->Find(&key)) e.type = zqtest::TextOf(p->value);
    RValue_Free(&key);
    key = zqtest::String("pad_index");
    if (DsPair* p = m->Find(&key)) e.pad = p->value.val;
    RValue_Free(&key);
  }
  DsMap_DestroyIndex(map);
  g_queued.push_back(e);
}

struct GamepadTest : ScriptRuntimeFixture {
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    g_queued.clear();
    Event_AsyncHooks().createEventWithMap = &RecordEvent;
  }
  void TearDown() override {
    for (int32_t i = 0; i < Gamepad_Count(); ++i) delete Gamepad_Slot(i);
    Gamepad_SetCount(0);
    Event_AsyncHooks() = AsyncEventHooks{};
    Ds_ResetTables();
    ScriptRuntimeFixture::TearDown();
  }
  // A pad with these axis values and no previous frame.
  static void SetAxes(CGamepad* pad, std::vector<float> axes) {
    Gamepad_Resize(pad, pad->buttonCount, static_cast<int32_t>(axes.size()));
    Gamepad_StoreValues(pad, nullptr, axes.data());
  }
};

TEST_F(GamepadTest, AxisValuePassesTheDeadZone) {
  struct Case {
    const char* what;
    float value;
    float deadZone;
    int32_t index;
    float expected;
  };
  const Case cases[] = {
      {"no dead zone passes the value", 0.3f, 0.0f, 0, 0.3f},
      {"above the zone is rescaled", 0.75f, 0.5f, 0, 0.5f},
      {"below the zone reads 0", -0.4f, 0.5f, 0, 0.0f},
      {"negative values keep their sign", -0.75f, 0.5f, 0, -0.5f},
      {"on the zone's edge reads 0", 0.5f, 0.5f, 0, 0.0f},
      {"a zone of 1 swallows a partial push", 0.75f, 1.0f, 0, 0.0f},
      {"a zone of 1 gives the sign at full push", -1.0f, 1.0f, 0, -1.0f},
      {"0x8000 negates", 0.6f, 0.0f, 0 | GAMEPAD_INDEX_NEGATE, -0.6f},
      {"0x8000 negates after the zone", 0.75f, 0.5f, 0 | GAMEPAD_INDEX_NEGATE, -0.5f},
      {"an axis past the count reads 0", 0.9f, 0.0f, 2, 0.0f},
      {"a negative index reads 0", 0.9f, 0.0f, -1, 0.0f},
  };
  for (const Case& c : cases) {
    CGamepad pad(4, 2);
    SetAxes(&pad, {c.value, 0.0f});
    pad.axisDeadZone = c.deadZone;
    EXPECT_FLOAT_EQ(Gamepad_GetAxisValue(&pad, c.index), c.expected) << c.what;
  }
}

TEST_F(GamepadTest, AxisQueryWithTheCrossFlagReadsAButton) {
  CGamepad pad(3, 1);
  const float buttons[] = {0.0f, 0.0f, 0.7f};
  Gamepad_StoreValues(&pad, buttons, nullptr);
  EXPECT_FLOAT_EQ(Gamepad_GetAxisValue(&pad, 2 | GAMEPAD_INDEX_CROSS), 0.7f);
  EXPECT_FLOAT_EQ(Gamepad_GetAxisValue(&pad, 3 | GAMEPAD_INDEX_CROSS), 0.0f);
}

TEST_F(GamepadTest, ButtonsAndAxisHalvesAgainstTheThreshold) {
  struct Case {
    const char* what;
    float button;
    float axis;
    float deadZone;
    int32_t index;
    float value;
    bool held;
  };
  const Case cases[] = {
      {"at the threshold is held", 0.5f, 0.0f, 0.0f, 0, 0.5f, true},
      {"just below is not", 0.49f, 0.0f, 0.0f, 0, 0.49f, false},
      {"negative half of -0.8", 0.0f, -0.8f, 0.2f, 0 | GAMEPAD_INDEX_CROSS | GAMEPAD_INDEX_NEGATIVE, 0.8f, true},
      {"positive half of -0.8", 0.0f, -0.8f, 0.2f, 0 | GAMEPAD_INDEX_CROSS, 0.0f, false},
      {"positive half inside the zone", 0.0f, 0.15f, 0.2f, 0 | GAMEPAD_INDEX_CROSS, 0.0f, false},
      {"0x4000 is dropped with the cross flag", 0.0f, 0.9f, 0.0f,
       0 | GAMEPAD_INDEX_CROSS | GAMEPAD_INDEX_IGNORED, 0.9f, true},
      {"an axis past the count", 0.0f, 0.9f, 0.0f, 1 | GAMEPAD_INDEX_CROSS, 0.0f, false},
      {"a button past the count", 1.0f, 0.0f, 0.0f, 1, 0.0f, false},
      {"a negative index", 1.0f, 0.0f, 0.0f, -1, 0.0f, false},
  };
  for (const Case& c : cases) {
    CGamepad pad(1, 1);
    const float buttons[] = {c.button};
    const float axes[] = {c.axis};
    Gamepad_StoreValues(&pad, buttons, axes);
    pad.axisDeadZone = c.deadZone;
    EXPECT_FLOAT_EQ(Gamepad_GetButtonValue(&pad, c.index), c.value) << c.what;
    EXPECT_EQ(Gamepad_ButtonCheck(&pad, c.index), c.held) << c.what;
  }
}

TEST_F(GamepadTest, PressedAndReleasedLastOneFrame) {
  CGamepad pad(1, 1);
  struct Frame {
    float button;
    float axis;
    bool pressed, released, axisPressed, axisReleased;
  };
  const Frame frames[] = {
      {0.0f, 0.0f, false, false, false, false},
      {1.0f, -1.0f, true, false, true, false},
      {1.0f, -1.0f, false, false, false, false},
      {0.0f, 0.0f, false, true, false, true},
      {0.0f, 0.0f, false, false, false, false},
  };
  const int32_t negativeHalf = 0 | GAMEPAD_INDEX_CROSS | GAMEPAD_INDEX_NEGATIVE;
  int frame = 0;
  for (const Frame& f : frames) {
    Gamepad_StoreValues(&pad, &f.button, &f.axis);
    EXPECT_EQ(Gamepad_ButtonPressed(&pad, 0), f.pressed) << "frame " << frame;
    EXPECT_EQ(Gamepad_ButtonReleased(&pad, 0), f.released) << "frame " << frame;
    EXPECT_EQ(Gamepad_ButtonPressed(&pad, negativeHalf), f.axisPressed) << "frame " << frame;
    EXPECT_EQ(Gamepad_ButtonReleased(&pad, negativeHalf), f.axisReleased) << "frame " << frame;
    ++frame;
  }
}

TEST_F(GamepadTest, ConnectionChangesQueueOneEventAndDisconnectionZeroesValues) {
  Gamepad_SetCount(2);
  auto* pad = new CGamepad(2, 1);
  Gamepad_SetSlot(1, pad);
  Gamepad_SetConnected(pad, true);
  Gamepad_SetConnected(pad, true);  // no change, no event
  const float buttons[] = {1.0f, 1.0f};
  const float axes[] = {0.5f};
  Gamepad_ResizeWithHats(pad, 2, 1, 1);
  const int32_t hats[] = {GAMEPAD_HAT_UP | GAMEPAD_HAT_RIGHT};
  Gamepad_StoreValuesWithHats(pad, buttons, axes, hats);
  EXPECT_EQ(Gamepad_GetButtonCount(pad), 2);
  EXPECT_EQ(Gamepad_GetHatValue(pad, 0), 3);

  Gamepad_SetConnected(pad, false);
  Gamepad_SetConnected(pad, false);
  EXPECT_EQ(Gamepad_GetButtonCount(pad), 0);
  EXPECT_EQ(Gamepad_GetAxisCount(pad), 0);
  EXPECT_FALSE(Gamepad_ButtonCheck(pad, 0));
  EXPECT_FLOAT_EQ(Gamepad_GetAxisValue(pad, 0), 0.0f);
  EXPECT_EQ(Gamepad_GetHatValue(pad, 0), 0);
  Gamepad_SetConnected(pad, true);
  EXPECT_FALSE(Gamepad_ButtonReleased(pad, 0));  // the zeroed previous frame does not release

  CGamepad stray(1, 1);  // not in the table
  Gamepad_SetConnected(&stray, true);

  ASSERT_EQ(g_queued.size(), 4u);
  const std::pair<const char*, double> expected[] = {
      {"gamepad discovered", 1}, {"gamepad lost", 1}, {"gamepad discovered", 1}, {"gamepad discovered", -1}};
  for (size_t i = 0; i < g_queued.size(); ++i) {
    EXPECT_EQ(g_queued[i].subtype, EVENT_ASYNC_SYSTEM);
    EXPECT_EQ(g_queued[i].type, expected[i].first) << i;
    EXPECT_EQ(g_queued[i].pad, expected[i].second) << i;
  }

  g_queued.clear();
  Gamepad_SendDiscoveredEvents();
  ASSERT_EQ(g_queued.size(), 1u);
  EXPECT_EQ(g_queued[0].pad, 1);
}

TEST_F(GamepadTest, SlotTableKeepsEntriesAcrossResizes) {
  Gamepad_SetCount(2);
  auto* pad = new CGamepad(1, 1);
  Gamepad_SetSlot(1, pad);
  Gamepad_SetCount(5);
  EXPECT_EQ(Gamepad_Slot(1), pad);
  EXPECT_EQ(Gamepad_Slot(4), nullptr);
  EXPECT_EQ(Gamepad_Slot(5), nullptr);
  EXPECT_EQ(Gamepad_Slot(-1), nullptr);
  EXPECT_EQ(Gamepad_SlotOf(pad), 1);
}

TEST_F(GamepadTest, VibrationAndDescriptionAreBounded) {
  CGamepad pad(1, 1);
  Gamepad_SetVibration(&pad, 1.5f, -0.5f);
  EXPECT_FLOAT_EQ(pad.vibrationLeft, 1.0f);
  EXPECT_FLOAT_EQ(pad.vibrationRight, 0.0f);
  Gamepad_SetDescription(&pad, std::string(600, 'd').c_str());
  EXPECT_EQ(pad.description.size(), kGamepadDescriptionMax);
}

TEST_F(GamepadTest, ConstantsMapToEachLayout) {
  struct Case {
    int32_t constant;
    int32_t controllerButton, joystickButton;
  };
  const Case buttons[] = {
      {GP_FACE1, 12, 0},     {GP_FACE4, 15, 3},      {GP_SHOULDERL, 8, 4}, {GP_SHOULDERLB, 10, 6},
      {GP_SELECT, 5, 8},     {GP_START, 4, 9},       {GP_STICKR, 7, 11},   {GP_PADU, 0, 12},
      {GP_PADR, 3, 15},      {GP_AXISLH, 0, GP_AXISLH},  // not a button constant
      {7, 7, 7},             // raw indices pass
  };
  for (const Case& c : buttons) {
    EXPECT_EQ(Gamepad_MapButton(0, c.constant), c.controllerButton) << std::hex << c.constant;
    EXPECT_EQ(Gamepad_MapButton(4, c.constant), c.joystickButton) << std::hex << c.constant;
  }
  const Case axes[] = {
      {GP_AXISLH, 0, 0}, {GP_AXISLV, 0x8001, 1}, {GP_AXISRH, 2, 2}, {GP_AXISRV, 0x8003, 3}, {GP_FACE1, 0, GP_FACE1},
  };
  for (const Case& c : axes) {
    EXPECT_EQ(Gamepad_MapAxis(3, c.constant), c.controllerButton) << std::hex << c.constant;
    EXPECT_EQ(Gamepad_MapAxis(11, c.constant), c.joystickButton) << std::hex << c.constant;
  }
}

}  // namespace
