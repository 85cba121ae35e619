// The frame's keyboard and mouse events: keyboard (5), key press (9), key
// release (10) per key from 8 to 255, then the any-key or no-key subtypes;
// the mouse button events on the instances under the mouse and the global
// ones, enter and leave, and the wheel. They read the state the frame's input
// step made (input_main.h). Main thread only.
#pragma once

#include <cstdint>

void IO_HandleKeyboardEvents();
// Nothing while the window is hidden (InputHooks::windowVisible).
void IO_HandleMouseEvents();

// Each performs one (type, subtype) on every eligible instance of every
// object listening for it; the last one only on those whose mask holds the
// mouse's room position.
void IO_PerformInputEvent(int32_t subtype);
void IO_PerformKeyboardEvent(int32_t key);
void IO_PerformKeyPressEvent(int32_t key);
void IO_PerformKeyReleaseEvent(int32_t key);
void IO_PerformMouseEventOnInstances(int32_t subtype);

// The hover words and the mouse's room position back to the start (tests,
// game restart).
void InputEventPasses_Reset();
