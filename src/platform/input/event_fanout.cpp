// Fan-out of the window's other SDL events to the input listeners.
#include "platform/input/event_fanout.h"

#include <algorithm>
#include <vector>

#include "platform/window/platform_window.h"

namespace {
std::vector<InputEventListener> g_listeners;
}

void InputEvents_AddListener(InputEventListener listener) {
  if (listener == nullptr) return;
  if (std::find(g_listeners.begin(), g_listeners.end(), listener) == g_listeners.end()) g_listeners.push_back(listener);
}

void InputEvents_RemoveListener(InputEventListener listener) {
  std::erase(g_listeners, listener);
}

void InputEvents_Dispatch(const void* sdlEvent) {
  // A listener may add or remove listeners; walk a copy.
  const std::vector<InputEventListener> listeners = g_listeners;
  for (InputEventListener listener : listeners) listener(sdlEvent);
}

void InputEvents_InstallOnWindow() { platform::Window_SetOtherEventHandler(InputEvents_Dispatch); }

void InputEvents_Reset() { g_listeners.clear(); }
