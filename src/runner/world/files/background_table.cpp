#include "runner/world/files/background_table.h"

#include <cstring>

#include "runner/core/memory.h"

namespace {
BackgroundTable g_table;
BackgroundHooks g_hooks;

void FreeNames() {
  if (g_table.names != nullptr)
    for (int32_t i = 0; i < g_table.capacity; ++i) MemoryManager::Free(g_table.names[i]);
  MemoryManager::Free(g_table.names);
  g_table.names = nullptr;
}

void DeleteRecords() {
  if (g_table.records != nullptr)
    for (int32_t i = 0; i < g_table.capacity; ++i) Background_Delete(g_table.records[i]);
  MemoryManager::Free(g_table.records);
  g_table.records = nullptr;
}
}  // namespace

BackgroundTable& Background_Table() { return g_table; }

int32_t Background_FindByName(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < g_table.count; ++i)
    if (g_table.records[i] != nullptr && g_table.names[i] != nullptr && std::strcmp(g_table.names[i], name) == 0)
      return i;
  return -1;
}

const char* Background_GetName(int32_t index) {
  if (index < 0 || index >= g_table.count || g_table.records[index] == nullptr || g_table.names[index] == nullptr)
    return "<undefined>";
  return g_table.names[index];
}
BackgroundHooks& Background_Hooks() { return g_hooks; }

void BackgroundTable_Reserve(int32_t count) {
  if (count <= g_table.capacity) {
    if (count > g_table.count) g_table.count = count;
    return;
  }
  size_t bytes = static_cast<size_t>(count) * sizeof(void*);
  g_table.records = static_cast<CBackground**>(MemoryManager::ReAlloc(g_table.records, bytes));
  g_table.names = static_cast<char**>(MemoryManager::ReAlloc(g_table.names, bytes));
  size_t added = static_cast<size_t>(count - g_table.capacity) * sizeof(void*);
  memset(g_table.records + g_table.capacity, 0, added);
  memset(g_table.names + g_table.capacity, 0, added);
  g_table.capacity = count;
  g_table.count = count;
}

void BackgroundTable_FreeAll() {
  DeleteRecords();
  FreeNames();
  g_table.count = 0;
  g_table.capacity = 0;
}

void BackgroundTable_Shutdown() {
  FreeNames();
  // Every texture goes before any record does.
  if (g_table.records != nullptr)
    for (int32_t i = 0; i < g_table.capacity; ++i) Background_FreeTexture(g_table.records[i]);
  DeleteRecords();
  g_table.count = 0;
  g_table.capacity = 0;
}

void Background_Delete(CBackground* record) {
  if (record == nullptr) return;
  if (g_hooks.destroy != nullptr) g_hooks.destroy(record);
}

void Background_FreeTexture(CBackground* record) {
  if (record == nullptr) return;
  if (g_hooks.releaseTexture != nullptr) g_hooks.releaseTexture(record);
}
