// The debugger link's answers about the game's data (layouts in
// debugger_values.h).
#include "runner/net/debugger_values.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/net/debugger_packet.h"
#include "runner/script/array.h"
#include "runner/script/event_context.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/object.h"
#include "runner/script/stack_trace.h"
#include "runner/script/variable_names.h"
#include "runner/script/vm.h"
#include "runner/script/world_seam.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/buffer/ibuffer.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds/ds_priority.h"
#include "runner/stdlib/ds/ds_stack_queue.h"
#include "runner/world/run/seams.h"

namespace {

constexpr uint32_t kNotFound = 0xFFFFFFFFu;
constexpr int64_t kImageByteLimit = 64ll * 1024 * 1024;

uint64_t AddressOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// A count that the rest of the request cannot hold (each entry takes at
// least entryBytes) is malformed: no loop runs on a count it cannot back.
bool ReadCount(DebugReader& r, size_t entryBytes, uint32_t* count) {
  return r.U32(count) && static_cast<uint64_t>(*count) * entryBytes <= r.Remaining();
}

// An object of the collector's table, by an address the debugger sent: null
// unless the table holds exactly that object.
ZQObjectBase* LiveObject(uint64_t address) {
  auto* candidate = reinterpret_cast<ZQObjectBase*>(static_cast<uintptr_t>(address));
  return address != 0 && GC_IsLive(candidate) ? candidate : nullptr;
}

bool IsStructLike(const ZQObjectBase* o) {
  return o->objectKind == OBJECT_KIND_STRUCT || o->objectKind == OBJECT_KIND_INSTANCE ||
         o->objectKind == OBJECT_KIND_METHOD;
}

const char* NameOfId(int32_t id) {
  const char* name = Variable_GetName(id);
  return name != nullptr && std::strncmp(name, "<u", 2) != 0 ? name : nullptr;
}

// Members in slot order: the direct slots, then the member map's table.
void WriteMembers(DebugReply& reply, const ZQObjectBase* o) {
  const size_t countAt = reply.Position();
  reply.U32(0);
  uint32_t n = 0;
  auto member = [&](int32_t id, const RValue& value) {
    if (n >= kDebugListLimit || value.Kind() == KIND_UNSET) return;
    const char* name = NameOfId(id);
    if (name == nullptr) return;
    reply.S32(id);
    reply.String(name);
    Debug_WriteValue(reply, value);
    ++n;
  };
  if (o->slots != nullptr)
    for (uint32_t id = 0; id < o->slotCapacity; ++id) member(static_cast<int32_t>(id), o->slots[id]);
  if (o->varMap != nullptr && o->varMap->entries != nullptr)
    for (int32_t i = 0; i < o->varMap->size; ++i) {
      const MemberMap::Entry& e = o->varMap->entries[i];
      if (e.hash > 0 && e.value != nullptr) member(e.key, *e.value);
    }
  reply.PatchU32(countAt, n);
}

// A member's own slot by name (direct slot or member map), or null.
RValue* OwnMember(ZQObjectBase* o, const char* name) {
  const int32_t id = Variable_FindId(name);
  if (o == nullptr || id < 0) return nullptr;
  RValue* slot = nullptr;
  if (o->slots != nullptr && static_cast<uint32_t>(id) < o->slotCapacity)
    slot = o->slots + id;
  else
    slot = o->FindSlot(id);
  return slot != nullptr && slot->Kind() != KIND_UNSET ? slot : nullptr;
}

// The paused script's self: the running frame's array owner is its self,
// taken only when the collector's table holds it.
ZQObjectBase* PausedSelf() {
  if (StackTrace_Top() == nullptr) return nullptr;
  ZQObjectBase* self = LiveObject(static_cast<uint64_t>(ArrayOwner_Get()));
  return self != nullptr && IsStructLike(self) ? self : nullptr;
}

const RValue* EvaluateWatchName(const std::string& text) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos) {
    if (const RValue* v = OwnMember(PausedSelf(), text.c_str())) return v;
    return OwnMember(GC_GlobalObject(), text.c_str());
  }
  const std::string scope = text.substr(0, dot);
  const std::string name = text.substr(dot + 1);
  if (name.empty() || name.find('.') != std::string::npos) return nullptr;
  if (scope == "global") return OwnMember(GC_GlobalObject(), name.c_str());
  if (scope == "self") return OwnMember(PausedSelf(), name.c_str());
  if (scope.empty() || scope.size() > 10 || scope.find_first_not_of("0123456789") != std::string::npos)
    return nullptr;
  const long id = std::strtol(scope.c_str(), nullptr, 10);
  return OwnMember(Instance_FindById(static_cast<int32_t>(id)), name.c_str());
}

bool ReadStrings(DebugReader& r, std::vector<std::string>* out) {
  uint32_t n = 0;
  if (!ReadCount(r, 4, &n)) return false;
  out->resize(n);
  for (std::string& s : *out)
    if (!r.String(&s)) return false;
  return true;
}

struct WatchEntry {
  const uint8_t* program = nullptr;
  uint32_t size = 0;
  std::vector<std::string> variables, functions, constants;
};

bool ReadWatch(DebugReader& r, WatchEntry* w) {
  return r.U32(&w->size) && r.Bytes(w->size, &w->program) && ReadStrings(r, &w->variables) &&
         ReadStrings(r, &w->functions) && ReadStrings(r, &w->constants);
}

// Runs the watch's program with the paused script's self; true with the
// value it leaves (unset when it leaves none).
bool RunWatch(const WatchEntry& w, RValue* out) {
  CInstance* self = Object_AsSelf(PausedSelf());
  return VM_RunWatch(w.program, w.size, w.variables, w.functions, w.constants, self, self, out, nullptr);
}

// --- Data structures ---

enum DebugDsType : uint32_t { kDsMap = 0, kDsList, kDsStack, kDsQueue, kDsGrid, kDsPriority };

constexpr uint32_t kInvalidMark = 0xFFFFFFFFu;
// A grid shows all its columns at once only up to this many cells.
constexpr int64_t kGridWholeLimit = 400;

// A priority is shown as a number whatever kind it was stored as.
double PriorityNumber(const RValue& v) {
  const uint32_t kind = v.Kind();
  if (kind == KIND_NUMBER || kind == KIND_BOOL) return v.val;
  if (kind == KIND_INT32) return v.v32;
  if (kind == KIND_INT64) return static_cast<double>(v.v64);
  return 0.0;
}

void WriteDataStructure(DebugReply& reply, uint32_t type, int32_t index, int32_t start) {
  DsHandleTables& t = Ds_Tables();
  switch (type) {
    case kDsMap:
      if (CDS_Map* map = t.maps.Get(index)) {
        const int32_t count = Debug_WriteContainerPage(reply, map->Size(), start);
        const int32_t from = std::max(0, start);
        int32_t place = 0, written = 0;
        const RValue* key = map->FindFirst();
        for (; key != nullptr && place < from; key = map->FindNext(key)) ++place;
        for (; written < count; ++written, key = map->FindNext(key)) {
          const DsPair* pair = key != nullptr ? map->Find(key) : nullptr;
          if (pair == nullptr) {
            // The page then holds fewer pairs than its count says.
            DebugConsole().Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", map->Size(), from, count);
            break;
          }
          Debug_WriteValue(reply, pair->key);
          Debug_WriteValue(reply, pair->value);
        }
        return;
      }
      break;
    case kDsList:
      if (CDS_List* list = t.lists.Get(index)) {
        const int32_t count = Debug_WriteContainerPage(reply, list->count, start);
        for (int32_t i = 0; i < count; ++i) Debug_WriteValue(reply, list->store[std::max(0, start) + i]);
        return;
      }
      break;
    case kDsStack:
      if (CDS_Stack* stack = t.stacks.Get(index)) {
        const int32_t count = Debug_WriteContainerPage(reply, stack->count, start);
        const int32_t top = stack->count - 1 - std::max(0, start);
        for (int32_t i = 0; i < count; ++i) Debug_WriteValue(reply, stack->store[top - i]);
        return;
      }
      break;
    case kDsQueue:
      if (CDS_Queue* queue = t.queues.Get(index)) {
        const int32_t count = Debug_WriteContainerPage(reply, queue->Size(), start);
        const int32_t first = queue->head + std::max(0, start);
        for (int32_t i = 0; i < count; ++i) Debug_WriteValue(reply, queue->store[first + i]);
        return;
      }
      break;
    case kDsGrid:
      if (CDS_Grid* grid = t.grids.Get(index)) {
        const int32_t width = grid->store != nullptr ? std::max(0, grid->width) : 0;
        const int32_t height = grid->store != nullptr ? std::max(0, grid->height) : 0;
        reply.U32(static_cast<uint32_t>(width));
        reply.U32(static_cast<uint32_t>(height));
        int32_t first = 0, columns = 0;
        if (start >= 0) {
          first = start;
          columns = start < width ? 1 : 0;  // a column past the grid is not there to send
        } else if (static_cast<int64_t>(width) * height <= kGridWholeLimit) {
          columns = width;
        }
        reply.U32(static_cast<uint32_t>(columns));
        for (int32_t x = first; x < first + columns; ++x)
          for (int32_t y = 0; y < height; ++y) Debug_WriteValue(reply, *grid->Cell(x, y));
        return;
      }
      break;
    case kDsPriority:
      if (CDS_Priority* priority = t.priorities.Get(index)) {
        const int32_t count = Debug_WriteContainerPage(reply, priority->count, start);
        for (int32_t i = 0; i < count; ++i) {
          const int32_t at = std::max(0, start) + i;
          Debug_WriteValue(reply, priority->values[at]);
          const double p = PriorityNumber(priority->priorities[at]);
          reply.Raw(&p, 8);
        }
        return;
      }
      break;
    default: break;
  }
  reply.U32(kInvalidMark);
}

// --- Set value ---

bool StoreValue(RValue* slot, uint32_t valueKind, const std::string& text, double number) {
  if (slot == nullptr) return false;
  if (valueKind == KIND_STRING)
    RValue_AssignString(slot, text.c_str());
  else
    RValue_AssignReal(slot, number);
  return true;
}

// A script variable of an object: built-in instance variables have their
// own setters and are not set this way.
RValue* VariableSlot(ZQObjectBase* o, uint32_t id) {
  if (o == nullptr || id >= 0x7FFFFFFFu || static_cast<int32_t>(id) < BuiltinVariable_Count() ||
      NameOfId(static_cast<int32_t>(id)) == nullptr)
    return nullptr;
  return o->GetOrCreateOwnSlot(static_cast<int32_t>(id));
}

}  // namespace

void Debug_WriteValue(DebugReply& reply, const RValue& value) {
  reply.U32(value.kind);  // the whole kind word, flag bits included
  switch (value.kind & 0x0FFFFFFFu) {
    case KIND_NUMBER:
    case KIND_BOOL: reply.Raw(&value.val, 8); break;
    case KIND_STRING:
      reply.String((value.kind & KIND_MASK) == KIND_STRING && value.str != nullptr && value.str->text != nullptr
                       ? value.str->text
                       : "<null>");
      break;
    case KIND_ARRAY: reply.U64(AddressOf(value.arr)); break;
    case KIND_STRUCT:
      reply.U64(AddressOf(value.obj));
      reply.S32(value.obj != nullptr ? value.obj->objectKind : 0);
      break;
    case KIND_INT32: reply.S32(value.v32); break;
    case KIND_INT64:
    case KIND_PTR:
    case KIND_REF: reply.U64(static_cast<uint64_t>(value.v64)); break;
    default: break;
  }
}

int32_t Debug_WriteContainerPage(DebugReply& reply, int32_t size, int32_t start) {
  const int32_t n = std::max(0, size);
  reply.U32(static_cast<uint32_t>(n));
  int32_t count;
  if (start < 0)
    count = n <= kDebugPageLimit ? n : 0;
  else
    count = std::clamp(n - start, 0, kDebugPageLimit);  // a start past the end pages nothing
  reply.U32(static_cast<uint32_t>(count));
  return count;
}

bool Debug_WriteInstances(DebugReader& r, DebugReply& reply) {
  uint32_t count = 0;
  if (!ReadCount(r, 4, &count)) return false;
  reply.U32(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    r.U32(&id);
    reply.U32(id);
    CInstance* instance = Instance_FindById(static_cast<int32_t>(id));
    reply.U32(instance != nullptr ? 1u : 0u);
    if (instance == nullptr) continue;
    reply.S32(instance->i_objectindex);
    reply.String(Object_GetName(instance->i_objectindex));
    const double x = instance->x, y = instance->y;
    reply.Raw(&x, 8);
    reply.Raw(&y, 8);
    WriteMembers(reply, instance);
  }
  return true;
}

bool Debug_WriteStructs(DebugReader& r, DebugReply& reply) {
  uint32_t count = 0;
  if (!ReadCount(r, 8, &count)) return false;
  reply.U32(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t address = 0;
    r.U64(&address);
    reply.U64(address);
    ZQObjectBase* o = LiveObject(address);
    if (o == nullptr || !IsStructLike(o)) {
      reply.U32(0);
      continue;
    }
    reply.U32(1);
    reply.S32(o->gcIndex);
    reply.String(o->className);
    WriteMembers(reply, o);
  }
  return true;
}

bool Debug_WriteWatches(DebugReader& r, DebugReply& reply) {
  uint32_t count = 0;
  if (!ReadCount(r, 16, &count)) return false;
  reply.U32(count);
  for (uint32_t i = 0; i < count; ++i) {
    WatchEntry w;
    if (!ReadWatch(r, &w)) return false;
    RValue ran;
    RValue_InitUnset(&ran);
    if (RunWatch(w, &ran) && ran.Kind() != KIND_UNSET) {
      Debug_WriteValue(reply, ran);
      RValue_Free(&ran);
      continue;
    }
    RValue_Free(&ran);
    // A program that leaves no value: a watch of one plain name still reads.
    const RValue* value = w.variables.size() == 1 && w.functions.empty() ? EvaluateWatchName(w.variables[0]) : nullptr;
    if (value != nullptr) {
      Debug_WriteValue(reply, *value);
    } else {
      reply.U32(KIND_STRING);
      reply.String("Unable to evaluate");
    }
  }
  return true;
}

bool Debug_WriteMemory(DebugReader& r, DebugReply& reply, bool paused) {
  int32_t flags = 0;
  if (!r.S32(&flags)) return false;
  const int64_t held = MemoryManager::GetPoolUsage();
  reply.U32(paused ? 1u : 0u);
  reply.U32(static_cast<uint32_t>(std::max<int64_t>(0, MemoryManager::LiveHeapBytes() - held)));
  reply.U64(static_cast<uint64_t>(std::max<int64_t>(0, held)));
  if (!paused) return true;
  const size_t countAt = reply.Position();
  reply.U32(0);
  uint32_t n = 0;
  if (CRoom* room = Room_Current()) {
    for (CInstance* list : {room->firstActive, room->firstDeactivated})
      for (CInstance* instance = list; instance != nullptr; instance = instance->nextInRoom) {
        reply.U32(static_cast<uint32_t>(instance->id));
        reply.S32(instance->i_objectindex);
        reply.U32(instance->IsActive() ? 1u : 0u);
        ++n;
      }
  }
  reply.PatchU32(countAt, n);
  return true;
}

bool Debug_WriteArrays(DebugReader& r, DebugReply& reply) {
  uint32_t count = 0;
  if (!ReadCount(r, 12, &count)) return false;
  reply.U32(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t address = 0;
    int32_t start = 0;
    r.U64(&address);
    r.S32(&start);
    reply.U64(address);
    ZQObjectBase* o = LiveObject(address);
    if (o == nullptr || o->objectKind != OBJECT_KIND_ARRAY) {
      reply.S32(-1);
      continue;
    }
    const auto* array = static_cast<const RefDynamicArrayOfRValue*>(o);
    const uint32_t length = static_cast<uint32_t>(std::max(0, array->length));
    const uint32_t from = static_cast<uint32_t>(std::max(0, start));
    const uint32_t n = from < length ? std::min(kDebugListLimit, length - from) : 0;
    reply.S32(static_cast<int32_t>(length));
    reply.U32(from);
    reply.U32(n);
    for (uint32_t k = 0; k < n; ++k) Debug_WriteValue(reply, array->elements[from + k]);
  }
  return true;
}

bool Debug_WriteDataStructures(DebugReader& r, DebugReply& reply) {
  uint32_t count = 0;
  if (!ReadCount(r, 12, &count)) return false;
  reply.U32(count);
  std::lock_guard<Mutex> lock(Ds_Mutex());
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0, index = 0;
    int32_t start = 0;
    r.U32(&type);
    r.U32(&index);
    r.S32(&start);
    reply.U32(type);
    reply.U32(index);
    reply.S32(start);
    WriteDataStructure(reply, type, index > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(index), start);
  }
  return true;
}

bool Debug_WriteBuffers(DebugReader& r, DebugReply& reply) {
  int32_t count = 0;
  if (!r.S32(&count) || count < 0 || static_cast<uint64_t>(count) * 8 > r.Remaining()) return false;
  reply.U32(static_cast<uint32_t>(count));
  std::lock_guard<Mutex> lock(*Buffer_DataMutex());
  for (int32_t i = 0; i < count; ++i) {
    int32_t index = 0;
    uint32_t startKiB = 0;
    r.S32(&index);
    r.U32(&startKiB);
    reply.S32(index);
    IBuffer* buffer = Buffer_FromIndex(index);
    if (buffer == nullptr) {
      reply.U32(kNotFound);
      continue;
    }
    const uint32_t size = static_cast<uint32_t>(std::max(0, buffer->m_size));
    const uint32_t lastKiB = size > 0 ? (size - 1) / 1024 : 0;
    const uint32_t start = std::min(startKiB, lastKiB) * 1024;
    const uint32_t n = buffer->m_pData != nullptr && start < size ? std::min<uint32_t>(1024, size - start) : 0;
    reply.U32(size);
    reply.U32(static_cast<uint32_t>(buffer->m_kind));
    reply.U32(static_cast<uint32_t>(buffer->m_alignment));
    reply.U32(static_cast<uint32_t>(buffer->m_position));
    reply.U32(start);
    reply.U32(n);
    if (n > 0) reply.Raw(buffer->m_pData + start, n);
  }
  return true;
}

bool Debug_SetValue(DebugReader& r, DebugReply& reply) {
  uint32_t target = 0, first = 0, second = 0, row = 0, valueKind = 0;
  std::string text;
  double number = 0.0;
  if (!r.U32(&target) || !r.U32(&first) || !r.U32(&second) || !r.U32(&row) || !r.U32(&valueKind)) return false;
  if (valueKind == KIND_STRING ? !r.String(&text) : !r.F64(&number)) return false;
  bool stored = false;
  const auto asIndex = [](uint32_t v) { return v > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(v); };
  switch (target) {
    case 0: stored = StoreValue(VariableSlot(Instance_FindById(asIndex(first)), second), valueKind, text, number); break;
    case 1: stored = StoreValue(VariableSlot(GC_GlobalObject(), second), valueKind, text, number); break;
    case 2: {
      ZQObjectBase* o = asIndex(first) >= 0 ? GC_ObjectAt(asIndex(first)) : nullptr;
      if (o != nullptr && IsStructLike(o)) stored = StoreValue(VariableSlot(o, second), valueKind, text, number);
      break;
    }
    case 3:
    case 4:
    case 5: {
      std::lock_guard<Mutex> lock(Ds_Mutex());
      DsHandleTables& t = Ds_Tables();
      RValue* slot = nullptr;
      if (target == 3) {
        CDS_List* list = t.lists.Get(asIndex(first));
        if (list != nullptr && asIndex(second) >= 0 && asIndex(second) < list->count) slot = &list->store[second];
      } else if (target == 4) {
        if (CDS_Map* map = t.maps.Get(asIndex(first))) {
          uint32_t place = 0;
          const RValue* key = map->FindFirst();
          for (; key != nullptr && place < second; key = map->FindNext(key)) ++place;
          if (DsPair* pair = key != nullptr ? map->Find(key) : nullptr) slot = &pair->value;
        }
      } else if (CDS_Grid* grid = t.grids.Get(asIndex(first))) {
        if (grid->store != nullptr && asIndex(second) >= 0 && asIndex(second) < grid->width && asIndex(row) >= 0 &&
            asIndex(row) < grid->height)
          slot = grid->Cell(asIndex(second), asIndex(row));
      }
      stored = StoreValue(slot, valueKind, text, number);
      break;
    }
    default: break;
  }
  reply.U32(stored ? 1u : 0u);
  return true;
}

bool Debug_WriteSurfaces(DebugReader& r, DebugReply& reply) {
  int32_t count = 0;
  if (!r.S32(&count) || count < 0 || static_cast<uint64_t>(count) * 8 > r.Remaining()) return false;
  reply.U32(static_cast<uint32_t>(count));
  auto* read = Seam_Graphics().readImage;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t id = 0, isSurface = 0;
    r.U32(&id);
    r.U32(&isSurface);
    int32_t index = -1, width = 0, height = 0;
    uint8_t* pixels =
        read != nullptr && id <= 0x7FFFFFFFu ? read(static_cast<int32_t>(id), isSurface != 0, &index, &width, &height)
                                             : nullptr;
    const int64_t bytes = static_cast<int64_t>(width) * height * 4;
    if (pixels == nullptr || width <= 0 || height <= 0 || bytes > kImageByteLimit) {
      delete[] pixels;
      reply.S32(-1);
      continue;
    }
    reply.S32(isSurface != 0 ? static_cast<int32_t>(id) : index);
    reply.S32(isSurface != 0 ? -1 : static_cast<int32_t>(id));
    reply.U32(static_cast<uint32_t>(width));
    reply.U32(static_cast<uint32_t>(height));
    reply.U32(static_cast<uint32_t>(bytes));
    reply.Raw(pixels, static_cast<size_t>(bytes));
    delete[] pixels;
  }
  return true;
}

int32_t Debug_EvaluateCondition(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size == 0) return 1;
  DebugReader r(bytes, size);
  WatchEntry w;
  if (!ReadWatch(r, &w)) return 1;
  RValue value;
  RValue_InitUnset(&value);
  const bool ran = RunWatch(w, &value);
  int32_t pause = 1;
  if (ran) {
    switch (value.Kind()) {
      case KIND_NUMBER: case KIND_BOOL: pause = value.val > 0.5 ? 1 : 0; break;
      case KIND_INT32: pause = value.v32 > 0 ? 1 : 0; break;
      case KIND_INT64: pause = value.v64 > 0 ? 1 : 0; break;
      default: break;
    }
  }
  RValue_Free(&value);
  return pause;
}
