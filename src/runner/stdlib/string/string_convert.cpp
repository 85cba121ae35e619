// Conversion and formatting: string, string_ext, string_format and
// string_hash_to_newline.
#include <cstdio>

#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/builtin_families.h"
#include "runner/stdlib/string/string_support.h"

namespace {

// The index of the placeholder "{i}" at text (decimal, no leading zeros),
// with its byte length in *length; -1 when there is none.
int64_t PlaceholderAt(const char* text, size_t available, size_t* length) {
  if (available < 3 || text[0] != '{' || text[1] < '0' || text[1] > '9') return -1;
  if (text[1] == '0') {
    if (text[2] != '}') return -1;
    *length = 3;
    return 0;
  }
  int64_t index = 0;
  size_t at = 1;
  // Ten digits reach past every count an argument list or array can have.
  for (; at < available && at <= 10 && text[at] >= '0' && text[at] <= '9'; ++at) index = index * 10 + (text[at] - '0');
  if (at >= available || text[at] != '}') return -1;
  *length = at + 1;
  return index;
}

// Placeholder formatting: every "{i}" with i below the number of values
// becomes the text of value i; the inserted texts are not scanned again and
// other placeholders stay as they are. Values are texts first .. Count() - 1.
void FormatPlaceholders(TextBuilder& out, const char* format, size_t formatLength, const TextList& texts, int first) {
  const int64_t n = texts.Count() - first;
  size_t copied = 0;
  size_t at = 0;
  if (n > 0) {
    while (at < formatLength) {
      const void* brace = std::memchr(format + at, '{', formatLength - at);
      if (brace == nullptr) break;
      at = static_cast<size_t>(static_cast<const char*>(brace) - format);
      size_t length = 0;
      const int64_t index = PlaceholderAt(format + at, formatLength - at, &length);
      if (index < 0 || index >= n) {
        ++at;
        continue;
      }
      const int value = first + static_cast<int>(index);
      out.Append(format + copied, at - copied);
      out.Append(texts.Text(value), texts.Length(value));
      at += length;
      copied = at;
    }
  }
  out.Append(format + copied, formatLength - copied);
}

}  // namespace

ZQ_BUILTIN(F_String) {
  if (!HasArgs(argc, 1)) return;
  if (argc > 1 && args[0].Kind() == KIND_STRING) {
    TextList texts;
    texts.AddArgs(args, 0, argc);
    texts.Resolve();
    TextBuilder out(texts.TotalLength());
    FormatPlaceholders(out, texts.Text(0), texts.Length(0), texts, 1);
    out.SetResult(result);
    return;
  }
  String_SetResult(result, Arg_GetString(args, 0));
}

ZQ_BUILTIN(F_StringExt) {
  if (argc < 1 || args[0].Kind() != KIND_STRING) {
    Error_Report("string_ext :: argument 0 is not a string");
    return;
  }
  if (argc < 2 || args[1].Kind() != KIND_ARRAY || args[1].arr == nullptr) {
    Error_Report("string_ext :: argument 1 is not an array");
    return;
  }
  // The format's record stays alive while the elements' texts may run code.
  StringHold format(&args[0]);
  const RValue formatImage = args[0];
  RefDynamicArrayOfRValue* array = args[1].arr;
  TextList texts;
  texts.AddElements(array->elements, 0, array->length, 1);
  texts.Resolve();
  const char* text = RValue_GetCString(&formatImage);
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  TextBuilder out(length + texts.TotalLength());
  FormatPlaceholders(out, text, length, texts, 0);
  out.SetResult(result);
}

ZQ_BUILTIN(F_StringFormat) {
  if (!HasArgs(argc, 3)) return;
  if (args[0].Kind() == KIND_STRING) {
    String_SetResult(result, Arg_GetString(args, 0));
    return;
  }
  const double value = Arg_GetReal(args, 0);
  // Widths and precisions beyond a million characters are cut there, so a
  // wild argument cannot ask for a gigabyte of padding.
  constexpr int32_t kLimit = 1 << 20;
  int32_t total = Arg_GetInt32(args, 1);
  int32_t decimals = Arg_GetInt32(args, 2);
  total = total < 0 ? 0 : total > kLimit ? kLimit : total;
  decimals = decimals < 0 ? 0 : decimals > kLimit ? kLimit : decimals;
  const int width = decimals > 0 ? total + decimals + 1 : total;
  const int needed = std::snprintf(nullptr, 0, "%*.*f", width, decimals, value);
  if (needed < 0) return;
  TextBuilder out(static_cast<size_t>(needed));
  char* cursor = out.Cursor(static_cast<size_t>(needed));
  std::snprintf(cursor, static_cast<size_t>(needed) + 1, "%*.*f", width, decimals, value);
  out.Commit(cursor + needed);
  out.SetResult(result);
}

ZQ_BUILTIN(F_StringHashToNewline) {
  if (!HasArgs(argc, 1)) return;
  const char* text = Arg_GetString(args, 0);
  const size_t length = std::strlen(text);
  TextBuilder out(length);
  size_t copied = 0;
  for (size_t at = 0; at < length; ++at) {
    if (text[at] == '\\' && text[at + 1] == '#') {
      // An escaped "#" stays, without its backslash.
      out.Append(text + copied, at - copied);
      copied = at + 1;
      ++at;
    } else if (text[at] == '#') {
      out.Append(text + copied, at - copied);
      out.Append("\r\n", 2);
      copied = at + 1;
    }
  }
  out.Append(text + copied, length - copied);
  out.SetResult(result);
}
