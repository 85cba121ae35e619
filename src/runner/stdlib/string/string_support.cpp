// Output buffers, result setters, the text list and the range rule of the
// string built-ins.
#include "runner/stdlib/string/string_support.h"

#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/script/gc.h"
#include "runner/stdlib/string/utf8.h"

// --- TextBuilder ----------------------------------------------------------------------------

TextBuilder::~TextBuilder() { MemoryManager::Free(data_); }

void TextBuilder::Reserve(size_t bytes) {
  if (capacity_ >= bytes + 1) return;
  data_ = static_cast<char*>(data_ == nullptr ? MemoryManager::AllocUncleared(bytes + 1)
                                              : MemoryManager::ReAlloc(data_, bytes + 1));
  capacity_ = bytes + 1;
}

void TextBuilder::Grow(size_t more) {
  const size_t needed = size_ + more + 1;
  size_t grown = capacity_ < 32 ? 32 : capacity_ * 2;
  if (grown < needed) grown = needed;
  Reserve(grown - 1);
}

void TextBuilder::SetResult(RValue* result, bool exact) {
  Reserve(size_);
  data_[size_] = '\0';
  if (exact && capacity_ != size_ + 1) data_ = static_cast<char*>(MemoryManager::ReAlloc(data_, size_ + 1));
  RefString* record = RefString_Adopt(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  RValue_Free(result);
  result->str = record;
  result->kind = KIND_STRING;
}

void String_SetResult(RValue* result, const char* text, size_t length) {
  auto* block = static_cast<char*>(MemoryManager::AllocUncleared(length + 1));
  std::memcpy(block, text, length);
  block[length] = '\0';
  RefString* record = RefString_Adopt(block);
  RValue_Free(result);
  result->str = record;
  result->kind = KIND_STRING;
}

// --- TextList --------------------------------------------------------------------------------

namespace {

// The getter's read of a copy, placed at its own index so that a message
// names the right argument.
const char* ReadAtIndex(const RValue* copy, int index) {
  constexpr int kLocal = 8;
  RValue local[kLocal];
  RValue* scratch = local;
  RValue* block = nullptr;
  if (index >= kLocal) {
    block = static_cast<RValue*>(MemoryManager::AllocUncleared(sizeof(RValue) * (static_cast<size_t>(index) + 1)));
    scratch = block;
  }
  scratch[index] = *copy;
  struct FreeBlock {
    RValue* p;
    ~FreeBlock() { MemoryManager::Free(p); }
  } release{block};
  return Arg_GetString(scratch, index);
}

}  // namespace

TextList::~TextList() {
  if (heldCount_ > 0) GC_PopRoots(heldCount_);
  for (int i = 0; i < heldCount_; ++i) RValue_Free(&held_[i]);
  MemoryManager::Free(held_);
  if (entries_ != inline_) MemoryManager::Free(entries_);
}

void TextList::Reserve(int more) {
  if (capacity_ - count_ >= more) return;
  int grown = capacity_ * 2;
  if (grown - count_ < more) grown = count_ + more;
  auto* entries = static_cast<Entry*>(MemoryManager::AllocUncleared(sizeof(Entry) * static_cast<size_t>(grown)));
  std::memcpy(static_cast<void*>(entries), entries_, sizeof(Entry) * static_cast<size_t>(count_));
  if (entries_ != inline_) MemoryManager::Free(entries_);
  entries_ = entries;
  capacity_ = grown;
}

void TextList::AddArgs(RValue* args, int first, int count) {
  if (count <= 0) return;
  Reserve(count);
  for (int i = 0; i < count; ++i) entries_[count_++] = Entry{args, first + i, "", 0};
}

void TextList::AddElements(RValue* elements, int64_t start, int64_t count, int step) {
  if (count <= 0) return;
  Reserve(static_cast<int>(count));
  for (int64_t i = 0; i < count; ++i) entries_[count_++] = Entry{elements, static_cast<int>(start + i * step), "", 0};
}

void TextList::Resolve() {
  bool mayRunCode = false;
  for (int i = 0; i < count_ && !mayRunCode; ++i) {
    const uint32_t kind = entries_[i].base[entries_[i].index].Kind();
    mayRunCode = kind == KIND_STRUCT || kind == KIND_ARRAY;
  }
  if (!mayRunCode) {
    for (int i = 0; i < count_; ++i) {
      Entry& e = entries_[i];
      e.text = Arg_GetString(e.base, e.index);
      e.length = std::strlen(e.text);
    }
    return;
  }
  held_ = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * static_cast<size_t>(count_)));
  for (int i = 0; i < count_; ++i) RValue_CopyConstruct(&held_[i], &entries_[i].base[entries_[i].index]);
  heldCount_ = count_;
  for (int i = 0; i < heldCount_; ++i) GC_PushRoot(&held_[i]);
  for (int i = 0; i < count_; ++i) {
    Entry& e = entries_[i];
    e.text = ReadAtIndex(&held_[i], e.index);
    e.length = std::strlen(e.text);
  }
}

size_t TextList::TotalLength(int first) const {
  size_t total = 0;
  for (int i = first; i < count_; ++i) total += entries_[i].length;
  return total;
}

// --- Ranges and walking ------------------------------------------------------------------

WalkRange Range_Select(int64_t n, double offset, double length) {
  WalkRange range;
  if (n <= 0) return range;
  range.start = offset >= 0.0 ? ClampToRange(offset, 0, n) : ClampToRange(offset + static_cast<double>(n), 0, n);
  if (length >= 0.0) {
    range.count = ClampToRange(length, 0, n - range.start);
  } else {
    if (range.start == n) range.start = n - 1;
    range.count = ClampToRange(-length, 0, range.start + 1);
    range.step = -1;
  }
  return range;
}

size_t UTF8_SkipChars(const char* text, size_t length, int64_t index, int64_t* reached) {
  size_t at = 0;
  int64_t passed = 0;
  while (passed < index && at < length) {
    // Blocks of eight ASCII bytes are eight characters.
    if (index - passed >= 8 && length - at >= 8) {
      uint64_t word;
      std::memcpy(&word, text + at, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        at += 8;
        passed += 8;
        continue;
      }
    }
    at += UTF8_StepBounded(text, at, length);
    ++passed;
  }
  if (reached != nullptr) *reached = passed;
  return at;
}

StringHold::StringHold(const RValue* v) {
  if (v->Kind() == KIND_STRING && v->str != nullptr) {
    record_ = v->str;
    RefString_AddRef(record_);
  }
}

StringHold::~StringHold() { RefString_Release(record_); }
