// CBitmap32 (see bitmap32.h).
#include "runner/graphics/bitmap32.h"

#include <algorithm>
#include <cstring>

#include "runner/graphics/bitmap_image.h"

CBitmap32 CBitmap32::CreateFilled(int32_t width, int32_t height, uint32_t colour) {
  CBitmap32 b;
  b.width = std::max(width, 1);
  b.height = std::max(height, 1);
  b.pixels.resize(size_t(b.width) * size_t(b.height) * 4);
  const uint8_t px[4] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 255};
  for (size_t i = 0; i < b.pixels.size(); i += 4) std::memcpy(b.pixels.data() + i, px, 4);
  b.valid = true;
  return b;
}

CBitmap32 CBitmap32::CreateFromPixels(const uint8_t* rgba, int32_t width, int32_t height, bool removeBack,
                                      bool smooth, bool keepAlpha) {
  CBitmap32 b;
  if (rgba == nullptr || width < 1 || height < 1) return b;
  b.width = width;
  b.height = height;
  b.pixels.assign(rgba, rgba + size_t(width) * size_t(height) * 4);
  if (!keepAlpha)
    for (size_t i = 3; i < b.pixels.size(); i += 4) b.pixels[i] = 255;
  b.valid = true;
  if (removeBack) {
    b.RemoveBack();
    if (smooth) b.Smooth();
  }
  return b;
}

namespace {

// The image's rows as packed bytes of `bytesPerPixel`, width × height; empty
// when the image holds fewer bytes a row than that.
std::vector<uint8_t> ImageRows(IBitmap* image, int32_t bytesPerPixel) {
  const int32_t width = image->GetWidth(), height = image->GetHeight();
  std::vector<uint8_t> out;
  if (width < 1 || height < 1) return out;
  uint8_t* row = nullptr;
  int32_t rowBytes = 0;
  image->Lock(0, &row, &rowBytes);
  const size_t packed = size_t(width) * size_t(bytesPerPixel);
  if (rowBytes < 0 || size_t(rowBytes) < packed) {
    image->Unlock();
    return out;
  }
  out.resize(packed * size_t(height));
  for (int32_t y = 0; y < height; ++y) {
    image->Lock(y, &row, &rowBytes);
    if (row == nullptr) break;
    std::memcpy(out.data() + size_t(y) * packed, row, packed);
  }
  image->Unlock();
  return out;
}

}  // namespace

CBitmap32 CBitmap32::CreateFromImage(IBitmap* image, bool removeBack, bool smooth, bool keepAlpha) {
  return keepAlpha ? CreateFromTBitmap32(image, removeBack, smooth) : CreateFromTBitmap(image, removeBack, smooth);
}

CBitmap32 CBitmap32::CreateFromTBitmap(IBitmap* image, bool removeBack, bool smooth) {
  if (image == nullptr) return CBitmap32();
  const int32_t kind = image->GetPixelKind();
  if (kind != PIXEL_24BIT && kind != PIXEL_32BIT) {
    TBitmap copy;
    if (!copy.Assign(*image) || (copy.GetPixelKind() != PIXEL_24BIT && copy.GetPixelKind() != PIXEL_32BIT))
      return CBitmap32();
    return CreateFromTBitmap(&copy, removeBack, smooth);
  }
  const int32_t from = kind == PIXEL_24BIT ? 3 : 4;
  const std::vector<uint8_t> rows = ImageRows(image, from);
  if (rows.empty()) return CBitmap32();
  const size_t count = rows.size() / size_t(from);
  std::vector<uint8_t> rgba(count * 4);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(rgba.data() + i * 4, rows.data() + i * size_t(from), 3);
    rgba[i * 4 + 3] = 255;
  }
  return CreateFromPixels(rgba.data(), image->GetWidth(), image->GetHeight(), removeBack, smooth, true);
}

CBitmap32 CBitmap32::CreateFromTBitmap32(IBitmap* image, bool removeBack, bool smooth) {
  if (image == nullptr || image->GetPixelKind() != PIXEL_32BIT) return CBitmap32();
  const std::vector<uint8_t> rows = ImageRows(image, 4);
  if (rows.empty()) return CBitmap32();
  return CreateFromPixels(rows.data(), image->GetWidth(), image->GetHeight(), removeBack, smooth, true);
}

std::unique_ptr<TBitmap> CBitmap32::CreateTBitmap() const {
  if (!valid) return nullptr;
  auto image = TBitmap::Create();
  image->SetWidth(width);
  image->SetHeight(height);
  image->SetPixelKind(PIXEL_32BIT);
  uint8_t* pixels = image->Lock(0, nullptr, nullptr);
  std::memcpy(pixels, this->pixels.data(), this->pixels.size());
  image->Unlock();
  return image;
}

CBitmap32 CBitmap32::CreateSubRect(const CBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height) {
  CBitmap32 b;
  if (!source.valid || x < 0 || y < 0 || width < 1 || height < 1 || int64_t(x) + width > source.width ||
      int64_t(y) + height > source.height)
    return b;
  b.width = width;
  b.height = height;
  b.pixels.resize(size_t(width) * size_t(height) * 4);
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(b.pixels.data() + size_t(row) * width * 4,
                source.pixels.data() + (size_t(y + row) * source.width + size_t(x)) * 4, size_t(width) * 4);
  b.valid = true;
  return b;
}

// The bottom-left pixel's colour becomes transparent everywhere; each
// transparent pixel then takes the colour of its first opaque neighbour
// (left, right, up, down), so filtering at the edge does not bring in the
// background colour. Only transparent pixels change, and only their colour,
// so the order of the pass does not matter.
void CBitmap32::RemoveBack() {
  uint8_t* px = pixels.data();
  const uint8_t* corner = px + size_t(height - 1) * width * 4;
  const uint8_t back[3] = {corner[0], corner[1], corner[2]};
  for (size_t i = 0; i < pixels.size(); i += 4)
    if (std::memcmp(px + i, back, 3) == 0) px[i + 3] = 0;
  auto at = [&](int32_t x, int32_t y) { return px + (size_t(y) * width + x) * 4; };
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = at(x, y);
      if (p[3] != 0) continue;
      const uint8_t* from = nullptr;
      if (x > 0 && at(x - 1, y)[3] != 0) from = at(x - 1, y);
      else if (x + 1 < width && at(x + 1, y)[3] != 0) from = at(x + 1, y);
      else if (y > 0 && at(x, y - 1)[3] != 0) from = at(x, y - 1);
      else if (y + 1 < height && at(x, y + 1)[3] != 0) from = at(x, y + 1);
      if (from != nullptr) std::memcpy(p, from, 3);
    }
}

// Every pixel next to a transparent one (3 × 3) loses 32 of alpha per such
// neighbour while it has at least 32, so it never reaches 0 and the set of
// transparent pixels stays as it was.
void CBitmap32::Smooth() {
  uint8_t* px = pixels.data();
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      if (px[(size_t(y) * width + x) * 4 + 3] != 0) continue;
      for (int32_t yy = std::max(y - 1, 0); yy <= std::min(y + 1, height - 1); ++yy)
        for (int32_t xx = std::max(x - 1, 0); xx <= std::min(x + 1, width - 1); ++xx) {
          uint8_t& a = px[(size_t(yy) * width + xx) * 4 + 3];
          if (a >= 32) a = uint8_t(a - 32);
        }
    }
}

OpaqueBounds CBitmap32::GetOpaqueBounds() const {
  OpaqueBounds b;
  if (!valid || width < 1 || height < 1) return b;
  int32_t left = width - 1, top = height - 1, right = 0, bottom = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (pixels[(size_t(y) * width + x) * 4 + 3] != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  b.left = float(left);
  b.top = float(top);
  b.right = float(right);
  b.bottom = float(bottom);
  return b;
}

void CBitmap32::SetAlphaFrom(const CBitmap32* other) {
  if (!valid || other == nullptr || !other->valid) return;
  const int32_t w = std::min(width, other->width), h = std::min(height, other->height);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* o = other->pixels.data() + (size_t(y) * other->width + x) * 4;
      uint8_t& a = pixels[(size_t(y) * width + x) * 4 + 3];
      a = std::min<uint8_t>(a, uint8_t((o[0] + o[1] + o[2]) / 3));
    }
}

void CBitmap32::Resize(int32_t newWidth, int32_t newHeight) {
  if (!valid || newWidth < 1 || newHeight < 1 || (newWidth == width && newHeight == height)) return;
  std::vector<uint8_t> out(size_t(newWidth) * size_t(newHeight) * 4, 0);
  for (int32_t y = 0; y < newHeight; ++y)
    for (int32_t x = 0; x < newWidth; ++x) {
      const int64_t sx = int64_t(x) * width / newWidth, sy = int64_t(y) * height / newHeight;
      std::memcpy(out.data() + (size_t(y) * newWidth + x) * 4, pixels.data() + (size_t(sy) * width + size_t(sx)) * 4, 4);
    }
  pixels = std::move(out);
  width = newWidth;
  height = newHeight;
}
