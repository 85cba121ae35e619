// A whole data-file load with the asset chunk readers (see
// assets_datafile_check.h).
#include "runner/assets/assets_datafile_check.h"

#include "runner/assets/anim_curves.h"
#include "runner/assets/language.h"
#include "runner/assets/sequence_chunk.h"
#include "runner/assets/sprites.h"
#include "runner/graphics/effects.h"
#include "runner/graphics/texture_groups.h"
#include "runner/graphics/texture_table.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/datafile/game_file_check.h"
#include "runner/world/files/background_table.h"

namespace {

// The chunk readers the graphics and asset installers add.
void InstallAssetLoaders() {
  Textures_InstallLoader();
  TextureGroups_Install();
  Sprites_InstallLoader();
  Language_InstallLoader();
  Sequences_Install();
  AnimCurves_Install();
  Effects_InstallLoader();
}

}  // namespace

GameFileStatus Assets_CheckDataFileBytes(const uint8_t* data, size_t size) {
  const GameFileStatus status = GameFile_CheckBytes(data, size, &InstallAssetLoaders);
  // Sprites point into the image, which is gone.
  Sprite_DestroyAll();
  Language_Free();
  CollisionSprite_Clear();
  Texture_FreeAll();
  BackgroundTable_FreeAll();
  TextureGroups_Clear();
  g_EffectsManager.Descriptions().Clear();
  return status;
}
