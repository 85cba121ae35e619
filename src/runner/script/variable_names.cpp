#include "runner/script/variable_names.h"

#include <cstdio>
#include <cstring>

#include "runner/core/hash.h"
#include "runner/core/memory.h"

namespace {

char* CopyText(const char* text) {
  size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

// Hash 0 marks an empty entry, so a text that hashes to 0 (the empty text
// among them) is kept under 1 instead.
int32_t HashOf(const char* name) {
  auto hash = static_cast<int32_t>(Hash_CString(name) & 0x7FFFFFFFu);
  return hash == 0 ? 1 : hash;
}

int32_t RoundUpPowerOfTwo(int32_t n) {
  int32_t capacity = 8;
  while (capacity < n && capacity < (1 << 30)) capacity <<= 1;
  return capacity;
}

// Places a pair whose key is already owned, without growing or matching
// equal keys (the caller has checked both).
void PlaceOwned(NameMap& map, char* key, int32_t hash, int32_t value) {
  int32_t position = hash & map.mask;
  int32_t distance = 0;
  for (;;) {
    NameMap::Entry& entry = map.entries[position];
    if (entry.hash == 0) {
      entry.value = value;
      entry.key = key;
      entry.hash = hash;
      return;
    }
    int32_t entryDistance = (map.capacity + position - (entry.hash & map.mask)) & map.mask;
    if (entryDistance < distance) {
      // Robin Hood: the pair further from home takes the place.
      NameMap::Entry displaced = entry;
      entry.value = value;
      entry.key = key;
      entry.hash = hash;
      value = displaced.value;
      key = displaced.key;
      hash = displaced.hash;
      distance = entryDistance;
    }
    position = (position + 1) & map.mask;
    ++distance;
  }
}

void Grow(NameMap& map) {
  NameMap::Entry* old = map.entries;
  int32_t oldCapacity = map.capacity;
  map.capacity = oldCapacity * 2;
  map.mask = map.capacity - 1;
  map.threshold = static_cast<int32_t>(map.capacity * 0.6);
  map.entries = static_cast<NameMap::Entry*>(MemoryManager::Alloc(sizeof(NameMap::Entry) * map.capacity));
  for (int32_t i = 0; i < oldCapacity; ++i) {
    if (old[i].hash > 0) PlaceOwned(map, old[i].key, old[i].hash, old[i].value);
  }
  MemoryManager::Free(old);
}

// A growable array of owned name copies; entries may be null.
struct NameArray {
  char** names = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;

  void Reset(int32_t size) {
    Free();
    if (size < 0) size = 0;
    // The array grows on demand, so a declared count is only a size hint and
    // a wild one must not make a huge block.
    if (size > 65536) size = 65536;
    if (size > 0) {
      names = static_cast<char**>(MemoryManager::Alloc(sizeof(char*) * size));
      capacity = size;
    }
  }

  void Free() {
    for (int32_t i = 0; i < count; ++i) MemoryManager::Free(names[i]);
    MemoryManager::Free(names);
    names = nullptr;
    capacity = 0;
    count = 0;
  }

  // Makes position valid below capacity, growing in steps of at least 8.
  void Cover(int32_t position) {
    if (position < capacity) return;
    int32_t step = capacity / 2 < 8 ? 8 : capacity / 2;
    int64_t wanted = static_cast<int64_t>(capacity) + step;
    if (wanted < static_cast<int64_t>(position) + 1) wanted = (static_cast<int64_t>(position) + 8) & ~int64_t{7};
    names = static_cast<char**>(MemoryManager::ReAlloc(names, sizeof(char*) * static_cast<size_t>(wanted)));
    capacity = static_cast<int32_t>(wanted);
  }

  // Stores an owned copy at position (freeing what was there); the count
  // grows to cover it.
  void Put(int32_t position, const char* name) {
    Cover(position);
    MemoryManager::Free(names[position]);
    names[position] = CopyText(name);
    if (count <= position) count = position + 1;
  }
};

// --- Built-in variable name registry ----------------------------------------
char* g_builtinNames[BUILTIN_VARIABLE_MAX];
int32_t g_builtinCount = 0;
NameMap g_builtinMap;

// --- Script variable tables ----------------------------------------------------
NameMap g_variableNameMap;   // name -> id, the one table for every by-name path
NameArray g_variableNames;   // names by position (id - 100000)
NameArray g_globalNames;     // global names by slot position
NameMap g_globalPositions;   // global name -> its first slot position
int32_t g_firstHole = 0;     // no empty position of g_variableNames lies below
bool g_namesExist = false;

int32_t NewScriptVariable(const char* name, int32_t position) {
  g_variableNames.Put(position, name);
  int32_t id = VARIABLE_ID_SCRIPT_BASE + position;
  g_variableNameMap.Insert(name, id);
  return id;
}

int32_t FindFirstHole() {
  while (g_firstHole < g_variableNames.count && g_variableNames.names[g_firstHole] != nullptr) ++g_firstHole;
  return g_firstHole;
}

}  // namespace

// --- NameMap --------------------------------------------------------------------

void NameMap::Init(int32_t buckets) {
  Free();
  capacity = RoundUpPowerOfTwo(buckets);
  mask = capacity - 1;
  threshold = static_cast<int32_t>(capacity * 0.6);
  count = 0;
  entries = static_cast<Entry*>(MemoryManager::Alloc(sizeof(Entry) * capacity));
}

NameMap::Entry* NameMap::Find(const char* name) const {
  if (!name || capacity == 0) return nullptr;
  int32_t hash = HashOf(name);
  int32_t position = hash & mask;
  for (int32_t steps = 0; steps < capacity; ++steps) {
    Entry& entry = entries[position];
    if (entry.hash == 0) return nullptr;
    // Past an entry nearer its home than we are from ours, the name cannot
    // lie further on.
    if (((capacity + position - (entry.hash & mask)) & mask) < steps) return nullptr;
    if (entry.hash == hash && std::strcmp(entry.key, name) == 0) return &entry;
    position = (position + 1) & mask;
  }
  return nullptr;
}

void NameMap::Insert(const char* name, int32_t value) {
  if (!name) return;
  if (capacity == 0) Init(128);
  if (Entry* existing = Find(name)) {
    existing->value = value;
    return;
  }
  if (count > threshold) Grow(*this);
  ++count;
  PlaceOwned(*this, CopyText(name), HashOf(name), value);
}

void NameMap::Free() {
  for (int32_t i = 0; i < capacity; ++i) {
    if (entries[i].hash != 0) MemoryManager::Free(entries[i].key);
  }
  MemoryManager::Free(entries);
  entries = nullptr;
  capacity = 0;
  count = 0;
  mask = 0;
  threshold = 0;
}

// --- Built-in variable names ------------------------------------------------

int32_t BuiltinVariable_Register(const char* name) {
  if (!name) return -1;
  if (g_builtinCount >= BUILTIN_VARIABLE_MAX) {
    std::fputs("INTERNAL ERROR: Adding too many variables\n", stderr);
    return -1;
  }
  int32_t index = g_builtinCount;
  MemoryManager::Free(g_builtinNames[index]);
  g_builtinNames[index] = CopyText(name);
  g_builtinMap.Insert(name, index);
  ++g_builtinCount;
  return index;
}

int32_t BuiltinVariable_Find(const char* name) {
  const NameMap::Entry* entry = g_builtinMap.Find(name);
  return entry ? entry->value : -1;
}

const char* BuiltinVariable_NameOf(int32_t index) {
  if (index < 0 || index >= g_builtinCount) return "<unknown built-in variable>";
  return g_builtinNames[index];
}

int32_t BuiltinVariable_Count() { return g_builtinCount; }

void BuiltinVariable_ClearAll() {
  for (char*& name : g_builtinNames) {
    MemoryManager::Free(name);
    name = nullptr;
  }
  g_builtinCount = 0;
  g_builtinMap.Free();
}

// --- Script variable names ------------------------------------------------------

void Variable_Names_Init(int32_t globalCount, int32_t nameCount) {
  g_globalNames.Reset(globalCount);
  g_variableNames.Reset(nameCount);
  g_variableNameMap.Init(128);
  g_globalPositions.Init(128);
  g_firstHole = 0;
  g_namesExist = true;
}

bool Variable_NamesExist() { return g_namesExist; }

void Variable_Names_Free() {
  g_globalNames.Free();
  g_variableNames.Free();
  g_variableNameMap.Free();
  g_globalPositions.Free();
  g_firstHole = 0;
  g_namesExist = false;
}

int32_t Variable_GetOrCreateId(const char* name) {
  if (!name) return -1;
  if (const NameMap::Entry* entry = g_variableNameMap.Find(name)) return entry->value;
  int32_t builtin = BuiltinVariable_Find(name);
  if (builtin >= 0) return builtin;
  int32_t position = FindFirstHole();
  if (position >= VARIABLE_NAME_POSITION_LIMIT) return -1;
  return NewScriptVariable(name, position);
}

// Older data files bound names through a list of their own, which could give
// a name a second id; every path now shares the one map.
int32_t Variable_Lookup(const char* name) { return Variable_GetOrCreateId(name); }

int32_t Variable_GlobalId(const char* name) {
  if (!name) return -1;
  if (const NameMap::Entry* global = g_globalPositions.Find(name)) return global->value;
  if (const NameMap::Entry* entry = g_variableNameMap.Find(name); entry && entry->value >= 0) return entry->value;
  int32_t builtin = BuiltinVariable_Find(name);
  if (builtin >= 0) return builtin;
  int32_t position = g_variableNames.count;
  if (position >= VARIABLE_NAME_POSITION_LIMIT) return -1;
  return NewScriptVariable(name, position);
}

int32_t Variable_FindId(const char* name) {
  const NameMap::Entry* entry = g_variableNameMap.Find(name);
  return entry ? entry->value : -1;
}

int32_t Variable_IdOf(const char* name) { return Variable_FindId(name); }

int32_t Variable_FindIdOfKind(const char* name, int32_t kind) {
  int32_t builtin = BuiltinVariable_Find(name);
  if (builtin >= 0) return builtin;
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 4:
      return Variable_FindId(name);
    default:
      return -1;
  }
}

void Variable_AddName(const char* name, int32_t id) { g_variableNameMap.Insert(name, id); }

const char* Variable_GetName(int32_t id) {
  if (id < VARIABLE_ID_SCRIPT_BASE) return BuiltinVariable_NameOf(id);
  int32_t position = id - VARIABLE_ID_SCRIPT_BASE;
  if (position < g_variableNames.count) return g_variableNames.names[position];
  return "<unknown variable>";
}

bool Variable_BindScriptName(const char* name, int32_t id) {
  if (!name || id < VARIABLE_ID_SCRIPT_BASE) return false;
  int32_t position = id - VARIABLE_ID_SCRIPT_BASE;
  if (position >= VARIABLE_NAME_POSITION_LIMIT) return false;
  g_variableNames.Put(position, name);
  Variable_AddName(name, id);
  return true;
}

int32_t Variable_AddGlobalName(const char* name) {
  if (!name) return -1;
  int32_t position = 0;
  while (position < g_globalNames.count && g_globalNames.names[position] != nullptr) ++position;
  g_globalNames.Put(position, name);
  // The first slot of a name answers for it, as a front-to-back search would.
  if (!g_globalPositions.Find(name)) g_globalPositions.Insert(name, position);
  return position;
}

int32_t Variable_NameCount() { return g_variableNames.count; }

int32_t Variable_GlobalCount() { return g_globalNames.count; }

const char* Variable_GlobalName(int32_t position) {
  if (position < 0 || position >= g_globalNames.count) return nullptr;
  return g_globalNames.names[position];
}
