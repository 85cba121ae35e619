// Copying a room's layers into another room (the running copy of a room,
// duplicated and assigned rooms). Copies keep their element ids.
#include <cstring>

#include "runner/core/memory.h"
#include "runner/core/zq_assert.h"
#include "runner/script/world_seam.h"
#include "runner/world/layers/layer_internal.h"
#include "runner/world/layers/layers.h"

using namespace layers_detail;

namespace {

void CopyScript(CLayer* layer, RValue* to, const RValue* from) {
  if (from->Kind() == KIND_STRUCT) Layer_EnsureGCProxy(layer);
  RValue_FreePayload(to);
  *to = *from;
  RValue_CopyPayload(to, from);
}

template <typename T>
T* Same(const CLayerElement* source) {
  return static_cast<T*>(LayerPool_TakeElement(source->kind));
}

// The scale, rotation and colour that the drawn element kinds share.
template <typename T>
void CopyLook(T* to, const T* from) {
  to->xscale = from->xscale;
  to->yscale = from->yscale;
  to->angle = from->angle;
  to->blend = from->blend;
  to->alpha = from->alpha;
}

// A copy of one element, or null when the kind copies nothing.
CLayerElement* CopyElement(const CLayerElement* source) {
  CLayerElement* made = nullptr;
  switch (source->kind) {
    case eLayerElementType_Background: {
      const auto* from = static_cast<const CLayerBackgroundElement*>(source);
      if (from->background == nullptr) return nullptr;
      auto* to = Same<CLayerBackgroundElement>(source);
      to->background = new LayerBackground(*from->background);
      made = to;
      break;
    }
    case eLayerElementType_Instance: {
      auto* to = Same<CLayerInstanceElement>(source);
      to->instanceId = static_cast<const CLayerInstanceElement*>(source)->instanceId;
      made = to;
      break;
    }
    case eLayerElementType_OldTilemap: {
      const auto* from = static_cast<const CLayerTileBlockElement*>(source);
      if (from->tileList == nullptr && from->blockHead == nullptr) return nullptr;
      auto* to = Same<CLayerTileBlockElement>(source);
      if (from->tileList != nullptr && from->tileListCount > 0) {
        const size_t bytes = static_cast<size_t>(from->tileListCount) * LAYER_TILE_RECORD_SIZE;
        auto* list = static_cast<uint8_t*>(MemoryManager::Alloc(bytes));
        std::memcpy(list, from->tileList, bytes);
        to->tileList = list;
        to->ownsTileList = true;
      }
      to->tileListCount = from->tileListCount;
      to->tileCount = from->tileCount;
      for (const TileBlock* b = from->blockHead; b != nullptr; b = b->next) {
        TileBlock* copy = LayerPool_TakeTileBlock();
        std::memcpy(copy->tiles, b->tiles, sizeof copy->tiles);
        copy->count = b->count;
        copy->prev = to->blockTail;
        if (to->blockTail != nullptr) to->blockTail->next = copy;
        else to->blockHead = copy;
        to->blockTail = copy;
        ++to->blockCount;
      }
      to->runtimeBuilt = to->blockCount > 0;
      made = to;
      break;
    }
    case eLayerElementType_Sprite: {
      const auto* from = static_cast<const CLayerSpriteElement*>(source);
      auto* to = Same<CLayerSpriteElement>(source);
      to->sprite = from->sprite;
      to->imageIndex = from->imageIndex;
      to->sequenceHead = from->imageIndex;
      to->imageSpeed = from->imageSpeed;
      to->speedType = from->speedType;
      CopyLook(to, from);
      to->x = from->x;
      to->y = from->y;
      made = to;
      break;
    }
    case eLayerElementType_Tilemap: {
      const auto* from = static_cast<const CLayerTilemapElement*>(source);
      auto* to = Same<CLayerTilemapElement>(source);
      to->tileset = from->tileset;
      to->x = from->x;
      to->y = from->y;
      to->width = from->width;
      to->height = from->height;
      to->frame = from->frame;
      // The copy owns its cells, so changing them leaves the source alone.
      // The mask starts at the default, as for a tilemap read from the data.
      if (from->cells != nullptr && from->width > 0 && from->height > 0) {
        const size_t bytes = sizeof(uint32_t) * static_cast<size_t>(from->width) * static_cast<size_t>(from->height);
        to->cells = static_cast<uint32_t*>(MemoryManager::Alloc(bytes));
        std::memcpy(to->cells, from->cells, bytes);
      }
      made = to;
      break;
    }
    case eLayerElementType_ParticleSystem: {
      const auto* from = static_cast<const CLayerParticleElement*>(source);
      auto* to = Same<CLayerParticleElement>(source);
      to->system = from->system;
      to->asset = from->asset;
      CopyLook(to, from);
      to->x = from->x;
      to->y = from->y;
      made = to;
      break;
    }
    case eLayerElementType_Tile: {
      const auto* from = static_cast<const CLayerTileElement*>(source);
      auto* to = Same<CLayerTileElement>(source);
      to->visible = from->visible;
      to->sprite = from->sprite;
      to->x = from->x;
      to->y = from->y;
      to->width = from->width;
      to->height = from->height;
      CopyLook(to, from);
      to->left = from->left;
      to->top = from->top;
      made = to;
      break;
    }
    case eLayerElementType_Sequence: {
      const auto* from = static_cast<const CLayerSequenceElement*>(source);
      auto* to = Same<CLayerSequenceElement>(source);
      to->sequence = from->sequence;
      to->instanceId = from->instanceId;
      to->playbackSpeed = from->playbackSpeed;
      to->speedType = from->speedType;
      CopyLook(to, from);
      to->x = from->x;
      to->y = from->y;
      to->headPosition = from->headPosition;
      made = to;
      break;
    }
    default: return nullptr;
  }
  made->id = source->id;
  made->name = source->name;
  return made;
}

}  // namespace

void Room_CopyLayers(CRoom* destination, const CRoom* source) {
  ZQ_ASSERT(destination != nullptr && source != nullptr, "the rooms to copy layers between");
  if (destination == source) return;
  Room_FreeLayers(destination);
  destination->ClearFxLayerIds();
  RoomLayers* rl = Room_Layers(destination);
  for (const CLayer* from = Room_FirstLayer(source); from != nullptr; from = from->next) {
    CLayer* layer = LayerPool_TakeLayer();
    layer->id = from->id;
    layer->depth = from->depth;
    layer->xOffset = from->xOffset;
    layer->yOffset = from->yOffset;
    layer->hspeed = from->hspeed;
    layer->vspeed = from->vspeed;
    layer->visible = from->visible;
    CopyScript(layer, &layer->beginScript, &from->beginScript);
    CopyScript(layer, &layer->endScript, &from->endScript);
    layer->effectEnabled = from->effectEnabled;
    layer->effectEnabledRequested = from->effectEnabledRequested;
    CopyScript(layer, &layer->effect, &from->effect);
    // An effect object is a struct; the effects code lists its layer.
    if (from->effect.Kind() == KIND_STRUCT) destination->AddFxLayerId(layer->id);
    layer->shader = from->shader;
    layer->initialEffectInfo = LayerEffectInfo_Copy(from->initialEffectInfo);
    layer->name = (from->name == nullptr || Layers_InGameData(from->name)) ? from->name : CopyText(from->name);
    for (const CLayerElement* e = from->elementsHead; e != nullptr; e = e->next)
      if (CLayerElement* copy = CopyElement(e); copy != nullptr) Room_AddElementToLayer(destination, layer, copy, false);
    layer->prev = rl->tail;
    if (rl->tail != nullptr) rl->tail->next = layer;
    else rl->head = layer;
    rl->tail = layer;
    ++rl->count;
    rl->layerMap.Insert(layer->id, layer);
  }
}
