// Shared plumbing of the string built-ins: an output text buffer, result
// setters, and safe reading of several text arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runner/script/rvalue.h"

// A growing NUL-terminated output buffer in a memory-manager block; freed on
// every exit unless taken as a result.
class TextBuilder {
 public:
  TextBuilder() = default;
  explicit TextBuilder(size_t reserve) { Reserve(reserve); }
  ~TextBuilder();
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;

  // Room for at least bytes bytes of text (and the terminator).
  void Reserve(size_t bytes);
  void Append(const char* text, size_t length) {
    if (length == 0) return;
    if (capacity_ - size_ < length + 1) Grow(length);
    std::memcpy(data_ + size_, text, length);
    size_ += length;
  }
  void Append(char c) {
    if (capacity_ - size_ < 2) Grow(1);
    data_[size_++] = c;
  }
  // Room for up to length more bytes written through Cursor() and Commit().
  char* Cursor(size_t length) {
    if (capacity_ - size_ < length + 1) Grow(length);
    return data_ + size_;
  }
  void Commit(char* cursor) { size_ = static_cast<size_t>(cursor - data_); }
  size_t Size() const { return size_; }
  char* Data() { return data_; }

  // Makes result a new string holding the text; with exact, the block is cut
  // to the text's size first.
  void SetResult(RValue* result, bool exact = false);

 private:
  void Grow(size_t more);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// result (which may hold a payload) becomes a new string holding a copy of
// length bytes of text.
void String_SetResult(RValue* result, const char* text, size_t length);
inline void String_SetResult(RValue* result, const char* text) { String_SetResult(result, text, std::strlen(text)); }

// The texts of several values (arguments, array elements), read like
// Arg_GetString, whose messages name the value's argument index. The text
// form of a struct runs its "toString", script code that may drop or change
// the other values and free the string records their texts live in. So when
// any value is a struct or an array, every value is first copied, holding
// its reference and rooted for the collector, and the texts come from the
// copies; otherwise they are read in place and no code runs at all.
class TextList {
 public:
  TextList() = default;
  ~TextList();
  TextList(const TextList&) = delete;
  TextList& operator=(const TextList&) = delete;

  // Collects arguments first .. first + count - 1.
  void AddArgs(RValue* args, int first, int count);
  // Collects count elements from index start, stepping by +1 or -1; all of
  // them must lie inside the element store. Messages name the element index.
  void AddElements(RValue* elements, int64_t start, int64_t count, int step);
  // Reads every collected text; nothing may change the values in between.
  void Resolve();

  int Count() const { return count_; }
  const char* Text(int i) const { return entries_[i].text; }
  size_t Length(int i) const { return entries_[i].length; }
  // Total bytes of texts first .. Count() - 1.
  size_t TotalLength(int first = 0) const;

 private:
  struct Entry {
    RValue* base;  // the value is base[index]
    int index;
    const char* text;
    size_t length;
  };
  void Reserve(int more);

  static constexpr int kInline = 6;
  int count_ = 0;
  int capacity_ = kInline;
  Entry* entries_ = inline_;
  Entry inline_[kInline];
  RValue* held_ = nullptr;  // copies, when any value could run code
  int heldCount_ = 0;
};

// Index clamps for the real-valued offsets and lengths: NaN gives lo.
inline int64_t ClampToRange(double d, int64_t lo, int64_t hi) {
  if (!(d >= static_cast<double>(lo))) return lo;
  if (d >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(d);
}

// The elements selected by an offset and a length over n items (the range
// rule of the array built-ins): first index, count and direction. A
// backward walk that would start one past the end starts at the last item.
struct WalkRange {
  int64_t start = 0;
  int64_t count = 0;
  int step = 1;
};
WalkRange Range_Select(int64_t n, double offset, double length);

// Byte offset of character index (0-based) in text of length bytes, walking
// by lead bytes; *reached receives how many characters were passed (less
// than index when the text ends first).
size_t UTF8_SkipChars(const char* text, size_t length, int64_t index, int64_t* reached);

// From byte at (a character start), passes whole 8-byte blocks of ASCII
// that do not contain the byte wanted: every ASCII byte is a character of
// its own, so the result is still a character start. A search loop calls
// it before stepping one character at a time.
inline size_t UTF8_SkipAsciiWithout(const char* text, size_t at, size_t length, unsigned char wanted) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t pattern = kOnes * wanted;
  while (length - at >= 8) {
    uint64_t word;
    std::memcpy(&word, text + at, sizeof word);
    const uint64_t same = word ^ pattern;  // a zero byte where wanted is
    if (((word | ((same - kOnes) & ~same)) & kHigh) != 0) break;
    at += 8;
  }
  return at;
}

// Whether a built-in got at least n arguments; fewer leave the result
// undefined, so no built-in reads past its argument array.
inline bool HasArgs(int32_t argc, int32_t n) { return argc >= n; }

// Keeps a string value's record alive while script code runs.
class StringHold {
 public:
  explicit StringHold(const RValue* v);
  ~StringHold();
  StringHold(const StringHold&) = delete;
  StringHold& operator=(const StringHold&) = delete;

 private:
  RefString* record_ = nullptr;
};
