// The gamepads SDL sees: the attached devices with their GUIDs and object
// counts, a controller's state in the XInput layout (the button word, two
// trigger bytes and four signed thumb axes, y up positive) and a plain
// joystick's raw buttons, axes and hats. Devices are named by SDL's instance
// id, which stays the same while a device is attached. SDL's own joystick
// events are switched off: the runner scans the device list each frame.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct PadDeviceInfo {
  int32_t id = -1;          // SDL instance id
  bool controller = false;  // SDL knows a controller layout for it
  std::string name;
  uint8_t guid[16] = {};
  // The object counts, known once the device is open (0 before).
  int32_t buttons = 0;
  int32_t axes = 0;
  int32_t hats = 0;
};

// XInput's button bits.
enum : uint16_t {
  PAD_DPAD_UP = 0x0001,
  PAD_DPAD_DOWN = 0x0002,
  PAD_DPAD_LEFT = 0x0004,
  PAD_DPAD_RIGHT = 0x0008,
  PAD_START = 0x0010,
  PAD_BACK = 0x0020,
  PAD_LEFT_THUMB = 0x0040,
  PAD_RIGHT_THUMB = 0x0080,
  PAD_LEFT_SHOULDER = 0x0100,
  PAD_RIGHT_SHOULDER = 0x0200,
  PAD_A = 0x1000,
  PAD_B = 0x2000,
  PAD_X = 0x4000,
  PAD_Y = 0x8000,
};

struct PadControllerState {
  uint16_t buttons = 0;
  uint8_t leftTrigger = 0;   // 0..255
  uint8_t rightTrigger = 0;
  int16_t thumbLX = 0;       // -32768..32767, y up positive
  int16_t thumbLY = 0;
  int16_t thumbRX = 0;
  int16_t thumbRY = 0;
};

// Starts SDL's joystick and controller subsystems; false when they cannot
// start (no pads then). Pads_Stop closes every open device.
bool Pads_Start();
void Pads_Stop();
bool Pads_Started();
// Lets SDL read the devices and notice arrivals and removals.
void Pads_Update();
// The attached devices in SDL's order.
void Pads_List(std::vector<PadDeviceInfo>* out);
// Opens a device as a controller or as a plain joystick; false when it is
// gone or SDL refuses.
bool Pads_Open(int32_t id, bool controller);
void Pads_Close(int32_t id);
// False when the device is not open or has been removed.
bool Pads_ReadController(int32_t id, PadControllerState* out);
// Fills at most the given counts: buttons 0 or 1, axes -1..1, hats in SDL's
// direction bits (1 up, 2 right, 4 down, 8 left).
bool Pads_ReadJoystick(int32_t id, float* buttons, int32_t buttonCount, float* axes, int32_t axisCount,
                       int32_t* hats, int32_t hatCount);
// SDL's own controller mappings, one line each, with their platform field
// left out (they are all for the platform SDL runs on); "" before Pads_Start.
std::string Pads_BuiltinMappings();
// Motor speeds 0..65535; a device without motors ignores it.
void Pads_Rumble(int32_t id, uint16_t low, uint16_t high);

}  // namespace platform
