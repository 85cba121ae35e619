// Private to the room code's files.
#pragma once

#include <cstdint>

#include "runner/world/rooms/room.h"

// The count of instances marked for removal since the last removal step.
int32_t& Room_MarkedCount();
// Whether an instance carried in as persistent has the id.
bool Room_PersistentHasId(int32_t id);
// Toward zero, with NaN 0 and the ends of the int32 range held.
int32_t Room_TruncateToInt(float value);
// Moves one queued instance between its room's active and deactivated lists
// as its deactivation flag asks.
void Room_ApplyActivation(CInstance* instance);
// The live copy of a room index (the table grows to index + 1).
void Room_SetRunningCopy(int32_t index, CRoom* room);
// Running copies, assets and counters back to empty.
void Rooms_ResetTables();
// What deleting a room record frees (installed as the release hook).
void Room_Release(CRoom* room);

namespace room_detail {
// Out of every queue of the frame and of the script runtime.
void ForgetQueued(CInstance* instance);
void RemoveFromLayer(CRoom* room, CInstance* instance);
void AddToLayer(CRoom* room, CInstance* instance);
void AddToCollisionTree(CInstance* instance);
void RebuildCollisionTree(bool clearQueriedFlags);
void ReleaseInstance(CRoom* room, CInstance* instance);
void JoinLists(CInstance* instance);
void LeaveLists(CInstance* instance);
void RemakePhysicsBody(CInstance* instance);
// The room's own room data, copied from the shared one first when needed.
RoomData* MutableData(CRoom* room);
}  // namespace room_detail
