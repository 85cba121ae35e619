// Reliable UDP: the packet format, duplicate detection per peer,
// acknowledgements and resends, and the socket layer's instance.
#include "runner/net/reliable_udp.h"

#include <algorithm>
#include <cstring>

#include "runner/core/console.h"
#include "runner/core/crc32.h"
#include "runner/core/timing.h"
#include "runner/net/socket.h"
#include "runner/net/socket_table.h"

namespace {

uint32_t Word(const uint8_t* at) {
  return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
}
void PutWord(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}
uint32_t Checksum(const uint8_t* packet, size_t n) { return Crc32_Compute(packet + 4, static_cast<ptrdiff_t>(n - 4)); }

int32_t RingCount(uint8_t start, uint8_t end) { return (end - start + kRelyRingSize) % kRelyRingSize; }

// Sends through the table's socket at that index (framing off).
class SocketTransport final : public ReliableUdp::Transport {
 public:
  int32_t Send(int32_t socketIndex, const char* address, int32_t port, const uint8_t* bytes, int32_t n) override {
    SocketSlot* slot = SocketTable_Slot(socketIndex);
    if (slot == nullptr || !slot->inUse || slot->socket == nullptr) return -1;
    return slot->socket->SendDatagram(address, port, bytes, n, false);
  }
  int64_t NowMicroseconds() override { return Timing_Microseconds(); }
};

}  // namespace

std::vector<uint8_t> ReliableUdp::MakePacket(uint8_t type, const uint8_t* data, size_t n) {
  std::vector<uint8_t> packet(kRelyHeaderSize + n, 0);
  packet[4] = type;
  PutWord(packet.data() + 8, sequence_++);
  if (n > 0) std::memcpy(packet.data() + kRelyHeaderSize, data, n);
  PutWord(packet.data(), Checksum(packet.data(), packet.size()));
  return packet;
}

int32_t ReliableUdp::SendRaw(const Pending& p) {
  return transport_->Send(p.socketIndex, p.address.c_str(), p.port, p.packet.data(),
                          static_cast<int32_t>(p.packet.size()));
}

void ReliableUdp::AddPending(int32_t socketIndex, const char* address, int32_t port, uint32_t sequence,
                             std::vector<uint8_t> packet) {
  if (pending_.size() >= kRelyMaxPending) {
    const Pending& oldest = pending_.front();
    DebugConsole_Printf("RELY: too many unacknowledged packets, giving up on packet %u to %s:%d\n", oldest.sequence,
                        oldest.address.c_str(), oldest.port);
    pending_.pop_front();
  }
  Pending p;
  p.sequence = sequence;
  p.packet = std::move(packet);
  p.address = address;
  p.port = port;
  p.socketIndex = socketIndex;
  p.lastSend = transport_->NowMicroseconds();
  pending_.push_back(std::move(p));
}

int32_t ReliableUdp::Send(int32_t socketIndex, const char* address, int32_t port, const uint8_t* payload,
                          int32_t size) {
  if (size < 0) size = 0;
  const uint32_t sequence = sequence_;
  Pending p;
  p.packet = MakePacket(kRelyTypeData, payload, static_cast<size_t>(size));
  p.address = address;
  p.port = port;
  p.socketIndex = socketIndex;
  const int32_t r = SendRaw(p);
  // Kept whatever the send gave: the resend covers a failed first send.
  AddPending(socketIndex, address, port, sequence, std::move(p.packet));
  if (r > kRelyHeaderSize) return r - kRelyHeaderSize;
  if (r >= 0) return -4;
  return r;
}

bool ReliableUdp::RecordReceived(int32_t socketIndex, const char* address, int32_t port, uint32_t sequence) {
  const int64_t now = transport_->NowMicroseconds();
  auto it = std::find_if(peers_.begin(), peers_.end(), [&](const Peer& peer) {
    return peer.port == port && peer.socketIndex == socketIndex && peer.address == address;
  });
  if (it == peers_.end()) {
    if (peers_.size() >= kRelyMaxPeers) {
      auto quiet = std::min_element(peers_.begin(), peers_.end(),
                                    [](const Peer& a, const Peer& b) { return a.lastHeard < b.lastHeard; });
      DebugConsole_Printf("RELY: too many peers, forgetting %s:%d\n", quiet->address.c_str(), quiet->port);
      peers_.erase(quiet);
    }
    Peer peer;
    peer.address = address;
    peer.port = port;
    peer.socketIndex = socketIndex;
    peer.lastAck = now;
    peers_.push_back(std::move(peer));
    it = peers_.end() - 1;
  } else {
    for (uint32_t seen : it->ring) {
      if (seen == sequence) {
        DebugConsole_Printf("Already received packet %d from %s:%d\n", static_cast<int32_t>(sequence), address, port);
        return false;
      }
    }
  }
  Peer& peer = *it;
  peer.lastHeard = now;
  peer.ring[peer.end] = sequence;
  peer.end = static_cast<uint8_t>((peer.end + 1) % kRelyRingSize);
  if (RingCount(peer.start, peer.end) == kRelyRingSize - 1) FlushAcks(&peer);
  return true;
}

void ReliableUdp::FlushAcks(Peer* peer) {
  const int32_t n = RingCount(peer->start, peer->end);
  if (n == 0) return;
  std::vector<uint8_t> numbers(static_cast<size_t>(n) * 4);
  for (int32_t i = 0; i < n; ++i) PutWord(numbers.data() + i * 4, peer->ring[(peer->start + i) % kRelyRingSize]);
  const uint32_t sequence = sequence_;
  Pending p;
  p.packet = MakePacket(kRelyTypeAck, numbers.data(), numbers.size());
  p.address = peer->address;
  p.port = peer->port;
  p.socketIndex = peer->socketIndex;
  SendRaw(p);
  // Acknowledgements are themselves acknowledged, so a lost one is sent again.
  const std::string address = peer->address;
  const int32_t port = peer->port;
  const int32_t socketIndex = peer->socketIndex;
  peer->start = peer->end;
  peer->lastAck = transport_->NowMicroseconds();
  AddPending(socketIndex, address.c_str(), port, sequence, std::move(p.packet));
}

bool ReliableUdp::ProcessIncoming(int32_t socketIndex, const uint8_t* datagram, int32_t length, const char* address,
                                  int32_t port, const uint8_t** payload, int32_t* payloadLength) {
  *payload = nullptr;
  *payloadLength = 0;
  // Shorter than the header: nothing to check the sum of.
  if (length < kRelyHeaderSize || Checksum(datagram, static_cast<size_t>(length)) != Word(datagram)) {
    DebugConsole_Printf("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
    return false;
  }
  const uint8_t type = datagram[4];
  const uint32_t sequence = Word(datagram + 8);
  switch (type) {
    case kRelyTypePlain:
      *payload = datagram + 8;
      *payloadLength = length - 8;
      return true;
    case kRelyTypeData:
      if (!RecordReceived(socketIndex, address, port, sequence)) return false;
      *payload = datagram + kRelyHeaderSize;
      *payloadLength = length - kRelyHeaderSize;
      return true;
    case kRelyTypeAck:
      if (RecordReceived(socketIndex, address, port, sequence)) {
        for (int32_t at = kRelyHeaderSize; at + 4 <= length; at += 4) {
          const uint32_t acked = Word(datagram + at);
          auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [acked](const Pending& p) { return p.sequence == acked; });
          if (it != pending_.end()) pending_.erase(it);
        }
      }
      return false;
    default:
      DebugConsole_Printf("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
      return false;
  }
}

void ReliableUdp::RunTimers() {
  const int64_t now = transport_->NowMicroseconds();
  for (Peer& peer : peers_)
    if (now - peer.lastAck > kRelyAckUs) FlushAcks(&peer);
  while (!pending_.empty() && now - pending_.front().lastSend > kRelyResendUs) {
    Pending p = std::move(pending_.front());
    pending_.pop_front();
    if (SendRaw(p) < 0) continue;  // a failed resend drops the packet for good
    p.lastSend = now;
    pending_.push_back(std::move(p));
    break;  // at most one resend per frame
  }
}

void ReliableUdp::ForgetSocket(int32_t socketIndex) {
  std::erase_if(pending_, [socketIndex](const Pending& p) { return p.socketIndex == socketIndex; });
  std::erase_if(peers_, [socketIndex](const Peer& p) { return p.socketIndex == socketIndex; });
}

void ReliableUdp::Clear() {
  pending_.clear();
  peers_.clear();
  sequence_ = 1;
}

ReliableUdp& Rely_Global() {
  static SocketTransport transport;
  static ReliableUdp rely(&transport);
  return rely;
}
