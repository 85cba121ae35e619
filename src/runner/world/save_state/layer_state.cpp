// The layer section of a saved room: each layer with its background,
// tilemap, sprite and tile elements. Instance elements are not kept (the
// instances return to their layers by their layer ids); sequence and
// particle elements are not kept either.
#include <cstring>
#include <unordered_set>

#include "runner/core/memory.h"
#include "runner/script/convert.h"
#include "runner/world/save_state/save_state_internal.h"
#include "runner/world/save_state/state_stream.h"

namespace {

// Generous ceilings; the bytes left bound every count far more tightly.
constexpr int32_t kMaxLayers = 1 << 20;
constexpr int32_t kMaxElements = 1 << 24;

// A script slot: its index, or -1 for a method (or anything not a number).
int32_t ScriptIndexOf(const RValue& value) {
  switch (value.Kind()) {
    case KIND_NUMBER:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
      return RValue_ToInt32(&value);
    default:
      return -1;
  }
}

int32_t CountKind(const CLayer* layer, int32_t kind) {
  int32_t n = 0;
  for (const CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next)
    if (e->kind == kind) ++n;
  return n;
}

bool WriteLayer(StateWriter* w, const CLayer* layer) {
  bool ok = w->WriteI32(layer->id) && w->WriteCString(layer->name != nullptr ? layer->name : "") &&
            w->WriteI32(layer->depth) && w->WriteF32(layer->xOffset) && w->WriteF32(layer->yOffset) &&
            w->WriteF32(layer->hspeed) && w->WriteF32(layer->vspeed) && w->WriteBool(layer->visible) &&
            w->WriteBool(layer->dynamic) && w->WriteI32(ScriptIndexOf(layer->beginScript)) &&
            w->WriteI32(ScriptIndexOf(layer->endScript)) && w->WriteI32(ScriptIndexOf(layer->effect)) &&
            w->WriteI32(layer->shader);

  ok = ok && w->WriteI32(CountKind(layer, eLayerElementType_Background));
  for (const CLayerElement* e = layer->elementsHead; ok && e != nullptr; e = e->next) {
    if (e->kind != eLayerElementType_Background) continue;
    const LayerBackground defaults;
    const auto* element = static_cast<const CLayerBackgroundElement*>(e);
    const LayerBackground& b = element->background != nullptr ? *element->background : defaults;
    ok = w->WriteBool(b.visible) && w->WriteBool(b.foreground) && w->WriteI32(b.sprite) && w->WriteBool(b.htiled) &&
         w->WriteBool(b.vtiled) && w->WriteF32(b.xscale) && w->WriteF32(b.yscale) && w->WriteBool(b.stretch) &&
         w->WriteI32(static_cast<int32_t>(b.blend)) && w->WriteF32(b.alpha) && w->WriteF32(b.imageIndex) &&
         w->WriteF32(b.imageSpeed) && w->WriteI32(b.speedType);
  }

  ok = ok && w->WriteI32(CountKind(layer, eLayerElementType_Tilemap));
  for (const CLayerElement* e = layer->elementsHead; ok && e != nullptr; e = e->next) {
    if (e->kind != eLayerElementType_Tilemap) continue;
    const auto* t = static_cast<const CLayerTilemapElement*>(e);
    const int64_t cellCount = t->cells != nullptr && t->width > 0 && t->height > 0
                                  ? int64_t{t->width} * t->height
                                  : 0;
    // A map without cells is written as an empty one, so the reader's
    // width x height always matches the words that follow.
    ok = w->WriteI32(t->tileset) && w->WriteCString(t->name != nullptr ? t->name : "") && w->WriteF32(t->x) &&
         w->WriteF32(t->y) && w->WriteI32(cellCount > 0 ? t->width : 0) && w->WriteI32(cellCount > 0 ? t->height : 0) &&
         w->WriteF32(t->frame);
    for (int64_t i = 0; ok && i < cellCount; ++i) ok = w->WriteU32(t->cells[i]);
    ok = ok && w->WriteU32(t->mask);
  }

  ok = ok && w->WriteI32(CountKind(layer, eLayerElementType_Sprite));
  for (const CLayerElement* e = layer->elementsHead; ok && e != nullptr; e = e->next) {
    if (e->kind != eLayerElementType_Sprite) continue;
    const auto* s = static_cast<const CLayerSpriteElement*>(e);
    ok = w->WriteI32(s->sprite) && w->WriteF32(s->imageSpeed) && w->WriteI32(s->speedType) &&
         w->WriteF32(s->xscale) && w->WriteF32(s->yscale) && w->WriteF32(s->angle) && w->WriteU32(s->blend) &&
         w->WriteF32(s->alpha) && w->WriteF32(s->x) && w->WriteF32(s->y);
  }

  ok = ok && w->WriteI32(CountKind(layer, eLayerElementType_Tile));
  for (const CLayerElement* e = layer->elementsHead; ok && e != nullptr; e = e->next) {
    if (e->kind != eLayerElementType_Tile) continue;
    const auto* t = static_cast<const CLayerTileElement*>(e);
    ok = w->WriteBool(t->visible) && w->WriteI32(t->sprite) && w->WriteF32(t->x) && w->WriteF32(t->y) &&
         w->WriteI32(t->width) && w->WriteI32(t->height) && w->WriteF32(t->xscale) && w->WriteF32(t->yscale) &&
         w->WriteF32(t->angle) && w->WriteU32(t->blend) && w->WriteF32(t->alpha) && w->WriteI32(t->left) &&
         w->WriteI32(t->top);
  }
  return ok;
}

bool ReadLayer(StateReader* r, SavedLayer* l) {
  if (!r->ReadI32(&l->id) || !r->ReadString(&l->name) || !r->ReadI32(&l->depth) || !r->ReadF32(&l->xOffset) ||
      !r->ReadF32(&l->yOffset) || !r->ReadF32(&l->hspeed) || !r->ReadF32(&l->vspeed) || !r->ReadBool(&l->visible) ||
      !r->ReadBool(&l->dynamic) || !r->ReadI32(&l->beginScript) || !r->ReadI32(&l->endScript) ||
      !r->ReadI32(&l->effect) || !r->ReadI32(&l->shader))
    return false;

  int32_t count = 0;
  if (!r->ReadCount(&count, kMaxElements, 13 * 4)) return false;
  l->backgrounds.resize(static_cast<size_t>(count));
  for (LayerBackground& b : l->backgrounds) {
    int32_t blend = 0;
    if (!r->ReadBool(&b.visible) || !r->ReadBool(&b.foreground) || !r->ReadI32(&b.sprite) || !r->ReadBool(&b.htiled) ||
        !r->ReadBool(&b.vtiled) || !r->ReadF32(&b.xscale) || !r->ReadF32(&b.yscale) || !r->ReadBool(&b.stretch) ||
        !r->ReadI32(&blend) || !r->ReadF32(&b.alpha) || !r->ReadF32(&b.imageIndex) || !r->ReadF32(&b.imageSpeed) ||
        !r->ReadI32(&b.speedType))
      return false;
    b.blend = static_cast<uint32_t>(blend);
  }

  if (!r->ReadCount(&count, kMaxElements, 8 * 4 + 1)) return false;
  l->tilemaps.resize(static_cast<size_t>(count));
  for (SavedTilemap& t : l->tilemaps) {
    if (!r->ReadI32(&t.tileset) || !r->ReadString(&t.name) || !r->ReadF32(&t.x) || !r->ReadF32(&t.y) ||
        !r->ReadI32(&t.width) || !r->ReadI32(&t.height) || !r->ReadF32(&t.frame))
      return false;
    if (t.width < 0 || t.height < 0) return false;
    const int64_t cells = int64_t{t.width} * t.height;
    if (cells * 4 > r->Remaining()) return false;
    t.cells.resize(static_cast<size_t>(cells));
    for (uint32_t& word : t.cells)
      if (!r->ReadU32(&word)) return false;
    if (!r->ReadU32(&t.mask)) return false;
  }

  if (!r->ReadCount(&count, kMaxElements, 10 * 4)) return false;
  l->sprites.resize(static_cast<size_t>(count));
  for (SavedSprite& s : l->sprites) {
    if (!r->ReadI32(&s.sprite) || !r->ReadF32(&s.imageSpeed) || !r->ReadI32(&s.speedType) || !r->ReadF32(&s.xscale) ||
        !r->ReadF32(&s.yscale) || !r->ReadF32(&s.angle) || !r->ReadU32(&s.blend) || !r->ReadF32(&s.alpha) ||
        !r->ReadF32(&s.x) || !r->ReadF32(&s.y))
      return false;
  }

  if (!r->ReadCount(&count, kMaxElements, 13 * 4)) return false;
  l->tiles.resize(static_cast<size_t>(count));
  for (CLayerTileElement& t : l->tiles) {
    if (!r->ReadBool(&t.visible) || !r->ReadI32(&t.sprite) || !r->ReadF32(&t.x) || !r->ReadF32(&t.y) ||
        !r->ReadI32(&t.width) || !r->ReadI32(&t.height) || !r->ReadF32(&t.xscale) || !r->ReadF32(&t.yscale) ||
        !r->ReadF32(&t.angle) || !r->ReadU32(&t.blend) || !r->ReadF32(&t.alpha) || !r->ReadI32(&t.left) ||
        !r->ReadI32(&t.top))
      return false;
  }
  return true;
}

char* CopyText(const std::string& text) {
  auto* copy = static_cast<char*>(MemoryManager::Alloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Tilemap element names are not owned by their elements: a restored name is
// kept here for the rest of the run, once per distinct text.
const char* KeptName(const std::string& text) {
  // Nodes of the set never move, so the texts stay put.
  static auto* kept = new std::unordered_set<std::string>;
  return kept->insert(text).first->c_str();
}

void AddElement(CRoom* room, CLayer* layer, CLayerElement* element) {
  element->id = Layers_NextElementId();
  Room_AddElementToLayer(room, layer, element, true);
}

}  // namespace

bool SaveState_WriteLayers(StateWriter* writer, CRoom* room) {
  int32_t count = 0;
  for (const CLayer* l = Room_FirstLayer(room); l != nullptr; l = l->next) ++count;
  if (!writer->WriteI32(count)) return false;
  for (const CLayer* l = Room_FirstLayer(room); l != nullptr; l = l->next)
    if (!WriteLayer(writer, l)) return false;
  return true;
}

bool SaveState_ReadLayers(StateReader* reader, std::vector<SavedLayer>* out) {
  int32_t count = 0;
  if (!reader->ReadCount(&count, kMaxLayers, 13 * 4 + 1 + 4 * 4)) return false;
  out->resize(static_cast<size_t>(count));
  for (SavedLayer& l : *out)
    if (!ReadLayer(reader, &l)) return false;
  return true;
}

void SaveState_BuildLayers(CRoom* room, const std::vector<SavedLayer>& layers) {
  for (const SavedLayer& s : layers) {
    CLayer* layer = LayerPool_TakeLayer();
    layer->id = s.id;
    layer->name = CopyText(s.name);
    layer->depth = s.depth;
    layer->xOffset = s.xOffset;
    layer->yOffset = s.yOffset;
    layer->hspeed = s.hspeed;
    layer->vspeed = s.vspeed;
    layer->visible = s.visible;
    layer->dynamic = s.dynamic;
    layer->beginScript = Layer_RealValue(s.beginScript);
    layer->endScript = Layer_RealValue(s.endScript);
    layer->effect = s.effect < 0 ? Layer_UndefinedValue() : Layer_RealValue(s.effect);
    layer->shader = s.shader;
    Layer_NoteMaxLayerId(s.id);
    Room_InsertLayer(room, layer);

    for (const LayerBackground& b : s.backgrounds) {
      CLayerBackgroundElement* e = BackgroundElement_New();
      e->background = new LayerBackground(b);
      AddElement(room, layer, e);
    }
    for (const SavedTilemap& t : s.tilemaps) {
      CLayerTilemapElement* e = TilemapElement_New();
      e->tileset = t.tileset;
      e->name = KeptName(t.name);
      e->x = t.x;
      e->y = t.y;
      e->width = t.width;
      e->height = t.height;
      e->frame = t.frame;
      e->mask = t.mask;
      if (!t.cells.empty()) {
        e->cells = static_cast<uint32_t*>(MemoryManager::Alloc(t.cells.size() * sizeof(uint32_t)));
        std::memcpy(e->cells, t.cells.data(), t.cells.size() * sizeof(uint32_t));
      }
      AddElement(room, layer, e);
    }
    for (const SavedSprite& s2 : s.sprites) {
      CLayerSpriteElement* e = SpriteElement_New();
      e->sprite = s2.sprite;
      e->imageSpeed = s2.imageSpeed;
      e->speedType = s2.speedType;
      e->xscale = s2.xscale;
      e->yscale = s2.yscale;
      e->angle = s2.angle;
      e->blend = s2.blend;
      e->alpha = s2.alpha;
      e->x = s2.x;
      e->y = s2.y;
      AddElement(room, layer, e);
    }
    for (const CLayerTileElement& t : s.tiles) {
      CLayerTileElement* e = TileElement_New();
      e->visible = t.visible;
      e->sprite = t.sprite;
      e->x = t.x;
      e->y = t.y;
      e->width = t.width;
      e->height = t.height;
      e->xscale = t.xscale;
      e->yscale = t.yscale;
      e->angle = t.angle;
      e->blend = t.blend;
      e->alpha = t.alpha;
      e->left = t.left;
      e->top = t.top;
      AddElement(room, layer, e);
    }
  }
}
