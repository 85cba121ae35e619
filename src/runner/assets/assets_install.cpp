// The asset tables' installer.
#include "runner/assets/assets_install.h"

#include "runner/assets/anim_curves.h"
#include "runner/assets/asset_lookup.h"
#include "runner/assets/language.h"
#include "runner/assets/sequence_chunk.h"
#include "runner/assets/sprite_draw.h"
#include "runner/assets/sprites.h"
#include "runner/graphics/effects.h"
#include "runner/world/run/resource_family.h"

namespace {

// A sampler parameter's sprite: frame 0's texture and the sprite's size.
// Vector and skeleton sprites have no page frames.
bool SamplerTexture(int32_t sprite, int64_t* texture, int32_t* width, int32_t* height) {
  const CSprite* s = Sprite_Get(sprite);
  if (s == nullptr || s->kind == eSpriteKind_Vector || s->kind == eSpriteKind_Skeleton) return false;
  *texture = s->GetFrameTPE(0);
  *width = s->width;
  *height = s->height;
  return true;
}

}  // namespace

void Assets_Install() {
  Effects_SpriteHooks().findByName = &Sprite_FindByName;
  Effects_SpriteHooks().samplerTexture = &SamplerTexture;
  Sprites_InstallLoader();
  SpriteDraw_Install();
  Language_InstallLoader();
  Sequences_Install();
  AnimCurves_Install();
  Resource_OfferBuiltins(AssetLookup_Builtins());
}
