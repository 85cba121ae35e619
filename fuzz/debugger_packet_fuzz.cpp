// libFuzzer target: arbitrary bytes through the debugger link's request
// reader, as they stand and behind a well-formed header
// (DebugPacketFuzz_OneInput; the network tests replay seeds through the same
// body).
#include "runner/net/net_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return DebugPacketFuzz_OneInput(data, size);
}
