// TBitmap and BitmapLoader (see bitmap_image.h).
#include "runner/graphics/bitmap_image.h"

#include <climits>
#include <cstring>

#include "runner/core/memory.h"

namespace {

constexpr size_t kOffsetField = 8;
constexpr size_t kWidthField = 16;
constexpr size_t kHeightField = 20;
constexpr size_t kBitsField = 26;

uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void WriteHeader(uint8_t* block, int32_t width, int32_t height, int32_t kind) {
  Put32(block + kOffsetField, kImageBlockHeaderSize);
  Put32(block + 12, 40);
  Put32(block + kWidthField, static_cast<uint32_t>(width));
  Put32(block + kHeightField, static_cast<uint32_t>(height));
  Put16(block + 24, 1);
  Put16(block + kBitsField, static_cast<uint16_t>(Bitmap_BitsPerPixelOfKind(kind)));
  Put32(block + 28, 0);
}

// What a block's header says, once checked against the block's size.
struct BlockView {
  size_t offset = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
};

// The header is trusted only when the pixel rows it describes (of `kind`,
// or of the kind its bits per pixel name when kind is 0) lie inside the block.
bool ReadBlock(const uint8_t* block, size_t size, int32_t kind, BlockView& out) {
  if (block == nullptr || size < static_cast<size_t>(kImageBlockHeaderSize)) return false;
  const uint32_t offset = Get32(block + kOffsetField);
  const int32_t width = static_cast<int32_t>(Get32(block + kWidthField));
  const int32_t height = static_cast<int32_t>(Get32(block + kHeightField));
  const int32_t bits = block[kBitsField] | (block[kBitsField + 1] << 8);
  if (offset < static_cast<uint32_t>(kImageBlockHeaderSize) || offset > size) return false;
  if (width < 0 || height < 0) return false;
  const int64_t rowBytes = Bitmap_RowBytes(kind != 0 ? kind : Bitmap_KindOfBitsPerPixel(bits), width);
  if (rowBytes > INT32_MAX) return false;
  if (height != 0 && static_cast<uint64_t>(rowBytes) > (size - offset) / static_cast<uint64_t>(height)) return false;
  out = {offset, width, height, bits};
  return true;
}

}  // namespace

int32_t Bitmap_KindOfBitsPerPixel(int32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return PIXEL_1BIT;
    case 4: return PIXEL_4BIT;
    case 8: return PIXEL_8BIT;
    case 15: return PIXEL_15BIT;
    case 16: return PIXEL_16BIT;
    case 24: return PIXEL_24BIT;
    default: return PIXEL_32BIT;
  }
}

int32_t Bitmap_BitsPerPixelOfKind(int32_t kind) {
  switch (kind) {
    case PIXEL_1BIT: return 1;
    case PIXEL_4BIT: return 4;
    case PIXEL_8BIT: return 8;
    case PIXEL_15BIT: return 15;
    case PIXEL_16BIT: return 16;
    case PIXEL_24BIT: return 24;
    default: return 32;
  }
}

int64_t Bitmap_RowBytes(int32_t kind, int32_t width) {
  const int64_t w = width > 0 ? width : 0;
  switch (kind) {
    case PIXEL_1BIT: return w / 8;
    case PIXEL_4BIT: return w / 2;
    case PIXEL_8BIT: return w;
    case PIXEL_15BIT:
    case PIXEL_16BIT: return w * 2;
    case PIXEL_24BIT: return w * 3;
    default: return w * 4;
  }
}

// --- TBitmap ---

std::unique_ptr<TBitmap> TBitmap::Create() { return std::make_unique<TBitmap>(); }

TBitmap::~TBitmap() { MemoryManager::Free(block_); }

void TBitmap::Recompute() {
  const int64_t bytes = Bitmap_RowBytes(kind_, width_);
  rowBytes_ = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

void TBitmap::SetWidth(int32_t width) {
  width_ = width < 0 ? 0 : width;
  Recompute();
  Changed();
}

void TBitmap::SetHeight(int32_t height) {
  height_ = height < 0 ? 0 : height;
  Recompute();
  Changed();
}

void TBitmap::SetPixelKind(int32_t kind) {
  kind_ = kind >= PIXEL_1BIT && kind <= PIXEL_32BIT ? kind : PIXEL_32BIT;
  Recompute();
  Changed();
}

uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowOut, int32_t* rowBytesOut) {
  const uint64_t pixelBytes = static_cast<uint64_t>(rowBytes_) * static_cast<uint64_t>(height_);
  // A block made for an earlier size or kind would be read past its end.
  if (block_ != nullptr && static_cast<uint64_t>(block_ + blockSize_ - pixels_) < pixelBytes) FreePixels();
  if (block_ == nullptr) {
    blockSize_ = static_cast<size_t>(pixelBytes) + kImageBlockHeaderSize;
    block_ = static_cast<uint8_t*>(MemoryManager::Alloc(blockSize_));
    WriteHeader(block_, width_, height_, kind_);
    pixels_ = block_ + kImageBlockHeaderSize;
    Changed();
  }
  if (rowBytesOut != nullptr) *rowBytesOut = rowBytes_;
  if (rowOut != nullptr)
    *rowOut = row >= 0 && row < height_ ? pixels_ + static_cast<size_t>(row) * static_cast<size_t>(rowBytes_) : nullptr;
  return pixels_;
}

// The caller may have written the rows it locked.
void TBitmap::Unlock() { Changed(); }

void TBitmap::FreePixels() {
  if (block_ == nullptr) return;
  MemoryManager::Free(block_);
  block_ = nullptr;
  pixels_ = nullptr;
  blockSize_ = 0;
  Changed();
}

bool TBitmap::AttachBlock(uint8_t* block, size_t size) {
  BlockView view;
  if (!ReadBlock(block, size, PIXEL_32BIT, view)) return false;
  MemoryManager::Free(block_);
  block_ = block;
  blockSize_ = size;
  pixels_ = block + view.offset;
  width_ = view.width;
  height_ = view.height;
  kind_ = PIXEL_32BIT;
  Recompute();
  Changed();
  return true;
}

bool TBitmap::Assign(const IBitmap& other) {
  if (&other == this) return true;
  FreePixels();
  width_ = other.GetWidth();
  height_ = other.GetHeight();
  kind_ = other.GetPixelKind();
  Recompute();
  Changed();
  const auto* source = dynamic_cast<const TBitmap*>(&other);
  if (source == nullptr || source->block_ == nullptr) return source != nullptr;
  BlockView view;
  if (!ReadBlock(source->block_, source->blockSize_, 0, view)) {
    width_ = height_ = 0;
    kind_ = PIXEL_32BIT;
    Recompute();
    return false;
  }
  block_ = static_cast<uint8_t*>(MemoryManager::Alloc(source->blockSize_));
  std::memcpy(block_, source->block_, source->blockSize_);
  blockSize_ = source->blockSize_;
  pixels_ = block_ + view.offset;
  width_ = view.width;
  height_ = view.height;
  kind_ = Bitmap_KindOfBitsPerPixel(view.bitsPerPixel);
  Recompute();
  return true;
}

// --- BitmapLoader ---

BitmapLoader::BitmapLoader(const uint8_t* pixels, int32_t width, int32_t height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  blockSize_ = bytes + kImageBlockHeaderSize;
  block_ = static_cast<uint8_t*>(MemoryManager::Alloc(blockSize_));
  WriteHeader(block_, width, height, PIXEL_32BIT);
  if (pixels != nullptr && bytes != 0) std::memcpy(block_ + kImageBlockHeaderSize, pixels, bytes);
}

BitmapLoader::~BitmapLoader() { MemoryManager::Free(block_); }

std::unique_ptr<IBitmap> BitmapLoader::MakeImage(int32_t index) const {
  if (index < 0 || index >= count_) return nullptr;
  auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(blockSize_));
  std::memcpy(copy, block_, blockSize_);
  auto image = TBitmap::Create();
  if (!image->AttachBlock(copy, blockSize_)) {
    MemoryManager::Free(copy);
    return nullptr;
  }
  return image;
}
