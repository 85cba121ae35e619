// The interaction built-ins: key and mouse-button checks over the input
// state, the key map, clearing of input, message and question boxes, text
// and number input, the open and save file dialogs (whose picks widen the
// file allow lists), their asynchronous forms, and the high-score table.
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

// What other subsystems give this family; each unset entry leaves its part
// out (no drawing, no debugger bracket, an OS keyboard with no key down).
struct InteractionHooks {
  // The debugger link serves itself while a modal dialog blocks the main
  // thread (whether it is connected comes from the error hooks).
  void (*debugBeginModal)() = nullptr;
  void (*debugEndModal)() = nullptr;
  // Text with the current font, colour and alignment, and its width.
  void (*drawText)(double x, double y, const char* text) = nullptr;
  double (*textWidth)(const char* text) = nullptr;
  // The system keyboard, past the input layer: a key's current state, the
  // Num Lock toggle, and key events injected as if typed.
  bool (*osKeyDown)(int32_t key) = nullptr;
  bool (*osNumLock)() = nullptr;
  void (*osInjectKey)(int32_t key, bool down) = nullptr;
  // The gesture built-ins, registered last with the 2.x behaviour.
  void (*registerGestures)() = nullptr;
};
InteractionHooks& Interaction_Hooks();

// The caption of the runner's dialogs: the game's display name when the
// family is registered; the window caption replaces it when it is set.
void Interaction_SetDialogCaption(const char* caption);
const char* Interaction_DialogCaption();

// device_mouse_dbclick_enable's setting, read by the mouse input.
bool Interaction_DoubleClickEnabled();

// The button checks behind mouse_check_button* and device_mouse_check_button*:
// button 0 is true when none of buttons 1..5 is in the state on the device,
// -1 when any is, 1..5 that button; anything else is false. result gets 1 or 0.
void Mouse_CheckButton(RValue* result, int32_t button, int32_t device);
void Mouse_CheckButtonPressed(RValue* result, int32_t button, int32_t device);
void Mouse_CheckButtonReleased(RValue* result, int32_t button, int32_t device);

// Registers the family in its fixed order; the virtual-keyboard stubs and the
// gesture built-ins only with the 2.x behaviour (the second form chooses it).
void Register_InteractionFunctions();
void Register_InteractionFunctions(bool behaviour2);

// Hooks, caption and settings back to their start (tests).
void Interaction_Reset();
