// SDL's joysticks and game controllers behind the gamepad device interface.
#include "platform/input/gamepad_devices.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

struct OpenPad {
  int32_t id = -1;
  SDL_GameController* controller = nullptr;
  SDL_Joystick* joystick = nullptr;  // the controller's own when it is one
};

bool g_started = false;
std::vector<OpenPad> g_open;

OpenPad* FindOpen(int32_t id) {
  for (OpenPad& pad : g_open)
    if (pad.id == id) return &pad;
  return nullptr;
}

int16_t Negate(int16_t v) { return v == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-v); }

uint8_t TriggerByte(int16_t v) { return v <= 0 ? 0 : static_cast<uint8_t>(v * 255 / 32767); }

}  // namespace

bool Pads_Start() {
  if (g_started) return true;
  // Pads keep reporting while the window is in the background; the caller
  // decides which of them to read then.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return false;
  // The runner scans the device list itself each frame: no SDL events pile up
  // in a run without a window to pump them.
  SDL_JoystickEventState(SDL_IGNORE);
  SDL_GameControllerEventState(SDL_IGNORE);
  g_started = true;
  return true;
}

void Pads_Stop() {
  if (!g_started) return;
  for (OpenPad& pad : g_open) {
    if (pad.controller != nullptr) SDL_GameControllerClose(pad.controller);
    else if (pad.joystick != nullptr) SDL_JoystickClose(pad.joystick);
  }
  g_open.clear();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  g_started = false;
}

bool Pads_Started() { return g_started; }

void Pads_Update() {
  if (g_started) SDL_JoystickUpdate();
}

void Pads_List(std::vector<PadDeviceInfo>* out) {
  out->clear();
  if (!g_started) return;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    PadDeviceInfo info;
    info.id = SDL_JoystickGetDeviceInstanceID(i);
    if (info.id < 0) continue;
    info.controller = SDL_IsGameController(i) == SDL_TRUE;
    const char* name = SDL_JoystickNameForIndex(i);
    info.name = name != nullptr ? name : "";
    const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
    std::memcpy(info.guid, guid.data, sizeof info.guid);
    if (const OpenPad* pad = FindOpen(info.id); pad != nullptr && pad->joystick != nullptr) {
      info.buttons = SDL_JoystickNumButtons(pad->joystick);
      info.axes = SDL_JoystickNumAxes(pad->joystick);
      info.hats = SDL_JoystickNumHats(pad->joystick);
    }
    out->push_back(info);
  }
}

bool Pads_Open(int32_t id, bool controller) {
  if (!g_started) return false;
  if (FindOpen(id) != nullptr) return true;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) != id) continue;
    OpenPad pad;
    pad.id = id;
    if (controller) {
      pad.controller = SDL_GameControllerOpen(i);
      if (pad.controller == nullptr) return false;
      pad.joystick = SDL_GameControllerGetJoystick(pad.controller);
    } else {
      pad.joystick = SDL_JoystickOpen(i);
      if (pad.joystick == nullptr) return false;
    }
    g_open.push_back(pad);
    return true;
  }
  return false;
}

void Pads_Close(int32_t id) {
  OpenPad* pad = FindOpen(id);
  if (pad == nullptr) return;
  if (pad->controller != nullptr) SDL_GameControllerClose(pad->controller);
  else if (pad->joystick != nullptr) SDL_JoystickClose(pad->joystick);
  std::erase_if(g_open, [id](const OpenPad& p) { return p.id == id; });
}

bool Pads_ReadController(int32_t id, PadControllerState* out) {
  const OpenPad* pad = FindOpen(id);
  if (pad == nullptr || pad->controller == nullptr || !SDL_GameControllerGetAttached(pad->controller)) return false;
  SDL_GameController* c = pad->controller;
  struct Bit {
    SDL_GameControllerButton button;
    uint16_t bit;
  };
  static constexpr Bit kBits[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_DPAD_UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DPAD_DOWN},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_DPAD_LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_DPAD_RIGHT},
      {SDL_CONTROLLER_BUTTON_START, PAD_START},
      {SDL_CONTROLLER_BUTTON_BACK, PAD_BACK},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_LEFT_THUMB},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_RIGHT_THUMB},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_LEFT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_RIGHT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_A, PAD_A},
      {SDL_CONTROLLER_BUTTON_B, PAD_B},
      {SDL_CONTROLLER_BUTTON_X, PAD_X},
      {SDL_CONTROLLER_BUTTON_Y, PAD_Y},
  };
  PadControllerState s;
  for (const Bit& b : kBits)
    if (SDL_GameControllerGetButton(c, b.button) != 0) s.buttons |= b.bit;
  s.leftTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  s.rightTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  // SDL's sticks read y down positive; XInput's read y up positive.
  s.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  s.thumbLY = Negate(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
  s.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
  s.thumbRY = Negate(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
  *out = s;
  return true;
}

bool Pads_ReadJoystick(int32_t id, float* buttons, int32_t buttonCount, float* axes, int32_t axisCount,
                       int32_t* hats, int32_t hatCount) {
  const OpenPad* pad = FindOpen(id);
  if (pad == nullptr || pad->joystick == nullptr || !SDL_JoystickGetAttached(pad->joystick)) return false;
  SDL_Joystick* j = pad->joystick;
  const int32_t nb = std::min(buttonCount, static_cast<int32_t>(SDL_JoystickNumButtons(j)));
  for (int32_t i = 0; i < nb; ++i) buttons[i] = SDL_JoystickGetButton(j, i) != 0 ? 1.0f : 0.0f;
  const int32_t na = std::min(axisCount, static_cast<int32_t>(SDL_JoystickNumAxes(j)));
  for (int32_t i = 0; i < na; ++i)
    axes[i] = std::clamp(static_cast<float>(SDL_JoystickGetAxis(j, i)) / 32767.0f, -1.0f, 1.0f);
  const int32_t nh = std::min(hatCount, static_cast<int32_t>(SDL_JoystickNumHats(j)));
  for (int32_t i = 0; i < nh; ++i) hats[i] = SDL_JoystickGetHat(j, i);
  return true;
}

std::string Pads_BuiltinMappings() {
  std::string text;
  if (!g_started) return text;
  const int count = SDL_GameControllerNumMappings();
  for (int i = 0; i < count; ++i) {
    char* mapping = SDL_GameControllerMappingForIndex(i);
    if (mapping == nullptr) continue;
    std::string line = mapping;
    SDL_free(mapping);
    const size_t platform = line.find(",platform:");
    if (platform != std::string::npos) {
      const size_t end = line.find(',', platform + 1);
      line.erase(platform, end == std::string::npos ? std::string::npos : end - platform);
    }
    text += line;
    text += '\n';
  }
  return text;
}

void Pads_Rumble(int32_t id, uint16_t low, uint16_t high) {
  const OpenPad* pad = FindOpen(id);
  if (pad == nullptr || pad->joystick == nullptr) return;
  // Renewed every frame by the caller, so a short duration keeps it going
  // and lets it stop by itself when the game stops asking.
  SDL_JoystickRumble(pad->joystick, low, high, 250);
}

}  // namespace platform
