// The window's key, character and mouse calls become the state scripts read
// only at the next frame's input step, with the frame rules of each state.
#include "runner/input/input_main.h"

#include <gtest/gtest.h>

#include <string>

#include "runner/input/input_playback.h"
#include "runner/input/input_state.h"
#include "runner/input/keyboard_state.h"
#include "runner/world/run/command_line.h"
#include "runner/world/variables/builtin_variables.h"

namespace {

struct InputFrames : ::testing::Test {
  void SetUp() override { ResetAll(); IO_Init(); IO_Update(); }  // the first frame primes the pending copy
  void TearDown() override { ResetAll(); }
  static void ResetAll() {
    InputPlayback_Reset();
    InputMain_Reset();
    KeyboardState_Reset();
    InputState_Reset();
    CommandLine_Reset();
    BuiltinVariables_State().currentKey = 0;
    BuiltinVariables_State().lastKey = 0;
    BuiltinVariables_State().keyboardString.clear();
  }
  static int32_t CurrentKey() { return BuiltinVariables_State().currentKey; }
  static int32_t LastKey() { return BuiltinVariables_State().lastKey; }
  static std::string Typed() { return BuiltinVariables_State().keyboardString; }
};

TEST_F(InputFrames, KeyDownAndUpBetweenFramesShowsPressedAndReleasedNotHeldForOneFrame) {
  IO_OnKeyDown('A', false);
  IO_OnKeyUp('A');
  EXPECT_FALSE(IO_KeyPressed('A'));  // nothing before the frame's step
  IO_Update();
  EXPECT_FALSE(IO_KeyDown('A'));
  EXPECT_TRUE(IO_KeyPressed('A'));
  EXPECT_TRUE(IO_KeyReleased('A'));
  IO_Update();
  EXPECT_FALSE(IO_KeyPressed('A') || IO_KeyReleased('A') || IO_KeyDown('A'));

  // A click in the same interval shows only as released.
  IO_OnMouseDown(1, 10, 20);
  IO_OnMouseUp(1, 10, 20);
  IO_Update();
  EXPECT_EQ(IO_MouseButtonDown(1, 0), 0);
  EXPECT_EQ(IO_MouseButtonPressed(1, 0), 0);
  EXPECT_EQ(IO_MouseButtonReleased(1, 0), 1);
  EXPECT_EQ(IO_GetDeviceWindowX(0), 10);
  IO_Update();
  EXPECT_EQ(IO_MouseButtonReleased(1, 0), 0);
}

TEST_F(InputFrames, HeldKeysStayAndAutoRepeatDoesNotPressAgain) {
  IO_OnKeyDown('A', false);
  IO_Update();
  EXPECT_TRUE(IO_KeyDown('A') && IO_KeyPressed('A'));
  IO_OnKeyDown('A', true);
  IO_Update();
  EXPECT_TRUE(IO_KeyDown('A'));
  EXPECT_FALSE(IO_KeyPressed('A'));
  EXPECT_EQ(CurrentKey(), 'A');
  IO_OnKeyUp('A');
  IO_Update();
  EXPECT_FALSE(IO_KeyDown('A'));
  EXPECT_TRUE(IO_KeyReleased('A'));
}

TEST_F(InputFrames, CurrentKeyFallsBackToTheKeyStillHeld) {
  struct Step {
    char action;  // d down, u up
    int32_t key;
    int32_t current, last;
  };
  const Step steps[] = {{'d', 'A', 'A', 'A'}, {'d', 'B', 'B', 'B'}, {'u', 'B', 'A', 'B'}, {'u', 'A', 0, 'B'}};
  for (const Step& s : steps) {
    if (s.action == 'd') IO_OnKeyDown(s.key, false);
    else IO_OnKeyUp(s.key);
    IO_Update();
    EXPECT_EQ(CurrentKey(), s.current) << s.action << " " << static_cast<char>(s.key);
    EXPECT_EQ(LastKey(), s.last) << s.action << " " << static_cast<char>(s.key);
  }
}

TEST_F(InputFrames, ScriptSetKeysLastUntilTheNextFrame) {
  IO_OnKeyDown('A', false);
  IO_Update();
  IO_SetCurrentKey('Z');
  EXPECT_EQ(CurrentKey(), 'Z');
  IO_Update();
  EXPECT_EQ(CurrentKey(), 'A');  // the pending key wins again
  IO_SetLastKey('Q');
  EXPECT_EQ(LastKey(), 'Q');
  IO_Update();
  EXPECT_EQ(LastKey(), 'Q');
  EXPECT_EQ(CurrentKey(), 0);  // keyboard_lastkey also stops the current key
}

TEST_F(InputFrames, TypedTextReachesKeyboardStringWithBackspaceAndTheLengthLimit) {
  for (uint32_t c : {0x68u, 0xE9u, 8u, 0x79u, 0x263Au, 13u}) IO_OnChar(c);
  EXPECT_EQ(Typed(), "");  // not before the frame's step
  IO_Update();
  EXPECT_EQ(Typed(), "hy\u263A");
  EXPECT_EQ(IO_GetLastChar(), 13);  // control characters only set the last character
  IO_Update();
  EXPECT_EQ(Typed(), "hy\u263A");  // text persists across frames

  IO_SetKeyboardString(nullptr);
  IO_OnChar(8);
  IO_Update();
  EXPECT_EQ(Typed(), "");
  EXPECT_EQ(IO_GetLastChar(), 8);

  // 1023 characters, then one more: the last old one and the new one remain.
  IO_SetKeyboardString((std::string(1022, 'a') + "b").c_str());
  IO_OnChar('c');
  IO_Update();
  EXPECT_EQ(Typed(), "bc");
  EXPECT_EQ(IO_TypedLength(), 2);

  // A script's text is cut at 1024 characters and typing continues from it.
  IO_SetKeyboardString(std::string(2000, 'x').c_str());
  EXPECT_EQ(IO_TypedLength(), 1024);
  IO_SetKeyboardString("\u00e9t\u00e9");
  IO_OnChar('!');
  IO_Update();
  EXPECT_EQ(Typed(), "\u00e9t\u00e9!");
}

TEST_F(InputFrames, InputBeforeTheFirstFrameIsDropped) {
  ResetAll();
  IO_Init();
  IO_OnKeyDown('K', false);
  IO_OnChar('k');
  IO_Update();
  EXPECT_FALSE(IO_KeyDown('K') || IO_KeyPressed('K'));
  EXPECT_EQ(Typed(), "");
  IO_OnKeyDown('K', false);
  IO_Update();
  EXPECT_TRUE(IO_KeyPressed('K'));
}

bool g_leftShift = false;
TEST_F(InputFrames, ShiftSidesComeFromTheSystemWhileShiftIsHeld) {
  Input_Hooks().systemKeyDown = [](int32_t key) { return key == VK_LSHIFT_KEY && g_leftShift; };
  g_leftShift = true;
  IO_OnKeyDown(VK_SHIFT_KEY, false);
  IO_Update();
  EXPECT_TRUE(IO_KeyDown(VK_SHIFT_KEY) && IO_KeyDown(VK_LSHIFT_KEY));
  EXPECT_TRUE(IO_KeyPressed(VK_LSHIFT_KEY));
  EXPECT_FALSE(IO_KeyDown(VK_RSHIFT_KEY));
  IO_Update();
  EXPECT_TRUE(IO_KeyDown(VK_LSHIFT_KEY));
  EXPECT_FALSE(IO_KeyPressed(VK_LSHIFT_KEY));
  g_leftShift = false;
  IO_OnKeyUp(VK_SHIFT_KEY);
  IO_Update();
  EXPECT_FALSE(IO_KeyDown(VK_LSHIFT_KEY));
  EXPECT_TRUE(IO_KeyReleased(VK_LSHIFT_KEY));
}

TEST_F(InputFrames, ClearAndResetKeysDropCurrentAndPendingState) {
  IO_OnKeyDown('A', false);
  IO_OnChar('a');
  IO_OnMouseDown(2, 0, 0);
  IO_Update();
  IO_OnKeyDown('B', false);  // pending when cleared
  IO_Clear();
  IO_Update();
  EXPECT_FALSE(IO_KeyDown('A') || IO_KeyDown('B') || IO_KeyPressed('B'));
  EXPECT_EQ(IO_MouseButtonDown(2, 0), 0);
  EXPECT_EQ(Typed(), "");

  IO_OnKeyDown('C', false);
  IO_OnChar('c');
  IO_Update();
  IO_ResetKeys();
  IO_Update();
  EXPECT_FALSE(IO_KeyDown('C'));
  EXPECT_EQ(CurrentKey(), 0);
  EXPECT_EQ(Typed(), "c");  // the text survives (de)activation
}

TEST_F(InputFrames, KeyMapAppliesToTheWindowCallsAndCodesAbove255AreIgnored) {
  IO_KeyMapSet('A', 'B');
  IO_OnKeyDown('A', false);
  IO_OnKeyDown(300, false);
  IO_Update();
  EXPECT_TRUE(IO_KeyDown('B'));
  EXPECT_FALSE(IO_KeyDown('A'));
  EXPECT_EQ(CurrentKey(), 'B');
}

TEST_F(InputFrames, FrameRecordRoundTripsAndAShortRecordAppliesWholeFieldsOnly) {
  IO_OnKeyDown('A', false);
  IO_OnChar('z');
  IO_OnMouseDown(3, 7, 9);
  IO_OnMouseWheelUp();
  IO_Update();
  uint8_t record[kInputFrameRecordSize];
  IO_WriteFrameRecord(record);

  ResetAll();
  EXPECT_EQ(IO_ReadFrameRecord(record, sizeof record), 17);
  EXPECT_TRUE(IO_KeyDown('A') && IO_KeyPressed('A'));
  EXPECT_EQ(Typed(), "z");
  EXPECT_EQ(IO_MouseButtonDown(3, 0), 1);
  EXPECT_EQ(IO_GetMouseButton(0), 3);
  EXPECT_TRUE(IO_MouseWheelUp());
  EXPECT_EQ(IO_WindowMouseX(), 0);  // the button was not 1: no position moved
  EXPECT_EQ(CurrentKey(), 'A');

  ResetAll();
  EXPECT_EQ(IO_ReadFrameRecord(record, 4112 + 100), 4);  // up to the current key; the held bytes are cut
  EXPECT_EQ(CurrentKey(), 'A');
  EXPECT_FALSE(IO_KeyDown('A'));

  // Values out of range are brought into range.
  record[4108] = 0xFF;  // current key 255
  record[4112 + 'C'] = 7;
  record[4920] = 9;  // mouse_button of device 0
  record[4 + 4 * 1024] = 'q';  // no terminator in the text
  ResetAll();
  IO_ReadFrameRecord(record, sizeof record);
  EXPECT_EQ(CurrentKey(), 0xFF);
  EXPECT_TRUE(IO_KeyDown('C'));
  EXPECT_EQ(IO_GetMouseButton(0), 0);
  EXPECT_EQ(Typed(), "z");
}

}  // namespace
