// The ds_* built-ins that scripts call on lists, maps, grids, stacks, queues
// and priority queues; the family's registration; the compiled-code forms of
// the grid and stack operations; and the table and container services that
// the collector, the debugger, the JSON reader and native extensions use.
//
// Every built-in looks its handle up in its kind's table and reports
// "Data structure with index does not exist." for a handle that names no live
// container of that kind. Values read out of lists and maps come back with the
// nesting marks cleared, so scripts never see them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/script/builtins.h"

class CInstance;
class CDS_List;
class CDS_Map;
struct RValue;

// --- Family-wide ------------------------------------------------------------------------------
ZQ_BUILTIN(F_DsSetPrecision);
ZQ_BUILTIN(F_DsExists);

// --- Stacks -----------------------------------------------------------------------------------
ZQ_BUILTIN(F_DsStackCreate);
ZQ_BUILTIN(F_DsStackDestroy);
ZQ_BUILTIN(F_DsStackClear);
ZQ_BUILTIN(F_DsStackCopy);
ZQ_BUILTIN(F_DsStackSize);
ZQ_BUILTIN(F_DsStackEmpty);
ZQ_BUILTIN(F_DsStackPush);
ZQ_BUILTIN(F_DsStackPop);
ZQ_BUILTIN(F_DsStackTop);

// --- Queues -----------------------------------------------------------------------------------
ZQ_BUILTIN(F_DsQueueCreate);
ZQ_BUILTIN(F_DsQueueDestroy);
ZQ_BUILTIN(F_DsQueueClear);
ZQ_BUILTIN(F_DsQueueCopy);
ZQ_BUILTIN(F_DsQueueSize);
ZQ_BUILTIN(F_DsQueueEmpty);
ZQ_BUILTIN(F_DsQueueEnqueue);
ZQ_BUILTIN(F_DsQueueDequeue);
ZQ_BUILTIN(F_DsQueueHead);
ZQ_BUILTIN(F_DsQueueTail);

// --- Lists ------------------------------------------------------------------------------------
ZQ_BUILTIN(F_DsListCreate);
ZQ_BUILTIN(F_DsListDestroy);
ZQ_BUILTIN(F_DsListClear);
ZQ_BUILTIN(F_DsListCopy);
ZQ_BUILTIN(F_DsListSize);
ZQ_BUILTIN(F_DsListEmpty);
ZQ_BUILTIN(F_DsListAdd);
ZQ_BUILTIN(F_DsListInsert);
ZQ_BUILTIN(F_DsListReplace);
ZQ_BUILTIN(F_DsListDelete);
ZQ_BUILTIN(F_DsListFindIndex);
ZQ_BUILTIN(F_DsListFindValue);
ZQ_BUILTIN(F_DsListSort);
ZQ_BUILTIN(F_DsListShuffle);
ZQ_BUILTIN(F_DsListSet);
// ds_list_is_map / _is_list and ds_list_mark_as_list / _as_map by the mark
// (DS_MARK_MAP or DS_MARK_LIST); ds_list_set_post (post) and _set_pre.
void DsList_HasMark(RValue* result, int32_t argc, RValue* args, uint32_t mark);
void DsList_Mark(RValue* result, int32_t argc, RValue* args, uint32_t mark);
void DsList_SetWithResult(RValue* result, int32_t argc, RValue* args, bool post);

// --- Maps -------------------------------------------------------------------------------------
ZQ_BUILTIN(F_DsMapCreate);
ZQ_BUILTIN(F_DsMapDestroy);
ZQ_BUILTIN(F_DsMapClear);
ZQ_BUILTIN(F_DsMapCopy);
ZQ_BUILTIN(F_DsMapSize);
ZQ_BUILTIN(F_DsMapEmpty);
ZQ_BUILTIN(F_DsMapAdd);
ZQ_BUILTIN(F_DsMapSet);
ZQ_BUILTIN(F_DsMapSetPre);
ZQ_BUILTIN(F_DsMapSetPost);
ZQ_BUILTIN(F_DsMapReplace);
ZQ_BUILTIN(F_DsMapDelete);
ZQ_BUILTIN(F_DsMapExists);
ZQ_BUILTIN(F_DsMapFindValue);
// ds_map_add_list / _add_map, ds_map_replace_list / _replace_map and
// ds_map_is_list / _is_map by the mark; ds_map_keys_to_array (keys) and
// ds_map_values_to_array; the four ds_map_find_* key walks.
void DsMap_AddMarked(RValue* result, int32_t argc, RValue* args, uint32_t mark);
void DsMap_ReplaceMarked(RValue* result, int32_t argc, RValue* args, uint32_t mark);
void DsMap_HasMark(RValue* result, int32_t argc, RValue* args, uint32_t mark);
void DsMap_ToArray(RValue* result, int32_t argc, RValue* args, bool keys);
enum class DsMapFind : int32_t { First, Last, Next, Previous };
void DsMap_FindKey(RValue* result, int32_t argc, RValue* args, DsMapFind which);

// --- Priority queues ----------------------------------------------------------------------------
ZQ_BUILTIN(F_DsPriorityCreate);
ZQ_BUILTIN(F_DsPriorityDestroy);
ZQ_BUILTIN(F_DsPriorityClear);
ZQ_BUILTIN(F_DsPriorityCopy);
ZQ_BUILTIN(F_DsPrioritySize);
ZQ_BUILTIN(F_DsPriorityEmpty);
ZQ_BUILTIN(F_DsPriorityAdd);
ZQ_BUILTIN(F_DsPriorityChangePriority);
ZQ_BUILTIN(F_DsPriorityFindPriority);
ZQ_BUILTIN(F_DsPriorityDeleteValue);
ZQ_BUILTIN(F_DsPriorityDeleteMin);
ZQ_BUILTIN(F_DsPriorityFindMin);
ZQ_BUILTIN(F_DsPriorityDeleteMax);
ZQ_BUILTIN(F_DsPriorityFindMax);

// --- Grids ------------------------------------------------------------------------------------
ZQ_BUILTIN(F_DsGridCreate);
ZQ_BUILTIN(F_DsGridDestroy);
ZQ_BUILTIN(F_DsGridCopy);
ZQ_BUILTIN(F_DsGridResize);
ZQ_BUILTIN(F_DsGridWidth);
ZQ_BUILTIN(F_DsGridHeight);
ZQ_BUILTIN(F_DsGridClear);
ZQ_BUILTIN(F_DsGridSet);  // the guarded body
ZQ_BUILTIN(F_DsGridSetPre);
ZQ_BUILTIN(F_DsGridSetPost);
ZQ_BUILTIN(F_DsGridAdd);
ZQ_BUILTIN(F_DsGridMultiply);
ZQ_BUILTIN(F_DsGridGet);  // the guarded body
ZQ_BUILTIN(F_DsGridShuffle);
ZQ_BUILTIN(F_DsGridSort);
ZQ_BUILTIN(F_DsGridToMpGrid);
// The bodies that serve ds_grid_get and ds_grid_set while the grid access
// guard is off: no message for a bad handle or a cell outside the grid.
ZQ_BUILTIN(F_DsGridGetUnguarded);
ZQ_BUILTIN(F_DsGridSetUnguarded);

// The region, disk and grid-region writes; the cell operation (DS_GRID_SET,
// DS_GRID_ADD or DS_GRID_MULTIPLY) picks the built-in. result is not set.
void DsGrid_RegionWrite(RValue* result, int32_t argc, RValue* args, int32_t op);
void DsGrid_DiskWrite(RValue* result, int32_t argc, RValue* args, int32_t op);
void DsGrid_GridRegionWrite(RValue* result, int32_t argc, RValue* args, int32_t op);
// The statistics and searches over a region or a disk. The searches (Value*)
// take the value sought as their last argument.
enum class DsGridQuery : int32_t { Sum, Max, Min, Mean, ValueExists, ValueX, ValueY };
void DsGrid_RegionQuery(RValue* result, int32_t argc, RValue* args, DsGridQuery query);
void DsGrid_DiskQuery(RValue* result, int32_t argc, RValue* args, DsGridQuery query);


// --- Sibling built-ins ----------------------------------------------------------------------------
// Built-ins that differ only in an operation, a mark or a query share one
// body: F_DsBound<Helper, Fixed> is the built-in that calls
// Helper(result, argc, args, Fixed). The family's table names them so.
template <auto Helper, auto Fixed>
ZQ_BUILTIN(F_DsBound) {
  Helper(result, argc, args, Fixed);
}

// --- Registration -------------------------------------------------------------------------------
struct DsFamilyEntry {
  const char* name;
  BuiltinFunction function;
  int32_t argumentCount;  // -1: any number
};
constexpr size_t DS_FAMILY_COUNT = 137;
// The rows Register_DataStructureFunctions enters, in registration order.
const DsFamilyEntry* DsFamily_Entries();
// Enters the family into the built-in table (ds_grid_get and ds_grid_set with
// their guarded bodies) and installs the containers' random source (the
// runner's generator) and their collector proxies.
void Register_DataStructureFunctions();
// Rebinds ds_grid_get and ds_grid_set to the guarded bodies (true) or the
// unguarded ones (false); takes effect for the next call.
void Register_GridAccessors(bool guarded);

// The motion-grid conversion behind ds_grid_to_mp_grid (motion grid handle,
// grid handle, callable or null); the motion-grid layer installs it. Without
// one the built-in does nothing.
using DsMotionGridFromGridFn = void (*)(int32_t motionGrid, int32_t grid, RValue* function);
void DsGrid_SetMotionGridConverter(DsMotionGridFromGridFn fn);

// The held-key query behind Keyboard_Check (codes 0..255); the input layer
// installs it. Without one no key is held.
using DsKeyDownFn = bool (*)(int32_t key);
void Keyboard_SetKeyDownQuery(DsKeyDownFn fn);

// --- Compiled-code forms ------------------------------------------------------------------------
int32_t DsGrid_Create(int32_t width, int32_t height);
// Guard on: a bad handle raises the handle error and a cell outside the grid
// writes the "reading" line, both leaving result undefined. Guard off: silent
// undefined. Returns result.
RValue* DsGrid_Get(RValue* result, int32_t grid, int32_t x, int32_t y);
void DsGrid_Set(int32_t grid, int32_t x, int32_t y, const RValue* value);

int32_t DsStack_Create();
// args[0] is the handle; fewer than 2 arguments raise the handle error.
void DsStack_Push(int32_t argc, RValue** args);
// The popped value, valid until the next pop (the caller copies it at once);
// a shared undefined for an empty stack; null after a bad handle's error.
RValue* DsStack_Pop(int32_t stack);

// ds_map_add for compiled code: false, after "Data structure with index %d,
// does not exist", for a handle naming no live map.
bool DsMap_AddValue(int32_t map, const RValue* key, const RValue* value);

// keyboard_check for compiled code: 0 true when no key 0..255 is held, 1 true
// when any is, 2..255 that key; any other code false.
bool Keyboard_Check(int32_t key);

// --- Table services -------------------------------------------------------------------------------
// The list of a handle, or null after the handle error.
CDS_List* DsList_Get(int32_t handle);
// The slot a new container would take, left empty for the caller to fill at
// once (the map form holds "DsMutex" while it chooses).
int32_t DsList_ReserveSlot();
int32_t DsMap_ReserveSlot();
// Live containers of the kind; *highest gets the highest live handle (-1 when
// none) and *length the number of slots handed out so far.
int32_t DsGrid_Count(int32_t* highest, int32_t* length);
int32_t DsList_Count(int32_t* highest, int32_t* length);
int32_t DsMap_Count(int32_t* highest, int32_t* length);
int32_t DsPriority_Count(int32_t* highest, int32_t* length);
int32_t DsQueue_Count(int32_t* highest, int32_t* length);
int32_t DsStack_Count(int32_t* highest, int32_t* length);

// --- Services for native extensions ----------------------------------------------------------------
// Each holds "DsMutex" except DsList_AddInt64 (main thread only).
// String key and a number, text or int64 value, as ds_map_add; false when the
// key exists or the map is gone.
bool DsMap_AddReal(int32_t map, const char* key, double value);
bool DsMap_AddString(int32_t map, const char* key, const char* value);
bool DsMap_AddInt64(int32_t map, const char* key, int64_t value);
int32_t DsList_Create();
// As ds_map_add_list under a string key (handle errors as that built-in).
void DsMap_AddList(int32_t map, const char* key, int32_t list);
// Appends the map handle to the list, marked as a map.
void DsList_AddMap(int32_t list, int32_t map);
void DsMap_Clear(int32_t map);
void DsList_Clear(int32_t list);
void DsList_AddInt64(int32_t list, int64_t value);
