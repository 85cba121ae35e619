// Conversions of values to native types, text parsers, and the argument
// getters every built-in reads its arguments with.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

bool String_ParseNumber(const char* text, double* out);
bool String_ParseInt32(const char* text, int32_t* out);
bool String_ParseInt64(const char* text, int64_t* out);
bool String_ParseBool(const char* text, bool* out);

bool RValue_ToBool(const RValue* v);
double RValue_ToReal(const RValue* v);
int32_t RValue_ToInt32(const RValue* v);
int64_t RValue_ToInt64(const RValue* v);
int64_t RValue_ToPointer(const RValue* v);

// Defined double-to-integer conversions the runtime relies on.
int32_t Double_ToInt32Saturating(double d);  // out of range -> INT32_MIN
// Toward zero, held at the ends of the int32 range; NaN gives 0.
int32_t Double_ToInt32Clamped(double d);
int64_t Double_ToInt64(double d);            // NaN 0, saturating at the ends
int64_t Double_TruncToInt64Wrap(double d);   // truncation, out of range wraps like x86

// The object layer's conversion of a struct to a primitive number; installed
// by the object layer. Returns false when the struct has none.
using StructToPrimitiveFn = bool (*)(ZQObjectBase* object, RValue* out);
void Convert_SetStructToPrimitive(StructToPrimitiveFn fn);
// The primitive value of a struct value through the installed hook; false
// (out left unset) for a null object, no hook, no primitive, or a primitive
// that is itself a struct. The caller releases out.
bool Convert_StructToPrimitive(const RValue* v, RValue* out);

// The running built-in's name, for the getters' messages.
// Inline: every built-in call sets and restores it.
extern const char* g_zqCurrentBuiltinName;
inline const char* Builtin_CurrentName() { return g_zqCurrentBuiltinName ? g_zqCurrentBuiltinName : ""; }
inline void Builtin_SetCurrentName(const char* name) { g_zqCurrentBuiltinName = name; }

double Arg_GetReal(RValue* args, int index);
float Arg_GetFloat(RValue* args, int index);
int32_t Arg_GetInt32(RValue* args, int index);
uint32_t Arg_GetUInt32(RValue* args, int index);
int64_t Arg_GetInt64(RValue* args, int index);
bool Arg_GetBool(RValue* args, int index);
const char* Arg_GetString(RValue* args, int index);
void* Arg_GetRawPointer(RValue* args, int index);
int64_t Arg_GetPointer(RValue* args, int index);
ZQObjectBase* Arg_GetStruct(RValue* args, int index);
RefDynamicArrayOfRValue* Arg_GetArray(RValue* args, int index, bool mutableRequired);
RValue* Arg_GetMethod(RValue* args, int index, void* self, void* other);

// Whether a value can be called (a method, or a built-in or script index);
// the method layer installs the full test.
using IsFunctionFn = bool (*)(const RValue* v);
void Convert_SetIsFunction(IsFunctionFn fn);
// Makes a method value for a built-in or script index; installed by the
// method layer.
using MakeMethodFn = void (*)(RValue* out, const RValue* index);
void Convert_SetMakeMethod(MakeMethodFn fn);
