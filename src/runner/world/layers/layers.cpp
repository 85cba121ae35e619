// Layer records, pools, ids, lookups, placing elements and depth changes.
#include "runner/world/layers/layers.h"

#include <cstring>
#include <memory>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/core/zq_assert.h"
#include "runner/script/convert.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/world_seam.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/layers/layer_internal.h"

namespace {

// --- Pools --------------------------------------------------------------------------------
// A LIFO stack of free records; records live in blocks that are never freed
// while the program runs, so a record pointer stays valid once handed out.
template <typename T>
struct Pool {
  std::vector<T*> free;
  std::vector<std::unique_ptr<T[]>> blocks;
  int32_t growth = 0;

  void Make(int32_t n) {
    auto block = std::make_unique<T[]>(static_cast<size_t>(n));
    for (int32_t i = n - 1; i >= 0; --i) free.push_back(&block[i]);
    blocks.push_back(std::move(block));
  }
  void Create(int32_t initial) {
    growth = initial;
    Make(initial);
  }
  T* Take() {
    if (free.empty()) {
      Make(growth);
      growth *= 2;
    }
    T* record = free.back();
    free.pop_back();
    return record;
  }
  void Return(T* record) {
    *record = T{};
    free.push_back(record);
  }
};

struct Pools {
  bool created = false;
  Pool<CLayer> layers;
  Pool<CLayerBackgroundElement> backgrounds;
  Pool<CLayerInstanceElement> instances;
  Pool<CLayerTileBlockElement> tileBlockLists;
  Pool<CLayerSpriteElement> sprites;
  Pool<CLayerTilemapElement> tilemaps;
  Pool<CLayerParticleElement> particles;
  Pool<CLayerTileElement> tiles;
  Pool<CLayerSequenceElement> sequences;
  Pool<TileBlock> blocks;
};
Pools& ThePools() {
  static Pools pools;
  return pools;
}
Pools& P() {
  Layers_CreatePools();
  return ThePools();
}

int32_t g_nextElementId = 0;
int32_t g_maxDataLayerId = 0;
int32_t g_maxRuntimeLayerId = 0;
int32_t g_forceActive = -1;
LayerHooks g_layerHooks;

// --- Element list ------------------------------------------------------------------------
bool IsActiveInstanceElement(const CLayerElement* e) {
  if (e->kind != eLayerElementType_Instance) return false;
  const CInstance* i = static_cast<const CLayerInstanceElement*>(e)->instance;
  return i != nullptr && (i->m_Instflags & INSTANCE_DEACTIVATED) == 0;
}
bool IsDeactivatedInstanceElement(const CLayerElement* e) {
  if (e->kind != eLayerElementType_Instance) return false;
  const CInstance* i = static_cast<const CLayerInstanceElement*>(e)->instance;
  return i != nullptr && (i->m_Instflags & INSTANCE_DEACTIVATED) != 0;
}

// --- Layer list -------------------------------------------------------------------------
void LinkLayerAfter(RoomLayers* rl, CLayer* layer, CLayer* after) {
  layer->prev = after;
  layer->next = after != nullptr ? after->next : rl->head;
  if (layer->next != nullptr) layer->next->prev = layer;
  else rl->tail = layer;
  if (after != nullptr) after->next = layer;
  else rl->head = layer;
  ++rl->count;
}

void MoveLayerAfter(RoomLayers* rl, CLayer* layer, CLayer* after) {
  if (layer->prev == after) return;
  layers_detail::UnlinkLayer(rl, layer);
  LinkLayerAfter(rl, layer, after);
}

// Merges p into r (both in the room): the three runs of p's list join the
// matching runs of r's, then p is gone.
void MergeLayer(CRoom* room, RoomLayers* rl, CLayer* p, CLayer* r) {
  for (CLayerElement* e = p->elementsHead; e != nullptr; e = e->next) {
    e->layer = r;
    if (e->kind == eLayerElementType_Instance) {
      CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
      if (i != nullptr) i->layerId = r->id;
    }
  }
  // Take p's elements off in order and put each run at its place in r.
  std::vector<CLayerElement*> active, middle, deactivated;
  for (CLayerElement* e = p->elementsHead; e != nullptr; e = e->next) {
    if (IsActiveInstanceElement(e)) active.push_back(e);
    else if (IsDeactivatedInstanceElement(e)) deactivated.push_back(e);
    else middle.push_back(e);
  }
  p->elementsHead = p->elementsTail = nullptr;
  p->elementCount = 0;
  using layers_detail::LinkElementAfter;
  // Active run before r's head, in p's order.
  CLayerElement* after = nullptr;
  for (CLayerElement* e : active) {
    LinkElementAfter(r, e, after);
    after = e;
  }
  // Middle run after r's last active-instance element.
  after = nullptr;
  for (CLayerElement* e = r->elementsHead; e != nullptr && IsActiveInstanceElement(e); e = e->next) after = e;
  for (CLayerElement* e : middle) {
    LinkElementAfter(r, e, after);
    after = e;
  }
  // Deactivated run before r's first deactivated instance element.
  CLayerElement* firstDeactivated = nullptr;
  for (CLayerElement* e = r->elementsHead; e != nullptr; e = e->next)
    if (IsDeactivatedInstanceElement(e)) {
      firstDeactivated = e;
      break;
    }
  after = firstDeactivated != nullptr ? firstDeactivated->prev : r->elementsTail;
  for (CLayerElement* e : deactivated) {
    LinkElementAfter(r, e, after);
    after = e;
  }
  layers_detail::UnlinkLayer(rl, p);
  rl->layerMap.Remove(p->id);
  (void)room;
  LayerPool_ReturnLayer(p);
}

}  // namespace

namespace layers_detail {

void LinkElementAfter(CLayer* layer, CLayerElement* e, CLayerElement* after) {
  e->prev = after;
  e->next = after != nullptr ? after->next : layer->elementsHead;
  if (e->next != nullptr) e->next->prev = e;
  else layer->elementsTail = e;
  if (after != nullptr) after->next = e;
  else layer->elementsHead = e;
  ++layer->elementCount;
}

void UnlinkElement(CLayer* layer, CLayerElement* e) {
  if (e->prev != nullptr) e->prev->next = e->next;
  else layer->elementsHead = e->next;
  if (e->next != nullptr) e->next->prev = e->prev;
  else layer->elementsTail = e->prev;
  e->next = e->prev = nullptr;
  --layer->elementCount;
}

void UnlinkLayer(RoomLayers* rl, CLayer* layer) {
  if (layer->prev != nullptr) layer->prev->next = layer->next;
  else rl->head = layer->next;
  if (layer->next != nullptr) layer->next->prev = layer->prev;
  else rl->tail = layer->prev;
  layer->next = layer->prev = nullptr;
  --rl->count;
}

char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(MemoryManager::Alloc(n));
  std::memcpy(copy, text, n);
  return copy;
}

int32_t TruncDepth(float depth) { return Double_ToInt32Saturating(static_cast<double>(depth)); }

}  // namespace layers_detail

using namespace layers_detail;

// --- Room data ---------------------------------------------------------------------------

RoomLayers* Room_Layers(CRoom* room) {
  if (room == nullptr) return nullptr;
  if (room->layers == nullptr) room->layers = new RoomLayers;
  return room->layers;
}

CLayer* Room_FirstLayer(const CRoom* room) {
  return room != nullptr && room->layers != nullptr ? room->layers->head : nullptr;
}

// --- Global state -----------------------------------------------------------------------

bool Layers_Active() { return g_forceActive >= 0 ? g_forceActive != 0 : GameFile_VersionFlag(); }
void Layers_ForceActive(int32_t state) { g_forceActive = state < 0 ? -1 : (state != 0 ? 1 : 0); }

bool Layers_InGameData(const void* p) {
  const uint8_t* image = GameFile_Image();
  if (image == nullptr || p == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto base = reinterpret_cast<uintptr_t>(image);
  return at >= base && at < base + GameFile_ImageSize();
}

int32_t Layers_NextElementId() { return g_nextElementId++; }
int32_t Layers_PeekNextElementId() { return g_nextElementId; }

void Layer_NoteMaxLayerId(int32_t id) { g_maxDataLayerId = id; }
int32_t Layer_MaxDataLayerId() { return g_maxDataLayerId; }
int32_t Layer_NewRuntimeId() {
  const int32_t top = g_maxDataLayerId > g_maxRuntimeLayerId ? g_maxDataLayerId : g_maxRuntimeLayerId;
  // Wraps like the 32-bit counter it is rather than overflowing.
  g_maxRuntimeLayerId = static_cast<int32_t>(static_cast<uint32_t>(top) + 1u);
  return g_maxRuntimeLayerId;
}

LayerHooks& Layer_Hooks() { return g_layerHooks; }

// --- Pools -------------------------------------------------------------------------------

void Layers_CreatePools() {
  Pools& p = ThePools();
  if (p.created) return;
  p.created = true;
  p.layers.Create(32);
  p.backgrounds.Create(32);
  p.instances.Create(256);
  p.tileBlockLists.Create(32);
  p.sprites.Create(64);
  p.tilemaps.Create(32);
  p.particles.Create(32);
  p.tiles.Create(1024);
  p.sequences.Create(32);
  p.blocks.Create(32);
  if (g_layerHooks.dropScriptInstance != nullptr) g_layerHooks.dropScriptInstance();
  Layers_OnPoolsCreated();
}

bool Layers_PoolsCreated() { return ThePools().created; }

CLayer* LayerPool_TakeLayer() { return P().layers.Take(); }

void LayerPool_ReturnLayer(CLayer* layer) {
  ZQ_ASSERT(layer != nullptr, "a layer to return to its pool");
  if (!Layers_InGameData(layer->name)) MemoryManager::Free(layer->name);
  LayerEffectInfo_Free(layer->initialEffectInfo);
  RValue_FreePayload(&layer->beginScript);
  RValue_FreePayload(&layer->endScript);
  RValue_FreePayload(&layer->effect);
  if (layer->gcProxy != nullptr) {
    layer->gcProxy->layer = nullptr;
    GC_RemoveFromGlobalContainer(layer->gcProxy);
  }
  P().layers.Return(layer);
}

CLayerElement* LayerPool_TakeElement(int32_t kind) {
  Pools& p = P();
  switch (kind) {
    case eLayerElementType_Background: return p.backgrounds.Take();
    case eLayerElementType_Instance: return p.instances.Take();
    case eLayerElementType_OldTilemap: return p.tileBlockLists.Take();
    case eLayerElementType_Sprite: return p.sprites.Take();
    case eLayerElementType_Tilemap: return p.tilemaps.Take();
    case eLayerElementType_ParticleSystem: return p.particles.Take();
    case eLayerElementType_Tile: return p.tiles.Take();
    case eLayerElementType_Sequence: return p.sequences.Take();
    default: return nullptr;
  }
}

void LayerPool_ReturnElement(CLayerElement* e) {
  ZQ_ASSERT(e != nullptr, "an element to return to its pool");
  Pools& p = P();
  switch (e->kind) {
    case eLayerElementType_Background: p.backgrounds.Return(static_cast<CLayerBackgroundElement*>(e)); break;
    case eLayerElementType_Instance: p.instances.Return(static_cast<CLayerInstanceElement*>(e)); break;
    case eLayerElementType_OldTilemap: p.tileBlockLists.Return(static_cast<CLayerTileBlockElement*>(e)); break;
    case eLayerElementType_Sprite: p.sprites.Return(static_cast<CLayerSpriteElement*>(e)); break;
    case eLayerElementType_Tilemap: p.tilemaps.Return(static_cast<CLayerTilemapElement*>(e)); break;
    case eLayerElementType_ParticleSystem: p.particles.Return(static_cast<CLayerParticleElement*>(e)); break;
    case eLayerElementType_Tile: p.tiles.Return(static_cast<CLayerTileElement*>(e)); break;
    case eLayerElementType_Sequence: p.sequences.Return(static_cast<CLayerSequenceElement*>(e)); break;
    default: break;
  }
}

TileBlock* LayerPool_TakeTileBlock() { return P().blocks.Take(); }
void LayerPool_ReturnTileBlock(TileBlock* block) {
  if (block != nullptr) P().blocks.Return(block);
}

int32_t LayerPool_FreeCount(int32_t pool) {
  Pools& p = P();
  switch (pool) {
    case 0: return static_cast<int32_t>(p.layers.free.size());
    case 1: return static_cast<int32_t>(p.backgrounds.free.size());
    case 2: return static_cast<int32_t>(p.instances.free.size());
    case 3: return static_cast<int32_t>(p.tileBlockLists.free.size());
    case 4: return static_cast<int32_t>(p.sprites.free.size());
    case 5: return static_cast<int32_t>(p.tilemaps.free.size());
    case 6: return static_cast<int32_t>(p.particles.free.size());
    case 7: return static_cast<int32_t>(p.tiles.free.size());
    case 8: return static_cast<int32_t>(p.sequences.free.size());
    case 9: return static_cast<int32_t>(p.blocks.free.size());
    default: return 0;
  }
}

int32_t LayerPool_GrowthCount(int32_t pool) {
  Pools& p = P();
  switch (pool) {
    case 0: return p.layers.growth;
    case 1: return p.backgrounds.growth;
    case 2: return p.instances.growth;
    case 3: return p.tileBlockLists.growth;
    case 4: return p.sprites.growth;
    case 5: return p.tilemaps.growth;
    case 6: return p.particles.growth;
    case 7: return p.tiles.growth;
    case 8: return p.sequences.growth;
    case 9: return p.blocks.growth;
    default: return 0;
  }
}

CLayerBackgroundElement* BackgroundElement_New() { return P().backgrounds.Take(); }
CLayerInstanceElement* InstanceElement_New() { return P().instances.Take(); }
CLayerTileBlockElement* TileBlockElement_New() { return P().tileBlockLists.Take(); }
CLayerSpriteElement* SpriteElement_New() { return P().sprites.Take(); }
CLayerTilemapElement* TilemapElement_New() { return P().tilemaps.Take(); }
CLayerParticleElement* ParticleElement_New() { return P().particles.Take(); }
CLayerTileElement* TileElement_New() { return P().tiles.Take(); }
CLayerSequenceElement* SequenceElement_New() { return P().sequences.Take(); }

// --- Effect info ------------------------------------------------------------------------

void LayerEffectInfo_Free(LayerEffectInfo* info) {
  if (info == nullptr) return;
  for (int32_t i = 0; i < info->paramCount; ++i) {
    LayerEffectParam& param = info->params[i];
    MemoryManager::Free(param.name);
    MemoryManager::Free(param.floats);
    if (param.texts != nullptr)
      for (int32_t k = 0; k < param.count; ++k) MemoryManager::Free(param.texts[k]);
    MemoryManager::Free(param.texts);
  }
  delete[] info->params;
  MemoryManager::Free(info->type);
  delete info;
}

LayerEffectInfo* LayerEffectInfo_Copy(const LayerEffectInfo* source) {
  if (source == nullptr) return nullptr;
  auto* info = new LayerEffectInfo;
  info->type = CopyText(source->type);
  info->affectsSingleLayerOnly = source->affectsSingleLayerOnly;
  info->paramCount = source->paramCount;
  info->params = source->paramCount > 0 ? new LayerEffectParam[source->paramCount] : nullptr;
  for (int32_t i = 0; i < source->paramCount; ++i) {
    const LayerEffectParam& from = source->params[i];
    LayerEffectParam& to = info->params[i];
    to.name = CopyText(from.name);
    to.kind = from.kind;
    to.count = from.count;
    if (from.floats != nullptr && from.count > 0) {
      to.floats = static_cast<float*>(MemoryManager::Alloc(sizeof(float) * static_cast<size_t>(from.count)));
      std::memcpy(to.floats, from.floats, sizeof(float) * static_cast<size_t>(from.count));
    }
    if (from.texts != nullptr && from.count > 0) {
      to.texts = static_cast<char**>(MemoryManager::Alloc(sizeof(char*) * static_cast<size_t>(from.count)));
      for (int32_t k = 0; k < from.count; ++k) to.texts[k] = CopyText(from.texts[k]);
    }
  }
  return info;
}

// --- GC proxy -------------------------------------------------------------------------------

Layer_GCProxy::Layer_GCProxy(CLayer* owner) : ZQObjectBase(0, KIND_UNSET), layer(owner) {
  className = "Layer_GCProxy";
  GC_Register(this);
  objectKind = OBJECT_KIND_CONTAINER;
  GC_AddToGlobalContainer(this);
}

bool Layer_GCProxy::Mark() {
  const bool marked = ZQObjectBase::Mark();
  if (marked && layer != nullptr) {
    RValue_Mark(&layer->beginScript);
    RValue_Mark(&layer->endScript);
    RValue_Mark(&layer->effect);
  }
  return marked;
}

void Layer_EnsureGCProxy(CLayer* layer) {
  if (layer != nullptr && layer->gcProxy == nullptr) layer->gcProxy = new Layer_GCProxy(layer);
}

// --- Lookup ---------------------------------------------------------------------------------

CLayer* Layer_FindById(CRoom* room, int32_t id) {
  ZQ_ASSERT(room != nullptr, "a room to look the layer up in");
  if (room->layers == nullptr) return nullptr;
  auto* entry = room->layers->layerMap.Find(id);
  return entry != nullptr ? static_cast<CLayer*>(entry->value) : nullptr;
}

CLayer* Layer_FindByName(CRoom* room, const char* name) {
  ZQ_ASSERT(room != nullptr && name != nullptr, "a room and a name to look the layer up by");
  for (CLayer* l = Room_FirstLayer(room); l != nullptr; l = l->next) {
    if (l->name == nullptr) continue;
    const char* a = l->name;
    const char* b = name;
    while (*a != 0 && *b != 0) {
      const auto ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
      const int la = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
      const int lb = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
      if (la != lb) break;
      ++a;
      ++b;
    }
    if (*a == 0 && *b == 0) return l;
  }
  return nullptr;
}

CLayerElement* Layer_FindElement(CRoom* room, int32_t elementId, CLayer** layerOut) {
  ZQ_ASSERT(room != nullptr, "a room to look the element up in");
  if (room->layers == nullptr) return nullptr;
  RoomLayers* rl = room->layers;
  CLayerElement* found = nullptr;
  if (rl->elementCache != nullptr && rl->elementCache->id == elementId) {
    found = rl->elementCache;
  } else {
    auto* entry = rl->elementMap.Find(elementId);
    if (entry == nullptr) return nullptr;
    found = static_cast<CLayerElement*>(entry->value);
    rl->elementCache = found;
  }
  if (layerOut != nullptr) *layerOut = found->layer;
  return found;
}

CLayerInstanceElement* Room_FindInstanceElement(CRoom* room, int32_t instanceId) {
  ZQ_ASSERT(room != nullptr, "a room to look the instance's element up in");
  if (room->layers == nullptr) return nullptr;
  auto* entry = room->layers->instanceElementMap.Find(instanceId);
  return entry != nullptr ? static_cast<CLayerInstanceElement*>(entry->value) : nullptr;
}

int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId) {
  CLayerInstanceElement* e = Room_FindInstanceElement(room, instanceId);
  return e != nullptr && e->layer != nullptr ? e->layer->id : -1;
}

// --- Making layers ----------------------------------------------------------------------------

void Room_InsertLayer(CRoom* room, CLayer* layer) {
  ZQ_ASSERT(room != nullptr && layer != nullptr, "a room and the layer to insert into it");
  RoomLayers* rl = Room_Layers(room);
  CLayer* after = rl->tail;
  for (CLayer* l = rl->head; l != nullptr; l = l->next)
    if (l->depth > layer->depth) {
      after = l->prev;
      break;
    }
  LinkLayerAfter(rl, layer, after);
  rl->layerMap.Insert(layer->id, layer);
}

CLayer* Layer_New(CRoom* room, int32_t depth, const char* name) {
  CLayer* layer = LayerPool_TakeLayer();
  layer->id = Layer_NewRuntimeId();
  layer->depth = depth;
  layer->name = CopyText(name);
  layer->dynamic = false;
  if (room != nullptr) Room_InsertLayer(room, layer);
  return layer;
}

CLayer* Layer_NewDynamic(CRoom* room, int32_t depth) {
  CLayer* layer = Layer_New(room, depth, nullptr);
  layer->dynamic = true;
  return layer;
}

// --- Placing elements --------------------------------------------------------------------------

void Room_AddElementToLayer(CRoom* room, CLayer* layer, CLayerElement* element, bool toTail) {
  ZQ_ASSERT(room != nullptr && layer != nullptr && element != nullptr, "a room, a layer and the element to add");
  RoomLayers* rl = Room_Layers(room);
  if (toTail) {
    LinkElementAfter(layer, element, layer->elementsTail);
  } else if (element->kind == eLayerElementType_Instance) {
    LinkElementAfter(layer, element, nullptr);
  } else {
    CLayerElement* after = nullptr;
    for (CLayerElement* e = layer->elementsHead; e != nullptr && IsActiveInstanceElement(e); e = e->next) after = e;
    LinkElementAfter(layer, element, after);
  }
  element->layer = layer;
  rl->elementMap.Insert(element->id, element);
  if (element->kind == eLayerElementType_Instance)
    rl->instanceElementMap.Insert(static_cast<CLayerInstanceElement*>(element)->instanceId, element);
}

int32_t Layer_AddNewElement(CRoom* room, CLayer* layer, CLayerElement* element, bool build) {
  ZQ_ASSERT(room != nullptr && layer != nullptr && element != nullptr, "a room, a layer and the element to add");
  element->id = Layers_NextElementId();
  Room_AddElementToLayer(room, layer, element, false);
  if (build) Element_BuildRuntime(room, layer, element);
  return element->id;
}

int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool build, bool dynamicOnly) {
  ZQ_ASSERT(room != nullptr && element != nullptr, "a room and the element to add");
  CLayer* target = nullptr;
  for (CLayer* l = Room_FirstLayer(room); l != nullptr && l->depth <= depth; l = l->next)
    if (l->depth == depth && (!dynamicOnly || l->dynamic)) {
      target = l;
      break;
    }
  if (target == nullptr) {
    if (!dynamicOnly) return -1;
    target = Layer_NewDynamic(room, depth);
  }
  return Layer_AddNewElement(room, target, element, build);
}

void Layer_AddInstanceToItsLayer(CRoom* room, CInstance* instance) {
  ZQ_ASSERT(room != nullptr && instance != nullptr, "a room and the instance to put on a layer");
  if (!Layers_Active()) return;
  if ((instance->m_Instflags & INSTANCE_ON_LAYER) != 0) return;
  CLayer* target = Layer_FindById(room, instance->layerId);
  if (target == nullptr) {
    const int32_t depth = TruncDepth(instance->i_depth);
    for (CLayer* l = Room_FirstLayer(room); l != nullptr && l->depth <= depth; l = l->next)
      if (l->depth == depth && l->dynamic) {
        target = l;
        break;
      }
    if (target == nullptr) target = Layer_NewDynamic(room, depth);
  }
  Layer_AddInstance(room, target, instance);
}

void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance) {
  ZQ_ASSERT(room != nullptr && layer != nullptr && instance != nullptr, "a room, a layer and the instance to add");
  if (!Layers_Active()) return;
  if ((instance->m_Instflags & INSTANCE_ON_LAYER) != 0) return;
  CLayerInstanceElement* element = Room_FindInstanceElement(room, instance->id);
  const bool adopted = element != nullptr;
  if (adopted) {
    if (element->instance != nullptr) {
      DebugConsole().Output("Attempting to add instance %d multiple times to a layer\n", instance->id);
      return;
    }
  } else {
    element = InstanceElement_New();
    element->id = Layers_NextElementId();
    element->instanceId = instance->id;
  }
  element->instance = instance;
  instance->m_Instflags |= INSTANCE_ON_LAYER;
  instance->layerId = layer->id;
  instance->i_depth = static_cast<float>(layer->depth);
  element->runtimeBuilt = true;
  if (!adopted) {
    Room_AddElementToLayer(room, layer, element, instance->inDeactivatedList);
    return;
  }
  CLayer* own = element->layer;
  if (own != nullptr && own != layer) {
    // An element kept on another layer follows the instance, so that the
    // instance's layer id always names the layer that lists it.
    UnlinkElement(own, element);
    element->layer = layer;
    if ((instance->m_Instflags & INSTANCE_DEACTIVATED) != 0) LinkElementAfter(layer, element, layer->elementsTail);
    else LinkElementAfter(layer, element, nullptr);
    if (own->dynamic && own->elementCount == 0) Room_DestroyLayer(room, own->id);
  } else if ((instance->m_Instflags & INSTANCE_DEACTIVATED) != 0 && own != nullptr) {
    UnlinkElement(own, element);
    LinkElementAfter(own, element, own->elementsTail);
  }
}

void Room_AddPlacedInstance(CRoom* room, CInstance* instance) {
  ZQ_ASSERT(room != nullptr && instance != nullptr, "a room and the placed instance");
  CLayerInstanceElement* element = Room_FindInstanceElement(room, instance->id);
  if (element != nullptr && element->layer != nullptr && element->instance == nullptr)
    Layer_AddInstance(room, element->layer, instance);
  else
    Layer_AddInstanceToItsLayer(room, instance);
}

// --- Depth changes ----------------------------------------------------------------------------

void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge) {
  ZQ_ASSERT(room != nullptr && layer != nullptr, "a room and the layer to move");
  RoomLayers* rl = Room_Layers(room);
  if (layer->depth == depth) return;
  const int32_t old = layer->depth;
  layer->depth = depth;
  const bool canMerge = merge && layer->dynamic;
  if (depth < old) {
    for (CLayer* l = layer->prev; l != nullptr; l = l->prev) {
      if (canMerge && l->dynamic && l->depth == depth) {
        MergeLayer(room, rl, layer, l);
        return;
      }
      if (l->depth < depth) {
        MoveLayerAfter(rl, layer, l);
        return;
      }
    }
    MoveLayerAfter(rl, layer, nullptr);
  } else {
    for (CLayer* l = layer->next; l != nullptr; l = l->next) {
      if (canMerge && l->dynamic && l->depth == depth) {
        MergeLayer(room, rl, layer, l);
        return;
      }
      if (l->depth > depth) {
        MoveLayerAfter(rl, layer, l->prev);
        return;
      }
    }
    MoveLayerAfter(rl, layer, rl->tail);
  }
}

void Layer_OnInstanceDepthChange(CRoom* room, CInstance* instance) {
  ZQ_ASSERT(instance != nullptr, "the instance whose depth changed");
  if (room == nullptr || !Layers_Active()) return;  // no room running
  if ((instance->m_Instflags & INSTANCE_ON_LAYER) == 0) return;
  CLayer* layer = Layer_FindById(room, instance->layerId);
  if (layer == nullptr) return;
  const int32_t depth = TruncDepth(instance->i_depth);
  if (depth == layer->depth) return;
  const float diff = instance->i_depth - static_cast<float>(layer->depth);
  CLayerInstanceElement* own = Room_FindInstanceElement(room, instance->id);
  if ((diff < 0 ? -diff : diff) < 20.0f && layer->dynamic && layer->elementCount == 1 &&
      layer->elementsHead == own) {
    Layer_SetDepth(room, layer, depth, true);
    return;
  }
  const float keep = instance->i_depth;
  Room_RemoveInstanceFromLayer(room, instance);
  instance->layerId = -1;
  instance->i_depth = keep;
  Layer_AddInstanceToItsLayer(room, instance);
}
