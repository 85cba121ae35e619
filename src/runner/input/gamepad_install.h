// Connects the gamepads to the runner: the "Gamepad.." built-in family, the
// slots made at "IO Init", the poll in the frame's input stage, the release
// at "EndIO" and the discovered events after a restart.
#pragma once

void Gamepads_Install();
