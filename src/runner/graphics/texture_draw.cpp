// Texture drawing (see texture_draw.h): every member turns its arguments into
// corners and texture coordinates and writes quads into the vertex batch.
#include "runner/graphics/texture_draw.h"

#include <cmath>

#include "runner/graphics/frame.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/world/datafile/game_file.h"

namespace {

constexpr float kPlainAngleThreshold = 0.001f;
constexpr float kGeneralAngleThreshold = 0.0001f;
constexpr float kTiledScaleMin = 0.0001f;
constexpr int32_t kMaxBatchVertices = 16384;

struct Corners {
  float x[4], y[4];  // top-left, top-right, bottom-right, bottom-left
};

// The rectangle (left, top)-(right, bottom) relative to the anchor (x, y),
// rotated about the anchor when the angle is large enough.
Corners Place(float x, float y, float left, float top, float right, float bottom, float angle, float threshold) {
  const float dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
  Corners c;
  if (std::fabs(angle) < threshold) {
    for (int i = 0; i < 4; ++i) {
      c.x[i] = x + dx[i];
      c.y[i] = y + dy[i];
    }
    return c;
  }
  const float s = std::sin(angle), k = std::cos(angle);
  for (int i = 0; i < 4; ++i) {
    c.x[i] = x + dx[i] * k + dy[i] * s;
    c.y[i] = y - dx[i] * s + dy[i] * k;
  }
  return c;
}

void WriteQuad(GPUTexture* texture, const Corners& c, float u0, float v0, float u1, float v1, const uint32_t colours[4]) {
  auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, texture, VF_UV_COLOUR_POSITION, 6));
  if (!v) return;
  const float z = Draw_GetDepth();
  const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
  for (int i = 0; i < 6; ++i) {
    const int k = kOrder[i];
    v[i] = Vertex24{us[k], vs[k], colours[k], c.x[k], c.y[k], z};
  }
}

// The entry of a texture id, loaded: members for ids draw nothing before.
TexturePage* LoadedPage(int32_t id) {
  if (!Texture_EnsureLoaded(id, false, false, false, true)) return nullptr;
  return Texture_Get(id, false, false, false, true);
}

// The page a TPE lies on (the fallback's texture while it loads).
TexturePage* PageOf(const TPageEntry* tpe) {
  return tpe ? Texture_Get(tpe->texture, false, false, false, true) : nullptr;
}

uint32_t RoundedAlphaColour(uint32_t colour, float alpha) { return Texture_PackColour(colour, alpha, true); }

}  // namespace

uint32_t Texture_PackColour(uint32_t colour, float alpha, bool roundAlpha) {
  float a = alpha * 255.0f;
  int32_t byte;
  if (!std::isfinite(a)) {
    byte = a > 0 ? 255 : 0;
  } else if (roundAlpha) {
    a = a < 0.0f ? 0.0f : (a > 255.0f ? 255.0f : a);
    byte = static_cast<int32_t>(std::nearbyint(a));
  } else {
    byte = a >= 255.0f ? 255 : (a <= 0.0f ? 0 : static_cast<int32_t>(a));
  }
  return static_cast<uint32_t>(byte) << 24 | (colour & 0xFFFFFF);
}

bool GR_Texture_DrawQuad(GPUTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, float uLeft, float vTop, float uRight, float vBottom, uint32_t c1, uint32_t c2,
                         uint32_t c3, uint32_t c4) {
  const Corners c{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
  const uint32_t colours[4] = {c1, c2, c3, c4};
  WriteQuad(texture, c, uLeft, vTop, uRight, vBottom, colours);
  return true;
}

bool GR_Texture_Draw(int32_t id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                     float angle, uint32_t colour, float alpha) {
  TexturePage* page = LoadedPage(id);
  if (!page) return false;
  if (page->width == 0 || page->height == 0) {
    // A page with no size would draw nothing and divide by zero later.
    page->width = page->height = page->gpuWidth = page->gpuHeight = 8;
    page->texelWidth = page->texelHeight = 0.125f;
  }
  const float left = -xOrigin * xScale, top = -yOrigin * yScale;
  const Corners c = Place(x, y, left, top, page->width * xScale + left, page->height * yScale + top, angle,
                          kPlainAngleThreshold);
  const uint32_t packed = Texture_PackColour(colour, alpha, false);
  const uint32_t colours[4] = {packed, packed, packed, packed};
  WriteQuad(page->gpuTexture, c, 0.0f, 0.0f, page->width * page->texelWidth, page->height * page->texelHeight, colours);
  return true;
}

bool GR_Texture_DrawTPE(TPageEntry* tpe, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                        float angle, uint32_t colour, float alpha) {
  TexturePage* page = PageOf(tpe);
  if (!page) return false;
  if (tpe->targetWidth == 0) tpe->targetWidth = 1;
  if (tpe->targetHeight == 0) tpe->targetHeight = 1;
  const float left = -(xOrigin - tpe->xOffset) * xScale, top = -(yOrigin - tpe->yOffset) * yScale;
  const Corners c = Place(x, y, left, top, left + tpe->targetWidth * xScale, top + tpe->targetHeight * yScale, angle,
                          kPlainAngleThreshold);
  WriteQuad(page->gpuTexture, c, tpe->x * page->texelWidth, tpe->y * page->texelHeight,
            (tpe->x + tpe->width) * page->texelWidth, (tpe->y + tpe->height) * page->texelHeight,
            Draw_GetCornerColours(colour, alpha));
  return true;
}

bool GR_Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xScale,
                         float yScale, float angle, uint32_t colour, float alpha) {
  TexturePage* page = LoadedPage(id);
  if (!page) return false;
  const Corners c = Place(x, y, 0.0f, 0.0f, width * xScale, height * yScale, angle, kPlainAngleThreshold);
  const uint32_t packed = Texture_PackColour(colour, alpha, false);
  const uint32_t colours[4] = {packed, packed, packed, packed};
  WriteQuad(page->gpuTexture, c, left * page->texelWidth, top * page->texelHeight, (left + width) * page->texelWidth,
            (top + height) * page->texelHeight, colours);
  return true;
}

namespace {
// Moves a part of the uncropped image onto the cropped rectangle of a TPE.
void CropToTPE(const TPageEntry* tpe, float angle, float xScale, float yScale, float* left, float* top, float* width,
               float* height, float* x, float* y) {
  const float s = std::sin(angle), c = std::cos(angle);
  if (tpe->xOffset > *left) {
    const float d = tpe->xOffset - *left;
    *width -= d;
    *left = 0.0f;
    *x += d * c * xScale;
    *y -= d * s * yScale;
  } else {
    *left -= tpe->xOffset;
  }
  if (tpe->yOffset > *top) {
    const float d = tpe->yOffset - *top;
    *height -= d;
    *top = 0.0f;
    *x += d * s * xScale;
    *y += d * c * yScale;
  } else {
    *top -= tpe->yOffset;
  }
}
}  // namespace

bool GR_Texture_DrawPartTPE(TPageEntry* tpe, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t colour, float alpha) {
  TexturePage* page = PageOf(tpe);
  if (!page) return false;
  CropToTPE(tpe, angle, xScale, yScale, &left, &top, &width, &height, &x, &y);
  if (left + width > tpe->targetWidth) width = tpe->targetWidth - left;
  if (top + height > tpe->targetHeight) height = tpe->targetHeight - top;
  if (width <= 0.0f || height <= 0.0f) return true;
  const Corners c = Place(x, y, 0.0f, 0.0f, width * xScale, height * yScale, angle, kPlainAngleThreshold);
  const float rw = tpe->targetWidth != 0 ? static_cast<float>(tpe->width) / tpe->targetWidth : 1.0f;
  const float rh = tpe->targetHeight != 0 ? static_cast<float>(tpe->height) / tpe->targetHeight : 1.0f;
  const float u0 = tpe->x + left * rw, v0 = tpe->y + top * rh;
  WriteQuad(page->gpuTexture, c, u0 * page->texelWidth, v0 * page->texelHeight, (u0 + width * rw) * page->texelWidth,
            (v0 + height * rh) * page->texelHeight, Draw_GetCornerColours(colour, alpha));
  return true;
}

bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha) {
  TexturePage* page = LoadedPage(id);
  if (!page) return false;
  const Corners c = Place(x, y, 0.0f, 0.0f, width * xScale, height * yScale, angle, kGeneralAngleThreshold);
  const uint32_t colours[4] = {Texture_PackColour(c1, alpha, false), Texture_PackColour(c2, alpha, false),
                               Texture_PackColour(c3, alpha, false), Texture_PackColour(c4, alpha, false)};
  WriteQuad(page->gpuTexture, c, left * page->texelWidth, top * page->texelHeight, (left + width) * page->texelWidth,
            (top + height) * page->texelHeight, colours);
  return true;
}

bool GR_Texture_DrawGeneralTPE(TPageEntry* tpe, float left, float top, float width, float height, float x, float y,
                               float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4, float alpha) {
  TexturePage* page = PageOf(tpe);
  if (!page) return false;
  CropToTPE(tpe, angle, xScale, yScale, &left, &top, &width, &height, &x, &y);
  if (width > tpe->targetWidth) width = tpe->targetWidth;
  if (height > tpe->targetHeight) height = tpe->targetHeight;
  const Corners c = Place(x, y, 0.0f, 0.0f, width * xScale, height * yScale, angle, kGeneralAngleThreshold);
  uint32_t k[4] = {RoundedAlphaColour(c1, alpha), RoundedAlphaColour(c2, alpha), RoundedAlphaColour(c3, alpha),
                   RoundedAlphaColour(c4, alpha)};
  if (Draw_GetCornerIds()) {
    k[0] &= ~0x10001u;
    k[1] = (k[1] & ~0x10000u) | 1u;
    k[2] = (k[2] & ~1u) | 0x10000u;
    k[3] |= 0x10001u;
  }
  return GR_Texture_DrawQuad(page->gpuTexture, c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3],
                             (tpe->x + left) * page->texelWidth, (tpe->y + top) * page->texelHeight,
                             (tpe->x + left + width) * page->texelWidth, (tpe->y + top + height) * page->texelHeight,
                             k[0], k[1], k[2], k[3]);
}

bool GR_Texture_DrawPosTPE(TPageEntry* tpe, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, uint32_t colour, float alpha) {
  TexturePage* page = PageOf(tpe);
  if (!page) return false;
  const Corners c{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
  WriteQuad(page->gpuTexture, c, tpe->x * page->texelWidth, tpe->y * page->texelHeight,
            (tpe->x + tpe->width) * page->texelWidth, (tpe->y + tpe->height) * page->texelHeight,
            Draw_GetCornerColours(colour, alpha));
  return true;
}

bool GR_Texture_DrawSimple(int32_t id, float x, float y) {
  TexturePage* page = LoadedPage(id);
  if (!page) return false;
  const Corners c = Place(x, y, 0.0f, 0.0f, page->width, page->height, 0.0f, kPlainAngleThreshold);
  WriteQuad(page->gpuTexture, c, 0.0f, 0.0f, page->width * page->texelWidth, page->height * page->texelHeight,
            Draw_GetCornerColours(0xFFFFFF, Draw_GetAlpha()));
  return true;
}

bool GR_Texture_DrawSimpleTPE(TPageEntry* tpe, float x, float y) {
  TexturePage* page = PageOf(tpe);
  if (!page) return false;
  if (tpe->targetWidth == 0) tpe->targetWidth = 1;
  if (tpe->targetHeight == 0) tpe->targetHeight = 1;
  const float left = tpe->xOffset, top = tpe->yOffset;
  const Corners c = Place(x, y, left, top, left + tpe->targetWidth, top + tpe->targetHeight, 0.0f, kPlainAngleThreshold);
  WriteQuad(page->gpuTexture, c, tpe->x * page->texelWidth, tpe->y * page->texelHeight,
            (tpe->x + tpe->width) * page->texelWidth, (tpe->y + tpe->height) * page->texelHeight,
            Draw_GetCornerColours(0xFFFFFF, Draw_GetAlpha()));
  return true;
}

namespace {
// The first tile start at or before the area's start (see GR_Texture_DrawTiled).
int32_t FirstTile(float position, int32_t step, bool tile, float areaStart) {
  int32_t start = static_cast<int32_t>(std::nearbyint(position));
  if (!tile) return start;
  const int32_t r = start % step;
  start = r > 0 ? r - step : r;
  while (areaStart > static_cast<float>(start + step)) start += step;
  return start;
}
}  // namespace

bool GR_Texture_DrawTiled(int32_t id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                          bool tileX, bool tileY, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                          uint32_t colour, float alpha) {
  TexturePage* page = LoadedPage(id);
  if (!page) return false;
  const float fw = page->width * xScale, fh = page->height * yScale;
  if (!(fw >= 1.0f && fh >= 1.0f && fw < 2147483648.0f && fh < 2147483648.0f)) return false;
  const int32_t w = static_cast<int32_t>(fw), h = static_cast<int32_t>(fh);
  const float left = -xOrigin * xScale, right = page->width * xScale + left;
  const float top = -yOrigin * yScale, bottom = page->height * yScale + top;
  int32_t sx = FirstTile(x, w, tileX, areaLeft);
  if (areaLeft + areaWidth <= static_cast<float>(sx)) return true;
  const uint32_t packed = Texture_PackColour(colour, alpha, true);
  const float u1 = page->width * page->texelWidth, v1 = page->height * page->texelHeight;
  const float z = Draw_GetDepth();
  for (;; sx += w) {
    for (int32_t sy = FirstTile(y, h, tileY, areaTop);; sy += h) {
      if (tileY && static_cast<float>(sy) >= areaTop + areaHeight) break;
      auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PR_TRIANGLEFAN, page->gpuTexture, VF_UV_COLOUR_POSITION, 4));
      if (v) {
        v[0] = Vertex24{0.0f, 0.0f, packed, sx + left, sy + top, z};
        v[1] = Vertex24{u1, 0.0f, packed, sx + right, sy + top, z};
        v[2] = Vertex24{u1, v1, packed, sx + right, sy + bottom, z};
        v[3] = Vertex24{0.0f, v1, packed, sx + left, sy + bottom, z};
      }
      if (!tileY) break;
    }
    if (!tileX || static_cast<float>(sx + w) >= areaLeft + areaWidth) break;
  }
  return true;
}

TextureDrawHooks& TextureDraw_Hooks() {
  static TextureDrawHooks hooks;
  return hooks;
}

bool GR_Texture_DrawTiledTPE(TPageEntry* tpe, float xOrigin, float yOrigin, float x, float y, float xScale,
                             float yScale, bool tileX, bool tileY, uint32_t colour, float alpha) {
  if (!tpe || std::fabs(xScale) < kTiledScaleMin || std::fabs(yScale) < kTiledScaleMin) return false;
  TexturePage* page = PageOf(tpe);
  if (!page) return false;
  // A perspective camera has no flat cull rectangle to fill: one image.
  const bool cameraNot2D = GameFile_Header().majorVersion >= 2 && TextureDraw_Hooks().activeCameraNot2D &&
                           TextureDraw_Hooks().activeCameraNot2D();
  if (cameraNot2D || (!tileX && !tileY))
    return GR_Texture_DrawTPE(tpe, xOrigin, yOrigin, x, y, xScale, yScale, 0.0f, colour, alpha);
  const CullRect cull = View_GetCullRect();
  const float ax = std::fabs(xScale), ay = std::fabs(yScale);
  const float cw = tpe->fullWidth * ax, ch = tpe->fullHeight * ay;
  if (!(cw > 0.0f) || !(ch > 0.0f)) return false;
  // Tile counts from the cull rectangle; a huge or non-finite one draws nothing.
  const double columnsF = tileX ? (cull.right - cull.left + cw - 1.0) / cw + 2.0 : 1.0;
  const double rowsF = tileY ? (cull.bottom - cull.top + ch - 1.0) / ch + 2.0 : 1.0;
  if (!(columnsF >= 0.0 && rowsF >= 0.0) || columnsF * rowsF > 4.0e6) return false;
  const int32_t columns = static_cast<int32_t>(columnsF), rows = static_cast<int32_t>(rowsF);
  const float firstX = (tileX ? std::fmod(x - cull.left, cw) + cull.left - cw : x) + tpe->xOffset * ax;
  const float firstY = (tileY ? std::fmod(y - cull.top, ch) + cull.top - ch : y) + tpe->yOffset * ay;
  const float qw = tpe->targetWidth * xScale, qh = tpe->targetHeight * yScale;
  const float u0 = tpe->x * page->texelWidth, v0 = tpe->y * page->texelHeight;
  const float u1 = (tpe->x + tpe->width) * page->texelWidth, v1 = (tpe->y + tpe->height) * page->texelHeight;
  const uint32_t* colours = Draw_GetCornerColours(colour, alpha);
  const uint32_t k[4] = {colours[0], colours[1], colours[2], colours[3]};
  const float z = Draw_GetDepth();
  int64_t remaining = static_cast<int64_t>(columns) * rows * 6;
  int32_t tile = 0;
  while (remaining > 0) {
    int32_t n = remaining > kMaxBatchVertices ? kMaxBatchVertices : static_cast<int32_t>(remaining);
    if (n > 6) n -= n % 6;
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, page->gpuTexture, VF_UV_COLOUR_POSITION, n));
    if (!v) return true;
    for (int32_t q = 0; q < n / 6; ++q, ++tile) {
      const float px = firstX + (tile % columns) * cw, py = firstY + (tile / columns) * ch;
      const Vertex24 tl{u0, v0, k[0], px, py, z}, tr{u1, v0, k[1], px + qw, py, z};
      const Vertex24 br{u1, v1, k[2], px + qw, py + qh, z}, bl{u0, v1, k[3], px, py + qh, z};
      Vertex24* o = v + q * 6;
      o[0] = tl; o[1] = tr; o[2] = br; o[3] = br; o[4] = bl; o[5] = tl;
    }
    remaining -= n;
  }
  return true;
}
