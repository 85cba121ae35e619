// The layer list of a room record. Every offset is from the start of the
// file; a list is an int32 count followed by that many record offsets. The
// record layout (head, effect properties, payload per layer type, asset
// records) is named in game_file_format.h.
//
// Room_CheckLayerList runs while the ROOM chunk is checked, before any room
// is made, so a damaged list fails the load and nothing half-built stays;
// there it also charges what the layers will build to the load's budget
// (rooms may share one list, layers one asset list). Room_LoadLayers then
// reads the checked data; the one failure left is a runtime error from an
// effect value that does not convert, after which the room frees every
// layer it was given.
#include <cstring>
#include <memory>

#include "runner/core/memory.h"
#include "runner/core/zq_assert.h"
#include "runner/script/convert.h"
#include "runner/script/rvalue.h"
#include "runner/script/world_seam.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file_format.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/layers/layer_internal.h"
#include "runner/world/layers/layers.h"

using namespace layers_detail;
using namespace gamefile;

namespace {

// Record sizes of the asset lists in payload order.
constexpr uint32_t kAssetRecordSizes[kLayerAssetListCount] = {kAssetTileSize, kAssetAnimatedSize, kAssetAnimatedSize,
                                                              kAssetParticleSize};
// What one element costs as built: the element and its place in the room's
// element table.
constexpr uint64_t kElementOverhead = 32;
constexpr uint64_t kAssetElementCosts[kLayerAssetListCount] = {
    sizeof(CLayerTileElement) + kElementOverhead, sizeof(CLayerSpriteElement) + kElementOverhead,
    sizeof(CLayerSequenceElement) + kElementOverhead, sizeof(CLayerParticleElement) + kElementOverhead};
constexpr uint64_t kLayerCost = sizeof(CLayer) + 64;
constexpr uint64_t kPropertyCost = sizeof(LayerEffectParam) + 16;
constexpr const char* kOverBudget = "the layers build more than the file's size allows";

uint32_t U32(const DataCursor& c, uint32_t at) {
  uint32_t v = 0;
  c.U32(at, &v);
  return v;
}
int32_t I32(const DataCursor& c, uint32_t at) { return static_cast<int32_t>(U32(c, at)); }
float F32(const DataCursor& c, uint32_t at) {
  float v = 0.0f;
  c.F32(at, &v);
  return v;
}
const char* Text(const DataCursor& c, uint32_t at) {
  const uint32_t offset = U32(c, at);
  return offset != 0 ? c.String(offset) : nullptr;
}

// A text field: 0 or a whole text.
bool TextOk(const DataCursor& c, uint32_t at) {
  uint32_t offset = 0;
  return c.U32(at, &offset) && (offset == 0 || c.String(offset) != nullptr);
}

bool FailLayers(const char** why, const char* reason) {
  if (why != nullptr) *why = reason;
  return false;
}

// Charges bytes when the check charges; false when the budget is spent.
bool Charge(bool charge, uint64_t bytes) { return !charge || GameFile_Charge(bytes); }

// A list of count offsets, each to a record of size bytes; each builds an
// element of cost bytes.
bool ListOk(const DataCursor& c, uint32_t list, uint32_t size, uint64_t cost, bool charge, const char** why) {
  if (list == 0) return true;
  uint32_t count = 0;
  if (!c.U32(list, &count) || static_cast<int32_t>(count) < 0 || !c.ContainsArray(list + 4, count, 4))
    return FailLayers(why, "asset list count runs past the end of the file");
  if (!Charge(charge, cost * count)) return FailLayers(why, kOverBudget);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = U32(c, list + 4 + 4 * i);
    if (at == 0 || !c.Contains(at, size)) return FailLayers(why, "asset record lies outside the file");
  }
  return true;
}

bool LayerOk(const DataCursor& c, uint32_t at, bool charge, const char** why) {
  if (!c.Contains(at, kLayerHeadSize)) return FailLayers(why, "layer record lies outside the file");
  if (!TextOk(c, at + kLayerName) || !TextOk(c, at + kLayerEffectType))
    return FailLayers(why, "layer name or effect text is damaged");
  const uint32_t n = U32(c, at + kLayerPropertyCount);
  if (static_cast<int32_t>(n) < 0 || !c.ContainsArray(at + kLayerHeadSize, n, kLayerPropertySize))
    return FailLayers(why, "effect property count runs past the end of the file");
  if (!Charge(charge, kLayerCost + kPropertyCost * n)) return FailLayers(why, kOverBudget);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t p = at + LayerPayloadOffset(i);
    // Every property is read only under an effect type; its texts must hold.
    if (!TextOk(c, p + kLayerPropertyName) || !TextOk(c, p + kLayerPropertyValue))
      return FailLayers(why, "effect property text is damaged");
  }
  const uint32_t payload = at + LayerPayloadOffset(n);
  switch (static_cast<RoomLayerType>(I32(c, at + kLayerType))) {
    case RoomLayerType::Background:
      if (!c.Contains(payload, kLayerBgPayloadSize)) return FailLayers(why, "background layer payload is cut short");
      if (!Charge(charge, sizeof(CLayerBackgroundElement) + sizeof(LayerBackground) + kElementOverhead))
        return FailLayers(why, kOverBudget);
      return true;
    case RoomLayerType::Instances: {
      uint32_t count = 0;
      if (!c.U32(payload + kLayerInstanceCount, &count) || static_cast<int32_t>(count) < 0 ||
          !c.ContainsArray(payload + kLayerInstanceIds, count, 4))
        return FailLayers(why, "instance layer count runs past the end of the file");
      if (!Charge(charge, (sizeof(CLayerInstanceElement) + kElementOverhead) * count)) return FailLayers(why, kOverBudget);
      return true;
    }
    case RoomLayerType::Assets: {
      if (!c.Contains(payload, kLayerAssetPayloadSize)) return FailLayers(why, "asset layer payload is cut short");
      for (uint32_t k = 0; k < kLayerAssetListCount; ++k)
        if (!ListOk(c, U32(c, payload + 4 * k), kAssetRecordSizes[k], kAssetElementCosts[k], charge, why))
          return false;
      // Sprite, sequence and particle records name themselves.
      for (uint32_t k = 1; k < kLayerAssetListCount; ++k) {
        const uint32_t list = U32(c, payload + 4 * k);
        if (list == 0) continue;
        const uint32_t count = U32(c, list);
        for (uint32_t i = 0; i < count; ++i)
          if (!TextOk(c, U32(c, list + 4 + 4 * i) + kAssetPlacedName)) return FailLayers(why, "asset record name is damaged");
      }
      return true;
    }
    case RoomLayerType::Tiles: {
      if (!c.Contains(payload, kLayerTilesCells)) return FailLayers(why, "tile layer payload is cut short");
      const int32_t tileset = I32(c, payload + kLayerTilesTileset);
      const int32_t w = I32(c, payload + kLayerTilesWidth);
      const int32_t h = I32(c, payload + kLayerTilesHeight);
      if (tileset < 0) return true;  // no tilemap is made, the cells are not read
      if (w < 0 || h < 0) return FailLayers(why, "tile layer size is negative");
      // The cells are read in place as 32-bit words.
      if ((payload + kLayerTilesCells) % 4 != 0) return FailLayers(why, "tile layer cells are not aligned");
      const uint64_t cells = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
      if (cells > 0xFFFFFFFFull || !c.ContainsArray(payload + kLayerTilesCells, static_cast<uint32_t>(cells), 4))
        return FailLayers(why, "tile layer cells run past the end of the file");
      // The cells stay in the file; only the element is built.
      if (!Charge(charge, sizeof(CLayerTilemapElement) + kElementOverhead)) return FailLayers(why, kOverBudget);
      return true;
    }
    default: return true;  // none, effect and unknown types carry no payload that is read
  }
}

// Effect parameters from the properties (see the file comment of the
// layout). Values come from texts as scripts would convert them.
struct EffectInfoFree {
  void operator()(LayerEffectInfo* info) const { LayerEffectInfo_Free(info); }
};

// A value converts as a script argument would: a text that is no number
// raises a runtime error, and what was built so far is freed on the way out.
LayerEffectInfo* ReadEffect(const DataCursor& c, uint32_t at, const char* type) {
  std::unique_ptr<LayerEffectInfo, EffectInfoFree> owner(new LayerEffectInfo);
  LayerEffectInfo* info = owner.get();
  info->type = CopyText(type);
  info->affectsSingleLayerOnly = true;
  const uint32_t n = U32(c, at + kLayerPropertyCount);
  info->params = n > 0 ? new LayerEffectParam[n] : nullptr;
  uint32_t lastName = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t p = at + LayerPayloadOffset(i);
    const auto kind = static_cast<LayerPropertyKind>(I32(c, p + kLayerPropertyKind));
    const uint32_t nameAt = U32(c, p + kLayerPropertyName);
    const char* value = Text(c, p + kLayerPropertyValue);
    if (value == nullptr) value = "";
    if (std::strstr(value, ".png") != nullptr || std::strstr(value, ".jpg") != nullptr) continue;
    if (info->paramCount == 0 || nameAt != lastName) {
      LayerEffectParam& fresh = info->params[info->paramCount++];
      fresh.name = CopyText(Text(c, p + kLayerPropertyName));
      fresh.kind = kind == LayerPropertyKind::Text ? 4 : 1;
      lastName = nameAt;
    }
    LayerEffectParam& param = info->params[info->paramCount - 1];
    auto addFloats = [&param](const float* values, int32_t count) {
      param.floats = static_cast<float*>(
          MemoryManager::ReAlloc(param.floats, sizeof(float) * static_cast<size_t>(param.count + count)));
      std::memcpy(param.floats + param.count, values, sizeof(float) * static_cast<size_t>(count));
      param.count += count;
    };
    if (kind == LayerPropertyKind::Number) {
      RValue arg;
      RValue_InitString(&arg, value);
      float f = 0.0f;
      try {
        f = Arg_GetFloat(&arg, 0);
      } catch (...) {
        RValue_FreePayload(&arg);
        throw;
      }
      RValue_FreePayload(&arg);
      addFloats(&f, 1);
    } else if (kind == LayerPropertyKind::Colour) {
      if (value[0] == '#') {
        const size_t len = std::strlen(value);
        char* hex = static_cast<char*>(MemoryManager::Alloc(len + 2));
        hex[0] = '0';
        hex[1] = 'x';
        std::memcpy(hex + 2, value + 1, len);  // the NUL comes along
        RValue arg;
        RValue_InitString(&arg, hex);
        MemoryManager::Free(hex);
        uint32_t colour = 0;
        try {
          colour = Arg_GetUInt32(&arg, 0);
        } catch (...) {
          RValue_FreePayload(&arg);
          throw;
        }
        RValue_FreePayload(&arg);
        const float v[4] = {static_cast<float>(colour & 0xFFu) / 255.0f, static_cast<float>((colour >> 8) & 0xFFu) / 255.0f,
                            static_cast<float>((colour >> 16) & 0xFFu) / 255.0f, static_cast<float>(colour >> 24) / 255.0f};
        addFloats(v, 4);
      }
    } else if (kind == LayerPropertyKind::Text) {
      param.texts = static_cast<char**>(
          MemoryManager::ReAlloc(param.texts, sizeof(char*) * static_cast<size_t>(param.count + 1)));
      param.texts[param.count++] = CopyText(value);
    }
  }
  return owner.release();
}

// Blend in the low 24 bits, alpha x 255 in the top byte.
void SplitColour(uint32_t colour, uint32_t* blend, float* alpha) {
  *blend = colour & 0xFFFFFFu;
  *alpha = static_cast<float>(colour >> 24) / 255.0f;
}

void AddRead(CRoom* room, CLayer* layer, CLayerElement* e) {
  e->id = Layers_NextElementId();
  Room_AddElementToLayer(room, layer, e, false);
}

// The fields that sprite, sequence and particle system records open with;
// returns the asset index.
template <typename E>
int32_t ReadPlaced(const DataCursor& c, uint32_t r, E* e) {
  e->name = Text(c, r + kAssetPlacedName);
  e->x = static_cast<float>(I32(c, r + kAssetPlacedX));
  e->y = static_cast<float>(I32(c, r + kAssetPlacedY));
  e->xscale = F32(c, r + kAssetPlacedXScale);
  e->yscale = F32(c, r + kAssetPlacedYScale);
  SplitColour(U32(c, r + kAssetPlacedColour), &e->blend, &e->alpha);
  return I32(c, r + kAssetPlacedAsset);
}

void ReadAssets(const DataCursor& c, CRoom* room, CLayer* layer, uint32_t payload) {
  auto each = [&c](uint32_t list, auto&& fn) {
    if (list == 0) return;
    const uint32_t count = U32(c, list);
    for (uint32_t i = 0; i < count; ++i) fn(U32(c, list + 4 + 4 * i));
  };
  each(U32(c, payload + kLayerAssetTiles), [&](uint32_t r) {
    CLayerTileElement* t = TileElement_New();
    t->visible = true;
    t->x = static_cast<float>(I32(c, r + kAssetTileX));
    t->y = static_cast<float>(I32(c, r + kAssetTileY));
    t->sprite = I32(c, r + kAssetTileSprite);
    t->left = I32(c, r + kAssetTileLeft);
    t->top = I32(c, r + kAssetTileTop);
    t->width = I32(c, r + kAssetTileWidth);
    t->height = I32(c, r + kAssetTileHeight);
    t->xscale = F32(c, r + kAssetTileXScale);
    t->yscale = F32(c, r + kAssetTileYScale);
    SplitColour(U32(c, r + kAssetTileColour), &t->blend, &t->alpha);
    t->angle = 0.0f;
    AddRead(room, layer, t);
  });
  each(U32(c, payload + kLayerAssetSprites), [&](uint32_t r) {
    CLayerSpriteElement* s = SpriteElement_New();
    s->sprite = ReadPlaced(c, r, s);
    s->imageSpeed = F32(c, r + kAssetAnimatedSpeed);
    s->speedType = I32(c, r + kAssetAnimatedSpeedType);
    s->imageIndex = F32(c, r + kAssetAnimatedPosition);
    s->sequenceHead = s->imageIndex;
    s->angle = F32(c, r + kAssetAnimatedRotation);
    AddRead(room, layer, s);
  });
  each(U32(c, payload + kLayerAssetSequences), [&](uint32_t r) {
    CLayerSequenceElement* s = SequenceElement_New();
    s->sequence = ReadPlaced(c, r, s);
    s->playbackSpeed = F32(c, r + kAssetAnimatedSpeed);
    s->speedType = I32(c, r + kAssetAnimatedSpeedType);
    s->headPosition = F32(c, r + kAssetAnimatedPosition);
    s->angle = F32(c, r + kAssetAnimatedRotation);
    AddRead(room, layer, s);
  });
  each(U32(c, payload + kLayerAssetParticles), [&](uint32_t r) {
    CLayerParticleElement* p = ParticleElement_New();
    p->system = -1;
    p->asset = ReadPlaced(c, r, p);
    p->angle = F32(c, r + kAssetParticleRotation);
    AddRead(room, layer, p);
  });
}

}  // namespace

bool Room_CheckLayerList(const DataCursor& image, uint32_t layerList, const char** why, bool charge) {
  if (layerList == 0) return true;
  uint32_t count = 0;
  if (!image.U32(layerList, &count) || static_cast<int32_t>(count) < 0 ||
      !image.ContainsArray(layerList + 4, count, 4))
    return FailLayers(why, "layer list count runs past the end of the file");
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = U32(image, layerList + 4 + 4 * i);
    if (at == 0) return FailLayers(why, "layer list holds an empty entry");
    if (!LayerOk(image, at, charge, why)) return false;
  }
  return true;
}

void Room_LoadLayers(CRoom* room, uint32_t layerList) {
  ZQ_ASSERT(room != nullptr, "the room to build the layers in");
  if (layerList == 0) return;
  const DataCursor& c = GameFile_Cursor();
  // Defence in depth: the list was checked with the ROOM chunk; an image
  // that does not hold it now gives no layers rather than a bad read.
  if (!Room_CheckLayerList(c, layerList, nullptr)) return;
  const uint32_t count = U32(c, layerList);
  if (count == 0) return;
  Layers_CreatePools();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = U32(c, layerList + 4 + 4 * i);
    CLayer* layer = LayerPool_TakeLayer();
    layer->name = const_cast<char*>(Text(c, at + kLayerName));  // lies in the data file: borrowed
    layer->id = I32(c, at + kLayerId);
    layer->depth = I32(c, at + kLayerDepth);
    layer->xOffset = F32(c, at + kLayerXOffset);
    layer->yOffset = F32(c, at + kLayerYOffset);
    layer->hspeed = F32(c, at + kLayerHSpeed);
    layer->vspeed = F32(c, at + kLayerVSpeed);
    layer->visible = I32(c, at + kLayerVisible) != 0;
    layer->effectEnabled = layer->effectEnabledRequested = I32(c, at + kLayerEffectEnabled) != 0;
    // In the room before anything that can fail, so that the room frees it.
    Room_InsertLayer(room, layer);
    if (layer->id > Layer_MaxDataLayerId()) Layer_NoteMaxLayerId(layer->id);
    if (const char* effect = Text(c, at + kLayerEffectType); effect != nullptr)
      layer->initialEffectInfo = ReadEffect(c, at, effect);
    const uint32_t payload = at + LayerPayloadOffset(U32(c, at + kLayerPropertyCount));
    switch (static_cast<RoomLayerType>(I32(c, at + kLayerType))) {
      case RoomLayerType::Background: {
        CLayerBackgroundElement* e = BackgroundElement_New();
        e->name = layer->name;
        auto* b = new LayerBackground;
        b->visible = I32(c, payload + kLayerBgVisible) != 0;
        b->foreground = I32(c, payload + kLayerBgForeground) != 0;
        b->sprite = I32(c, payload + kLayerBgSprite);
        b->htiled = I32(c, payload + kLayerBgHTiled) != 0;
        b->vtiled = I32(c, payload + kLayerBgVTiled) != 0;
        b->stretch = I32(c, payload + kLayerBgStretch) != 0;
        SplitColour(U32(c, payload + kLayerBgColour), &b->blend, &b->alpha);
        b->imageIndex = F32(c, payload + kLayerBgFrame);
        b->imageSpeed = F32(c, payload + kLayerBgSpeed);
        b->speedType = I32(c, payload + kLayerBgSpeedType);
        b->xscale = b->yscale = 1.0f;
        e->background = b;
        AddRead(room, layer, e);
        break;
      }
      case RoomLayerType::Instances: {
        const uint32_t n = U32(c, payload + kLayerInstanceCount);
        for (uint32_t k = 0; k < n; ++k) {
          CLayerInstanceElement* e = InstanceElement_New();
          e->instanceId = I32(c, payload + kLayerInstanceIds + 4 * k);
          AddRead(room, layer, e);
        }
        break;
      }
      case RoomLayerType::Assets: ReadAssets(c, room, layer, payload); break;
      case RoomLayerType::Tiles: {
        const int32_t tileset = I32(c, payload + kLayerTilesTileset);
        if (tileset < 0) break;
        CLayerTilemapElement* e = TilemapElement_New();
        e->name = layer->name;
        e->tileset = tileset;
        e->width = I32(c, payload + kLayerTilesWidth);
        e->height = I32(c, payload + kLayerTilesHeight);
        // Borrowed: the loader copies no tile words.
        e->cells = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(c.Base()) + payload + kLayerTilesCells);
        AddRead(room, layer, e);
        break;
      }
      case RoomLayerType::Effect:
        if (layer->initialEffectInfo != nullptr) layer->initialEffectInfo->affectsSingleLayerOnly = false;
        break;
      default: break;
    }
  }
}
