// The value type of every script datum: locals, arguments, members, array
// elements, built-in arguments and results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct RefString;
struct RefDynamicArrayOfRValue;
class ZQObjectBase;

enum RValueKind : uint32_t {
  KIND_NUMBER = 0,
  KIND_STRING = 1,
  KIND_ARRAY = 2,
  KIND_PTR = 3,
  KIND_VEC3 = 4,
  KIND_UNDEFINED = 5,
  KIND_STRUCT = 6,  // also methods and instances
  KIND_INT32 = 7,
  KIND_VEC4 = 8,
  KIND_VEC44 = 9,
  KIND_INT64 = 10,
  KIND_ACCESSOR = 11,
  KIND_NULL = 12,
  KIND_BOOL = 13,
  KIND_ITERATOR = 14,
  KIND_REF = 15,
  KIND_UNSET = 0x00ffffff,
};

constexpr uint32_t KIND_MASK = 0x00ffffff;
// Bit (kind & 31) of this mask is set for the kinds whose payload needs work
// on copy and release: string, array, struct.
constexpr uint32_t OWNED_KIND_MASK = 0x46;
// Flags bit of a ptr value that owns the object it points to.
constexpr uint32_t RVALUE_FLAG_OWNS_PTR = 8;

struct RValue {
  union {
    double val;
    int32_t v32;
    int64_t v64;
    void* ptr;
    RefString* str;
    RefDynamicArrayOfRValue* arr;
    ZQObjectBase* obj;
  };
  uint32_t flags;
  uint32_t kind;

  uint32_t Kind() const { return kind & KIND_MASK; }
};
static_assert(sizeof(RValue) == 16, "RValue is copied bitwise by the runtime");
static_assert(std::is_trivially_copyable_v<RValue>);
static_assert(std::is_standard_layout_v<RValue>);

inline bool RValue_NeedsWork(uint32_t kind) {
  return ((OWNED_KIND_MASK >> (kind & 31)) & 1u) != 0 && (kind & KIND_MASK) != KIND_UNSET;
}

// --- String record ----------------------------------------------------------
// Reference counted; a borrowed constant text has bit 31 of length set and is
// never freed.
struct RefString {
  const char* text;
  int32_t refs;
  int32_t length;

  bool IsConstant() const { return length < 0; }
};
static_assert(sizeof(RefString) == 16);

// --- Initialisation (destination holds nothing owned) -----------------------
void RValue_InitUnset(RValue* v);
void RValue_InitInt(RValue* v, int32_t i);
void RValue_InitReal(RValue* v, double d);
void RValue_InitBool(RValue* v, bool b);
void RValue_InitInt64(RValue* v, int64_t i);
void RValue_InitUndefined(RValue* v);
void RValue_InitCopy(RValue* dst, const RValue* src);
void RValue_CopyInto(RValue* dst, const RValue* src);
void RValue_InitCopyFromRef(RValue* dst, const RValue* const* src);
void RValue_CopyConstruct(RValue* dst, const RValue* src);
void RValue_InitString(RValue* v, const char* text);
void RValue_InitConstString(RValue* v, const char* text);
void RValue_InitNewStruct(RValue* v);
// Adds a reference to an owned payload (string, array, struct barrier).
void RValue_CopyPayload(RValue* dst, const RValue* src);

// --- Release ---------------------------------------------------------------
void RValue_FreePayload(RValue* v);
void RValue_Free(RValue* v);
void RValue_FreeChecked(RValue* v);
void RValue_ReleaseIfRef(RValue* v);

// --- Assignment (destination may hold an owned payload) --------------------
void RValue_Assign(RValue* dst, const RValue* src);
void RValue_AssignNoCheck(RValue* dst, const RValue* src);
void RValue_AssignInt(RValue* v, int32_t i);
void RValue_AssignReal(RValue* v, double d);
void RValue_AssignFloat(RValue* v, float f);
void RValue_AssignInt64(RValue* v, int64_t i);
void RValue_AssignBool(RValue* v, int32_t b);  // low byte decides
void RValue_AssignString(RValue* v, const char* text);
// Shares a stored string record, adding one reference (null gives a string
// value with no record).
void RValue_SetStringShared(RValue* v, RefString* record);

// --- Reading ---------------------------------------------------------------
double RValue_AsReal(const RValue* v);
bool RValue_AsBool(const RValue* v);
int32_t RValue_AsInt32(const RValue* v);
int64_t RValue_AsInt64(const RValue* v);
ZQObjectBase* RValue_AsObject(const RValue* v);
const char* RValue_GetCString(const RValue* v);
bool RValue_BoolDiffers(const RValue* v, int32_t b);

// --- Operators (in place on the left operand) ------------------------------
void RValue_AddAssign(RValue* lhs, const RValue* rhs);
void RValue_SubAssign(RValue* lhs, const RValue* rhs);
void RValue_MulAssign(RValue* lhs, const RValue* rhs);
void RValue_DivAssign(RValue* lhs, const RValue* rhs);
void RValue_ModAssign(RValue* lhs, const RValue* rhs);
void RValue_OrAssign(RValue* lhs, const RValue* rhs);
void RValue_Increment(RValue* v);
void RValue_Decrement(RValue* v);
void RValue_PostIncrement(RValue* out, RValue* v);
void RValue_StringRepeat(RValue* lhs, const RValue* rhs);
void RValue_AddAssignInt(RValue* v, int32_t i);
void RValue_AddAssignReal(RValue* v, double d);
void RValue_AddAssignInt64(RValue* v, int64_t i);
void RValue_OrAssignInt(RValue* v, int32_t i);
void RValue_OrAssignInt64(RValue* v, int64_t i);

// Copy forms: result = copy of lhs, then the in-place step. The result is
// treated as holding nothing owned, unless it is one of the operands, in
// which case the operand's old payload is released when replaced.
void RValue_AddCopy(RValue* out, const RValue* lhs, const RValue* rhs);
void RValue_SubCopy(RValue* out, const RValue* lhs, const RValue* rhs);
void RValue_MulCopy(RValue* out, const RValue* lhs, const RValue* rhs);
void RValue_DivCopy(RValue* out, const RValue* lhs, const RValue* rhs);
void RValue_ModCopy(RValue* out, const RValue* lhs, const RValue* rhs);
void RValue_AddIntCopy(RValue* out, const RValue* lhs, int32_t i);
void RValue_AddRealCopy(RValue* out, const RValue* lhs, double d);
void RValue_AddFloatCopy(RValue* out, const RValue* lhs, float f);
void RValue_AddInt64Copy(RValue* out, const RValue* lhs, int64_t i);
void RValue_SubIntCopy(RValue* out, const RValue* lhs, int32_t i);
void RValue_SubRealCopy(RValue* out, const RValue* lhs, double d);
void RValue_SubFloatCopy(RValue* out, const RValue* lhs, float f);
void RValue_MulIntCopy(RValue* out, const RValue* lhs, int32_t i);
void RValue_MulRealCopy(RValue* out, const RValue* lhs, double d);
void RValue_MulInt64Copy(RValue* out, const RValue* lhs, int64_t i);
void RValue_DivRealCopy(RValue* out, const RValue* lhs, double d);
void RValue_ModIntCopy(RValue* out, const RValue* lhs, int32_t i);
void RValue_ModTwoPiCopy(RValue* out, const RValue* lhs);
// "From" forms: result = constant made a number (or int64), then the step.
void RValue_FromIntAdd(RValue* out, int32_t i, const RValue* rhs);
void RValue_FromRealAdd(RValue* out, double d, const RValue* rhs);
void RValue_FromIntSub(RValue* out, int32_t i, const RValue* rhs);
void RValue_FromRealSub(RValue* out, double d, const RValue* rhs);
void RValue_FromFloatSub(RValue* out, float f, const RValue* rhs);
void RValue_FromIntMul(RValue* out, int32_t i, const RValue* rhs);
void RValue_FromRealMul(RValue* out, double d, const RValue* rhs);
void RValue_FromInt64Mul(RValue* out, int64_t i, const RValue* rhs);
void RValue_FromRealDiv(RValue* out, double d, const RValue* rhs);

void RValue_ReportBadOperands(const char* op, const RValue* lhs, const RValue* rhs);

// --- Comparison ------------------------------------------------------------
// -1, 0, 1, or -2 when the pair is unordered.
int RValue_Compare(const RValue* lhs, const RValue* rhs, double epsilon, bool ordering);
// The comparison epsilon; compiled comparisons of numbers read it inline.
extern double g_zqCompareEpsilon;
inline double Compare_GetEpsilon() { return g_zqCompareEpsilon; }
void Compare_SetEpsilon(double e);  // stores 1e-11 in place of 0

bool RValue_Equal(const RValue* a, const RValue* b);
bool RValue_EqualInt(const RValue* a, int32_t b);
bool RValue_EqualInt64(const RValue* a, int64_t b);
bool RValue_EqualReal(const RValue* a, double b);
bool RValue_NotEqual(const RValue* a, const RValue* b);
bool RValue_NotEqualInt(const RValue* a, int32_t b);
bool RValue_NotEqualInt64(const RValue* a, int64_t b);
bool RValue_LessThan(const RValue* a, const RValue* b);
bool RValue_LessThanInt(const RValue* a, int32_t b);
bool RValue_LessThanInt64(const RValue* a, int64_t b);
bool RValue_LessThanReal(const RValue* a, double b);
bool RValue_LessEqual(const RValue* a, const RValue* b);
bool RValue_LessEqualInt(const RValue* a, int32_t b);
bool RValue_LessEqualReal(const RValue* a, double b);
bool RValue_GreaterThan(const RValue* a, const RValue* b);
bool RValue_GreaterThanInt(const RValue* a, int32_t b);
bool RValue_GreaterThanInt64(const RValue* a, int64_t b);
bool RValue_GreaterThanReal(const RValue* a, double b);
bool RValue_GreaterEqual(const RValue* a, const RValue* b);
bool RValue_GreaterEqualInt(const RValue* a, int32_t b);
bool RValue_GreaterEqualInt64(const RValue* a, int64_t b);

// --- Text form, names, hashing ---------------------------------------------
// Appends the text of value to a growing NUL-terminated buffer; cursor,
// buffer and capacity are updated in place. The buffer is a MemoryManager
// block (may start null with capacity 0).
void RValue_AppendText(char** cursor, char** buffer, int* capacity, const RValue* v);
const char* RValue_KindName(const RValue* v);
uint32_t RValue_HashKey(const RValue* v);

// The text of a struct comes from its "toString" member, which only the
// object layer can call; it installs this hook. The hook fills out (which
// starts undefined and is released afterwards) and returns false when the
// struct has no callable "toString". Without a hook a struct prints as
// "<struct>".
using StructToStringFn = bool (*)(ZQObjectBase* object, RValue* out);
void RValue_SetStructToString(StructToStringFn fn);
StructToStringFn RValue_GetStructToString();

// --- Serialized form (saved global variables) -------------------------------
// A 4-byte kind, then the payload by kind; arrays nest. Both return false on
// a failing sink or source; reading also fails on malformed data (unknown
// kind, negative or impossible count, nesting deeper than
// RVALUE_SERIAL_MAX_DEPTH) and then leaves the destination undefined.
class ValueByteSink;
class ValueByteSource;
constexpr int RVALUE_SERIAL_MAX_DEPTH = 256;
bool RValue_WriteToBuffer(const RValue* v, ValueByteSink* sink);
bool RValue_ReadFromBuffer(RValue* v, ValueByteSource* source);
