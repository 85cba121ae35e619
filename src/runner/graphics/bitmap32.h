// CBitmap32: a plain 32-bit bitmap in memory with the operations sprite
// building uses: background removal and edge smoothing, opaque bounds,
// nearest-neighbour resizing, sub-rectangles and alpha taken from another
// bitmap. Pixels are 4 bytes, rows top to bottom; the first three bytes are
// the colour in the source's byte order (R, G, B for decoded images and
// surfaces), the fourth alpha. A pixel is opaque when its alpha is not 0.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class IBitmap;
class TBitmap;

struct OpaqueBounds {
  float left = 0, top = 0, right = 0, bottom = 0;
};

class CBitmap32 {
 public:
  virtual ~CBitmap32() = default;

  // At least 1 × 1; every pixel's bytes are bits 16-23, 8-15 and 0-7 of
  // the colour, then 255.
  static CBitmap32 CreateFilled(int32_t width, int32_t height, uint32_t colour);
  // From decoded RGBA pixels. Without keepAlpha every pixel becomes opaque.
  // removeBack makes the bottom-left pixel's colour transparent; smooth
  // (only with removeBack) softens the edges around transparent pixels.
  static CBitmap32 CreateFromPixels(const uint8_t* rgba, int32_t width, int32_t height, bool removeBack, bool smooth,
                                    bool keepAlpha);
  // From a decoded image: with keepAlpha through CreateFromTBitmap32, else
  // through CreateFromTBitmap.
  static CBitmap32 CreateFromImage(IBitmap* image, bool removeBack, bool smooth, bool keepAlpha);
  // The colour of every pixel of a 24- or 32-bit image, made opaque. An image
  // of another kind is first assigned to a fresh TBitmap (which takes the
  // kind its header names); still another kind gives an invalid bitmap.
  static CBitmap32 CreateFromTBitmap(IBitmap* image, bool removeBack, bool smooth);
  // The pixels of a 32-bit image with their alpha; other kinds (and a null
  // image) give an invalid bitmap.
  static CBitmap32 CreateFromTBitmap32(IBitmap* image, bool removeBack, bool smooth);
  // Invalid when the source is, when x or y is negative, the size is not
  // positive, or the rectangle passes the source's right or bottom edge.
  static CBitmap32 CreateSubRect(const CBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height);

  // All zero for an invalid or empty bitmap; with no opaque pixel, left and
  // top stay at width - 1 and height - 1, right and bottom at 0.
  OpaqueBounds GetOpaqueBounds() const;
  // Over the area both cover, alpha becomes the smaller of itself and the
  // other's (r + g + b) / 3. Nothing for an invalid bitmap or a null other.
  void SetAlphaFrom(const CBitmap32* other);
  // A 32-bit TBitmap of the same size holding these bytes as they are; null
  // for an invalid bitmap.
  std::unique_ptr<TBitmap> CreateTBitmap() const;
  // Nearest-neighbour; nothing when invalid, unchanged or not positive.
  void Resize(int32_t width, int32_t height);

  bool valid = false;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // width × height × 4

 private:
  void RemoveBack();
  void Smooth();
};
