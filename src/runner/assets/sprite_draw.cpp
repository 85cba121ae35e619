// The sprite drawing operations: frame choice, culling against the view and
// the hand-over of a frame to texture drawing, plus draw_sprite,
// draw_sprite_ext and the hooks through which instances, layer elements,
// backgrounds and sprite fonts draw sprites.
#include "runner/assets/sprite_draw.h"

#include <algorithm>
#include <cmath>

#include "runner/assets/sprites.h"
#include "runner/core/console.h"
#include "runner/core/zq_assert.h"
#include "runner/graphics/fonts.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/layer_draw.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/room_draw.h"
#include "runner/graphics/texture_draw.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/instance.h"
#include "runner/script/rvalue.h"
#include "runner/world/layers/layers.h"
#include "runner/world/rooms/room.h"
#include "runner/world/rooms/sprite_playback.h"
#include "runner/world/run/runner.h"

namespace {

constexpr float kDegToRad = 3.1415927f / 180.0f;
constexpr uint32_t kWhite = 0xFFFFFFu;

// A whole number wrapped into [0, count): negative ones count back from the
// last frame. Values too large for an index (or not finite) still wrap, in
// double precision, instead of overflowing the conversion.
int32_t WrapWhole(double whole, int32_t count) {
  if (!std::isfinite(whole)) return 0;
  double r = std::fmod(whole, static_cast<double>(count));
  if (r < 0.0) r += count;
  const auto index = static_cast<int32_t>(r);
  return index < count ? index : count - 1;
}
int32_t FloorIndex(float frame, int32_t count) { return WrapWhole(std::floor(static_cast<double>(frame)), count); }
int32_t TruncIndex(float frame, int32_t count) { return WrapWhole(std::trunc(static_cast<double>(frame)), count); }
int32_t WrapIndex(int32_t frame, int32_t count) {
  const int32_t r = frame % count;
  return r < 0 ? r + count : r;
}

bool NineSliceOn(const CSprite* s) { return s->nineSlice != nullptr && s->nineSlice->enabled; }

bool Visible(float x, float y, float radius) {
  return Draw_CullingOff() || Sprite_IsSphereVisible(x, y, Draw_GetDepth(), radius);
}

void Failed(const CSprite* s, const char* code) {
  DebugConsole_Printf("Error attempting to draw sprite %s%s\n", code, s->name != nullptr ? s->name : "");
}

// The frame's page entry, or null when the sprite's frames are texture ids.
TPageEntry* EntryOf(const CSprite* s, int32_t index) { return s->frames != nullptr ? s->frames[index] : nullptr; }
int32_t TextureOf(const CSprite* s, int32_t index) {
  return s->textures != nullptr && index < s->textureCount ? s->textures[index] : -1;
}

// The transformed bitmap path shared by the frame-drawing operations.
void DrawBitmap(const CSprite* s, int32_t index, float ox, float oy, float x, float y, float xscale, float yscale,
                float angleRadians, uint32_t colour, float alpha, const char* tpeCode, const char* idCode) {
  if (s->frames != nullptr) {
    if (!GR_Texture_DrawTPE(EntryOf(s, index), ox, oy, x, y, xscale, yscale, angleRadians, colour, alpha))
      Failed(s, tpeCode);
  } else if (!GR_Texture_Draw(TextureOf(s, index), ox, oy, x, y, xscale, yscale, angleRadians, colour, alpha)) {
    Failed(s, idCode);
  }
}

void DrawBitmapSimple(const CSprite* s, int32_t index, float x, float y, const char* tpeCode, const char* idCode) {
  const float left = x - static_cast<float>(s->originX), top = y - static_cast<float>(s->originY);
  if (s->frames != nullptr) {
    if (!GR_Texture_DrawSimpleTPE(EntryOf(s, index), left, top)) Failed(s, tpeCode);
  } else if (!GR_Texture_DrawSimple(TextureOf(s, index), left, top)) {
    Failed(s, idCode);
  }
}

// The runtime error of the operations that cannot draw nine slices; true
// when the sprite has them on (nothing is drawn then).
bool RefuseNineSlice(const CSprite* s) {
  if (!NineSliceOn(s)) return false;
  Error_Report("This function can't be used to draw sprites that have nine-slice drawing enabled");
  return true;
}

float LargerScale(float xscale, float yscale) { return std::max(std::fabs(xscale), std::fabs(yscale)); }

}  // namespace

bool Sprite_IsSphereVisible(float x, float y, float z, float radius) {
  // The point and radius move with the world transform; the view's cull
  // rectangle is in room coordinates.
  const float* m = Matrix_Ref(MATRIX_WORLD).m;
  const float wx = x * m[0] + y * m[4] + z * m[8] + m[12];
  const float wy = x * m[1] + y * m[5] + z * m[9] + m[13];
  float scale = 0.0f;
  for (int row = 0; row < 3; ++row) {
    const float* r = m + row * 4;
    scale = std::max(scale, std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]));
  }
  const float rr = radius * scale;
  const CullRect cull = View_GetCullRect();
  // NaN positions fail every comparison and count as not visible.
  return wx + rr >= cull.left && wx - rr <= cull.right && wy + rr >= cull.top && wy - rr <= cull.bottom;
}

// --- The operations -------------------------------------------------------------------------------------

// Vector and skeleton sprites have no drawable data in this runner yet: their
// paths draw nothing. Nine-slice settings are read, but their slices are not
// drawn yet; such a sprite draws its whole frame scaled.

void CSprite::Draw(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha) const {
  if (frameCount <= 0 || (hasSequence && frame < 0.0f)) return;
  const int32_t index = FloorIndex(frame, frameCount);
  if (kind != eSpriteKind_Skeleton &&
      !Visible(x, y, static_cast<float>(boundingRadius) * LargerScale(xscale, yscale)))
    return;
  if (kind != eSpriteKind_Bitmap) return;
  DrawBitmap(this, index, static_cast<float>(originX), static_cast<float>(originY), x, y, xscale, yscale,
             angle * kDegToRad, colour, alpha, "", "");
}

void CSprite::DrawInstance(CInstance* instance) const {
  ZQ_ASSERT(instance != nullptr, "an instance to draw");
  if (frameCount <= 0) return;
  const int32_t index = TruncIndex(instance->GetImageIndex(), frameCount);
  const float xs = instance->i_imagescalex, ys = instance->i_imagescaley;
  if (kind != eSpriteKind_Skeleton &&
      !Visible(instance->x, instance->y, static_cast<float>(boundingRadius) * LargerScale(xs, ys)))
    return;
  if (kind != eSpriteKind_Bitmap) return;
  DrawBitmap(this, index, static_cast<float>(originX), static_cast<float>(originY), instance->x, instance->y, xs, ys,
             instance->i_imageangle * kDegToRad, instance->i_imageblend, instance->i_imagealpha, "(3) ", "(4) ");
}

void CSprite::DrawSimple(float frame, float x, float y) const {
  if (frameCount <= 0 || (hasSequence && frame < 0.0f)) return;
  const int32_t index = TruncIndex(frame, frameCount);
  if (kind != eSpriteKind_Skeleton && !Visible(x, y, static_cast<float>(boundingRadius))) return;
  if (kind != eSpriteKind_Bitmap) return;
  if (NineSliceOn(this)) {
    // Nine slices draw with alpha 1, not the draw alpha.
    DrawBitmap(this, index, static_cast<float>(originX), static_cast<float>(originY), x, y, 1.0f, 1.0f, 0.0f,
               kWhite, 1.0f, "(7) ", "(6) ");
    return;
  }
  DrawBitmapSimple(this, index, x, y, "(7) ", "(6) ");
}

void CSprite::DrawInstanceSimple(CInstance* instance) const {
  ZQ_ASSERT(instance != nullptr, "an instance to draw");
  // The view test comes before the frame count here.
  if (kind != eSpriteKind_Skeleton && !Visible(instance->x, instance->y, static_cast<float>(boundingRadius))) return;
  if (frameCount <= 0 || kind != eSpriteKind_Bitmap) return;
  const float f = instance->GetImageIndex();
  if (NineSliceOn(this)) {
    // The nine-slice path wraps the float frame first: -0.5 of 3 frames is 2.
    const int32_t index = TruncIndex(Float_WrapMod(f, static_cast<float>(frameCount)), frameCount);
    DrawBitmap(this, index, static_cast<float>(originX), static_cast<float>(originY), instance->x, instance->y, 1.0f,
               1.0f, 0.0f, kWhite, 1.0f, "(9) ", "(8) ");
    return;
  }
  DrawBitmapSimple(this, TruncIndex(f, frameCount), instance->x, instance->y, "(9) ", "(8) ");
}

void CSprite::DrawStretched(int32_t frame, float x, float y, float w, float h, uint32_t colour, float alpha) const {
  if (frameCount <= 0 || (hasSequence && frame < 0)) return;
  if (!(w > 0.0f) || !(h > 0.0f) || width <= 0 || height <= 0) return;
  if (kind != eSpriteKind_Bitmap) return;
  const int32_t index = WrapIndex(frame, frameCount);
  DrawBitmap(this, index, 0.0f, 0.0f, x, y, w / static_cast<float>(width), h / static_cast<float>(height), 0.0f,
             colour, alpha, "(10) ", "(11) ");
}

void CSprite::DrawPart(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                       float yscale, uint32_t colour, float alpha) const {
  if (frameCount <= 0 || (hasSequence && frame < 0) || kind != eSpriteKind_Bitmap || RefuseNineSlice(this)) return;
  const int32_t index = WrapIndex(frame, frameCount);
  if (frames != nullptr) {
    if (!GR_Texture_DrawPartTPE(EntryOf(this, index), left, top, w, h, x, y, xscale, yscale, 0.0f, colour, alpha))
      Failed(this, "(12) ");
  } else if (!GR_Texture_DrawPart(TextureOf(this, index), left, top, w, h, x, y, xscale, yscale, 0.0f, colour,
                                  alpha)) {
    Failed(this, "(13) ");
  }
}

void CSprite::DrawGeneral(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                          float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          float alpha) const {
  if (frameCount <= 0 || (hasSequence && frame < 0) || kind != eSpriteKind_Bitmap) return;
  // The part's centre and half-diagonal: a rotated part crossing the view
  // edge is still drawn.
  const float F = w * xscale, G = h * yscale;
  const auto radians = static_cast<float>(static_cast<double>(angle) * 3.141592653589793 / 180.0);
  const float c = std::cos(radians), s = std::sin(radians);
  if (!Visible(x + 0.5f * (F * c + G * s), y + 0.5f * (G * c - F * s), 0.5f * std::sqrt(F * F + G * G))) return;
  if (RefuseNineSlice(this)) return;
  const int32_t index = WrapIndex(frame, frameCount);
  const float a = angle * kDegToRad;
  if (frames != nullptr) {
    if (!GR_Texture_DrawGeneralTPE(EntryOf(this, index), left, top, w, h, x, y, xscale, yscale, a, c1, c2, c3, c4,
                                   alpha))
      Failed(this, "(14) ");
  } else if (!GR_Texture_DrawGeneral(TextureOf(this, index), left, top, w, h, x, y, xscale, yscale, a, c1, c2, c3,
                                     c4, alpha)) {
    Failed(this, "(15) ");
  }
}

void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha) const {
  if (frameCount <= 0 || (hasSequence && frame < 0) || kind != eSpriteKind_Bitmap || RefuseNineSlice(this) ||
      frames == nullptr)
    return;
  const int32_t index = WrapIndex(frame, frameCount);
  if (!GR_Texture_DrawPosTPE(EntryOf(this, index), x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha)) Failed(this, "(5) ");
}

void CSprite::DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                        float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                        float alpha) const {
  if (frameCount <= 0 || (hasSequence && frame < 0) || kind != eSpriteKind_Bitmap || RefuseNineSlice(this)) return;
  const int32_t index = WrapIndex(frame, frameCount);
  const float ox = static_cast<float>(originX), oy = static_cast<float>(originY);
  if (frames != nullptr) {
    if (!GR_Texture_DrawTiledTPE(EntryOf(this, index), ox, oy, x, y, xscale, yscale, tileX, tileY, colour, alpha))
      Failed(this, "(16) ");
  } else if (!GR_Texture_DrawTiled(TextureOf(this, index), ox, oy, x, y, xscale, yscale, tileX, tileY, areaLeft,
                                   areaTop, areaWidth, areaHeight, colour, alpha)) {
    Failed(this, "(17) ");
  }
}

// --- Built-ins ---------------------------------------------------------------------------------------------

namespace {

// The frame argument of draw_sprite and draw_sprite_ext: -1 (within the
// comparison epsilon) is the calling instance's own image_index.
float FrameArgument(CInstance* self, RValue* args, int index) {
  const float frame = Arg_GetFloat(args, index);
  if (self != nullptr && std::fabs(static_cast<double>(frame) + 1.0) < Compare_GetEpsilon())
    return self->GetImageIndex();
  return frame;
}

const CSprite* SpriteArgument(RValue* args) {
  const int32_t index = Arg_GetInt32(args, 0);
  if (!Sprite_Exists(index)) {
    Error_Report("Trying to draw non-existing sprite.");
    return nullptr;
  }
  return Sprite_Get(index);
}

ZQ_BUILTIN(F_DrawSprite) {
  (void)result;
  (void)other;
  builtin::FixedArgs<4> a(args, argc);
  if (const CSprite* s = SpriteArgument(a.get()))
    s->DrawSimple(FrameArgument(self, a.get(), 1), Arg_GetFloat(a.get(), 2), Arg_GetFloat(a.get(), 3));
}

ZQ_BUILTIN(F_DrawSpriteExt) {
  (void)result;
  (void)other;
  builtin::FixedArgs<9> a(args, argc);
  if (const CSprite* s = SpriteArgument(a.get()))
    s->Draw(FrameArgument(self, a.get(), 1), Arg_GetFloat(a.get(), 2), Arg_GetFloat(a.get(), 3),
            Arg_GetFloat(a.get(), 4), Arg_GetFloat(a.get(), 5), Arg_GetFloat(a.get(), 6),
            static_cast<uint32_t>(Arg_GetInt32(a.get(), 7)) & 0xFFFFFFu, Arg_GetFloat(a.get(), 8));
}

const BuiltinDef kSpriteDrawFunctions[] = {
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
};

// --- Hooks -------------------------------------------------------------------------------------------------

bool Exists(int32_t sprite) { return Sprite_Exists(sprite); }

void DrawInstanceHook(CInstance* instance) {
  const CSprite* s = Sprite_Get(instance->i_spriteindex);
  if (s == nullptr) return;
  if ((instance->m_Instflags & INSTANCE_UNTRANSFORMED) != 0) s->DrawInstanceSimple(instance);
  else s->DrawInstance(instance);
}

void DrawHook(int32_t sprite, float frame, float x, float y, float xscale, float yscale, float angle,
              uint32_t colour, float alpha) {
  if (const CSprite* s = Sprite_Get(sprite)) s->Draw(frame, x, y, xscale, yscale, angle, colour, alpha);
}

void FontDrawHook(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                  uint32_t colour, float alpha) {
  DrawHook(sprite, static_cast<float>(frame), x, y, xscale, yscale, angle, colour, alpha);
}

void DrawPartHook(int32_t sprite, int32_t frame, float left, float top, float width, float height, float x, float y,
                  float xscale, float yscale, uint32_t colour, float alpha) {
  if (const CSprite* s = Sprite_Get(sprite))
    s->DrawPart(frame, left, top, width, height, x, y, xscale, yscale, colour, alpha);
}

void DrawGeneralHook(int32_t sprite, int32_t frame, float left, float top, float width, float height, float x,
                     float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float alpha) {
  if (const CSprite* s = Sprite_Get(sprite))
    s->DrawGeneral(frame, left, top, width, height, x, y, xscale, yscale, angle, c1, c2, c3, c4, alpha);
}

bool DrawBackgroundHook(const LayerBackground* bg, float x, float y, const CullRect& cull) {
  CSprite* s = Sprite_Get(bg->sprite);
  if (s == nullptr) return false;
  float xscale = bg->xscale, yscale = bg->yscale;
  const CRoom* room = Room_Current();
  // A sprite without a width or height keeps the record's scale on that axis.
  if (bg->stretch && room != nullptr) {
    if (s->width > 0) xscale = static_cast<float>(room->width) / static_cast<float>(s->width);
    if (s->height > 0) yscale = static_cast<float>(room->height) / static_cast<float>(s->height);
  }
  if (NineSliceOn(s)) {
    Error_Report("Background can't draw sprites that have nine-slice drawing enabled\n");
    return true;
  }
  // Backgrounds tile from their top-left corner whatever the sprite's origin.
  const int32_t ox = s->originX, oy = s->originY;
  s->originX = s->originY = 0;
  s->DrawTiled(Double_ToInt32Saturating(bg->imageIndex), x, y, xscale, yscale, bg->htiled, bg->vtiled, cull.left,
               cull.top, cull.right - cull.left, cull.bottom - cull.top, bg->blend, bg->alpha);
  s->originX = ox;
  s->originY = oy;
  return true;
}

bool PlaybackHook(int32_t sprite, float* speed, int32_t* speedType) {
  const CSprite* s = Sprite_Get(sprite);
  if (s == nullptr) return false;
  *speed = s->playbackSpeed;
  *speedType = s->playbackSpeedType;
  return true;
}

}  // namespace

void Register_SpriteDrawFunctions() { Builtin_RegisterTable(kSpriteDrawFunctions); }

void SpriteDraw_Install() {
  LayerSpriteHooks& layers = Layer_SpriteHooks();
  layers.exists = &Exists;
  layers.drawInstance = &DrawInstanceHook;
  layers.draw = &DrawHook;
  layers.drawPart = &DrawPartHook;
  layers.drawBackground = &DrawBackgroundHook;
  Font_SpriteHooks().draw = &FontDrawHook;
  Font_SpriteHooks().drawGeneral = &DrawGeneralHook;
  SpritePlayback_Hooks().playback = &PlaybackHook;
  Runner_AddFamilyRegistration("Graphic..", &Register_SpriteDrawFunctions);
}
