// The audio built-in functions: the family's registration order, the table of
// the workers that live in the voice, emitter, query and tick code, and the
// audio system-status event.
#pragma once

#include <cstdint>
#include <span>

#include "runner/script/builtins.h"

// The rows of the workers kept here.
std::span<const BuiltinDef> Audio_Builtins();
// Another audio area (run-time sounds, recording, groups, sync groups) adds
// its rows; Register_AudioFunctions registers every name of the family in
// its fixed order from whichever area has it.
void Audio_AddBuiltinArea(std::span<const BuiltinDef> rows);
void Register_AudioFunctions();
// Every name of the family in registration order.
std::span<const char* const> Audio_BuiltinOrder();

// Raises the system event "audio_system_status" with the status text.
void Audio_SendSystemStatus(const char* status);
// The debug overlay's switch word that audio_debug sets (installed at start).
void Audio_SetDebugFlagsWord(uint32_t* word);
uint32_t* Audio_DebugFlagsWord();  // null until installed
