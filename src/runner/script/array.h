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
  int32_t reserved = 0;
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
int64_t ArrayOwner_Get();
void ArrayOwner_Set(int64_t owner);
int64_t ArrayOwner_Save();
void ArrayOwner_Restore(int64_t saved);
int64_t ArrayOwner_Of(const void* self);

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
// Resizes the element store to exactly length elements (new ones are 0).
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
// Adds one reference. Counts are changed atomically: the collector thread
// releases the members of dead objects while the main thread copies.
void RefString_AddRef(RefString* record);
// The lock string releases take (re-entrant, made on first use).
class Mutex;
Mutex& String_Lock();

// --- Temporary value arena (reset once per main-loop tick) -------------------
void* TempArena_Alloc(size_t size);
void TempArena_Reset();
