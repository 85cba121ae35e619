// Event numbering: an event is a type and a subtype. Header-only, so the
// data-file writer (which does not link the world library) names the events
// of its "fkl_Object_<object>_<Event>_<subtype>" functions with the same
// words the runner uses.
#pragma once

#include <cstdint>

enum EventTypeNumber : int32_t {
  EVENT_CREATE = 0,
  EVENT_DESTROY = 1,
  EVENT_ALARM = 2,      // subtypes 0..11
  EVENT_STEP = 3,       // EventStepSubtype
  EVENT_COLLISION = 4,  // subtype: the other object's index
  EVENT_KEYBOARD = 5,   // subtype: key code
  EVENT_MOUSE = 6,
  EVENT_OTHER = 7,  // EventOtherSubtype; 60 and above are async events
  EVENT_DRAW = 8,   // EventDrawSubtype
  EVENT_KEYPRESS = 9,
  EVENT_KEYRELEASE = 10,
  EVENT_TRIGGER = 11,
  EVENT_CLEANUP = 12,
  EVENT_GESTURE = 13,
  EVENT_PRECREATE = 14,
};
constexpr int32_t EVENT_TYPE_COUNT = 15;
// event_type while a time-line moment runs.
constexpr int32_t EVENT_TYPE_TIMELINE = 100000;

enum EventStepSubtype : int32_t { EVENT_STEP_NORMAL = 0, EVENT_STEP_BEGIN = 1, EVENT_STEP_END = 2 };

enum EventOtherSubtype : int32_t {
  EVENT_OTHER_OUTSIDE_ROOM = 0,
  EVENT_OTHER_INTERSECT_BOUNDARY = 1,
  EVENT_OTHER_GAME_START = 2,
  EVENT_OTHER_GAME_END = 3,
  EVENT_OTHER_ROOM_START = 4,
  EVENT_OTHER_ROOM_END = 5,
  EVENT_OTHER_NO_MORE_LIVES = 6,
  EVENT_OTHER_ANIMATION_END = 7,
  EVENT_OTHER_END_OF_PATH = 8,
  EVENT_OTHER_NO_MORE_HEALTH = 9,
  EVENT_OTHER_USER0 = 10,  // user events 0..15: 10..25
  EVENT_OTHER_CLOSE_BUTTON = 30,
  EVENT_OTHER_OUTSIDE_VIEW0 = 40,   // 40..47
  EVENT_OTHER_BOUNDARY_VIEW0 = 50,  // 50..57
  EVENT_OTHER_ANIMATION_UPDATE = 58,
  EVENT_OTHER_ASYNC_FIRST = 60,  // subtypes from here on are async events
  EVENT_ASYNC_IMAGE_LOADED = 60,
  EVENT_ASYNC_SOUND_LOADED = 61,
  EVENT_ASYNC_HTTP = 62,
  EVENT_ASYNC_DIALOG = 63,
  EVENT_ASYNC_IAP = 66,
  EVENT_ASYNC_CLOUD = 67,
  EVENT_ASYNC_NETWORKING = 68,
  EVENT_ASYNC_STEAM = 69,
  EVENT_ASYNC_SOCIAL = 70,
  EVENT_ASYNC_PUSH = 71,
  EVENT_ASYNC_SAVE_LOAD = 72,
  EVENT_ASYNC_AUDIO_RECORDING = 73,
  EVENT_ASYNC_AUDIO_PLAYBACK = 74,
  EVENT_ASYNC_SYSTEM = 75,
  EVENT_ASYNC_AUDIO_PLAYBACK_ENDED = 80,
};

enum EventDrawSubtype : int32_t {
  EVENT_DRAW_NORMAL = 0,
  EVENT_DRAW_GUI = 64,
  EVENT_DRAW_RESIZE = 65,
  EVENT_DRAW_BEGIN = 72,
  EVENT_DRAW_END = 73,
  EVENT_DRAW_GUI_BEGIN = 74,
  EVENT_DRAW_GUI_END = 75,
  EVENT_DRAW_PRE = 76,
  EVENT_DRAW_POST = 77,
};

// The word of an event type in compiled event names
// ("fkl_Object_oPlayer_Step_2"); null for a type outside 0..14.
inline const char* Event_Word(int32_t type) {
  static constexpr const char* kWords[EVENT_TYPE_COUNT] = {"Create",     "Destroy", "Alarm",   "Step",    "Collision",
                                                           "Keyboard",   "Mouse",   "Other",   "Draw",    "KeyPress",
                                                           "KeyRelease", "Trigger", "CleanUp", "Gesture", "PreCreate"};
  return type >= 0 && type < EVENT_TYPE_COUNT ? kWords[type] : nullptr;
}

// The 64-bit key of an event table: type in the high half, subtype in the low.
inline uint64_t Event_Key(int32_t type, int32_t subtype) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) | static_cast<uint32_t>(subtype);
}
inline int32_t EventKey_Type(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key >> 32)); }
inline int32_t EventKey_Subtype(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key)); }
