// The layer built-ins' shared rules: the room they act on (the target room),
// how a layer argument is resolved, the begin and end scripts of a layer,
// the shared instance used as self by layer scripts, depth forcing, and the
// registration of the whole layer family. Main thread only.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

struct CRoom;
struct CLayer;
struct CLayerTilemapElement;
class CInstance;

// --- Target room --------------------------------------------------------------------------
// -1 (none) at start; any int32 is accepted and stays set across room
// changes. An index that names no room means the current room.
int32_t Layer_GetTargetRoomIndex();
void Layer_SetTargetRoomIndex(int32_t index);
// The target room, or the current room; null when there is none.
CRoom* Layer_GetTargetRoom();

// --- Layer arguments -------------------------------------------------------------------------
// A string argument is a layer name (matched ignoring case in list order,
// even when it spells a number); anything else is read as an int32 layer id.
// Null when the room is null or nothing matches.
CLayer* Layer_FromArg(CRoom* room, RValue* args, int index);

// --- Begin and end scripts ------------------------------------------------------------------
// Raise "<who> :: invalid script reference" for a value that is neither a
// number, int32, int64, bool nor method; a method gives the layer its GC proxy.
void Layer_SetBeginScript(CLayer* layer, const RValue* value);
void Layer_SetEndScript(CLayer* layer, const RValue* value);
// A script index of 0 or more, or a method.
bool Layer_HasBeginScript(const CLayer* layer);
bool Layer_HasEndScript(const CLayer* layer);

// The instance the draw passes run layer scripts with (null until a layer
// script is set); made on demand, dropped at room end and pool creation.
CInstance* Layer_ScriptInstance();
CInstance* Layer_EnsureScriptInstance();
void Layer_DropScriptInstance();

// --- Depth forcing ----------------------------------------------------------------------------
// Set by layer_force_draw_depth; not reset by room changes.
bool Layer_IsDepthForced();
float Layer_GetForcedDepth();  // clamped to [-16000, 16000]
void Layer_ForceDepth(bool force, int32_t depth);

// --- Direct tile drawing --------------------------------------------------------------------
// Installed by the graphics layer; without them draw_tile finds no tileset
// and draw_tilemap checks its element and draws nothing.
struct LayerDrawHooks {
  // The tileset's tile count; false when the tileset does not exist.
  bool (*tilesetTileCount)(int32_t tileset, int32_t* count) = nullptr;
  void (*drawTile)(int32_t tileset, uint32_t data, int32_t frame, float x, float y, float depth) = nullptr;
  // Into the current culling rectangle, on no layer.
  void (*drawTilemap)(CLayerTilemapElement* element, float x, float y, float depth) = nullptr;
};
LayerDrawHooks& Layer_DrawHooks();

// Back to the start state: no target room, no forcing, no script instance
// (tests).
void LayerBuiltins_Reset();

// Registers the whole layer family (layers, backgrounds, sprite, tile,
// tilemap and sequence elements, tile words) in its fixed order.
void Register_LayerFunctions();
