// Tile data word built-ins and the tilemap built-ins: cells by position and
// by pixel, size, placement, masks.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/world_seam.h"
#include "runner/world/layers/element_builtins.h"
#include "runner/world/layers/layer_builtins.h"
#include "runner/world/layers/layer_internal.h"
#include "runner/world/layers/layers.h"
#include "runner/world/layers/tile_word.h"

namespace {

uint32_t g_globalTileMask = TILE_DEFAULT_MASK;

using builtin::SetReal;

// The word is handed back to scripts as a signed number (C++20 conversion
// is modular).
void SetWord(RValue* result, uint32_t word) { SetReal(result, static_cast<double>(static_cast<int32_t>(word))); }

void TileSetter(RValue* result, int32_t argc, RValue* args, const char* name, uint32_t bit) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, name)) return;
  const uint32_t data = static_cast<uint32_t>(Arg_GetInt32(args, 0));
  SetWord(result, Tile_SetBit(data, bit, Arg_GetFloat(args, 1) > 0.5f));
}

void SetUnsigned(RValue* result, uint32_t word) { SetReal(result, static_cast<double>(word)); }

// The tilemap named by the first argument in the target room; null unless
// the element exists and is a tilemap.
CLayerTilemapElement* TilemapArg(RValue* args) {
  CLayerElement* e = Layer_FindElement(Layer_GetTargetRoom(), Arg_GetInt32(args, 0), nullptr);
  if (e == nullptr || e->kind != eLayerElementType_Tilemap) return nullptr;
  return static_cast<CLayerTilemapElement*>(e);
}

// The same, also requiring the tilemap to sit on a layer.
CLayerTilemapElement* PlacedTilemapArg(RValue* args) {
  CLayerTilemapElement* t = TilemapArg(args);
  return t != nullptr && t->layer != nullptr ? t : nullptr;
}

bool FindTileset(int32_t tileset, TilesetInfo* out) {
  return Element_Hooks().tileset != nullptr && Element_Hooks().tileset(tileset, out);
}

// The index a word stands for once every mask has been applied.
uint32_t MaskedIndex(uint32_t data, const CLayerTilemapElement* t) {
  return data & t->mask & g_globalTileMask & TILE_INDEX_MASK;
}

bool IndexFits(uint32_t data, const CLayerTilemapElement* t, const TilesetInfo& info) {
  return static_cast<int64_t>(MaskedIndex(data, t)) < info.tileCount;
}

uint32_t* NewCells(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  return static_cast<uint32_t*>(MemoryManager::Alloc(count * sizeof(uint32_t)));
}

void FreeCells(uint32_t* cells) {
  if (cells != nullptr && !Layers_InGameData(cells)) MemoryManager::Free(cells);
}

// The getters report under their older tilemap_tile_* names.
bool TileGetterStart(RValue* result, int32_t argc, const char* name) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, name)) return false;
  SetReal(result, 0.0);
  return true;
}

}  // namespace

uint32_t Tilemap_GetGlobalMask() { return g_globalTileMask; }
void Tilemap_SetGlobalMask(uint32_t mask) { g_globalTileMask = mask; }

// ---- tile data words ----

ZQ_BUILTIN(F_TileSetEmpty) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "tile_set_empty")) return;
  SetWord(result, Tile_SetEmpty(static_cast<uint32_t>(Arg_GetInt32(args, 0))));
}

ZQ_BUILTIN(F_TileSetIndex) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "tile_set_index")) return;
  const uint32_t data = static_cast<uint32_t>(Arg_GetInt32(args, 0));
  SetWord(result, Tile_SetIndex(data, static_cast<uint32_t>(Arg_GetInt32(args, 1))));
}

ZQ_BUILTIN(F_TileSetFlip) {
  TileSetter(result, argc, args, "tile_set_flip", TILE_FLIP_BIT);
}
ZQ_BUILTIN(F_TileSetMirror) {
  TileSetter(result, argc, args, "tile_set_mirror", TILE_MIRROR_BIT);
}
ZQ_BUILTIN(F_TileSetRotate) {
  TileSetter(result, argc, args, "tile_set_rotate", TILE_ROTATE_BIT);
}

ZQ_BUILTIN(F_TileGetEmpty) {
  if (!TileGetterStart(result, argc, "tilemap_tile_get_empty")) return;
  SetReal(result, Tile_IsEmpty(static_cast<uint32_t>(Arg_GetInt32(args, 0))) ? 1.0 : 0.0);
}
ZQ_BUILTIN(F_TileGetIndex) {
  if (!TileGetterStart(result, argc, "tilemap_tile_get_index")) return;
  SetReal(result, Tile_GetIndex(static_cast<uint32_t>(Arg_GetInt32(args, 0))));
}
ZQ_BUILTIN(F_TileGetMirror) {
  if (!TileGetterStart(result, argc, "tilemap_tile_get_mirror")) return;
  SetReal(result, Tile_GetMirror(static_cast<uint32_t>(Arg_GetInt32(args, 0))) ? 1.0 : 0.0);
}
ZQ_BUILTIN(F_TileGetFlip) {
  if (!TileGetterStart(result, argc, "tilemap_tile_get_flip")) return;
  SetReal(result, Tile_GetFlip(static_cast<uint32_t>(Arg_GetInt32(args, 0))) ? 1.0 : 0.0);
}
ZQ_BUILTIN(F_TileGetRotate) {
  if (!TileGetterStart(result, argc, "tilemap_tile_get_rotate")) return;
  SetReal(result, Tile_GetRotate(static_cast<uint32_t>(Arg_GetInt32(args, 0))) ? 1.0 : 0.0);
}

// ---- tilemaps ----

void Tilemap_Resize(CLayerTilemapElement* t, int32_t width, int32_t height) {
  if (t == nullptr || (width == t->width && height == t->height)) return;
  width = std::max(width, 1);
  height = std::max(height, 1);
  uint32_t* cells = NewCells(width, height);
  if (t->cells != nullptr) {
    const int32_t rows = std::min(height, t->height);
    const int32_t columns = std::min(width, t->width);
    for (int32_t y = 0; y < rows; ++y) {
      std::memcpy(cells + static_cast<size_t>(y) * static_cast<size_t>(width),
                  t->cells + static_cast<size_t>(y) * static_cast<size_t>(t->width),
                  static_cast<size_t>(std::max(columns, 0)) * sizeof(uint32_t));
    }
  }
  FreeCells(t->cells);
  t->cells = cells;
  t->width = width;
  t->height = height;
}

ZQ_BUILTIN(F_LayerTilemapGetId) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "layer_tilemap_get_id")) return;
  CLayer* layer = Layer_FromArg(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) {
    DebugConsole().Output("layer_tilemap_get_id() - specified tilemap not found\n");
    return;
  }
  // Only the tilemap named like its layer (as the game data names it).
  if (layer->name == nullptr) return;
  for (CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next) {
    if (e->name == nullptr || strcasecmp(e->name, layer->name) != 0) continue;
    if (e->kind == eLayerElementType_Tilemap) SetReal(result, e->id);
    return;
  }
}

ZQ_BUILTIN(F_LayerTilemapExists) {
  SetReal(result, 0.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "layer_tilemap_exists")) return;
  CLayer* layer = Layer_FromArg(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) {
    DebugConsole().Output("layer_tilemap_exists() - specified tilemap not found\n");
    return;
  }
  const int32_t id = Arg_GetInt32(args, 1);
  for (CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next) {
    if (e->id != id) continue;
    if (e->kind == eLayerElementType_Tilemap) SetReal(result, 1.0);
    return;
  }
}

ZQ_BUILTIN(F_LayerTilemapCreate) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 6, layers_detail::kWrongCount, "layer_tilemap_create")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = Layer_FromArg(room, args, 0);
  if (layer == nullptr) {
    Error_Report("layer_tilemap_create() - could not find specified layer in current room\n");
    return;
  }
  CLayerTilemapElement* t = TilemapElement_New();
  t->tileset = Arg_GetInt32(args, 3);
  t->x = Arg_GetFloat(args, 1);
  t->y = Arg_GetFloat(args, 2);
  // A negative size makes an empty tilemap rather than a negative block.
  t->width = std::max(Arg_GetInt32(args, 4), 0);
  t->height = std::max(Arg_GetInt32(args, 5), 0);
  t->cells = NewCells(t->width, t->height);
  t->id = Layers_NextElementId();
  Room_AddElementToLayer(room, layer, t, false);
  if (room == Room_Current()) Element_BuildRuntime(room, layer, t);
  SetReal(result, t->id);
}

ZQ_BUILTIN(F_LayerTilemapDestroy) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "layer_tilemap_destroy")) return;
  // Whatever kind the element is.
  Layer_DestroyElement(Layer_GetTargetRoom(), Arg_GetInt32(args, 0), true, false);
}

namespace {

template <typename Read>
void GetTilemapField(RValue* result, int32_t argc, RValue* args, const char* name, Read read) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, name)) return;
  if (CLayerTilemapElement* t = TilemapArg(args)) SetReal(result, read(t));
}

template <typename Write>
void SetTilemapField(RValue* result, int32_t argc, RValue* args, const char* name, Write write) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, name)) return;
  if (CLayerTilemapElement* t = TilemapArg(args)) write(t, args);
}

void GetTileSize(RValue* result, int32_t argc, RValue* args, const char* name, bool height) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, name)) return;
  CLayerTilemapElement* t = TilemapArg(args);
  if (t == nullptr) return;
  TilesetInfo info;
  if (!FindTileset(t->tileset, &info)) {
    Error_Report("%s() - could not find tileset for this map", name);
    return;
  }
  SetReal(result, height ? info.tileHeight : info.tileWidth);
}

// Floors of in-range products; saturates instead of overflowing should a
// huge map round past the int32 range.
int32_t FloorToInt32(float value) {
  const float f = std::floor(value);
  return f >= 2147483648.0f ? INT32_MAX : static_cast<int32_t>(f);
}

enum class PixelQuery { Get, Set, CellX, CellY };

// The pixel built-ins share their lookup and the pixel-to-cell mapping.
void AtPixel(RValue* result, int32_t argc, RValue* args, const char* name, PixelQuery query) {
  const bool setter = query == PixelQuery::Set;
  if (setter) builtin::SetBool(result, false);
  else SetReal(result, -1.0);
  if (!builtin::CountIs(argc, setter ? 4 : 3, layers_detail::kWrongCount, name)) return;
  CLayerTilemapElement* t = PlacedTilemapArg(args);
  if (t == nullptr) {
    DebugConsole().Output("%s() - couldn't find specified tilemap\n", name);
    return;
  }
  // The setter's messages have always ended in a line break.
  const char* lineEnd = setter ? "\n" : "";
  if (t->cells == nullptr) {
    Error_Report("%s() - tilemap element corrupted%s", name, lineEnd);
    return;
  }
  TilesetInfo info;
  if (!FindTileset(t->tileset, &info)) {
    Error_Report("%s() - could not find tileset for this map%s", name, lineEnd);
    return;
  }
  const float originX = t->x + t->layer->xOffset;
  const float originY = t->y + t->layer->yOffset;
  const auto mapWidth = static_cast<float>(static_cast<int64_t>(info.tileWidth) * t->width);
  const auto mapHeight = static_cast<float>(static_cast<int64_t>(info.tileHeight) * t->height);
  const float dx = Arg_GetFloat(args, 1) - originX;
  const float dy = Arg_GetFloat(args, 2) - originY;
  // Written so that a NaN pixel also counts as outside.
  if (!(dx >= 0.0f && dx < mapWidth && dy >= 0.0f && dy < mapHeight)) return;
  // The reciprocal first, then the product, all in single precision.
  int32_t column = FloorToInt32((1.0f / static_cast<float>(info.tileWidth)) * dx);
  int32_t row = FloorToInt32((1.0f / static_cast<float>(info.tileHeight)) * dy);
  if (query == PixelQuery::CellX) {
    SetReal(result, column);
    return;
  }
  if (query == PixelQuery::CellY) {
    SetReal(result, row);
    return;
  }
  // At the far edge the product can round up to the width or height.
  column = std::clamp(column, 0, t->width - 1);
  row = std::clamp(row, 0, t->height - 1);
  uint32_t& cell = t->cells[static_cast<size_t>(column) + static_cast<size_t>(row) * static_cast<size_t>(t->width)];
  if (!setter) {
    SetUnsigned(result, cell);
    return;
  }
  const auto data = static_cast<uint32_t>(Arg_GetInt32(args, 3));
  if (!IndexFits(data, t, info)) {
    DebugConsole().Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
    return;
  }
  cell = data;
  builtin::SetBool(result, true);
}

bool CellInside(const CLayerTilemapElement* t, int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < t->width && y < t->height;
}

uint32_t& CellAt(CLayerTilemapElement* t, int32_t x, int32_t y) {
  return t->cells[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(t->width)];
}

}  // namespace

ZQ_BUILTIN(F_TilemapGetTileset) {
  GetTilemapField(result, argc, args, "tilemap_get_tileset", [](CLayerTilemapElement* t) { return t->tileset; });
}
ZQ_BUILTIN(F_TilemapGetWidth) {
  GetTilemapField(result, argc, args, "tilemap_get_width", [](CLayerTilemapElement* t) { return t->width; });
}
ZQ_BUILTIN(F_TilemapGetHeight) {
  GetTilemapField(result, argc, args, "tilemap_get_height", [](CLayerTilemapElement* t) { return t->height; });
}
ZQ_BUILTIN(F_TilemapGetX) {
  GetTilemapField(result, argc, args, "tilemap_get_x", [](CLayerTilemapElement* t) { return t->x; });
}
ZQ_BUILTIN(F_TilemapGetY) {
  GetTilemapField(result, argc, args, "tilemap_get_y", [](CLayerTilemapElement* t) { return t->y; });
}
ZQ_BUILTIN(F_TilemapGetMask) {
  GetTilemapField(result, argc, args, "tilemap_get_mask", [](CLayerTilemapElement* t) { return t->mask; });
}
ZQ_BUILTIN(F_TilemapGetFrame) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "tilemap_get_frame")) return;
  CLayerTilemapElement* t = TilemapArg(args);
  if (t == nullptr) {
    DebugConsole().Output("tilemap_get_frame() - couldn't find specified tilemap\n");
    return;
  }
  SetReal(result, t->frame);
}
ZQ_BUILTIN(F_TilemapGetTileWidth) {
  GetTileSize(result, argc, args, "tilemap_get_tile_width", false);
}
ZQ_BUILTIN(F_TilemapGetTileHeight) {
  GetTileSize(result, argc, args, "tilemap_get_tile_height", true);
}

ZQ_BUILTIN(F_TilemapTileset) {
  SetTilemapField(result, argc, args, "tilemap_tileset",
                  [](CLayerTilemapElement* t, RValue* a) { t->tileset = Arg_GetInt32(a, 1); });
}
ZQ_BUILTIN(F_TilemapX) {
  SetTilemapField(result, argc, args, "tilemap_x", [](CLayerTilemapElement* t, RValue* a) { t->x = Arg_GetFloat(a, 1); });
}
ZQ_BUILTIN(F_TilemapY) {
  SetTilemapField(result, argc, args, "tilemap_y", [](CLayerTilemapElement* t, RValue* a) { t->y = Arg_GetFloat(a, 1); });
}
ZQ_BUILTIN(F_TilemapSetWidth) {
  SetTilemapField(result, argc, args, "tilemap_set_width",
                  [](CLayerTilemapElement* t, RValue* a) { Tilemap_Resize(t, Arg_GetInt32(a, 1), t->height); });
}
ZQ_BUILTIN(F_TilemapSetHeight) {
  SetTilemapField(result, argc, args, "tilemap_set_height",
                  [](CLayerTilemapElement* t, RValue* a) { Tilemap_Resize(t, t->width, Arg_GetInt32(a, 1)); });
}
ZQ_BUILTIN(F_TilemapSetMask) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "tilemap_set_mask")) return;
  CLayerTilemapElement* t = TilemapArg(args);
  if (t == nullptr) {
    DebugConsole().Output("tilemap_set_mask() - couldn't find specified tilemap\n");
    return;
  }
  t->mask = Arg_GetUInt32(args, 1);
}

ZQ_BUILTIN(F_TilemapGetGlobalMask) {
  SetUnsigned(result, g_globalTileMask);
}
ZQ_BUILTIN(F_TilemapSetGlobalMask) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "tilemap_set_global_mask")) return;
  g_globalTileMask = Arg_GetUInt32(args, 0);
}

ZQ_BUILTIN(F_TilemapGet) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 3, layers_detail::kWrongCount, "tilemap_get")) return;
  CLayerTilemapElement* t = TilemapArg(args);
  if (t == nullptr) {
    DebugConsole().Output("tilemap_get() - couldn't find specified tilemap\n");
    return;
  }
  if (t->cells == nullptr) {
    Error_Report("tilemap_get() - tilemap element corrupted");
    return;
  }
  const int32_t x = Arg_GetInt32(args, 1);
  const int32_t y = Arg_GetInt32(args, 2);
  if (CellInside(t, x, y)) SetUnsigned(result, CellAt(t, x, y));
}

ZQ_BUILTIN(F_TilemapSet) {
  builtin::SetBool(result, false);
  if (!builtin::CountIs(argc, 4, "() - wrong number of arguments\n", "tilemap_set")) return;
  CLayerTilemapElement* t = TilemapArg(args);
  if (t == nullptr) {
    DebugConsole().Output("tilemap_set() - couldn't find specified tilemap\n");
    return;
  }
  if (t->cells == nullptr) {
    DebugConsole().Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    return;
  }
  const int32_t x = Arg_GetInt32(args, 2);
  const int32_t y = Arg_GetInt32(args, 3);
  if (!CellInside(t, x, y)) return;
  TilesetInfo info;
  const bool haveTileset = FindTileset(t->tileset, &info);
  const auto data = static_cast<uint32_t>(Arg_GetInt32(args, 1));
  // Without a tileset there is nothing to check the index against.
  if (haveTileset && !IndexFits(data, t, info)) {
    DebugConsole().Output("tilemap_set() - tile index outside tile set size\n");
    return;
  }
  CellAt(t, x, y) = data;
  builtin::SetBool(result, true);
}

ZQ_BUILTIN(F_TilemapClear) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "tilemap_clear")) return;
  CLayerTilemapElement* t = PlacedTilemapArg(args);
  if (t == nullptr) return;
  if (t->cells == nullptr) {
    Error_Report("tilemap_clear() - tilemap element corrupted");
    return;
  }
  const auto data = static_cast<uint32_t>(Arg_GetInt32(args, 1));
  std::fill_n(t->cells, static_cast<size_t>(t->width) * static_cast<size_t>(t->height), data);
}

ZQ_BUILTIN(F_TilemapGetAtPixel) {
  AtPixel(result, argc, args, "tilemap_get_at_pixel", PixelQuery::Get);
}
ZQ_BUILTIN(F_TilemapSetAtPixel) {
  AtPixel(result, argc, args, "tilemap_set_at_pixel", PixelQuery::Set);
}
ZQ_BUILTIN(F_TilemapGetCellXAtPixel) {
  AtPixel(result, argc, args, "tilemap_get_cell_x_at_pixel", PixelQuery::CellX);
}
ZQ_BUILTIN(F_TilemapGetCellYAtPixel) {
  AtPixel(result, argc, args, "tilemap_get_cell_y_at_pixel", PixelQuery::CellY);
}
