// The game's content registry: the object and asset tables of
// src/game/registry/ read and checked. The index header the game's code
// includes and the game's data file are both made from it, so it is the one
// place an index is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gamedata {

// The bound past which object indices belong to custom objects.
constexpr int32_t OBJECT_ID_CUSTOM_START = 800;

struct ObjectRow {
  int32_t index = 0;
  std::string name;
  std::string parent;  // empty: none
  bool persistent = false;
  bool visible = true;
  int32_t depth = 0;
  std::string sprite;               // empty: none
  std::vector<std::string> events;  // "Create_0", "Step_2", ...
};

// Every kind of asset the data file numbers, each with indices of its own.
enum class AssetKind { Room, Sprite, Sound, Background, Font, Path, Shader, Timeline, Sequence, AnimCurve };
inline constexpr AssetKind kAssetKinds[] = {AssetKind::Room,     AssetKind::Sprite, AssetKind::Sound,
                                            AssetKind::Background, AssetKind::Font,   AssetKind::Path,
                                            AssetKind::Shader,   AssetKind::Timeline, AssetKind::Sequence,
                                            AssetKind::AnimCurve};
// The kind's word in assets.tsv: "room", "sprite", "sound", "background",
// "font", "path", "shader", "timeline", "sequence", "animcurve".
const char* AssetKind_Word(AssetKind kind);
// The kind's namespace in the index header: room, spr, snd, bg, fnt, path,
// shd, tl, seq, curve.
const char* AssetKind_Namespace(AssetKind kind);

struct AssetRow {
  AssetKind kind = AssetKind::Room;
  int32_t index = 0;
  std::string name;
  int32_t width = -1;  // -1: the default
  int32_t height = -1;
  int32_t frames = 1;
  int32_t xorigin = 0;
  int32_t yorigin = 0;
  std::vector<std::string> contents;  // rooms: objects placed, in creation order
};

struct Registry {
  std::vector<ObjectRow> objects;  // entry i has index i
  std::vector<AssetRow> rooms;     // entry i has index i, likewise below
  std::vector<AssetRow> sprites;
  std::vector<AssetRow> sounds;
  std::vector<AssetRow> backgrounds;  // tile sets
  std::vector<AssetRow> fonts;
  std::vector<AssetRow> paths;
  std::vector<AssetRow> shaders;
  std::vector<AssetRow> timelines;
  std::vector<AssetRow> sequences;
  std::vector<AssetRow> animcurves;

  // Index of the object / asset of that name, or -1.
  int32_t ObjectIndex(const std::string& name) const;
  int32_t AssetIndex(AssetKind kind, const std::string& name) const;
  const std::vector<AssetRow>& Assets(AssetKind kind) const;
  std::vector<AssetRow>& Assets(AssetKind kind);
};

// Reads "<folder>/objects.tsv" and "<folder>/assets.tsv" and checks them:
// indices from 0 without gaps or repeats per kind, objects that with the
// runner's internal object after them stay below OBJECT_ID_CUSTOM_START, unique names, every parent, sprite and
// placed object named in the table, no parent cycle, well-formed events.
// False with the first fault (file:line: what) in error.
bool Registry_Load(const std::string& folder, Registry* out, std::string* error);
// The same from the two texts (tests); names stands for the file names.
bool Registry_Parse(const std::string& objectsText, const std::string& assetsText, Registry* out,
                    std::string* error);

// The C++ header of indices the game's code includes: the namespace obj and
// one namespace per asset kind (AssetKind_Namespace) with one constant per
// row, and the count of every table (OBJECT_COUNT, ROOM_COUNT, SPRITE_COUNT...).
std::string Registry_IndexHeader(const Registry& registry);

}  // namespace gamedata
