// Filling the runner interface table, slot by slot, with the runner's own
// services and thin adapters where a slot's shape differs from the runner's.
#include "runner/world/extensions/runner_interface.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/folders.h"
#include "runner/core/console.h"
#include "runner/core/mutex.h"
#include "runner/core/timing.h"
#include "runner/script/array.h"
#include "runner/script/code_link.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/js_object.h"
#include "runner/script/object.h"
#include "runner/script/rvalue.h"
#include "runner/script/script.h"
#include "runner/script/builtins.h"
#include "runner/script/variables.h"
#include "runner/stdlib/buffer/base64.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/extensions/extension_packages.h"
#include "runner/world/files/load_save.h"
#include "runner/world/run/fatal.h"

namespace {

bool g_alwaysFalse = false;
int32_t g_requestCounterStandIn = 0;

template <typename F>
void* Address(F* function) {
  return reinterpret_cast<void*>(function);
}

void DebugPrintf(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  DebugConsole().Output("%s", text);
}

void OutputPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n >= 0) {
    auto* text = static_cast<char*>(Code_Alloc(static_cast<size_t>(n) + 1));
    std::vsnprintf(text, static_cast<size_t>(n) + 1, format, again);
    ReleaseConsole().Output("%s", text);
    Runner_Free(text);
  }
  va_end(again);
}

void ReportError(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  Error_Report("%s", text);
}

void* ArgGetPtr(RValue* args, int index) {
  return args[index].Kind() == KIND_PTR ? args[index].ptr : nullptr;
}

int32_t Kind(const RValue* value) { return static_cast<int32_t>(value->Kind()); }

int32_t ValueFree(RValue* value) {
  RValue_Free(value);
  value->flags = 0;
  RValue_InitUndefined(value);
  return 0;
}

void ArrayFromReals(RValue* result, int32_t count, const double* numbers) {
  RValue_Free(result);
  result->v64 = 0;
  result->flags = 0;
  result->kind = KIND_ARRAY;
  result->arr = Array_Create();
  Array_Resize(result->arr, count > 0 ? count : 0);
  for (int32_t i = 0; i < count; ++i) RValue_InitReal(&result->arr->elements[i], numbers[i]);
}

bool FindByName(const char* name, int32_t* id) { return Function_FindByName(name, id); }

// The name is a label only: the library's text need not outlive the call.
Mutex* MutexCreate(const char*) { return new Mutex("ExtensionMutex"); }
void MutexDelete(Mutex* mutex) { delete mutex; }
void MutexLock(Mutex* mutex) { mutex->Lock(); }
void MutexUnlock(Mutex* mutex) { mutex->Unlock(); }

bool ResolveBundle(char* out, int size, const char* name) {
  return LoadSave_GetBundlePath(out, static_cast<size_t>(size), name) == 0;
}
bool ResolveSave(char* out, int size, const char* name) {
  return LoadSave_GetSavePath(out, static_cast<size_t>(size), name) == 0;
}

bool Base64EncodeInto(const void* bytes, int32_t count, char* out, int32_t outSize) {
  const int32_t groups = (count + 2) / 3;
  if (outSize < 4 || outSize / 4 - 1 < groups) return false;
  return Base64_Encode(bytes, count, out, outSize);
}

void StructCreate(RValue* result) {
  RValue_Free(result);
  Struct_InitAsPlainObject(result);
}
void StructAddValue(RValue* target, const char* name, const RValue* value) {
  if (target->Kind() == KIND_STRUCT && target->obj != nullptr) target->obj->SetMember(name, value);
}
void StructAddBool(RValue* target, const char* name, bool value) {
  RValue v;
  RValue_InitBool(&v, value);
  StructAddValue(target, name, &v);
}
void StructAddReal(RValue* target, const char* name, double value) {
  RValue v;
  RValue_InitReal(&v, value);
  StructAddValue(target, name, &v);
}
void StructAddInt32(RValue* target, const char* name, int32_t value) { StructAddReal(target, name, value); }
void StructAddInt64(RValue* target, const char* name, int64_t value) {
  RValue v;
  RValue_InitInt64(&v, value);
  StructAddValue(target, name, &v);
}
void StructAddString(RValue* target, const char* name, const char* text) {
  RValue v;
  RValue_InitString(&v, text);
  StructAddValue(target, name, &v);
  RValue_Free(&v);
}
RValue* StructGetMember(RValue* target, const char* name) {
  if (target->Kind() != KIND_STRUCT || target->obj == nullptr) return nullptr;
  return target->obj->FindMemberByName(name);
}

void OptionValue(RValue* result, const char* extension, const char* option) {
  ExtensionOption_Get(result, extension, option);
}

bool HeaderExtraFlag() { return false; }

int32_t ArrayLength(const RValue* value) {
  return value->Kind() == KIND_ARRAY && value->arr != nullptr ? value->arr->length : -1;
}

bool DirectoryExists(const char* path) { return Directory_Exists(path); }
const char* SavePrePend() { return GetSavePrePend(); }
bool DsMapAddInt64(int32_t map, const char* key, int64_t value) { return DsMap_AddInt64(map, key, value); }
bool BundleExists(const char* name) { return LoadSave_BundleFileExists(name); }
bool SaveExists(const char* name) { return LoadSave_SaveFileExists(name); }

}  // namespace

void RunnerInterface_Fill(ZQRunnerInterface* table) {
  std::memset(table, 0, sizeof *table);
  void** s = table->slots;
  s[0] = Address(&DebugPrintf);
  s[1] = Address(&OutputPrintf);
  s[2] = Address(&ShowTopMostMessage);
  s[3] = Address(&ReportError);
  s[4] = Address(&Code_Alloc);
  s[5] = Address(&Code_Realloc);
  s[6] = Address(&Runner_Free);
  s[7] = Address(&String_Duplicate);
  s[8] = Address(&Arg_GetBool);
  s[9] = Address(&Arg_GetFloat);
  s[10] = Address(&Arg_GetReal);
  s[11] = Address(&Arg_GetInt32);
  s[12] = Address(&Arg_GetUInt32);
  s[13] = Address(&Arg_GetInt64);
  s[14] = Address(&ArgGetPtr);
  s[15] = Address(&Arg_GetPointer);
  s[16] = Address(&Arg_GetString);
  s[17] = Address(&RValue_ToBool);
  s[18] = Address(&RValue_AsReal);
  s[19] = Address(&RValue_ToPointer);
  s[20] = Address(&RValue_ToInt64);
  s[21] = Address(&RValue_ToInt32);
  s[22] = Address(&RValue_HashKey);
  s[23] = Address(&Slot_Write);
  s[24] = Address(&Slot_Read);
  s[25] = Address(&RValue_AssignNoCheck);
  s[26] = Address(&Kind);
  s[27] = Address(&ValueFree);
  s[28] = Address(&RValue_AssignString);
  s[29] = Address(&ArrayFromReals);
  s[30] = Address(&Script_FindIdByName);
  s[31] = nullptr;
  s[32] = Address(&FindByName);
  // 33 to 38 (HTTP requests and sprites from downloads) stay empty until
  // the request and sprite layers offer them in these shapes.
  s[39] = Address(&Timing_Microseconds);
  s[40] = Address(&Timing_Sleep);
  s[41] = Address(&MutexCreate);
  s[42] = Address(&MutexDelete);
  s[43] = Address(&MutexLock);
  s[44] = Address(&MutexUnlock);
  s[45] = Address(&Async_CreateEventWithMap);
  // 46 (an event carrying a buffer) stays empty: the asynchronous request
  // list has no buffer-carrying record yet.
  s[47] = Address(&DsMap_CreateWith);
  s[48] = Address(&DsMap_AddReal);
  s[49] = Address(&DsMap_AddString);
  s[50] = Address(&DsMapAddInt64);
  s[53] = Address(&Buffer_New);
  s[54] = &g_alwaysFalse;
  s[55] = &g_requestCounterStandIn;
  s[56] = Address(&DsList_Create);
  s[57] = Address(&DsMap_AddList);
  s[58] = Address(&DsList_AddMap);
  s[59] = Address(&DsMap_Clear);
  s[60] = Address(&DsList_Clear);
  s[61] = Address(&BundleExists);
  s[62] = Address(&ResolveBundle);
  s[63] = Address(&SaveExists);
  s[64] = Address(&ResolveSave);
  s[65] = Address(&Base64EncodeInto);
  s[71] = Address(&RValue_KindName);
  s[75] = Address(&StructCreate);
  s[76] = Address(&StructAddBool);
  s[77] = Address(&StructAddReal);
  s[78] = Address(&StructAddInt32);
  s[79] = Address(&StructAddValue);
  s[80] = Address(&StructAddString);
  s[84] = Address(&DirectoryExists);
  s[88] = Address(&SavePrePend);
  s[89] = Address(&StructAddInt32);
  s[90] = Address(&StructAddInt64);
  s[91] = Address(&StructGetMember);
  s[94] = Address(&OptionValue);
  s[95] = Address(&ExtensionOption_GetString);
  s[96] = Address(&ExtensionOption_GetReal);
  s[97] = Address(&HeaderExtraFlag);
  s[98] = Address(&ArrayLength);
}
