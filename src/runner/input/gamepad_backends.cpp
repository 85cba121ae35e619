// The controller and joystick back-ends of the gamepad slots, over SDL.
#include "runner/input/gamepad_backends.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/input/gamepad_devices.h"
#include "runner/core/console.h"
#include "runner/input/gamepad.h"
#include "runner/input/gamepad_mapping.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/seams.h"

namespace {

constexpr uint64_t kControllerPollingBit = 4;  // game header option word bit 2
constexpr uint32_t kInputLost = 0x8007001E;   // the "lost device" code printed

struct JoystickNode {
  int32_t device = -1;  // SDL instance id
  std::string name;
  uint8_t guid[16] = {};
  CGamepad* slot = nullptr;
};

struct Backends {
  bool controllersLoaded = false;
  bool joysticksOff = false;
  bool warned = false;
  int32_t controllerDevice[kGamepadControllerSlots] = {-1, -1, -1, -1};
  std::vector<JoystickNode> nodes;          // in the order the devices were found
  std::vector<CGamepad*> pool;              // kGamepadPoolSize records, in pool order
  std::vector<CGamepad*> freeRecords;       // a stack; the back is taken first
  std::vector<platform::PadDeviceInfo> devices;  // this frame's device list
};
Backends g;

bool ControllerPolling() {
  return g.controllersLoaded && (GameFile_Header().featureMask & kControllerPollingBit) != 0;
}

bool Listed(int32_t device, bool controller) {
  for (const platform::PadDeviceInfo& d : g.devices)
    if (d.id == device && d.controller == controller) return true;
  return false;
}

// The set of devices differs from the one the slots know.
bool DevicesChanged() {
  size_t known = g.nodes.size();
  for (int32_t device : g.controllerDevice) known += device >= 0 ? 1 : 0;
  size_t seen = 0;
  for (const platform::PadDeviceInfo& d : g.devices) {
    bool mine = false;
    if (d.controller) {
      for (int32_t device : g.controllerDevice) mine = mine || device == d.id;
      // A controller with no free slot to go to is no change.
      if (!mine && std::count(std::begin(g.controllerDevice), std::end(g.controllerDevice), -1) == 0) continue;
    } else {
      if (g.joysticksOff) continue;
      for (const JoystickNode& n : g.nodes) mine = mine || n.device == d.id;
    }
    if (!mine) return true;
    ++seen;
  }
  return seen != known;
}

// --- Controllers (slots 0..3) -----------------------------------------------------------------

void DisconnectController(int32_t slot) {
  CGamepad* pad = Gamepad_Slot(slot);
  if (g.controllerDevice[slot] >= 0) platform::Pads_Close(g.controllerDevice[slot]);
  g.controllerDevice[slot] = -1;
  if (pad == nullptr) return;
  if (pad->connected) Gamepad_SetDescription(pad, "");
  Gamepad_SetConnected(pad, false);
}

// The connection scan: slots whose controller went are disconnected, new
// controllers take the free slots in device order.
void ScanControllers() {
  if (!ControllerPolling()) return;
  for (int32_t slot = 0; slot < kGamepadControllerSlots; ++slot)
    if (g.controllerDevice[slot] >= 0 && !Listed(g.controllerDevice[slot], true)) DisconnectController(slot);
  for (const platform::PadDeviceInfo& d : g.devices) {
    if (!d.controller) continue;
    if (std::find(std::begin(g.controllerDevice), std::end(g.controllerDevice), d.id) != std::end(g.controllerDevice))
      continue;
    int32_t slot = 0;
    while (slot < kGamepadControllerSlots && g.controllerDevice[slot] >= 0) ++slot;
    if (slot == kGamepadControllerSlots) break;
    CGamepad* pad = Gamepad_Slot(slot);
    if (pad == nullptr || !platform::Pads_Open(d.id, true)) continue;
    g.controllerDevice[slot] = d.id;
    if (!pad->connected) {
      Gamepad_SetConnected(pad, true);
      Gamepad_SetDescription(pad, "XInput STANDARD GAMEPAD");
    }
  }
}

void PollControllers() {
  if (!ControllerPolling() || !seam::WindowIsActive()) return;
  for (int32_t slot = 0; slot < kGamepadControllerSlots; ++slot) {
    CGamepad* pad = Gamepad_Slot(slot);
    if (pad == nullptr || !pad->connected) continue;
    platform::PadControllerState s;
    if (g.controllerDevice[slot] < 0 || !platform::Pads_ReadController(g.controllerDevice[slot], &s)) {
      DisconnectController(slot);
      continue;
    }
    float buttons[16];
    for (int32_t bit = 0; bit < 16; ++bit) buttons[bit] = (s.buttons & (1u << bit)) != 0 ? 1.0f : 0.0f;
    buttons[10] = static_cast<float>(s.leftTrigger) / 256.0f;
    buttons[11] = static_cast<float>(s.rightTrigger) / 256.0f;
    const float axes[4] = {s.thumbLX / 32768.0f, s.thumbLY / 32768.0f, s.thumbRX / 32768.0f, s.thumbRY / 32768.0f};
    Gamepad_StoreValues(pad, buttons, axes);
    platform::Pads_Rumble(g.controllerDevice[slot], static_cast<uint16_t>(pad->vibrationLeft * 65535.0f),
                          static_cast<uint16_t>(pad->vibrationRight * 65535.0f));
  }
}

// --- Joysticks (slots 4 and up) ------------------------------------------------------------------

// Gives a set-up node a pool record with the GUID's mapping and its
// description; none when every record is taken.
void AssignRecord(JoystickNode* node) {
  if (g.freeRecords.empty()) return;
  node->slot = g.freeRecords.back();
  g.freeRecords.pop_back();
  Gamepad_SetGuid(node->slot, node->guid);
  Gamepad_SetDescription(node->slot, node->slot->mapping != nullptr ? node->slot->mapping->name.c_str()
                                                                     : node->name.c_str());
}

void ReleaseNode(JoystickNode* node) {
  if (node->slot != nullptr) {
    Gamepad_SetConnected(node->slot, false);
    Gamepad_SetDescription(node->slot, "");
    g.freeRecords.push_back(node->slot);
    node->slot = nullptr;
  }
  platform::Pads_Close(node->device);
}

// Joysticks that arrived are opened and take a record; joysticks that left
// give theirs back.
void ScanJoysticks(bool assignRecords) {
  if (g.joysticksOff) return;
  std::vector<JoystickNode> kept;
  for (JoystickNode& node : g.nodes) {
    if (Listed(node.device, false)) kept.push_back(node);
    else ReleaseNode(&node);
  }
  for (const platform::PadDeviceInfo& d : g.devices) {
    if (d.controller) continue;
    if (std::any_of(kept.begin(), kept.end(), [&](const JoystickNode& n) { return n.device == d.id; })) continue;
    if (!platform::Pads_Open(d.id, false)) continue;  // a device that cannot be set up is dropped
    JoystickNode node;
    node.device = d.id;
    node.name = d.name;
    std::memcpy(node.guid, d.guid, sizeof node.guid);
    if (assignRecords) AssignRecord(&node);
    kept.push_back(node);
  }
  g.nodes = std::move(kept);
}

void PollJoysticks() {
  if (g.joysticksOff) return;
  std::vector<platform::PadDeviceInfo> counts;
  platform::Pads_List(&counts);
  for (JoystickNode& node : g.nodes) {
    float buttons[kGamepadRawButtons] = {};
    float axes[kGamepadRawAxes] = {};
    int32_t hats[kGamepadRawHats] = {};
    if (!platform::Pads_ReadJoystick(node.device, buttons, kGamepadRawButtons, axes, kGamepadRawAxes, hats,
                                     kGamepadRawHats)) {
      if (node.slot != nullptr) Gamepad_SetConnected(node.slot, false);
      DebugConsole_Printf("Lost device -> %s - %08x\n", node.name.c_str(), kInputLost);
      continue;
    }
    if (node.slot == nullptr) continue;
    int32_t nb = 0, na = 0, nh = 0;
    for (const platform::PadDeviceInfo& d : counts) {
      if (d.id != node.device) continue;
      nb = std::min(d.buttons, kGamepadRawButtons);
      na = std::min(d.axes, kGamepadRawAxes);
      nh = std::min(d.hats, kGamepadRawHats);
    }
    if (node.slot->mapping != nullptr) {
      GamepadMapping_Apply(node.slot, axes, na, buttons, nb, hats, nh);
    } else {
      Gamepad_ResizeWithHats(node.slot, nb, na, nh);
      Gamepad_StoreValuesWithHats(node.slot, buttons, axes, hats);
    }
    Gamepad_SetConnected(node.slot, true);
  }
}

void CreateSlots(int32_t joystickSlots) {
  Gamepad_SetCount(joystickSlots + kGamepadControllerSlots);
  for (int32_t slot = 0; slot < kGamepadControllerSlots; ++slot) Gamepad_SetSlot(slot, new CGamepad(16, 4));
  if (!g.joysticksOff) {
    int32_t given = 0;
    for (JoystickNode& node : g.nodes)
      if (given++ < joystickSlots) AssignRecord(&node);
  }
  for (int32_t i = 0; i < joystickSlots && i < static_cast<int32_t>(g.pool.size()); ++i)
    Gamepad_SetSlot(kGamepadControllerSlots + i, g.pool[static_cast<size_t>(i)]);
  ScanControllers();
}

}  // namespace

bool Gamepad_LoadControllers() {
  g.controllersLoaded = platform::Pads_Start();
  return g.controllersLoaded;
}

bool Gamepad_ControllersLoaded() { return g.controllersLoaded; }

int32_t Gamepad_StartSlots() {
  for (int32_t i = 0; i < kGamepadPoolSize; ++i) g.pool.push_back(new CGamepad(kGamepadPoolButtons, kGamepadPoolAxes));
  // The first record taken is pool record 0.
  g.freeRecords.assign(g.pool.rbegin(), g.pool.rend());
  g.joysticksOff = CommandLine_Options().noDirectInput;
  if (g.controllersLoaded) {
    platform::Pads_Update();
    platform::Pads_List(&g.devices);
  }
  if (g.joysticksOff) {
    CreateSlots(0);
    return -1;
  }
  int32_t count = -1;
  if (platform::Pads_Start()) {
    platform::Pads_Update();
    platform::Pads_List(&g.devices);
    ScanJoysticks(false);
    count = static_cast<int32_t>(g.nodes.size());
  }
  CreateSlots(kGamepadPoolSize);
  return count;
}

void Gamepad_PollAll() {
  if (!platform::Pads_Started() || Gamepad_Count() == 0) return;
  platform::Pads_Update();
  platform::Pads_List(&g.devices);
  if (DevicesChanged()) {
    ScanJoysticks(true);
    ScanControllers();
  }
  PollJoysticks();
  PollControllers();
}

void Gamepad_ReleaseAll() {
  for (int32_t slot = 0; slot < kGamepadControllerSlots; ++slot) {
    if (g.controllerDevice[slot] >= 0) platform::Pads_Close(g.controllerDevice[slot]);
    if (slot < Gamepad_Count()) delete Gamepad_Slot(slot);
  }
  for (JoystickNode& node : g.nodes) platform::Pads_Close(node.device);
  for (CGamepad* record : g.pool) delete record;
  if (Gamepad_Count() > 0) Gamepad_SetCount(0);
  platform::Pads_Stop();
  g = Backends{};
  GamepadMapping_ClearDatabase();  // no record points into it any more
}

void Gamepad_WarnMissing() {
  if (g.controllersLoaded || g.warned) return;
  g.warned = true;
  DebugConsole_Printf("!!!!! %s not found. Gamepad support disabled", "xinput1_3.dll");
}
