// Connects the graphics layer to the main loop's graphics seam. Installed by
// the runner's pre-initialisation (see Runner_AddInstaller); the device is
// made by "Init Graphics", and a run where no device can be made goes on
// without graphics.
#pragma once

// Installs the seam functions, the OpenGL device factory, the 3D family of
// built-ins (matrices, lights, GPU states) and the adapter provider of
// os_get_info.
void Graphics_Install();
