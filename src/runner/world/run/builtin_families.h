// The registration routine of each built-in family whose members come from
// several areas of the runner: each runs its areas' registrations in the
// family's fixed order (the order decides the built-ins' indices).
#pragma once

// The high-score table is loaded from its file.
void Register_HighScoreFamily();
// Movement, paths followed, motion planning, collision and instance queries,
// instance creation and activation, room and game control, in one fixed
// order.
void Register_GameFamily();
// The resource family: Register_ResourceFunctions (resource_family.h).
void Register_FileFamily();
void Register_InteractionFamily();
void Register_MiscFamily();
void Register_BuffersFamily();
// The object-model built-ins, then the layer and tilemap built-ins.
void Register_QuillonFamily();
