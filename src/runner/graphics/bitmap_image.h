// Decoded images in a header-plus-pixels block: the IBitmap interface, its
// one implementation TBitmap, and the loader (IBitmapLoader, BitmapLoader)
// that turns decoded 32-bit pixels into TBitmaps. Sprite editing, sprite
// saving and surface screenshots pass images around in this form.
//
// Image block layout (little-endian): a 52-byte header, then the pixel rows
// top to bottom without padding. Header bytes 8-11 the offset of the pixels
// from the block start, 12-15 the value 40, 16-19 width, 20-23 height, 24-25
// the value 1, 26-27 bits per pixel, 28-31 the value 0; the rest is not used.
// A block handed in from outside is checked against its size before any
// field is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr int32_t kImageBlockHeaderSize = 52;

// Pixel kinds: how many bits one pixel takes.
enum BitmapPixelKind : int32_t {
  PIXEL_1BIT = 1,
  PIXEL_4BIT = 2,
  PIXEL_8BIT = 3,
  PIXEL_15BIT = 4,
  PIXEL_16BIT = 5,
  PIXEL_24BIT = 6,
  PIXEL_32BIT = 7,
};

// The kind a header's bits-per-pixel value stands for (anything unknown is
// 32-bit), and the bits per pixel written for a kind.
int32_t Bitmap_KindOfBitsPerPixel(int32_t bitsPerPixel);
int32_t Bitmap_BitsPerPixelOfKind(int32_t kind);
// Bytes of one row of a kind (truncating, no padding).
int64_t Bitmap_RowBytes(int32_t kind, int32_t width);

class IBitmap {
 public:
  virtual ~IBitmap() = default;
  virtual void SetWidth(int32_t width) = 0;
  virtual int32_t GetWidth() const = 0;
  virtual void SetHeight(int32_t height) = 0;
  virtual int32_t GetHeight() const = 0;
  virtual void SetPixelKind(int32_t kind) = 0;
  virtual int32_t GetPixelKind() const = 0;
  // The pixel rows, made (zeroed) when there are none yet. rowOut receives
  // the address of the given row (null for a row outside the image),
  // rowBytesOut the bytes of one row. Returns the first row.
  virtual uint8_t* Lock(int32_t row, uint8_t** rowOut, int32_t* rowBytesOut) = 0;
  virtual void Unlock() = 0;
  // Becomes a copy of other (its size, its kind by the header's bits per
  // pixel, its block). False, leaving this image empty, when other's block
  // does not hold what its header says.
  virtual bool Assign(const IBitmap& other) = 0;
  virtual void FreePixels() = 0;
  virtual intptr_t GetExtra() const = 0;
  // Takes ownership of a memory-manager block laid out as above, as a 32-bit
  // image of the header's size. False when the header's offset or size do
  // not fit the block; the block then stays the caller's.
  virtual bool AttachBlock(uint8_t* block, size_t size) = 0;
};

class TBitmap final : public IBitmap {
 public:
  // An empty 32-bit image.
  static std::unique_ptr<TBitmap> Create();

  TBitmap() = default;
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  void SetWidth(int32_t width) override;
  int32_t GetWidth() const override { return width_; }
  void SetHeight(int32_t height) override;
  int32_t GetHeight() const override { return height_; }
  void SetPixelKind(int32_t kind) override;
  int32_t GetPixelKind() const override { return kind_; }
  uint8_t* Lock(int32_t row, uint8_t** rowOut, int32_t* rowBytesOut) override;
  void Unlock() override;
  bool Assign(const IBitmap& other) override;
  void FreePixels() override;
  intptr_t GetExtra() const override { return extra_; }
  bool AttachBlock(uint8_t* block, size_t size) override;

  int32_t RowBytes() const { return rowBytes_; }
  // -1 for a fresh image; one more for every change of size, kind, block or
  // pixels.
  int32_t ChangeCount() const { return changes_; }
  const uint8_t* Block() const { return block_; }
  size_t BlockSize() const { return blockSize_; }

 private:
  void Recompute();
  void Changed() { ++changes_; }

  uint8_t* block_ = nullptr;
  intptr_t extra_ = 0;
  uint8_t* pixels_ = nullptr;  // inside block_
  size_t blockSize_ = 0;
  int32_t kind_ = PIXEL_32BIT;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t rowBytes_ = 0;
  int32_t changes_ = -1;
};

class IBitmapLoader {
 public:
  virtual ~IBitmapLoader() = default;
  // A yes/no query about the source; the loaders of this runner answer false.
  virtual bool Query() const = 0;
  virtual int32_t ImageCount() const = 0;
  // A new image for index, or null for an index outside the count.
  virtual std::unique_ptr<IBitmap> MakeImage(int32_t index) const = 0;
};

// One image: a block made from width × height 32-bit pixels.
class BitmapLoader final : public IBitmapLoader {
 public:
  BitmapLoader(const uint8_t* pixels, int32_t width, int32_t height);
  ~BitmapLoader() override;
  BitmapLoader(const BitmapLoader&) = delete;
  BitmapLoader& operator=(const BitmapLoader&) = delete;

  bool Query() const override { return false; }
  int32_t ImageCount() const override { return count_; }
  std::unique_ptr<IBitmap> MakeImage(int32_t index) const override;

 private:
  uint8_t* block_ = nullptr;
  size_t blockSize_ = 0;
  int32_t count_ = 1;
};
