// Runtime data of elements, the per-frame layer update, destroying elements
// and layers, freeing a room's layers, and the hooks into rooms and the loop.
#include <cstring>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/core/zq_assert.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/world_seam.h"
#include "runner/world/layers/layer_internal.h"
#include "runner/world/layers/layers.h"
#include "runner/world/layers/tile_word.h"
#include "runner/world/rooms/commands.h"
#include "runner/world/rooms/instance_builtins.h"
#include "runner/world/rooms/room.h"
#include "runner/world/rooms/sprite_playback.h"
#include "runner/world/run/game_speed.h"
#include "runner/world/run/seams.h"

using namespace layers_detail;

namespace {

// Removes key only while it still maps to value: two elements may carry the
// same instance id, and the map must keep the one that is still listed.
void RemoveIfMapped(SlotMap<void>& map, int32_t key, const void* value) {
  auto* entry = map.Find(key);
  if (entry != nullptr && entry->value == value) map.Remove(key);
}

void ForgetElement(RoomLayers* rl, CLayerElement* e) {
  RemoveIfMapped(rl->elementMap, e->id, e);
  if (rl->elementCache == e) rl->elementCache = nullptr;
}

void FreeBlocks(CLayerTileBlockElement* t) {
  for (TileBlock* b = t->blockHead; b != nullptr;) {
    TileBlock* next = b->next;
    LayerPool_ReturnTileBlock(b);
    b = next;
  }
  t->blockHead = t->blockTail = nullptr;
  t->blockCount = 0;
}

void BuildTileBlocks(CLayerTileBlockElement* t) {
  t->tileCount = t->tileListCount;
  if (t->tileList == nullptr) return;
  const uint8_t* at = t->tileList;
  for (int32_t done = 0; done < t->tileCount;) {
    TileBlock* block = LayerPool_TakeTileBlock();
    for (; block->count < TILE_BLOCK_SIZE && done < t->tileCount; ++done, at += LAYER_TILE_RECORD_SIZE) {
      int32_t w[9];
      float scale[2];
      uint32_t colour = 0;
      std::memcpy(w, at, sizeof w);
      std::memcpy(scale, at + 36, sizeof scale);
      std::memcpy(&colour, at + 44, sizeof colour);
      LegacyTile& tile = block->tiles[block->count++];
      tile.x = static_cast<float>(w[0]);
      tile.y = static_cast<float>(w[1]);
      tile.sprite = w[2];
      tile.left = w[3];
      tile.top = w[4];
      tile.width = w[5];
      tile.height = w[6];
      tile.depth = w[7];
      tile.id = w[8];
      tile.xscale = scale[0];
      tile.yscale = scale[1];
      tile.blend = colour & 0xFFFFFFu;
      tile.alpha = static_cast<float>(colour >> 24) / 255.0f;
      tile.visible = true;
    }
    block->prev = t->blockTail;
    if (t->blockTail != nullptr) t->blockTail->next = block;
    else t->blockHead = block;
    t->blockTail = block;
    ++t->blockCount;
  }
}

// The image index moved by step and wrapped once into [0, frames).
float WrapOnce(float index, float frames) {
  if (index >= frames) index -= frames;
  else if (index < 0.0f) index += frames;
  return index;
}

int32_t LayerFrameCount(int32_t sprite) {
  return Layer_Hooks().spriteFrameCount != nullptr ? Layer_Hooks().spriteFrameCount(sprite) : 0;
}

void Destroy(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance);

}  // namespace

// --- Runtime data ---------------------------------------------------------------------------

void Element_BuildRuntime(CRoom* room, CLayer* layer, CLayerElement* element) {
  ZQ_ASSERT(room != nullptr && element != nullptr, "a room and the element to build");
  if (element->runtimeBuilt) return;
  if (element->kind < 1 || element->kind > LAYER_ELEMENT_KIND_COUNT) return;
  RoomLayers* rl = Room_Layers(room);
  switch (element->kind) {
    case eLayerElementType_Instance: {
      auto* e = static_cast<CLayerInstanceElement*>(element);
      if (e->instanceId < 0) return;
      CInstance* instance = Instance_FindById(e->instanceId);
      if (instance == nullptr) return;
      if ((instance->m_Instflags & INSTANCE_ON_LAYER) != 0) {
        CLayer* previous = Layer_FindById(room, instance->layerId);
        if (previous != nullptr)
          for (CLayerElement* o = previous->elementsHead; o != nullptr; o = o->next)
            if (o != e && o->kind == eLayerElementType_Instance &&
                static_cast<CLayerInstanceElement*>(o)->instance == instance) {
              UnlinkElement(previous, o);
              ForgetElement(rl, o);
              RemoveIfMapped(rl->instanceElementMap, instance->id, o);
              LayerPool_ReturnElement(o);
              break;
            }
      }
      e->instance = instance;
      rl->instanceElementMap.Insert(instance->id, e);
      instance->m_Instflags |= INSTANCE_ON_LAYER;
      instance->layerId = layer != nullptr ? layer->id : (e->layer != nullptr ? e->layer->id : -1);
      break;
    }
    case eLayerElementType_OldTilemap: BuildTileBlocks(static_cast<CLayerTileBlockElement*>(element)); break;
    case eLayerElementType_ParticleSystem: {
      auto* e = static_cast<CLayerParticleElement*>(element);
      if (e->asset >= 0 && e->system < 0 && Layer_Hooks().createParticleSystem != nullptr)
        e->system = Layer_Hooks().createParticleSystem(e->asset);
      break;
    }
    case eLayerElementType_Sequence: {
      auto* e = static_cast<CLayerSequenceElement*>(element);
      // Until sequences exist nothing can be made; the element stays unbuilt.
      const int32_t made =
          Layer_Hooks().createSequenceInstance != nullptr ? Layer_Hooks().createSequenceInstance(e) : -1;
      if (made < 0) {
        DebugConsole().Output("Couldn't create new sequence instance for layer element\n");
        return;
      }
      e->instanceId = made;
      room->AddSequenceElementId(e->id);
      break;
    }
    default: break;
  }
  element->runtimeBuilt = true;
}

void Element_ReleaseRuntime(CRoom* room, CLayerElement* element) {
  ZQ_ASSERT(element != nullptr, "the element to release");
  if (!element->runtimeBuilt) return;
  switch (element->kind) {
    case eLayerElementType_Instance: {
      auto* e = static_cast<CLayerInstanceElement*>(element);
      if (CInstance* instance = Instance_FindById(e->instanceId); instance != nullptr) {
        instance->m_Instflags &= ~INSTANCE_ON_LAYER;
        instance->layerId = -1;
      }
      e->instance = nullptr;
      break;
    }
    case eLayerElementType_OldTilemap: FreeBlocks(static_cast<CLayerTileBlockElement*>(element)); break;
    case eLayerElementType_Sequence: {
      auto* e = static_cast<CLayerSequenceElement*>(element);
      if (room != nullptr) room->RemoveSequenceElementId(e->id);
      if (e->instanceId >= 0 && Layer_Hooks().freeSequenceInstance != nullptr)
        Layer_Hooks().freeSequenceInstance(e->instanceId);
      e->instanceId = -1;
      break;
    }
    default: break;
  }
  element->runtimeBuilt = false;
}

void Room_BuildLayerRuntime(CRoom* room) {
  if (room == nullptr || !Layers_Active()) return;
  for (CLayer* l = Room_FirstLayer(room); l != nullptr; l = l->next)
    for (CLayerElement* e = l->elementsHead; e != nullptr;) {
      CLayerElement* next = e->next;  // building may drop an older element of the same instance
      Element_BuildRuntime(room, l, e);
      e = next;
    }
  for (CInstance* i = room->firstActive; i != nullptr; i = i->nextInRoom) Layer_AddInstanceToItsLayer(room, i);
  for (CInstance* i = room->firstDeactivated; i != nullptr; i = i->nextInRoom) Layer_AddInstanceToItsLayer(room, i);
  for (CLayer* l = Room_FirstLayer(room); l != nullptr; l = l->next) {
    CLayerElement* stop = l->elementsTail;
    for (CLayerElement* e = l->elementsTail; e != nullptr;) {
      CLayerElement* prev = e->prev;
      if (e->kind == eLayerElementType_Instance) {
        const CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
        if (i != nullptr && (i->m_Instflags & INSTANCE_DEACTIVATED) != 0 && e != stop) {
          UnlinkElement(l, e);
          LinkElementAfter(l, e, l->elementsTail);
        }
      }
      e = prev;
    }
  }
}

void Room_ReleaseLayerRuntime(CRoom* room) {
  if (room == nullptr) return;
  for (CLayer* l = Room_FirstLayer(room); l != nullptr; l = l->next)
    for (CLayerElement* e = l->elementsHead; e != nullptr; e = e->next) Element_ReleaseRuntime(room, e);
  if (Layer_Hooks().dropScriptInstance != nullptr) Layer_Hooks().dropScriptInstance();
}

void Room_UpdateLayers(CRoom* room) {
  if (room == nullptr || !Layers_Active()) return;
  const double fps = GameSpeed_GetFPS();
  for (CLayer* l = Room_FirstLayer(room); l != nullptr; l = l->next) {
    l->xOffset += l->hspeed;
    l->yOffset += l->vspeed;
    for (CLayerElement* e = l->elementsHead; e != nullptr; e = e->next) {
      if (e->kind == eLayerElementType_Instance) {
        const CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
        if (i != nullptr && (i->m_Instflags & INSTANCE_DEACTIVATED) != 0) break;
        continue;
      }
      if (e->kind == eLayerElementType_Background) {
        LayerBackground* b = static_cast<CLayerBackgroundElement*>(e)->background;
        if (b == nullptr) continue;
        if (b->speedType == 1) b->imageIndex += b->imageSpeed;
        else if (fps != 0.0) b->imageIndex += static_cast<float>(b->imageSpeed / fps);
        b->imageIndex = WrapOnce(b->imageIndex, static_cast<float>(LayerFrameCount(b->sprite)));
      }
      if (e->kind == eLayerElementType_Sprite) {
        // The element plays at its sprite's own speed, scaled by its image
        // speed. (Sprites driven by a sequence have no sequence data yet.)
        auto* se = static_cast<CLayerSpriteElement*>(e);
        float speed = 0.0f;
        int32_t speedType = 0;
        const auto playback = SpritePlayback_Hooks().playback;
        if (fps == 0.0 || playback == nullptr || !playback(se->sprite, &speed, &speedType)) continue;
        const float rate = speedType == 1 ? speed : static_cast<float>(speed / fps);
        se->imageIndex += rate * se->imageSpeed;
        se->imageIndex = WrapOnce(se->imageIndex, static_cast<float>(LayerFrameCount(se->sprite)));
      }
      // Tilemap animation reads tileset playback data, which the tilesets do
      // not carry yet; tilemaps keep their frames.
    }
  }
}

// --- Destruction -----------------------------------------------------------------------------

namespace {

void Destroy(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance) {
  RoomLayers* rl = Room_Layers(room);
  ForgetElement(rl, element);
  Element_ReleaseRuntime(room, element);
  switch (element->kind) {
    case eLayerElementType_Background: {
      auto* e = static_cast<CLayerBackgroundElement*>(element);
      delete e->background;
      e->background = nullptr;
      break;
    }
    case eLayerElementType_Instance: {
      auto* e = static_cast<CLayerInstanceElement*>(element);
      RemoveIfMapped(rl->instanceElementMap, e->instanceId, e);
      CInstance* bound = e->instance;
      if (bound != nullptr) {
        bound->m_Instflags &= ~INSTANCE_ON_LAYER;
        bound->layerId = -1;
      }
      if (destroyInstance && e->instanceId != -14) {
        if (CInstance* target = Instance_FindById(e->instanceId); target != nullptr)
          Command_InstanceDestroy(target, target, e->instanceId, true, false);
      }
      break;
    }
    case eLayerElementType_OldTilemap: {
      auto* e = static_cast<CLayerTileBlockElement*>(element);
      if (e->ownsTileList) MemoryManager::Free(const_cast<uint8_t*>(e->tileList));
      e->tileList = nullptr;
      FreeBlocks(e);
      break;
    }
    case eLayerElementType_Tilemap: {
      auto* e = static_cast<CLayerTilemapElement*>(element);
      if (!Layers_InGameData(e->cells)) MemoryManager::Free(e->cells);
      e->cells = nullptr;
      break;
    }
    case eLayerElementType_Sprite:
    case eLayerElementType_ParticleSystem:
    case eLayerElementType_Tile:
    case eLayerElementType_Sequence: break;
    default: return;
  }
  // The element's own link names the list that holds it.
  (void)layer;
  if (element->layer != nullptr) UnlinkElement(element->layer, element);
  LayerPool_ReturnElement(element);
}

}  // namespace

void Room_DestroyLayerElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance) {
  ZQ_ASSERT(room != nullptr && layer != nullptr && element != nullptr, "a room, a layer and the element to destroy");
  Destroy(room, layer, element, destroyInstance);
}

void Layer_DestroyElement(CRoom* room, int32_t elementId, bool removeEmptyDynamicLayer, bool destroyInstance) {
  ZQ_ASSERT(room != nullptr, "a room to destroy the element in");
  CLayer* layer = nullptr;
  CLayerElement* element = Layer_FindElement(room, elementId, &layer);
  if (element == nullptr) return;
  Room_DestroyLayerElement(room, layer, element, destroyInstance);
  if (removeEmptyDynamicLayer && layer != nullptr && layer->dynamic && layer->elementCount == 0)
    Room_DestroyLayer(room, layer->id);
}

void Room_DestroyLayer(CRoom* room, int32_t layerId) {
  CLayer* layer = Layer_FindById(room, layerId);
  if (layer == nullptr || layer->beingDestroyed) return;
  layer->beingDestroyed = true;
  while (layer->elementsHead != nullptr) Room_DestroyLayerElement(room, layer, layer->elementsHead, true);
  RoomLayers* rl = room->layers;
  UnlinkLayer(rl, layer);
  RemoveIfMapped(rl->layerMap, layer->id, layer);
  LayerPool_ReturnLayer(layer);
}

void Room_RemoveInstanceFromLayer(CRoom* room, CInstance* instance) {
  ZQ_ASSERT(room != nullptr && instance != nullptr, "a room and the instance to take off its layer");
  if ((instance->m_Instflags & INSTANCE_ON_LAYER) == 0) return;
  CLayer* layer = Layer_FindById(room, instance->layerId);
  if (layer != nullptr) {
    Room_RemoveInstanceElement(room, layer, instance);
  } else {
    instance->m_Instflags &= ~INSTANCE_ON_LAYER;
    instance->layerId = -1;
  }
}

void Room_RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance) {
  ZQ_ASSERT(room != nullptr && layer != nullptr && instance != nullptr, "a room, a layer and the instance to remove");
  if ((instance->m_Instflags & INSTANCE_ON_LAYER) == 0) return;
  CLayerInstanceElement* e = Room_FindInstanceElement(room, instance->id);
  if (e == nullptr || e->layer == nullptr) return;
  if (e->layer != layer) {
    DebugConsole().Output("Layer system integrity compromised, instance %d not on layer %d\n", instance->id,
                          layer->id);
    return;
  }
  RoomLayers* rl = room->layers;
  ForgetElement(rl, e);
  RemoveIfMapped(rl->instanceElementMap, e->instanceId, e);
  UnlinkElement(layer, e);
  LayerPool_ReturnElement(e);
  instance->m_Instflags &= ~INSTANCE_ON_LAYER;
  instance->layerId = -1;
  if (layer->dynamic && layer->elementCount == 0) Room_DestroyLayer(room, layer->id);
}

void Room_ReorderInstanceElement(CRoom* room, CInstance* instance) {
  ZQ_ASSERT(room != nullptr && instance != nullptr, "a room and the instance to reorder");
  if (!Layers_Active()) return;
  if ((instance->m_Instflags & INSTANCE_ON_LAYER) == 0) return;
  CLayer* layer = Layer_FindById(room, instance->layerId);
  CLayerInstanceElement* e = Room_FindInstanceElement(room, instance->id);
  if (layer == nullptr || e == nullptr || e->layer == nullptr) return;
  CLayer* own = e->layer;
  UnlinkElement(own, e);
  if ((instance->m_Instflags & INSTANCE_DEACTIVATED) != 0) LinkElementAfter(own, e, own->elementsTail);
  else LinkElementAfter(own, e, nullptr);
}

void Room_FreeLayers(CRoom* room) {
  ZQ_ASSERT(room != nullptr, "the room whose layers to free");
  if (room->layers == nullptr) return;
  RoomLayers* rl = room->layers;
  while (CLayer* layer = rl->head) {
    layer->beingDestroyed = true;
    while (layer->elementsHead != nullptr) Room_DestroyLayerElement(room, layer, layer->elementsHead, false);
    UnlinkLayer(rl, layer);
    LayerPool_ReturnLayer(layer);
  }
  rl->layerMap.Free();
  rl->elementMap.Free();
  rl->instanceElementMap.Free();
  rl->elementCache = nullptr;
}

void Layers_OnPoolsCreated() { Tilemap_ResetGlobalMask(); }

// --- Hooks ------------------------------------------------------------------------------------

namespace {

void FreeRoomLayers(CRoom* room) {
  Room_FreeLayers(room);
  delete room->layers;
  room->layers = nullptr;
}

void SeamUpdate() { Room_UpdateLayers(Room_Current()); }
void SeamBuild() { Room_BuildLayerRuntime(Room_Current()); }
void SeamRelease() { Room_ReleaseLayerRuntime(Room_Current()); }

void SeamDepthChange(CInstance* instance) { Layer_OnInstanceDepthChange(Room_Current(), instance); }

// The name a persistent instance carries to the next room: none for a layer
// made for a depth.
const char* InstanceLayerName(CRoom* room, const CInstance* instance) {
  if (instance == nullptr || (instance->m_Instflags & INSTANCE_ON_LAYER) == 0) return nullptr;
  const CLayer* layer = Layer_FindById(room, instance->layerId);
  return layer != nullptr && !layer->dynamic ? layer->name : nullptr;
}

int32_t LayerForCarriedInstance(CRoom* room, const char* name, float depth) {
  if (room == nullptr || name == nullptr || !Layers_Active()) return -1;
  CLayer* layer = Layer_FindByName(room, name);
  if (layer == nullptr) layer = Layer_New(room, TruncDepth(depth), name);
  return layer->id;
}

void DropInstanceElement(CRoom* room, int32_t instanceId) {
  if (CLayerInstanceElement* e = Room_FindInstanceElement(room, instanceId); e != nullptr)
    Layer_DestroyElement(room, e->id, true, false);
}

}  // namespace

void Layers_Install() {
  World_Hooks().freeRoomLayers = &FreeRoomLayers;
  RoomHooks& r = Room_Hooks();
  r.loadLayers = &Room_LoadLayers;
  r.copyLayers = &Room_CopyLayers;
  r.addInstanceToLayer = &Layer_AddInstanceToItsLayer;
  r.removeInstanceFromLayer = &Room_RemoveInstanceFromLayer;
  r.putInstanceOnLayer = &Layer_AddInstance;
  r.addPlacedInstanceToLayer = &Room_AddPlacedInstance;
  r.instanceLayerName = &InstanceLayerName;
  r.layerForCarriedInstance = &LayerForCarriedInstance;
  r.dropInstanceElement = &DropInstanceElement;
  Seam_World().applyDepthChange = &SeamDepthChange;
  LayersSeam& s = Seam_Layers();
  s.update = &SeamUpdate;
  s.buildRuntime = &SeamBuild;
  s.releaseRuntime = &SeamRelease;
}
