// Fuzz bodies of the packet cutter, the WebSocket reader and the
// reliable-UDP reader (see net_fuzz.h).
#include "runner/net/net_fuzz.h"

#include <string>

#include "runner/core/crc32.h"
#include "runner/net/reliable_udp.h"
#include "runner/net/socket.h"
#include "runner/net/websocket_frame.h"

int PacketFramingFuzz_OneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % size;
  for (bool stream : {true, false}) {
    PacketCutter cutter;
    PacketCutOptions options;
    options.stream = stream;
    const uint8_t* pieces[2][2] = {{data + 1, data + (split > 0 ? split : 1)},
                                   {data + (split > 0 ? split : 1), data + size}};
    for (auto& piece : pieces) {
      const uint8_t* pos = piece[0];
      const uint8_t* end = piece[1];
      const uint8_t* packet = nullptr;
      int32_t length = 0;
      while (PacketCutter_Next(&cutter, options, &pos, &end, &packet, &length) == PacketCut::kPacket)
        if (length > 0) (void)*static_cast<volatile const uint8_t*>(packet + length - 1);
    }
  }
  return 0;
}

int WebSocketFrameFuzz_OneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % size;
  WebSocketReader reader(1 << 20);
  WebSocketReader::Item item;
  reader.Append(data + 1, split > 0 ? split - 1 : 0);
  while (reader.Next(&item) != WebSocketReader::Result::kNeedMore) {
    if (item.size > 0) (void)*static_cast<volatile const uint8_t*>(item.data + item.size - 1);
    if (reader.Pending() == 0) break;
  }
  reader.Append(data + split, size - split);
  for (int guard = 0; guard < 1 << 16; ++guard) {
    const WebSocketReader::Result r = reader.Next(&item);
    if (r == WebSocketReader::Result::kNeedMore || r == WebSocketReader::Result::kError) break;
    if (item.size > 0) (void)*static_cast<volatile const uint8_t*>(item.data + item.size - 1);
  }
  return 0;
}

namespace {

struct FuzzTransport final : ReliableUdp::Transport {
  int64_t now = 0;
  int32_t Send(int32_t, const char*, int32_t, const uint8_t*, int32_t n) override { return n; }
  int64_t NowMicroseconds() override { return now; }
};

}  // namespace

int ReliableUdpFuzz_OneInput(const uint8_t* data, size_t size) {
  Crc32_InitTable();
  FuzzTransport transport;
  ReliableUdp rely(&transport);
  size_t at = 0;
  while (at < size) {
    const size_t length = data[at] < size - at - 1 ? data[at] : size - at - 1;
    const uint8_t* datagram = data + at + 1;
    at += 1 + length;
    // A damaged checksum would stop almost every input at the first check:
    // a datagram whose first byte is odd gets a correct one, so the rest is
    // read.
    std::basic_string<uint8_t> copy(datagram, length);
    if (length >= 4 && (datagram[0] & 1) != 0) {
      const uint32_t sum = Crc32_Compute(copy.data() + 4, static_cast<ptrdiff_t>(length - 4));
      for (int i = 0; i < 4; ++i) copy[static_cast<size_t>(i)] = static_cast<uint8_t>(sum >> (8 * i));
    }
    const uint8_t* payload = nullptr;
    int32_t payloadLength = 0;
    const int32_t port = 6000 + (length % 3);
    if (rely.ProcessIncoming(0, copy.data(), static_cast<int32_t>(length), "127.0.0.1", port, &payload,
                             &payloadLength)) {
      if (payloadLength < 0 || payload < copy.data() || payload + payloadLength > copy.data() + length)
        __builtin_trap();
      if (payloadLength > 0) (void)*static_cast<volatile const uint8_t*>(payload + payloadLength - 1);
    }
    if (length > 0 && (datagram[0] & 3) == 0) {
      rely.Send(0, "127.0.0.1", port, copy.data(), static_cast<int32_t>(length));
    }
    transport.now += 700000;
    rely.RunTimers();
  }
  return 0;
}
