// The scripts' side of audio sync groups: creating a group, adding streamed
// sounds to it as tracks, and the sync-group built-ins.
#pragma once

#include <cstdint>
#include <span>

#include "runner/script/builtins.h"

// The new group's slot (looping when the argument is above 0).
int32_t Audio_CreateSyncGroup(double looping);
// The track's index in the group; -1 when the sound cannot join (not a
// streamed sound, its group not loaded, the group full, its file missing)
// or audio is off; 0 when the slot holds no group.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId);

// The sync-group rows of the audio family (added to its areas at registration).
std::span<const BuiltinDef> Audio_SyncGroupBuiltins();
