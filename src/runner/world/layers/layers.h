// Room layers and their elements.
//
// A room keeps its layers in one list sorted by depth (head = lowest depth,
// drawn last). Each layer keeps an ordered list of elements in three runs,
// head to tail: elements of active instances, then every other element, then
// elements of instances held in the room's deactivated list. The draw passes
// and the per-frame update stop at the first deactivated instance element.
//
// Layer and element records come from per-kind pools and go back to them;
// a record taken from a pool always carries its kind's defaults. Main thread
// only.
//
// Room, layer, element and instance pointers passed in must not be null
// (asserted); the functions that take a null say so below. Ids and names that
// come from scripts are looked up and may find nothing.
#pragma once

#include <cstdint>

#include "runner/script/object.h"
#include "runner/script/rvalue.h"

struct CRoom;
class CInstance;
struct CLayer;

enum LayerElementType : int32_t {
  eLayerElementType_Undefined = 0,
  eLayerElementType_Background = 1,
  eLayerElementType_Instance = 2,
  eLayerElementType_OldTilemap = 3,  // tile block list
  eLayerElementType_Sprite = 4,
  eLayerElementType_Tilemap = 5,
  eLayerElementType_ParticleSystem = 6,
  eLayerElementType_Tile = 7,
  eLayerElementType_Sequence = 8,
};
constexpr int32_t LAYER_ELEMENT_KIND_COUNT = 8;

constexpr RValue Layer_RealValue(double d) {
  RValue v{};
  v.val = d;
  v.flags = 0;
  v.kind = KIND_NUMBER;
  return v;
}
constexpr RValue Layer_UndefinedValue() {
  RValue v{};
  v.v64 = 0;
  v.flags = 0;
  v.kind = KIND_UNDEFINED;
  return v;
}

// --- Effect description read from the data file (owned by its layer) ---------
struct LayerEffectParam {
  char* name = nullptr;  // owned
  int32_t kind = 1;      // 1 numbers and colours, 4 texture names
  int32_t count = 0;
  float* floats = nullptr;  // owned, kind 1
  char** texts = nullptr;   // owned array of owned texts, kind 4
};
struct LayerEffectInfo {
  char* type = nullptr;  // owned
  int32_t paramCount = 0;
  LayerEffectParam* params = nullptr;  // owned
  bool affectsSingleLayerOnly = true;  // false for an effect layer
};
// Both take null (no effect): the copy of null is null, freeing it does nothing.
LayerEffectInfo* LayerEffectInfo_Copy(const LayerEffectInfo* source);
void LayerEffectInfo_Free(LayerEffectInfo* info);

// Stands for a layer towards the collector: marks the layer's begin script,
// end script and effect values.
class Layer_GCProxy : public ZQObjectBase {
 public:
  explicit Layer_GCProxy(CLayer* layer);
  bool Mark() override;
  CLayer* layer = nullptr;
};

// --- Elements -----------------------------------------------------------------------
struct CLayerElement {
  int32_t kind = eLayerElementType_Undefined;
  int32_t id = -1;  // -1 while in a pool
  bool runtimeBuilt = false;
  const char* name = nullptr;  // not owned
  CLayer* layer = nullptr;
  CLayerElement* next = nullptr;
  CLayerElement* prev = nullptr;
};
using CLayerElementBase = CLayerElement;

struct LayerBackground {
  bool visible = true;
  bool foreground = false;
  int32_t sprite = -1;
  bool htiled = false;
  bool vtiled = false;
  float xscale = 1.0f;
  float yscale = 1.0f;
  bool stretch = false;
  uint32_t blend = 0xFFFFFFFFu;
  float alpha = 1.0f;
  float imageIndex = 0.0f;
  float imageSpeed = 1.0f;
  int32_t speedType = 0;  // 1 frames per game frame, otherwise per second
};

struct CLayerBackgroundElement : CLayerElement {
  CLayerBackgroundElement() { kind = eLayerElementType_Background; }
  LayerBackground* background = nullptr;  // owned
};

struct CLayerInstanceElement : CLayerElement {
  CLayerInstanceElement() { kind = eLayerElementType_Instance; }
  int32_t instanceId = -1;
  CInstance* instance = nullptr;
};

struct LegacyTile {
  float x = 0.0f;
  float y = 0.0f;
  int32_t sprite = -1;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;  // not drawn
  int32_t id = 0;     // not drawn
  float xscale = 1.0f;
  float yscale = 1.0f;
  uint32_t blend = 0xFFFFFFFFu;
  float alpha = 1.0f;
  bool visible = true;
};
constexpr int32_t TILE_BLOCK_SIZE = 32;
struct TileBlock {
  LegacyTile tiles[TILE_BLOCK_SIZE];
  int32_t count = 0;
  TileBlock* next = nullptr;
  TileBlock* prev = nullptr;
};
// A tile record of the data file layout (48 bytes).
constexpr uint32_t LAYER_TILE_RECORD_SIZE = 48;

struct CLayerTileBlockElement : CLayerElement {
  CLayerTileBlockElement() { kind = eLayerElementType_OldTilemap; }
  // Tile records in the data file layout (LAYER_TILE_RECORD_SIZE bytes each).
  const uint8_t* tileList = nullptr;
  int32_t tileListCount = 0;
  bool ownsTileList = false;
  int32_t tileCount = 0;
  TileBlock* blockHead = nullptr;
  TileBlock* blockTail = nullptr;
  int32_t blockCount = 0;
};

// Where and how a sprite, tile, particle or sequence element is drawn:
// position, scale, rotation (degrees), colour and opacity.
struct LayerElementPlacement {
  float x = 0.0f;
  float y = 0.0f;
  float xscale = 1.0f;
  float yscale = 1.0f;
  float angle = 0.0f;
  uint32_t blend = 0xFFFFFFFFu;
  float alpha = 1.0f;
};

struct CLayerSpriteElement : CLayerElement, LayerElementPlacement {
  CLayerSpriteElement() { kind = eLayerElementType_Sprite; }
  int32_t sprite = -1;
  float sequenceHead = 0.0f;
  float headDirection = 1.0f;
  float imageIndex = 0.0f;
  float imageSpeed = 1.0f;
  int32_t speedType = 0;
};

constexpr uint32_t LAYER_TILEMAP_DEFAULT_MASK = 0x7FFFFFFFu;
struct CLayerTilemapElement : CLayerElement {
  CLayerTilemapElement() { kind = eLayerElementType_Tilemap; }
  int32_t tileset = -1;
  float x = 0.0f;
  float y = 0.0f;
  int32_t width = 0;   // cells
  int32_t height = 0;  // cells
  float frame = 0.0f;
  // width x height words, row after row; borrowed when inside the loaded
  // data file image (Layers_InGameData), owned (MemoryManager) otherwise.
  uint32_t* cells = nullptr;
  uint32_t mask = LAYER_TILEMAP_DEFAULT_MASK;
};

struct CLayerParticleElement : CLayerElement, LayerElementPlacement {
  CLayerParticleElement() {
    kind = eLayerElementType_ParticleSystem;
    blend = 0xFFFFFFu;  // the colour word a particle system starts with
  }
  int32_t system = -1;
  int32_t asset = -1;
};

struct CLayerTileElement : CLayerElement, LayerElementPlacement {
  CLayerTileElement() { kind = eLayerElementType_Tile; }
  bool visible = false;
  int32_t sprite = -1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t left = 0;
  int32_t top = 0;
};

struct CLayerSequenceElement : CLayerElement, LayerElementPlacement {
  CLayerSequenceElement() { kind = eLayerElementType_Sequence; }
  int32_t sequence = -1;
  int32_t instanceId = -1;  // the sequence instance, -1 until built
  float playbackSpeed = 1.0f;
  int32_t speedType = 0;
  float headPosition = 0.0f;  // initial
  uint32_t overrideFlags = 0;
};

// --- Layers -------------------------------------------------------------------------------
struct CLayer {
  int32_t id = -1;
  int32_t depth = 0;
  float xOffset = 0.0f;
  float yOffset = 0.0f;
  float hspeed = 0.0f;
  float vspeed = 0.0f;
  bool visible = true;
  bool beingDestroyed = false;
  bool dynamic = false;
  char* name = nullptr;  // owned unless it lies in the data file (Layers_InGameData)
  RValue beginScript = Layer_RealValue(-1.0);
  RValue endScript = Layer_RealValue(-1.0);
  bool effectEnabled = true;
  bool effectEnabledRequested = true;
  RValue effect = Layer_UndefinedValue();
  LayerEffectInfo* initialEffectInfo = nullptr;  // owned
  int32_t shader = -1;
  CLayerElement* elementsHead = nullptr;
  CLayerElement* elementsTail = nullptr;
  int32_t elementCount = 0;
  CLayer* next = nullptr;
  CLayer* prev = nullptr;
  Layer_GCProxy* gcProxy = nullptr;
};

// What a room keeps for its layers (CRoom::layers, made on first use).
// Maps hold CLayer*, CLayerElement* and CLayerInstanceElement* as void*.
struct RoomLayers {
  CLayer* head = nullptr;  // lowest depth
  CLayer* tail = nullptr;  // highest depth
  int32_t count = 0;
  SlotMap<void> layerMap;           // layer id -> CLayer
  SlotMap<void> elementMap;         // element id -> CLayerElement
  CLayerElement* elementCache = nullptr;
  SlotMap<void> instanceElementMap;  // instance id -> CLayerInstanceElement
};
// The room's layer data, made when missing; null for a null room.
RoomLayers* Room_Layers(CRoom* room);
// Its first layer (null when none or for a null room) without making anything.
CLayer* Room_FirstLayer(const CRoom* room);

// --- Global state ----------------------------------------------------------------------
// The layer system runs only when the data file enables it (the 2.x
// behaviour). Tests may force it; -1 follows the data file again.
bool Layers_Active();
void Layers_ForceActive(int32_t state);
// True when p lies inside the loaded data file image (never freed by us).
bool Layers_InGameData(const void* p);
// Element ids: one counter for the run, never reset.
int32_t Layers_NextElementId();
int32_t Layers_PeekNextElementId();
// Largest layer id read from the data file / issued at run time.
void Layer_NoteMaxLayerId(int32_t id);
int32_t Layer_MaxDataLayerId();
int32_t Layer_NewRuntimeId();

// --- Pools ------------------------------------------------------------------------------
void Layers_CreatePools();  // once; later calls do nothing
bool Layers_PoolsCreated();
CLayer* LayerPool_TakeLayer();
// Releases the layer's own data (name, effect info, GC proxy), resets it and
// returns it. Its elements must already be gone.
void LayerPool_ReturnLayer(CLayer* layer);
// A new element of the kind with its defaults (null for a kind outside 1..8).
CLayerElement* LayerPool_TakeElement(int32_t kind);
// Resets and returns an element that is in no list (owned data is not freed:
// see Room_DestroyLayerElement).
void LayerPool_ReturnElement(CLayerElement* element);
TileBlock* LayerPool_TakeTileBlock();
void LayerPool_ReturnTileBlock(TileBlock* block);
// Free records and the next refill size of a pool: index 0 layers, 1..8 the
// element kinds, 9 tile blocks.
int32_t LayerPool_FreeCount(int32_t pool);
int32_t LayerPool_GrowthCount(int32_t pool);

CLayerBackgroundElement* BackgroundElement_New();
CLayerInstanceElement* InstanceElement_New();
CLayerTileBlockElement* TileBlockElement_New();
CLayerSpriteElement* SpriteElement_New();
CLayerTilemapElement* TilemapElement_New();
CLayerParticleElement* ParticleElement_New();
CLayerTileElement* TileElement_New();
CLayerSequenceElement* SequenceElement_New();

// --- Lookup ----------------------------------------------------------------------------
CLayer* Layer_FindById(CRoom* room, int32_t id);
// First layer from the head whose name equals name ignoring ASCII case.
CLayer* Layer_FindByName(CRoom* room, const char* name);
// Through the one-entry cache, then the element map (a hit is cached).
CLayerElement* Layer_FindElement(CRoom* room, int32_t elementId, CLayer** layerOut);
// Id of the layer holding the instance's element; -1 when none.
int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId);
CLayerInstanceElement* Room_FindInstanceElement(CRoom* room, int32_t instanceId);

// --- Making layers and placing elements ---------------------------------------------
// A pooled layer with a new run-time id; inserted after every layer of equal
// depth when a room is given.
CLayer* Layer_New(CRoom* room, int32_t depth, const char* name);
CLayer* Layer_NewDynamic(CRoom* room, int32_t depth);
// Inserts into the room's list after the layers of equal depth and into the
// layer map (no id is issued).
void Room_InsertLayer(CRoom* room, CLayer* layer);
// The element must have its id already.
void Room_AddElementToLayer(CRoom* room, CLayer* layer, CLayerElement* element, bool toTail);
int32_t Layer_AddNewElement(CRoom* room, CLayer* layer, CLayerElement* element, bool build);
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool build, bool dynamicOnly);
void Layer_AddInstanceToItsLayer(CRoom* room, CInstance* instance);
// An element of the room that already names the instance's id is adopted;
// one kept on another layer moves to this one.
void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance);
// A placed instance at room start: onto the layer whose instance element
// names its id, else as Layer_AddInstanceToItsLayer.
void Room_AddPlacedInstance(CRoom* room, CInstance* instance);

// --- Runtime data ------------------------------------------------------------------------
void Element_BuildRuntime(CRoom* room, CLayer* layer, CLayerElement* element);
// room may be null for an element in no room.
void Element_ReleaseRuntime(CRoom* room, CLayerElement* element);
// These three run on the current room through the seams: a null room (none
// running) does nothing.
void Room_BuildLayerRuntime(CRoom* room);
void Room_ReleaseLayerRuntime(CRoom* room);
// The per-frame scroll and animation step of every layer.
void Room_UpdateLayers(CRoom* room);

// --- Depth changes ---------------------------------------------------------------------
// A null room (none running) does nothing.
void Layer_OnInstanceDepthChange(CRoom* room, CInstance* instance);
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);

// --- Destruction ------------------------------------------------------------------------
void Room_DestroyLayerElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance);
void Layer_DestroyElement(CRoom* room, int32_t elementId, bool removeEmptyDynamicLayer, bool destroyInstance);
void Room_DestroyLayer(CRoom* room, int32_t layerId);
void Room_RemoveInstanceFromLayer(CRoom* room, CInstance* instance);
void Room_RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance);
void Room_ReorderInstanceElement(CRoom* room, CInstance* instance);
// Every layer and element of the room; instances survive. The maps are reset.
void Room_FreeLayers(CRoom* room);

// --- Data file, saved state, copies ---------------------------------------------------
// Checks a room record's layer list in the image: every offset, count and
// payload must lie inside it. False (with a reason in *why) when damaged.
// With charge, what the layers will build is charged to the load's budget
// as the check goes, and a spent budget fails it too.
bool Room_CheckLayerList(const struct DataCursor& image, uint32_t layerList, const char** why, bool charge = false);
// Builds the room's layers from the list in the loaded data file image. The
// list must have passed Room_CheckLayerList; list offset 0 is no layers.
void Room_LoadLayers(CRoom* room, uint32_t layerList);
void Room_CopyLayers(CRoom* destination, const CRoom* source);

// --- What other parts plug in --------------------------------------------------------------
struct LayerHooks {
  // Drops the shared instance used as self by layer scripts.
  void (*dropScriptInstance)() = nullptr;
  // Sequence instances of sequence elements: make one (its id, -1 on
  // failure) and free it with its clean-up event.
  int32_t (*createSequenceInstance)(CLayerSequenceElement* element) = nullptr;
  void (*freeSequenceInstance)(int32_t instanceId) = nullptr;
  // A particle system made from an asset for an element (its index).
  int32_t (*createParticleSystem)(int32_t asset) = nullptr;
  // Frame count of a sprite (0 when it does not exist).
  int32_t (*spriteFrameCount)(int32_t sprite) = nullptr;
};
LayerHooks& Layer_Hooks();

// Installs the room, command and seam hooks of the layer system.
void Layers_Install();
