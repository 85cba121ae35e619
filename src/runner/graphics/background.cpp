// Background and tileset records: textures and page entries (see background.h).
#include "runner/graphics/background.h"

#include <cstdint>

#include "runner/graphics/bitmap32.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/texture_table.h"
#include "runner/world/files/background_table.h"

namespace {

void FreeOwnedTPE(CBackground* record) {
  if (record->ownsTPE) {
    TPageEntry_Unregister(record->tpe);
    delete record->tpe;
    record->tpe = nullptr;
  }
  record->ownsTPE = false;
}

int16_t PageSide(int32_t side) { return static_cast<int16_t>(side < INT16_MAX ? side : INT16_MAX); }

}  // namespace

int32_t Texture_CreateFromBitmap(const CBitmap32* bitmap) {
  if (!bitmap || !bitmap->valid || bitmap->width <= 0 || bitmap->height <= 0) return -1;
  const uint64_t bytes = static_cast<uint64_t>(bitmap->width) * static_cast<uint64_t>(bitmap->height) * 4;
  if (bitmap->pixels.size() != bytes || bytes > UINT32_MAX) return -1;
  return Texture_CreateFromPixels(bitmap->width, bitmap->height, bitmap->pixels.data(), static_cast<uint32_t>(bytes),
                                  TEXFMT_RGBA8);
}

void CBackground::Clear() {
  delete bitmap;
  bitmap = nullptr;
  width = height = 0;
  transparent = smooth = preload = false;
  FreeOwnedTPE(this);
  tpe = nullptr;
  if (texture >= 0) Texture_FreeGPU(texture);
  texture = -1;
  tileWidth = tileHeight = tileSeparatorX = tileSeparatorY = tileColumns = framesPerTile = tileCount = 0;
  frameLength = 0;
  frames = nullptr;
}

void CBackground::CreateTexture() {
  if (texture >= 0) Texture_FreeGPU(texture);
  // Only records given a bitmap get a texture of their own; a data-file
  // record draws from its page entry.
  texture = Texture_CreateFromBitmap(bitmap);
  if (texture >= 0 && preload) Texture_Preload(texture);
}

void CBackground::MakeOwnTPE() {
  if (tpe && !ownsTPE) return;
  FreeOwnedTPE(this);
  if (!bitmap) return;
  auto* own = new TPageEntry{};
  own->width = own->targetWidth = own->fullWidth = PageSide(bitmap->width);
  own->height = own->targetHeight = own->fullHeight = PageSide(bitmap->height);
  own->texture = static_cast<int16_t>(texture);
  tpe = own;
  ownsTPE = true;
  TPageEntry_Register(own);
}

int64_t CBackground::GetTPE() const { return tpe ? TextureValue_FromTPE(tpe) : texture; }

CBackground* Background_Get(int32_t index) {
  const BackgroundTable& table = Background_Table();
  return index >= 0 && index < table.count && table.records ? table.records[index] : nullptr;
}
bool Background_Exists(int32_t index) { return Background_Get(index) != nullptr; }

void Background_InitTextures() {
  const BackgroundTable& table = Background_Table();
  for (int32_t i = 0; i < table.count; ++i) {
    if (CBackground* record = table.records[i]) {
      record->CreateTexture();
      record->MakeOwnTPE();
    }
  }
}
