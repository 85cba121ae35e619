// Mouse button and virtual key state.
#include "runner/input/input_state.h"

#include <gtest/gtest.h>

namespace {

struct InputStateTest : ::testing::Test {
  void SetUp() override { InputState_Reset(); }
  void TearDown() override { InputState_Reset(); }
};

TEST_F(InputStateTest, ButtonStatesAreKeptPerDeviceAndOutOfRangeReadsZero) {
  IO_SetMouseButtonState(1, 0, 1, 1, 0);
  IO_SetMouseButtonState(5, 9, 1, 0, 1);
  EXPECT_EQ(IO_MouseButtonDown(1, 0), 1);
  EXPECT_EQ(IO_MouseButtonPressed(1, 0), 1);
  EXPECT_EQ(IO_MouseButtonReleased(5, 9), 1);
  EXPECT_EQ(IO_MouseButtonDown(1, 1), 0);  // another device
  EXPECT_EQ(IO_LegacyMouseButtonDown(1), 1);
  EXPECT_EQ(IO_LegacyMouseButtonDown(5), 0);  // device 9 does not touch the older set
  const int32_t outside[][2] = {{6, 0}, {0, 0}, {1, 10}, {1, -1}};
  for (const auto& bd : outside) {
    IO_SetMouseButtonState(bd[0], bd[1], 1, 1, 1);
    EXPECT_EQ(IO_MouseButtonDown(bd[0], bd[1]), 0);
    EXPECT_EQ(IO_MouseButtonPressed(bd[0], bd[1]), 0);
    EXPECT_EQ(IO_MouseButtonReleased(bd[0], bd[1]), 0);
  }

  IO_MouseButtonClear(1, 0);
  EXPECT_EQ(IO_MouseButtonDown(1, 0) | IO_MouseButtonPressed(1, 0) | IO_MouseButtonReleased(1, 0), 0);
  EXPECT_EQ(IO_LegacyMouseButtonDown(1) | IO_LegacyMouseButtonPressed(1), 0);
}

TEST_F(InputStateTest, CurrentAndLastButtonTakeOnlyRealButtons) {
  IO_SetMouseButton(0, 2);
  IO_SetMouseButton(0, 7);
  IO_SetMouseButton(0, 0);
  IO_SetMouseLastButton(3, 5);
  IO_SetMouseButton(10, 1);
  EXPECT_EQ(IO_GetMouseButton(0), 2);
  EXPECT_EQ(IO_GetMouseLastButton(3), 5);
  EXPECT_EQ(IO_GetMouseButton(10), 0);
  EXPECT_EQ(IO_GetMouseLastButton(-1), 0);

  IO_SetMouseButtonState(3, 0, 1, 0, 0);
  IO_SetMouseWheel(true, false);
  IO_MouseDeviceClear(0);
  EXPECT_EQ(IO_GetMouseButton(0), 0);
  EXPECT_EQ(IO_MouseButtonDown(3, 0), 0);
  EXPECT_FALSE(IO_MouseWheelUp());
  IO_MouseDeviceClear(3);
  EXPECT_EQ(IO_GetMouseLastButton(3), 0);
}

TEST_F(InputStateTest, LastCharIsASignedByteInBothPlaces) {
  IO_SetLastChar(0x41);
  EXPECT_EQ(IO_GetLastChar(), 0x41);
  IO_SetLastChar(0xE9);
  EXPECT_EQ(IO_GetLastChar(), -23);
  EXPECT_EQ(IO_KeyboardLastCharCopy(), -23);
  IO_SetLastChar(0x1FF);
  EXPECT_EQ(IO_GetLastChar(), -1);
}

TEST_F(InputStateTest, VirtualKeysAreFoundFreedAndClearedByTheirFirstField) {
  EXPECT_EQ(VirtualKey_FindFree(), nullptr);  // no table
  VirtualKey_SetCount(3);
  VirtualKey_Get(0)->used = 1;
  VirtualKey_Get(1)->used = 2;
  EXPECT_EQ(VirtualKey_FindFree(), VirtualKey_Get(2));
  VirtualKey_Get(2)->used = 3;
  EXPECT_EQ(VirtualKey_FindFree(), nullptr);
  VirtualKey_Free(1);
  VirtualKey_Free(7);
  VirtualKey_Free(-1);
  EXPECT_EQ(VirtualKey_FindFree(), VirtualKey_Get(1));
  VirtualKey_ClearAll();
  EXPECT_EQ(VirtualKey_FindFree(), VirtualKey_Get(0));
}

}  // namespace
