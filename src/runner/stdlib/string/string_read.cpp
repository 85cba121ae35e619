// Measuring, reading and searching: string_length, string_byte_length,
// string_char_at, string_ord_at, string_byte_at, string_set_byte_at, the
// four position searches, string_count, string_starts_with and
// string_ends_with. Positions count characters from 1, except in the byte
// built-ins.
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/builtin_families.h"
#include "runner/stdlib/string/string_support.h"
#include "runner/stdlib/string/utf8.h"

namespace {

struct Span {
  const char* p;
  size_t n;
};

Span TextSpan(const TextList& texts, int i) { return Span{texts.Text(i), texts.Length(i)}; }

bool MatchAt(Span text, size_t at, Span sub) {
  return text.n - at >= sub.n && text.p[at] == sub.p[0] && std::memcmp(text.p + at, sub.p, sub.n) == 0;
}

// The 1-based position of the first match of sub (not empty) at a character
// start at or after byte at, whose character position is pos; 0 when none.
int64_t FindFrom(Span text, Span sub, size_t at, int64_t pos) {
  while (at < text.n) {
    const size_t skipped = UTF8_SkipAsciiWithout(text.p, at, text.n, static_cast<unsigned char>(sub.p[0]));
    pos += static_cast<int64_t>(skipped - at);
    at = skipped;
    if (at >= text.n) break;
    if (MatchAt(text, at, sub)) return pos;
    at += UTF8_StepBounded(text.p, at, text.n);
    ++pos;
  }
  return 0;
}

// The position of the last match at a character start whose position is at
// most limit; 0 when none. An empty sub matches at every character.
int64_t FindLast(Span text, Span sub, int64_t limit) {
  int64_t last = 0;
  int64_t pos = 1;
  for (size_t at = 0; at < text.n && pos <= limit; ++pos) {
    if (sub.n == 0 || MatchAt(text, at, sub)) last = pos;
    at += UTF8_StepBounded(text.p, at, text.n);
  }
  return last;
}

void Resolve2(TextList& texts, RValue* args) {
  texts.AddArgs(args, 0, 2);
  texts.Resolve();
}

}  // namespace

ZQ_BUILTIN(F_StringLength) {
  if (!HasArgs(argc, 1)) return;
  RValue_AssignReal(result, UTF8_Length(Arg_GetString(args, 0)));
}

ZQ_BUILTIN(F_StringByteLength) {
  if (!HasArgs(argc, 1)) return;
  RValue_AssignReal(result, static_cast<double>(std::strlen(Arg_GetString(args, 0))));
}

ZQ_BUILTIN(F_StringCharAt) {
  if (!HasArgs(argc, 2)) return;
  int32_t pos = Arg_GetInt32(args, 1);
  const char* text = Arg_GetString(args, 0);
  const size_t length = std::strlen(text);
  if (pos < 1) pos = 1;
  const size_t at = UTF8_SkipChars(text, length, pos - 1, nullptr);
  String_SetResult(result, text + at, UTF8_StepBounded(text, at, length));
}

ZQ_BUILTIN(F_StringOrdAt) {
  if (!HasArgs(argc, 2)) return;
  int32_t pos = Arg_GetInt32(args, 1);
  const char* text = Arg_GetString(args, 0);
  if (pos < 1) pos = 1;
  int64_t reached = 0;
  const size_t at = UTF8_SkipChars(text, std::strlen(text), pos - 1, &reached);
  // One past the last character reads the terminator: 0.
  RValue_AssignReal(result, reached < pos - 1 ? -1.0 : static_cast<double>(UTF8_PeekChar(text + at)));
}

ZQ_BUILTIN(F_StringByteAt) {
  if (!HasArgs(argc, 2)) return;
  const int32_t pos = Arg_GetInt32(args, 1);
  const char* text = Arg_GetString(args, 0);
  const size_t length = std::strlen(text);
  // The position is clamped to the text; an empty text has no byte: 0.
  if (length == 0) {
    RValue_AssignReal(result, 0.0);
    return;
  }
  size_t at = pos < 1 ? 0 : static_cast<size_t>(pos) - 1;
  if (at >= length) at = length - 1;
  RValue_AssignReal(result, static_cast<unsigned char>(text[at]));
}

ZQ_BUILTIN(F_StringSetByteAt) {
  if (!HasArgs(argc, 3)) return;
  const int32_t pos = Arg_GetInt32(args, 1);
  const int32_t byte = Arg_GetInt32(args, 2);
  const char* text = Arg_GetString(args, 0);
  const size_t length = std::strlen(text);
  if (pos < 1 || static_cast<size_t>(pos) > length) {
    String_SetResult(result, text, length);
    Error_Report("string_set_byte_at : index beyond end of string");
    return;
  }
  TextBuilder out(length);
  out.Append(text, length);
  // A zero byte ends the text there: the record's length follows it.
  out.Data()[pos - 1] = static_cast<char>(byte & 0xFF);
  out.SetResult(result);
}

ZQ_BUILTIN(F_StringPos) {
  if (!HasArgs(argc, 2)) return;
  TextList texts;
  Resolve2(texts, args);
  const Span sub = TextSpan(texts, 0);
  const Span text = TextSpan(texts, 1);
  RValue_AssignReal(result, sub.n == 0 ? 1.0 : static_cast<double>(FindFrom(text, sub, 0, 1)));
}

ZQ_BUILTIN(F_StringPosExt) {
  if (!HasArgs(argc, 3)) return;
  int32_t start = Arg_GetInt32(args, 2);
  TextList texts;
  Resolve2(texts, args);
  if (start < 0) {
    RValue_AssignReal(result, 0.0);
    return;
  }
  if (start == 0) start = 1;
  const Span sub = TextSpan(texts, 0);
  const Span text = TextSpan(texts, 1);
  int64_t reached = 0;
  const size_t at = UTF8_SkipChars(text.p, text.n, start - 1, &reached);
  int64_t found = 0;
  if (reached == start - 1) found = sub.n == 0 ? start : FindFrom(text, sub, at, start);
  RValue_AssignReal(result, static_cast<double>(found));
}

ZQ_BUILTIN(F_StringLastPos) {
  if (!HasArgs(argc, 2)) return;
  TextList texts;
  Resolve2(texts, args);
  RValue_AssignReal(result, static_cast<double>(FindLast(TextSpan(texts, 1), TextSpan(texts, 0), INT64_MAX)));
}

ZQ_BUILTIN(F_StringLastPosExt) {
  if (!HasArgs(argc, 3)) return;
  const int32_t start = Arg_GetInt32(args, 2);
  TextList texts;
  Resolve2(texts, args);
  // A start beyond the text searches from its end; the limit covers that.
  const int64_t found = start <= 0 ? 0 : FindLast(TextSpan(texts, 1), TextSpan(texts, 0), start);
  RValue_AssignReal(result, static_cast<double>(found));
}

ZQ_BUILTIN(F_StringCount) {
  if (!HasArgs(argc, 2)) return;
  TextList texts;
  Resolve2(texts, args);
  const Span sub = TextSpan(texts, 0);
  const Span text = TextSpan(texts, 1);
  int64_t count = 0;
  for (size_t at = 0; at < text.n; at += UTF8_StepBounded(text.p, at, text.n)) {
    if (sub.n == 0) {
      ++count;
      continue;
    }
    at = UTF8_SkipAsciiWithout(text.p, at, text.n, static_cast<unsigned char>(sub.p[0]));
    if (at >= text.n) break;
    if (MatchAt(text, at, sub)) ++count;
  }
  RValue_AssignReal(result, static_cast<double>(count));
}

ZQ_BUILTIN(F_StringStartsWith) {
  if (!HasArgs(argc, 2)) return;
  TextList texts;
  Resolve2(texts, args);
  const Span text = TextSpan(texts, 0);
  const Span prefix = TextSpan(texts, 1);
  const bool match = prefix.n <= text.n && std::memcmp(text.p, prefix.p, prefix.n) == 0;
  RValue_AssignBool(result, match ? 1 : 0);
}

ZQ_BUILTIN(F_StringEndsWith) {
  if (!HasArgs(argc, 2)) return;
  TextList texts;
  Resolve2(texts, args);
  const Span text = TextSpan(texts, 0);
  const Span suffix = TextSpan(texts, 1);
  const bool match = suffix.n <= text.n && std::memcmp(text.p + text.n - suffix.n, suffix.p, suffix.n) == 0;
  RValue_AssignBool(result, match ? 1 : 0);
}
