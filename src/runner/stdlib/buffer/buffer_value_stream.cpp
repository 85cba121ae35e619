#include "runner/stdlib/buffer/buffer_value_stream.h"

#include <cstring>

namespace {

// Whole values only: a value cut by the buffer's end is a failure, and a
// failed write leaves the position where it was.
bool PutBytes(IBuffer* b, const void* data, int32_t n) {
  const int32_t before = b->m_position;
  if (b->WriteData(data, 1, n) == n) return true;
  b->m_position = before;
  return false;
}

bool GetBytes(IBuffer* b, void* out, int32_t n) {
  if (b->m_kind != buffer_wrap && int64_t{b->m_position} + n > b->m_size) return false;
  return b->ReadData(out, 1, n) == n;
}

}  // namespace

bool BufferValueSink::WriteU32(uint32_t value) { return PutBytes(buffer_, &value, 4); }
bool BufferValueSink::WriteI32(int32_t value) { return PutBytes(buffer_, &value, 4); }
bool BufferValueSink::WriteF64(double value) { return PutBytes(buffer_, &value, 8); }
bool BufferValueSink::WriteU64(uint64_t value) { return PutBytes(buffer_, &value, 8); }

bool BufferValueSink::WriteCString(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text) + 1;
  if (length > static_cast<size_t>(BUFFER_MAX_SIZE)) return false;
  return PutBytes(buffer_, text, static_cast<int32_t>(length));
}

bool BufferValueSource::ReadI32(int32_t* out) { return GetBytes(buffer_, out, 4); }
bool BufferValueSource::ReadF64(double* out) { return GetBytes(buffer_, out, 8); }
bool BufferValueSource::ReadU64(uint64_t* out) { return GetBytes(buffer_, out, 8); }

bool BufferValueSource::ReadCString(const char** text) {
  const int32_t pos = buffer_->m_position;
  if (pos < 0 || pos >= buffer_->m_size) return false;
  const uint8_t* start = buffer_->m_pData + pos;
  const void* zero = std::memchr(start, 0, static_cast<size_t>(buffer_->m_size - pos));
  if (zero == nullptr) return false;
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
  text_.assign(reinterpret_cast<const char*>(start), length);
  buffer_->m_position = pos + static_cast<int32_t>(length) + 1;
  *text = text_.c_str();
  return true;
}

int64_t BufferValueSource::Remaining() const {
  return buffer_->m_position < buffer_->m_size ? int64_t{buffer_->m_size} - buffer_->m_position : 0;
}
