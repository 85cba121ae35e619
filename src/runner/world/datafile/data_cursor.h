// Bounds-checked reads over the game data file image. The file is untrusted:
// every offset, count and length read from it goes through these checks, and
// a read that would leave the image fails instead of touching memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class DataCursor {
 public:
  DataCursor() = default;
  DataCursor(const uint8_t* base, uint32_t size) : base_(base), size_(size) {}

  const uint8_t* Base() const { return base_; }
  uint32_t Size() const { return size_; }

  // [offset, offset + length) lies inside the image (no wrap-around).
  bool Contains(uint32_t offset, uint32_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  // count items of itemSize bytes from offset fit (the product cannot wrap).
  bool ContainsArray(uint32_t offset, uint32_t count, uint32_t itemSize) const {
    if (offset > size_) return false;
    if (itemSize == 0) return true;
    return count <= (size_ - offset) / itemSize;
  }

  bool U8(uint32_t offset, uint8_t* out) const { return Read(offset, out); }
  bool U16(uint32_t offset, uint16_t* out) const { return Read(offset, out); }
  bool U32(uint32_t offset, uint32_t* out) const { return Read(offset, out); }
  bool I32(uint32_t offset, int32_t* out) const { return Read(offset, out); }
  bool U64(uint32_t offset, uint64_t* out) const { return Read(offset, out); }
  bool F32(uint32_t offset, float* out) const { return Read(offset, out); }

  // The text at offset: every string of the file is a length word followed
  // by the text and a NUL, referenced by the offset of the text. Null when the
  // offset is 0, the length word or the text leaves the image, or the byte
  // after the text is not the NUL. The check is constant time, so a file
  // naming one long text many times cannot make the load slow.
  const char* String(uint32_t offset) const {
    uint32_t length = 0;
    if (offset < 4 || !U32(offset - 4, &length)) return nullptr;
    if (offset >= size_ || length >= size_ - offset) return nullptr;
    if (base_[offset + length] != 0) return nullptr;
    return reinterpret_cast<const char*>(base_ + offset);
  }

 private:
  template <typename T>
  bool Read(uint32_t offset, T* out) const {
    if (!Contains(offset, sizeof(T))) return false;
    std::memcpy(out, base_ + offset, sizeof(T));  // unaligned, little-endian host
    return true;
  }

  const uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
};

// Sequential reads inside one region of the image (a chunk payload). A read
// past the region's end yields 0 and leaves the reader failed, so a record
// can be read whole and checked once.
class ChunkReader {
 public:
  // A region that does not lie inside the cursor's image leaves the reader
  // failed from the start.
  ChunkReader(const DataCursor& image, uint32_t start, uint32_t length)
      : image_(image), start_(start), end_(start), pos_(start), ok_(image.Contains(start, length)) {
    if (ok_) end_ = start + length;
  }

  bool Ok() const { return ok_; }
  void Fail() { ok_ = false; }
  uint32_t Position() const { return pos_; }       // offset in the image
  uint32_t Remaining() const { return ok_ ? end_ - pos_ : 0; }
  uint32_t Start() const { return start_; }
  uint32_t End() const { return end_; }
  void Seek(uint32_t imageOffset) {
    if (imageOffset < start_ || imageOffset > end_) ok_ = false;
    else pos_ = imageOffset;
  }
  void Skip(uint32_t bytes) {
    if (bytes > end_ - pos_) ok_ = false;
    else pos_ += bytes;
  }

  uint8_t U8() { return Next<uint8_t>(); }
  uint32_t U32() { return Next<uint32_t>(); }
  int32_t I32() { return Next<int32_t>(); }
  uint64_t U64() { return Next<uint64_t>(); }
  float F32() { return Next<float>(); }

  // A count of items of itemSize bytes that must still fit in the region;
  // anything larger fails the reader (and gives 0), so no caller sizes an
  // allocation from a count the region cannot hold.
  uint32_t Count(uint32_t itemSize) {
    const uint32_t n = U32();
    if (!ok_) return 0;
    if (itemSize != 0 && n > (end_ - pos_) / itemSize) {
      ok_ = false;
      return 0;
    }
    return n;
  }

 private:
  template <typename T>
  T Next() {
    T value{};
    if (!ok_ || sizeof(T) > end_ - pos_ || !image_.Contains(pos_, sizeof(T))) {
      ok_ = false;
      return value;
    }
    std::memcpy(&value, image_.Base() + pos_, sizeof(T));
    pos_ += static_cast<uint32_t>(sizeof(T));
    return value;
  }

  const DataCursor& image_;
  uint32_t start_;
  uint32_t end_;
  uint32_t pos_;
  bool ok_;
};
