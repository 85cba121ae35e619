// Background element built-ins and the direct drawing of single tiles and
// whole tilemaps.
#include <strings.h>

#include <cmath>

#include "runner/core/console.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/instance.h"
#include "runner/script/world_seam.h"
#include "runner/world/layers/layer_builtins.h"
#include "runner/world/layers/layer_builtins_fns.h"
#include "runner/world/layers/layer_internal.h"
#include "runner/world/layers/layers.h"
#include "runner/world/layers/tile_word.h"

namespace {

// The background record of the element with the id of the first argument,
// null unless the element is a background element that has one.
LayerBackground* BackgroundArg(RValue* args) {
  CLayerElement* e = Layer_FindElement(Layer_GetTargetRoom(), Arg_GetInt32(args, 0), nullptr);
  if (e == nullptr || e->kind != eLayerElementType_Background) return nullptr;
  return static_cast<CLayerBackgroundElement*>(e)->background;
}

template <typename Write>
void SetBackground(RValue* result, int32_t argc, RValue* args, const char* name, Write write) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, name)) return;
  if (LayerBackground* b = BackgroundArg(args)) write(b, args);
}

// -1 while the count is tested, then fallback unless the background is found.
template <typename Read>
void GetBackground(RValue* result, int32_t argc, RValue* args, const char* name, double fallback, Read read) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, name)) return;
  builtin::SetReal(result, fallback);
  if (LayerBackground* b = BackgroundArg(args)) builtin::SetReal(result, read(b));
}

int32_t FrameCount(int32_t sprite) {
  const int32_t count = Layer_Hooks().spriteFrameCount != nullptr ? Layer_Hooks().spriteFrameCount(sprite) : 0;
  return count > 0 ? count : 0;
}

// Into [0, count): unchanged when inside already or when there are no frames.
double WrapIndex(double value, int32_t frames) {
  const double count = frames;
  if (count <= 0.0 || (value >= 0.0 && value < count)) return value;
  return std::fmod(std::fmod(value, count) + count, count);
}

}  // namespace

ZQ_BUILTIN(F_LayerBackgroundGetId) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "layer_background_get_id")) return;
  CLayer* layer = Layer_FromArg(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr || layer->name == nullptr) return;
  for (CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next) {
    if (e->name == nullptr || strcasecmp(e->name, layer->name) != 0) continue;
    if (e->kind == eLayerElementType_Background) builtin::SetReal(result, e->id);
    return;
  }
}

ZQ_BUILTIN(F_LayerBackgroundExists) {
  builtin::SetReal(result, 0.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "layer_background_exists")) return;
  CLayer* layer = Layer_FromArg(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) return;
  const int32_t id = Arg_GetInt32(args, 1);
  for (CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next) {
    if (e->id != id) continue;
    if (e->kind == eLayerElementType_Background) builtin::SetReal(result, 1.0);
    return;
  }
}

ZQ_BUILTIN(F_LayerBackgroundCreate) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "layer_background_create")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = Layer_FromArg(room, args, 0);
  if (layer == nullptr) {
    Error_Report("layer_background_create() - could not find specified layer in current room");
    return;
  }
  CLayerBackgroundElement* e = BackgroundElement_New();
  e->background = new LayerBackground();
  e->background->sprite = Arg_GetInt32(args, 1);
  e->id = Layers_NextElementId();
  Room_AddElementToLayer(room, layer, e, false);
  if (room == Room_Current()) Element_BuildRuntime(room, layer, e);
  builtin::SetReal(result, e->id);
}

ZQ_BUILTIN(F_LayerBackgroundDestroy) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "layer_background_destroy")) return;
  // Whatever kind the element is.
  Layer_DestroyElement(Layer_GetTargetRoom(), Arg_GetInt32(args, 0), true, false);
}

ZQ_BUILTIN(F_LayerBackgroundVisible) {
  SetBackground(result, argc, args, "layer_background_visible",
                [](LayerBackground* b, RValue* a) { b->visible = Arg_GetBool(a, 1); });
}
ZQ_BUILTIN(F_LayerBackgroundHTiled) {
  SetBackground(result, argc, args, "layer_background_htiled",
                [](LayerBackground* b, RValue* a) { b->htiled = Arg_GetBool(a, 1); });
}
ZQ_BUILTIN(F_LayerBackgroundVTiled) {
  SetBackground(result, argc, args, "layer_background_vtiled",
                [](LayerBackground* b, RValue* a) { b->vtiled = Arg_GetBool(a, 1); });
}
ZQ_BUILTIN(F_LayerBackgroundStretch) {
  SetBackground(result, argc, args, "layer_background_stretch",
                [](LayerBackground* b, RValue* a) { b->stretch = Arg_GetBool(a, 1); });
}
ZQ_BUILTIN(F_LayerBackgroundSprite) {
  SetBackground(result, argc, args, "layer_background_sprite",
                [](LayerBackground* b, RValue* a) { b->sprite = Arg_GetInt32(a, 1); });
}
ZQ_BUILTIN(F_LayerBackgroundBlend) {
  SetBackground(result, argc, args, "layer_background_blend", [](LayerBackground* b, RValue* a) {
    b->blend = static_cast<uint32_t>(Arg_GetInt32(a, 1));
  });
}
ZQ_BUILTIN(F_LayerBackgroundAlpha) {
  SetBackground(result, argc, args, "layer_background_alpha",
                [](LayerBackground* b, RValue* a) { b->alpha = Arg_GetFloat(a, 1); });
}
ZQ_BUILTIN(F_LayerBackgroundXScale) {
  SetBackground(result, argc, args, "layer_background_xscale",
                [](LayerBackground* b, RValue* a) { b->xscale = Arg_GetFloat(a, 1); });
}
ZQ_BUILTIN(F_LayerBackgroundYScale) {
  SetBackground(result, argc, args, "layer_background_yscale",
                [](LayerBackground* b, RValue* a) { b->yscale = Arg_GetFloat(a, 1); });
}
ZQ_BUILTIN(F_LayerBackgroundSpeed) {
  SetBackground(result, argc, args, "layer_background_speed",
                [](LayerBackground* b, RValue* a) { b->imageSpeed = Arg_GetFloat(a, 1); });
}
ZQ_BUILTIN(F_LayerBackgroundIndex) {
  SetBackground(result, argc, args, "layer_background_index", [](LayerBackground* b, RValue* a) {
    b->imageIndex = static_cast<float>(WrapIndex(Arg_GetFloat(a, 1), FrameCount(b->sprite)));
  });
}

ZQ_BUILTIN(F_LayerBackgroundGetVisible) {
  GetBackground(result, argc, args, "layer_background_get_visible", 1.0,
                [](LayerBackground* b) { return b->visible ? 1.0 : 0.0; });
}
ZQ_BUILTIN(F_LayerBackgroundGetHTiled) {
  GetBackground(result, argc, args, "layer_background_get_htiled", 0.0,
                [](LayerBackground* b) { return b->htiled ? 1.0 : 0.0; });
}
ZQ_BUILTIN(F_LayerBackgroundGetVTiled) {
  GetBackground(result, argc, args, "layer_background_get_vtiled", 0.0,
                [](LayerBackground* b) { return b->vtiled ? 1.0 : 0.0; });
}
ZQ_BUILTIN(F_LayerBackgroundGetStretch) {
  GetBackground(result, argc, args, "layer_background_get_stretch", 0.0,
                [](LayerBackground* b) { return b->stretch ? 1.0 : 0.0; });
}
ZQ_BUILTIN(F_LayerBackgroundGetSprite) {
  GetBackground(result, argc, args, "layer_background_get_sprite", -1.0,
                [](LayerBackground* b) { return static_cast<double>(b->sprite); });
}
ZQ_BUILTIN(F_LayerBackgroundGetBlend) {
  GetBackground(result, argc, args, "layer_background_get_blend", 0.0,
                [](LayerBackground* b) { return static_cast<double>(b->blend); });
}
ZQ_BUILTIN(F_LayerBackgroundGetAlpha) {
  GetBackground(result, argc, args, "layer_background_get_alpha", 0.0,
                [](LayerBackground* b) { return static_cast<double>(b->alpha); });
}
ZQ_BUILTIN(F_LayerBackgroundGetXScale) {
  GetBackground(result, argc, args, "layer_background_get_xscale", 1.0,
                [](LayerBackground* b) { return static_cast<double>(b->xscale); });
}
ZQ_BUILTIN(F_LayerBackgroundGetYScale) {
  GetBackground(result, argc, args, "layer_background_get_yscale", 1.0,
                [](LayerBackground* b) { return static_cast<double>(b->yscale); });
}
ZQ_BUILTIN(F_LayerBackgroundGetSpeed) {
  GetBackground(result, argc, args, "layer_background_get_speed", 0.0,
                [](LayerBackground* b) { return static_cast<double>(b->imageSpeed); });
}
ZQ_BUILTIN(F_LayerBackgroundGetIndex) {
  GetBackground(result, argc, args, "layer_background_get_index", -1.0,
                [](LayerBackground* b) { return static_cast<double>(b->imageIndex); });
}

// --- Direct tile drawing ------------------------------------------------------------------------

namespace {
// The forced depth, or the caller's depth clamped to the draw range.
float DrawDepth(CInstance* self) {
  if (Layer_IsDepthForced()) return Layer_GetForcedDepth();
  float depth = Instance_DepthOrDefault(Self_AsObject(self));
  if (depth < -16000.0f) depth = -16000.0f;
  if (depth > 16000.0f) depth = 16000.0f;
  return depth;
}
}  // namespace

ZQ_BUILTIN(F_DrawTile) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 5, layers_detail::kWrongCount, "draw_tile")) return;
  const int32_t tileset = Arg_GetInt32(args, 0);
  const LayerDrawHooks& hooks = Layer_DrawHooks();
  int32_t tileCount = 0;
  if (hooks.tilesetTileCount == nullptr || !hooks.tilesetTileCount(tileset, &tileCount)) {
    DebugConsole_Printf("draw_tile() - couldn't find specified tilemap\n");
    return;
  }
  const uint32_t data = Arg_GetUInt32(args, 1);
  if (Tile_GetIndex(data) >= static_cast<uint32_t>(tileCount < 0 ? 0 : tileCount)) {
    DebugConsole_Printf("draw_tile() - tile index outside tile set count\n");
    return;
  }
  const int32_t frame = Arg_GetInt32(args, 2);
  const float x = Arg_GetFloat(args, 3);
  const float y = Arg_GetFloat(args, 4);
  if (hooks.drawTile != nullptr) hooks.drawTile(tileset, data, frame, x, y, DrawDepth(self));
}

ZQ_BUILTIN(F_DrawTilemap) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 3, layers_detail::kWrongCount, "draw_tilemap")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayerElement* e = room != nullptr ? Layer_FindElement(room, Arg_GetInt32(args, 0), nullptr) : nullptr;
  if (e == nullptr || e->kind != eLayerElementType_Tilemap) {
    DebugConsole_Printf("draw_tilemap() - couldn't find specified tilemap\n");
    return;
  }
  auto* tilemap = static_cast<CLayerTilemapElement*>(e);
  if (tilemap->cells == nullptr) {
    Error_Report("draw_tilemap() - tilemap element corrupted");
    return;
  }
  const float x = Arg_GetFloat(args, 1);
  const float y = Arg_GetFloat(args, 2);
  const LayerDrawHooks& hooks = Layer_DrawHooks();
  if (hooks.drawTilemap != nullptr) hooks.drawTilemap(tilemap, x, y, DrawDepth(self));
}
