// libFuzzer target: arbitrary bytes as datagrams through the reliable-UDP
// reader on a fake network (ReliableUdpFuzz_OneInput; the network tests
// replay seeds through the same body).
#include "runner/net/net_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReliableUdpFuzz_OneInput(data, size);
}
