// Background and tileset records: textures and page entries (see background.h).
#include "runner/graphics/background.h"

#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/texture_table.h"
#include "runner/world/files/background_table.h"

void CBackground::Clear() {
  bitmap = nullptr;
  width = height = 0;
  transparent = smooth = preload = false;
  if (ownsTPE) {
    TPageEntry_Unregister(tpe);
    delete tpe;
  }
  tpe = nullptr;
  ownsTPE = false;
  if (texture >= 0) Texture_FreeGPU(texture);
  texture = -1;
  tileWidth = tileHeight = tileSeparatorX = tileSeparatorY = tileColumns = framesPerTile = tileCount = 0;
  frameLength = 0;
  frames = nullptr;
}

void CBackground::CreateTexture() {
  if (texture >= 0) Texture_FreeGPU(texture);
  // Only records given a bitmap at run time get a texture of their own; a
  // data-file record draws from its page entry.
  texture = -1;
}

void CBackground::MakeOwnTPE() {
  if (tpe && !ownsTPE) return;
  if (ownsTPE) {
    TPageEntry_Unregister(tpe);
    delete tpe;
    tpe = nullptr;
    ownsTPE = false;
  }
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
