// The one handler the window hands every SDL event it does not use to, and
// the listeners it passes each event on to in the order they were added
// (keyboard and mouse, gamepads). Main thread only.
#pragma once

using InputEventListener = void (*)(const void* sdlEvent);

// Adds a listener once; adding the same one again does nothing.
void InputEvents_AddListener(InputEventListener listener);
void InputEvents_RemoveListener(InputEventListener listener);
// Passes one SDL event to every listener.
void InputEvents_Dispatch(const void* sdlEvent);
// Makes the window send its other events here (start-up).
void InputEvents_InstallOnWindow();
// No listeners (tests).
void InputEvents_Reset();
