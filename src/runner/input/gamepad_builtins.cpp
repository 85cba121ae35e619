// The gamepad_* built-ins and the "Gamepad.." family's start-up work.
#include "runner/input/gamepad_builtins.h"

#include <cstdlib>
#include <string>

#include "platform/input/gamepad_devices.h"
#include "runner/core/console.h"
#include "runner/input/gamepad.h"
#include "runner/input/gamepad_backends.h"
#include "runner/input/gamepad_mapping.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"

namespace {

// The slot of argument 0, null outside the table.
CGamepad* SlotArg(RValue* args) { return Gamepad_Slot(Arg_GetInt32(args, 0)); }

ZQ_BUILTIN(F_GamepadIsSupported) { builtin::SetReal(result, Gamepad_ControllersLoaded() ? 1.0 : 0.0); }

ZQ_BUILTIN(F_GamepadGetDeviceCount) { builtin::SetReal(result, Gamepad_Count()); }

ZQ_BUILTIN(F_GamepadIsConnected) {
  builtin::FixedArgs<1> a(args, argc);
  const CGamepad* pad = SlotArg(a.get());
  builtin::SetReal(result, pad != nullptr && pad->connected ? 1.0 : 0.0);
}

// A pad setting in 0..1 (slot, value); outside the range reports the message.
void SetUnitSetting(RValue* result, RValue* args, int argc, float CGamepad::*setting, const char* outOfRange) {
  builtin::SetReal(result, 0.0);
  builtin::FixedArgs<2> a(args, argc);
  CGamepad* pad = SlotArg(a.get());
  if (pad == nullptr) return;
  const float value = Arg_GetFloat(a.get(), 1);
  if (!(value >= 0.0f && value <= 1.0f)) {
    Error_Report("%s", outOfRange);
    return;
  }
  pad->*setting = value;
}

ZQ_BUILTIN(F_GamepadGetDescription) {
  builtin::FixedArgs<1> a(args, argc);
  const CGamepad* pad = SlotArg(a.get());
  builtin::ReplaceString(result, pad != nullptr ? pad->description.c_str() : "");
}

ZQ_BUILTIN(F_GamepadGetButtonThreshold) {
  builtin::FixedArgs<1> a(args, argc);
  const CGamepad* pad = SlotArg(a.get());
  builtin::SetReal(result, pad != nullptr ? pad->buttonThreshold : 0.0);
}

ZQ_BUILTIN(F_GamepadSetButtonThreshold) {
  SetUnitSetting(result, args, argc, &CGamepad::buttonThreshold, "Button threshold is outside the accepted range");
}

ZQ_BUILTIN(F_GamepadGetAxisDeadzone) {
  builtin::FixedArgs<1> a(args, argc);
  const CGamepad* pad = SlotArg(a.get());
  builtin::SetReal(result, pad != nullptr ? pad->axisDeadZone : 0.0);
}

ZQ_BUILTIN(F_GamepadSetAxisDeadzone) {
  SetUnitSetting(result, args, argc, &CGamepad::axisDeadZone, "Axis dead zone is outside the accepted range");
}

ZQ_BUILTIN(F_GamepadButtonCount) {
  builtin::FixedArgs<1> a(args, argc);
  const CGamepad* pad = SlotArg(a.get());
  builtin::SetReal(result, pad != nullptr ? Gamepad_GetButtonCount(pad) : 0.0);
}

ZQ_BUILTIN(F_GamepadAxisCount) {
  builtin::FixedArgs<1> a(args, argc);
  const CGamepad* pad = SlotArg(a.get());
  builtin::SetReal(result, pad != nullptr ? Gamepad_GetAxisCount(pad) : 0.0);
}

ZQ_BUILTIN(F_GamepadHatCount) {
  builtin::FixedArgs<1> a(args, argc);
  const CGamepad* pad = SlotArg(a.get());
  builtin::SetReal(result, pad != nullptr ? Gamepad_GetHatCount(pad) : 0.0);
}

// The four button readers: warn, map the constant, ask the pad.
template <typename Answer>
void ButtonQuery(RValue* result, RValue* args, int32_t argc, Answer answer) {
  builtin::SetReal(result, 0.0);
  Gamepad_WarnMissing();
  builtin::FixedArgs<2> a(args, argc);
  const int32_t slot = Arg_GetInt32(a.get(), 0);
  const int32_t button = Arg_GetInt32(a.get(), 1);
  const CGamepad* pad = Gamepad_Slot(slot);
  if (pad != nullptr) builtin::SetReal(result, answer(pad, Gamepad_MapButton(slot, button)));
}

ZQ_BUILTIN(F_GamepadButtonCheck) {
  ButtonQuery(result, args, argc, [](const CGamepad* p, int32_t i) { return Gamepad_ButtonCheck(p, i) ? 1.0 : 0.0; });
}
ZQ_BUILTIN(F_GamepadButtonCheckPressed) {
  ButtonQuery(result, args, argc, [](const CGamepad* p, int32_t i) { return Gamepad_ButtonPressed(p, i) ? 1.0 : 0.0; });
}
ZQ_BUILTIN(F_GamepadButtonCheckReleased) {
  ButtonQuery(result, args, argc,
              [](const CGamepad* p, int32_t i) { return Gamepad_ButtonReleased(p, i) ? 1.0 : 0.0; });
}
ZQ_BUILTIN(F_GamepadButtonValue) {
  ButtonQuery(result, args, argc,
              [](const CGamepad* p, int32_t i) { return static_cast<double>(Gamepad_GetButtonValue(p, i)); });
}

ZQ_BUILTIN(F_GamepadAxisValue) {
  builtin::SetReal(result, 0.0);
  Gamepad_WarnMissing();
  builtin::FixedArgs<2> a(args, argc);
  const int32_t slot = Arg_GetInt32(a.get(), 0);
  const int32_t axis = Arg_GetInt32(a.get(), 1);
  if (const CGamepad* pad = Gamepad_Slot(slot))
    builtin::SetReal(result, Gamepad_GetAxisValue(pad, Gamepad_MapAxis(slot, axis)));
}

ZQ_BUILTIN(F_GamepadHatValue) {
  builtin::SetReal(result, 0.0);
  Gamepad_WarnMissing();
  builtin::FixedArgs<2> a(args, argc);
  const CGamepad* pad = SlotArg(a.get());
  const int32_t hat = Arg_GetInt32(a.get(), 1);
  if (pad != nullptr) builtin::SetReal(result, Gamepad_GetHatValue(pad, hat));
}

ZQ_BUILTIN(F_GamepadRemoveMapping) {
  builtin::FixedArgs<1> a(args, argc);
  if (CGamepad* pad = SlotArg(a.get())) Gamepad_RemoveMapping(pad);
}

ZQ_BUILTIN(F_GamepadTestMapping) {
  builtin::FixedArgs<2> a(args, argc);
  CGamepad* pad = SlotArg(a.get());
  const char* text = Arg_GetString(a.get(), 1);
  if (pad != nullptr) Gamepad_SetMapping(pad, text);
}

ZQ_BUILTIN(F_GamepadGetMapping) {
  builtin::FixedArgs<1> a(args, argc);
  const CGamepad* pad = SlotArg(a.get());
  if (pad == nullptr) builtin::ReplaceString(result, "device index out of range");
  else if (pad->mapping == nullptr) builtin::ReplaceString(result, "no mapping");
  else builtin::ReplaceString(result, GamepadMapping_ToText(pad->mapping).c_str());
}

ZQ_BUILTIN(F_GamepadGetGuid) {
  builtin::FixedArgs<1> a(args, argc);
  const CGamepad* pad = SlotArg(a.get());
  if (pad == nullptr) builtin::ReplaceString(result, "device index out of range");
  else builtin::ReplaceString(result, pad->hasGuid ? pad->guid.c_str() : "none");
}

ZQ_BUILTIN(F_GamepadSetVibration) {
  builtin::SetReal(result, 0.0);
  Gamepad_WarnMissing();
  builtin::FixedArgs<3> a(args, argc);
  CGamepad* pad = SlotArg(a.get());
  const float left = Arg_GetFloat(a.get(), 1);
  const float right = Arg_GetFloat(a.get(), 2);
  if (pad != nullptr) Gamepad_SetVibration(pad, left, right);
}

ZQ_BUILTIN(F_GamepadAddHardwareMappingFromString) {
  builtin::FixedArgs<1> a(args, argc);
  const char* text = Arg_GetString(a.get(), 0);
  GamepadMapping* mapping = GamepadMapping_Parse(text);
  if (mapping == nullptr) {
    DebugConsole_Printf("Unable to parse mapping string - %s\n", text != nullptr ? text : "");
    return;
  }
  GamepadMapping_AddToDatabase(mapping);
}

ZQ_BUILTIN(F_GamepadAddHardwareMappingFromFile) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, GamepadMapping_AddFromFile(Arg_GetString(a.get(), 0)));
}

ZQ_BUILTIN(F_GamepadGetHardwareMappings) {
  std::string text;
  for (const GamepadMapping* m = GamepadMapping_Database(); m != nullptr; m = m->next)
    text += GamepadMapping_ToText(m) + "\n";
  builtin::ReplaceString(result, text.c_str());
}

ZQ_BUILTIN(F_GamepadSetColour) {
  builtin::SetReal(result, 0.0);
  Gamepad_WarnMissing();
  builtin::FixedArgs<2> a(args, argc);
  Arg_GetInt32(a.get(), 0);
  Arg_GetUInt32(a.get(), 1);  // read for its type check; pads here have no light
}

ZQ_BUILTIN(F_GamepadSetOption) {
  builtin::SetReal(result, 0.0);
  Gamepad_WarnMissing();
  builtin::FixedArgs<3> a(args, argc);
  const int32_t slot = Arg_GetInt32(a.get(), 0);
  CGamepad* pad = Gamepad_Slot(slot);
  if (pad == nullptr) return;
  const char* name = a[1].Kind() == KIND_STRING ? Arg_GetString(a.get(), 1) : nullptr;
  if (Gamepad_SetOption(pad, name, a + 2)) builtin::SetReal(result, 1.0);
  else DebugConsole_Printf("Failed to set option '%s' for gamepad %d.\n", name != nullptr ? name : "", slot);
}

ZQ_BUILTIN(F_GamepadGetOption) {
  builtin::SetUndefined(result);
  Gamepad_WarnMissing();
  builtin::FixedArgs<2> a(args, argc);
  const int32_t slot = Arg_GetInt32(a.get(), 0);
  const CGamepad* pad = Gamepad_Slot(slot);
  if (pad == nullptr) return;
  const char* name = a[1].Kind() == KIND_STRING ? Arg_GetString(a.get(), 1) : nullptr;
  if (const RValue* value = Gamepad_GetOption(pad, name)) RValue_InitCopy(result, value);
  else DebugConsole_Printf("Could not get option '%s' for gamepad %d.\n", name != nullptr ? name : "", slot);
}

const BuiltinDef kGamepadFunctions[] = {
    {"gamepad_is_supported", F_GamepadIsSupported, 0},
    {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0},
    {"gamepad_is_connected", F_GamepadIsConnected, 1},
    {"gamepad_get_description", F_GamepadGetDescription, 1},
    {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1},
    {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2},
    {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2},
    {"gamepad_button_count", F_GamepadButtonCount, 1},
    {"gamepad_button_check", F_GamepadButtonCheck, 2},
    {"gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2},
    {"gamepad_button_check_released", F_GamepadButtonCheckReleased, 2},
    {"gamepad_button_value", F_GamepadButtonValue, 2},
    {"gamepad_axis_count", F_GamepadAxisCount, 1},
    {"gamepad_axis_value", F_GamepadAxisValue, 2},
    {"gamepad_hat_count", F_GamepadHatCount, 1},
    {"gamepad_hat_value", F_GamepadHatValue, 2},
    {"gamepad_remove_mapping", F_GamepadRemoveMapping, 1},
    {"gamepad_test_mapping", F_GamepadTestMapping, 2},
    {"gamepad_get_mapping", F_GamepadGetMapping, 1},
    {"gamepad_get_guid", F_GamepadGetGuid, 1},
    {"gamepad_set_vibration", F_GamepadSetVibration, 3},
    {"gamepad_add_hardware_mapping_from_string", F_GamepadAddHardwareMappingFromString, 1},
    {"gamepad_add_hardware_mapping_from_file", F_GamepadAddHardwareMappingFromFile, 1},
    {"gamepad_get_hardware_mappings", F_GamepadGetHardwareMappings, 0},
    {"gamepad_set_color", F_GamepadSetColour, 2},
    {"gamepad_set_colour", F_GamepadSetColour, 2},
    {"gamepad_set_option", F_GamepadSetOption, 3},
    {"gamepad_get_option", F_GamepadGetOption, 2},
};

}  // namespace

void Register_GamepadFunctions() {
  Builtin_RegisterTable(kGamepadFunctions);
  // The database is built afresh at every start. SDL's own mapping list
  // stands for the built-in text, so the controller side starts first.
  GamepadMapping_ClearDatabase();
  Gamepad_LoadControllers();
  const std::string builtIn = platform::Pads_BuiltinMappings();
  GamepadMapping_AddFromText(builtIn.c_str(), builtIn.size());
  GamepadMapping_AddFromFile("gamecontrollerdb.txt");
  if (const char* config = std::getenv("SDL_GAMECONTROLLERCONFIG"); config != nullptr) {
    if (GamepadMapping* mapping = GamepadMapping_Parse(config)) GamepadMapping_AddToDatabase(mapping);
  }
}
