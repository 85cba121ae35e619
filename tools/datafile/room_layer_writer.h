// The layers of a room record (layout in runner/world/datafile/game_file_format.h)
// as the data-file writer takes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/world/datafile/game_file_format.h"

namespace zqdata {

struct RoomLayerEffectProperty {
  gamefile::LayerPropertyKind type = gamefile::LayerPropertyKind::Number;
  std::string name;
  std::string value;
};

struct RoomLayerTileDef {
  int32_t x = 0, y = 0, sprite = -1, left = 0, top = 0, width = 0, height = 0, depth = 0, id = 0;
  float xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = 0xFFFFFFFFu;  // blend in the low 24 bits, alpha x 255 on top
};
struct RoomLayerSpriteDef {
  std::string name;
  int32_t sprite = -1, x = 0, y = 0;
  float xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = 0xFFFFFFFFu;
  float speed = 1.0f;
  int32_t speedType = 0;
  float frame = 0.0f, rotation = 0.0f;
};
struct RoomLayerSequenceDef {
  std::string name;
  int32_t sequence = -1, x = 0, y = 0;
  float xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = 0xFFFFFFFFu;
  float speed = 1.0f;
  int32_t speedType = 0;
  float head = 0.0f, rotation = 0.0f;
};
struct RoomLayerParticleDef {
  std::string name;
  int32_t asset = -1, x = 0, y = 0;
  float xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = 0xFFFFFFFFu;
  float rotation = 0.0f;
};

struct RoomLayerDef {
  std::string name;  // empty: no name
  int32_t id = 0;
  gamefile::RoomLayerType type = gamefile::RoomLayerType::None;  // decides which fields below are written
  int32_t depth = 0;
  float xOffset = 0.0f, yOffset = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
  bool visible = true;
  bool effectEnabled = true;
  std::string effectType;  // empty: no effect
  std::vector<RoomLayerEffectProperty> effectProperties;
  // RoomLayerType::Background
  bool bgVisible = true, bgForeground = false, bgHtiled = false, bgVtiled = false, bgStretch = false;
  int32_t bgSprite = -1;
  uint32_t bgColour = 0xFFFFFFFFu;
  float bgFrame = 0.0f, bgSpeed = 1.0f;
  int32_t bgSpeedType = 0;
  // RoomLayerType::Instances
  std::vector<int32_t> instanceIds;
  // RoomLayerType::Assets
  std::vector<RoomLayerTileDef> tiles;
  std::vector<RoomLayerSpriteDef> sprites;
  std::vector<RoomLayerSequenceDef> sequences;
  std::vector<RoomLayerParticleDef> particles;
  // RoomLayerType::Tiles
  int32_t tileset = -1, tilesWide = 0, tilesHigh = 0;
  std::vector<uint32_t> cells;  // tilesWide x tilesHigh, row after row
};

}  // namespace zqdata
