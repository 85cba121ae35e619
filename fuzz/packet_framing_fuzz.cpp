// libFuzzer target: arbitrary bytes through the framed-packet cutter, as a
// stream in two reads and as one datagram (PacketFramingFuzz_OneInput; the
// network tests replay seeds through the same body).
#include "runner/net/net_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return PacketFramingFuzz_OneInput(data, size);
}
