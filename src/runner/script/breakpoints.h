// The debugger's code breakpoints: each entry remembers the code word that
// its trap replaced, so the code can be restored.
#pragma once

#include <cstdint>

constexpr int32_t kBreakpointCount = 256;
constexpr uint64_t kBreakpointFree = 0xFFFFFFFFu;

struct DebugBreakpoint {
  uint32_t savedWord;       // the code word the trap replaced
  uint64_t address;         // of the patched code word; kBreakpointFree when unused
  uint32_t conditionSize;   // 0 for none
  uint8_t* condition;       // condition program (a MemoryManager block owned by the entry), or null
};

// The table itself, for the breakpoint setter.
DebugBreakpoint* DebugBreakpointTable();

// Every entry free (address kBreakpointFree, saved word 0, condition freed).
void Breakpoints_Reset();
// Start-up form: also zeroes the interpreter's instruction counter between
// debugger polls, when one is given.
void Breakpoints_ResetForStart(int32_t* instructionCounter);
// Frees the first entry whose patched address equals address.
void Breakpoint_Clear(uint64_t address);
// Writes each used entry's saved word back to its address, last entry first.
void Breakpoints_RestoreCode();
