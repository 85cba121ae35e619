// Per-event object lists and collision pairs. For each event type 0..14 and
// subtype 0..255, the indices of the objects that have that event (own or
// inherited), in ascending index order, so that a stage reaches exactly the
// objects with its event. The same build marks the objects that take part in
// collision events (flag 0x8) and, when a rollback game or physics needs
// them, collects the unordered pairs of objects between which a collision
// event exists. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t OBJECT_LIST_SUBTYPES = 256;

struct ObjectList {
  int32_t* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;  // grows by 5
};

// Rebuilds every list (types 0, 1, 2, 3, 5..10, 13, 14 over their subtype
// ranges), then CreateColPairs. Run when the game starts and after an
// object's parent or events change.
void ObjectLists_Build();
// Clears the type's 256 counts, then lists the objects that have (type, s)
// for s = 0..highestSubtype.
void ObjectLists_BuildType(int32_t type, int32_t highestSubtype);
// The list of (type, subtype); an empty list out of range.
const ObjectList& ObjectLists_Get(int32_t type, int32_t subtype);
// Frees every list and empties the pair set (game end).
void ObjectLists_Free();

// Marks the collision objects and fills the pair set when it is needed (bit 57
// of the header's feature mask, a managed object or an object with physics).
void CreateColPairs();
// The pair key of two object indices: the larger in the high half.
uint64_t CollisionPair_Key(int32_t a, int32_t b);
int32_t CollisionPairs_Count();
bool CollisionPairs_Contains(int32_t a, int32_t b);
// Visits every pair (in the set's own order).
void CollisionPairs_ForEach(void (*visit)(int32_t larger, int32_t smaller, void* context), void* context);
