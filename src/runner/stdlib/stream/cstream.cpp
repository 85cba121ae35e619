#include "runner/stdlib/stream/cstream.h"

#include <climits>
#include <cstring>

#include "runner/core/memory.h"

CStream::CStream(int32_t initialCapacity) {
  if (initialCapacity > 0) {
    bytes = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(initialCapacity)));
    capacity = initialCapacity;
  }
}

CStream::~CStream() { Free(); }

void CStream::Free() {
  if (!ownsNothing) MemoryManager::Free(bytes);
  bytes = nullptr;
  size = position = capacity = 0;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

void CStream::FromHex(const char* text) {
  Free();
  ownsNothing = false;
  overrun = false;
  if (text == nullptr) return;
  size_t pairs = 0;
  while (pairs < static_cast<size_t>(INT_MAX) && HexDigit(text[pairs * 2]) >= 0 && HexDigit(text[pairs * 2 + 1]) >= 0)
    ++pairs;
  if (pairs == 0) return;
  bytes = static_cast<uint8_t*>(MemoryManager::Alloc(pairs));
  for (size_t i = 0; i < pairs; ++i)
    bytes[i] = static_cast<uint8_t>(HexDigit(text[i * 2]) << 4 | HexDigit(text[i * 2 + 1]));
  size = capacity = static_cast<int32_t>(pairs);
}

char* CStream::ToHex() const {
  if (size <= 0) return nullptr;
  static const char kDigits[] = "0123456789ABCDEF";
  auto* text = static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(size) * 2 + 1));
  for (int32_t i = 0; i < size; ++i) {
    text[i * 2] = kDigits[bytes[i] >> 4];
    text[i * 2 + 1] = kDigits[bytes[i] & 15];
  }
  text[static_cast<size_t>(size) * 2] = '\0';
  return text;
}

bool CStream::Take(void* out, int32_t n) {
  if (Remaining() < n) {
    std::memset(out, 0, static_cast<size_t>(n));
    position = size;
    overrun = true;
    return false;
  }
  std::memcpy(out, bytes + position, static_cast<size_t>(n));
  position += n;
  return true;
}

int32_t CStream::ReadInt32() {
  int32_t v;
  Take(&v, 4);
  return v;
}

double CStream::ReadDouble() {
  double d;
  Take(&d, 8);
  return d;
}

int64_t CStream::ReadInt64() {
  int64_t v;
  Take(&v, 8);
  return v;
}

char* CStream::ReadString() {
  const int32_t n = ReadInt32();
  if (n == 0 || overrun) return nullptr;
  if (n < 0 || Remaining() < n) {
    position = size;
    overrun = true;
    return nullptr;
  }
  auto* text = static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(n) + 1));
  std::memcpy(text, bytes + position, static_cast<size_t>(n));
  text[n] = '\0';
  position += n;
  return text;
}

void CStream::Put(const void* data, int32_t n) {
  const int64_t needed = static_cast<int64_t>(position) + n;
  if (needed > INT_MAX) {  // a stream is indexed by int32: refuse to pass it
    overrun = true;
    return;
  }
  if (needed > capacity) {
    int64_t grown = capacity > 0 ? static_cast<int64_t>(capacity) * 2 : 16;
    if (grown < needed) grown = needed;
    if (grown > INT_MAX) grown = INT_MAX;
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(grown)));
    if (bytes != nullptr) std::memcpy(block, bytes, static_cast<size_t>(size));
    if (!ownsNothing) MemoryManager::Free(bytes);
    bytes = block;
    ownsNothing = false;
    capacity = static_cast<int32_t>(grown);
  }
  std::memcpy(bytes + position, data, static_cast<size_t>(n));
  position += n;
  if (position > size) size = position;
}

void CStream::WriteInt32(int32_t v) { Put(&v, 4); }
void CStream::WriteDouble(double d) { Put(&d, 8); }
void CStream::WriteInt64(int64_t v) { Put(&v, 8); }

void CStream::WriteString(const char* text) {
  const size_t n = text != nullptr ? std::strlen(text) : 0;
  const int32_t length = n > static_cast<size_t>(INT_MAX) - 64 ? INT_MAX - 64 : static_cast<int32_t>(n);
  WriteInt32(length);
  if (length > 0) Put(text, length);
}
