// Connects the asset tables (sprites, languages) to the runner: their
// data-file chunk readers, the hooks through which the world reaches them
// and their rows of the resource family of built-ins. Installed by
// the runner's pre-initialisation (see Runner_AddInstaller).
#pragma once

void Assets_Install();
