// Conversions of values to native types and the text parsers behind them.
#include "runner/script/convert.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runner/script/error.h"
#include "runner/script/object.h"

namespace {

StructToPrimitiveFn g_structToPrimitive = nullptr;

// 2^31 and 2^63 as doubles (both exactly representable).
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo63 = 9223372036854775808.0;

bool IsSpaceC(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool HasBinaryPrefix(const char* text) { return text[0] == '0' && text[1] == 'b'; }

// Reads a base-2 integer the way strtoll would (leading white space, an
// optional sign, then binary digits), saturating at the int64 ends instead of
// overflowing. Returns false when no digit follows.
bool ParseBinary(const char* p, int64_t* out) {
  while (IsSpaceC(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (*p != '0' && *p != '1') return false;
  const uint64_t limit = negative ? (uint64_t{1} << 63) : static_cast<uint64_t>(INT64_MAX);
  uint64_t magnitude = 0;
  bool overflow = false;
  for (; *p == '0' || *p == '1'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (overflow) continue;
    if (magnitude > (limit - digit) / 2) {
      overflow = true;
      continue;
    }
    magnitude = magnitude * 2 + digit;
  }
  if (overflow) {
    *out = negative ? INT64_MIN : INT64_MAX;
  } else {
    // Unsigned negation then conversion: defined, and gives INT64_MIN for 2^63.
    *out = negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
  }
  return true;
}

// Decimal integer as strtoll reads it: out-of-range texts give the saturated
// end. Returns false when nothing was read.
bool ParseDecimal64(const char* text, int64_t* out) {
  char* end = nullptr;
  const int saved = errno;
  const long long value = std::strtoll(text, &end, 10);
  errno = saved;
  if (end == text) return false;
  *out = value;
  return true;
}

int32_t ClampToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool AsciiEqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// The text of a string value, or null for a null record or text.
const char* ConvertedText(const RValue* v) { return v->str ? v->str->text : nullptr; }

// Releases the primitive a struct converted to, also when the second
// conversion throws.
struct ConvertedPrimitive {
  RValue value;
  ConvertedPrimitive() { RValue_InitUnset(&value); }
  ~ConvertedPrimitive() { RValue_Free(&value); }
  ConvertedPrimitive(const ConvertedPrimitive&) = delete;
  ConvertedPrimitive& operator=(const ConvertedPrimitive&) = delete;
};

}  // namespace

// --- Text parsers -------------------------------------------------------------

bool String_ParseNumber(const char* text, double* out) {
  if (text == nullptr) return false;
  if (HasBinaryPrefix(text)) {
    int64_t value = 0;
    if (ParseBinary(text + 2, &value)) {
      *out = static_cast<double>(value);
      return true;
    }
    // "0b" with no binary digit: the decimal parser below reads the "0".
  }
  char* end = nullptr;
  const int saved = errno;
  double value = std::strtod(text, &end);
  if (end == text && std::strncmp(text, "ref ", 4) == 0) {
    value = std::strtod(text + 4, &end);
    if (end == text + 4) end = const_cast<char*>(text);
  }
  errno = saved;
  if (end == text) return false;
  *out = value;
  return true;
}

bool String_ParseInt64(const char* text, int64_t* out) {
  if (text == nullptr) return false;
  if (HasBinaryPrefix(text) && ParseBinary(text + 2, out)) return true;
  return ParseDecimal64(text, out);
}

bool String_ParseInt32(const char* text, int32_t* out) {
  // Read at 64 bits and clamped, so a long text saturates at the int32 ends
  // whatever the width of the platform's long.
  int64_t wide = 0;
  if (!String_ParseInt64(text, &wide)) return false;
  *out = ClampToInt32(wide);
  return true;
}

bool String_ParseBool(const char* text, bool* out) {
  if (text == nullptr) return false;
  double number = 0.0;
  if (String_ParseNumber(text, &number)) {
    *out = number > 0.5;
    return true;
  }
  if (AsciiEqualNoCase(text, "true")) {
    *out = true;
    return true;
  }
  if (AsciiEqualNoCase(text, "false")) {
    *out = false;
    return true;
  }
  return false;
}

// --- Defined double-to-integer conversions ---------------------------------

int32_t Double_ToInt32Saturating(double d) {
  // Truncation stays in range exactly for -2^31 - 1 < d < 2^31; NaN fails both.
  if (d > -kTwo31 - 1.0 && d < kTwo31) return static_cast<int32_t>(d);
  return INT32_MIN;
}

int32_t Double_ToInt32Clamped(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

int64_t Double_ToInt64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= kTwo63) return INT64_MAX;
  if (d < -kTwo63) return INT64_MIN;
  return static_cast<int64_t>(d);
}

int64_t Double_TruncToInt64Wrap(double d) {
  // The hardware's "integer indefinite" value for NaN and anything outside.
  if (d >= -kTwo63 && d < kTwo63) return static_cast<int64_t>(d);
  return INT64_MIN;
}

// --- Hooks and the current built-in ------------------------------------------

void Convert_SetStructToPrimitive(StructToPrimitiveFn fn) { g_structToPrimitive = fn; }

bool Convert_StructToPrimitive(const RValue* v, RValue* out) {
  if (g_structToPrimitive == nullptr || v->Kind() != KIND_STRUCT || v->obj == nullptr) return false;
  if (!g_structToPrimitive(v->obj, out)) return false;
  // A struct again would loop; it counts as no primitive.
  if (out->Kind() == KIND_STRUCT) {
    RValue_Free(out);
    RValue_InitUnset(out);
    return false;
  }
  return true;
}

const char* g_zqCurrentBuiltinName = nullptr;

// --- Conversions --------------------------------------------------------------

bool RValue_ToBool(const RValue* v) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
      return v->val > 0.5;
    case KIND_STRING: {
      const char* text = ConvertedText(v);
      if (text == nullptr) return false;
      bool result = false;
      if (String_ParseBool(text, &result)) return result;
      Error_Report("unable to convert string \"%s\" to bool", text);
      return false;
    }
    case KIND_UNDEFINED:
      return false;
    case KIND_ARRAY:
      Error_Report("bool argument is array");
      return false;
    case KIND_PTR:
    case KIND_STRUCT:
      return v->ptr != nullptr;
    case KIND_INT32:
    case KIND_REF:
      return v->v32 > 0;
    case KIND_INT64:
      return v->v64 > 0;
    case KIND_UNSET:
      Error_Report("bool argument is unset");
      return false;
    default:
      Error_Report("bool argument incorrect type %d", static_cast<int>(v->Kind()));
      return false;
  }
}

double RValue_ToReal(const RValue* v) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
      return v->val;
    case KIND_STRING: {
      const char* text = ConvertedText(v);
      if (text == nullptr) return 0.0;
      double result = 0.0;
      if (String_ParseNumber(text, &result)) return result;
      Error_Report("unable to convert string \"%s\" to number", text);
      return 0.0;
    }
    case KIND_STRUCT: {
      ConvertedPrimitive primitive;
      if (Convert_StructToPrimitive(v, &primitive.value)) return RValue_ToReal(&primitive.value);
      break;
    }
    case KIND_INT32:
    case KIND_REF:
      return static_cast<double>(v->v32);
    case KIND_INT64:
      return static_cast<double>(v->v64);
    case KIND_UNSET:
      Error_Report("REAL argument is unset");
      return 0.0;
    default:
      break;
  }
  Error_Report("REAL argument incorrect type %s", RValue_KindName(v));
  return 0.0;
}

int32_t RValue_ToInt32(const RValue* v) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
      return Double_ToInt32Saturating(v->val);
    case KIND_STRING: {
      const char* text = ConvertedText(v);
      if (text == nullptr) return 0;
      int32_t result = 0;
      if (String_ParseInt32(text, &result)) return result;
      Error_Report("unable to convert string \"%s\" to integer", text);
      return 0;
    }
    case KIND_ARRAY:
      Error_Report("I32 argument is array");
      return 0;
    case KIND_PTR:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_REF:
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v->v64)));
    case KIND_UNDEFINED:
      Error_Report("I32 argument is undefined");
      return 0;
    case KIND_STRUCT: {
      ConvertedPrimitive primitive;
      if (Convert_StructToPrimitive(v, &primitive.value)) return RValue_ToInt32(&primitive.value);
      break;
    }
    case KIND_UNSET:
      Error_Report("I32 argument is unset");
      return 0;
    default:
      break;
  }
  Error_Report("I32 argument incorrect type %d", static_cast<int>(v->Kind()));
  return 0;
}

int64_t RValue_ToInt64(const RValue* v) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
      return Double_ToInt64(v->val);
    case KIND_STRING: {
      const char* text = ConvertedText(v);
      if (text == nullptr) return 0;
      int64_t result = 0;
      if (String_ParseInt64(text, &result)) return result;
      Error_Report("unable to convert string \"%s\" to int64", text);
      return 0;
    }
    case KIND_ARRAY:
      Error_Report("INT64 argument is array");
      return 0;
    case KIND_PTR:
    case KIND_INT64:
      return v->v64;
    case KIND_UNDEFINED:
      Error_Report("I64 argument is undefined");
      return 0;
    case KIND_STRUCT: {
      ConvertedPrimitive primitive;
      if (Convert_StructToPrimitive(v, &primitive.value)) return RValue_ToInt64(&primitive.value);
      break;
    }
    case KIND_INT32:
    case KIND_REF:
      return v->v32;
    case KIND_UNSET:
      Error_Report("I64 argument is unset");
      return 0;
    default:
      break;
  }
  Error_Report("I64 argument incorrect type %d", static_cast<int>(v->Kind()));
  return 0;
}

int64_t RValue_ToPointer(const RValue* v) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
      return Double_TruncToInt64Wrap(v->val);
    case KIND_STRING: {
      const char* text = ConvertedText(v);
      if (text == nullptr) return 0;
      const int saved = errno;
      const long long value = std::strtoll(text, nullptr, 16);  // saturates when too long
      errno = saved;
      return value;
    }
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_STRUCT:
    case KIND_INT64:
      return v->v64;
    case KIND_UNDEFINED:
      Error_Report("PTR argument is undefined");
      return 0;
    case KIND_INT32:
    case KIND_REF:
      return v->v32;
    case KIND_UNSET:
      Error_Report("PTR argument is unset");
      return 0;
    default:
      Error_Report("PTR argument incorrect type %d", static_cast<int>(v->Kind()));
      return 0;
  }
}
