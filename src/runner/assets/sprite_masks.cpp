// A sprite's collision masks and bounding boxes: which mask a frame uses,
// building masks from frame pixels or shapes, decoding the run-length masks
// of vector sprites, the sprite box in its three modes and the instance box
// derived from it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/assets/sprites.h"
#include "runner/graphics/bitmap32.h"
#include "runner/graphics/texture_table.h"
#include "runner/world/options/game_options.h"

namespace {
constexpr float kFloatMax = 3.4028235e38f;

uint8_t AlphaAt(const CBitmap32* b, int32_t x, int32_t y) {
  return b->pixels[(static_cast<size_t>(y) * static_cast<size_t>(b->width) + static_cast<size_t>(x)) * 4 + 3];
}
}  // namespace

const uint8_t* CSprite::GetFrameMask(int32_t frame) const {
  int32_t count = 0;
  if (runtimeMasks && runtimeMaskCount > 0) count = runtimeMaskCount;
  else if (maskData && maskCount > 0) count = maskCount;
  if (count == 0) return nullptr;
  int32_t f = 0;
  if (maskPerFrame) {
    f = frame % count;
    if (f < 0) f += count;
  }
  if (runtimeMasks && runtimeMaskCount > 0) return runtimeMasks[f].data;
  return maskData + static_cast<size_t>(f) * static_cast<size_t>(MaskBytes());
}

bool CSprite::TestMaskBit(int32_t x, int32_t y, const uint8_t* mask) const {
  if (!mask) return true;
  const int32_t stride = (width + 7) / 8;
  return (mask[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x >> 3)] &
          (0x80 >> (x & 7))) != 0;
}

void CSprite::ComputeBBox() {
  ComputeBoundingRadius();
  if (bboxMode == 2) return;
  if (!removeBackground || bboxMode == 1) bbox = SpriteRect{0.0f, 0.0f, static_cast<float>(width - 1),
                                                            static_cast<float>(height - 1)};
  if (frameCount == 0) bbox = SpriteRect{};
  if (kind == eSpriteKind_Vector) return;
  // Automatic boxes come from the frame bitmaps. Data-file sprites keep the
  // box the file gives: their pixels live on texture pages.
  if (bboxMode != 0 || bitmapCount == 0) return;
  SpriteRect box{static_cast<float>(width - 1), static_cast<float>(height - 1), 0.0f, 0.0f};
  for (int32_t f = 0; f < bitmapCount; ++f) {
    if (!bitmaps[f]) continue;
    const OpaqueBounds o = bitmaps[f]->GetOpaqueBounds();
    box.left = std::min(box.left, static_cast<float>(o.left));
    box.top = std::min(box.top, static_cast<float>(o.top));
    box.right = std::max(box.right, static_cast<float>(o.right));
    box.bottom = std::max(box.bottom, static_cast<float>(o.bottom));
  }
  bbox = box;
}

void CSprite::SetBBoxMode(int32_t mode) {
  if (static_cast<uint32_t>(mode) > 2 || mode == bboxMode) return;
  bboxMode = mode;
  ComputeBBox();
}

void CSprite::SetManualBBox(float left, float top, float right, float bottom) {
  if (bboxMode == 2) bbox = SpriteRect{left, top, right, bottom};
}

void CSprite::SetCollisionMask(bool separate, int32_t mode, const SpriteRect& rect, int32_t shape, int32_t tolerance) {
  if (kind != eSpriteKind_Bitmap) return;
  FreeMasks();
  if (frames && !ownsFrames) return;
  bboxMode = mode;
  const float wMax = static_cast<float>(width - 1), hMax = static_cast<float>(height - 1);
  if (mode == 1) {
    bbox = SpriteRect{0.0f, 0.0f, wMax, hMax};
  } else if (mode == 2) {
    auto clamp = [](float v, float hi) { return v < 0.0f ? 0.0f : std::min(v, hi); };
    bbox = SpriteRect{clamp(rect.left, wMax), clamp(rect.top, hMax), clamp(rect.right, wMax), clamp(rect.bottom, hMax)};
  } else if (mode == 0) {
    const uint8_t limit = static_cast<uint8_t>(tolerance & 0xFF);
    SpriteRect box{kFloatMax, kFloatMax, -kFloatMax, -kFloatMax};
    for (int32_t f = 0; f < frameCount; ++f) {
      const CBitmap32* b = f < bitmapCount ? bitmaps[f] : nullptr;
      if (!b || !b->valid) continue;
      int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
      for (int32_t y = 0; y < b->height; ++y) {
        for (int32_t x = 0; x < b->width; ++x) {
          const uint8_t a = AlphaAt(b, x, y);
          if (a > limit) {
            box.left = std::min(box.left, static_cast<float>(x));
            box.top = std::min(box.top, static_cast<float>(y));
            box.right = std::max(box.right, static_cast<float>(x));
            box.bottom = std::max(box.bottom, static_cast<float>(y));
          }
          if (a != 0) {
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
          }
        }
      }
      if (ownsFrames && frames && f < ownedFrameCount && frames[f]) {
        TPageEntry* e = frames[f];
        if (maxX >= 0) {
          e->x = static_cast<int16_t>(e->x + minX);
          e->y = static_cast<int16_t>(e->y + minY);
          e->width = e->targetWidth = static_cast<int16_t>(maxX - minX + 1);
          e->height = e->targetHeight = static_cast<int16_t>(maxY - minY + 1);
          e->xOffset = static_cast<int16_t>(minX);
          e->yOffset = static_cast<int16_t>(minY);
        } else {
          e->xOffset = e->yOffset = 0;
          e->targetWidth = e->targetHeight = 1;
        }
      }
    }
    bbox = box.left == kFloatMax ? SpriteRect{} : box;
  }
  if (shape == 1) return;
  const int32_t bytes = MaskBytes();
  runtimeMasks = new SpriteMask[frameCount > 0 ? frameCount : 1];
  runtimeMaskCount = frameCount;
  for (int32_t f = 0; f < frameCount; ++f) {
    runtimeMasks[f].size = bytes;
    runtimeMasks[f].data = new uint8_t[static_cast<size_t>(bytes)]();
  }
  ownsRuntimeMasks = true;
  auto bitmapOf = [this](int32_t f) -> const CBitmap32* { return f < bitmapCount ? bitmaps[f] : nullptr; };
  for (int32_t f = 0; f < frameCount; ++f) {
    const uint8_t* previous = separate || f == 0 ? nullptr : runtimeMasks[0].data;
    BuildMask(previous, &runtimeMasks[f], bitmapOf(f), shape);
  }
}

void CSprite::BuildMask(const uint8_t* previous, SpriteMask* target, const CBitmap32* bitmap, int32_t shape) const {
  const int32_t stride = (width + 7) / 8;
  uint8_t* out = target->data;
  if (shape == 0) {
    std::memset(out, 0, static_cast<size_t>(target->size));
    if (bitmap && bitmap->valid) {
      const int32_t w = std::min(width, bitmap->width), h = std::min(height, bitmap->height);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          if (AlphaAt(bitmap, x, y) != 0) out[y * stride + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  } else {
    std::memset(out, 0, static_cast<size_t>(target->size));
    if (shape == 2 || shape == 3) {
      const float l = bbox.left, t = bbox.top, r = bbox.right, b = bbox.bottom;
      const float cx = (l + r) * 0.5f, cy = (t + b) * 0.5f;
      const float rx = cx - l + 0.5f, ry = cy - t + 0.5f;
      if (rx > 0.0f && ry > 0.0f) {
        for (int32_t y = static_cast<int32_t>(t); y <= static_cast<int32_t>(b); ++y) {
          for (int32_t x = static_cast<int32_t>(l); x <= static_cast<int32_t>(r); ++x) {
            const float dx = (static_cast<float>(x) - cx) / rx, dy = (static_cast<float>(y) - cy) / ry;
            const bool inside = shape == 2 ? dx * dx + dy * dy < 1.0f : std::fabs(dx) + std::fabs(dy) < 1.0f;
            const int64_t at = static_cast<int64_t>(y) * stride + (x >> 3);
            if (inside && x >= 0 && y >= 0 && at < target->size) out[at] |= static_cast<uint8_t>(0x80 >> (x & 7));
          }
        }
      }
    }
  }
  if (previous)
    for (int32_t k = 0; k < target->size; ++k) out[k] |= previous[k];
}

void CSprite::BuildPreciseMasks() {
  FreeMasks();
  if (collisionKind != 1 || !removeBackground || kind != eSpriteKind_Bitmap || frameCount <= 0 || bitmapCount == 0)
    return;
  if (frames && !ownsFrames) return;
  const int32_t bytes = MaskBytes();
  runtimeMasks = new SpriteMask[frameCount];
  runtimeMaskCount = frameCount;
  for (int32_t f = 0; f < frameCount; ++f) {
    runtimeMasks[f].size = bytes;
    runtimeMasks[f].data = new uint8_t[static_cast<size_t>(bytes)]();
    if (f < bitmapCount && bitmaps[f]) BuildMask(nullptr, &runtimeMasks[f], bitmaps[f], 0);
  }
  ownsRuntimeMasks = true;
}

void CSprite::DecodeRunLengthMasks(const uint8_t* const* data, const int32_t* sizes, int32_t count) {
  if (!data || !sizes) return;
  FreeMasks();
  if (collisionKind != 1 || count <= 0) return;
  const int32_t bytes = MaskBytes();
  const int32_t stride = (width + 7) / 8;
  runtimeMasks = new SpriteMask[count];
  runtimeMaskCount = count;
  for (int32_t m = 0; m < count; ++m) {
    uint8_t* out = new uint8_t[static_cast<size_t>(bytes)]();
    runtimeMasks[m].size = bytes;
    runtimeMasks[m].data = out;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    int64_t at = 0;
    for (int32_t k = 0; k < sizes[m] && at < pixels && data[m]; ++k) {
      const uint8_t run = data[m][k];
      const bool solid = (run & 0x80) != 0;
      for (int32_t n = 0; n < (run & 0x7F) + 1 && at < pixels; ++n, ++at) {
        if (!solid) continue;
        const int32_t x = static_cast<int32_t>(at % width), y = static_cast<int32_t>(at / width);
        out[y * stride + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  ownsRuntimeMasks = true;
}

SpriteRect CSprite::ComputeBoundingBox(float xscale, float yscale) const {
  const float e = Game_Options().collisionEdgeMargin ? 1.0f : 0.0f;
  const float L = bbox.left, T = bbox.top, R1 = bbox.right + 1.0f, B1 = bbox.bottom + 1.0f;
  const float ax = std::fabs(xscale), ay = std::fabs(yscale);
  const float ox = static_cast<float>(originX), oy = static_cast<float>(originY);
  SpriteRect out;
  if (nineSlice && nineSlice->enabled) {
    const bool full = L == 0.0f && T == 0.0f && static_cast<int32_t>(R1) == static_cast<int32_t>(width - 1 + e) &&
                      static_cast<int32_t>(B1) == static_cast<int32_t>(height - 1 + e);
    if (!full) {
      // Box edges move with the stretched centre of the slices.
      auto map = [](float v, float size, float lo, float hi, float first, float centre) {
        if (v <= lo) return v;
        if (v >= size - hi) return v - (size - hi) + centre + first;
        return (v - lo) / (size - hi - lo) * centre + first;
      };
      auto axis = [&](float size, float scale, float lo, float hi, float* first, float* centre) {
        const float E = size * scale;
        if (lo > E) {
          *first = E;
          *centre = 0.0f;
        } else {
          *first = lo;
          *centre = E < hi + lo ? 0.0f : E - (hi + lo);
        }
        return E;
      };
      const float w = static_cast<float>(width), h = static_cast<float>(height);
      const float sl = static_cast<float>(nineSlice->left), sr = static_cast<float>(nineSlice->right);
      const float st = static_cast<float>(nineSlice->top), sb = static_cast<float>(nineSlice->bottom);
      float F, G, J, K;
      const float E = axis(w, ax, sl, sr, &F, &G);
      const float I = axis(h, ay, st, sb, &J, &K);
      out.left = std::min(map(L, w, sl, sr, F, G), E);
      out.right = std::min(map(R1, w, sl, sr, F, G), E);
      out.top = std::min(map(T, h, st, sb, J, K), I);
      out.bottom = std::min(map(B1, h, st, sb, J, K), I);
    } else {
      out = SpriteRect{0.0f, 0.0f, R1 * ax, B1 * ay};
    }
    out.left -= ox * ax;
    out.right -= ox * ax;
    out.top -= oy * ay;
    out.bottom -= oy * ay;
  } else {
    out = SpriteRect{(L - ox) * ax, (T - oy) * ay, (R1 - ox) * ax, (B1 - oy) * ay};
  }
  if (xscale < 0.0f) {
    out.left = -out.left;
    out.right = -out.right;
  }
  if (yscale < 0.0f) {
    out.top = -out.top;
    out.bottom = -out.bottom;
  }
  if (out.left > out.right) std::swap(out.left, out.right);
  if (out.top > out.bottom) std::swap(out.top, out.bottom);
  out.right -= e;
  out.bottom -= e;
  return out;
}
