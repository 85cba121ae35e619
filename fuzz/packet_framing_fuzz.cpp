// libFuzzer target: arbitrary bytes through the framed-packet cutter, as a
// stream in two reads and as one datagram.
#include <cstddef>
#include <cstdint>

#include "runner/net/socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % size;
  for (bool stream : {true, false}) {
    PacketCutter cutter;
    PacketCutOptions options;
    options.stream = stream;
    const uint8_t* pieces[2][2] = {{data + 1, data + (split > 0 ? split : 1)}, {data + (split > 0 ? split : 1), data + size}};
    for (auto& piece : pieces) {
      const uint8_t* pos = piece[0];
      const uint8_t* end = piece[1];
      const uint8_t* packet = nullptr;
      int32_t length = 0;
      while (PacketCutter_Next(&cutter, options, &pos, &end, &packet, &length) == PacketCut::kPacket)
        if (length > 0) (void)packet[length - 1];
    }
  }
  return 0;
}
