// CRC-32 with the reflected polynomial 0xEDB88320, start 0xFFFFFFFF and no
// final inversion (the JAMCRC variant): hashes of texts and values.
#pragma once

#include <cstddef>
#include <cstdint>

void Crc32_InitTable();
uint32_t Crc32_Compute(const void* bytes, ptrdiff_t length);
uint32_t Crc32_String(const char* text);
