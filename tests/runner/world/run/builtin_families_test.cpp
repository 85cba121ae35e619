// The built-in families as the header scan registers them: the game
// family's members sit at the front of the table, in its order, with its
// registered argument counts.
#include <gtest/gtest.h>

#include <string>

#include "runner/script/builtins.h"
#include "runner/world/run/builtin_families.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/run_fixture.h"

namespace {

struct Row {
  const char* name;
  int32_t count;  // -1 any number
};

// The game family's registration table, row for row.
const Row kGameFamily[] = {
    {"move_random", 2}, {"place_free", 2}, {"place_empty", 2}, {"place_meeting", 3}, {"place_snapped", 2},
    {"move_snap", 2}, {"move_towards_point", 3}, {"move_contact_solid", 2}, {"move_contact_all", 2},
    {"move_outside_solid", 2}, {"move_outside_all", 2}, {"move_and_collide", 5}, {"move_bounce_solid", 1},
    {"move_bounce_all", 1}, {"move_wrap", 3}, {"motion_set", 2}, {"motion_add", 2}, {"distance_to_point", 2},
    {"distance_to_object", 1}, {"path_start", 4}, {"path_end", 0}, {"mp_linear_step", 4}, {"mp_linear_path", 5},
    {"mp_linear_step_object", 4}, {"mp_linear_path_object", 5}, {"mp_potential_settings", 4},
    {"mp_potential_step", 4}, {"mp_potential_path", 6}, {"mp_potential_step_object", 4},
    {"mp_potential_path_object", 6}, {"mp_grid_create", 6}, {"mp_grid_destroy", 1}, {"mp_grid_clear_all", 1},
    {"mp_grid_clear_cell", 3}, {"mp_grid_clear_rectangle", 5}, {"mp_grid_add_cell", 3}, {"mp_grid_get_cell", 3},
    {"mp_grid_add_rectangle", 5}, {"mp_grid_add_instances", 3}, {"mp_grid_path", 7}, {"mp_grid_draw", 1},
    {"mp_grid_to_ds_grid", 1}, {"collision_point", 5}, {"collision_point_list", 7}, {"collision_rectangle", 7},
    {"collision_rectangle_list", 9}, {"collision_circle", 6}, {"collision_circle_list", 8},
    {"collision_ellipse", 7}, {"collision_ellipse_list", 9}, {"collision_line", 7}, {"collision_line_list", 9},
    {"instance_find", 2}, {"instance_exists", 1}, {"instance_number", 1}, {"instance_position", 3},
    {"instance_position_list", 4}, {"instance_nearest", 3}, {"instance_furthest", 3}, {"instance_place", 3},
    {"instance_place_list", 5}, {"instance_create_depth", 4}, {"instance_create_layer", 4},
    {"instance_copy", 1}, {"instance_change", 2}, {"instance_destroy", -1}, {"position_empty", 2},
    {"position_meeting", 3}, {"position_destroy", 2}, {"position_change", 4}, {"instance_id_get", 1},
    {"instance_deactivate_all", 1}, {"instance_deactivate_object", 1}, {"instance_deactivate_region", 6},
    {"instance_activate_all", 0}, {"instance_activate_object", 1}, {"instance_activate_region", 5},
    {"room_goto", 1}, {"room_goto_previous", 0}, {"room_goto_next", 0}, {"room_previous", 1}, {"room_next", 1},
    {"room_restart", 0}, {"game_end", -1}, {"game_restart", 0}, {"game_load", 1}, {"game_save", 1},
    {"game_save_buffer", 1}, {"game_load_buffer", 1}, {"game_change", 2}, {"transition_define", 2},
    {"transition_exists", 1}, {"sleep", 1}, {"scheduler_resolution_set", 1}, {"scheduler_resolution_get", 0},
    {"point_in_rectangle", 6}, {"point_in_triangle", 8}, {"point_in_circle", 5}, {"rectangle_in_rectangle", 8},
    {"rectangle_in_triangle", 10}, {"rectangle_in_circle", 7},
};

struct BuiltinFamiliesTest : RunFixture {
  void TearDown() override {
    Builtin_ClearAll();
    RunFixture::TearDown();
  }
};

TEST_F(BuiltinFamiliesTest, GameFamilyComesFirstRowForRowWithItsCounts) {
  Builtin_ClearAll();
  InitFKLFunctions();
  ASSERT_GE(Builtin_Count(), static_cast<int32_t>(std::size(kGameFamily)));
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kGameFamily)); ++i) {
    const Row& row = kGameFamily[i];
    SCOPED_TRACE(row.name);
    const BuiltinFunctionEntry* entry = Builtin_Entry(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, row.name) << "index " << i;
    EXPECT_EQ(entry->argumentCount, row.count);
    EXPECT_NE(entry->function, nullptr);
  }
  // The path asset built-ins belong to the resource family, after it.
  int32_t pathAdd = -1;
  ASSERT_TRUE(Function_FindByName("path_add", &pathAdd));
  EXPECT_GE(pathAdd, static_cast<int32_t>(std::size(kGameFamily)));
}

}  // namespace
