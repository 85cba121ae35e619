// libFuzzer target: arbitrary bytes through the WebSocket message reader,
// whole and split at a point taken from the input (WebSocketFrameFuzz_OneInput;
// the network tests replay seeds through the same body).
#include "runner/net/net_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return WebSocketFrameFuzz_OneInput(data, size);
}
