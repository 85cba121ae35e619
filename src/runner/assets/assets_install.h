// Connects the asset tables (sprites) to the runner: their data-file chunk
// readers and the hooks through which the world reaches them. Installed by
// the runner's pre-initialisation (see Runner_AddInstaller).
#pragma once

void Assets_Install();
