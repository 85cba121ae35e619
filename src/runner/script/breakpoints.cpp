#include "runner/script/breakpoints.h"

#include "runner/core/memory.h"

namespace {
DebugBreakpoint g_table[kBreakpointCount] = {};

void MakeFree(DebugBreakpoint& entry) {
  entry.savedWord = 0;
  entry.address = kBreakpointFree;
  MemoryManager::Free(entry.condition);
  entry.condition = nullptr;
  entry.conditionSize = 0;
}
}  // namespace

DebugBreakpoint* DebugBreakpointTable() { return g_table; }

void Breakpoints_Reset() {
  for (DebugBreakpoint& entry : g_table) MakeFree(entry);
}

void Breakpoints_ResetForStart(int32_t* instructionCounter) {
  Breakpoints_Reset();
  if (instructionCounter != nullptr) *instructionCounter = 0;
}

void Breakpoint_Clear(uint64_t address) {
  // Every entry is searched, the last one included: an entry that could not
  // be cleared would later write a stale word back into the code.
  if (address == kBreakpointFree) return;
  for (DebugBreakpoint& entry : g_table) {
    if (entry.address == address) {
      MakeFree(entry);
      return;
    }
  }
}

void Breakpoints_RestoreCode() {
  for (int32_t i = kBreakpointCount - 1; i >= 0; --i) {
    const DebugBreakpoint& entry = g_table[i];
    if (entry.address == kBreakpointFree) continue;
    *reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(entry.address)) = entry.savedWord;
  }
}
