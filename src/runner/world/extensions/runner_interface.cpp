// Filling the runner interface table, slot by slot, with the runner's own
// services and thin adapters where a slot's shape differs from the runner's.
#include "runner/world/extensions/runner_interface.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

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
#include "runner/stdlib/buffer/ibuffer.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/extensions/extension_packages.h"
#include "runner/script/variable_names.h"
#include "runner/world/files/load_save.h"
#include "runner/world/net/http.h"
#include "runner/world/run/fatal.h"
#include "runner/world/stages/stages.h"

namespace {

bool g_alwaysFalse = false;

// Libraries read and bump the request counter through a plain int32 address.
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free,
              "the request counter must be shareable as a plain int32");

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

// --- HTTP requests: the library's own callbacks run as the request's
// process and clean-up routines, with its user data.

void HttpGet(const char* url, HttpProcessFn process, HttpCleanupFn cleanup, void* user) {
  HTTP_Get(url, process, user, cleanup);
}
void HttpPost(const char* url, const char* body, HttpProcessFn process, HttpCleanupFn cleanup, void* user) {
  HTTP_Post(url, body, process, cleanup, user);
}
// A negative body length: the body is a text and is counted.
void HttpRequestNoCookies(const char* url, const char* method, const char* headers, const void* body,
                          HttpProcessFn process, HttpCleanupFn cleanup, void* user, int32_t bodyLength) {
  size_t size = 0;
  if (body != nullptr)
    size = bodyLength < 0 ? std::strlen(static_cast<const char*>(body)) : static_cast<size_t>(bodyLength);
  HTTP_Request(url, method, headers != nullptr ? headers : "", body, size, -1, process, user, false, cleanup);
}

// Sprites from downloads. The record a library gets from the reserve slot
// and hands back as the user data of a request made with the other two: the
// sprite index, its origin, frame count and flags.
struct SpriteHttpRecord {
  int32_t index = -1;
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t frames = 0;
  int32_t flags = 0;
};

// No sprite table exists yet, so nothing can be reserved: the record keeps
// the index -1 and the download reports failure through the process slot.
SpriteHttpRecord* SpriteReserveForHttp(int32_t* index, int32_t originX, int32_t originY, int32_t frames,
                                       int32_t flags) {
  auto* record = new SpriteHttpRecord{-1, originX, originY, frames, flags};
  if (index != nullptr) *index = record->index;
  return record;
}

void SpriteFreeHttpRecord(HTTP_REQ_CONTEXT* context) {
  delete static_cast<SpriteHttpRecord*>(context->userData);
  context->userData = nullptr;
}

// The image-loaded event (60) with "filename", "id", "http_status" and
// "status" (-1 when nothing arrived, else 0); without a sprite to decode
// into, the download ends there.
int32_t SpriteAddFromHttpResult(HTTP_REQ_CONTEXT* context, void* user, int32_t* mapOut) {
  const auto* record = static_cast<const SpriteHttpRecord*>(user);
  const int32_t index = record != nullptr ? record->index : -1;
  const uint32_t received = context->received.load();
  *mapOut = DsMap_CreateWith(4, "filename", 0.0, context->url.c_str(), "id", static_cast<double>(index),
                             static_cast<const char*>(nullptr), "http_status",
                             static_cast<double>(context->httpStatus.load()), static_cast<const char*>(nullptr),
                             "status", received == 0 ? -1.0 : 0.0, static_cast<const char*>(nullptr));
  return 60;
}

// --- Buffers

bool BufferCopyOut(int32_t index, void** out, int32_t* outSize) {
  std::lock_guard<Mutex> lock(*Buffer_DataMutex());
  IBuffer* buffer = Buffer_FromIndex(index);
  if (buffer == nullptr) return false;
  void* copy = nullptr;
  const int32_t used = buffer->m_pData != nullptr ? buffer->m_usedSize : 0;
  if (used > 0) {
    copy = Code_Alloc(static_cast<size_t>(used));
    std::memcpy(copy, buffer->m_pData, static_cast<size_t>(used));
  }
  if (out != nullptr) *out = copy;
  if (outSize != nullptr) *outSize = copy != nullptr ? used : 0;
  if (out == nullptr && copy != nullptr) Runner_Free(copy);
  return true;
}

int32_t BufferCopyIn(int32_t index, int32_t offset, const void* bytes, int32_t count, bool grow, bool wrap) {
  std::lock_guard<Mutex> lock(*Buffer_DataMutex());
  IBuffer* buffer = Buffer_FromIndex(index);
  if (buffer == nullptr) return -1;
  int32_t copied = 0;
  Buffer_CopyMemory(buffer, static_cast<const uint8_t*>(bytes), count, 0, count, offset, grow, wrap, false, &copied);
  return copied;
}

IBuffer* BufferFromIndex(int32_t index) { return Buffer_FromIndex(index); }
// A library may pass on the null of a missing buffer.
int32_t BufferTell(const IBuffer* buffer) { return buffer != nullptr ? buffer->m_position : 0; }
void* BufferData(const IBuffer* buffer) { return buffer != nullptr ? buffer->m_pData : nullptr; }

// --- Containers

void DsListAddInt64(int32_t list, int64_t value) { DsList_AddInt64(list, value); }

void DsMapAddStringLocked(int32_t map, const char* key, const char* text) { DsMap_AddString(map, key, text); }

void DsMapAddValue(int32_t map, const char* key, const RValue* value) {
  if (key == nullptr || value == nullptr) return;
  std::lock_guard<Mutex> lock(Ds_Mutex());
  if (DsMap_Get(map) == nullptr) return;
  RValue k;
  RValue_InitString(&k, key);
  DsMap_AddValue(map, &k, value);
  RValue_Free(&k);
}

void DsMapDestroyLocked(int32_t map) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  DsMap_DestroyIndex(map);
}

// --- File allow lists: adding an entry the list already grants does nothing.

bool AllowReadFolder(const char* path) {
  if (!FileAllowList_MatchPrefix(FileAllowList_Read(), path)) FileAllowList_Add(FileAllowList_Read(), path, true);
  return true;
}
bool AllowReadFile(const char* path) {
  FileAllowList_Add(FileAllowList_Read(), path, false);
  return true;
}
bool AllowWriteFolder(const char* path) {
  if (!FileAllowList_MatchPrefix(FileAllowList_Write(), path)) FileAllowList_Add(FileAllowList_Write(), path, true);
  return true;
}
bool AllowWriteFile(const char* path) {
  FileAllowList_Add(FileAllowList_Write(), path, false);
  return true;
}
bool IsReadFolder(const char* path) { return FileAllowList_MatchPrefix(FileAllowList_Read(), path); }
bool IsWritable(const char* path) { return FileAllowList_Match(FileAllowList_Write(), path); }
void AllowRead(const char* path, bool prefix) { FileAllowList_Add(FileAllowList_Read(), path, prefix); }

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

// Writes up to *count member names (texts of the runner's name table, valid
// for the run) and stores how many it wrote; gives the member count.
int32_t StructGetMemberNames(const RValue* target, const char** names, int32_t* count) {
  const int32_t room = count != nullptr && names != nullptr ? *count : 0;
  int32_t written = 0;
  int32_t members = 0;
  const MemberMap* map = target->Kind() == KIND_STRUCT && target->obj != nullptr ? target->obj->varMap : nullptr;
  if (map != nullptr && map->entries != nullptr) {
    members = map->used;
    for (int32_t i = 0; i < map->size && written < room; ++i) {
      if (map->entries[i].hash <= 0) continue;
      const char* name = Variable_GetName(map->entries[i].key);
      if (name != nullptr) names[written++] = name;
    }
  }
  if (count != nullptr) *count = written;
  return members;
}

RValue* ArgGetStructValue(RValue* args, int32_t index) {
  RValue* value = &args[index];
  if (value->Kind() == KIND_STRUCT) return value;
  Error_Report("%s argument %d incorrect type (%s) expecting a struct (object)", Builtin_CurrentName(), index + 1,
               RValue_KindName(value));
  return nullptr;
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
  s[33] = Address(&HttpGet);
  s[34] = Address(&HttpPost);
  s[35] = Address(&HttpRequestNoCookies);
  s[36] = Address(&SpriteAddFromHttpResult);
  s[37] = Address(&SpriteFreeHttpRecord);
  s[38] = Address(&SpriteReserveForHttp);
  s[39] = Address(&Timing_Microseconds);
  s[40] = Address(&Timing_Sleep);
  s[41] = Address(&MutexCreate);
  s[42] = Address(&MutexDelete);
  s[43] = Address(&MutexLock);
  s[44] = Address(&MutexUnlock);
  s[45] = Address(&Async_CreateEventWithMap);
  s[46] = Address(&Async_QueueEventRequest);
  s[47] = Address(&DsMap_CreateWith);
  s[48] = Address(&DsMap_AddReal);
  s[49] = Address(&DsMap_AddString);
  s[50] = Address(&DsMapAddInt64);
  s[51] = Address(&BufferCopyOut);
  s[52] = Address(&BufferCopyIn);
  s[53] = Address(&Buffer_New);
  s[54] = &g_alwaysFalse;
  s[55] = &Http_RequestCounter();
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
  s[66] = Address(&DsListAddInt64);
  s[67] = Address(&AllowReadFolder);
  s[68] = Address(&AllowReadFile);
  s[69] = Address(&AllowWriteFolder);
  s[70] = Address(&AllowWriteFile);
  s[71] = Address(&RValue_KindName);
  s[72] = Address(&DsMapAddStringLocked);
  s[73] = Address(&DsMapAddValue);
  s[74] = Address(&DsMapDestroyLocked);
  s[75] = Address(&StructCreate);
  s[76] = Address(&StructAddBool);
  s[77] = Address(&StructAddReal);
  s[78] = Address(&StructAddInt32);
  s[79] = Address(&StructAddValue);
  s[80] = Address(&StructAddString);
  s[81] = Address(&IsReadFolder);
  s[82] = Address(&IsWritable);
  s[83] = Address(&AllowRead);
  s[84] = Address(&DirectoryExists);
  s[85] = Address(&BufferFromIndex);
  s[86] = Address(&BufferTell);
  s[87] = Address(&BufferData);
  s[88] = Address(&SavePrePend);
  s[89] = Address(&StructAddInt32);
  s[90] = Address(&StructAddInt64);
  s[91] = Address(&StructGetMember);
  s[92] = Address(&StructGetMemberNames);
  s[93] = Address(&ArgGetStructValue);
  s[94] = Address(&OptionValue);
  s[95] = Address(&ExtensionOption_GetString);
  s[96] = Address(&ExtensionOption_GetReal);
  s[97] = Address(&HeaderExtraFlag);
  s[98] = Address(&ArrayLength);
}
