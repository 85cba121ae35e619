// The element built-ins of the layer family: tile data words, tilemaps,
// sprite elements, tile elements and sequence elements. The layer family's
// registration routine registers them by name in its own order; each has
// the usual built-in shape. Main thread only.
#pragma once

#include <cstdint>

#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"

class CInstance;
struct CLayerTilemapElement;

// ---- what other subsystems plug in ----
// Until the asset and sequence subsystems install these, tilesets, sprite
// frame tracks and sequence instances are all missing: the built-ins then
// take their "not found" paths.

struct TilesetInfo {
  int32_t tileWidth = 0;   // pixels
  int32_t tileHeight = 0;  // pixels
  int32_t tileCount = 0;
};

// One keyframe of a sprite's frames track (positions and lengths in frames
// of the sprite's own sequence).
struct SpriteFrameKey {
  float position = 0.0f;
  float length = 0.0f;
};

// The playback state of a sequence instance that the element built-ins read
// and write.
struct SequencePlayback {
  int32_t sequence = -1;
  float headPosition = 0.0f;
  float previousHeadPosition = 0.0f;
  float headDirection = 1.0f;  // 1 or -1
  float speedScale = 1.0f;
  bool paused = false;
  bool finished = false;
};

struct ElementHooks {
  // False when the tileset (background index) does not exist.
  bool (*tileset)(int32_t tileset, TilesetInfo* out) = nullptr;
  // The keyframes of the sprite's frames track; 0 when the sprite, its
  // frame sequence or a frames track with keyframes is missing.
  int32_t (*spriteFrameKeys)(int32_t sprite, const SpriteFrameKey** keys) = nullptr;

  // A sequence struct, index or name to a sequence index; false when none.
  bool (*sequenceFromValue)(const RValue* value, int32_t* sequence) = nullptr;
  // Length in frames; false when the sequence does not exist.
  bool (*sequenceLength)(int32_t sequence, float* length) = nullptr;
  // Null when the instance does not exist.
  SequencePlayback* (*sequenceInstance)(int32_t instanceId) = nullptr;
  // Pause and resume with the instance's audio; without them only the
  // paused mark changes.
  void (*pauseSequenceInstance)(int32_t instanceId) = nullptr;
  void (*playSequenceInstance)(int32_t instanceId) = nullptr;
  // The sequence's "event_destroy" method for the instance.
  void (*callSequenceDestroyEvent)(int32_t instanceId) = nullptr;
  // The struct values scripts see; false when absent (out untouched).
  bool (*sequenceInstanceValue)(int32_t instanceId, RValue* out) = nullptr;
  bool (*sequenceValue)(int32_t sequence, RValue* out) = nullptr;
};
ElementHooks& Element_Hooks();

// Resizes the cell block, keeping the cells that still fit (new cells are
// empty). A size below 1 becomes 1; a block inside the loaded data file is
// never freed. The same size changes nothing.
void Tilemap_Resize(CLayerTilemapElement* tilemap, int32_t width, int32_t height);

// ---- tile data words (no room involved) ----
ZQ_BUILTIN(F_TileSetEmpty);   // tile_set_empty
ZQ_BUILTIN(F_TileSetIndex);   // tile_set_index
ZQ_BUILTIN(F_TileSetFlip);    // tile_set_flip
ZQ_BUILTIN(F_TileSetMirror);  // tile_set_mirror
ZQ_BUILTIN(F_TileSetRotate);  // tile_set_rotate
ZQ_BUILTIN(F_TileGetEmpty);   // tile_get_empty
ZQ_BUILTIN(F_TileGetIndex);   // tile_get_index
ZQ_BUILTIN(F_TileGetFlip);    // tile_get_flip
ZQ_BUILTIN(F_TileGetMirror);  // tile_get_mirror
ZQ_BUILTIN(F_TileGetRotate);  // tile_get_rotate

// ---- tilemaps ----
ZQ_BUILTIN(F_LayerTilemapGetId);         // layer_tilemap_get_id
ZQ_BUILTIN(F_LayerTilemapExists);        // layer_tilemap_exists
ZQ_BUILTIN(F_LayerTilemapCreate);        // layer_tilemap_create
ZQ_BUILTIN(F_LayerTilemapDestroy);       // layer_tilemap_destroy
ZQ_BUILTIN(F_TilemapTileset);            // tilemap_tileset
ZQ_BUILTIN(F_TilemapX);                  // tilemap_x
ZQ_BUILTIN(F_TilemapY);                  // tilemap_y
ZQ_BUILTIN(F_TilemapSet);                // tilemap_set
ZQ_BUILTIN(F_TilemapSetAtPixel);         // tilemap_set_at_pixel
ZQ_BUILTIN(F_TilemapGetTileset);         // tilemap_get_tileset
ZQ_BUILTIN(F_TilemapGetTileWidth);       // tilemap_get_tile_width
ZQ_BUILTIN(F_TilemapGetTileHeight);      // tilemap_get_tile_height
ZQ_BUILTIN(F_TilemapGetWidth);           // tilemap_get_width
ZQ_BUILTIN(F_TilemapGetHeight);          // tilemap_get_height
ZQ_BUILTIN(F_TilemapSetWidth);           // tilemap_set_width
ZQ_BUILTIN(F_TilemapSetHeight);          // tilemap_set_height
ZQ_BUILTIN(F_TilemapGetX);               // tilemap_get_x
ZQ_BUILTIN(F_TilemapGetY);               // tilemap_get_y
ZQ_BUILTIN(F_TilemapGet);                // tilemap_get
ZQ_BUILTIN(F_TilemapGetAtPixel);         // tilemap_get_at_pixel
ZQ_BUILTIN(F_TilemapGetCellXAtPixel);    // tilemap_get_cell_x_at_pixel
ZQ_BUILTIN(F_TilemapGetCellYAtPixel);    // tilemap_get_cell_y_at_pixel
ZQ_BUILTIN(F_TilemapClear);              // tilemap_clear
ZQ_BUILTIN(F_TilemapSetGlobalMask);      // tilemap_set_global_mask
ZQ_BUILTIN(F_TilemapGetGlobalMask);      // tilemap_get_global_mask
ZQ_BUILTIN(F_TilemapSetMask);            // tilemap_set_mask
ZQ_BUILTIN(F_TilemapGetMask);            // tilemap_get_mask
ZQ_BUILTIN(F_TilemapGetFrame);           // tilemap_get_frame

// ---- sprite elements ----
ZQ_BUILTIN(F_LayerSpriteGetId);      // layer_sprite_get_id
ZQ_BUILTIN(F_LayerSpriteExists);     // layer_sprite_exists
ZQ_BUILTIN(F_LayerSpriteCreate);     // layer_sprite_create
ZQ_BUILTIN(F_LayerSpriteDestroy);    // layer_sprite_destroy
ZQ_BUILTIN(F_LayerSpriteChange);     // layer_sprite_change
ZQ_BUILTIN(F_LayerSpriteIndex);      // layer_sprite_index
ZQ_BUILTIN(F_LayerSpriteSpeed);      // layer_sprite_speed
ZQ_BUILTIN(F_LayerSpriteXScale);     // layer_sprite_xscale
ZQ_BUILTIN(F_LayerSpriteYScale);     // layer_sprite_yscale
ZQ_BUILTIN(F_LayerSpriteAngle);      // layer_sprite_angle
ZQ_BUILTIN(F_LayerSpriteBlend);      // layer_sprite_blend
ZQ_BUILTIN(F_LayerSpriteAlpha);      // layer_sprite_alpha
ZQ_BUILTIN(F_LayerSpriteX);          // layer_sprite_x
ZQ_BUILTIN(F_LayerSpriteY);          // layer_sprite_y
ZQ_BUILTIN(F_LayerSpriteGetSprite);  // layer_sprite_get_sprite
ZQ_BUILTIN(F_LayerSpriteGetIndex);   // layer_sprite_get_index
ZQ_BUILTIN(F_LayerSpriteGetSpeed);   // layer_sprite_get_speed
ZQ_BUILTIN(F_LayerSpriteGetXScale);  // layer_sprite_get_xscale
ZQ_BUILTIN(F_LayerSpriteGetYScale);  // layer_sprite_get_yscale
ZQ_BUILTIN(F_LayerSpriteGetAngle);   // layer_sprite_get_angle
ZQ_BUILTIN(F_LayerSpriteGetBlend);   // layer_sprite_get_blend
ZQ_BUILTIN(F_LayerSpriteGetAlpha);   // layer_sprite_get_alpha
ZQ_BUILTIN(F_LayerSpriteGetX);       // layer_sprite_get_x
ZQ_BUILTIN(F_LayerSpriteGetY);       // layer_sprite_get_y

// ---- tile elements ----
ZQ_BUILTIN(F_LayerTileExists);      // layer_tile_exists
ZQ_BUILTIN(F_LayerTileCreate);      // layer_tile_create
ZQ_BUILTIN(F_LayerTileDestroy);     // layer_tile_destroy
ZQ_BUILTIN(F_LayerTileChange);      // layer_tile_change
ZQ_BUILTIN(F_LayerTileXScale);      // layer_tile_xscale
ZQ_BUILTIN(F_LayerTileYScale);      // layer_tile_yscale
ZQ_BUILTIN(F_LayerTileBlend);       // layer_tile_blend
ZQ_BUILTIN(F_LayerTileAlpha);       // layer_tile_alpha
ZQ_BUILTIN(F_LayerTileX);           // layer_tile_x
ZQ_BUILTIN(F_LayerTileY);           // layer_tile_y
ZQ_BUILTIN(F_LayerTileRegion);      // layer_tile_region
ZQ_BUILTIN(F_LayerTileVisible);     // layer_tile_visible
ZQ_BUILTIN(F_LayerTileGetSprite);   // layer_tile_get_sprite
ZQ_BUILTIN(F_LayerTileGetXScale);   // layer_tile_get_xscale
ZQ_BUILTIN(F_LayerTileGetYScale);   // layer_tile_get_yscale
ZQ_BUILTIN(F_LayerTileGetBlend);    // layer_tile_get_blend
ZQ_BUILTIN(F_LayerTileGetAlpha);    // layer_tile_get_alpha
ZQ_BUILTIN(F_LayerTileGetX);        // layer_tile_get_x
ZQ_BUILTIN(F_LayerTileGetY);        // layer_tile_get_y
ZQ_BUILTIN(F_LayerTileGetRegion);   // layer_tile_get_region
ZQ_BUILTIN(F_LayerTileGetVisible);  // layer_tile_get_visible

// ---- sequence elements ----
ZQ_BUILTIN(F_LayerSequenceCreate);         // layer_sequence_create
ZQ_BUILTIN(F_LayerSequenceDestroy);        // layer_sequence_destroy
ZQ_BUILTIN(F_LayerSequenceExists);         // layer_sequence_exists
ZQ_BUILTIN(F_LayerSequenceX);              // layer_sequence_x
ZQ_BUILTIN(F_LayerSequenceY);              // layer_sequence_y
ZQ_BUILTIN(F_LayerSequenceAngle);          // layer_sequence_angle
ZQ_BUILTIN(F_LayerSequenceXScale);         // layer_sequence_xscale
ZQ_BUILTIN(F_LayerSequenceYScale);         // layer_sequence_yscale
ZQ_BUILTIN(F_LayerSequenceHeadPos);        // layer_sequence_headpos
ZQ_BUILTIN(F_LayerSequenceHeadDir);        // layer_sequence_headdir
ZQ_BUILTIN(F_LayerSequencePause);          // layer_sequence_pause
ZQ_BUILTIN(F_LayerSequencePlay);           // layer_sequence_play
ZQ_BUILTIN(F_LayerSequenceSpeedScale);     // layer_sequence_speedscale
ZQ_BUILTIN(F_LayerSequenceGetX);           // layer_sequence_get_x
ZQ_BUILTIN(F_LayerSequenceGetY);           // layer_sequence_get_y
ZQ_BUILTIN(F_LayerSequenceGetAngle);       // layer_sequence_get_angle
ZQ_BUILTIN(F_LayerSequenceGetXScale);      // layer_sequence_get_xscale
ZQ_BUILTIN(F_LayerSequenceGetYScale);      // layer_sequence_get_yscale
ZQ_BUILTIN(F_LayerSequenceGetHeadPos);     // layer_sequence_get_headpos
ZQ_BUILTIN(F_LayerSequenceGetHeadDir);     // layer_sequence_get_headdir
ZQ_BUILTIN(F_LayerSequenceGetSequence);    // layer_sequence_get_sequence
ZQ_BUILTIN(F_LayerSequenceGetInstance);    // layer_sequence_get_instance
ZQ_BUILTIN(F_LayerSequenceIsPaused);       // layer_sequence_is_paused
ZQ_BUILTIN(F_LayerSequenceIsFinished);     // layer_sequence_is_finished
ZQ_BUILTIN(F_LayerSequenceGetSpeedScale);  // layer_sequence_get_speedscale
ZQ_BUILTIN(F_LayerSequenceGetLength);      // layer_sequence_get_length
ZQ_BUILTIN(F_SequenceInstanceExists);      // sequence_instance_exists

