// Cutting and building: string_copy, string_delete, string_insert,
// string_repeat, the letter and digit filters, case conversion and replace.
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/stdlib/builtin_families.h"
#include "runner/stdlib/string/string_support.h"
#include "runner/stdlib/string/utf8.h"

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Keeps the one-byte characters that pass keep; every multi-byte character
// is dropped.
template <typename Keep>
void Filter(RValue* result, int32_t argc, RValue* args, Keep keep) {
  if (!HasArgs(argc, 1)) return;
  const char* text = Arg_GetString(args, 0);
  const size_t length = std::strlen(text);
  TextBuilder out(length);
  char* cursor = out.Cursor(length);
  for (size_t at = 0; at < length;) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      if (keep(c)) *cursor++ = static_cast<char>(c);
      ++at;
    } else {
      at += UTF8_StepBounded(text, at, length);
    }
  }
  out.Commit(cursor);
  out.SetResult(result);
}

// Maps every character through map; characters that map to themselves are
// copied byte for byte, so malformed bytes pass through unchanged.
void MapCase(RValue* result, int32_t argc, RValue* args, uint32_t (*map)(uint32_t)) {
  if (!HasArgs(argc, 1)) return;
  const char* text = Arg_GetString(args, 0);
  const size_t length = std::strlen(text);
  TextBuilder out(length);
  for (size_t at = 0; at < length;) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      out.Append(static_cast<char>(map(lead)));
      ++at;
      continue;
    }
    const size_t step = UTF8_StepBounded(text, at, length);
    const uint32_t cp = UTF8_PeekChar(text + at);
    const uint32_t mapped = map(cp);
    if (mapped == cp) {
      out.Append(text + at, step);
    } else {
      char* cursor = out.Cursor(4);
      UTF8_EncodeChar(&cursor, mapped);
      out.Commit(cursor);
    }
    at += step;
  }
  out.SetResult(result);
}

void Replace(RValue* result, int32_t argc, RValue* args, bool all) {
  if (!HasArgs(argc, 3)) return;
  TextList texts;
  texts.AddArgs(args, 0, 3);
  texts.Resolve();
  const char* text = texts.Text(0);
  const size_t length = texts.Length(0);
  const char* sub = texts.Text(1);
  const size_t subLength = texts.Length(1);
  if (subLength == 0) {
    String_SetResult(result, text, length);
    return;
  }
  const char* replacement = texts.Text(2);
  const size_t replacementLength = texts.Length(2);
  TextBuilder out(255);
  size_t copied = 0;
  for (size_t at = 0; at < length;) {
    at = UTF8_SkipAsciiWithout(text, at, length, static_cast<unsigned char>(sub[0]));
    if (at >= length) break;
    if (text[at] == sub[0] && length - at >= subLength && std::memcmp(text + at, sub, subLength) == 0) {
      out.Append(text + copied, at - copied);
      out.Append(replacement, replacementLength);
      at += subLength;  // matches never overlap; the new text is not searched
      copied = at;
      if (!all) break;
      continue;
    }
    at += UTF8_StepBounded(text, at, length);
  }
  out.Append(text + copied, length - copied);
  out.SetResult(result, true);
}

}  // namespace

ZQ_BUILTIN(F_StringCopy) {
  if (!HasArgs(argc, 3)) return;
  int32_t pos = Arg_GetInt32(args, 1);
  int32_t count = Arg_GetInt32(args, 2);
  const char* text = Arg_GetString(args, 0);
  const size_t length = std::strlen(text);
  if (pos < 1) pos = 1;
  if (count < 0) count = 0;
  const size_t from = UTF8_SkipChars(text, length, pos - 1, nullptr);
  const size_t to = from + UTF8_SkipChars(text + from, length - from, count, nullptr);
  String_SetResult(result, text + from, to - from);
}

ZQ_BUILTIN(F_StringDelete) {
  if (!HasArgs(argc, 3)) return;
  const int32_t pos = Arg_GetInt32(args, 1);
  const int32_t count = Arg_GetInt32(args, 2);
  const char* text = Arg_GetString(args, 0);
  const size_t length = std::strlen(text);
  const size_t from = pos < 1 ? length : UTF8_SkipChars(text, length, pos - 1, nullptr);
  if (pos < 1 || count <= 0 || from >= length) {
    String_SetResult(result, text, length);
    return;
  }
  const size_t to = from + UTF8_SkipChars(text + from, length - from, count, nullptr);
  TextBuilder out(length - (to - from));
  out.Append(text, from);
  out.Append(text + to, length - to);
  out.SetResult(result);
}

ZQ_BUILTIN(F_StringInsert) {
  if (!HasArgs(argc, 3)) return;
  int32_t pos = Arg_GetInt32(args, 2);
  TextList texts;
  texts.AddArgs(args, 0, 2);
  texts.Resolve();
  const char* sub = texts.Text(0);
  const size_t subLength = texts.Length(0);
  const char* text = texts.Text(1);
  const size_t length = texts.Length(1);
  if (pos < 1) pos = 1;
  // A position past the end appends.
  const size_t at = UTF8_SkipChars(text, length, pos - 1, nullptr);
  TextBuilder out(length + subLength);
  out.Append(text, at);
  out.Append(sub, subLength);
  out.Append(text + at, length - at);
  out.SetResult(result);
}

ZQ_BUILTIN(F_StringRepeat) {
  if (!HasArgs(argc, 2)) return;
  const int32_t count = Arg_GetInt32(args, 1);
  const char* text = Arg_GetString(args, 0);
  const size_t length = std::strlen(text);
  if (count <= 0 || length == 0) {
    String_SetResult(result, "", 0);
    return;
  }
  const size_t total = length * static_cast<size_t>(count);
  TextBuilder out(total);
  out.Append(text, length);
  // Doubling copies of what is there already.
  while (out.Size() < total) {
    const size_t chunk = out.Size() <= total - out.Size() ? out.Size() : total - out.Size();
    out.Append(out.Data(), chunk);
  }
  out.SetResult(result);
}

ZQ_BUILTIN(F_StringLetters) {
  Filter(result, argc, args, IsAsciiLetter);
}

ZQ_BUILTIN(F_StringDigits) {
  Filter(result, argc, args, IsAsciiDigit);
}

ZQ_BUILTIN(F_StringLettersDigits) {
  Filter(result, argc, args, [](unsigned char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); });
}

// Case conversion maps with fixed tables and never touches the process
// locale, which other threads may be reading.
ZQ_BUILTIN(F_StringLower) {
  MapCase(result, argc, args, Unicode_ToLower);
}

ZQ_BUILTIN(F_StringUpper) {
  MapCase(result, argc, args, Unicode_ToUpper);
}

ZQ_BUILTIN(F_StringReplace) {
  Replace(result, argc, args, false);
}

ZQ_BUILTIN(F_StringReplaceAll) {
  Replace(result, argc, args, true);
}
