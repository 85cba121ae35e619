// Connects the physics layer to the runner: the room's world hooks, the
// instance body hooks, the physics variables, the motion stage's seam and
// the physics built-in family. Installed by the runner's pre-initialisation
// (see Runner_AddInstaller).
#pragma once

void Physics_Install();
void Register_PhysicsFunctions();
void Register_PhysicsParticleFunctions();
