// A whole data-file load with the graphics chunk readers (see
// graphics_datafile_check.h).
#include "runner/graphics/graphics_datafile_check.h"

#include "runner/graphics/effects.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/texture_groups.h"
#include "runner/graphics/texture_table.h"
#include "runner/world/datafile/game_file_check.h"
#include "runner/world/files/background_table.h"

namespace {

// The graphics chunk readers, as the graphics installer adds them.
void InstallGraphicsLoaders() {
  Textures_InstallLoader();
  TextureGroups_Install();
  Effects_InstallLoader();
  Shaders_InstallLoader();
}

}  // namespace

GameFileStatus Graphics_CheckDataFileBytes(const uint8_t* data, size_t size) {
  const GameFileStatus status = GameFile_CheckBytes(data, size, &InstallGraphicsLoaders);
  // The load's reset forgot the file's pages; their entries and every
  // record that pointed into the image go too.
  Texture_FreeAll();
  BackgroundTable_FreeAll();
  TextureGroups_Clear();
  g_EffectsManager.Descriptions().Clear();
  Shader_Clear();
  return status;
}
