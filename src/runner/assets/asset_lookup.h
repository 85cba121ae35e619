// Assets of every kind by name: the asset kinds scripts see, the search for
// a name across every asset table in its fixed order, the name of an asset
// by index and kind, and the built-ins asset_get_index and asset_get_type.
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"

// The kind numbers asset_get_type answers and the tag built-ins take.
enum AssetKind : int32_t {
  ASSET_NONE = -1,
  ASSET_OBJECT = 0,
  ASSET_SPRITE = 1,
  ASSET_SOUND = 2,
  ASSET_ROOM = 3,
  ASSET_BACKGROUND = 4,  // backgrounds and tilesets of 1.x data files
  ASSET_PATH = 5,
  ASSET_SCRIPT = 6,      // the index is the script id, 100000 + position
  ASSET_FONT = 7,
  ASSET_TIMELINE = 8,
  ASSET_TILESET = 9,     // the same table, for 2.x data files
  ASSET_SHADER = 10,
  ASSET_SEQUENCE = 11,
  ASSET_ANIMCURVE = 12,
  ASSET_PARTICLE_SYSTEM = 13,
};

// The first asset whose name equals text exactly, trying objects, sprites,
// sounds, backgrounds, paths, fonts, timelines, scripts (by name or by
// "fkl_Script_" and the name), rooms, shaders, sequences, animation curves
// and particle systems in that order: its index, with its kind in *kind.
// -1 with *kind untouched when nothing has the name (or name is null).
int32_t Asset_FindByName(const char* name, int32_t* kind);
// The asset's name (owned by its table), or null when the kind is not 0 to
// 13 or the index holds no asset of that kind. Kinds 4 and 9 both answer for
// backgrounds; scripts take a table position or a script id.
const char* Asset_GetName(int32_t index, int32_t kind);
// Writes the real -1, then the index of the asset named, as a real; whether
// one was found.
bool Asset_GetIndex(const char* name, RValue* result);

// The tables of timelines, shaders, sequences, animation curves and
// particle-system assets are not part of the runner yet; their subsystems
// plug their name search (-1 when none) and name (null when none) in here.
// Other kinds, or null functions, are ignored.
struct AssetTableLookup {
  int32_t (*find)(const char* name) = nullptr;
  const char* (*name)(int32_t index) = nullptr;
};
void Asset_SetTableLookup(int32_t kind, AssetTableLookup lookup);
// Forgets every plugged-in lookup.
void Asset_ResetTableLookups();

// asset_get_index and asset_get_type, registered by the resource family.
std::span<const BuiltinDef> AssetLookup_Builtins();
