// Splitting, trimming, joining and concatenation: string_split,
// string_split_ext, the three trims, string_join, string_join_ext,
// string_concat and string_concat_ext.
#include <vector>

#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/stdlib/array/array_builtins.h"
#include "runner/stdlib/builtin_families.h"
#include "runner/stdlib/string/string_support.h"
#include "runner/stdlib/string/utf8.h"

namespace {

// --- Split --------------------------------------------------------------------------------------

struct Piece {
  size_t from;
  size_t length;
};

// The array holds a copy of value (whatever its kind) as its only element.
void StoreOne(RefDynamicArrayOfRValue* array, const RValue* value) {
  Array_Resize(array, 1);
  GC_PushTarget(array);
  RValue_CopyConstruct(&array->elements[0], value);
  GC_PopTargets(1);
}

void StorePieces(RefDynamicArrayOfRValue* array, const char* text, const std::vector<Piece>& pieces) {
  if (pieces.empty()) return;
  Array_Resize(array, static_cast<int32_t>(pieces.size()));
  // From the last to the first, into an array sized once.
  for (size_t i = pieces.size(); i-- > 0;) {
    RValue* slot = &array->elements[i];
    slot->flags = 0;
    slot->v64 = 0;
    slot->kind = KIND_NUMBER;
    String_SetResult(slot, text + pieces[i].from, pieces[i].length);
  }
}

struct SplitOptions {
  bool removeEmpty = false;
  double maxSplits = 2147483647.0;
  bool maxGiven = false;
};

SplitOptions ReadSplitOptions(int32_t argc, RValue* args) {
  SplitOptions options;
  if (argc > 2) options.removeEmpty = Arg_GetBool(args, 2);
  if (argc > 3) {
    options.maxSplits = Arg_GetReal(args, 3);
    options.maxGiven = true;
  }
  return options;
}

// Scans text at character starts; match(at) gives the length of the
// delimiter found at byte at (0 when none), fits(at) whether any delimiter
// can still fit there, and skip(at) the next character start that could
// begin one.
template <typename Match, typename Fits, typename Skip>
std::vector<Piece> SplitPieces(const char* text, size_t length, const SplitOptions& options, Match match, Fits fits,
                               Skip skip) {
  std::vector<Piece> pieces;
  size_t pieceStart = 0;
  double splits = 0;
  auto keep = [&](size_t from, size_t to) {
    if (to > from || !options.removeEmpty) pieces.push_back(Piece{from, to - from});
  };
  for (size_t at = 0; at < length && fits(at);) {
    at = skip(at);
    if (at >= length || !fits(at)) break;
    const size_t found = match(at);
    if (found == 0) {
      at += UTF8_StepBounded(text, at, length);
      continue;
    }
    keep(pieceStart, at);
    at += found;
    pieceStart = at;
    if (++splits >= options.maxSplits) break;
  }
  keep(pieceStart, length);
  return pieces;
}

// --- Trim -----------------------------------------------------------------------------------

// Byte offset of the first character that is not white space.
size_t SkipLeadingSpace(const char* text, size_t length) {
  size_t at = 0;
  while (at < length && Unicode_IsWhitespace(UTF8_PeekChar(text + at))) at += UTF8_StepBounded(text, at, length);
  return at;
}

// Byte offset just past the last character (from byte from) that is not
// white space; from itself when there is none.
size_t EndOfLastNonSpace(const char* text, size_t from, size_t length) {
  size_t end = from;
  for (size_t at = from; at < length;) {
    const size_t step = UTF8_StepBounded(text, at, length);
    if (!Unicode_IsWhitespace(UTF8_PeekChar(text + at))) end = at + step;
    at += step;
  }
  return end;
}

struct TrimMessages {
  const char* count;
  const char* notStrings;
};

enum TrimSides { kTrimStart = 1, kTrimEnd = 2 };

void Trim(RValue* result, int32_t argc, RValue* args, int sides, const TrimMessages& messages) {
  if (argc != 1 && argc != 2) {
    Error_Report("%s", messages.count);
    return;
  }
  if (argc == 1) {
    const char* text = Arg_GetString(args, 0);
    const size_t length = std::strlen(text);
    const size_t from = (sides & kTrimStart) != 0 ? SkipLeadingSpace(text, length) : 0;
    const size_t to = (sides & kTrimEnd) != 0 ? EndOfLastNonSpace(text, from, length) : length;
    String_SetResult(result, text + from, to - from);
    return;
  }
  // The text first: the text form of a struct runs code, which could change
  // the array; reading the array afterwards runs none.
  const char* text = Arg_GetString(args, 0);
  RefDynamicArrayOfRValue* array = Arg_GetArray(args, 1, false);
  if (array == nullptr) return;
  for (int32_t i = 0; i < array->length; ++i) {
    if (array->elements[i].Kind() != KIND_STRING) {
      Error_Report("%s", messages.notStrings);
      return;
    }
  }
  size_t from = 0;
  size_t to = std::strlen(text);
  auto affix = [&](int32_t i, size_t* length) {
    const char* t = RValue_GetCString(&array->elements[i]);
    if (t == nullptr) t = "";
    *length = std::strlen(t);
    return t;
  };
  if ((sides & kTrimStart) != 0) {
    for (int32_t i = 0; i < array->length;) {
      size_t n = 0;
      const char* a = affix(i, &n);
      if (n > 0 && n <= to - from && std::memcmp(text + from, a, n) == 0) {
        from += n;
        i = 0;  // start over with the first element
      } else {
        ++i;
      }
    }
  }
  if ((sides & kTrimEnd) != 0) {
    for (int32_t i = 0; i < array->length;) {
      size_t n = 0;
      const char* a = affix(i, &n);
      if (n > 0 && n <= to - from && std::memcmp(text + to - n, a, n) == 0) {
        to -= n;
        i = 0;
      } else {
        ++i;
      }
    }
  }
  String_SetResult(result, text + from, to - from);
}

// --- Join and concatenation ------------------------------------------------------------------

// Texts first .. Count() - 1 joined, with the delimiter between them.
void JoinTexts(RValue* result, const TextList& texts, int first, const char* delimiter, size_t delimiterLength) {
  const int n = texts.Count() - first;
  TextBuilder out(texts.TotalLength(first) + (n > 1 ? delimiterLength * static_cast<size_t>(n - 1) : 0));
  for (int i = first; i < texts.Count(); ++i) {
    if (i > first) out.Append(delimiter, delimiterLength);
    out.Append(texts.Text(i), texts.Length(i));
  }
  out.SetResult(result);
}

// The elements of array (argument index arrayArg) selected by the optional
// offset and length arguments that follow it.
WalkRange SelectRange(RefDynamicArrayOfRValue* array, int32_t argc, RValue* args, int arrayArg) {
  const double offset = argc > arrayArg + 1 ? Arg_GetReal(args, arrayArg + 1) : 0.0;
  const double length = argc > arrayArg + 2 ? Arg_GetReal(args, arrayArg + 2) : static_cast<double>(array->length);
  return Range_Select(array->length, offset, length);
}

RefDynamicArrayOfRValue* ArrayArg(int32_t argc, RValue* args, int index) {
  if (argc <= index || args[index].Kind() != KIND_ARRAY) return nullptr;
  return args[index].arr;
}

}  // namespace

ZQ_BUILTIN(F_StringSplit) {
  RefDynamicArrayOfRValue* array = ArrayValue_MakeResultArray(result);
  if (!HasArgs(argc, 2)) return;
  const SplitOptions options = ReadSplitOptions(argc, args);
  TextList texts;
  texts.AddArgs(args, 0, 2);
  texts.Resolve();
  const char* delimiter = texts.Text(1);
  const size_t delimiterLength = texts.Length(1);
  if ((options.maxGiven && options.maxSplits <= 0) || delimiterLength == 0) {
    StoreOne(array, &args[0]);
    return;
  }
  const char* text = texts.Text(0);
  const size_t length = texts.Length(0);
  const std::vector<Piece> pieces = SplitPieces(
      text, length, options,
      [&](size_t at) {
        return text[at] == delimiter[0] && std::memcmp(text + at, delimiter, delimiterLength) == 0 ? delimiterLength
                                                                                                   : 0;
      },
      [&](size_t at) { return length - at >= delimiterLength; },
      [&](size_t at) { return UTF8_SkipAsciiWithout(text, at, length, static_cast<unsigned char>(delimiter[0])); });
  StorePieces(array, text, pieces);
}

ZQ_BUILTIN(F_StringSplitExt) {
  RefDynamicArrayOfRValue* array = ArrayValue_MakeResultArray(result);
  if (!HasArgs(argc, 2)) return;
  RefDynamicArrayOfRValue* delimiters = Arg_GetArray(args, 1, false);
  if (delimiters == nullptr) return;
  const SplitOptions options = ReadSplitOptions(argc, args);
  if (options.maxGiven && options.maxSplits <= 0) {
    StoreOne(array, &args[0]);
    return;
  }
  // Index 0 is the text, then the delimiters in array order.
  TextList texts;
  texts.AddArgs(args, 0, 1);
  texts.AddElements(delimiters->elements, 0, delimiters->length, 1);
  texts.Resolve();
  const char* text = texts.Text(0);
  const size_t length = texts.Length(0);
  size_t shortest = 0;  // of the non-empty delimiters; 0 when there is none
  for (int i = 1; i < texts.Count(); ++i) {
    const size_t n = texts.Length(i);
    if (n > 0 && (shortest == 0 || n < shortest)) shortest = n;
  }
  const std::vector<Piece> pieces = SplitPieces(
      text, length, options,
      [&](size_t at) -> size_t {
        for (int i = 1; i < texts.Count(); ++i) {
          const size_t n = texts.Length(i);
          if (n > 0 && n <= length - at && std::memcmp(text + at, texts.Text(i), n) == 0) return n;
        }
        return 0;
      },
      [&](size_t at) { return shortest > 0 && length - at >= shortest; }, [](size_t at) { return at; });
  StorePieces(array, text, pieces);
}

ZQ_BUILTIN(F_StringTrimStart) {
  Trim(result, argc, args, kTrimStart,
       {"string_trim_start:: function expects either 1 or 2 arguments",
        "string_trim_start :: argument1 should be an array of strings"});
}

ZQ_BUILTIN(F_StringTrimEnd) {
  Trim(result, argc, args, kTrimEnd,
       {"string_trim_end :: function expects either 1 or 2 arguments",
        "string_trim_end :: argument1 should be an array of strings"});
}

ZQ_BUILTIN(F_StringTrim) {
  Trim(result, argc, args, kTrimStart | kTrimEnd,
       {"string_trim :: function expects either 1 or 2 arguments",
        "string_trim :: argument1 should be an array of strings"});
}

ZQ_BUILTIN(F_StringJoin) {
  if (argc < 2) {
    String_SetResult(result, "", 0);
    return;
  }
  TextList texts;
  texts.AddArgs(args, 0, argc);
  texts.Resolve();
  JoinTexts(result, texts, 1, texts.Text(0), texts.Length(0));
}

ZQ_BUILTIN(F_StringJoinExt) {
  if (argc < 2) {
    String_SetResult(result, "", 0);
    return;
  }
  if (args[1].Kind() != KIND_ARRAY) {
    Error_Report("string_build_ext :: argument 1 is not an array");
    return;
  }
  RefDynamicArrayOfRValue* array = ArrayArg(argc, args, 1);
  const WalkRange range = array != nullptr ? SelectRange(array, argc, args, 1) : WalkRange{};
  if (range.count == 0) {
    String_SetResult(result, "", 0);
    return;
  }
  TextList texts;
  texts.AddArgs(args, 0, 1);
  texts.AddElements(array->elements, range.start, range.count, range.step);
  texts.Resolve();
  JoinTexts(result, texts, 1, texts.Text(0), texts.Length(0));
}

ZQ_BUILTIN(F_StringConcat) {
  if (!builtin::CountIn(argc, 1, -1, " :: needs at least 1 argument to operate on")) return;
  TextList texts;
  texts.AddArgs(args, 0, argc);
  texts.Resolve();
  JoinTexts(result, texts, 0, "", 0);
}

ZQ_BUILTIN(F_StringConcatExt) {
  if (argc < 1 || args[0].Kind() != KIND_ARRAY) {
    Error_Report("string_build_ext :: argument 0 is not an array");
    return;
  }
  RefDynamicArrayOfRValue* array = ArrayArg(argc, args, 0);
  const WalkRange range = array != nullptr ? SelectRange(array, argc, args, 0) : WalkRange{};
  TextList texts;
  if (range.count > 0) texts.AddElements(array->elements, range.start, range.count, range.step);
  texts.Resolve();
  JoinTexts(result, texts, 0, "", 0);
}
