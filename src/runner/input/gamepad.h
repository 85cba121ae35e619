// The gamepad model: one record per gamepad slot with its connection state,
// current and previous button, axis and hat values, the button threshold and
// axis dead zone that turn analogue values into held / pressed / released
// answers, vibration, description, GUID text and controller mapping; the slot
// table; and the tables that turn the scripts' gamepad constants into device
// indices. The back-ends (gamepad_backends.h) write the values once per frame,
// the gamepad_* built-ins read them. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/script/rvalue.h"

struct GamepadMapping;

// Flags carried by a button or axis index given to the reading operations.
enum : int32_t {
  GAMEPAD_INDEX_CROSS = 0x1000,     // button query: read an axis half; axis query: read a button
  GAMEPAD_INDEX_NEGATIVE = 0x2000,  // with CROSS in a button query: the axis's negative half
  GAMEPAD_INDEX_IGNORED = 0x4000,   // removed from the index together with CROSS
  GAMEPAD_INDEX_NEGATE = 0x8000,    // axis query: negate the value
};

// Hat direction bits, combined for diagonals; 0 is centred.
enum : int32_t { GAMEPAD_HAT_UP = 1, GAMEPAD_HAT_RIGHT = 2, GAMEPAD_HAT_DOWN = 4, GAMEPAD_HAT_LEFT = 8 };

constexpr size_t kGamepadDescriptionMax = 512;  // bytes kept of a description

// A named option of a pad. No back-end of this build creates any.
struct GamepadOption {
  std::string name;
  RValue value{};
  bool changed = false;
};

struct CGamepad {
  CGamepad(int32_t buttonCount, int32_t axisCount);
  ~CGamepad();
  CGamepad(const CGamepad&) = delete;
  CGamepad& operator=(const CGamepad&) = delete;

  bool connected = false;
  int32_t buttonCount = 0;
  int32_t axisCount = 0;
  int32_t hatCount = 0;
  std::vector<float> previousButtons, buttons;  // 0..1, analogue triggers included
  std::vector<float> axes, previousAxes;        // -1..1
  std::vector<int32_t> hats, previousHats;      // GAMEPAD_HAT_* bits
  GamepadMapping* mapping = nullptr;  // owned unless it belongs to the database
  std::string guid;                   // 32 lowercase hex digits; empty when none
  bool hasGuid = false;
  float buttonThreshold = 0.5f;
  float axisDeadZone = 0.0f;
  float vibrationLeft = 0.0f;   // 0..1
  float vibrationRight = 0.0f;
  std::string description;
  std::vector<GamepadOption> options;
};

// --- Values -------------------------------------------------------------------------------
// Previous values take the current ones, then the current ones take the new
// arrays (a null array keeps that current array). Arrays hold the pad's counts.
void Gamepad_StoreValues(CGamepad* pad, const float* buttons, const float* axes);
void Gamepad_StoreValuesWithHats(CGamepad* pad, const float* buttons, const float* axes, const int32_t* hats);
// Resize the arrays whose count changed; values of a resized array start at 0.
void Gamepad_Resize(CGamepad* pad, int32_t buttons, int32_t axes);
void Gamepad_ResizeWithHats(CGamepad* pad, int32_t buttons, int32_t axes, int32_t hats);

// --- State ----------------------------------------------------------------------------------
// A change queues the system event "gamepad discovered" or "gamepad lost"
// with the slot's index; a disconnected pad has every value zeroed and its
// options reset.
void Gamepad_SetConnected(CGamepad* pad, bool connected);
void Gamepad_SetDescription(CGamepad* pad, const char* text);
// The GUID text from 16 bytes; the pad's own mapping goes and the mapping
// database's one for that GUID (or none, with a console line) takes its place.
void Gamepad_SetGuid(CGamepad* pad, const uint8_t bytes[16]);
// Parses the mapping text and makes it the pad's own (none when it does not
// parse).
void Gamepad_SetMapping(CGamepad* pad, const char* text);
void Gamepad_RemoveMapping(CGamepad* pad);
void Gamepad_SetVibration(CGamepad* pad, float left, float right);
// Options by case-insensitive name; false when none has that name. The value
// is copied; the returned pointer stays the pad's.
const RValue* Gamepad_GetOption(const CGamepad* pad, const char* name);
bool Gamepad_SetOption(CGamepad* pad, const char* name, const RValue* value);

// --- Reading (indices may carry the GAMEPAD_INDEX_* flags; negative ones answer 0) ---------------
// Counts answer 0 while the pad is disconnected.
int32_t Gamepad_GetButtonCount(const CGamepad* pad);
int32_t Gamepad_GetAxisCount(const CGamepad* pad);
int32_t Gamepad_GetHatCount(const CGamepad* pad);
int32_t Gamepad_GetHatValue(const CGamepad* pad, int32_t hat);
float Gamepad_GetAxisValue(const CGamepad* pad, int32_t index);
bool Gamepad_ButtonCheck(const CGamepad* pad, int32_t index);
bool Gamepad_ButtonPressed(const CGamepad* pad, int32_t index);
bool Gamepad_ButtonReleased(const CGamepad* pad, int32_t index);
float Gamepad_GetButtonValue(const CGamepad* pad, int32_t index);

// --- The slot table ---------------------------------------------------------------------------
// Resizes the table, keeping existing entries and filling new ones with null
// (the caller owns the records it puts there).
void Gamepad_SetCount(int32_t count);
int32_t Gamepad_Count();
CGamepad* Gamepad_Slot(int32_t index);  // null outside the table or when empty
void Gamepad_SetSlot(int32_t index, CGamepad* pad);
int32_t Gamepad_SlotOf(const CGamepad* pad);  // -1 when not in the table
// After a game restart: "gamepad discovered" again for every connected slot.
void Gamepad_SendDiscoveredEvents();

// --- Gamepad constants ------------------------------------------------------------------------
enum : int32_t {
  GP_FACE1 = 0x8001,
  GP_FACE2,
  GP_FACE3,
  GP_FACE4,
  GP_SHOULDERL,
  GP_SHOULDERR,
  GP_SHOULDERLB,
  GP_SHOULDERRB,
  GP_SELECT,
  GP_START,
  GP_STICKL,
  GP_STICKR,
  GP_PADU,
  GP_PADD,
  GP_PADL,
  GP_PADR,
  GP_AXISLH,
  GP_AXISLV,
  GP_AXISRH,
  GP_AXISRV,
};
constexpr int32_t kGamepadControllerSlots = 4;  // slots 0..3 use the controller layout
// A constant (0x8000 and up) to the slot's device index; smaller values pass.
int32_t Gamepad_MapButton(int32_t slot, int32_t constant);
int32_t Gamepad_MapAxis(int32_t slot, int32_t constant);
