// libFuzzer target of the controller mapping reader: every input is read as
// mapping lines into a database and as one mapping, and each mapping's text
// form must read back with the same bindings (GamepadMappingFuzz_OneInput;
// tests/runner/input/gamepad_mapping_test.cpp replays seeds and mutations
// through the same body).
#include <cstddef>
#include <cstdint>

#include "runner/core/main_thread.h"
#include "runner/input/gamepad_mapping.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MainThread::Claim();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (GamepadMappingFuzz_OneInput(data, size) != 0) __builtin_trap();  // a binding was lost on the way back
  return 0;
}
