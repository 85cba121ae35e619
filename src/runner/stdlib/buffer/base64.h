// Base64 (standard alphabet, '=' fill) over caller-provided byte blocks.
#pragma once

#include <cstdint>

// Writes the encoding of the n bytes and a terminating 0; needs
// Base64_EncodedSize(n) bytes of output. A smaller output reports an error and
// gets only an empty text (when it has room for the 0). Returns false then.
bool Base64_Encode(const void* data, int32_t n, char* output, int32_t outputSize);
// 4 * ceil(n / 3) + 1: the encoding and its 0.
int64_t Base64_EncodedSize(int64_t n);
// The number of bytes the text decodes to (see Base64_Decode for where
// decoding stops; the last group of the text decides the remainder).
int32_t Base64_DecodedSize(const char* text);
// Decodes until the end, an '=' or a character outside the alphabet. Bytes go
// only where they fit: up to the last output byte, or with terminate up to
// the byte before it, followed by a 0 when that also lies before the last
// byte. Returns the number of decoded bytes stored (the 0 not counted).
int32_t Base64_Decode(const char* text, int32_t outputSize, uint8_t* output, bool terminate);
