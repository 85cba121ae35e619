// Sprite, tile and sequence element built-ins: creation, lookup,
// destruction and their fields; for sequence elements also the playback of
// the sequence instance the element owns in the current room.
#include "runner/world/layers/element_builtins.h"

#include <strings.h>

#include <cmath>

#include "runner/core/console.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/world_seam.h"
#include "runner/stdlib/array/array_builtins.h"
#include "runner/world/layers/layer_builtins.h"
#include "runner/world/layers/layer_internal.h"
#include "runner/world/layers/layers.h"

namespace {

using builtin::SetReal;

constexpr uint32_t SEQUENCE_OVERRIDE_ANGLE = 0x100u;
constexpr uint32_t SEQUENCE_OVERRIDE_POSITION = 0x4000u;
constexpr uint32_t SEQUENCE_OVERRIDE_SCALE = 0x8000u;
constexpr uint32_t SEQUENCE_OVERRIDE_HEAD = 0x4000000u;

// The element named by the first argument in the target room, when it is
// of type T's kind.
template <typename T>
T* ElementArg(RValue* args, int32_t kind) {
  CLayerElement* e = Layer_FindElement(Layer_GetTargetRoom(), Arg_GetInt32(args, 0), nullptr);
  return e != nullptr && e->kind == kind ? static_cast<T*>(e) : nullptr;
}

// Element setters: -1, the count, then the write when the element is found.
template <typename T, typename Write>
void SetField(RValue* result, int32_t argc, RValue* args, const char* name, int32_t kind, Write write) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, name)) return;
  if (T* e = ElementArg<T>(args, kind)) write(e, args);
}

// Element getters: -1 while the count is tested, then the fallback unless
// the element is found.
template <typename T, typename Read>
void GetField(RValue* result, int32_t argc, RValue* args, const char* name, int32_t kind, double fallback, Read read) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, name)) return;
  SetReal(result, fallback);
  if (T* e = ElementArg<T>(args, kind)) SetReal(result, read(e));
}

// 1 when the first element of the layer with the id of the second argument
// is of the kind; the layer is resolved silently.
void ExistsOnLayer(RValue* result, RValue* args, int32_t kind) {
  CLayer* layer = Layer_FromArg(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) return;
  const int32_t id = Arg_GetInt32(args, 1);
  for (CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next) {
    if (e->id != id) continue;
    if (e->kind == kind) SetReal(result, 1.0);
    return;
  }
}

// Gives the element an id, places it on the layer and builds its runtime
// data when the room is running; the result is the id.
void PlaceNewElement(RValue* result, CRoom* room, CLayer* layer, CLayerElement* element) {
  element->id = Layers_NextElementId();
  Room_AddElementToLayer(room, layer, element, false);
  if (room == Room_Current()) Element_BuildRuntime(room, layer, element);
  SetReal(result, element->id);
}

void DestroyElementArg(RValue* result, int32_t argc, RValue* args, const char* name) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, name)) return;
  // Whatever kind the element is.
  Layer_DestroyElement(Layer_GetTargetRoom(), Arg_GetInt32(args, 0), true, false);
}

float WrapMod(float value, float period) {
  if (period <= 0.0f || (value >= 0.0f && value < period)) return value;
  return std::fmod(std::fmod(value, period) + period, period);
}

}  // namespace

ElementHooks& Element_Hooks() {
  static ElementHooks hooks;
  return hooks;
}

// ---- sprite elements ----

ZQ_BUILTIN(F_LayerSpriteGetId) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "layer_sprite_get_id")) return;
  CLayer* layer = Layer_FromArg(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) return;
  const char* name = Arg_GetString(args, 1);
  if (name == nullptr) return;
  for (CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next) {
    if (e->name == nullptr || strcasecmp(e->name, name) != 0) continue;
    if (e->kind == eLayerElementType_Sprite) SetReal(result, e->id);
    return;
  }
}

ZQ_BUILTIN(F_LayerSpriteExists) {
  SetReal(result, 0.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "layer_sprite_exists")) return;
  ExistsOnLayer(result, args, eLayerElementType_Sprite);
}

ZQ_BUILTIN(F_LayerSpriteCreate) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 4, layers_detail::kWrongCount, "layer_sprite_create")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = Layer_FromArg(room, args, 0);
  if (layer == nullptr) {
    Error_Report("layer_sprite_create() - could not find specified layer in current room\n");
    return;
  }
  CLayerSpriteElement* e = SpriteElement_New();
  e->sprite = Arg_GetInt32(args, 3);
  e->x = Arg_GetFloat(args, 1);
  e->y = Arg_GetFloat(args, 2);
  PlaceNewElement(result, room, layer, e);
}

ZQ_BUILTIN(F_LayerSpriteDestroy) { DestroyElementArg(result, argc, args, "layer_sprite_destroy"); }

// Keeps the head of the sprite's own frame sequence in step with the image
// index when the sprite has a frames track.
ZQ_BUILTIN(F_LayerSpriteIndex) {
  SetReal(result, 0.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "layer_sprite_index")) return;
  auto* e = ElementArg<CLayerSpriteElement>(args, eLayerElementType_Sprite);
  if (e == nullptr) return;
  float image = Arg_GetFloat(args, 1);
  const SpriteFrameKey* keys = nullptr;
  const int32_t count =
      Element_Hooks().spriteFrameKeys != nullptr ? Element_Hooks().spriteFrameKeys(e->sprite, &keys) : 0;
  // A NaN or infinite index has no keyframe: it is stored as given.
  if (count > 0 && keys != nullptr && std::isfinite(image)) {
    image = WrapMod(image, static_cast<float>(count));
    int32_t k = static_cast<int32_t>(image);  // in [0, count)
    if (k >= count) k = count - 1;            // rounding guard
    e->sequenceHead = (image - static_cast<float>(k)) * keys[k].length + keys[k].position;
  }
  e->imageIndex = image;
}

#define SPRITE_SETTER(fn, name, statement)                                                                        \
  ZQ_BUILTIN(fn) {                                                                                                \
    SetField<CLayerSpriteElement>(result, argc, args, name, eLayerElementType_Sprite,                             \
                                  [](CLayerSpriteElement* e, RValue* a) { statement; });                          \
  }
#define SPRITE_GETTER(fn, name, fallback, expression)                                                             \
  ZQ_BUILTIN(fn) {                                                                                                \
    GetField<CLayerSpriteElement>(result, argc, args, name, eLayerElementType_Sprite, fallback,                   \
                                  [](CLayerSpriteElement* e) { return static_cast<double>(expression); });        \
  }

SPRITE_SETTER(F_LayerSpriteChange, "layer_sprite_change", e->sprite = Arg_GetInt32(a, 1))
SPRITE_SETTER(F_LayerSpriteSpeed, "layer_sprite_speed", e->imageSpeed = Arg_GetFloat(a, 1))
SPRITE_SETTER(F_LayerSpriteXScale, "layer_sprite_xscale", e->xscale = Arg_GetFloat(a, 1))
SPRITE_SETTER(F_LayerSpriteYScale, "layer_sprite_yscale", e->yscale = Arg_GetFloat(a, 1))
SPRITE_SETTER(F_LayerSpriteAngle, "layer_sprite_angle", e->angle = Arg_GetFloat(a, 1))
SPRITE_SETTER(F_LayerSpriteBlend, "layer_sprite_blend", e->blend = static_cast<uint32_t>(Arg_GetInt32(a, 1)))
SPRITE_SETTER(F_LayerSpriteAlpha, "layer_sprite_alpha", e->alpha = Arg_GetFloat(a, 1))
SPRITE_SETTER(F_LayerSpriteX, "layer_sprite_x", e->x = Arg_GetFloat(a, 1))
SPRITE_SETTER(F_LayerSpriteY, "layer_sprite_y", e->y = Arg_GetFloat(a, 1))

SPRITE_GETTER(F_LayerSpriteGetSprite, "layer_sprite_get_sprite", -1.0, e->sprite)
SPRITE_GETTER(F_LayerSpriteGetIndex, "layer_sprite_get_index", -1.0, e->imageIndex)
SPRITE_GETTER(F_LayerSpriteGetSpeed, "layer_sprite_get_speed", 0.0, e->imageSpeed)
SPRITE_GETTER(F_LayerSpriteGetXScale, "layer_sprite_get_xscale", 1.0, e->xscale)
SPRITE_GETTER(F_LayerSpriteGetYScale, "layer_sprite_get_yscale", 1.0, e->yscale)
SPRITE_GETTER(F_LayerSpriteGetAngle, "layer_sprite_get_angle", 0.0, e->angle)
SPRITE_GETTER(F_LayerSpriteGetBlend, "layer_sprite_get_blend", 0.0, e->blend)
SPRITE_GETTER(F_LayerSpriteGetAlpha, "layer_sprite_get_alpha", 0.0, e->alpha)
SPRITE_GETTER(F_LayerSpriteGetX, "layer_sprite_get_x", 0.0, e->x)
SPRITE_GETTER(F_LayerSpriteGetY, "layer_sprite_get_y", 0.0, e->y)

// ---- tile elements ----

ZQ_BUILTIN(F_LayerTileExists) {
  SetReal(result, 0.0);
  if (!builtin::CountIn(argc, 1, 2, "() - takes one or two parameters", "layer_tile_exists")) return;
  if (argc == 2) {
    ExistsOnLayer(result, args, eLayerElementType_Tile);
    return;
  }
  // With only an id, an element of any kind counts.
  if (Layer_FindElement(Layer_GetTargetRoom(), Arg_GetInt32(args, 0), nullptr) != nullptr) SetReal(result, 1.0);
}

ZQ_BUILTIN(F_LayerTileCreate) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 8, layers_detail::kWrongCount, "layer_tile_create")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = Layer_FromArg(room, args, 0);
  if (layer == nullptr) {
    DebugConsole().Output("layer_tile_create() - could not find specified layer in current room\n");
    return;
  }
  CLayerTileElement* e = TileElement_New();
  e->sprite = Arg_GetInt32(args, 3);
  e->x = Arg_GetFloat(args, 1);
  e->y = Arg_GetFloat(args, 2);
  e->left = Arg_GetInt32(args, 4);
  e->top = Arg_GetInt32(args, 5);
  e->width = Arg_GetInt32(args, 6);
  e->height = Arg_GetInt32(args, 7);
  e->visible = true;
  PlaceNewElement(result, room, layer, e);
}

ZQ_BUILTIN(F_LayerTileDestroy) { DestroyElementArg(result, argc, args, "layer_tile_destroy"); }

ZQ_BUILTIN(F_LayerTileRegion) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 5, layers_detail::kWrongCount, "layer_tile_region")) return;
  auto* e = ElementArg<CLayerTileElement>(args, eLayerElementType_Tile);
  if (e == nullptr) return;
  e->left = Arg_GetInt32(args, 1);
  e->top = Arg_GetInt32(args, 2);
  e->width = Arg_GetInt32(args, 3);
  e->height = Arg_GetInt32(args, 4);
}

ZQ_BUILTIN(F_LayerTileGetRegion) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "layer_tile_get_region")) return;
  auto* e = ElementArg<CLayerTileElement>(args, eLayerElementType_Tile);
  if (e == nullptr) return;
  const double region[4] = {static_cast<double>(e->left), static_cast<double>(e->top), static_cast<double>(e->width),
                            static_cast<double>(e->height)};
  RefDynamicArrayOfRValue* array = ArrayValue_MakeResultArray(result);
  Array_Resize(array, 4);
  for (int i = 0; i < 4; ++i) RValue_InitReal(&array->elements[i], region[i]);
}

// The tile built-ins below have always named themselves in quotes in their
// wrong-count error.
#define TILE_SETTER(fn, name, statement)                                                                          \
  ZQ_BUILTIN(fn) {                                                                                                \
    SetField<CLayerTileElement>(result, argc, args, "\"" name "\"", eLayerElementType_Tile,                       \
                                [](CLayerTileElement* e, RValue* a) { statement; });                              \
  }
#define TILE_GETTER(fn, name, fallback, expression)                                                               \
  ZQ_BUILTIN(fn) {                                                                                                \
    GetField<CLayerTileElement>(result, argc, args, "\"" name "\"", eLayerElementType_Tile, fallback,             \
                                [](CLayerTileElement* e) { return static_cast<double>(expression); });            \
  }

TILE_SETTER(F_LayerTileChange, "layer_tile_change", e->sprite = Arg_GetInt32(a, 1))
// Any value but exactly 0 shows the tile (a NaN included).
TILE_SETTER(F_LayerTileVisible, "layer_tile_visible", e->visible = Arg_GetFloat(a, 1) != 0.0f)
TILE_SETTER(F_LayerTileX, "layer_tile_x", e->x = Arg_GetFloat(a, 1))
TILE_SETTER(F_LayerTileY, "layer_tile_y", e->y = Arg_GetFloat(a, 1))
TILE_SETTER(F_LayerTileXScale, "layer_tile_xscale", e->xscale = Arg_GetFloat(a, 1))
TILE_SETTER(F_LayerTileYScale, "layer_tile_yscale", e->yscale = Arg_GetFloat(a, 1))
TILE_SETTER(F_LayerTileBlend, "layer_tile_blend", e->blend = static_cast<uint32_t>(Arg_GetInt32(a, 1)))
TILE_SETTER(F_LayerTileAlpha, "layer_tile_alpha", e->alpha = Arg_GetFloat(a, 1))

TILE_GETTER(F_LayerTileGetSprite, "layer_tile_get_sprite", -1.0, e->sprite)
TILE_GETTER(F_LayerTileGetVisible, "layer_tile_get_visible", 0.0, e->visible ? 1 : 0)
TILE_GETTER(F_LayerTileGetX, "layer_tile_get_x", 0.0, e->x)
TILE_GETTER(F_LayerTileGetY, "layer_tile_get_y", 0.0, e->y)
TILE_GETTER(F_LayerTileGetXScale, "layer_tile_get_xscale", 1.0, e->xscale)
TILE_GETTER(F_LayerTileGetYScale, "layer_tile_get_yscale", 1.0, e->yscale)
TILE_GETTER(F_LayerTileGetBlend, "layer_tile_get_blend", 0.0, e->blend)
TILE_GETTER(F_LayerTileGetAlpha, "layer_tile_get_alpha", 0.0, e->alpha)

// ---- sequence elements ----

namespace {

SequencePlayback* PlaybackOf(const CLayerSequenceElement* e) {
  if (e == nullptr || e->instanceId < 0 || Element_Hooks().sequenceInstance == nullptr) return nullptr;
  return Element_Hooks().sequenceInstance(e->instanceId);
}

bool SequenceLength(int32_t sequence, float* length) {
  return Element_Hooks().sequenceLength != nullptr && Element_Hooks().sequenceLength(sequence, length);
}

// The element of the first argument when it is a sequence element whose
// instance exists; its playback state goes to *playback.
CLayerSequenceElement* PlayingArg(RValue* args, SequencePlayback** playback) {
  auto* e = ElementArg<CLayerSequenceElement>(args, eLayerElementType_Sequence);
  *playback = PlaybackOf(e);
  return *playback != nullptr ? e : nullptr;
}

template <typename Write>
void SetPlacement(RValue* result, int32_t argc, RValue* args, const char* name, uint32_t overrideBit, Write write) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, name)) return;
  auto* e = ElementArg<CLayerSequenceElement>(args, eLayerElementType_Sequence);
  if (e == nullptr) {
    DebugConsole().Output("%s() - invalid sequence element specified", name);
    return;
  }
  write(e, Arg_GetFloat(args, 1));
  e->overrideFlags |= overrideBit;
}

template <typename Read>
void GetPlacement(RValue* result, int32_t argc, RValue* args, const char* name, Read read) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, name)) return;
  if (auto* e = ElementArg<CLayerSequenceElement>(args, eLayerElementType_Sequence)) SetReal(result, read(e));
}

template <typename Read>
void GetPlayback(RValue* result, int32_t argc, RValue* args, const char* name, double fallback, Read read) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, name)) return;
  SetReal(result, fallback);
  SequencePlayback* p = nullptr;
  if (PlayingArg(args, &p) != nullptr) SetReal(result, read(p));
}

}  // namespace

ZQ_BUILTIN(F_LayerSequenceCreate) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 4, layers_detail::kWrongCount, "layer_sequence_create")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = Layer_FromArg(room, args, 0);
  if (layer == nullptr) {
    Error_Report("layer_sequence_create() - could not find specified layer in current room");
    return;
  }
  int32_t sequence = -1;
  if (Element_Hooks().sequenceFromValue == nullptr || !Element_Hooks().sequenceFromValue(&args[3], &sequence)) {
    Error_Report("layer_sequence_create() - couldn't find specified sequence\n");
    return;
  }
  CLayerSequenceElement* e = SequenceElement_New();
  e->x = static_cast<float>(Arg_GetReal(args, 1));
  e->y = static_cast<float>(Arg_GetReal(args, 2));
  e->sequence = sequence;
  PlaceNewElement(result, room, layer, e);
}

ZQ_BUILTIN(F_LayerSequenceDestroy) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "layer_sequence_destroy")) return;
  CRoom* room = Layer_GetTargetRoom();
  const int32_t id = Arg_GetInt32(args, 0);
  CLayerElement* found = Layer_FindElement(room, id, nullptr);
  if (found != nullptr && found->kind == eLayerElementType_Sequence) {
    auto* e = static_cast<CLayerSequenceElement*>(found);
    if (PlaybackOf(e) != nullptr && Element_Hooks().callSequenceDestroyEvent != nullptr)
      Element_Hooks().callSequenceDestroyEvent(e->instanceId);
  }
  // The clean-up event and the instance go with the element's runtime data.
  Layer_DestroyElement(room, id, true, false);
}

ZQ_BUILTIN(F_LayerSequenceExists) {
  SetReal(result, 0.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "layer_sequence_exists")) return;
  ExistsOnLayer(result, args, eLayerElementType_Sequence);
}

ZQ_BUILTIN(F_SequenceInstanceExists) {
  builtin::SetBool(result, false);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "sequence_instance_exists")) return;
  const int32_t sequence = Arg_GetInt32(args, 0);
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  for (int32_t i = 0; i < room->sequenceElementCount; ++i) {
    CLayerElement* e = Layer_FindElement(room, room->sequenceElementIds[i], nullptr);
    // The list holds sequence elements only; the kind test keeps the cast
    // safe should it ever hold anything else.
    if (e == nullptr || e->kind != eLayerElementType_Sequence) continue;
    if (static_cast<CLayerSequenceElement*>(e)->sequence == sequence) {
      builtin::SetBool(result, true);
      return;
    }
  }
}

ZQ_BUILTIN(F_LayerSequenceX) {
  SetPlacement(result, argc, args, "layer_sequence_x", SEQUENCE_OVERRIDE_POSITION,
               [](CLayerSequenceElement* e, float v) { e->x = v; });
}
ZQ_BUILTIN(F_LayerSequenceY) {
  SetPlacement(result, argc, args, "layer_sequence_y", SEQUENCE_OVERRIDE_POSITION,
               [](CLayerSequenceElement* e, float v) { e->y = v; });
}
ZQ_BUILTIN(F_LayerSequenceXScale) {
  SetPlacement(result, argc, args, "layer_sequence_xscale", SEQUENCE_OVERRIDE_SCALE,
               [](CLayerSequenceElement* e, float v) { e->xscale = v; });
}
ZQ_BUILTIN(F_LayerSequenceYScale) {
  SetPlacement(result, argc, args, "layer_sequence_yscale", SEQUENCE_OVERRIDE_SCALE,
               [](CLayerSequenceElement* e, float v) { e->yscale = v; });
}
ZQ_BUILTIN(F_LayerSequenceAngle) {
  SetPlacement(result, argc, args, "layer_sequence_angle", SEQUENCE_OVERRIDE_ANGLE,
               [](CLayerSequenceElement* e, float v) { e->angle = v; });
}

ZQ_BUILTIN(F_LayerSequenceHeadPos) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "layer_sequence_headpos")) return;
  SequencePlayback* p = nullptr;
  CLayerSequenceElement* e = PlayingArg(args, &p);
  if (e == nullptr) return;
  float position = Arg_GetFloat(args, 1);
  if (!(position > 0.0f)) position = 0.0f;  // a NaN too
  float length = 0.0f;
  if (SequenceLength(p->sequence, &length) && !(length > position)) position = length;
  if (p->headPosition == position && p->previousHeadPosition == position) return;
  p->headPosition = position;
  p->previousHeadPosition = position;
  e->overrideFlags |= SEQUENCE_OVERRIDE_HEAD;
}

ZQ_BUILTIN(F_LayerSequenceHeadDir) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "layer_sequence_headdir")) return;
  SequencePlayback* p = nullptr;
  if (PlayingArg(args, &p) == nullptr) return;
  const float direction = Arg_GetFloat(args, 1);
  if (direction > 0.0f) p->headDirection = 1.0f;
  else if (direction < 0.0f) p->headDirection = -1.0f;
}

ZQ_BUILTIN(F_LayerSequenceSpeedScale) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "layer_sequence_speedscale")) return;
  SequencePlayback* p = nullptr;
  if (PlayingArg(args, &p) == nullptr) return;
  p->speedScale = Arg_GetFloat(args, 1);
}

ZQ_BUILTIN(F_LayerSequencePause) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "layer_sequence_pause")) return;
  SequencePlayback* p = nullptr;
  CLayerSequenceElement* e = PlayingArg(args, &p);
  if (e == nullptr) return;
  if (Element_Hooks().pauseSequenceInstance != nullptr) Element_Hooks().pauseSequenceInstance(e->instanceId);
  else p->paused = true;
}

// Playing a finished sequence restarts it from the end it runs from.
ZQ_BUILTIN(F_LayerSequencePlay) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "layer_sequence_play")) return;
  SequencePlayback* p = nullptr;
  CLayerSequenceElement* e = PlayingArg(args, &p);
  if (e == nullptr) return;
  if (Element_Hooks().playSequenceInstance != nullptr) Element_Hooks().playSequenceInstance(e->instanceId);
  else p->paused = false;
  if (!p->finished) return;
  if (p->headDirection < 0.0f) {
    float length = 0.0f;
    if (SequenceLength(p->sequence, &length)) {
      p->headPosition = length - 1.0f;
      p->previousHeadPosition = length - 1.0f;
    }
  } else {
    p->headPosition = 0.0f;
    p->previousHeadPosition = 0.0f;
  }
  p->finished = false;
}

ZQ_BUILTIN(F_LayerSequenceGetX) {
  GetPlacement(result, argc, args, "layer_sequence_get_x", [](CLayerSequenceElement* e) { return e->x; });
}
ZQ_BUILTIN(F_LayerSequenceGetY) {
  GetPlacement(result, argc, args, "layer_sequence_get_y", [](CLayerSequenceElement* e) { return e->y; });
}
ZQ_BUILTIN(F_LayerSequenceGetXScale) {
  GetPlacement(result, argc, args, "layer_sequence_get_xscale", [](CLayerSequenceElement* e) { return e->xscale; });
}
ZQ_BUILTIN(F_LayerSequenceGetYScale) {
  GetPlacement(result, argc, args, "layer_sequence_get_yscale", [](CLayerSequenceElement* e) { return e->yscale; });
}
ZQ_BUILTIN(F_LayerSequenceGetAngle) {
  GetPlacement(result, argc, args, "layer_sequence_get_angle", [](CLayerSequenceElement* e) { return e->angle; });
}

ZQ_BUILTIN(F_LayerSequenceGetHeadPos) {
  GetPlayback(result, argc, args, "layer_sequence_get_headpos", -1.0,
              [](SequencePlayback* p) { return p->headPosition; });
}
ZQ_BUILTIN(F_LayerSequenceGetHeadDir) {
  GetPlayback(result, argc, args, "layer_sequence_get_headdir", 1.0,
              [](SequencePlayback* p) { return p->headDirection; });
}
ZQ_BUILTIN(F_LayerSequenceGetSpeedScale) {
  GetPlayback(result, argc, args, "layer_sequence_get_speedscale", -1.0,
              [](SequencePlayback* p) { return p->speedScale; });
}
ZQ_BUILTIN(F_LayerSequenceIsPaused) {
  GetPlayback(result, argc, args, "layer_sequence_is_paused", -1.0,
              [](SequencePlayback* p) { return p->paused ? 1.0 : 0.0; });
}
ZQ_BUILTIN(F_LayerSequenceIsFinished) {
  GetPlayback(result, argc, args, "layer_sequence_is_finished", -1.0,
              [](SequencePlayback* p) { return p->finished ? 1.0 : 0.0; });
}
ZQ_BUILTIN(F_LayerSequenceGetLength) {
  GetPlayback(result, argc, args, "layer_sequence_get_length", -1.0, [](SequencePlayback* p) {
    float length = 0.0f;
    return SequenceLength(p->sequence, &length) ? static_cast<double>(length) : -1.0;
  });
}

ZQ_BUILTIN(F_LayerSequenceGetInstance) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "layer_sequence_get_instance")) return;
  SequencePlayback* p = nullptr;
  CLayerSequenceElement* e = PlayingArg(args, &p);
  if (e != nullptr && Element_Hooks().sequenceInstanceValue != nullptr)
    Element_Hooks().sequenceInstanceValue(e->instanceId, result);
}

ZQ_BUILTIN(F_LayerSequenceGetSequence) {
  SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, layers_detail::kWrongCount, "layer_sequence_get_sequence")) return;
  SequencePlayback* p = nullptr;
  if (PlayingArg(args, &p) != nullptr && Element_Hooks().sequenceValue != nullptr)
    Element_Hooks().sequenceValue(p->sequence, result);
}
