// libFuzzer target of the containers' text readers: the first byte picks the
// container kind and the legacy flag, the rest is the text, which is read,
// written and read back until it settles (DsTextFuzz_OneInput; the test
// tests/runner/stdlib/ds_builtins/ds_secure_test.cpp replays seeds and
// mutations through the same body).
#include <cstddef>
#include <cstdint>

#include "runner/core/main_thread.h"
#include "runner/script/gc.h"
#include "runner/script/variable_names.h"
#include "runner/stdlib/ds_builtins/ds_secure.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MainThread::Claim();
  Variable_Names_Init(0, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (DsTextFuzz_OneInput(data, size) != 0) __builtin_trap();  // a written text did not read back
  static int runs = 0;
  if (++runs % 256 == 0) GC_FreeAll();
  return 0;
}
