// Conversions and comparisons of the script object layer (patterned on
// ECMAScript, 5th edition), and the installation of the object layer into
// the value core: the struct text form and the struct-to-primitive hook.
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/script/calls.h"
#include "runner/script/code_link.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/js_internal.h"
#include "runner/script/js_object.h"
#include "runner/script/weak_ref.h"

using namespace jsdetail;

namespace {

// Code points above U+00A0 whose Unicode general category is Mc, Zs, Zl, Zp,
// Cc, Cf, Cs or Co (Unicode 14), as inclusive ranges in ascending order.
struct CodeRange {
  uint32_t first;
  uint32_t last;
};
constexpr CodeRange kWhitespaceRanges[] = {
    {0xAD, 0xAD}, {0x600, 0x605}, {0x61C, 0x61C}, {0x6DD, 0x6DD}, {0x70F, 0x70F}, {0x890, 0x891}, {0x8E2, 0x8E2},
    {0x903, 0x903}, {0x93B, 0x93B}, {0x93E, 0x940}, {0x949, 0x94C}, {0x94E, 0x94F}, {0x982, 0x983}, {0x9BE,
    0x9C0}, {0x9C7, 0x9C8}, {0x9CB, 0x9CC}, {0x9D7, 0x9D7}, {0xA03, 0xA03}, {0xA3E, 0xA40}, {0xA83, 0xA83},
    {0xABE, 0xAC0}, {0xAC9, 0xAC9}, {0xACB, 0xACC}, {0xB02, 0xB03}, {0xB3E, 0xB3E}, {0xB40, 0xB40}, {0xB47,
    0xB48}, {0xB4B, 0xB4C}, {0xB57, 0xB57}, {0xBBE, 0xBBF}, {0xBC1, 0xBC2}, {0xBC6, 0xBC8}, {0xBCA, 0xBCC},
    {0xBD7, 0xBD7}, {0xC01, 0xC03}, {0xC41, 0xC44}, {0xC82, 0xC83}, {0xCBE, 0xCBE}, {0xCC0, 0xCC4}, {0xCC7,
    0xCC8}, {0xCCA, 0xCCB}, {0xCD5, 0xCD6}, {0xD02, 0xD03}, {0xD3E, 0xD40}, {0xD46, 0xD48}, {0xD4A, 0xD4C},
    {0xD57, 0xD57}, {0xD82, 0xD83}, {0xDCF, 0xDD1}, {0xDD8, 0xDDF}, {0xDF2, 0xDF3}, {0xF3E, 0xF3F}, {0xF7F,
    0xF7F}, {0x102B, 0x102C}, {0x1031, 0x1031}, {0x1038, 0x1038}, {0x103B, 0x103C}, {0x1056, 0x1057}, {0x1062,
    0x1064}, {0x1067, 0x106D}, {0x1083, 0x1084}, {0x1087, 0x108C}, {0x108F, 0x108F}, {0x109A, 0x109C}, {0x1680,
    0x1680}, {0x1715, 0x1715}, {0x1734, 0x1734}, {0x17B6, 0x17B6}, {0x17BE, 0x17C5}, {0x17C7, 0x17C8}, {0x180E,
    0x180E}, {0x1923, 0x1926}, {0x1929, 0x192B}, {0x1930, 0x1931}, {0x1933, 0x1938}, {0x1A19, 0x1A1A}, {0x1A55,
    0x1A55}, {0x1A57, 0x1A57}, {0x1A61, 0x1A61}, {0x1A63, 0x1A64}, {0x1A6D, 0x1A72}, {0x1B04, 0x1B04}, {0x1B35,
    0x1B35}, {0x1B3B, 0x1B3B}, {0x1B3D, 0x1B41}, {0x1B43, 0x1B44}, {0x1B82, 0x1B82}, {0x1BA1, 0x1BA1}, {0x1BA6,
    0x1BA7}, {0x1BAA, 0x1BAA}, {0x1BE7, 0x1BE7}, {0x1BEA, 0x1BEC}, {0x1BEE, 0x1BEE}, {0x1BF2, 0x1BF3}, {0x1C24,
    0x1C2B}, {0x1C34, 0x1C35}, {0x1CE1, 0x1CE1}, {0x1CF7, 0x1CF7}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F,
    0x2064}, {0x2066, 0x206F}, {0x3000, 0x3000}, {0x302E, 0x302F}, {0xA823, 0xA824}, {0xA827, 0xA827}, {0xA880,
    0xA881}, {0xA8B4, 0xA8C3}, {0xA952, 0xA953}, {0xA983, 0xA983}, {0xA9B4, 0xA9B5}, {0xA9BA, 0xA9BB}, {0xA9BE,
    0xA9C0}, {0xAA2F, 0xAA30}, {0xAA33, 0xAA34}, {0xAA4D, 0xAA4D}, {0xAA7B, 0xAA7B}, {0xAA7D, 0xAA7D}, {0xAAEB,
    0xAAEB}, {0xAAEE, 0xAAEF}, {0xAAF5, 0xAAF5}, {0xABE3, 0xABE4}, {0xABE6, 0xABE7}, {0xABE9, 0xABEA}, {0xABEC,
    0xABEC}, {0xD800, 0xF8FF}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x11000, 0x11000}, {0x11002, 0x11002},
    {0x11082, 0x11082}, {0x110B0, 0x110B2}, {0x110B7, 0x110B8}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x1112C,
    0x1112C}, {0x11145, 0x11146}, {0x11182, 0x11182}, {0x111B3, 0x111B5}, {0x111BF, 0x111C0}, {0x111CE, 0x111CE},
    {0x1122C, 0x1122E}, {0x11232, 0x11233}, {0x11235, 0x11235}, {0x112E0, 0x112E2}, {0x11302, 0x11303}, {0x1133E,
    0x1133F}, {0x11341, 0x11344}, {0x11347, 0x11348}, {0x1134B, 0x1134D}, {0x11357, 0x11357}, {0x11362, 0x11363},
    {0x11435, 0x11437}, {0x11440, 0x11441}, {0x11445, 0x11445}, {0x114B0, 0x114B2}, {0x114B9, 0x114B9}, {0x114BB,
    0x114BE}, {0x114C1, 0x114C1}, {0x115AF, 0x115B1}, {0x115B8, 0x115BB}, {0x115BE, 0x115BE}, {0x11630, 0x11632},
    {0x1163B, 0x1163C}, {0x1163E, 0x1163E}, {0x116AC, 0x116AC}, {0x116AE, 0x116AF}, {0x116B6, 0x116B6}, {0x11720,
    0x11721}, {0x11726, 0x11726}, {0x1182C, 0x1182E}, {0x11838, 0x11838}, {0x11930, 0x11935}, {0x11937, 0x11938},
    {0x1193D, 0x1193D}, {0x11940, 0x11940}, {0x11942, 0x11942}, {0x119D1, 0x119D3}, {0x119DC, 0x119DF}, {0x119E4,
    0x119E4}, {0x11A39, 0x11A39}, {0x11A57, 0x11A58}, {0x11A97, 0x11A97}, {0x11C2F, 0x11C2F}, {0x11C3E, 0x11C3E},
    {0x11CA9, 0x11CA9}, {0x11CB1, 0x11CB1}, {0x11CB4, 0x11CB4}, {0x11D8A, 0x11D8E}, {0x11D93, 0x11D94}, {0x11D96,
    0x11D96}, {0x11EF5, 0x11EF6}, {0x13430, 0x13438}, {0x16F51, 0x16F87}, {0x16FF0, 0x16FF1}, {0x1BCA0, 0x1BCA3},
    {0x1D165, 0x1D166}, {0x1D16D, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD}, {0x100000,
    0x10FFFD}};

constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo31 = 2147483648.0;

bool IsNumericKind(uint32_t kind) {
  return kind == KIND_NUMBER || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_REF;
}

double NumericValue(const RValue* v) {
  switch (v->Kind()) {
    case KIND_INT32:
    case KIND_REF:
      return static_cast<double>(v->v32);
    case KIND_INT64:
      return static_cast<double>(v->v64);
    default:
      return v->val;
  }
}

const char* TextOf(const RValue* v) {
  const char* text = RValue_GetCString(v);
  return text != nullptr ? text : "";
}

// Decodes one UTF-8 code point at p (never past the terminator); returns the
// byte count taken (1 for a stray byte).
int DecodeUtf8(const unsigned char* p, uint32_t* cp) {
  const unsigned char c = p[0];
  int length = 1;
  uint32_t value = c;
  if (c >= 0xF0) {
    length = 4;
    value = c & 0x07;
  } else if (c >= 0xE0) {
    length = 3;
    value = c & 0x0F;
  } else if (c >= 0xC0) {
    length = 2;
    value = c & 0x1F;
  }
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      *cp = c;
      return 1;
    }
    value = (value << 6) | (p[i] & 0x3F);
  }
  *cp = value;
  return length;
}

const unsigned char* SkipWhitespace(const unsigned char* p) {
  while (*p != 0) {
    uint32_t cp = 0;
    const int n = DecodeUtf8(p, &cp);
    if (!JS_IsWhitespace(cp)) break;
    p += n;
  }
  return p;
}

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of a decimal number at p (sign, digits, fraction, exponent), 0
// when there is none. Hexadecimal, "inf" and "nan" forms are not numbers
// here.
size_t DecimalSpan(const unsigned char* p) {
  size_t i = 0;
  if (p[i] == '+' || p[i] == '-') ++i;
  size_t digits = 0;
  while (p[i] >= '0' && p[i] <= '9') ++i, ++digits;
  if (p[i] == '.') {
    ++i;
    while (p[i] >= '0' && p[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (p[i] == 'e' || p[i] == 'E') {
    size_t j = i + 1;
    if (p[j] == '+' || p[j] == '-') ++j;
    if (p[j] >= '0' && p[j] <= '9') {
      while (p[j] >= '0' && p[j] <= '9') ++j;
      i = j;
    }
  }
  return i;
}

void StringToNumber(RValue* out, const char* text, bool wantInt64) {
  const unsigned char* p = SkipWhitespace(reinterpret_cast<const unsigned char*>(text));
  if (*p == 0) {
    SetNumber(out, 0.0);
    return;
  }
  double result = NAN;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    if (HexDigit(*p) < 0) {
      SetNumber(out, NAN);
      return;
    }
    uint64_t u = 0;
    while (HexDigit(*p) >= 0) u = (u << 4) | static_cast<uint64_t>(HexDigit(*p++));  // wraps past 16 digits
    if (*SkipWhitespace(p) != 0) {
      SetNumber(out, NAN);
      return;
    }
    const int64_t value = static_cast<int64_t>(u);
    if (wantInt64 || value < INT32_MIN || value > INT32_MAX) {
      out->v64 = value;
      out->flags = 0;
      out->kind = KIND_INT64;
    } else {
      SetNumber(out, static_cast<double>(value));
    }
    return;
  }
  const char* s = reinterpret_cast<const char*>(p);
  if (std::strncmp(s, "+Infinity", 9) == 0) {
    result = INFINITY;
    p += 9;
  } else if (std::strncmp(s, "-Infinity", 9) == 0) {
    result = -INFINITY;
    p += 9;
  } else if (std::strncmp(s, "Infinity", 8) == 0) {
    result = INFINITY;
    p += 8;
  } else if (const size_t span = DecimalSpan(p); span > 0) {
    const char* first = s;
    bool negative = false;
    if (*first == '+' || *first == '-') negative = *first++ == '-';
    double magnitude = 0.0;
    const auto parsed = std::from_chars(first, s + span, magnitude, std::chars_format::general);
    // Out of range: infinity or zero, as strtod gives them.
    if (parsed.ec == std::errc::result_out_of_range) magnitude = std::strtod(std::string(first, s + span).c_str(), nullptr);
    result = negative ? -magnitude : magnitude;
    p += span;
  } else {
    SetNumber(out, NAN);
    return;
  }
  if (*SkipWhitespace(p) != 0) result = NAN;
  SetNumber(out, result);
}

// Lays out a digit string of k digits with decimal exponent n (value =
// 0.digits x 10^n).
std::string LayoutDigits(const std::string& digits, int n) {
  const int k = static_cast<int>(digits.size());
  std::string out;
  if (n <= -6 || n > k + 20) {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    const int e = n - 1;
    out += 'e';
    out += e < 0 ? '-' : '+';
    out += std::to_string(e < 0 ? -e : e);
  } else if (n > 0) {
    if (k > n) {
      out.append(digits, 0, static_cast<size_t>(n));
      out += '.';
      out.append(digits, static_cast<size_t>(n), std::string::npos);
    } else {
      out += digits;
      out.append(static_cast<size_t>(n - k), '0');
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  }
  return out;
}

void IntegerText(RValue* out, int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  SetString(out, text);
}

void NumberText(RValue* out, double d) {
  if (std::isnan(d)) {
    SetString(out, "NaN");
  } else if (std::isinf(d)) {
    SetString(out, d < 0 ? "-Infinity" : "Infinity");
  } else if (d == 0.0) {
    SetString(out, "0");
  } else {
    char text[256];
    if (JS_NumberToText(text, d, 0, sizeof text))
      SetString(out, text);
    else
      SetString(out, "");
  }
}

// The struct text hook of the value core: "toString" through the prototype
// chain, called with the struct as self.
bool StructTextHook(ZQObjectBase* object, RValue* out) {
  RValue fn;
  Struct_GetProperty(object, &fn, "toString");
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&fn};
  if (IsStructObject(&fn) && IsFunctionObject(fn.obj)) {
    GCRoot root(&fn);
    CallFunction(object, fn.obj, out, 0, nullptr);
    return true;
  }
  if (IsFunctionObject(object)) {
    Method_ToString(out, Object_AsSelf(object), Object_AsSelf(object), 0, nullptr);
    return true;
  }
  return false;
}

// The struct-to-number hook of the argument getters: an instance gives its
// id, any other struct its primitive value for a number.
bool StructPrimitiveHook(ZQObjectBase* object, RValue* out) {
  if (object->objectKind == OBJECT_KIND_INSTANCE) {
    SetNumber(out, static_cast<double>(reinterpret_cast<CInstance*>(object)->id));
    return true;
  }
  SetUnset(out);
  if (JS_ObjectToPrimitive(object, out, KIND_NUMBER) != JS_OK) {
    RValue_Free(out);
    SetUnset(out);
    return false;
  }
  return true;
}

bool AbstractEqualsCore(const RValue* x, const RValue* y, bool* equal, int depth);

// Converts one side for ==, reporting the side's message on failure.
bool ToPrimitiveForEquals(RValue* out, const RValue* v, bool left) {
  SetUndefined(out);
  if (F_JS_ToPrimitive(out, v, KIND_NUMBER) != JS_OK) {
    Error_Report(left ? "Failed to convert left-hand-side of == to a primitive."
                      : "Failed to convert right-hand-side of == to a primitive.");
    return false;
  }
  return true;
}

bool AbstractEqualsCore(const RValue* x, const RValue* y, bool* equal, int depth) {
  *equal = false;
  const uint32_t kx = x->Kind();
  const uint32_t ky = y->Kind();
  // Numbers of every numeric kind compare by value (int64 exactly).
  if (IsNumericKind(kx) && IsNumericKind(ky)) {
    if (kx == KIND_INT64 && ky == KIND_INT64) {
      *equal = x->v64 == y->v64;
      return true;
    }
    const double a = NumericValue(x);
    const double b = NumericValue(y);
    *equal = !std::isnan(a) && !std::isnan(b) && a == b;
    return true;
  }
  if (kx == ky) {
    switch (kx) {
      case KIND_STRING: *equal = std::strcmp(TextOf(x), TextOf(y)) == 0; break;
      case KIND_UNDEFINED:
      case KIND_NULL: *equal = true; break;
      case KIND_STRUCT: *equal = x->obj == y->obj; break;
      case KIND_BOOL: *equal = x->val == y->val; break;
      default: *equal = false; break;
    }
    return true;
  }
  if ((kx == KIND_UNDEFINED && ky == KIND_NULL) || (kx == KIND_NULL && ky == KIND_UNDEFINED)) {
    *equal = true;
    return true;
  }
  if (depth > 8) return true;
  RValue converted;
  SetUndefined(&converted);
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&converted};
  if (IsNumericKind(kx) && ky == KIND_STRING) {
    JS_ToNumber(&converted, y, false);
    return AbstractEqualsCore(x, &converted, equal, depth + 1);
  }
  if (kx == KIND_STRING && IsNumericKind(ky)) {
    JS_ToNumber(&converted, x, false);
    return AbstractEqualsCore(&converted, y, equal, depth + 1);
  }
  if (kx == KIND_BOOL) {
    SetNumber(&converted, x->val);
    return AbstractEqualsCore(&converted, y, equal, depth + 1);
  }
  if (ky == KIND_BOOL) {
    SetNumber(&converted, y->val);
    return AbstractEqualsCore(x, &converted, equal, depth + 1);
  }
  if ((IsNumericKind(kx) || kx == KIND_STRING) && ky == KIND_STRUCT) {
    if (!ToPrimitiveForEquals(&converted, y, false)) return false;
    return AbstractEqualsCore(x, &converted, equal, depth + 1);
  }
  if (kx == KIND_STRUCT && (IsNumericKind(ky) || ky == KIND_STRING)) {
    if (!ToPrimitiveForEquals(&converted, x, true)) return false;
    return AbstractEqualsCore(&converted, y, equal, depth + 1);
  }
  return true;
}

}  // namespace

// --- Installation ----------------------------------------------------------------------------

void JSObject_InstallHooks() {
  RValue_SetStructToString(StructTextHook);
  Convert_SetStructToPrimitive(StructPrimitiveHook);
  Struct_SetNativeHooks(Struct_GetOwnPropertyHook, Struct_DeletePropertyHook, Struct_DefineProperty);
  WeakRef_SetPlainObjectInit(Struct_InitObjectAsPlain);
}

// --- Small tests ---------------------------------------------------------------------------------

bool Double_IsNonFinite(double value) {
  return (std::bit_cast<uint64_t>(value) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

bool JS_IsWhitespace(uint32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x2028) return true;
  if (c <= 0xA0 || c > 0x10FFFF) return false;
  size_t lo = 0;
  size_t hi = sizeof kWhitespaceRanges / sizeof kWhitespaceRanges[0];
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (kWhitespaceRanges[mid].last < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < sizeof kWhitespaceRanges / sizeof kWhitespaceRanges[0] && kWhitespaceRanges[lo].first <= c;
}

bool JS_IsDigitOfRadix(int c, int radix) {
  int value = -1;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'z')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'Z')
    value = c - 'A' + 10;
  return value >= 0 && value < radix;
}

bool JS_IsCallable(const RValue* value) {
  switch (value->Kind()) {
    case KIND_STRUCT: return value->obj != nullptr && IsFunctionObject(value->obj);
    case KIND_NUMBER:
    case KIND_STRING:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
    case KIND_REF:
    case KIND_UNSET:
      return false;
    default:
      Error_Report("unhandled type for JS_IsCallable %d", static_cast<int>(value->Kind()));
      return false;
  }
}

// --- To primitive -------------------------------------------------------------------------------

int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint) {
  const uint32_t kind = value->Kind();
  if (IsPrimitiveKind(kind)) {
    RValue_CopyConstruct(out, value);
    out->flags = 0;
    return JS_OK;
  }
  if (kind == KIND_STRUCT) return JS_ObjectToPrimitive(value->obj, out, hint);
  Error_Report("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(kind));
  return JS_NO_PRIMITIVE;
}

int JS_ObjectToPrimitive(ZQObjectBase* object, RValue* out, int hint) {
  const char* order[2] = {"valueOf", nullptr};
  int count = 1;
  if (hint == KIND_STRING) {
    order[0] = "toString";
    order[1] = "valueOf";
    count = 2;
  } else if (hint != KIND_NUMBER && hint != KIND_INT32 && hint != KIND_INT64 && object != nullptr &&
             object->className != nullptr && std::strcmp(object->className, "Date") == 0) {
    order[0] = "toString";
    order[1] = "valueOf";
    count = 2;
  }
  for (int i = 0; object != nullptr && i < count; ++i) {
    RValue property;
    Struct_GetProperty(object, &property, order[i]);  // an accessor's getter runs here
    struct Release {
      RValue* v;
      ~Release() { RValue_Free(v); }
    } releaseProperty{&property};
    const uint32_t kind = property.Kind();
    if (kind == KIND_STRUCT) {
      if (!IsFunctionObject(property.obj)) continue;
      GCRoot root(&property);
      RValue result;
      SetUndefined(&result);
      const int status = CallFunction(object, property.obj, &result, 0, nullptr);
      if (status == JS_CALL_FAILED) {
        RValue_Free(&result);
        return JS_CALL_FAILED;
      }
      if (IsPrimitiveKind(result.Kind())) {
        *out = result;
        out->flags = 0;
        return JS_OK;
      }
      RValue_Free(&result);
      continue;
    }
    if (!IsPrimitiveKind(kind) && kind != KIND_UNSET)
      Error_Report("unhandled type for JS_IsCallable %d", static_cast<int>(kind));
  }
  if (count == 1) {
    SetNumber(out, NAN);
    return JS_OK;
  }
  return JS_NO_PRIMITIVE;
}

// --- To number, string, boolean, integers ----------------------------------------------------

int JS_ToNumber(RValue* out, const RValue* value, bool wantInt64) {
  switch (value->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: SetNumber(out, value->val); return JS_OK;
    case KIND_INT32:
    case KIND_REF: SetNumber(out, static_cast<double>(value->v32)); return JS_OK;
    case KIND_INT64: SetNumber(out, static_cast<double>(value->v64)); return JS_OK;
    case KIND_NULL:
    case KIND_UNDEFINED: SetNumber(out, 0.0); return JS_OK;
    case KIND_STRING: StringToNumber(out, TextOf(value), wantInt64); return JS_OK;
    case KIND_STRUCT: {
      if (value->obj != nullptr && value->obj->objectKind == OBJECT_KIND_INSTANCE) {
        SetNumber(out, static_cast<double>(reinterpret_cast<CInstance*>(value->obj)->id));
        return JS_OK;
      }
      RValue primitive;
      SetUndefined(&primitive);
      const int status = F_JS_ToPrimitive(&primitive, value, KIND_NUMBER);
      if (status != JS_OK) return status;
      const int again = JS_ToNumber(out, &primitive, wantInt64);
      RValue_Free(&primitive);
      return again;
    }
    default: return JS_OK;  // no number: out is left as it was
  }
}

int JS_ToString(RValue* out, const RValue* value) {
  switch (value->Kind()) {
    case KIND_STRING:
      RValue_CopyConstruct(out, value);
      out->flags = 0;
      return JS_OK;
    case KIND_NUMBER: NumberText(out, value->val); return JS_OK;
    case KIND_INT32:
    case KIND_REF: IntegerText(out, value->v32); return JS_OK;
    case KIND_INT64: IntegerText(out, value->v64); return JS_OK;
    case KIND_UNDEFINED: SetString(out, "undefined"); return JS_OK;
    case KIND_NULL: SetString(out, "null"); return JS_OK;
    case KIND_BOOL: SetString(out, value->val != 0.0 ? "true" : "false"); return JS_OK;  // NaN counts as true
    case KIND_STRUCT: {
      RValue primitive;
      SetUndefined(&primitive);
      const int status = F_JS_ToPrimitive(&primitive, value, KIND_STRING);
      if (status != JS_OK) {
        SetUnset(out);
        return status;
      }
      const int again = JS_ToString(out, &primitive);
      RValue_Free(&primitive);
      return again;
    }
    default: SetString(out, "[[unknown]]"); return JS_OK;
  }
}

bool JS_NumberToText(char* buffer, double number, int digits, size_t size) {
  if (buffer == nullptr || size == 0 || !std::isfinite(number)) return false;
  std::string text;
  if (number == 0.0) {
    text = "0";
  } else {
    char scientific[64];
    const double magnitude = std::fabs(number);
    const auto result = digits > 0 ? std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                                   std::chars_format::scientific, digits - 1)
                                   : std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                                   std::chars_format::scientific);
    if (result.ec != std::errc()) return false;
    // "d[.ddd]e[+-]xx" -> digit string and exponent.
    std::string mantissa;
    const char* p = scientific;
    for (; p < result.ptr && *p != 'e'; ++p)
      if (*p != '.') mantissa += *p;
    int exponent = 0;
    if (p < result.ptr) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, exponent);
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
    if (number < 0) text = "-";
    text += LayoutDigits(mantissa, exponent + 1);
  }
  if (text.size() + 1 > size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

bool JS_ToBoolean(const RValue* value) {
  switch (value->Kind()) {
    case KIND_NUMBER: return value->val != 0.0 && !std::isnan(value->val);
    case KIND_INT32:
    case KIND_REF: return value->v32 != 0;
    case KIND_INT64: return value->v64 != 0;
    case KIND_STRUCT: return true;
    case KIND_STRING: return TextOf(value)[0] != '\0';
    case KIND_BOOL: return value->val != 0.0;
    case KIND_UNDEFINED:
    case KIND_NULL: return false;
    default:
      Error_Report("unhandled type (%d) for JS_ToBoolean", static_cast<int>(value->Kind()));
      return false;
  }
}

namespace {
// The number reduced modulo 2^32 into 0 .. 2^32 - 1 (0 for NaN, infinities
// and zeros).
int ToUint32Value(const RValue* value, double* out) {
  RValue number;
  SetUndefined(&number);
  const int status = JS_ToNumber(&number, value, false);
  if (status != JS_OK) return status;
  double d = number.Kind() == KIND_INT64 ? static_cast<double>(number.v64) : number.val;
  if (number.Kind() == KIND_UNDEFINED || !std::isfinite(d) || d == 0.0) {
    *out = 0.0;
    return JS_OK;
  }
  d = std::fmod(std::trunc(d), kTwo32);  // exact for every double
  if (d < 0) d += kTwo32;
  *out = d;
  return JS_OK;
}
}  // namespace

int JS_ToInt32(RValue* out, const RValue* value) {
  double d = 0.0;
  const int status = ToUint32Value(value, &d);
  if (status != JS_OK) return status;
  if (d >= kTwo31) d -= kTwo32;
  SetNumber(out, d);
  return JS_OK;
}

int JS_ToUint32(RValue* out, const RValue* value) {
  double d = 0.0;
  const int status = ToUint32Value(value, &d);
  if (status != JS_OK) return status;
  SetNumber(out, d);
  return JS_OK;
}

// --- Comparisons ----------------------------------------------------------------------------------

int JS_AbstractEquals(RValue* out, const RValue* lhs, const RValue* rhs) {
  bool equal = false;
  if (!AbstractEqualsCore(lhs, rhs, &equal, 0)) return JS_NO_PRIMITIVE;
  SetNumber(out, equal ? 1.0 : 0.0);
  return JS_OK;
}

int JS_AbstractLess(RValue* out, const RValue* lhs, const RValue* rhs, bool leftFirst) {
  RValue px;
  RValue py;
  SetUndefined(&px);
  SetUndefined(&py);
  struct Release {
    RValue* a;
    RValue* b;
    ~Release() {
      RValue_Free(a);
      RValue_Free(b);
    }
  } release{&px, &py};
  const RValue* firstIn = leftFirst ? lhs : rhs;
  const RValue* secondIn = leftFirst ? rhs : lhs;
  RValue* firstOut = leftFirst ? &px : &py;
  RValue* secondOut = leftFirst ? &py : &px;
  if (F_JS_ToPrimitive(firstOut, firstIn, KIND_NUMBER) != JS_OK ||
      F_JS_ToPrimitive(secondOut, secondIn, KIND_NUMBER) != JS_OK) {
    Error_Report("Comparison failed to convert left argument to primitive value.");
    return JS_NO_PRIMITIVE;
  }
  if (px.Kind() == KIND_STRING && py.Kind() == KIND_STRING) {
    const char* x = TextOf(&px);
    const char* y = TextOf(&py);
    const size_t lx = std::strlen(x);
    const size_t ly = std::strlen(y);
    bool less = false;
    if (lx >= ly && std::strncmp(x, y, ly) == 0) {
      less = false;  // y is a prefix of x
    } else if (ly > lx && std::strncmp(x, y, lx) == 0) {
      less = true;  // x is a prefix of y
    } else {
      const auto* a = reinterpret_cast<const unsigned char*>(x);
      const auto* b = reinterpret_cast<const unsigned char*>(y);
      while (*a != 0 && *b != 0) {
        uint32_t ca = 0;
        uint32_t cb = 0;
        a += DecodeUtf8(a, &ca);
        b += DecodeUtf8(b, &cb);
        if (ca != cb) {
          less = ca < cb;
          break;
        }
      }
    }
    SetNumber(out, less ? 1.0 : 0.0);
    return JS_OK;
  }
  RValue nx;
  RValue ny;
  SetNumber(&nx, NAN);
  SetNumber(&ny, NAN);
  JS_ToNumber(&nx, &px, false);
  JS_ToNumber(&ny, &py, false);
  const double x = nx.Kind() == KIND_INT64 ? static_cast<double>(nx.v64) : nx.val;
  const double y = ny.Kind() == KIND_INT64 ? static_cast<double>(ny.v64) : ny.val;
  if (std::isnan(x) || std::isnan(y)) {
    SetUndefined(out);
    return JS_OK;
  }
  bool less;
  if (x == y)
    less = false;
  else if (x == INFINITY)
    less = false;
  else if (y == INFINITY)
    less = true;
  else if (y == -INFINITY)
    less = false;
  else if (x == -INFINITY)
    less = true;
  else
    less = x < y;
  SetNumber(out, less ? 1.0 : 0.0);
  return JS_OK;
}

bool JS_StrictEquals(const RValue* lhs, const RValue* rhs) {
  const uint32_t kx = lhs->Kind();
  const uint32_t ky = rhs->Kind();
  const auto numeric = [](uint32_t k) { return IsNumericKind(k) || k == KIND_BOOL; };
  if (numeric(kx) && numeric(ky)) {
    if (kx == KIND_INT64 && ky == KIND_INT64) return lhs->v64 == rhs->v64;
    const double a = kx == KIND_BOOL ? lhs->val : NumericValue(lhs);
    const double b = ky == KIND_BOOL ? rhs->val : NumericValue(rhs);
    return !std::isnan(a) && !std::isnan(b) && a == b;
  }
  if (kx != ky) return false;
  switch (kx) {
    case KIND_UNDEFINED:
    case KIND_NULL: return true;
    case KIND_STRING: return std::strcmp(TextOf(lhs), TextOf(rhs)) == 0;
    case KIND_STRUCT: return lhs->obj == rhs->obj;
    default: return false;
  }
}

bool JS_SameValue(const RValue* a, const RValue* b) {
  const uint32_t kind = a->Kind();
  if (kind != b->Kind()) return false;
  switch (kind) {
    case KIND_NUMBER:
    case KIND_BOOL: return !std::isnan(a->val) && !std::isnan(b->val) && a->val == b->val;
    case KIND_INT32:
    case KIND_REF: return a->v32 == b->v32;
    case KIND_INT64: return a->v64 == b->v64;
    case KIND_STRING: return std::strcmp(TextOf(a), TextOf(b)) == 0;
    case KIND_UNDEFINED:
    case KIND_NULL: return true;
    case KIND_STRUCT: return a->obj == b->obj;
    default: return false;
  }
}
