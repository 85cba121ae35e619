// The asset tables' installer.
#include "runner/assets/assets_install.h"

#include "runner/assets/sprite_draw.h"
#include "runner/assets/sprites.h"

void Assets_Install() {
  Sprites_InstallLoader();
  SpriteDraw_Install();
}
