// libFuzzer target of the JSON reader: every input is parsed, converted to
// script values and to ds maps and written back (JsonFuzz_OneInput; the test
// tests/runner/stdlib/json/json_test.cpp replays seeds and mutations through
// the same body), and also handed to json_decode.
#include <cstddef>
#include <cstdint>

#include "runner/core/main_thread.h"
#include "runner/script/gc.h"
#include "runner/script/variable_names.h"
#include "runner/stdlib/json/json.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MainThread::Claim();
  Variable_Names_Init(0, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (JsonFuzz_OneInput(data, size) != 0) __builtin_trap();  // written text did not read back the same
  // Structs and arrays made from the input are collector-owned.
  static int runs = 0;
  if (++runs % 256 == 0) GC_FreeAll();
  return 0;
}
