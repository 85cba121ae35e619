#include "runner/stdlib/stream/cstream.h"

#include <climits>
#include <cstring>

#include <zlib.h>

#include <algorithm>

#include "runner/core/console.h"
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

bool CStream::Put(const void* data, int32_t n) {
  const int64_t needed = static_cast<int64_t>(position) + n;
  if (needed > INT_MAX) {  // a stream is indexed by int32: refuse to pass it
    overrun = true;
    return false;
  }
  if (needed > capacity) {
    int64_t grown = capacity > 0 ? static_cast<int64_t>(capacity) * 2 : 16;
    if (grown < needed) grown = needed;
    if (grown > INT_MAX) grown = INT_MAX;
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(grown)));
    if (bytes != nullptr && size > 0) std::memcpy(block, bytes, static_cast<size_t>(size));
    if (!ownsNothing) MemoryManager::Free(bytes);
    bytes = block;
    ownsNothing = false;
    capacity = static_cast<int32_t>(grown);
  }
  std::memcpy(bytes + position, data, static_cast<size_t>(n));
  position += n;
  if (position > size) size = position;
  return true;
}

int32_t CStream::Write(const void* data, int32_t count) {
  if (data == nullptr || count <= 0) return 0;
  return Put(data, count) ? count : 0;
}

int32_t CStream::Read(void* destination, int32_t count) {
  const int64_t n = std::min<int64_t>(count, Remaining());
  if (destination == nullptr || n <= 0) return 0;
  std::memcpy(destination, bytes + position, static_cast<size_t>(n));
  position += static_cast<int32_t>(n);
  return static_cast<int32_t>(n);
}

int32_t CStream::Seek(int32_t offset, int32_t base) {
  int64_t p;
  switch (base) {
    case 0:
      p = offset;
      break;
    case 1:
      p = int64_t{position} + offset;
      break;
    case 2:
      p = int64_t{size} + offset;
      break;
    default:
      return position;
  }
  // Below the start there is nothing to read or write.
  position = static_cast<int32_t>(std::clamp<int64_t>(p, 0, INT_MAX));
  return position;
}

void CStream::View(const uint8_t* data, int32_t count) {
  Free();
  ownsNothing = true;
  overrun = false;
  bytes = const_cast<uint8_t*>(data);
  size = capacity = data != nullptr && count > 0 ? count : 0;
}

void* ZStream_Alloc(void* /*opaque*/, unsigned count, unsigned size) {
  return MemoryManager::Alloc(static_cast<size_t>(count) * size);
}

void ZStream_Free(void* /*opaque*/, void* block) { MemoryManager::Free(block); }

int32_t CStream::InflateInto(CStream* destination) {
  constexpr int32_t kPiece = 16384;
  z_stream z{};
  z.zalloc = ZStream_Alloc;
  z.zfree = ZStream_Free;
  const int init = inflateInit_(&z, "1.2.3", static_cast<int>(sizeof(z_stream)));
  if (init != Z_OK) return init;
  uint8_t out[kPiece];
  int code = Z_OK;
  int32_t failure = 0;
  while (code != Z_STREAM_END && failure == 0) {
    const int32_t take = static_cast<int32_t>(std::min<int64_t>(kPiece, Remaining()));
    if (take <= 0) break;
    z.next_in = bytes + position;
    z.avail_in = static_cast<uInt>(take);
    position += take;
    do {
      z.next_out = out;
      z.avail_out = kPiece;
      code = inflate(&z, Z_NO_FLUSH);
      if (code == Z_NEED_DICT) code = Z_DATA_ERROR;
      if (code == Z_DATA_ERROR || code == Z_MEM_ERROR || code == Z_STREAM_ERROR) {
        failure = code;
        break;
      }
      const int32_t produced = kPiece - static_cast<int32_t>(z.avail_out);
      // Untrusted input may inflate without end: stop at the limit.
      if (int64_t{destination->position} + produced > kInflateLimit ||
          (produced > 0 && !destination->Put(out, produced))) {
        failure = -1;
        break;
      }
    } while (z.avail_out == 0 && code != Z_STREAM_END);
  }
  inflateEnd(&z);
  if (failure != 0) return failure;
  return code == Z_STREAM_END ? 0 : Z_DATA_ERROR;
}

CStream* ZDecompressStream(CStream* source) {
  auto* output = new CStream(0);
  CStream work(0);
  int32_t length = 0;
  if (source->Remaining() >= 4) length = source->ReadInt32();
  if (length != 0) {
    // A negative length is as good as a huge one: take what is there.
    const int64_t wanted = length < 0 ? int64_t{length} + (int64_t{1} << 32) : length;
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(wanted, source->Remaining()));
    work.View(count > 0 ? source->bytes + source->position : nullptr, count);
    source->position += std::max(count, 0);
  } else {
    work.View(source->bytes, source->size);
    source->position = source->size;
  }
  DebugConsole_Printf("ZDecompressStream %d\n", length);
  const int32_t code = work.InflateInto(output);
  if (code != 0) {
    delete output;
    return nullptr;
  }
  DebugConsole_Printf("Done ZDecompressStream\n");
  output->position = 0;
  return output;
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
