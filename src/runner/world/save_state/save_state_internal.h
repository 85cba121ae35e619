// Private to the saved-game files: the layer section of a room, read aside
// into plain records and built into the room once the whole state is known
// good.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/world/layers/layers.h"

class StateReader;
class StateWriter;
struct CRoom;

struct SavedTilemap {
  int32_t tileset = -1;
  std::string name;
  float x = 0.0f;
  float y = 0.0f;
  int32_t width = 0;
  int32_t height = 0;
  float frame = 0.0f;
  std::vector<uint32_t> cells;
  uint32_t mask = LAYER_TILEMAP_DEFAULT_MASK;
};

struct SavedSprite : LayerElementPlacement {
  int32_t sprite = -1;
  float imageSpeed = 1.0f;
  int32_t speedType = 0;
};

struct SavedLayer {
  int32_t id = -1;
  std::string name;
  int32_t depth = 0;
  float xOffset = 0.0f;
  float yOffset = 0.0f;
  float hspeed = 0.0f;
  float vspeed = 0.0f;
  bool visible = true;
  bool dynamic = false;
  int32_t beginScript = -1;
  int32_t endScript = -1;
  int32_t effect = -1;
  int32_t shader = -1;
  std::vector<LayerBackground> backgrounds;
  std::vector<SavedTilemap> tilemaps;
  std::vector<SavedSprite> sprites;
  std::vector<CLayerTileElement> tiles;
};

bool SaveState_WriteLayers(StateWriter* writer, CRoom* room);
bool SaveState_ReadLayers(StateReader* reader, std::vector<SavedLayer>* out);
// Makes the room's layers and their elements from the records.
void SaveState_BuildLayers(CRoom* room, const std::vector<SavedLayer>& layers);
