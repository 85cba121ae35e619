// ds_*_write and ds_*_read: the built-in face of the containers' text form.
#include <mutex>
#include <string>

#include "runner/core/memory.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds/ds_priority.h"
#include "runner/stdlib/ds/ds_stack_queue.h"
#include "runner/stdlib/ds_builtins/ds_secure.h"

namespace {

template <typename T>
T* ContainerOf(const DsHandleTable<T>& table, RValue* args) {
  T* container = table.Get(Arg_GetInt32(args, 0));
  if (container == nullptr) Error_Report("Data structure with index does not exist.");
  return container;
}

// The text (a memory-manager block, or null) as a new string result.
void SetResultText(RValue* result, char* text) {
  RValue_Free(result);
  RValue_InitString(result, text != nullptr ? text : "");
  result->flags = 0;
  MemoryManager::Free(text);
}

template <typename T>
void WriteBuiltin(const DsHandleTable<T>& table, RValue* result, RValue* args) {
  T* container = ContainerOf(table, args);
  if (container == nullptr) return;
  char* text = nullptr;
  container->Write(&text);
  SetResultText(result, text);
}

// The legacy argument counts only when exactly three arguments are given;
// these kinds read it as an int32 above 0.
template <typename T>
void ReadBuiltin(const DsHandleTable<T>& table, int32_t argc, RValue* args) {
  T* container = ContainerOf(table, args);
  if (container == nullptr) return;
  const char* text = Arg_GetString(args, 1);
  const bool legacy = argc == 3 && Arg_GetInt32(args, 2) > 0;
  container->Read(text, legacy);
}

}  // namespace

ZQ_BUILTIN(F_DsStackWrite) {
  WriteBuiltin(Ds_Tables().stacks, result, args);
}
ZQ_BUILTIN(F_DsQueueWrite) {
  WriteBuiltin(Ds_Tables().queues, result, args);
}
ZQ_BUILTIN(F_DsListWrite) {
  WriteBuiltin(Ds_Tables().lists, result, args);
}
ZQ_BUILTIN(F_DsPriorityWrite) {
  WriteBuiltin(Ds_Tables().priorities, result, args);
}
ZQ_BUILTIN(F_DsGridWrite) {
  WriteBuiltin(Ds_Tables().grids, result, args);
}
ZQ_BUILTIN(F_DsMapWrite) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  WriteBuiltin(Ds_Tables().maps, result, args);
}

ZQ_BUILTIN(F_DsStackRead) {
  ReadBuiltin(Ds_Tables().stacks, argc, args);
}
ZQ_BUILTIN(F_DsQueueRead) {
  ReadBuiltin(Ds_Tables().queues, argc, args);
}
ZQ_BUILTIN(F_DsListRead) {
  ReadBuiltin(Ds_Tables().lists, argc, args);
}
ZQ_BUILTIN(F_DsGridRead) {
  ReadBuiltin(Ds_Tables().grids, argc, args);
}

ZQ_BUILTIN(F_DsPriorityRead) {
  CDS_Priority* priority = ContainerOf(Ds_Tables().priorities, args);
  if (priority == nullptr) return;
  const char* text = Arg_GetString(args, 1);
  const bool legacy = argc == 3 && Arg_GetBool(args, 2);
  priority->Read(text, legacy);
}

ZQ_BUILTIN(F_DsMapRead) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  CDS_Map* map = ContainerOf(Ds_Tables().maps, args);
  if (map == nullptr) return;
  const char* text = Arg_GetString(args, 1);
  if (argc == 3) Arg_GetInt32(args, 2);  // read, as the other readers do, but maps have no legacy form
  map->Read(text);
}

// --- Fuzz body ---------------------------------------------------------------------------------

namespace {

std::string TakeText(char* block) {
  std::string s = block != nullptr ? block : "";
  MemoryManager::Free(block);
  return s;
}

// Reads text into a fresh container, then writes and reads back twice: what
// the writer makes must read back, and the second round must change nothing
// (the first may normalise: unsupported kinds become undefined, legacy values
// strings). Maps compare by size, since keys that are arrays hash by address.
template <typename T, typename Make, typename Read, typename Size>
bool Settles(const char* text, bool legacy, Make make, Read read, Size size) {
  T* first = make();
  read(first, text, legacy);
  char* block = nullptr;
  first->Write(&block);
  const std::string w1 = TakeText(block);
  delete first;

  T* second = make();
  const bool read2 = read(second, w1.c_str(), false);
  second->Write(&block);
  const std::string w2 = TakeText(block);
  T* third = make();
  const bool read3 = read(third, w2.c_str(), false);
  third->Write(&block);
  const std::string w3 = TakeText(block);
  const bool settled = read2 && read3 && (size(second) >= 0 ? size(second) == size(third) : w2 == w3);
  delete second;
  delete third;
  return settled;
}

}  // namespace

int DsTextFuzz_OneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 6;
  const bool legacy = (data[0] & 8) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* t = text.c_str();
  const auto noSize = [](auto*) { return -1; };
  bool ok = true;
  switch (kind) {
    case 0:
      ok = Settles<CDS_List>(
          t, legacy, [] { return new CDS_List(); }, [](CDS_List* c, const char* s, bool l) { return c->Read(s, l); },
          noSize);
      break;
    case 1:
      ok = Settles<CDS_Map>(
          t, legacy, [] { return new CDS_Map(); }, [](CDS_Map* c, const char* s, bool) { return c->Read(s); },
          [](CDS_Map* c) { return c->Size(); });
      break;
    case 2:
      ok = Settles<CDS_Stack>(
          t, legacy, [] { return new CDS_Stack(); }, [](CDS_Stack* c, const char* s, bool l) { return c->Read(s, l); },
          noSize);
      break;
    case 3:
      ok = Settles<CDS_Queue>(
          t, legacy, [] { return new CDS_Queue(); }, [](CDS_Queue* c, const char* s, bool l) { return c->Read(s, l); },
          noSize);
      break;
    case 4:
      ok = Settles<CDS_Priority>(
          t, legacy, [] { return new CDS_Priority(); },
          [](CDS_Priority* c, const char* s, bool l) { return c->Read(s, l); }, noSize);
      break;
    default:
      ok = Settles<CDS_Grid>(
          t, legacy, [] { return new CDS_Grid(0, 0); },
          [](CDS_Grid* c, const char* s, bool l) { return c->Read(s, l); }, noSize);
      break;
  }
  return ok ? 0 : -1;
}
