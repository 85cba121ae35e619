// Display names of events and keys.
#include "runner/world/events/event_names.h"

#include <cstdio>

#include "runner/script/event_context.h"
#include "runner/world/events/event_types.h"

namespace {

char g_eventName[512];
char g_keyName[64];

const char* const kMouseNames[62] = {
    "Left Button",
    "Right Button",
    "Middle Button",
    "No Button",
    "Left Pressed",
    "Right Pressed",
    "Middle Pressed",
    "Left Released",
    "Right Released",
    "Middle Released",
    "Mouse Enter",
    "Mouse Leave",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "Joystick 1 Left",
    "Joystick 1 Right",
    "Joystick 1 Up",
    "Joystick 1 Down",
    nullptr,
    "Joystick 1 Button 1",
    "Joystick 1 Button 2",
    "Joystick 1 Button 3",
    "Joystick 1 Button 4",
    "Joystick 1 Button 5",
    "Joystick 1 Button 6",
    "Joystick 1 Button 7",
    "Joystick 1 Button 8",
    nullptr,
    nullptr,
    "Joystick 2 Left",
    "Joystick 2 Right",
    "Joystick 2 Up",
    "Joystick 2 Down",
    nullptr,
    "Joystick 2 Button 1",
    "Joystick 2 Button 2",
    "Joystick 2 Button 3",
    "Joystick 2 Button 4",
    "Joystick 2 Button 5",
    "Joystick 2 Button 6",
    "Joystick 2 Button 7",
    "Joystick 2 Button 8",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "Glob Left Button",
    "Glob Right Button",
    "Glob Middle Button",
    "Glob Left Pressed",
    "Glob Right Pressed",
    "Glob Middle Pressed",
    "Glob Left Released",
    "Glob Right Released",
    "Glob Middle Released",
    nullptr,
    "Mouse Wheel Up",
    "Mouse Wheel Down",
};

const char* const kOtherNames[59] = {
    "Outside Room",
    "Intersect Boundary",
    "Game Start",
    "Game End",
    "Room Start",
    "Room End",
    "No More Lives",
    "Animation End",
    "End Of Path",
    "No More Health",
    "User Defined 0",
    "User Defined 1",
    "User Defined 2",
    "User Defined 3",
    "User Defined 4",
    "User Defined 5",
    "User Defined 6",
    "User Defined 7",
    "User Defined 8",
    "User Defined 9",
    "User Defined 10",
    "User Defined 11",
    "User Defined 12",
    "User Defined 13",
    "User Defined 14",
    "User Defined 15",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "Close Button",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "Outside View 0",
    "Outside View 1",
    "Outside View 2",
    "Outside View 3",
    "Outside View 4",
    "Outside View 5",
    "Outside View 6",
    "Outside View 7",
    nullptr,
    nullptr,
    "Boundary View 0",
    "Boundary View 1",
    "Boundary View 2",
    "Boundary View 3",
    "Boundary View 4",
    "Boundary View 5",
    "Boundary View 6",
    "Boundary View 7",
    "Animation Update",
};

template <size_t N>
const char* FromTable(const char* const (&table)[N], int32_t subtype) {
  if (subtype < 0 || static_cast<size_t>(subtype) >= N || table[subtype] == nullptr) return "<unknown>";
  return table[subtype];
}

}  // namespace

const char* MouseEvent_GetName(int32_t subtype) { return FromTable(kMouseNames, subtype); }

const char* OtherEvent_GetName(int32_t subtype) { return FromTable(kOtherNames, subtype); }

const char* AsyncEvent_GetName(int32_t subtype) {
  switch (subtype) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 66: return "IAP";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    case 72: return "Save-Load";
    case 73: return "Audio Recording";
    case 74: return "Audio Playback";
    case 75: return "System Event";
    case 80: return "Audio Playback Ended";
    default: return "<unknown>";
  }
}

const char* Key_GetName(int32_t code) {
  switch (code) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
    default: break;
  }
  if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) {
    std::snprintf(g_keyName, sizeof g_keyName, "%c-key", static_cast<char>(code));
  } else if (code >= 96 && code <= 105) {
    std::snprintf(g_keyName, sizeof g_keyName, "Keypad-%d", code - 96);
  } else if (code >= 112 && code <= 123) {
    std::snprintf(g_keyName, sizeof g_keyName, "F%d", code - 111);
  } else {
    return "<unknown>";
  }
  return g_keyName;
}

const char* Event_DisplayName(int32_t type, int32_t subtype) {
  char* out = g_eventName;
  const size_t n = sizeof g_eventName;
  switch (type) {
    case EVENT_CREATE: return "Create Event";
    case EVENT_DESTROY: return "Destroy Event";
    case EVENT_ALARM: std::snprintf(out, n, "Alarm Event for alarm %d", subtype); break;
    case EVENT_STEP: std::snprintf(out, n, " Step Event%d", subtype); break;
    // The collision event is named with the step text and the other object.
    case EVENT_COLLISION: std::snprintf(out, n, " Step Event%s", Object_GetName(subtype)); break;
    case EVENT_KEYBOARD: std::snprintf(out, n, "Keyboard Event for %s Key", Key_GetName(subtype)); break;
    case EVENT_MOUSE: std::snprintf(out, n, "Mouse Event for %s", MouseEvent_GetName(subtype)); break;
    case EVENT_OTHER:
      if (subtype > 59)
        std::snprintf(out, n, "Async Event: %s", AsyncEvent_GetName(subtype));
      else
        std::snprintf(out, n, "Other Event: %s", OtherEvent_GetName(subtype));
      break;
    case EVENT_DRAW: return "Draw Event";
    case EVENT_KEYPRESS: std::snprintf(out, n, "Key Press Event for %s Key", Key_GetName(subtype)); break;
    case EVENT_KEYRELEASE: std::snprintf(out, n, "Key Release Event for %s Key", Key_GetName(subtype)); break;
    case EVENT_PRECREATE: return "PreCreate Event";
    default: return "<Unknown Event>";
  }
  return out;
}
