// libFuzzer target of the bytecode verifier and interpreter loop: the first
// byte picks how reports end a run, the rest is the code (VM_FuzzOneInput;
// tests/runner/script/vm_fuzz_replay_test.cpp replays seeds and mutations
// through the same body).
#include <cstddef>
#include <cstdint>

#include "runner/core/main_thread.h"
#include "runner/script/gc.h"
#include "runner/script/variable_names.h"
#include "runner/script/vm.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MainThread::Claim();
  Variable_Names_Init(0, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VM_FuzzOneInput(data, size);
  static int runs = 0;
  if (++runs % 256 == 0) GC_FreeAll();
  return 0;
}
