#include "runner/world/save_state/state_stream.h"

#include <cstring>

#include "runner/stdlib/buffer/ibuffer.h"

namespace {

int64_t AlignUp(int64_t position, int64_t phase, int64_t alignment) {
  if (alignment <= 1) return position;
  return (position + phase + alignment - 1) / alignment * alignment - phase;
}

}  // namespace

// --- Writer -----------------------------------------------------------------------------------------------

bool StateWriter::Put(const void* data, int32_t size) {
  IBuffer* b = buffer_;
  const int32_t before = b->m_position;
  const int64_t aligned = AlignUp(b->m_position, b->m_alignPhase, b->m_alignment);
  static constexpr uint8_t kZeros[512] = {};
  const int32_t pad = static_cast<int32_t>(aligned - b->m_position);
  // Whole values only: a value that does not fit leaves the position as it was.
  if ((pad > 0 && b->WriteData(kZeros, 1, pad) != pad) || b->WriteData(data, 1, size) != size) {
    b->m_position = before;
    return false;
  }
  return true;
}

bool StateWriter::WriteU32(uint32_t value) { return Put(&value, 4); }
bool StateWriter::WriteI32(int32_t value) { return Put(&value, 4); }
bool StateWriter::WriteF64(double value) { return Put(&value, 8); }
bool StateWriter::WriteU64(uint64_t value) { return Put(&value, 8); }
bool StateWriter::WriteS16(int16_t value) { return Put(&value, 2); }
bool StateWriter::WriteF32(float value) { return Put(&value, 4); }

bool StateWriter::WriteCString(const char* text) {
  if (text == nullptr) text = "\x04";
  const size_t length = std::strlen(text) + 1;
  if (length > static_cast<size_t>(BUFFER_MAX_SIZE)) return false;
  return Put(text, static_cast<int32_t>(length));
}

// --- Reader -----------------------------------------------------------------------------------------------

StateReader::StateReader(IBuffer* buffer)
    : buffer_(buffer),
      data_(buffer->m_pData),
      size_(buffer->m_pData != nullptr && buffer->m_size > 0 ? buffer->m_size : 0),
      alignment_(buffer->m_alignment > 0 ? buffer->m_alignment : 1),
      position_(buffer->m_position < 0 ? 0 : buffer->m_position) {}

void StateReader::Align() {
  const int64_t aligned = AlignUp(position_, 0, alignment_);
  position_ = aligned > size_ ? size_ : static_cast<int32_t>(aligned);
}

bool StateReader::Get(void* out, int32_t size) {
  Align();
  if (int64_t{position_} + size > size_) return false;
  std::memcpy(out, data_ + position_, static_cast<size_t>(size));
  position_ += size;
  return true;
}

bool StateReader::ReadI32(int32_t* out) { return Get(out, 4); }
bool StateReader::ReadU32(uint32_t* out) { return Get(out, 4); }
bool StateReader::ReadF64(double* out) { return Get(out, 8); }
bool StateReader::ReadU64(uint64_t* out) { return Get(out, 8); }
bool StateReader::ReadS16(int16_t* out) { return Get(out, 2); }
bool StateReader::ReadF32(float* out) { return Get(out, 4); }

bool StateReader::ReadBool(bool* out) {
  int32_t word = 0;
  if (!ReadI32(&word)) return false;
  *out = word != 0;
  return true;
}

bool StateReader::ReadCString(const char** text) {
  Align();
  if (position_ >= size_) return false;
  const uint8_t* start = data_ + position_;
  const void* zero = std::memchr(start, 0, static_cast<size_t>(size_ - position_));
  if (zero == nullptr) return false;
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
  text_.assign(reinterpret_cast<const char*>(start), length);
  position_ += static_cast<int32_t>(length) + 1;
  *text = text_.c_str();
  return true;
}

bool StateReader::ReadString(std::string* out) {
  const char* text = nullptr;
  if (!ReadCString(&text)) return false;
  out->assign(text);
  return true;
}

int64_t StateReader::Remaining() const { return position_ < size_ ? int64_t{size_} - position_ : 0; }

bool StateReader::ReadCount(int32_t* out, int32_t limit, int32_t minBytes) {
  int32_t count = 0;
  if (!ReadI32(&count) || count < 0 || count > limit) return false;
  if (int64_t{count} * minBytes > Remaining()) return false;
  *out = count;
  return true;
}

void StateReader::Commit() { buffer_->m_position = position_; }
