// The text form of the containers: the uppercase hexadecimal form of a
// little-endian byte stream that starts with a version number (stack 1xx,
// queue 2xx, list 3xx, map 4xx, priority 5xx, grid 6xx; xx 03 written, 01 to
// 03 read). The container Read/Write members are built on these.
//
// Texts come from saves and files: readers never read past the stream, refuse
// counts the remaining bytes cannot hold, and limit array nesting, so a bad
// text is refused and leaves the container as it was (a map is cleared first).
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class CStream;

enum DsValueMode : int32_t {
  DS_VALUE_CURRENT = 0,  // version x03
  DS_VALUE_LEGACY = 1,   // the read built-ins' legacy flag
  DS_VALUE_X01 = 2,
  DS_VALUE_X02 = 3,
};

// Arrays nested deeper than this are refused by the reader and written empty
// by the writer, which also writes an array met inside itself as empty.
constexpr int kDsMaxArrayDepth = 256;

// Writes one value: its kind (low 24 bits) and payload. A kind without an
// encoding writes the kind only and reports
// "Attempting to WriteValue for unsupported type %d\n" on the error console.
void DsValue_Write(CStream* stream, const RValue* value);
// Releases value and reads one into it. An unsupported kind reports
// "Attempting to ReadValue for unsupported type %d\n" and gives undefined.
// False (value undefined) when the stream is short, a count or length is
// impossible, or arrays nest too deeply.
bool DsValue_Read(RValue* value, CStream* stream, int32_t mode);

// Decodes text into stream and reads its version; false unless the version is
// base + 1 … base + 3. *mode receives the value mode to read with.
bool Ds_OpenText(CStream* stream, const char* text, int32_t base, bool legacy, int32_t* mode);
// The stream's hex text as a new memory-manager block; null (with a report on
// the error console) when the stream outgrew what it can hold.
char* Ds_CloseText(const CStream* stream);
