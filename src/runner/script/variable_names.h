// Variable names and ids: built-in variables 0..9999, script variables
// 100000 + position. One name -> id map serves every by-name path, so a name
// never gets two ids.
#pragma once

#include <cstdint>

constexpr int32_t VARIABLE_ID_SCRIPT_BASE = 100000;
// Largest position a script-variable name may take (bounds what a bad link
// record can make the name array allocate).
constexpr int32_t VARIABLE_NAME_POSITION_LIMIT = 1 << 24;

// Open-addressing text -> int32 map (MurmurHash3 keys, Robin Hood probing,
// grows past 0.6 full). Keys are copies owned by the map.
struct NameMap {
  struct Entry {
    int32_t value;
    char* key;
    int32_t hash;  // 0 = empty; a text whose hash is 0 is stored under 1
  };
  int32_t capacity = 0;
  int32_t count = 0;
  int32_t mask = 0;
  int32_t threshold = 0;
  Entry* entries = nullptr;

  // buckets is rounded up to a power of two (at least 8).
  void Init(int32_t buckets);
  Entry* Find(const char* name) const;
  // An equal key gets the new value; a map never initialised starts at 128.
  void Insert(const char* name, int32_t value);
  void Free();
};

// The built-in variable registry's name lookups (full registry arrives with
// the built-in variables).
constexpr int32_t BUILTIN_VARIABLE_MAX = 500;
int32_t BuiltinVariable_Find(const char* name);  // index or -1
const char* BuiltinVariable_NameOf(int32_t index);
// Returns its index, or -1 when the registry is full or the name is null.
int32_t BuiltinVariable_Register(const char* name);
int32_t BuiltinVariable_Count();
void BuiltinVariable_ClearAll();

void Variable_Names_Init(int32_t globalCount, int32_t nameCount);
bool Variable_NamesExist();
void Variable_Names_Free();
// Find or create the id of a name: the map, then the built-in variables, then
// a new script variable in the first free position. Both names of the one
// operation (the binding path and the by-name member path) give equal ids.
int32_t Variable_Lookup(const char* name);
int32_t Variable_GetOrCreateId(const char* name);
// Binding of globals by name: the global's slot position when it has one
// (a separate id space), else as above but appended at the end.
int32_t Variable_GlobalId(const char* name);
int32_t Variable_FindId(const char* name);  // -1 when unknown
int32_t Variable_IdOf(const char* name);    // -1 when unknown
int32_t Variable_FindIdOfKind(const char* name, int32_t kind);
void Variable_AddName(const char* name, int32_t id);
// Null for an empty position; "<unknown variable>" past the names.
const char* Variable_GetName(int32_t id);
// Loader binding of one compiled-code variable record with a fixed id: the
// name takes position id - 100000 (the array grows to cover it) and enters
// the map. False (nothing changed) for a null name or an id outside
// 100000 .. 100000 + VARIABLE_NAME_POSITION_LIMIT - 1.
bool Variable_BindScriptName(const char* name, int32_t id);
// Puts a global's name into the first empty entry of the global-name array;
// returns that position.
int32_t Variable_AddGlobalName(const char* name);
int32_t Variable_NameCount();
int32_t Variable_GlobalCount();
// The name of global slot position, or null (no name there).
const char* Variable_GlobalName(int32_t position);
