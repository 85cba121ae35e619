// The data-structure family's registration: every ds_* name in the one order
// that fixes their table indices, with the registered argument counts (-1:
// any number; the counts are stored for callers, the built-ins read optional
// arguments themselves). The text-form and secure-map built-ins live with the
// text formats and are entered here in their places.
#include "runner/core/random.h"
#include "runner/stdlib/builtin_families.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/stdlib/ds_builtins/ds_gc_proxy.h"
#include "runner/stdlib/ds_builtins/ds_secure.h"

namespace {

constexpr DsFamilyEntry kDsFamily[] = {
    {"ds_set_precision", F_DsSetPrecision, 1},
    {"ds_exists", F_DsExists, 2},
    // Stacks.
    {"ds_stack_create", F_DsStackCreate, 0},
    {"ds_stack_destroy", F_DsStackDestroy, 1},
    {"ds_stack_clear", F_DsStackClear, 1},
    {"ds_stack_copy", F_DsStackCopy, 2},
    {"ds_stack_size", F_DsStackSize, 1},
    {"ds_stack_empty", F_DsStackEmpty, 1},
    {"ds_stack_push", F_DsStackPush, -1},
    {"ds_stack_pop", F_DsStackPop, 1},
    {"ds_stack_top", F_DsStackTop, 1},
    {"ds_stack_write", F_DsStackWrite, 1},
    {"ds_stack_read", F_DsStackRead, 2},
    // Queues.
    {"ds_queue_create", F_DsQueueCreate, 0},
    {"ds_queue_destroy", F_DsQueueDestroy, 1},
    {"ds_queue_clear", F_DsQueueClear, 1},
    {"ds_queue_copy", F_DsQueueCopy, 2},
    {"ds_queue_size", F_DsQueueSize, 1},
    {"ds_queue_empty", F_DsQueueEmpty, 1},
    {"ds_queue_enqueue", F_DsQueueEnqueue, -1},
    {"ds_queue_dequeue", F_DsQueueDequeue, 1},
    {"ds_queue_head", F_DsQueueHead, 1},
    {"ds_queue_tail", F_DsQueueTail, 1},
    {"ds_queue_write", F_DsQueueWrite, 1},
    {"ds_queue_read", F_DsQueueRead, 2},
    // Lists.
    {"ds_list_create", F_DsListCreate, 0},
    {"ds_list_destroy", F_DsListDestroy, 1},
    {"ds_list_clear", F_DsListClear, 1},
    {"ds_list_copy", F_DsListCopy, 2},
    {"ds_list_size", F_DsListSize, 1},
    {"ds_list_empty", F_DsListEmpty, 1},
    {"ds_list_add", F_DsListAdd, -1},
    {"ds_list_insert", F_DsListInsert, 3},
    {"ds_list_replace", F_DsListReplace, 3},
    {"ds_list_delete", F_DsListDelete, 2},
    {"ds_list_find_index", F_DsListFindIndex, 2},
    {"ds_list_find_value", F_DsListFindValue, 2},
    {"ds_list_is_map", F_DsBound<DsList_HasMark, DS_MARK_MAP>, 2},
    {"ds_list_is_list", F_DsBound<DsList_HasMark, DS_MARK_LIST>, 2},
    {"ds_list_mark_as_list", F_DsBound<DsList_Mark, DS_MARK_LIST>, 2},
    {"ds_list_mark_as_map", F_DsBound<DsList_Mark, DS_MARK_MAP>, 2},
    {"ds_list_sort", F_DsListSort, 2},
    {"ds_list_shuffle", F_DsListShuffle, 1},
    {"ds_list_write", F_DsListWrite, 1},
    {"ds_list_read", F_DsListRead, 2},
    {"ds_list_set", F_DsListSet, 3},
    {"ds_list_set_post", F_DsBound<DsList_SetWithResult, true>, 3},
    {"ds_list_set_pre", F_DsBound<DsList_SetWithResult, false>, 3},
    // Maps.
    {"ds_map_create", F_DsMapCreate, 0},
    {"ds_map_destroy", F_DsMapDestroy, 1},
    {"ds_map_clear", F_DsMapClear, 1},
    {"ds_map_copy", F_DsMapCopy, 2},
    {"ds_map_size", F_DsMapSize, 1},
    {"ds_map_empty", F_DsMapEmpty, 1},
    {"ds_map_add", F_DsMapAdd, 3},
    {"ds_map_set", F_DsMapSet, 3},
    {"ds_map_set_pre", F_DsMapSetPre, 3},
    {"ds_map_set_post", F_DsMapSetPost, 3},
    {"ds_map_add_list", F_DsBound<DsMap_AddMarked, DS_MARK_LIST>, 3},
    {"ds_map_add_map", F_DsBound<DsMap_AddMarked, DS_MARK_MAP>, 3},
    {"ds_map_replace", F_DsMapReplace, 3},
    {"ds_map_replace_list", F_DsBound<DsMap_ReplaceMarked, DS_MARK_LIST>, 3},
    {"ds_map_replace_map", F_DsBound<DsMap_ReplaceMarked, DS_MARK_MAP>, 3},
    {"ds_map_delete", F_DsMapDelete, 2},
    {"ds_map_exists", F_DsMapExists, 2},
    {"ds_map_keys_to_array", F_DsBound<DsMap_ToArray, true>, -1},
    {"ds_map_values_to_array", F_DsBound<DsMap_ToArray, false>, -1},
    {"ds_map_find_value", F_DsMapFindValue, 2},
    {"ds_map_is_map", F_DsBound<DsMap_HasMark, DS_MARK_MAP>, 2},
    {"ds_map_is_list", F_DsBound<DsMap_HasMark, DS_MARK_LIST>, 2},
    {"ds_map_find_previous", F_DsBound<DsMap_FindKey, DsMapFind::Previous>, 2},
    {"ds_map_find_next", F_DsBound<DsMap_FindKey, DsMapFind::Next>, 2},
    {"ds_map_find_first", F_DsBound<DsMap_FindKey, DsMapFind::First>, 1},
    {"ds_map_find_last", F_DsBound<DsMap_FindKey, DsMapFind::Last>, 1},
    {"ds_map_write", F_DsMapWrite, 1},
    {"ds_map_read", F_DsMapRead, 2},
    {"ds_map_secure_save", F_DsMapSecureSave, 2},
    {"ds_map_secure_load", F_DsMapSecureLoad, 1},
    {"ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer, 1},
    {"ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer, 2},
    // Priority queues.
    {"ds_priority_create", F_DsPriorityCreate, 0},
    {"ds_priority_destroy", F_DsPriorityDestroy, 1},
    {"ds_priority_clear", F_DsPriorityClear, 1},
    {"ds_priority_copy", F_DsPriorityCopy, 2},
    {"ds_priority_size", F_DsPrioritySize, 1},
    {"ds_priority_empty", F_DsPriorityEmpty, 1},
    {"ds_priority_add", F_DsPriorityAdd, 3},
    {"ds_priority_change_priority", F_DsPriorityChangePriority, 3},
    {"ds_priority_find_priority", F_DsPriorityFindPriority, 2},
    {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2},
    {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1},
    {"ds_priority_find_min", F_DsPriorityFindMin, 1},
    {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1},
    {"ds_priority_find_max", F_DsPriorityFindMax, 1},
    {"ds_priority_write", F_DsPriorityWrite, 1},
    {"ds_priority_read", F_DsPriorityRead, 2},
    // Grids.
    {"ds_grid_create", F_DsGridCreate, 2},
    {"ds_grid_destroy", F_DsGridDestroy, 1},
    {"ds_grid_copy", F_DsGridCopy, 2},
    {"ds_grid_resize", F_DsGridResize, 3},
    {"ds_grid_width", F_DsGridWidth, 1},
    {"ds_grid_height", F_DsGridHeight, 1},
    {"ds_grid_clear", F_DsGridClear, 2},
    {"ds_grid_set", F_DsGridSet, 4},
    {"ds_grid_set_pre", F_DsGridSetPre, 4},
    {"ds_grid_set_post", F_DsGridSetPost, 4},
    {"ds_grid_add", F_DsGridAdd, 4},
    {"ds_grid_multiply", F_DsGridMultiply, 4},
    {"ds_grid_set_region", F_DsBound<DsGrid_RegionWrite, DS_GRID_SET>, 6},
    {"ds_grid_add_region", F_DsBound<DsGrid_RegionWrite, DS_GRID_ADD>, 6},
    {"ds_grid_multiply_region", F_DsBound<DsGrid_RegionWrite, DS_GRID_MULTIPLY>, 6},
    {"ds_grid_set_disk", F_DsBound<DsGrid_DiskWrite, DS_GRID_SET>, 5},
    {"ds_grid_add_disk", F_DsBound<DsGrid_DiskWrite, DS_GRID_ADD>, 5},
    {"ds_grid_multiply_disk", F_DsBound<DsGrid_DiskWrite, DS_GRID_MULTIPLY>, 5},
    {"ds_grid_set_grid_region", F_DsBound<DsGrid_GridRegionWrite, DS_GRID_SET>, 8},
    {"ds_grid_add_grid_region", F_DsBound<DsGrid_GridRegionWrite, DS_GRID_ADD>, 8},
    {"ds_grid_multiply_grid_region", F_DsBound<DsGrid_GridRegionWrite, DS_GRID_MULTIPLY>, 8},
    {"ds_grid_get", F_DsGridGet, 3},
    {"ds_grid_get_sum", F_DsBound<DsGrid_RegionQuery, DsGridQuery::Sum>, 5},
    {"ds_grid_get_max", F_DsBound<DsGrid_RegionQuery, DsGridQuery::Max>, 5},
    {"ds_grid_get_min", F_DsBound<DsGrid_RegionQuery, DsGridQuery::Min>, 5},
    {"ds_grid_get_mean", F_DsBound<DsGrid_RegionQuery, DsGridQuery::Mean>, 5},
    {"ds_grid_get_disk_sum", F_DsBound<DsGrid_DiskQuery, DsGridQuery::Sum>, 4},
    {"ds_grid_get_disk_max", F_DsBound<DsGrid_DiskQuery, DsGridQuery::Max>, 4},
    {"ds_grid_get_disk_min", F_DsBound<DsGrid_DiskQuery, DsGridQuery::Min>, 4},
    {"ds_grid_get_disk_mean", F_DsBound<DsGrid_DiskQuery, DsGridQuery::Mean>, 4},
    {"ds_grid_value_exists", F_DsBound<DsGrid_RegionQuery, DsGridQuery::ValueExists>, 6},
    {"ds_grid_value_x", F_DsBound<DsGrid_RegionQuery, DsGridQuery::ValueX>, 6},
    {"ds_grid_value_y", F_DsBound<DsGrid_RegionQuery, DsGridQuery::ValueY>, 6},
    {"ds_grid_value_disk_exists", F_DsBound<DsGrid_DiskQuery, DsGridQuery::ValueExists>, 5},
    {"ds_grid_value_disk_x", F_DsBound<DsGrid_DiskQuery, DsGridQuery::ValueX>, 5},
    {"ds_grid_value_disk_y", F_DsBound<DsGrid_DiskQuery, DsGridQuery::ValueY>, 5},
    {"ds_grid_shuffle", F_DsGridShuffle, 1},
    {"ds_grid_write", F_DsGridWrite, 1},
    {"ds_grid_read", F_DsGridRead, 2},
    {"ds_grid_sort", F_DsGridSort, 3},
    {"ds_grid_to_mp_grid", F_DsGridToMpGrid, -1},
};
static_assert(sizeof(kDsFamily) / sizeof(kDsFamily[0]) == DS_FAMILY_COUNT);

}  // namespace

const DsFamilyEntry* DsFamily_Entries() { return kDsFamily; }

void Register_DataStructureFunctions() {
  for (const DsFamilyEntry& e : kDsFamily) Builtin_Register(e.name, e.function, e.argumentCount);
  // The shuffles draw from the runner's one generator, so a seeded game
  // shuffles the same way on every run.
  Ds_SetRandomInt(Random_Int);
  DsGCProxy_Install();
}
