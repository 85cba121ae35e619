// The sprite record's own operations and the sprite table.
#include "runner/assets/sprites.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/graphics/bitmap32.h"
#include "runner/graphics/texture_table.h"
#include "runner/assets/sequence_model.h"
#include "runner/script/gc.h"
#include "runner/script/variable_names.h"

namespace {

struct SpriteTable {
  std::vector<CSprite*> sprites;
  std::vector<char*> names;  // owned, null where no sprite was loaded
  NameMap nameMap;  // keys are the map's own copies
};

SpriteTable& Table() {
  static SpriteTable table;
  return table;
}

char* CopyText(const char* text) {
  const size_t n = std::strlen(text);
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

CSprite::CSprite() = default;

CSprite::~CSprite() { Clear(); }

void CSprite::Clear() {
  if (sequence != nullptr) GC_RemoveFromGlobalContainer(sequence);
  sequence = nullptr;
  if (ownsFrames && frames) {
    for (int32_t i = 0; i < ownedFrameCount; ++i) {
      TPageEntry_Unregister(frames[i]);
      delete frames[i];
    }
    ownedFrameCount = 0;
    ownsFrames = false;
  }
  delete[] frames;
  frames = nullptr;
  for (int32_t i = 0; i < bitmapCount; ++i) delete bitmaps[i];
  delete[] bitmaps;
  bitmaps = nullptr;
  FreeTextures();
  delete[] textures;
  textures = nullptr;
  FreeMasks();
  delete nineSlice;
  nineSlice = nullptr;
  bitmapCount = textureCount = frameCount = 0;
  bbox = SpriteRect{};
  width = height = 1;
  originX = originY = 0;
  removeBackground = true;
  smooth = false;
  preload = true;
  bboxMode = 0;
  collisionKind = 1;
  name = nullptr;
  index = 0;
  kind = eSpriteKind_Bitmap;
  hasSequence = false;
}

void CSprite::FreeTextures() {
  for (int32_t i = 0; i < textureCount; ++i) {
    if (textures[i] >= 0) Texture_FreeGPU(textures[i]);
    textures[i] = -1;
  }
}

void CSprite::FreeMasks() {
  if (!ownsRuntimeMasks) return;
  for (int32_t i = 0; i < runtimeMaskCount; ++i) delete[] runtimeMasks[i].data;
  delete[] runtimeMasks;
  runtimeMasks = nullptr;
  runtimeMaskCount = 0;
  ownsRuntimeMasks = false;
}

void CSprite::ComputeBoundingRadius() {
  const float ox = static_cast<float>(originX), oy = static_cast<float>(originY);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float d[4] = {std::sqrt(ox * ox + oy * oy), std::sqrt((w - ox) * (w - ox) + oy * oy),
                      std::sqrt(ox * ox + (h - oy) * (h - oy)), std::sqrt((w - ox) * (w - ox) + (h - oy) * (h - oy))};
  int32_t best = 0;
  for (float v : d) best = std::max(best, static_cast<int32_t>(std::ceil(v)));
  boundingRadius = best;
}

namespace {
int32_t WrapFrame(int32_t frame, int32_t count) {
  int32_t f = frame % count;
  return f < 0 ? f + count : f;
}
}  // namespace

TPageEntry* CSprite::FrameEntry(int32_t frame) const {
  if (kind == eSpriteKind_Vector || frameCount <= 0 || !frames) return nullptr;
  return frames[WrapFrame(frame, frameCount)];
}

int64_t CSprite::GetFrameTPE(int32_t frame) const {
  if (kind == eSpriteKind_Vector || frameCount <= 0) return -1;
  const int32_t f = WrapFrame(frame, frameCount);
  if (frames) return TextureValue_FromTPE(frames[f]);
  if (textures && f < textureCount) return textures[f];
  return -1;
}

SpriteRect CSprite::GetFrameContentRect(int32_t frame) const {
  if (frame < 0 || frame >= frameCount || !frames || !frames[frame]) return SpriteRect{};
  const TPageEntry* e = frames[frame];
  return SpriteRect{static_cast<float>(e->xOffset), static_cast<float>(e->yOffset),
                    static_cast<float>(e->xOffset + e->width), static_cast<float>(e->yOffset + e->height)};
}

float Float_WrapMod(float value, float period) {
  if (period <= 0.0f || (value >= 0.0f && value < period)) return value;
  return std::fmod(std::fmod(value, period) + period, period);
}

// --- The table

int32_t Sprite_Count() { return static_cast<int32_t>(Table().sprites.size()); }

CSprite* Sprite_Get(int32_t index) {
  const SpriteTable& t = Table();
  if (index < 0 || index >= static_cast<int32_t>(t.sprites.size())) return nullptr;
  return t.sprites[static_cast<size_t>(index)];
}

bool Sprite_Exists(int32_t index) { return Sprite_Get(index) != nullptr; }

int32_t Sprite_FindByName(const char* name) {
  if (!name) return -1;
  const NameMap::Entry* e = Table().nameMap.Find(name);
  return e ? e->value : -1;
}

const char* Sprite_GetName(int32_t index) {
  if (!Sprite_Exists(index)) return "<undefined>";
  const char* n = Table().names[static_cast<size_t>(index)];
  return n ? n : "<undefined>";
}

int32_t Sprite_CountExisting() {
  int32_t n = 0;
  for (const CSprite* s : Table().sprites) n += s != nullptr ? 1 : 0;
  return n;
}

namespace sprite_detail {
// Stores a sprite (or null) into slot i, the table taking the sprite and a
// copy of the name; earlier contents of the slot are freed.
void StoreSlot(int32_t i, CSprite* sprite, const char* name) {
  SpriteTable& t = Table();
  const size_t at = static_cast<size_t>(i);
  if (at >= t.sprites.size()) {
    t.sprites.resize(at + 1, nullptr);
    t.names.resize(at + 1, nullptr);
  }
  delete t.sprites[at];
  delete[] t.names[at];
  t.sprites[at] = sprite;
  t.names[at] = sprite && name ? CopyText(name) : nullptr;
  if (sprite) {
    sprite->index = i;
    sprite->name = t.names[at];
    if (t.names[at]) t.nameMap.Insert(t.names[at], i);
  }
}

void ReserveSlots(int32_t count) {
  SpriteTable& t = Table();
  t.sprites.resize(static_cast<size_t>(count), nullptr);
  t.names.resize(static_cast<size_t>(count), nullptr);
}
}  // namespace sprite_detail

int32_t Sprite_Append(CSprite* sprite, const char* name) {
  const int32_t i = Sprite_Count();
  sprite_detail::StoreSlot(i, sprite, name);
  return i;
}

void Sprite_FreeAll() {
  SpriteTable& t = Table();
  for (char* n : t.names) delete[] n;
  t.names.clear();
  for (CSprite* s : t.sprites) {
    if (!s) continue;
    s->FreeTextures();
    delete s;
  }
  t.sprites.clear();
}

void Sprite_DestroyAll() {
  Sprite_FreeAll();
  Table().nameMap.Free();
}
