#include "runner/stdlib/buffer/base64.h"

#include <cstring>

#include "runner/script/error.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a character of the alphabet, or -1.
int ValueOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

int64_t Base64_EncodedSize(int64_t n) { return n <= 0 ? 1 : 4 * ((n + 2) / 3) + 1; }

bool Base64_Encode(const void* data, int32_t n, char* output, int32_t outputSize) {
  if (n < 0) n = 0;
  const int64_t needed = Base64_EncodedSize(n);
  if (output == nullptr || outputSize < needed) {
    if (output != nullptr && outputSize > 0) output[0] = 0;
    Error_Report("base64_encode:: error too small a buffer passed in to base64_encode, encoded size %d, buffer size %d\n",
                 static_cast<int>(needed), static_cast<int>(outputSize));
    return false;
  }
  const uint8_t* in = static_cast<const uint8_t*>(data);
  char* out = output;
  int32_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = kAlphabet[group & 63];
  }
  const int32_t rest = n - i;
  if (rest > 0) {
    uint32_t group = uint32_t{in[i]} << 16;
    if (rest == 2) group |= uint32_t{in[i + 1]} << 8;
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
  *out = 0;
  return true;
}

int32_t Base64_DecodedSize(const char* text) {
  if (text == nullptr) return 0;
  const size_t length = std::strlen(text);
  if (length == 0) return 0;
  const int64_t m = (static_cast<int64_t>(length) + 3) / 4 * 4;
  int64_t count = 0;
  for (int64_t pos = m - 3; pos < static_cast<int64_t>(length) && ValueOf(static_cast<unsigned char>(text[pos])) >= 0;
       ++pos) {
    ++count;
  }
  const int64_t size = count + (m - 4) / 4 * 3;
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

int32_t Base64_Decode(const char* text, int32_t outputSize, uint8_t* output, bool terminate) {
  if (text == nullptr || output == nullptr || outputSize <= 0) return 0;
  // The index bytes may be stored below.
  const int64_t limit = terminate ? int64_t{outputSize} - 1 : int64_t{outputSize};
  int64_t written = 0;
  auto put = [&](uint32_t byte) {
    if (written < limit) output[written] = static_cast<uint8_t>(byte);
    ++written;
  };
  uint32_t group = 0;
  int inGroup = 0;
  for (const char* p = text; *p != 0; ++p) {
    const int v = ValueOf(static_cast<unsigned char>(*p));
    if (v < 0) break;
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++inGroup == 4) {
      put(group >> 16);
      put(group >> 8);
      put(group);
      group = 0;
      inGroup = 0;
    }
  }
  if (inGroup == 2) {
    put(group >> 4);
  } else if (inGroup == 3) {
    put(group >> 10);
    put(group >> 2);
  }
  const int64_t stored = written < limit ? written : (limit > 0 ? limit : 0);
  if (terminate && written < limit) output[written] = 0;
  return static_cast<int32_t>(stored);
}
