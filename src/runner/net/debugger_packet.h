// The debugger link's wire helpers: the reply writer (little-endian numbers,
// counted strings, a length filled in last) and the bounds-checked reader of
// request packets. Everything a request says is untrusted: a read past the
// packet's end fails and leaves the reader failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

constexpr uint32_t DEBUG_PACKET_MAGIC = 0xBE11C0DEu;
constexpr uint32_t DEBUG_PACKET_SECOND_WORD = 44;  // the request header's second word
constexpr uint32_t DEBUG_PACKET_HEADER_SIZE = 16;  // magic, 44, total length, command
// A request longer than this is refused before anything is allocated for it.
constexpr uint32_t DEBUG_PACKET_MAX_SIZE = 16u * 1024 * 1024;

class DebugReply {
 public:
  // Starts a reply: magic, a length placeholder, then the command unless it
  // is negative (the companion-file reply has none).
  void Begin(int32_t command) {
    bytes_.clear();
    U32(DEBUG_PACKET_MAGIC);
    U32(0);
    if (command >= 0) U32(static_cast<uint32_t>(command));
  }
  void U16(uint16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void S32(int32_t v) { Raw(&v, 4); }
  void U64(uint64_t v) { Raw(&v, 8); }
  void F32(float v) { Raw(&v, 4); }
  // A 32-bit count that includes the terminating zero, the text and a zero;
  // null goes as "<null>".
  void String(const char* text) {
    if (text == nullptr) text = "<null>";
    const size_t n = std::strlen(text);
    U32(static_cast<uint32_t>(n + 1));
    Raw(text, n);
    const uint8_t zero = 0;
    Raw(&zero, 1);
  }
  void Raw(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }
  // Where the next write goes; with PatchU32 for counts written last.
  size_t Position() const { return bytes_.size(); }
  void PatchU32(size_t at, uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); }
  void Truncate(size_t at) { bytes_.resize(std::min(at, bytes_.size())); }
  // Fills in the total length; the reply is then complete.
  const std::vector<uint8_t>& Finish() {
    PatchU32(4, static_cast<uint32_t>(bytes_.size()));
    return bytes_;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class DebugReader {
 public:
  // A start past the end leaves the reader failed (nothing to read).
  DebugReader(const uint8_t* data, size_t size, size_t at = 0)
      : data_(data), size_(size), at_(at <= size ? at : size), failed_(at > size) {}
  bool U32(uint32_t* v) { return Take(v, 4); }
  bool S32(int32_t* v) { return Take(v, 4); }
  bool U64(uint64_t* v) { return Take(v, 8); }
  bool F64(double* v) { return Take(v, 8); }
  // A counted string (u32 count with the zero, then the bytes); the text is
  // what comes before the first zero.
  bool String(std::string* out) {
    uint32_t n = 0;
    if (!U32(&n) || n > Remaining()) return Fail();
    const char* text = reinterpret_cast<const char*>(data_ + at_);
    out->assign(text, strnlen(text, n));
    at_ += n;
    return true;
  }
  bool Skip(size_t n) {
    if (failed_ || n > size_ - at_) return Fail();
    at_ += n;
    return true;
  }
  // The next n bytes in place (valid while the packet is), then past them.
  bool Bytes(size_t n, const uint8_t** out) {
    if (failed_ || n > size_ - at_) return Fail();
    *out = data_ + at_;
    at_ += n;
    return true;
  }
  size_t Remaining() const { return failed_ ? 0 : size_ - at_; }
  bool Failed() const { return failed_; }

 private:
  bool Take(void* out, size_t n) {
    if (failed_ || n > size_ - at_) return Fail();
    std::memcpy(out, data_ + at_, n);
    at_ += n;
    return true;
  }
  bool Fail() {
    failed_ = true;
    return false;
  }
  const uint8_t* data_;
  size_t size_;
  size_t at_;
  bool failed_;
};

// The request header of a packet: false when it is too short, the first two
// words do not match, or the stated length is below the header or above
// size (what arrived).
struct DebugRequestHeader {
  uint32_t length = 0;
  uint32_t command = 0;
};
inline bool DebugPacket_ReadHeader(const uint8_t* data, size_t size, DebugRequestHeader* out) {
  DebugReader r(data, size);
  uint32_t magic = 0, second = 0;
  if (!r.U32(&magic) || !r.U32(&second) || !r.U32(&out->length) || !r.U32(&out->command)) return false;
  return magic == DEBUG_PACKET_MAGIC && second == DEBUG_PACKET_SECOND_WORD &&
         out->length >= DEBUG_PACKET_HEADER_SIZE && out->length <= size;
}
