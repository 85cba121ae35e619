// Fuzz bodies of the packet cutter, the WebSocket reader, the reliable-UDP
// reader and the debugger link's request reader (see net_fuzz.h).
#include "runner/net/net_fuzz.h"

#include <string>

#include "runner/core/crc32.h"
#include "runner/net/debugger_link.h"
#include "runner/net/debugger_packet.h"
#include "runner/net/reliable_udp.h"
#include "runner/net/socket.h"
#include "runner/net/websocket_frame.h"
#include "runner/world/run/main_loop.h"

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

int DebugPacketFuzz_OneInput(const uint8_t* data, size_t size) {
  // A running link belongs to its owner: leave it alone.
  if (Debug_ServerExists()) return 0;
  const int32_t roomChange = RoomChangeCode();
  const bool paused = Run_IsPaused();
  DebugReply reply;
  ProcessDebugPacket(data, size, reply);
  if (size > 0) {
    // Every command the link knows, and a few it does not.
    static const uint32_t kCommands[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 0, 22};
    const uint32_t command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
    DebugReply packet;
    packet.U32(DEBUG_PACKET_MAGIC);
    packet.U32(DEBUG_PACKET_SECOND_WORD);
    packet.U32(static_cast<uint32_t>(DEBUG_PACKET_HEADER_SIZE + size - 1));
    packet.U32(command);
    packet.Raw(data + 1, size - 1);
    ProcessDebugPacket(packet.Bytes().data(), packet.Bytes().size(), reply);
    if (!reply.Bytes().empty()) (void)*static_cast<volatile const uint8_t*>(&reply.Bytes().back());
  }
  Debug_StopServer();  // forgets pause, steps, breakpoints and queued state
  RoomChangeCode() = roomChange;
  Run_SetPaused(paused);
  return 0;
}
