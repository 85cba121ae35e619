// Room instances by id: a chained table of 512 buckets whose nodes carry the
// instance id as hash and the instance as data. The instance code adds and
// removes entries; lookups take the first node of that id.
#pragma once

#include <cstdint>

class CInstance;

void InstanceIdMap_Add(int32_t id, CInstance* instance);
// Removes the first entry of that id (the given instance's own entry when
// instance is not null). True when one was removed.
bool InstanceIdMap_Remove(int32_t id, CInstance* instance = nullptr);
CInstance* InstanceIdMap_Find(int32_t id);
int32_t InstanceIdMap_Count();
// Unlinks the first entry in bucket order and returns its instance; null
// when the map is empty (runner end deletes what is left this way).
CInstance* InstanceIdMap_TakeFirst();
void InstanceIdMap_Clear();

// Null for a negative id or an id without an instance.
CInstance* Instance_FindById(int32_t id);
