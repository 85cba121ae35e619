// The script object layer: the property model of structs made by the runner
// and by object literals (own-property hooks, prototype lookups, accessor
// pairs, property flags), the shared prototypes, native function objects,
// error objects, the built-ins the compiler emits for new, typeof,
// instanceof and friends, and the conversions and comparisons patterned on
// ECMAScript that they use.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/script/builtins.h"
#include "runner/script/object.h"
#include "runner/script/rvalue.h"

class CInstance;

// Property flags: the flags word of a member value.
constexpr uint32_t PROPERTY_ENUMERABLE = 0x1;
constexpr uint32_t PROPERTY_CONFIGURABLE = 0x2;
constexpr uint32_t PROPERTY_WRITABLE = 0x4;
constexpr uint32_t PROPERTY_ALL = 0x7;

// Accessor pairs (object kind 2): slot 0 the getter, slot 1 the setter, each
// a value of kind accessor holding a function object (or unset).
constexpr int32_t ACCESSOR_GETTER_SLOT = 0;
constexpr int32_t ACCESSOR_SETTER_SLOT = 1;
ZQObjectBase* Accessor_Create(ZQObjectBase* getter, ZQObjectBase* setter);
bool RValue_IsAccessorPair(const RValue* v);

// Conversion status results.
constexpr int JS_OK = 0;
constexpr int JS_NO_PRIMITIVE = 1;
constexpr int JS_CALL_FAILED = 2;

// --- Installation ----------------------------------------------------------------
// Installs the object layer into the value core: the struct text form (a
// struct prints through its "toString"), the struct-to-primitive conversion,
// the property hooks of native structs and the plain-object set-up of weak
// references. Idempotent.
void JSObject_InstallHooks();

// --- Property hooks (stored in objects; by variable id) -----------------------------
// The own member of id, or null (the slot itself: no reference is taken).
RValue* Struct_GetOwnPropertyHook(ZQObjectBase* object, int32_t id);
// Delete without strict mode: true when the property is gone afterwards.
bool Struct_DeletePropertyHook(ZQObjectBase* object, int32_t id);
// Define without throw flag; the descriptor's flags word carries the
// property flags. True when the definition took effect.
bool Struct_DefineProperty(ZQObjectBase* object, int32_t id, const RValue* value);

// --- Property hooks and lookups by name ---------------------------------------------
// "Out" values of the get hooks and lookups are borrowed 16-byte images (no
// reference taken; read them at once), unset when nothing was found.
void Struct_GetOwnPropertyHook(ZQObjectBase* object, RValue* out, const char* name);
// out becomes a bool: whether the property is gone.
void Struct_DeletePropertyHook(ZQObjectBase* object, RValue* out, const char* name, bool strict);
// Returns 1 on success; a rejected definition returns 2 with throwFlag, else
// 0 (no message either way).
int Struct_DefineProperty(ZQObjectBase* object, const char* name, const RValue* value, bool throwFlag);

void Struct_CallGetHook(ZQObjectBase* object, RValue* out, const char* name);
void Struct_LookupProperty(ZQObjectBase* object, RValue* out, const char* name);
// An owned value (the caller frees it): the found value copied, or the
// getter's result for an accessor pair; unset when nothing was found.
void Struct_GetProperty(ZQObjectBase* object, RValue* out, const char* name);
bool Struct_HasProperty(ZQObjectBase* object, const char* name);
bool Struct_CanPut(ZQObjectBase* object, const char* name);
void Struct_Put(ZQObjectBase* object, const RValue* value, const char* name, bool throwFlag);

// By-id forms of the lookups (the name forms resolve the id and call these).
void Struct_CallGetHookById(ZQObjectBase* object, RValue* out, int32_t id);
void Struct_LookupPropertyById(ZQObjectBase* object, RValue* out, int32_t id);

// --- Array-like objects (class "Array" / "Arguments": elements in the object
// held by direct slot 1) -------------------------------------------------------------
RValue* ArgumentsObject_GetHook(ZQObjectBase* object, int32_t id);
void ArgumentsObject_GetHook(ZQObjectBase* object, RValue* out, const char* name);
void ArgumentsObject_PutProperty(ZQObjectBase* object, const RValue* value, const char* name);
void ArrayObject_PutProperty(ZQObjectBase* object, const RValue* value, const char* name);
bool ArrayObject_SetElement(ZQObjectBase* arrayObject, int32_t index, const RValue* value);
// out receives an owned copy.
bool ArrayLike_Get(const RValue* value, const RValue* key, RValue* out);

// --- Objects ---------------------------------------------------------------------------
// out (holding nothing owned) becomes a new struct of class "Object" with the
// shared "Object" prototype.
void Struct_InitWithObjectPrototype(RValue* out);
// The struct held by value becomes a plain "Object" with the "[[Object]]"
// prototype; a value that is not a struct becomes a new one.
void Struct_InitAsPlainObject(RValue* value);
void Struct_InitObjectAsPlain(ZQObjectBase* object);
ZQObjectBase* Function_CreateNative(BuiltinFunction function, int32_t length, bool isConstructor);
// 0: not an instance (or value not a struct); 1: instance; 2: the
// function's slot-0 prototype object is not a struct.
int32_t Function_HasInstance(ZQObjectBase* function, const RValue* value);
void Error_Create(const char* name, ZQObjectBase* prototype, RValue* out, int32_t argc, const RValue* args);
void JS_ThrowReferenceError(const char* message);
// b's prototype := c, then a's prototype := b (with the write barrier).
void Struct_LinkPrototypes(ZQObjectBase* a, ZQObjectBase* b, ZQObjectBase* c);

// The default text of a struct: "{ name : value, ... }".
ZQ_BUILTIN(Struct_ToString);

// The shared prototypes (made on first use, kept as collector roots, and
// forgotten when every object is freed).
// Makes the "Object" prototype (with its "toString" function object) once
// and returns it: the prototype of plain structs and of function objects.
ZQObjectBase* JSObject_CreatePrototypes();
ZQObjectBase* JSObject_PlainObjectPrototype();
ZQObjectBase* JSObject_ReferenceErrorPrototype();
void JSObject_ResetPrototypes();

// Calls the script of a function object (an accessor's getter or setter)
// with self and no arguments; out (owned, released first) gets the result.
// Returns the call status (0, or 2 when the call raised an error).
int JS_CallFunctionObject(ZQObjectBase* self, RValue* out, ZQObjectBase* function);
// The same with one argument (a setter's value).
int JS_CallFunctionObjectWith(ZQObjectBase* self, RValue* out, ZQObjectBase* function, const RValue* argument);

// --- Conversions and comparisons (js_convert.cpp) ---------------------------------
// Status: JS_OK, JS_NO_PRIMITIVE, JS_CALL_FAILED. Results are owned values
// written over out (which must hold nothing owned).
int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint);
int JS_ObjectToPrimitive(ZQObjectBase* object, RValue* out, int hint);
int JS_ToNumber(RValue* out, const RValue* value, bool wantInt64);
int JS_ToString(RValue* out, const RValue* value);
// Writes the text of a finite double into buffer (digits 0: shortest
// round-trip form). False (buffer untouched) when it does not fit.
bool JS_NumberToText(char* buffer, double number, int digits, size_t size);
bool JS_ToBoolean(const RValue* value);
int JS_ToInt32(RValue* out, const RValue* value);
int JS_ToUint32(RValue* out, const RValue* value);
bool JS_IsCallable(const RValue* value);
int JS_AbstractEquals(RValue* out, const RValue* lhs, const RValue* rhs);
int JS_AbstractLess(RValue* out, const RValue* lhs, const RValue* rhs, bool leftFirst);
bool JS_StrictEquals(const RValue* lhs, const RValue* rhs);
bool JS_SameValue(const RValue* a, const RValue* b);
bool JS_IsWhitespace(uint32_t codePoint);
bool JS_IsDigitOfRadix(int c, int radix);
bool Double_IsNonFinite(double value);

// --- Built-ins (js_builtins.cpp) ---------------------------------------------------------
// Registers the object-layer built-ins in their fixed order (and installs
// the hooks above).
void Register_JSObjectFunctions();
// The older name, for callers not yet moved to the one naming.
inline void JSObject_RegisterBuiltins() { Register_JSObjectFunctions(); }
ZQ_BUILTIN(F_JS_NewFKLObject);
ZQ_BUILTIN(F_JS_NewFKLArray);
ZQ_BUILTIN(F_JS_This);
ZQ_BUILTIN(F_JS_Global);
ZQ_BUILTIN(F_JS_Print);
ZQ_BUILTIN(F_JS_Fail);
ZQ_BUILTIN(F_JS_Typeof);
ZQ_BUILTIN(F_JS_New);
ZQ_BUILTIN(F_JS_Delete);
ZQ_BUILTIN(F_JS_Instanceof);
ZQ_BUILTIN(F_JS_Null);
ZQ_BUILTIN(F_JS_NullObject);
ZQ_BUILTIN(F_JS_Other);
ZQ_BUILTIN(F_JS_GetInstance);
ZQ_BUILTIN(F_JS_GlobalScope);
ZQ_BUILTIN(F_JS_NewObject);
ZQ_BUILTIN(F_JS_NewProperty);
ZQ_BUILTIN(F_JS_CopyStatic);

// The text @@typeof@@ gives for a value (a constant text).
const char* JS_TypeOf(const RValue* value);
// The first active instance an id names (-1 self, -2 other, -3 the first of
// the room, an object index, an instance id), or null.
CInstance* Instance_FirstOfTarget(CInstance* self, CInstance* other, int32_t id);
