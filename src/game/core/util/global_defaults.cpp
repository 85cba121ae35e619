// The top-level code of the script assets that set the game's global
// defaults: the small assets 0 to 12, and MACROS, which also measures the
// runner's asset tables and checks that the data file leaves room for
// custom objects.
#include "runner/script/script_api.h"

#include "game/registry/ids.h"
#include "runner/script/world_seam.h"

ZQ_VAR(___ui_mode_zoom_scale);
ZQ_VAR(___view_l_h);
ZQ_VAR(___view_l_hd);
ZQ_VAR(___view_l_w);
ZQ_VAR(___view_l_wd);
ZQ_VAR(___view_l_x);
ZQ_VAR(___view_l_x2);
ZQ_VAR(___view_l_y);
ZQ_VAR(___view_l_y2);
ZQ_VAR(____director_exists);
ZQ_VAR(____lua_pop_callback_args_list);
ZQ_VAR(__array_open);
ZQ_VAR(__audio_id_max);
ZQ_VAR(__collision_temp_list);
ZQ_VAR(__explosion_collision_list);
ZQ_VAR(__frameskip);
ZQ_VAR(__interactable_outline_surf);
ZQ_VAR(__object_id_max);
ZQ_VAR(__room_id_max);
ZQ_VAR(__sprite_id_max);
ZQ_VAR(__vfx_bias);
ZQ_VAR(_current_frame);
ZQ_VAR(_current_frame_raw);
ZQ_VAR(_jellyg_temp_pathing_list);
ZQ_VAR(_seed_rng);
ZQ_VAR(coop);
ZQ_VAR(damager_collision_list);
ZQ_VAR(game_seed);
ZQ_VAR(is_customobject);
ZQ_VAR(title_logo_shown);
ZQ_VAR(to_customobject);
ZQ_FUNC(audio_exists);
ZQ_FUNC(ds_list_create);
ZQ_FUNC(ds_map_create);
ZQ_FUNC(ds_map_set);
ZQ_FUNC(layer_force_draw_depth);
ZQ_FUNC(network_set_config);
ZQ_FUNC(object_exists);
ZQ_FUNC(room_exists);
ZQ_FUNC(show_error);

using zq::Obj;
using zq::Value;

namespace {

// The first object index given to custom objects: the data file's objects
// must all lie below it.
constexpr int32_t OBJECT_ID_CUSTOM_START = 800;
// The sockets' connect time-out (configuration 0), in milliseconds: the
// runner's own default of 50 s would hang a failed join far too long.
constexpr int32_t NETWORK_CONFIG_CONNECT_TIMEOUT = 0;
constexpr int32_t CONNECT_TIMEOUT_MS = 4000;

// The parents that have a carrier object for custom objects, each with its
// carrier (named "oCustomObject_" and the parent's name).
struct CarrierPair {
  int32_t parent;
  int32_t carrier;
};
constexpr CarrierPair kCarriers[] = {
    {game::obj::pBoss, game::obj::oCustomObject_pBoss},
    {game::obj::pBossClassic, game::obj::oCustomObject_pBossClassic},
    {game::obj::pDrone, game::obj::oCustomObject_pDrone},
    {game::obj::pEnemyClassic, game::obj::oCustomObject_pEnemyClassic},
    {game::obj::pEnemyFlying, game::obj::oCustomObject_pEnemyFlying},
    {game::obj::pInteractable, game::obj::oCustomObject_pInteractable},
    {game::obj::pInteractableChest, game::obj::oCustomObject_pInteractableChest},
    {game::obj::pInteractableCrate, game::obj::oCustomObject_pInteractableCrate},
    {game::obj::pInteractableDrone, game::obj::oCustomObject_pInteractableDrone},
    {game::obj::pMapObjects, game::obj::oCustomObject_pMapObjects},
    {game::obj::pNPC, game::obj::oCustomObject_pNPC},
    {game::obj::pPickupEquipment, game::obj::oCustomObject_pPickupEquipment},
    {game::obj::pPickupItem, game::obj::oCustomObject_pPickupItem},
};

// One past the last index of the first unbroken run from 1 that the
// runner's table holds; index 0 is never asked.
template <typename Exists>
double MeasureAssetTable(Exists exists) {
  double bound = 0;
  do {
    bound += 1;
  } while (exists(bound));
  return bound;
}

// Asks the runner through the built-in of that name whether an asset exists.
auto ExistsBuiltin(const FuncRef& exists, CInstance* self, CInstance* other) {
  return [&exists, self, other](double index) { return zq::Call(exists, self, other, index).Truthy(); };
}

// Sprites are asked of the runner's sprite table through the world's sprite
// seam (a frame count, -1 for no sprite): the runner registers no
// sprite_exists built-in yet.
bool SpriteExists(double index) {
  const auto frames = World_Hooks().spriteFrameCount;
  return frames != nullptr && frames(static_cast<int32_t>(index)) >= 0;
}

}  // namespace

ZQ_GLOBAL_SCRIPT(0) {
  zq::Call(zqf_layer_force_draw_depth, self, other, true, 0);
  return result;
}

ZQ_GLOBAL_SCRIPT(1) {
  Obj global(self);
  global[zqv_to_customobject] = zq::Call(zqf_ds_map_create, self, other);
  const Value map = global[zqv_to_customobject];
  for (const CarrierPair& pair : kCarriers) zq::Call(zqf_ds_map_set, self, other, map, pair.parent, pair.carrier);
  return result;
}

ZQ_GLOBAL_SCRIPT(2) {
  zq::Of(self)[zqv___interactable_outline_surf] = -1;
  return result;
}

ZQ_GLOBAL_SCRIPT(3) {
  Obj global(self);
  global[zqv_is_customobject] = zq::Call(zqf_ds_map_create, self, other);
  const Value map = global[zqv_is_customobject];
  zq::Call(zqf_ds_map_set, self, other, map, game::obj::oCustomObject, true);
  for (const CarrierPair& pair : kCarriers) zq::Call(zqf_ds_map_set, self, other, map, pair.carrier, true);
  return result;
}

ZQ_GLOBAL_SCRIPT(4) {
  zq::Of(self)[zqv___array_open] = Value::Undefined();
  return result;
}

ZQ_GLOBAL_SCRIPT(5) {
  zq::Of(self)[zqv_____lua_pop_callback_args_list] = zq::Call(zqf_ds_list_create, self, other);
  return result;
}

ZQ_GLOBAL_SCRIPT(6) {
  zq::Of(self)[zqv__jellyg_temp_pathing_list] = zq::Call(zqf_ds_list_create, self, other);
  return result;
}

ZQ_GLOBAL_SCRIPT(7) {
  zq::Of(self)[zqv_damager_collision_list] = zq::Call(zqf_ds_list_create, self, other);
  return result;
}

ZQ_GLOBAL_SCRIPT(8) {
  zq::Of(self)[zqv___explosion_collision_list] = zq::Call(zqf_ds_list_create, self, other);
  return result;
}

ZQ_GLOBAL_SCRIPT(9) {
  zq::Of(self)[zqv_title_logo_shown] = false;
  return result;
}

ZQ_GLOBAL_SCRIPT(10) {
  zq::Of(self)[zqv_____director_exists] = 0;  // a count, not a flag
  return result;
}

ZQ_GLOBAL_SCRIPT(11) {
  Obj global(self);
  global[zqv_game_seed] = Value::Undefined();
  global[zqv__seed_rng] = Value::Undefined();
  return result;
}

ZQ_GLOBAL_SCRIPT(12) {
  zq::Call(zqf_network_set_config, self, other, NETWORK_CONFIG_CONNECT_TIMEOUT, CONNECT_TIMEOUT_MS);
  return result;
}

// Not yet in MACROS, each waiting for the runner or game part it calls:
// get_prefs_file_path: the preferences code; __vertex_format_tilemap: the
// vertex_format_* built-ins.

ZQ_GLOBAL_SCRIPT(MACROS) {
  Obj global(self);
  global[zqv___vfx_bias] = 1;
  global[zqv___collision_temp_list] = zq::Call(zqf_ds_list_create, self, other);
  global[zqv____ui_mode_zoom_scale] = 1;
  global[zqv___frameskip] = false;
  global[zqv____view_l_x] = 0;
  global[zqv____view_l_y] = 0;
  global[zqv____view_l_x2] = 0;
  global[zqv____view_l_y2] = 0;
  global[zqv____view_l_w] = 20;
  global[zqv____view_l_h] = 20;
  global[zqv____view_l_wd] = 20;
  global[zqv____view_l_hd] = 20;

  global[zqv___audio_id_max] = MeasureAssetTable(ExistsBuiltin(zqf_audio_exists, self, other));
  global[zqv___sprite_id_max] = MeasureAssetTable(SpriteExists);
  global[zqv___room_id_max] = MeasureAssetTable(ExistsBuiltin(zqf_room_exists, self, other));
  global[zqv___object_id_max] = MeasureAssetTable(ExistsBuiltin(zqf_object_exists, self, other));
  if (Value(global[zqv___object_id_max]) >= Value(OBJECT_ID_CUSTOM_START))
    zq::Call(zqf_show_error, self, other, "increase OBJECT_ID_CUSTOM_START", true);

  global[zqv__current_frame] = 0;
  global[zqv__current_frame_raw] = 0;
  global[zqv_coop] = 0;
  return result;
}
