// The audio engine's start, tick and stop as the runner's start-up, main loop
// and shutdown call them.
#pragma once

#include "runner/audio/al.h"

// Opens the device (the sound card, the null device when it cannot be opened
// or kind asks for it), the context and the bus manager. False when audio is
// disabled; the runner then goes on silent.
bool Audio_Init(AudioOutputKind kind, bool disabled);
// Once per tick on the main thread: stamps the tick time and raises the
// playbacks that ended since the last tick.
void Audio_Tick();
void Audio_StopAll();
void Audio_Shutdown();
bool Audio_IsRunning();
