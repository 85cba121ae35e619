// Assets of every kind by name (see asset_lookup.h).
#include "runner/assets/asset_lookup.h"

#include "runner/assets/sprites.h"
#include "runner/audio/sound_assets.h"
#include "runner/graphics/background.h"
#include "runner/graphics/fonts.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/script.h"
#include "runner/script/world_seam.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/files/background_table.h"
#include "runner/world/motion/path.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/room.h"

namespace {

// The kinds whose tables arrive later, by kind number (others stay empty).
AssetTableLookup g_later[ASSET_PARTICLE_SYSTEM + 1];

bool IsLaterKind(int32_t kind) {
  return kind == ASSET_TIMELINE || kind == ASSET_SHADER || kind == ASSET_SEQUENCE || kind == ASSET_ANIMCURVE ||
         kind == ASSET_PARTICLE_SYSTEM;
}

int32_t FindLater(int32_t kind, const char* name) {
  const AssetTableLookup& lookup = g_later[kind];
  return lookup.find != nullptr ? lookup.find(name) : -1;
}

int32_t BackgroundKind() { return GameFile_VersionFlag() ? ASSET_TILESET : ASSET_BACKGROUND; }

const char* ObjectName(int32_t index) {
  const CObject* object = Object_Get(index);
  return object != nullptr ? object->name : nullptr;
}

bool SoundExists(int32_t index) {
  return index >= 0 && index < Audio_SoundCount() && Audio_SoundTable()[static_cast<size_t>(index)] != nullptr;
}

ZQ_BUILTIN(F_AssetGetIndex) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<1> a(args, argc);
  Asset_GetIndex(Arg_GetString(a.get(), 0), result);
}

ZQ_BUILTIN(F_AssetGetType) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<1> a(args, argc);
  int32_t kind = ASSET_NONE;
  Asset_FindByName(Arg_GetString(a.get(), 0), &kind);
  builtin::SetReal(result, kind);
}

constexpr BuiltinDef kAssetLookupBuiltins[] = {
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
};

}  // namespace

int32_t Asset_FindByName(const char* name, int32_t* kind) {
  if (name == nullptr) return -1;
  // The order is fixed: when two kinds share a name the earlier one wins.
  struct Search {
    int32_t kind;
    int32_t index;
  };
  const auto found = [&](const Search& s) {
    if (s.index < 0) return false;
    if (kind != nullptr) *kind = s.kind;
    return true;
  };
  Search s{ASSET_OBJECT, Object_FindByName(name)};
  if (found(s)) return s.index;
  if (found(s = {ASSET_SPRITE, Sprite_FindByName(name)})) return s.index;
  if (found(s = {ASSET_SOUND, Audio_FindSoundByName(name)})) return s.index;
  if (found(s = {BackgroundKind(), Background_FindByName(name)})) return s.index;
  if (found(s = {ASSET_PATH, Path_FindByName(name)})) return s.index;
  if (found(s = {ASSET_FONT, Font_FindByName(name)})) return s.index;
  if (found(s = {ASSET_TIMELINE, FindLater(ASSET_TIMELINE, name)})) return s.index;
  if (found(s = {ASSET_SCRIPT, Script_FindIdByName(name)})) return s.index;
  if (found(s = {ASSET_ROOM, Room_FindByName(name)})) return s.index;
  if (found(s = {ASSET_SHADER, FindLater(ASSET_SHADER, name)})) return s.index;
  if (found(s = {ASSET_SEQUENCE, FindLater(ASSET_SEQUENCE, name)})) return s.index;
  if (found(s = {ASSET_ANIMCURVE, FindLater(ASSET_ANIMCURVE, name)})) return s.index;
  if (found(s = {ASSET_PARTICLE_SYSTEM, FindLater(ASSET_PARTICLE_SYSTEM, name)})) return s.index;
  return -1;
}

const char* Asset_GetName(int32_t index, int32_t kind) {
  switch (kind) {
    case ASSET_OBJECT:
      return ObjectName(index);
    case ASSET_SPRITE:
      return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
    case ASSET_SOUND:
      return SoundExists(index) ? Audio_GetSoundName(index) : nullptr;
    case ASSET_ROOM:
      return Room_Exists(index) ? Room_NameOf(index) : nullptr;
    case ASSET_BACKGROUND:
    case ASSET_TILESET:
      return Background_Exists(index) ? Background_GetName(index) : nullptr;
    case ASSET_PATH:
      return Path_Exists(index) ? Path_GetName(index) : nullptr;
    case ASSET_SCRIPT:
      return Script_Exists(index) ? Script_GetName(index) : nullptr;
    case ASSET_FONT:
      return Font_Exists(index) ? Font_GetName(index) : nullptr;
    default:
      if (kind < 0 || kind > ASSET_PARTICLE_SYSTEM || g_later[kind].name == nullptr) return nullptr;
      return g_later[kind].name(index);
  }
}

bool Asset_GetIndex(const char* name, RValue* result) {
  builtin::ReplaceReal(result, -1.0);
  const int32_t index = Asset_FindByName(name, nullptr);
  if (index < 0) return false;
  builtin::ReplaceReal(result, index);
  return true;
}

void Asset_SetTableLookup(int32_t kind, AssetTableLookup lookup) {
  if (IsLaterKind(kind)) g_later[kind] = lookup;
}

void Asset_ResetTableLookups() {
  for (AssetTableLookup& lookup : g_later) lookup = {};
}

std::span<const BuiltinDef> AssetLookup_Builtins() { return kAssetLookupBuiltins; }
