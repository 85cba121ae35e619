// The gamepad back-ends over SDL: game controllers SDL knows a layout for
// fill slots 0..3 in the controller layout (the sixteen bits of the button
// word with the triggers as buttons 10 and 11, the sticks as axes 0..3, y up
// positive), every other joystick takes one of 8 pool records in slots 4..11
// with its raw buttons, axes and hats, converted through the mapping
// database when its GUID has a mapping. The device list is compared with the
// known devices every frame; arrivals and removals connect and disconnect
// their slots (which queues the discovered / lost events). Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kGamepadPoolSize = 8;       // joystick slot records
constexpr int32_t kGamepadPoolButtons = 128;  // a pool record's first layout
constexpr int32_t kGamepadPoolAxes = 40;
// What a joystick's raw state can carry at most.
constexpr int32_t kGamepadRawButtons = 128;
constexpr int32_t kGamepadRawAxes = 8;
constexpr int32_t kGamepadRawHats = 4;

// Starts SDL's controller support; false leaves controller pads off
// (gamepad_is_supported then answers false). Run by the built-in registration.
bool Gamepad_LoadControllers();
bool Gamepad_ControllersLoaded();
// Window creation: the pool records, then the joystick list and the slot
// table (4 controller slots, plus 8 pool slots unless "-nodirectinput").
// Answers the number of joysticks set up, or -1 when joysticks are off.
int32_t Gamepad_StartSlots();
// Once per frame from the input stage: notices devices that came or went,
// reads every joystick and, while the window is active, every controller
// (and sends it its vibration).
void Gamepad_PollAll();
// At exit: every record deleted, the slot count 0, every device closed.
void Gamepad_ReleaseAll();
// The one-time console line of the value-reading built-ins when controller
// support is missing.
void Gamepad_WarnMissing();
