// Reference-counted string records and the text routines values use.
#include <atomic>
#include <climits>
#include <cstring>

#include "runner/core/memory.h"
#include "runner/core/mutex.h"
#include "runner/script/array.h"
#include "runner/script/rvalue.h"

namespace {
constexpr uint32_t CONSTANT_LENGTH_BIT = 0x80000000u;

int32_t LengthField(const char* text) {
  if (text == nullptr) return 0;
  size_t length = std::strlen(text);
  // The field is 31 bits wide; longer texts keep working, only the recorded
  // length saturates.
  return length > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
}

RefString* NewRecord(const char* text, int32_t length) {
  auto* record = static_cast<RefString*>(MemoryManager::Alloc(sizeof(RefString)));
  record->text = text;
  record->refs = 1;
  record->length = length;
  return record;
}
}  // namespace

Mutex& String_Lock() {
  // Never destroyed: string releases may still run on the collector thread
  // while the process shuts down.
  static Mutex* lock = new Mutex("MemoryManagerMutex");
  return *lock;
}

char* String_Duplicate(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

char* String_Concat(const char* a, const char* b) {
  if (a == nullptr) return String_Duplicate(b);
  if (b == nullptr) return String_Duplicate(a);
  size_t lengthA = std::strlen(a);
  size_t lengthB = std::strlen(b);
  auto* joined = static_cast<char*>(MemoryManager::Alloc(lengthA + lengthB + 1));
  std::memcpy(joined, a, lengthA);
  std::memcpy(joined + lengthA, b, lengthB + 1);
  return joined;
}

const char* EmptyString() {
  static const char empty[] = "";
  return empty;
}

size_t Text_LengthBounded(const char* text, size_t max) {
  if (text == nullptr) return 0;
  const void* nul = std::memchr(text, 0, max);
  return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : max;
}

RefString* RefString_Create(const char* text) {
  char* copy = String_Duplicate(text);
  return NewRecord(copy, LengthField(copy));
}

RefString* RefString_Adopt(char* text) { return NewRecord(text, LengthField(text)); }

namespace {
// The text length of a record: the recorded one for a text of its own; a
// borrowed text (a constant) or a saturated field is measured.
size_t RecordLength(const RefString* record) {
  if (record == nullptr || record->text == nullptr) return 0;
  if (record->length >= 0 && record->length != INT32_MAX) return static_cast<size_t>(record->length);
  return std::strlen(record->text);
}
}  // namespace

RefString* RefString_Join(const RefString* a, const RefString* b) {
  const char* textA = a != nullptr ? a->text : nullptr;
  const char* textB = b != nullptr ? b->text : nullptr;
  if (textA == nullptr || textB == nullptr) return RefString_Adopt(String_Concat(textA, textB));
  const size_t lengthA = RecordLength(a);
  const size_t lengthB = RecordLength(b);
  const size_t total = lengthA + lengthB;
  // Every byte is written below: the block need not be cleared first.
  auto* joined = static_cast<char*>(MemoryManager::AllocUncleared(total + 1));
  std::memcpy(joined, textA, lengthA);
  std::memcpy(joined + lengthA, textB, lengthB);
  joined[total] = 0;
  return NewRecord(joined, total > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(total));
}

bool RefString_Append(RefString* record, const RefString* tail) {
  if (record == nullptr || record->text == nullptr || record->length < 0 || record->length == INT32_MAX) return false;
  if (std::atomic_ref<int32_t>(record->refs).load(std::memory_order_acquire) != 1) return false;
  const size_t length = static_cast<size_t>(record->length);
  const size_t tailLength = RecordLength(tail);
  const size_t total = length + tailLength;
  if (total >= static_cast<size_t>(INT32_MAX)) return false;  // the length field would saturate
  char* text = const_cast<char*>(record->text);
  // The room is what the memory manager gave the text's block; 0 for a block
  // that is not its own, which is never written or moved here.
  const size_t room = MemoryManager::GetSize(text);
  if (room == 0) return false;
  if (total + 1 > room) {
    // Half again as much room as the joined text needs, so n appends move
    // O(n) bytes in all.
    text = static_cast<char*>(MemoryManager::ReAlloc(text, total + total / 2 + 16));
    record->text = text;
  }
  // tail may be record itself: its bytes [0, length) are read after any
  // move and before a byte past them is written.
  const char* tailText = tail == record ? text : (tail != nullptr && tail->text != nullptr ? tail->text : "");
  std::memcpy(text + length, tailText, tailLength);
  text[total] = 0;
  record->length = static_cast<int32_t>(total);
  return true;
}

RefString* RefString_CreateConst(const char* text) {
  if (text == nullptr) return NewRecord(nullptr, 0);
  uint32_t length = static_cast<uint32_t>(LengthField(text)) | CONSTANT_LENGTH_BIT;
  return NewRecord(text, static_cast<int32_t>(length));
}

void RefString_AddRef(RefString* record) {
  if (record != nullptr) std::atomic_ref<int32_t>(record->refs).fetch_add(1, std::memory_order_relaxed);
}

void RefString_Release(RefString* record) {
  if (record == nullptr) return;
  std::lock_guard<Mutex> hold(String_Lock());
  if (std::atomic_ref<int32_t>(record->refs).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (record->length >= 0) MemoryManager::Free(const_cast<char*>(record->text));
  record->text = nullptr;
  record->length = 0;
  MemoryManager::Free(record);
}

void RValue_InitString(RValue* v, const char* text) {
  v->str = RefString_Create(text);
  v->kind = KIND_STRING;
}

void RValue_InitConstString(RValue* v, const char* text) {
  v->str = RefString_CreateConst(text);
  v->kind = KIND_STRING;
}

void RValue_AssignString(RValue* v, const char* text) {
  // The copy is made before the release: text may be the value's own text.
  RefString* record = RefString_Create(text);
  RValue_Free(v);
  v->str = record;
  v->kind = KIND_STRING;
}
