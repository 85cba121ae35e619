// Controller mappings: which raw axis, button or hat of one kind of device
// (a 32-hex-digit GUID text and a platform) gives each of the 29 standard
// inputs, read from the SDL game-controller mapping text (one mapping per
// line: GUID, name, then key:value fields); the mapping database, newest
// first; and the conversion of a mapped pad's raw values into the standard
// layout (buttons 0..15 a, b, x, y, shoulders, triggers, guide, start,
// sticks, d-pad; button 16 back; axes 0..3 the two sticks; then the raw
// buttons and axes the mapping does not name). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CGamepad;

enum GamepadBindingKind : int32_t {
  GAMEPAD_BIND_NONE = 0,
  GAMEPAD_BIND_AXIS = 1,
  GAMEPAD_BIND_BUTTON = 2,
  GAMEPAD_BIND_HAT = 3,
};

enum : int32_t {
  GAMEPAD_BIND_POSITIVE_HALF = 1,  // the source is the positive half of an axis
  GAMEPAD_BIND_NEGATIVE_HALF = 2,  // the negative half
  GAMEPAD_BIND_INVERTED = 4,       // recorded; changes no value
};

// The 29 standard inputs, in binding order.
enum GamepadInput : int32_t {
  GAMEPAD_IN_A, GAMEPAD_IN_B, GAMEPAD_IN_X, GAMEPAD_IN_Y,
  GAMEPAD_IN_LEFTSHOULDER, GAMEPAD_IN_RIGHTSHOULDER, GAMEPAD_IN_LEFTTRIGGER, GAMEPAD_IN_RIGHTTRIGGER,
  GAMEPAD_IN_GUIDE, GAMEPAD_IN_START, GAMEPAD_IN_LEFTSTICK, GAMEPAD_IN_RIGHTSTICK,
  GAMEPAD_IN_DPUP, GAMEPAD_IN_DPDOWN, GAMEPAD_IN_DPLEFT, GAMEPAD_IN_DPRIGHT,
  GAMEPAD_IN_LEFTX, GAMEPAD_IN_LEFTX_POS, GAMEPAD_IN_LEFTX_NEG,
  GAMEPAD_IN_LEFTY, GAMEPAD_IN_LEFTY_POS, GAMEPAD_IN_LEFTY_NEG,
  GAMEPAD_IN_RIGHTX, GAMEPAD_IN_RIGHTX_POS, GAMEPAD_IN_RIGHTX_NEG,
  GAMEPAD_IN_RIGHTY, GAMEPAD_IN_RIGHTY_POS, GAMEPAD_IN_RIGHTY_NEG,
  GAMEPAD_IN_BACK,
  GAMEPAD_INPUT_COUNT
};
// The key of an input in the mapping text ("a", "+leftx", "back", ...).
const char* GamepadInput_Name(int32_t input);

// Platform numbers of the mapping text's "platform" field.
enum : int32_t {
  GAMEPAD_PLATFORM_WINDOWS = 0,
  GAMEPAD_PLATFORM_MACOS = 1,
  GAMEPAD_PLATFORM_ANDROID = 4,
  GAMEPAD_PLATFORM_LINUX = 6,
};
// The platform a new mapping starts with and lookups ask for: the runner's
// OS type (the scripts see the Windows numbers everywhere).
int32_t GamepadMapping_RunningPlatform();

struct GamepadBinding {
  int32_t kind = GAMEPAD_BIND_NONE;
  int32_t index = -1;
  int32_t hatMask = -1;
  int32_t flags = 0;
};

struct GamepadMapping {
  GamepadMapping* next = nullptr;  // database link
  std::string guid;
  std::string name;
  int32_t platform = GAMEPAD_PLATFORM_WINDOWS;
  bool inDatabase = false;  // the database owns it
  GamepadBinding bindings[GAMEPAD_INPUT_COUNT];
};

// A new mapping from one line of mapping text, or null when the text has no
// GUID and name (fewer than two commas). Unknown keys are skipped; a value
// of an unknown kind prints "Unable to parse gamepad mapping value - %s".
GamepadMapping* GamepadMapping_Parse(const char* text);
// Deletes a mapping the database does not own.
void GamepadMapping_FreeOwn(GamepadMapping* mapping);
// Lines split at CR and LF; '#' lines skipped; each parsed mapping goes to the
// head of the database. A line that does not parse prints "Unable to parse
// mapping string - %s\n". Answers the number added.
int32_t GamepadMapping_AddFromText(const char* text, size_t length);
// The file from the save area, else from the game's folder; 0 when missing.
int32_t GamepadMapping_AddFromFile(const char* fileName);
// Puts an already parsed mapping at the head of the database, which owns it.
void GamepadMapping_AddToDatabase(GamepadMapping* mapping);
// The newest mapping for the GUID (as "%02x" text) under the running platform.
GamepadMapping* GamepadMapping_Find(const uint8_t guid[16]);
GamepadMapping* GamepadMapping_FindText(const char* guidText);
// The database, newest first (walk with ->next).
GamepadMapping* GamepadMapping_Database();
void GamepadMapping_ClearDatabase();
// GUID, name, platform, then every bound input in index order, each field
// ended by a comma (sign and inversion flags are not written).
std::string GamepadMapping_ToText(const GamepadMapping* mapping);
// The standard input's value from the raw values: 0..1, or -1..1 for the
// four stick axes, -1..0 for their negative halves; 0 when nothing applies.
float GamepadMapping_GetValue(const GamepadMapping* mapping, int32_t input, const float* rawAxes,
                              int32_t axisCount, const float* rawButtons, int32_t buttonCount,
                              const int32_t* rawHats, int32_t hatCount);
// Resizes the pad to the standard layout plus the unnamed raw objects and
// stores the converted values (hats are left as they were).
void GamepadMapping_Apply(CGamepad* pad, const float* rawAxes, int32_t axisCount, const float* rawButtons,
                          int32_t buttonCount, const int32_t* rawHats, int32_t hatCount);

// The fuzz target's body: parses the bytes as mapping lines and as one
// mapping, writes each back as text and parses that again (the written text
// must keep every binding). Answers 0, or 1 when the round trip lost one.
int GamepadMappingFuzz_OneInput(const uint8_t* data, size_t size);
