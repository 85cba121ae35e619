// The gamepad_* built-ins over the slots, and the start-up work that comes
// with their registration: the mapping database (SDL's own mappings, then
// "gamecontrollerdb.txt", then the SDL_GAMECONTROLLERCONFIG variable) and the
// controller back-end.
#pragma once

// The "Gamepad.." family.
void Register_GamepadFunctions();
