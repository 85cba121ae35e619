// What the standard-library benchmarks share: a number value, and the
// runtime brought to its "game loaded" state.
#pragma once

#include "runner/core/main_thread.h"
#include "runner/core/memory.h"
#include "runner/script/code_link.h"
#include "runner/script/error.h"
#include "runner/script/rvalue.h"
#include "runner/script/variable_names.h"

namespace zqbench {

inline RValue Number(double d) {
  RValue v;
  v.flags = 0;
  RValue_InitReal(&v, d);
  return v;
}

// The main thread claimed, the memory manager's pools on, the error state
// and the variable names as a loaded game has them, the script runtime's
// hooks installed. Each benchmark file adds the settings and built-ins it
// needs after this.
inline void StartLoadedRuntime() {
  MainThread::Claim();
  MemoryManager::EnablePools();
  Error_ResetState();
  if (!Variable_NamesExist()) Variable_Names_Init(0, 0);
  ScriptRuntime_InstallHooks();
}

}  // namespace zqbench
