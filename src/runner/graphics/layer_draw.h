// The layer walks of the drawing pass and the drawing of each element kind:
// the Draw pass over every visible layer, the other draw events (draw begin
// and end, pre- and post-draw, the GUI events) run layer by layer, and the
// backgrounds, tilemaps, tiles and single-tile drawing behind draw_tile.
//
// Layers are visited from the highest depth to the lowest. Main thread only.
#pragma once

#include <cstdint>

#include "runner/graphics/frame.h"  // CullRect

struct CLayer;
struct CLayerBackgroundElement;
struct CLayerTilemapElement;

// The Draw pass (event 8/0) over the current room.
void Layers_DrawEvent(const CullRect& cull);
// Runs event (type, subtype) on the drawable instances of each layer.
void Layers_RunDrawEvent(const CullRect& cull, int32_t type, int32_t subtype);
// As Layers_RunDrawEvent; with clearFirst the window is cleared with the
// window colour before the first instance gets its event. True when it
// cleared.
bool Layers_RunPreDraw(const CullRect& cull, int32_t type, int32_t subtype, bool clearFirst);

void Background_DrawElement(const CullRect& cull, CLayer* layer, CLayerBackgroundElement* element);
// With a layer: at the element's position plus the layer offset and the
// current depth; without (draw_tilemap): at (x, y, depth).
void Tilemap_Draw(const CullRect& cull, CLayer* layer, CLayerTilemapElement* element, float x, float y,
                  float depth);
// One tile (draw_tile) in the current draw colour and alpha.
void Tile_Draw(int32_t tileset, uint32_t tileWord, int32_t frame, float x, float y, float depth);

class CPath;
// A path as one line strip of a vertex every 4 pixels of its length, in the
// draw colour at the current depth; with absolute false it starts at (x, y).
void Path_Draw(const CPath& path, float x, float y, bool absolute);

class CInstance;
struct LayerBackground;
// What the layer walk draws through sprites: instances without a Draw event,
// sprite elements, tiles cut from sprites and background sprites. The asset
// library installs them at start-up; until then those elements draw nothing.
struct LayerSpriteHooks {
  bool (*exists)(int32_t sprite) = nullptr;
  // The instance's own sprite with its image values; nothing without one.
  void (*drawInstance)(CInstance* instance) = nullptr;
  void (*draw)(int32_t sprite, float frame, float x, float y, float xscale, float yscale, float angleDegrees,
               uint32_t colour, float alpha) = nullptr;
  void (*drawPart)(int32_t sprite, int32_t frame, float left, float top, float width, float height, float x, float y,
                   float xscale, float yscale, uint32_t colour, float alpha) = nullptr;
  // The background's sprite tiled from (x, y) over the cull rectangle; false
  // when the sprite does not exist.
  bool (*drawBackground)(const LayerBackground* background, float x, float y, const CullRect& cull) = nullptr;
};
LayerSpriteHooks& Layer_SpriteHooks();

// draw_path.
void Register_LayerDrawFunctions();
// The drawing hooks of draw_tile, draw_tilemap and mp_grid_draw, the tileset
// lookup of the tilemap built-ins, and draw_path.
void LayerDraw_Install();
