// Display names of events, keys and the mouse, Other and async subtypes, as
// runtime error headers show them ("...of <event>\nfor object <object>").
// The texts live in shared buffers, valid until the next call of the same
// kind: a caller copies a name before asking for another. Main thread only.
#pragma once

#include <cstdint>

// The event's display name (512-byte shared buffer). This is the text behind
// Event_GetName of the error headers once Objects_Install has run.
const char* Event_DisplayName(int32_t type, int32_t subtype);
// "<no key>", "A-key", "Keypad-9", "F1", ... (formatted names in a 64-byte
// shared buffer); "<unknown>" outside the table.
const char* Key_GetName(int32_t code);
// "<unknown>" outside each table.
const char* MouseEvent_GetName(int32_t subtype);
const char* OtherEvent_GetName(int32_t subtype);
const char* AsyncEvent_GetName(int32_t subtype);
