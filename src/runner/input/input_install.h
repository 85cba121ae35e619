// Connects the input layer to the runner: the window's SDL events, the
// keyboard and mouse event stage, input record and playback, gamepads, time
// sources and their built-in families. Installed by the runner's
// pre-initialisation (see Runner_AddInstaller).
#pragma once

void Input_Install();
