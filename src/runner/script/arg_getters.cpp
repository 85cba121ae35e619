// The argument getters every built-in reads its arguments with, and the
// argument-count checks of builtin_args.h. A refused argument is reported
// with the running built-in's name and the getter's default is returned (the
// report throws once the game is loaded).
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/object.h"

namespace {

IsFunctionFn g_isFunction = nullptr;
MakeMethodFn g_makeMethod = nullptr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* StringText(const RValue* v) { return v->str ? v->str->text : nullptr; }

struct PrimitiveHolder {
  RValue value;
  PrimitiveHolder() { RValue_InitUnset(&value); }
  ~PrimitiveHolder() { RValue_Free(&value); }
  PrimitiveHolder(const PrimitiveHolder&) = delete;
  PrimitiveHolder& operator=(const PrimitiveHolder&) = delete;
};

// Length of the white-space character at p (ASCII and the common Unicode
// spaces in UTF-8), 0 when p is not white space.
int WhiteSpaceLength(const unsigned char* p) {
  if (*p == ' ' || (*p >= '\t' && *p <= '\r')) return 1;
  if (p[0] == 0xC2 && p[1] == 0xA0) return 2;                             // U+00A0
  if (p[0] == 0xE1 && p[1] == 0x9A && p[2] == 0x80) return 3;             // U+1680
  if (p[0] == 0xE2 && p[1] == 0x80 && p[2] >= 0x80 && p[2] <= 0x8A) return 3;  // U+2000..U+200A
  if (p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF)) return 3;
  if (p[0] == 0xE2 && p[1] == 0x81 && p[2] == 0x9F) return 3;             // U+205F
  if (p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x80) return 3;             // U+3000
  if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return 3;             // U+FEFF
  return 0;
}

bool OnlyWhiteSpaceLeft(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  while (*u) {
    const int n = WhiteSpaceLength(u);
    if (n == 0) return false;
    u += n;
  }
  return true;
}

// The object layer's number conversion of a text that starts with a digit
// (or a minus and a digit): "0x" hexadecimal into 64 bits, else a decimal
// number; anything but white space after it gives NaN. A hexadecimal value
// outside the int32 range, or any when wantInt64, stays an int64.
void TextToNumber(const char* text, bool wantInt64, RValue* out) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const char* p = text + 2;
    if (HexValue(*p) < 0) {
      RValue_InitReal(out, kNaN);
      return;
    }
    uint64_t acc = 0;  // wraps past 64 bits, like the reader it follows
    for (int d; (d = HexValue(*p)) >= 0; ++p) acc = acc * 16 + static_cast<uint64_t>(d);
    if (!OnlyWhiteSpaceLeft(p)) {
      RValue_InitReal(out, kNaN);
      return;
    }
    const int64_t value = static_cast<int64_t>(acc);
    if (wantInt64 || value < INT32_MIN || value > INT32_MAX) {
      RValue_InitInt64(out, value);
    } else {
      RValue_InitReal(out, static_cast<double>(value));
    }
    return;
  }
  // Decimal only: strtod would also read "-0x..." as hexadecimal.
  const char* digits = text[0] == '-' || text[0] == '+' ? text + 1 : text;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    RValue_InitReal(out, kNaN);
    return;
  }
  char* end = nullptr;
  const int saved = errno;
  const double value = std::strtod(text, &end);
  errno = saved;
  RValue_InitReal(out, end != text && OnlyWhiteSpaceLeft(end) ? value : kNaN);
}

// A text or struct argument that a numeric getter reads again as the number
// it stands for. False when the argument is not accepted.
bool Renumber(const RValue* v, bool allowMinus, bool wantInt64, RValue* out) {
  if (v->Kind() == KIND_STRING) {
    const char* text = StringText(v);
    if (text == nullptr) return false;
    const bool accepted = IsDigit(text[0]) || (allowMinus && text[0] == '-' && IsDigit(text[1]));
    if (!accepted) return false;
    TextToNumber(text, wantInt64, out);
    return true;
  }
  if (v->Kind() == KIND_STRUCT) return Convert_StructToPrimitive(v, out);
  return false;
}

// The message every "incorrect type" refusal shares; tail is the part after
// the kind name.
void ReportIncorrectType(const RValue* v, int index, const char* tail) {
  Error_Report("%s argument %d incorrect type (%s) %s", Builtin_CurrentName(), index + 1, RValue_KindName(v), tail);
}

int32_t LowBits32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

double ReadReal(const RValue* v, int index, bool allowMinus, const char* tail) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
      return v->val;
    case KIND_INT32:
    case KIND_REF:
      return static_cast<double>(v->v32);
    case KIND_INT64:
      return static_cast<double>(v->v64);
    case KIND_STRING:
    case KIND_STRUCT: {
      PrimitiveHolder again;
      if (Renumber(v, allowMinus, false, &again.value)) return ReadReal(&again.value, index, allowMinus, tail);
      break;
    }
    default:
      break;
  }
  ReportIncorrectType(v, index, tail);
  return 0.0;
}

int32_t ReadInt32(const RValue* v, int index) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
      return LowBits32(Double_TruncToInt64Wrap(v->val));
    case KIND_INT32:
    case KIND_INT64:
    case KIND_REF:
      return LowBits32(v->v64);
    case KIND_STRING:
    case KIND_STRUCT: {
      PrimitiveHolder again;
      if (Renumber(v, false, false, &again.value)) return ReadInt32(&again.value, index);
      break;
    }
    default:
      break;
  }
  ReportIncorrectType(v, index, "expecting a Number (ZQGI32)");
  return 0;
}

uint32_t ReadUInt32(const RValue* v, int index) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
      if (v->val < 0.0) return static_cast<uint32_t>(Double_ToInt32Saturating(v->val));
      return static_cast<uint32_t>(static_cast<uint64_t>(Double_TruncToInt64Wrap(v->val)));
    case KIND_INT32:
    case KIND_INT64:
    case KIND_REF:
      return static_cast<uint32_t>(static_cast<uint64_t>(v->v64));
    case KIND_STRING:
    case KIND_STRUCT: {
      PrimitiveHolder again;
      if (Renumber(v, false, false, &again.value)) return ReadUInt32(&again.value, index);
      break;
    }
    default:
      break;
  }
  ReportIncorrectType(v, index, "expecting a Number (ZQGU32)");
  return 0;
}

int64_t ReadInt64(const RValue* v, int index) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
      return Double_TruncToInt64Wrap(v->val);
    case KIND_INT32:
    case KIND_REF:
      return v->v32;
    case KIND_INT64:
      return v->v64;
    case KIND_STRING:
    case KIND_STRUCT: {
      PrimitiveHolder again;
      if (Renumber(v, false, true, &again.value)) return ReadInt64(&again.value, index);
      break;
    }
    default:
      break;
  }
  ReportIncorrectType(v, index, "expecting a Number");
  return 0;
}

// Frees the text-form buffer on every exit (a struct's toString may throw).
struct TextBuffer {
  char* buffer = nullptr;
  ~TextBuffer() { MemoryManager::Free(buffer); }
};

const char* TextFormInArena(const RValue* v) {
  TextBuffer text;
  int capacity = 16;
  text.buffer = static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(capacity)));
  char* cursor = text.buffer;
  RValue_AppendText(&cursor, &text.buffer, &capacity, v);
  char* block = static_cast<char*>(TempArena_Alloc(static_cast<size_t>(capacity)));
  std::memcpy(block, text.buffer, std::strlen(text.buffer) + 1);
  return block;
}

bool DefaultIsFunction(const RValue* v) {
  return v->kind == KIND_STRUCT && v->obj != nullptr && v->obj->objectKind == OBJECT_KIND_METHOD;
}

}  // namespace

// --- Argument counts ---

void builtin::ReportCount(const char* tail, const char* name) {
  if (name == nullptr) name = Builtin_CurrentName();
  std::string text = tail;
  const size_t at = text.find("%s");
  if (at == std::string::npos) text.insert(0, name);
  else text.replace(at, 2, name);
  Error_Report("%s", text.c_str());
}

bool builtin::CountIs(int32_t argc, int32_t wanted, const char* tail, const char* name) {
  if (argc == wanted) return true;
  ReportCount(tail, name);
  return false;
}

bool builtin::CountIn(int32_t argc, int32_t least, int32_t most, const char* tail, const char* name) {
  if (argc >= least && (most < 0 || argc <= most)) return true;
  ReportCount(tail, name);
  return false;
}

double Arg_GetReal(RValue* args, int index) {
  if (args[index].kind == KIND_NUMBER) return args[index].val;
  return ReadReal(&args[index], index, false, "expecting a Number (ZQGR)");
}

float Arg_GetFloat(RValue* args, int index) {
  return static_cast<float>(ReadReal(&args[index], index, true, "expecting a Number (ZQGF)"));
}

int32_t Arg_GetInt32(RValue* args, int index) { return ReadInt32(&args[index], index); }

uint32_t Arg_GetUInt32(RValue* args, int index) { return ReadUInt32(&args[index], index); }

int64_t Arg_GetInt64(RValue* args, int index) { return ReadInt64(&args[index], index); }

bool Arg_GetBool(RValue* args, int index) {
  const RValue* v = &args[index];
  switch (v->Kind()) {
    case KIND_NUMBER:
      return v->val > 0.5;
    case KIND_BOOL:
      return v->val != 0.0;  // NaN counts as true
    case KIND_PTR:
    case KIND_STRUCT:
      return v->ptr != nullptr;
    case KIND_INT32:
    case KIND_REF:
      return v->v32 > 0;
    case KIND_INT64:
      return v->v64 > 0;
    case KIND_UNDEFINED:
      return false;
    default:
      ReportIncorrectType(v, index, "expecting a Boolean (ZQGB)");
      return false;
  }
}

const char* Arg_GetString(RValue* args, int index) {
  const RValue* v = &args[index];
  switch (v->Kind()) {
    case KIND_STRING: {
      const char* text = StringText(v);
      return text ? text : "";
    }
    case KIND_NUMBER:
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_UNDEFINED:
    case KIND_STRUCT:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
    case KIND_REF:
      return TextFormInArena(v);
    default:
      ReportIncorrectType(v, index, "expecting a String (ZQGS)");
      return "";
  }
}

void* Arg_GetRawPointer(RValue* args, int index) {
  const RValue* v = &args[index];
  if (v->Kind() == KIND_PTR) return v->ptr;
  ReportIncorrectType(v, index, "expecting a Pointer");
  return nullptr;
}

int64_t Arg_GetPointer(RValue* args, int index) {
  const RValue* v = &args[index];
  switch (v->Kind()) {
    case KIND_NUMBER:
      return Double_TruncToInt64Wrap(v->val);
    case KIND_PTR:
    case KIND_INT64:
      return v->v64;
    case KIND_INT32:
    case KIND_REF:
      return v->v32;
    default:
      ReportIncorrectType(v, index, "expecting a Number or Pointer");
      return -1;
  }
}

ZQObjectBase* Arg_GetStruct(RValue* args, int index) {
  const RValue* v = &args[index];
  // The whole kind word: flag bits above the kind make it something else.
  if (v->kind == KIND_STRUCT && v->obj != nullptr && v->obj->objectKind != OBJECT_KIND_INSTANCE) return v->obj;
  ReportIncorrectType(v, index, "needs to be a struct");
  return nullptr;
}

RefDynamicArrayOfRValue* Arg_GetArray(RValue* args, int index, bool mutableRequired) {
  const RValue* v = &args[index];
  // A null array payload is refused too: callers index the result.
  if (v->Kind() != KIND_ARRAY || v->arr == nullptr) {
    Error_Report("%s :: argument %d is not an array", Builtin_CurrentName(), index);
    return nullptr;
  }
  if (mutableRequired && (v->arr->arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0) {
    Error_Report("%s :: argument %d cannot be an immutable array", Builtin_CurrentName(), index);
    return nullptr;
  }
  return v->arr;
}

RValue* Arg_GetMethod(RValue* args, int index, void* self, void* other) {
  RValue* v = &args[index];
  const bool callable = g_isFunction ? g_isFunction(v) : DefaultIsFunction(v);
  if (callable) {
    if (v->kind == KIND_STRUCT) return v;
    const bool isIndex = v->kind == KIND_NUMBER || v->kind == KIND_INT32 || v->kind == KIND_INT64 || v->kind == KIND_BOOL;
    if (isIndex && g_makeMethod != nullptr) {
      RValue* method = static_cast<RValue*>(TempArena_Alloc(sizeof(RValue)));
      RValue_InitUnset(method);
      g_makeMethod(method, v);
      return method;
    }
  }
  Error_Report("%s :: argument %d is neither a method or a function", Builtin_CurrentName(), index);
  return nullptr;
}

void Convert_SetIsFunction(IsFunctionFn fn) { g_isFunction = fn; }

void Convert_SetMakeMethod(MakeMethodFn fn) { g_makeMethod = fn; }
