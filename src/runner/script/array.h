// Arrays: the reference-counted, collector-owned payload of array values, with
// copy-on-write under the current array owner, and the temporary arena.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/script/object.h"
#include "runner/script/rvalue.h"

constexpr int32_t ARRAY_FLAG_IMMUTABLE = 0x1;

class RefDynamicArrayOfRValue : public ZQObjectBase {
 public:
  RefDynamicArrayOfRValue();
  ~RefDynamicArrayOfRValue() override;

  int32_t refs = 0;
  int32_t arrayFlags = 0;
  RValue* elements = nullptr;
  int64_t owner = 0;
  int32_t reserved = 0;  // elements the store has room for (length or more)
  int32_t length = 0;

  // Collector side (array_gc.cpp): marking queues every element; release
  // on the GC thread leaves strings and arrays to the context and keeps the
  // element store until the array is deleted.
  bool Mark() override;
  void MarkChildren() override;
  void Free() override;
  void FreeWithContext(SlotReleaseContext* context) override;
};

// The current array owner token; compiled functions save it, set their self
// and restore it on every exit.
// Inline: every compiled function sets and restores it.
extern int64_t g_zqArrayOwner;
inline int64_t ArrayOwner_Get() { return g_zqArrayOwner; }
inline void ArrayOwner_Set(int64_t owner) { g_zqArrayOwner = owner; }
inline int64_t ArrayOwner_Save() { return g_zqArrayOwner; }
inline void ArrayOwner_Restore(int64_t saved) { g_zqArrayOwner = saved; }
inline int64_t ArrayOwner_Of(const void* self) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(self)); }

// Copy-on-write switch (on at start; the data file's options may clear it).
bool Array_CopyOnWriteEnabled();
void Array_SetCopyOnWrite(bool on);

RefDynamicArrayOfRValue* Array_Create();
RefDynamicArrayOfRValue* Array_Clone(RefDynamicArrayOfRValue* source, int64_t owner, int32_t start, int32_t count);
RValue* Array_GetElementForWrite(RValue* value, int32_t index);
RValue* Array_WriteElementBegin(RValue* value, int32_t index);
RValue* Array_GetElementForRead(RValue* value, int32_t index);
RValue* Array_ElementOrNull(RValue* value, int32_t index);
// Adds and drops references the way value copies and releases do.
void Array_AddRef(RefDynamicArrayOfRValue* array);
void Array_Release(RefDynamicArrayOfRValue* array);
// Sets the length to length elements (new ones are 0); the store may keep
// room for more.
void Array_Resize(RefDynamicArrayOfRValue* array, int32_t length);

// --- Strings ----------------------------------------------------------------
char* String_Duplicate(const char* text);
char* String_Concat(const char* a, const char* b);
const char* EmptyString();
size_t Text_LengthBounded(const char* text, size_t max);
void RefString_Release(RefString* record);
RefString* RefString_Create(const char* text);
RefString* RefString_CreateConst(const char* text);
// Takes over text, a MemoryManager block (or null), as the record's own text.
RefString* RefString_Adopt(char* text);
// A new record holding a's text followed by b's (either may be null or have
// no text), as String_Concat joins them.
RefString* RefString_Join(const RefString* a, const RefString* b);
// Puts tail's text after record's, in record itself, when record is the
// text's sole holder and owns it: in the text's block while it has room,
// else in a block with half again as much room as needed (n appends move
// O(n) bytes in all). Returns false, leaving both untouched, when record is
// shared, a constant or of unknown length: the caller joins into a new
// record (copy-on-write).
bool RefString_Append(RefString* record, const RefString* tail);
// Adds one reference. Counts are changed atomically: the collector thread
// releases the members of dead objects while the main thread copies.
void RefString_AddRef(RefString* record);
// The lock string releases take (re-entrant, made on first use).
class Mutex;
Mutex& String_Lock();

// --- Temporary value arena (reset once per main-loop tick) -------------------
void* TempArena_Alloc(size_t size);
void TempArena_Reset();
