// The asset tables' installer.
#include "runner/assets/assets_install.h"

#include "runner/assets/anim_curves.h"
#include "runner/assets/asset_lookup.h"
#include "runner/assets/language.h"
#include "runner/assets/sequence_chunk.h"
#include "runner/assets/sprite_draw.h"
#include "runner/assets/sprites.h"
#include "runner/world/run/resource_family.h"

void Assets_Install() {
  Sprites_InstallLoader();
  SpriteDraw_Install();
  Language_InstallLoader();
  Sequences_Install();
  AnimCurves_Install();
  Resource_OfferBuiltins(AssetLookup_Builtins());
}
