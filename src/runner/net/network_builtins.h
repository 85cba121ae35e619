// The network_* built-ins and the installer that connects the socket layer
// to the runner: the "Networking.." family, the frame's socket service and
// the release of every socket at shutdown.
#pragma once

void Register_NetworkFunctions();
// Installed by the runner's pre-initialisation (see Runner_AddInstaller).
void Network_Install();
