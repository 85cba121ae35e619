// The layer walks of the drawing pass and the drawing of backgrounds,
// tilemaps and single tiles.
#include "runner/graphics/layer_draw.h"

#include <algorithm>
#include <cmath>

#include "runner/graphics/background.h"
#include "runner/graphics/effects.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/room_draw.h"
#include "runner/graphics/texture_draw.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/graphics/window.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/convert.h"
#include "runner/script/event_context.h"
#include "runner/script/exception.h"
#include "runner/script/instance.h"
#include "runner/script/script.h"
#include "runner/script/world_seam.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/object_lists.h"
#include "runner/world/layers/element_builtins.h"
#include "runner/world/layers/layer_builtins.h"
#include "runner/world/layers/layers.h"
#include "runner/world/layers/tile_word.h"
#include "runner/world/motion/motion_grid.h"
#include "runner/world/motion/path.h"
#include "runner/world/objects/object.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"

namespace {

constexpr int32_t kDrawEvent = 8;
constexpr int32_t kDrawSubtype = 0;
// Visible and neither destroyed, deactivated nor pending destruction.
constexpr uint32_t kDrawableMask = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_VISIBLE | INSTANCE_DESTROY_DEFERRED;
// A sequence's instance track draws the instance itself.
constexpr uint32_t kDrawnBySequence = INSTANCE_SEQUENCE_TRACK | INSTANCE_NEW;
// Tiles of a fast-path block (6 vertices each, 16384 vertices a block).
constexpr int32_t kTilesPerBlock = 16384 / 6;

int32_t g_currentLayerId = -1;

bool Drawable(const CInstance* instance) { return (instance->m_Instflags & kDrawableMask) == INSTANCE_VISIBLE; }

bool HasEvent(const CInstance* instance, int32_t type, int32_t subtype) {
  return instance->objectRecord != nullptr && Object_HasEvent(instance->objectRecord, type, subtype);
}

// Sets the layer id, event type and subtype for a layer hook and puts the
// previous ones back when it ends.
class LayerContext {
 public:
  LayerContext(int32_t layerId, int32_t type, int32_t subtype)
      : layer_(g_currentLayerId), type_(Event_Context().eventType), subtype_(Event_Context().eventSubtype) {
    g_currentLayerId = layerId;
    Event_Context().eventType = type;
    Event_Context().eventSubtype = subtype;
  }
  ~LayerContext() {
    g_currentLayerId = layer_;
    Event_Context().eventType = type_;
    Event_Context().eventSubtype = subtype_;
  }
  LayerContext(const LayerContext&) = delete;
  LayerContext& operator=(const LayerContext&) = delete;

 private:
  int32_t layer_, type_, subtype_;
};

// A layer's begin or end script: a method, or a script index (-1 none) run
// with the layer-script instance as self and other.
void Layer_RunScript(int32_t layerId, const RValue& script, int32_t type, int32_t subtype) {
  const LayerContext context(layerId, type, subtype);
  RValue result{};
  RValue_InitUnset(&result);
  const uint32_t kind = script.kind & KIND_MASK;
  if (kind == KIND_STRUCT) {
    Method_TryCall(Layer_ScriptInstance(), Layer_ScriptInstance(), &result, &script, 0, nullptr);
    RValue_Free(&result);
    return;
  }
  double index = 0.0;
  switch (kind) {
    case KIND_NUMBER:
    case KIND_BOOL: index = script.val; break;
    case KIND_INT32: index = script.v32; break;
    case KIND_INT64: index = static_cast<double>(script.v64); break;
    default: return;
  }
  if (!std::isfinite(index)) return;
  const int32_t scriptIndex = static_cast<int32_t>(index);
  if (scriptIndex == -1) return;
  CInstance* self = Layer_EnsureScriptInstance();
  if (self == nullptr) return;
  self->m_Instflags |= INSTANCE_ON_LAYER;
  self->layerId = layerId;
  try {
    Script_Perform(scriptIndex, self, self, 0, &result, nullptr);
  } catch (const ZQFKLException& exception) {
    Run_RequestProcessExit(Exception_HandleUncaught(exception));
  }
  self->m_Instflags &= ~INSTANCE_ON_LAYER;
  self->layerId = -1;
  RValue_Free(&result);
}

float LayerDepth(const CLayer* layer) {
  return Layer_IsDepthForced() ? Layer_GetForcedDepth() : static_cast<float>(layer->depth);
}

// The instances at the head of a layer's list get the event.
void RunLayerInstances(CLayer* layer, int32_t type, int32_t subtype, bool clearFirst, bool* cleared) {
  for (CLayerElement* e = layer->elementsHead; e != nullptr && e->kind == eLayerElementType_Instance; e = e->next) {
    CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
    if (instance == nullptr) continue;
    if ((instance->m_Instflags & INSTANCE_DEACTIVATED) != 0) break;
    if (!Drawable(instance) || !HasEvent(instance, type, subtype)) continue;
    if (clearFirst && !*cleared) {
      Draw_Clear(Window_GetColour());
      *cleared = true;
    }
    PerformEventForInstance(instance, instance, type, subtype);
  }
}

// The single-instance shortcut of the non-Draw passes: 0 nothing to do,
// 1 handled, 2 walk the layers.
int32_t SingleInstanceShortcut(int32_t type, int32_t subtype, bool setDepth, bool clearFirst, bool* cleared) {
  if (Layer_ScriptInstance() != nullptr) return 2;
  const ObjectList& list = ObjectLists_Get(type, subtype);
  if (list.count == 0) return 0;
  CInstance* candidate = nullptr;
  bool anyCounts = false;
  bool walk = false;
  std::vector<CInstance*> own;
  for (int32_t i = 0; i < list.count; ++i) {
    own.clear();
    Object_OwnInstances(Object_Get(list.items[i]), &own);
    if (own.empty() || (own[0]->m_Instflags & INSTANCE_GONE_MASK) != 0) continue;
    anyCounts = true;
    if (list.count == 1 && own.size() == 1) {
      candidate = own[0];
    } else {
      walk = true;
    }
  }
  if (!anyCounts) return 0;
  if (walk || candidate == nullptr) return 2;
  CRoom* room = Room_Current();
  CLayer* layer = room != nullptr ? Layer_FindById(room, candidate->layerId) : nullptr;
  if (layer == nullptr || !layer->visible) return 1;
  Layer_RunScript(layer->id, layer->beginScript, type, subtype);
  if (Drawable(candidate) && HasEvent(candidate, type, subtype)) {
    if (setDepth) Draw_SetDepth(LayerDepth(layer));
    if (clearFirst && !*cleared) {
      Draw_Clear(Window_GetColour());
      *cleared = true;
    }
    PerformEventForInstance(candidate, candidate, type, subtype);
  }
  Layer_RunScript(layer->id, layer->endScript, type, subtype);
  return 1;
}

bool RunNonDrawPass(int32_t type, int32_t subtype, bool setDepth, bool clearFirst) {
  CRoom* room = Room_Current();
  bool cleared = false;
  if (room == nullptr) return false;
  const int32_t shortcut = SingleInstanceShortcut(type, subtype, setDepth, clearFirst, &cleared);
  if (shortcut != 2) return cleared;
  for (CLayer* layer = room->layers != nullptr ? room->layers->tail : nullptr; layer != nullptr; layer = layer->prev) {
    if (!layer->visible) continue;
    Layer_RunScript(layer->id, layer->beginScript, type, subtype);
    if (setDepth) Draw_SetDepth(LayerDepth(layer));
    RunLayerInstances(layer, type, subtype, clearFirst, &cleared);
    Layer_RunScript(layer->id, layer->endScript, type, subtype);
  }
  return cleared;
}

LayerSpriteHooks g_spriteHooks;

bool SpriteExists(int32_t sprite) { return g_spriteHooks.exists != nullptr && g_spriteHooks.exists(sprite); }

void DrawInstanceElement(CInstance* instance) {
  if (HasEvent(instance, kDrawEvent, kDrawSubtype)) {
    PerformEventForInstance(instance, instance, kDrawEvent, kDrawSubtype);
    return;
  }
  // Without a Draw event an instance is drawn by its sprite.
  if (g_spriteHooks.drawInstance != nullptr && SpriteExists(instance->i_spriteindex))
    g_spriteHooks.drawInstance(instance);
}

// Whether the rectangle spanned by two corners meets the cull rectangle.
bool Overlaps(const CullRect& cull, float x1, float y1, float x2, float y2) {
  return cull.right >= std::min(x1, x2) && cull.bottom >= std::min(y1, y2) && cull.left <= std::max(x1, x2) &&
         cull.top <= std::max(y1, y2);
}

// A part of a sprite's first frame at the layer offset, when it meets the
// cull rectangle (tile blocks and tile elements).
void DrawTilePart(const CullRect& cull, const CLayer* layer, int32_t sprite, float x, float y, int32_t left,
                  int32_t top, int32_t width, int32_t height, float xscale, float yscale, uint32_t blend, float alpha) {
  if (g_spriteHooks.drawPart == nullptr || !SpriteExists(sprite)) return;
  const float X = x + layer->xOffset, Y = y + layer->yOffset;
  if (!Overlaps(cull, X, Y, X + static_cast<float>(width) * xscale, Y + static_cast<float>(height) * yscale)) return;
  g_spriteHooks.drawPart(sprite, 0, static_cast<float>(left), static_cast<float>(top), static_cast<float>(width),
                         static_cast<float>(height), X, Y, xscale, yscale, blend, alpha);
}

void DrawTileBlocks(const CullRect& cull, const CLayer* layer, const CLayerTileBlockElement* element) {
  for (const TileBlock* b = element->blockHead; b != nullptr; b = b->next) {
    for (int32_t i = 0; i < b->count && i < TILE_BLOCK_SIZE; ++i) {
      const LegacyTile& t = b->tiles[i];
      if (!t.visible) continue;
      DrawTilePart(cull, layer, t.sprite, t.x, t.y, t.left, t.top, t.width, t.height, t.xscale, t.yscale, t.blend,
                   t.alpha);
    }
  }
}

void DrawSpriteElement(const CLayer* layer, const CLayerSpriteElement* e) {
  if (g_spriteHooks.draw == nullptr || !SpriteExists(e->sprite)) return;
  g_spriteHooks.draw(e->sprite, e->imageIndex, e->x + layer->xOffset, e->y + layer->yOffset, e->xscale, e->yscale,
                     e->angle, e->blend, e->alpha);
}

// --- Tile texture coordinates --------------------------------------------------------

struct TileTexture {
  GPUTexture* texture = nullptr;
  TPageEntry* tpe = nullptr;  // slow path only
  bool fast = false;
  float u0 = 0, v0 = 0, cellU = 0, cellV = 0, strideU = 0, strideV = 0;
  float sx = 1, sy = 1;  // slow path: entry scale
};

// False when nothing can be drawn now (no tileset, no drawable texture, or a
// page still loading: its fallback texture would show the wrong texels).
bool TilesetTexture(const CBackground* set, TileTexture* out) {
  const float tw = static_cast<float>(set->tileWidth), th = static_cast<float>(set->tileHeight);
  const float bx = static_cast<float>(set->tileSeparatorX), by = static_cast<float>(set->tileSeparatorY);
  if (set->texture >= 0) {
    if (!Texture_EnsureLoaded(set->texture, false, false, false, true)) return false;
    TexturePage* page = Texture_Get(set->texture, false, false, false, true);
    if (page == nullptr || page->gpuTexture == nullptr || page->width <= 0 || page->height <= 0) return false;
    const float w = page->width, h = page->height;
    out->texture = page->gpuTexture;
    out->fast = true;
    out->u0 = bx / w;
    out->v0 = by / h;
    out->cellU = tw / w;
    out->cellV = th / h;
    out->strideU = 2 * bx / w + tw / w;
    out->strideV = 2 * by / h + th / h;
    return true;
  }
  TPageEntry* tpe = set->tpe;
  if (tpe == nullptr || tpe->fullWidth <= 0 || tpe->fullHeight <= 0) return false;
  TexturePage* page = Texture_Get(tpe->texture, false, false, false, true);
  if (page == nullptr || page->gpuTexture == nullptr || page->borrowed) return false;
  out->sx = static_cast<float>(tpe->width) / tpe->fullWidth;
  out->sy = static_cast<float>(tpe->height) / tpe->fullHeight;
  out->texture = page->gpuTexture;
  out->tpe = tpe;
  const bool uncropped = tpe->xOffset == 0 && tpe->yOffset == 0 && tpe->targetWidth == tpe->fullWidth &&
                         tpe->targetHeight == tpe->fullHeight;
  if (!uncropped) return true;
  const float du = page->texelWidth, dv = page->texelHeight;
  out->fast = true;
  out->u0 = tpe->x * du + bx * du * out->sx;
  out->v0 = tpe->y * dv + by * dv * out->sy;
  out->cellU = tw * du * out->sx;
  out->cellV = th * dv * out->sy;
  out->strideU = 2 * bx * du * out->sx + out->cellU;
  out->strideV = 2 * by * dv * out->sy + out->cellV;
  return true;
}

// The tile shown for a cell index at an animation frame; 0 draws nothing.
int32_t ShownTile(const CBackground* set, uint32_t index, int32_t frame) {
  // An index past the tileset (or its animation table) shows nothing rather
  // than reading beyond the image or the table.
  if (static_cast<int64_t>(index) >= set->tileCount) return 0;
  if (set->frames == nullptr || set->framesPerTile <= 0) return static_cast<int32_t>(index);
  frame %= set->framesPerTile;
  if (frame < 0) frame += set->framesPerTile;
  return set->frames[static_cast<int64_t>(index) * set->framesPerTile + frame];
}

// Six vertices of one cell quad with the mirror, flip and rotate bits.
void WriteTileQuad(Vertex24* v, const TileTexture& tex, int32_t columns, int32_t tile, uint32_t word, float left,
                   float top, float right, float bottom, float z, uint32_t colour) {
  const float uL = static_cast<float>(tile % columns) * tex.strideU + tex.u0;
  const float uR = uL + tex.cellU;
  const float vT = static_cast<float>(tile / columns) * tex.strideV + tex.v0;
  const float vB = vT + tex.cellV;
  const float a = Tile_GetMirror(word) ? uR : uL, b = Tile_GetMirror(word) ? uL : uR;
  const float c = Tile_GetFlip(word) ? vB : vT, d = Tile_GetFlip(word) ? vT : vB;
  float tl[2], tr[2], bl[2], br[2];
  if (!Tile_GetRotate(word)) {
    tl[0] = a, tl[1] = c, tr[0] = b, tr[1] = c, bl[0] = a, bl[1] = d, br[0] = b, br[1] = d;
  } else {
    tl[0] = a, tl[1] = d, tr[0] = a, tr[1] = c, bl[0] = b, bl[1] = d, br[0] = b, br[1] = c;
  }
  const Vertex24 vTL{tl[0], tl[1], colour, left, top, z}, vTR{tr[0], tr[1], colour, right, top, z},
      vBL{bl[0], bl[1], colour, left, bottom, z}, vBR{br[0], br[1], colour, right, bottom, z};
  v[0] = vTL, v[1] = vTR, v[2] = vBL, v[3] = vBL, v[4] = vTR, v[5] = vBR;
}

// One cell through the general texture drawing (cropped page entries).
void DrawTileSlow(const TileTexture& tex, const CBackground* set, int32_t tile, uint32_t word, float x, float y,
                  uint32_t colour, float alpha) {
  const float tw = static_cast<float>(set->tileWidth), th = static_cast<float>(set->tileHeight);
  const float bx = static_cast<float>(set->tileSeparatorX), by = static_cast<float>(set->tileSeparatorY);
  const int32_t columns = set->tileColumns;
  const float mirror = Tile_GetMirror(word) ? 1.0f : 0.0f, flip = Tile_GetFlip(word) ? 1.0f : 0.0f;
  const bool rotate = Tile_GetRotate(word);
  const float srcLeft = static_cast<float>(tile % columns) * (2 * bx * tex.sx + tw * tex.sx) + bx * tex.sx;
  const float srcTop = static_cast<float>(tile / columns) * (2 * by * tex.sy + th * tex.sy) + by * tex.sy;
  float ox, oy;
  if (!rotate) {
    ox = (tw / 2) * (1 - (1 - 2 * mirror));
    oy = (th / 2) * (1 - (1 - 2 * flip));
  } else {
    ox = (th / 2) * (1 + (1 - 2 * flip));
    oy = (tw / 2) * (1 - (1 - 2 * mirror));
  }
  const float angle = rotate ? -90.0f * kMatrixDegToRad : 0.0f;
  GR_Texture_DrawGeneralTPE(tex.tpe, srcLeft, srcTop, tw * tex.sx, th * tex.sy, x + ox, y + oy,
                            (1 - 2 * mirror) / tex.sx, (1 - 2 * flip) / tex.sy, angle, colour, colour, colour, colour,
                            alpha);
}

int32_t Trunc(float v) { return static_cast<int32_t>(v); }

void DrawTilemapAt(const CullRect& cull, CLayerTilemapElement* element, float X, float Y, float Z) {
  if (!Background_Exists(element->tileset)) return;
  const CBackground* set = Background_Get(element->tileset);
  if (set->tileWidth <= 0 || set->tileHeight <= 0 || set->tileColumns <= 0 || element->cells == nullptr) return;
  TileTexture tex;
  if (!TilesetTexture(set, &tex)) return;
  const uint32_t mask = element->mask & Tilemap_GetGlobalMask();
  const int32_t frame = static_cast<int32_t>(element->frame);
  const int32_t tw = set->tileWidth, th = set->tileHeight;
  const int32_t columns = set->tileColumns;
  if (!tex.fast) {
    for (int32_t r = 0; r < element->height; ++r) {
      for (int32_t c = 0; c < element->width; ++c) {
        const uint32_t word = element->cells[static_cast<int64_t>(r) * element->width + c] & mask;
        if (Tile_IsEmpty(word)) continue;
        const int32_t tile = ShownTile(set, Tile_GetIndex(word), frame);
        if (tile <= 0) continue;
        DrawTileSlow(tex, set, tile, word, static_cast<float>(c * tw) + X, static_cast<float>(r * th) + Y,
                     0xFFFFFFu, 1.0f);
      }
    }
    return;
  }
  if (!std::isfinite(X) || !std::isfinite(Y)) return;
  const int32_t firstCol = std::max(0, Trunc((cull.left - static_cast<float>(Trunc(X))) / tw));
  const int32_t endCol = std::min(element->width, Trunc((cull.right - static_cast<float>(Trunc(X)) + tw) / tw));
  const int32_t firstRow = std::max(0, Trunc((cull.top - static_cast<float>(Trunc(Y))) / th));
  const int32_t endRow = std::min(element->height, Trunc((cull.bottom - static_cast<float>(Trunc(Y)) + th) / th));
  if (firstRow >= endRow || firstCol >= endCol) return;
  int64_t remaining = static_cast<int64_t>(endRow - firstRow) * (endCol - firstCol);
  Vertex24* block = nullptr;
  int32_t free = 0;
  for (int32_t r = firstRow; r < endRow; ++r) {
    for (int32_t c = firstCol; c < endCol; ++c, --remaining) {
      const uint32_t word = element->cells[static_cast<int64_t>(r) * element->width + c] & mask;
      if (Tile_IsEmpty(word)) continue;
      const int32_t tile = ShownTile(set, Tile_GetIndex(word), frame);
      if (tile <= 0) continue;
      if (free == 0) {
        const int32_t tiles = static_cast<int32_t>(std::min<int64_t>(remaining, kTilesPerBlock));
        block = static_cast<Vertex24*>(
            VertexBuilder_AllocVerts(PR_TRIANGLELIST, tex.texture, VF_UV_COLOUR_POSITION, tiles * 6));
        if (block == nullptr) return;
        free = tiles;
      }
      const float left = static_cast<float>(c * tw) + X, top = static_cast<float>(r * th) + Y;
      WriteTileQuad(block, tex, columns, tile, word, left, top, left + tw, top + th, Z, 0xFFFFFFFFu);
      block += 6;
      --free;
    }
  }
  if (free > 0) VertexBuilder_ReturnVertices(free * 6);
}

bool TilesetInfoOf(int32_t tileset, TilesetInfo* out) {
  const CBackground* set = Background_Get(tileset);
  if (set == nullptr) return false;
  *out = TilesetInfo{set->tileWidth, set->tileHeight, set->tileCount};
  return true;
}

bool TilesetTileCount(int32_t tileset, int32_t* count) {
  const CBackground* set = Background_Get(tileset);
  if (set == nullptr) return false;
  *count = set->tileCount;
  return true;
}

void DrawTilemapHook(CLayerTilemapElement* element, float x, float y, float depth) {
  Tilemap_Draw(Draw_GetCullRect(), nullptr, element, x, y, depth);
}

void FillGridCell(float x1, float y1, float x2, float y2, uint32_t colour) {
  Draw_RectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
}

ZQ_BUILTIN(F_DrawPath) {
  builtin::SetReal(result, 0.0);
  builtin::FixedArgs<4> a(args, argc);
  const CPath* path = Path_Get(Arg_GetInt32(a.get(), 0));
  if (path == nullptr) return;
  Path_Draw(*path, Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2), Arg_GetBool(a.get(), 3));
}

const BuiltinDef kLayerDrawFunctions[] = {
    {"draw_path", F_DrawPath, 4},
};

}  // namespace

// --- Passes ---------------------------------------------------------------------------------

void Layers_DrawEvent(const CullRect& cull) {
  CRoom* room = Room_Current();
  if (room == nullptr || room->layers == nullptr) return;
  for (CLayer* layer = room->layers->tail; layer != nullptr; layer = layer->prev) {
    if (!layer->visible) continue;
    Draw_SetDepth(LayerDepth(layer));
    Layer_RunScript(layer->id, layer->beginScript, kDrawEvent, kDrawSubtype);
    // Layer effect: a filter may redirect the layer's drawing here.
    {
      const LayerContext context(layer->id, kDrawEvent, kDrawSubtype);
      Effects_LayerBegin(layer);
    }
    for (CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next) {
      bool stop = false;
      switch (e->kind) {
        case eLayerElementType_Background:
          Background_DrawElement(cull, layer, static_cast<CLayerBackgroundElement*>(e));
          break;
        case eLayerElementType_Instance: {
          CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
          if (instance == nullptr) break;
          if ((instance->m_Instflags & INSTANCE_DEACTIVATED) != 0) {
            stop = true;
            break;
          }
          if (!Drawable(instance) || (instance->m_Instflags & kDrawnBySequence) == kDrawnBySequence) break;
          DrawInstanceElement(instance);
          break;
        }
        case eLayerElementType_Tilemap:
          Tilemap_Draw(cull, layer, static_cast<CLayerTilemapElement*>(e), 0, 0, 0);
          break;
        case eLayerElementType_Sprite:
          DrawSpriteElement(layer, static_cast<CLayerSpriteElement*>(e));
          break;
        case eLayerElementType_OldTilemap:
          DrawTileBlocks(cull, layer, static_cast<CLayerTileBlockElement*>(e));
          break;
        case eLayerElementType_Tile: {
          const auto* t = static_cast<CLayerTileElement*>(e);
          if (t->visible)
            DrawTilePart(cull, layer, t->sprite, t->x, t->y, t->left, t->top, t->width, t->height, t->xscale,
                         t->yscale, t->blend, t->alpha);
          break;
        }
        default:
          // Particle systems and sequences draw through their own layers.
          break;
      }
      if (stop) break;
    }
    // Layer effect: the filter runs over what was drawn.
    {
      const LayerContext context(layer->id, kDrawEvent, kDrawSubtype);
      Effects_LayerEnd(layer);
    }
    Layer_RunScript(layer->id, layer->endScript, kDrawEvent, kDrawSubtype);
  }
  VertexBuilder_Flush();
}

void Layers_RunDrawEvent(const CullRect& cull, int32_t type, int32_t subtype) {
  (void)cull;
  RunNonDrawPass(type, subtype, true, false);
}

bool Layers_RunPreDraw(const CullRect& cull, int32_t type, int32_t subtype, bool clearFirst) {
  (void)cull;
  return RunNonDrawPass(type, subtype, false, clearFirst);
}

// --- Elements ------------------------------------------------------------------------------

void Background_DrawElement(const CullRect& cull, CLayer* layer, CLayerBackgroundElement* element) {
  const LayerBackground* bg = element->background;
  if (bg == nullptr || !bg->visible) return;
  // A background sprite is tiled from the layer offset; without one the
  // whole target is filled with the blend colour.
  const float x = layer != nullptr ? layer->xOffset : 0.0f, y = layer != nullptr ? layer->yOffset : 0.0f;
  if (g_spriteHooks.drawBackground != nullptr && g_spriteHooks.drawBackground(bg, x, y, cull)) return;
  if (GR_D3D_Device == nullptr) return;
  Matrix view, projection, world, identity;
  Matrix_Get(MATRIX_VIEW, &view);
  Matrix_Get(MATRIX_PROJECTION, &projection);
  Matrix_Get(MATRIX_WORLD, &world);
  Matrix_Identity(&identity);
  Matrix_SetWorldViewProjection(&identity, &identity, &identity);
  RenderStateManager& rs = RenderStates();
  rs.PushStates();
  rs.SetRenderState(RS_CULLMODE, 0);
  rs.SetRenderState(RS_FOGENABLE, 0);
  float a = bg->alpha * 255.0f;
  uint32_t alpha = !(a >= 0.0f) ? 0u : (a >= 256.0f ? 255u : static_cast<uint32_t>(a));
  if (alpha > 255) alpha = 255;
  const uint32_t colour = (bg->blend & 0xFFFFFFu) | (alpha << 24);
  auto* v = static_cast<Vertex24*>(
      VertexBuilder_AllocVerts(PR_TRIANGLESTRIP, Draw_WhiteTexture(), VF_UV_COLOUR_POSITION, 4));
  if (v != nullptr) {
    v[0] = Vertex24{0, 0, colour, -1, -1, 1};
    v[1] = Vertex24{1, 0, colour, 1, -1, 1};
    v[2] = Vertex24{0, 1, colour, -1, 1, 1};
    v[3] = Vertex24{1, 1, colour, 1, 1, 1};
  }
  VertexBuilder_Flush();
  Matrix_SetWorldViewProjection(&world, &view, &projection);
  rs.PopStates(true);
}

void Tilemap_Draw(const CullRect& cull, CLayer* layer, CLayerTilemapElement* element, float x, float y, float depth) {
  if (element == nullptr) return;
  if (layer != nullptr) {
    DrawTilemapAt(cull, element, element->x + layer->xOffset, element->y + layer->yOffset, Draw_GetDepth());
  } else {
    DrawTilemapAt(cull, element, x, y, depth);
  }
}

void Tile_Draw(int32_t tileset, uint32_t tileWord, int32_t frame, float x, float y, float depth) {
  if (!Background_Exists(tileset)) return;
  const CBackground* set = Background_Get(tileset);
  if (set->tileWidth <= 0 || set->tileHeight <= 0 || set->tileColumns <= 0) return;
  TileTexture tex;
  if (!TilesetTexture(set, &tex)) return;
  const uint32_t word = tileWord & Tilemap_GetGlobalMask();
  if (Tile_IsEmpty(word)) return;
  const int32_t tile = ShownTile(set, Tile_GetIndex(word), frame);
  if (tile <= 0) return;
  const uint32_t colour = Draw_GetColour();
  if (!tex.fast) {
    DrawTileSlow(tex, set, tile, word, x, y, colour & 0xFFFFFFu, static_cast<float>((colour >> 24) / 255.0));
    return;
  }
  auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, tex.texture, VF_UV_COLOUR_POSITION, 6));
  if (v == nullptr) return;
  WriteTileQuad(v, tex, set->tileColumns, tile, word, x, y, x + set->tileWidth, y + set->tileHeight, depth, colour);
}

void Path_Draw(const CPath& path, float x, float y, bool absolute) {
  if (GR_D3D_Device == nullptr) return;
  float ox = 0.0f, oy = 0.0f;
  if (!absolute) {
    const PathPoint start = path.GetPosition(0.0f);
    ox = x - start.x;
    oy = y - start.y;
  }
  const double steps = std::nearbyint(static_cast<double>(path.GetLength()) / 4.0);
  // A path too long for one reservation is drawn with as many vertices as fit.
  if (!(steps >= 1.0)) return;
  const int32_t count = static_cast<int32_t>(std::min(steps, 16383.0));
  const int32_t vertices = count + (path.GetClosed() ? 1 : 0);
  auto* v = static_cast<Vertex16*>(VertexBuilder_AllocVerts(PR_LINESTRIP, Draw_WhiteTexture(), VF_POSITION_COLOUR, vertices));
  if (v == nullptr) return;
  const uint32_t colour = Draw_GetColour();
  const float z = Draw_GetDepth();
  for (int32_t i = 0; i < vertices; ++i) {
    const PathPoint p = path.GetPosition(static_cast<float>(i) / static_cast<float>(count));
    v[i] = Vertex16{p.x + ox, p.y + oy, z, colour};
  }
}

LayerSpriteHooks& Layer_SpriteHooks() { return g_spriteHooks; }

void Register_LayerDrawFunctions() { Builtin_RegisterTable(kLayerDrawFunctions); }

void LayerDraw_Install() {
  LayerDrawHooks& hooks = Layer_DrawHooks();
  hooks.tilesetTileCount = TilesetTileCount;
  hooks.drawTile = Tile_Draw;
  hooks.drawTilemap = DrawTilemapHook;
  Element_Hooks().tileset = TilesetInfoOf;
  MotionGrid_DrawHooks().fillRectangle = FillGridCell;
  Runner_AddFamilyRegistration("Graphic..", &Register_LayerDrawFunctions);
}
