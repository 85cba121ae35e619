// UTF-8 helpers shared by the string built-ins and the runner's file-name,
// keyboard-text and font code.
//
// Character walking decides the byte length of a character from its first
// byte alone (below 0x80: 1; 11110xxx: 4; otherwise 3 when bit 0x20 is set,
// else 2) and never checks continuation bytes. Every reader here also stops
// at the terminating NUL, even in the middle of a character, so malformed
// text can never make it read past the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/script/rvalue.h"

// Byte length of the character that starts with byte b (1 to 4).
inline int UTF8_CharLength(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xF8) == 0xF0) return 4;
  return (b & 0x20) != 0 ? 3 : 2;
}

// Byte length of the character at text[offset] in a text of length bytes,
// cut short where the text ends. 0 at the end of the text.
inline size_t UTF8_StepBounded(const char* text, size_t offset, size_t length) {
  if (offset >= length) return 0;
  const size_t n = static_cast<size_t>(UTF8_CharLength(static_cast<unsigned char>(text[offset])));
  return n <= length - offset ? n : length - offset;
}

// Writes the encoding of codepoint (1 to 4 bytes) at *cursor and advances it.
// Values above 0x1FFFFF lose their high bits.
void UTF8_EncodeChar(char** cursor, uint32_t codepoint);
// Decodes the character at *cursor and advances the cursor past it. At the
// terminating NUL it returns 0 and does not move. A character cut short by
// the NUL decodes from the bytes that are there.
uint32_t UTF8_DecodeChar(const char** cursor);
uint32_t UTF8_PeekChar(const char* text);
// Number of characters: the bytes that are not continuation bytes (0x80 to
// 0xBF). Null counts as empty.
int32_t UTF8_Length(const char* text);
int32_t UTF8_LengthN(const char* text, size_t length);
// Compares character by character after lower-casing each code point; 0 when
// equal to the end, else the difference of the two raw code points where the
// lower-cased ones first differ or the first text ends.
int32_t UTF8_CompareNoCase(const char* a, const char* b);
// Compares at most n characters (at least one) by code point; 0 when equal
// within them, else the difference at the first difference or end.
int32_t UTF8_CompareN(const char* a, const char* b, int32_t n);
// The last character equal to c1 or c2 (ASCII), scanning back one whole
// character at a time from the end; null when neither occurs.
const char* UTF8_FindLastOf(const char* text, char c1, char c2);
// Whether the character at text is white space (U+0009..U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+180E, U+2000..U+200D, U+2028, U+2029, U+202F,
// U+205F, U+2060, U+3000, U+FEFF). The NUL is not.
bool Text_IsWhitespace(const char* text);
bool Unicode_IsWhitespace(uint32_t codepoint);

// Simple case mapping of the Basic Multilingual Plane, the same for every
// process locale: a code point that is upper case maps to its lower-case
// form (and the reverse); everything else, and every code point above
// U+FFFF, maps to itself.
uint32_t Unicode_ToLower(uint32_t codepoint);
uint32_t Unicode_ToUpper(uint32_t codepoint);

// Appends a copy of item to an array, through the collector's write barrier:
// the array grows by one element, which starts undefined. RValue_ArrayPush
// does nothing unless value holds an array object.
void Array_PushValue(RefDynamicArrayOfRValue* array, const RValue* item);
void RValue_ArrayPush(RValue* value, const RValue* item);
