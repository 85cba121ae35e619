// The resource family's registration (see resource_family.h).
#include "runner/world/run/resource_family.h"

#include <algorithm>
#include <vector>

#include "runner/core/zq_assert.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/motion/motion.h"
#include "runner/world/rooms/asset_exists_builtins.h"

namespace {

constexpr bool kAll = false;   // registered with every data file
constexpr bool k2x = true;     // registered with the 2.x behaviour only

// The family in registration order: sprites, textures and texture groups,
// fonts, scripts, paths, timelines, objects, rooms, asset lookup, sequences
// and animation curves, effects, layer effects, tags.
constexpr ResourceFamilyRow kRows[] = {
    // Sprites.
    {"sprite_exists", 1, kAll}, {"sprite_get_name", 1, kAll}, {"sprite_get_number", 1, kAll},
    {"sprite_get_width", 1, kAll}, {"sprite_get_height", 1, kAll}, {"sprite_get_xoffset", 1, kAll},
    {"sprite_get_yoffset", 1, kAll}, {"sprite_get_bbox_mode", 1, kAll}, {"sprite_get_bbox_left", 1, kAll},
    {"sprite_get_bbox_right", 1, kAll}, {"sprite_get_bbox_top", 1, kAll}, {"sprite_get_bbox_bottom", 1, kAll},
    {"sprite_collision_mask", 9, kAll}, {"sprite_set_cache_size", 2, kAll}, {"sprite_set_cache_size_ext", 3, kAll},
    {"font_set_cache_size", 2, kAll}, {"sprite_get_tpe", 2, kAll}, {"sprite_set_offset", 3, kAll},
    {"sprite_set_bbox_mode", 2, kAll}, {"sprite_set_bbox", 5, kAll}, {"sprite_set_alpha_from_sprite", 2, kAll},
    {"sprite_add", 6, kAll}, {"sprite_add_ext", 5, kAll}, {"sprite_create_from_surface", 9, kAll},
    {"sprite_add_from_surface", 8, kAll}, {"sprite_replace", 7, kAll}, {"sprite_save_strip", 2, kAll},
    {"sprite_delete", 1, kAll}, {"sprite_duplicate", 1, kAll}, {"sprite_assign", 2, kAll},
    {"sprite_merge", 2, kAll}, {"sprite_save", 3, kAll}, {"sprite_prefetch", 1, kAll},
    {"sprite_prefetch_multi", 1, kAll}, {"sprite_flush", 1, kAll}, {"sprite_flush_multi", 1, kAll},
    {"sprite_set_speed", 3, k2x}, {"sprite_get_speed_type", 1, k2x}, {"sprite_get_speed", 1, k2x},
    {"sprite_get_nineslice", 1, kAll}, {"sprite_set_nineslice", 2, kAll}, {"sprite_nineslice_create", 0, kAll},
    // Textures and texture groups.
    {"texture_is_ready", 1, k2x}, {"texture_prefetch", 1, k2x}, {"texture_flush", 1, k2x},
    {"texturegroup_get_textures", 1, k2x}, {"texturegroup_get_sprites", 1, k2x},
    {"texturegroup_get_fonts", 1, k2x}, {"texturegroup_get_tilesets", 1, k2x}, {"texturegroup_load", -1, k2x},
    {"texturegroup_unload", 1, k2x}, {"texturegroup_get_status", 1, k2x}, {"texturegroup_set_mode", -1, k2x},
    {"texture_debug_messages", 1, k2x},
    // Fonts.
    {"font_exists", 1, kAll}, {"font_get_name", 1, kAll}, {"font_get_fontname", 1, kAll},
    {"font_get_size", 1, kAll}, {"font_get_bold", 1, kAll}, {"font_get_italic", 1, kAll},
    {"font_get_first", 1, kAll}, {"font_get_last", 1, kAll}, {"font_add_enable_aa", 1, kAll},
    {"font_add_get_enable_aa", 0, kAll}, {"font_add", 6, kAll}, {"font_add_sprite", 4, kAll},
    {"font_add_sprite_ext", 4, kAll}, {"font_replace_sprite", 5, kAll}, {"font_replace_sprite_ext", 5, kAll},
    {"font_delete", 1, kAll},
    // Scripts.
    {"script_exists", 1, kAll}, {"script_get_name", 1, kAll}, {"script_execute", -1, kAll},
    {"script_execute_ext", -1, kAll},
    // Paths.
    {"path_exists", 1, kAll}, {"path_get_name", 1, kAll}, {"path_get_length", 1, kAll},
    {"path_get_kind", 1, kAll}, {"path_get_closed", 1, kAll}, {"path_get_precision", 1, kAll},
    {"path_get_number", 1, kAll}, {"path_get_point_x", 2, kAll}, {"path_get_point_y", 2, kAll},
    {"path_get_point_speed", 2, kAll}, {"path_get_x", 2, kAll}, {"path_get_y", 2, kAll},
    {"path_get_speed", 2, kAll}, {"path_set_kind", 2, kAll}, {"path_set_closed", 2, kAll},
    {"path_set_precision", 2, kAll}, {"path_add", 0, kAll}, {"path_duplicate", 1, kAll},
    {"path_assign", 2, kAll}, {"path_append", 2, kAll}, {"path_delete", 1, kAll}, {"path_add_point", 4, kAll},
    {"path_insert_point", 5, kAll}, {"path_change_point", 5, kAll}, {"path_delete_point", 2, kAll},
    {"path_clear_points", 1, kAll}, {"path_reverse", 1, kAll}, {"path_mirror", 1, kAll}, {"path_flip", 1, kAll},
    {"path_rotate", 2, kAll}, {"path_rescale", 3, kAll}, {"path_shift", 3, kAll},
    // Timelines.
    {"timeline_exists", 1, kAll}, {"timeline_get_name", 1, kAll}, {"timeline_add", 0, kAll},
    {"timeline_delete", 1, kAll}, {"timeline_moment_clear", 2, kAll}, {"timeline_clear", 1, kAll},
    {"timeline_moment_add", 3, kAll}, {"timeline_moment_add_script", 3, kAll}, {"timeline_size", 1, kAll},
    {"timeline_max_moment", 1, kAll},
    // Objects.
    {"object_exists", 1, kAll}, {"object_get_name", 1, kAll}, {"object_get_sprite", 1, kAll},
    {"object_get_solid", 1, kAll}, {"object_get_visible", 1, kAll}, {"object_get_persistent", 1, kAll},
    {"object_get_mask", 1, kAll}, {"object_get_parent", 1, kAll}, {"object_get_physics", 1, kAll},
    {"object_is_ancestor", 2, kAll}, {"object_set_sprite", 2, kAll}, {"object_set_solid", 2, kAll},
    {"object_set_visible", 2, kAll}, {"object_set_persistent", 2, kAll}, {"object_set_mask", 2, kAll},
    {"object_set_parent", 2, kAll}, {"object_add", 0, kAll}, {"object_delete", 1, kAll},
    {"object_event_clear", 3, kAll}, {"object_event_add", 4, kAll},
    // Rooms.
    {"room_exists", 1, kAll}, {"room_get_name", 1, kAll}, {"room_set_width", 2, kAll},
    {"room_set_height", 2, kAll}, {"room_set_caption", 2, kAll}, {"room_set_persistent", 2, kAll},
    {"room_set_background_color", 3, kAll}, {"room_set_background_colour", 3, kAll},
    {"room_set_viewport", 7, k2x}, {"room_get_viewport", 2, k2x}, {"room_set_view_enabled", 2, kAll},
    {"room_add", 0, kAll}, {"room_duplicate", 1, kAll}, {"room_assign", 2, kAll},
    {"room_instance_add", 4, kAll}, {"room_instance_clear", 1, kAll}, {"room_get_camera", 2, k2x},
    {"room_set_camera", 3, k2x},
    // Asset lookup.
    {"asset_get_index", 1, kAll}, {"asset_get_type", 1, kAll},
    // Sequences and animation curves.
    {"sequence_length", 2, k2x}, {"sequence_fps", 2, k2x}, {"sequence_loopmode", 2, k2x},
    {"sequence_name", 2, k2x}, {"sequence_get_length", 1, k2x}, {"sequence_get_fps", 1, k2x},
    {"sequence_get_loopmode", 1, k2x}, {"sequence_get_name", 1, k2x}, {"sequence_get_tracks", 1, k2x},
    {"sequence_track_get_name", 1, k2x}, {"sequence_track_get_type", 1, k2x},
    {"sequence_track_get_animcurves", 1, k2x}, {"sequence_track_get_numkeyframes", 1, k2x},
    {"sequence_track_get_keyframe", 2, k2x}, {"sequence_track_get_tracks", 1, k2x}, {"animcurve_get", 1, k2x},
    {"animcurve_get_channel", 2, k2x}, {"animcurve_get_channel_index", 2, k2x},
    {"animcurve_channel_evaluate", 2, k2x}, {"sequence_create", 0, k2x}, {"sequence_destroy", 1, k2x},
    {"sequence_get", 1, k2x}, {"sequence_exists", 1, k2x}, {"animcurve_create", 0, k2x},
    {"animcurve_destroy", 1, k2x}, {"animcurve_exists", 1, k2x}, {"animcurve_channel_new", 0, k2x},
    {"animcurve_point_new", 0, k2x}, {"sequence_keyframe_new", 1, k2x}, {"sequence_keyframedata_new", 1, k2x},
    {"sequence_track_new", 1, k2x}, {"sequence_get_objects", 1, k2x},
    {"sequence_instance_override_object", 3, k2x},
    // Effects.
    {"fx_create", 1, k2x}, {"fx_get_name", 1, k2x}, {"fx_get_parameter_names", 1, k2x},
    {"fx_get_parameter", 2, k2x}, {"fx_get_parameters", 1, k2x}, {"fx_get_single_layer", 1, k2x},
    {"fx_set_parameter", -1, k2x}, {"fx_set_parameters", 2, k2x}, {"fx_set_single_layer", 2, k2x},
    // Layer effects.
    {"layer_set_fx", 2, k2x}, {"layer_get_fx", 1, k2x}, {"layer_clear_fx", 1, k2x}, {"layer_enable_fx", 2, k2x},
    {"layer_fx_is_enabled", 1, k2x},
    // Tags.
    {"tag_get_asset_ids", 2, kAll}, {"tag_get_assets", 1, kAll}, {"asset_get_tags", 1, kAll},
    {"asset_add_tags", 2, kAll}, {"asset_remove_tags", 2, kAll}, {"asset_has_tags", 2, kAll},
    {"asset_has_any_tag", 2, kAll}, {"asset_clear_tags", 1, kAll},
};

// The tables offered by the libraries above the world, in the order offered.
std::vector<std::span<const BuiltinDef>>& Offered() {
  static std::vector<std::span<const BuiltinDef>> offered;
  return offered;
}

const BuiltinDef* FindHandler(const char* name) {
  // The world's own rows first, then the offered tables.
  const std::span<const BuiltinDef> own[] = {Path_Builtins(), AssetExists_Builtins()};
  for (std::span<const BuiltinDef> rows : own)
    if (const BuiltinDef* row = BuiltinDef_Find(rows, name)) return row;
  for (std::span<const BuiltinDef> rows : Offered())
    if (const BuiltinDef* row = BuiltinDef_Find(rows, name)) return row;
  return nullptr;
}

}  // namespace

std::span<const ResourceFamilyRow> ResourceFamily_Rows() { return kRows; }

void Resource_OfferBuiltins(std::span<const BuiltinDef> rows) {
  std::vector<std::span<const BuiltinDef>>& offered = Offered();
  const bool known = std::any_of(offered.begin(), offered.end(), [&](std::span<const BuiltinDef> kept) {
    return kept.data() == rows.data() && kept.size() == rows.size();
  });
  if (!known) offered.push_back(rows);
}

void Register_ResourceFunctions() {
  const bool versionFlag = GameFile_VersionFlag();
  for (const ResourceFamilyRow& row : kRows) {
    if (row.versionFlagOnly && !versionFlag) continue;
    const BuiltinDef* handler = FindHandler(row.name);
    if (handler == nullptr) continue;
    ZQ_ASSERT(handler->argumentCount == row.argumentCount, "an offered row with the family's argument count");
    Builtin_Register(row.name, handler->function, row.argumentCount);
  }
}
