// UTF-8 walking, decoding, counting and comparison; white space; pushing a
// value onto an array.
#include "runner/stdlib/string/utf8.h"

#include <bit>
#include <climits>
#include <cstring>

#include "runner/script/array.h"
#include "runner/script/gc.h"

namespace {

// Decodes the character at p; *used receives the bytes it spans (0 at the
// terminating NUL). Missing continuation bytes count as zero payload.
uint32_t DecodeAt(const unsigned char* p, int* used) {
  const unsigned char lead = p[0];
  if (lead == 0) {
    *used = 0;
    return 0;
  }
  const int n = UTF8_CharLength(lead);
  if (n == 1) {
    *used = 1;
    return lead;
  }
  uint32_t cp = lead & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
  int i = 1;
  for (; i < n && p[i] != 0; ++i) cp = (cp << 6) | (p[i] & 0x3Fu);
  *used = i;
  return cp << (6 * (n - i));
}

}  // namespace

void UTF8_EncodeChar(char** cursor, uint32_t codepoint) {
  auto* out = reinterpret_cast<unsigned char*>(*cursor);
  const uint32_t c = codepoint;
  if (c < 0x80) {
    *out++ = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<unsigned char>(0xC0 | ((c >> 6) & 0x1F));
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<unsigned char>(0xE0 | ((c >> 12) & 0x0F));
    *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<unsigned char>(0xF0 | ((c >> 18) & 0x07));
    *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  *cursor = reinterpret_cast<char*>(out);
}

uint32_t UTF8_DecodeChar(const char** cursor) {
  int used = 0;
  const uint32_t cp = DecodeAt(reinterpret_cast<const unsigned char*>(*cursor), &used);
  *cursor += used;
  return cp;
}

uint32_t UTF8_PeekChar(const char* text) {
  int used = 0;
  return DecodeAt(reinterpret_cast<const unsigned char*>(text), &used);
}

int32_t UTF8_LengthN(const char* text, size_t length) {
  if (text == nullptr) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  size_t continuation = 0;
  // Bytes up to the first word boundary, then whole words: a continuation
  // byte has its top bit set and the next one clear.
  while (p < end && (reinterpret_cast<uintptr_t>(p) & 7) != 0) continuation += (*p++ & 0xC0) == 0x80;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    continuation += static_cast<size_t>(std::popcount(word & ~(word << 1) & kHigh));
  }
  while (p < end) continuation += (*p++ & 0xC0) == 0x80;
  const size_t count = length - continuation;
  return count > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(count);
}

int32_t UTF8_Length(const char* text) { return text == nullptr ? 0 : UTF8_LengthN(text, std::strlen(text)); }

int32_t UTF8_CompareNoCase(const char* a, const char* b) {
  for (;;) {
    const uint32_t ca = UTF8_DecodeChar(&a);
    const uint32_t cb = UTF8_DecodeChar(&b);
    if (ca == 0 || Unicode_ToLower(ca) != Unicode_ToLower(cb)) {
      return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
    }
  }
}

int32_t UTF8_CompareN(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0;;) {
    const uint32_t ca = UTF8_DecodeChar(&a);
    const uint32_t cb = UTF8_DecodeChar(&b);
    if (ca != cb) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
    if (ca == 0 || ++i >= n) return 0;
  }
}

const char* UTF8_FindLastOf(const char* text, char c1, char c2) {
  if (text == nullptr) return nullptr;
  const char* p = text + std::strlen(text);
  while (p > text) {
    --p;
    while (p > text && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) --p;
    const auto c = static_cast<signed char>(*p);
    if (c == static_cast<signed char>(c1) || c == static_cast<signed char>(c2)) return p;
  }
  return nullptr;
}

bool Unicode_IsWhitespace(uint32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x2060:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200D;
  }
}

bool Text_IsWhitespace(const char* text) { return text != nullptr && Unicode_IsWhitespace(UTF8_PeekChar(text)); }

void Array_PushValue(RefDynamicArrayOfRValue* array, const RValue* item) {
  if (array == nullptr || array->length == INT32_MAX) return;
  // The item may be one of the array's own elements, which the resize moves.
  const RValue image = *item;
  const int32_t at = array->length;
  Array_Resize(array, at + 1);
  RValue* slot = &array->elements[at];
  RValue_InitUndefined(slot);
  GC_PushTarget(array);
  RValue_InitCopy(slot, &image);
  GC_PopTargets(1);
}

void RValue_ArrayPush(RValue* value, const RValue* item) {
  if (value == nullptr || value->Kind() != KIND_ARRAY || value->arr == nullptr) return;
  Array_PushValue(value->arr, item);
}
