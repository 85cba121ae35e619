// The kind tests, kind and class names, value conversions, character codes
// and weak references of the math family.
#include <cmath>
#include <cstring>

#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/js_object.h"
#include "runner/script/method.h"
#include "runner/script/object.h"
#include "runner/script/rvalue.h"
#include "runner/script/script.h"
#include "runner/script/weak_ref.h"
#include "runner/script/world_seam.h"
#include "runner/stdlib/math/math_builtins.h"
#include "runner/stdlib/string/utf8.h"
#include "runner/stdlib/math/math_support.h"

using zqmath::FixedArgs;
using zqmath::SetBool;
using zqmath::SetReal;

namespace {

constexpr char kScriptPrefix[] = "fkl_Script_";
constexpr size_t kScriptPrefixLength = sizeof kScriptPrefix - 1;
constexpr char kStructPrefix[] = "___struct___";
// Prototype walks stop here: a chain that loops must not hang a kind test.
constexpr int kMaxPrototypeDepth = 100000;

bool HoldsObject(const RValue* v) { return v->Kind() == KIND_STRUCT && v->obj != nullptr; }

bool IsWeakRefValue(const RValue* v) { return HoldsObject(v) && v->obj->objectKind == OBJECT_KIND_WEAKREF; }

// The single-kind tests compare the whole kind word.
template <uint32_t Kind>
void KindTest(RValue* result, int32_t argc, RValue* args) {
  FixedArgs<1> a(args, argc);
  SetBool(result, a[0].kind == Kind);
}

// Reads a value as a number with the error reporter silenced; a value that
// cannot be read reads as 0. Both reporter flags are restored on every exit.
class QuietErrors {
 public:
  QuietErrors()
      : state_(Error_State()), suppressed_(state_.errorsSuppressed), happened_(state_.errorWhileSuppressed) {
    state_.errorsSuppressed = true;
    state_.errorWhileSuppressed = false;
  }
  ~QuietErrors() {
    state_.errorsSuppressed = suppressed_;
    state_.errorWhileSuppressed = happened_;
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
  bool Failed() const { return state_.errorWhileSuppressed; }

 private:
  ErrorState& state_;
  bool suppressed_;
  bool happened_;
};

double ReadRealQuietly(const RValue* v) {
  QuietErrors quiet;
  const double d = RValue_ToReal(v);
  return quiet.Failed() ? 0.0 : d;
}

void SetNewString(RValue* result, const char* text) {
  result->flags = 0;
  RValue_InitString(result, text);
}

// The script a method runs: its record, or the record of its compiled code.
CScript* ScriptOfMethod(const CScriptRef* method) {
  if (method->script != nullptr) return method->script;
  return Script_ByFunction(method->compiledFunction);
}

// The name is_instanceof compares class names with, or null for none.
const char* ConstructorName(const RValue* constructor) {
  if (constructor->Kind() == KIND_STRUCT) {
    if (constructor->obj == nullptr || constructor->obj->objectKind != OBJECT_KIND_METHOD) return nullptr;
    CScript* script = ScriptOfMethod(static_cast<const CScriptRef*>(constructor->obj));
    return script != nullptr ? script->name : nullptr;
  }
  const int32_t index = RValue_ToInt32(constructor);
  if (index < 0) return nullptr;  // -1 and every other negative name nothing
  if (index < Builtin_Count()) {
    const BuiltinFunctionEntry* entry = Builtin_Entry(index);
    return entry != nullptr ? entry->name : nullptr;
  }
  if ((index & (1 << 24)) != 0) return nullptr;
  CScript* script = index < FUNCTION_ID_SCRIPT_BASE ? Script_ByCodeIndex(index)
                                                    : Script_ByIndex(index - FUNCTION_ID_SCRIPT_BASE);
  return script != nullptr ? script->name : nullptr;
}

bool SameName(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// UTF-8 encoding of the low 21 bits, without a surrogate check.
int EncodeCodePoint(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | ((c >> 6) & 0x1F));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

// --- Kind tests -------------------------------------------------------------------------------------

ZQ_BUILTIN(F_IsReal) { KindTest<KIND_NUMBER>(result, argc, args); }
ZQ_BUILTIN(F_IsString) { KindTest<KIND_STRING>(result, argc, args); }
ZQ_BUILTIN(F_IsArray) { KindTest<KIND_ARRAY>(result, argc, args); }
ZQ_BUILTIN(F_IsPtr) { KindTest<KIND_PTR>(result, argc, args); }
ZQ_BUILTIN(F_IsUndefined) { KindTest<KIND_UNDEFINED>(result, argc, args); }
ZQ_BUILTIN(F_IsInt32) { KindTest<KIND_INT32>(result, argc, args); }
ZQ_BUILTIN(F_IsInt64) { KindTest<KIND_INT64>(result, argc, args); }
ZQ_BUILTIN(F_IsBool) { KindTest<KIND_BOOL>(result, argc, args); }

ZQ_BUILTIN(F_IsNumeric) {
  FixedArgs<1> a(args, argc);
  const uint32_t kind = a[0].Kind();
  SetBool(result, kind == KIND_NUMBER || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL ||
                      kind == KIND_REF);
}

ZQ_BUILTIN(F_IsStruct) {
  FixedArgs<1> a(args, argc);
  const RValue& v = a[0];
  SetBool(result, v.kind == KIND_STRUCT && v.obj != nullptr && v.obj->objectKind != OBJECT_KIND_INSTANCE);
}

ZQ_BUILTIN(F_IsMethod) {
  FixedArgs<1> a(args, argc);
  SetBool(result, a[0].kind == KIND_STRUCT && JS_IsCallable(&a[0]));
}

ZQ_BUILTIN(F_IsCallable) {
  FixedArgs<1> a(args, argc);
  SetBool(result, RValue_IsFunction(&a[0]));
}

ZQ_BUILTIN(F_IsNan) {
  FixedArgs<1> a(args, argc);
  const RValue& v = a[0];
  switch (v.Kind()) {
    case KIND_STRING: {
      const char* text = v.str != nullptr ? v.str->text : nullptr;
      double parsed = 0.0;
      SetBool(result, text == nullptr || text[0] == '\0' || !String_ParseNumber(text, &parsed));
      return;
    }
    case KIND_ARRAY:
    case KIND_UNDEFINED:
    case KIND_STRUCT:
      SetBool(result, true);
      return;
    default:
      SetBool(result, std::isnan(ReadRealQuietly(&v)));
      return;
  }
}

ZQ_BUILTIN(F_IsInfinity) {
  FixedArgs<1> a(args, argc);
  SetBool(result, std::isinf(ReadRealQuietly(&a[0])));
}

// --- Kind and class names -----------------------------------------------------------------------

ZQ_BUILTIN(F_Typeof) {
  FixedArgs<1> a(args, argc);
  if (a[0].Kind() == KIND_UNSET) {
    Error_Report("typeof : argument is unset");
    return;
  }
  SetNewString(result, RValue_KindName(&a[0]));
}

ZQ_BUILTIN(F_Instanceof) {
  if (!builtin::CountIs(argc, 1, "too many arguments to %s")) return;
  if (!HoldsObject(&args[0])) return;
  ZQObjectBase* object = args[0].obj;
  switch (object->objectKind) {
    case OBJECT_KIND_INSTANCE: SetNewString(result, "instance"); return;
    case OBJECT_KIND_PROPERTY_DESCRIPTOR: SetNewString(result, "accessor"); return;
    case OBJECT_KIND_METHOD: SetNewString(result, "function"); return;
    case OBJECT_KIND_WEAKREF: SetNewString(result, "weakref"); return;
    case OBJECT_KIND_STRUCT: break;
    default: return;
  }
  const char* name = object->prototype != nullptr ? object->prototype->className : object->className;
  if (name == nullptr) {
    SetNewString(result, object == GC_GlobalObject() ? "global" : "<unknown>");
    return;
  }
  if (std::strncmp(name, kScriptPrefix, kScriptPrefixLength) == 0) name += kScriptPrefixLength;
  if (std::strncmp(name, kStructPrefix, sizeof kStructPrefix - 1) == 0) name = "struct";
  SetNewString(result, name);
}

ZQ_BUILTIN(F_IsInstanceof) {
  FixedArgs<2> a(args, argc);
  SetBool(result, false);
  const char* constructor = ConstructorName(&a[1]);
  if (constructor == nullptr || !HoldsObject(&a[0])) return;
  ZQObjectBase* object = a[0].obj;
  bool match = false;
  switch (object->objectKind) {
    case OBJECT_KIND_STRUCT: {
      // The prototypes only, from the nearest outward: not the struct itself.
      int depth = 0;
      for (ZQObjectBase* p = object->prototype; p != nullptr && !match && depth < kMaxPrototypeDepth;
           p = p->prototype, ++depth)
        match = SameName(p->className, constructor);
      break;
    }
    case OBJECT_KIND_INSTANCE: {
      const CObject* record = static_cast<CInstance*>(object)->objectRecord;
      match = record != nullptr && SameName(record->name, constructor);
      break;
    }
    case OBJECT_KIND_PROPERTY_DESCRIPTOR: match = SameName(constructor, "accessor"); break;
    case OBJECT_KIND_METHOD: match = SameName(constructor, "function"); break;
    case OBJECT_KIND_WEAKREF: match = SameName(constructor, "weakref"); break;
    default: break;
  }
  result->val = match ? 1.0 : 0.0;
}

// --- Conversions --------------------------------------------------------------------------------

ZQ_BUILTIN(F_Real) {
  FixedArgs<1> a(args, argc);
  SetReal(result, a[0].Kind() == KIND_NUMBER ? a[0].val : RValue_ToReal(&a[0]));
}

ZQ_BUILTIN(F_Bool) {
  FixedArgs<1> a(args, argc);
  SetBool(result, RValue_ToBool(&a[0]));
}

ZQ_BUILTIN(F_Int64) {
  FixedArgs<1> a(args, argc);
  const int64_t value = RValue_ToInt64(&a[0]);
  result->flags = 0;
  RValue_InitInt64(result, value);
}

ZQ_BUILTIN(F_Ptr) {
  FixedArgs<1> a(args, argc);
  const int64_t value = RValue_ToPointer(&a[0]);
  result->v64 = value;
  result->flags = 0;
  result->kind = KIND_PTR;
}

ZQ_BUILTIN(F_Chr) {
  FixedArgs<1> a(args, argc);
  const uint32_t code = static_cast<uint32_t>(Arg_GetInt32(a.get(), 0));
  char text[5] = {};
  if (code != 0) EncodeCodePoint(code, text);
  SetNewString(result, text);
}

ZQ_BUILTIN(F_AnsiChar) {
  FixedArgs<1> a(args, argc);
  const char text[2] = {static_cast<char>(static_cast<uint32_t>(Arg_GetInt32(a.get(), 0)) & 0xFFu), '\0'};
  SetNewString(result, text);  // a zero low byte gives the empty string
}

ZQ_BUILTIN(F_Ord) {
  FixedArgs<1> a(args, argc);
  const char* text = Arg_GetString(a.get(), 0);
  // The string family's decoding; the empty text gives 0.
  SetReal(result, text != nullptr ? static_cast<double>(UTF8_PeekChar(text)) : 0.0);
}

ZQ_BUILTIN(F_ZqAsm) {
  FixedArgs<1> a(args, argc);
  char* scratch = String_Duplicate(Arg_GetString(a.get(), 0));
  MemoryManager::Free(scratch);
}

// --- Weak references ------------------------------------------------------------------------------

ZQ_BUILTIN(F_WeakRefCreate) {
  if (!builtin::CountIs(argc, 1, "incorrect number of arguments to %s")) return;
  if (!HoldsObject(&args[0])) {
    Error_Report("invalid argument passed to weak_ref_create");
    return;
  }
  CWeakRef* ref = WeakRef_Create(args[0].obj);
  result->v64 = 0;
  result->obj = ref;
  result->flags = 0;
  result->kind = KIND_STRUCT;
}

ZQ_BUILTIN(F_WeakRefAlive) {
  if (!builtin::CountIs(argc, 1, "incorrect number of arguments to %s")) return;
  if (!IsWeakRefValue(&args[0])) return;
  SetBool(result, static_cast<CWeakRef*>(args[0].obj)->target != nullptr);
}

ZQ_BUILTIN(F_WeakRefAnyAlive) {
  if (!builtin::CountIn(argc, 1, 3, "incorrect number of arguments to %s")) return;
  if (args[0].Kind() != KIND_ARRAY) {
    Error_Report("first argument to weak_ref_any_alive is not an array");
    return;
  }
  const RefDynamicArrayOfRValue* array = args[0].arr;
  if (array == nullptr || array->elements == nullptr) {
    Error_Report("array passed to weak_ref_any_alive is invalid");
    return;
  }
  const int64_t count = array->length;
  const int64_t offset = argc > 1 ? Arg_GetInt32(args, 1) : 0;
  const int64_t length = argc > 2 ? Arg_GetInt32(args, 2) : count;
  const int64_t start = offset > 0 ? offset : 0;
  if (start >= count) return;
  // 64-bit sums: offset + length must not wrap around to a small number.
  const int64_t looked = offset + length >= count ? count - start : (offset < 0 ? length + offset : length);
  if (looked <= 0) return;
  bool allWeakRefs = true;
  bool anyAlive = false;
  for (int64_t i = start; i < start + looked; ++i) {
    const RValue* element = &array->elements[i];
    if (!IsWeakRefValue(element)) {
      allWeakRefs = false;  // the result is then undefined, whatever follows
    } else if (static_cast<CWeakRef*>(element->obj)->target != nullptr) {
      anyAlive = true;
    }
  }
  if (allWeakRefs) SetBool(result, anyAlive);
}
