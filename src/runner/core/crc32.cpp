#include "runner/core/crc32.h"

#include <mutex>

namespace {
uint32_t g_table[256];
std::once_flag g_tableBuilt;

void BuildTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    g_table[i] = c;
  }
}
}  // namespace

void Crc32_InitTable() { std::call_once(g_tableBuilt, BuildTable); }

uint32_t Crc32_Compute(const void* bytes, ptrdiff_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  if (bytes == nullptr || length <= 0) return crc;
  Crc32_InitTable();
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (ptrdiff_t i = 0; i < length; ++i) crc = (crc >> 8) ^ g_table[(crc ^ p[i]) & 0xFFu];
  // No final inversion: callers compare against hashes stored in this form.
  return crc;
}

uint32_t Crc32_String(const char* text) {
  if (text == nullptr) return 0xFFFFFFFFu;
  ptrdiff_t length = 0;
  while (text[length] != '\0') ++length;
  return Crc32_Compute(text, length);
}
