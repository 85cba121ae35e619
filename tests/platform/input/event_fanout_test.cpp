// The window's other events reach every input listener once, in order.
#include "platform/input/event_fanout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_seen;
void First(const void*) { g_seen += 'a'; }
void Second(const void*) { g_seen += 'b'; }
void RemovesFirst(const void*) {
  g_seen += 'r';
  InputEvents_RemoveListener(First);
}

TEST(InputEventFanout, ListenersRunOnceEachInOrderAndMayRemoveOthers) {
  InputEvents_Reset();
  g_seen.clear();
  InputEvents_AddListener(First);
  InputEvents_AddListener(Second);
  InputEvents_AddListener(First);  // already there
  InputEvents_AddListener(nullptr);
  InputEvents_Dispatch(nullptr);
  EXPECT_EQ(g_seen, "ab");

  InputEvents_AddListener(RemovesFirst);
  g_seen.clear();
  InputEvents_Dispatch(nullptr);  // First still runs this time: the walk is over a copy
  InputEvents_Dispatch(nullptr);
  EXPECT_EQ(g_seen, "abrbr");
  InputEvents_Reset();
}

}  // namespace
