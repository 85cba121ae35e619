// Display names of events and keys, and the error header that uses them.
#include "runner/world/events/event_names.h"

#include <gtest/gtest.h>

#include <string>

#include "world_events_fixture.h"

namespace {

struct NameRow {
  int32_t type;
  int32_t subtype;
  const char* name;
};

const NameRow kEventRows[] = {
    {0, 0, "Create Event"},
    {1, 0, "Destroy Event"},
    {2, 11, "Alarm Event for alarm 11"},
    {3, 2, " Step Event2"},
    {4, 3, " Step EventoThree"},
    {4, 9, " Step Event<undefined>"},
    {5, 65, "Keyboard Event for A-key Key"},
    {5, 1, "Keyboard Event for <any key> Key"},
    {6, 3, "Mouse Event for No Button"},
    {6, 12, "Mouse Event for <unknown>"},
    {6, 28, "Mouse Event for Joystick 1 Button 8"},
    {6, 36, "Mouse Event for Joystick 2 Button 1"},
    {6, 58, "Mouse Event for Glob Middle Released"},
    {6, 61, "Mouse Event for Mouse Wheel Down"},
    {7, 12, "Other Event: User Defined 2"},
    {7, 25, "Other Event: User Defined 15"},
    {7, 30, "Other Event: Close Button"},
    {7, 47, "Other Event: Outside View 7"},
    {7, 58, "Other Event: Animation Update"},
    {7, 59, "Other Event: <unknown>"},
    {7, 62, "Async Event: HTTP"},
    {7, 64, "Async Event: <unknown>"},
    {7, 80, "Async Event: Audio Playback Ended"},
    {8, 64, "Draw Event"},
    {9, 112, "Key Press Event for F1 Key"},
    {10, 105, "Key Release Event for Keypad-9 Key"},
    {12, 0, "<Unknown Event>"},
    {14, 0, "PreCreate Event"},
    {15, 0, "<Unknown Event>"},
};

const NameRow kKeyRows[] = {
    {0, 0, "<no key>"},    {8, 0, "<Backspace>"}, {13, 0, "<Enter>"},    {27, 0, "<Escape>"},  {33, 0, "<Page Up>"},
    {40, 0, "<Down>"},     {46, 0, "<Delete>"},   {48, 0, "0-key"},      {90, 0, "Z-key"},     {91, 0, "<unknown>"},
    {96, 0, "Keypad-0"},   {106, 0, "Keypad *"},  {108, 0, "<unknown>"}, {111, 0, "Keypad /"}, {123, 0, "F12"},
    {124, 0, "<unknown>"}, {-1, 0, "<unknown>"},
};

struct EventNamesTest : WorldEventsFixture {};

TEST_F(EventNamesTest, EventNamesFollowTheTable) {
  MakeObject(3, "oThree", -1);
  for (const NameRow& row : kEventRows) {
    EXPECT_EQ(std::string(Event_DisplayName(row.type, row.subtype)), row.name) << row.type << "/" << row.subtype;
    // The error headers reach the same text through the installed lookup.
    EXPECT_EQ(std::string(Event_GetName(row.type, row.subtype)), row.name);
  }
}

TEST_F(EventNamesTest, KeyNamesFollowTheTable) {
  for (const NameRow& row : kKeyRows) EXPECT_STREQ(Key_GetName(row.type), row.name) << row.type;
  EXPECT_STREQ(AsyncEvent_GetName(65), "<unknown>");
  EXPECT_STREQ(OtherEvent_GetName(-3), "<unknown>");
  EXPECT_STREQ(MouseEvent_GetName(62), "<unknown>");
}

TEST_F(EventNamesTest, ErrorHeadersNameTheEventAndItsObject) {
  MakeObject(5, "oHeader", -1);
  Event_Context().objectIndex = 5;
  Event_Context().eventType = EVENT_KEYPRESS;
  Event_Context().eventSubtype = 32;
  Error_State().showErrorDialog = false;
  Error_Compose("bad", false, true);  // composed and shown without a throw
  const RefString* text = Error_State().lastErrorText;
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text->text)
                .find("ERROR in\naction number 1\nof Key Press Event for <Space> Key\nfor object "
                      "oHeader:\n\n\nbad"),
            std::string::npos)
      << text->text;
}

}  // namespace
