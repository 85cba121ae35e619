// Reliable UDP: sequence numbers, checksums, acknowledgements and resends
// over plain datagrams. The protocol object talks to the network through a
// small transport (send one datagram, read the clock), so it can run on a
// fake network and a fake clock; the socket layer's instance sends through
// the socket table and reads the runner's clock.
//
// Packet: checksum (4, CRC-32 of the rest), type (1: 0 plain, 1 data,
// 2 acknowledgement), 3 reserved bytes, sequence number (4), then the payload
// or the acknowledged sequence numbers. Integers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

constexpr int32_t kRelyHeaderSize = 12;
constexpr uint8_t kRelyTypePlain = 0;
constexpr uint8_t kRelyTypeData = 1;
constexpr uint8_t kRelyTypeAck = 2;
// Received numbers remembered per peer (one slot of the ring stays empty).
constexpr int32_t kRelyRingSize = 255;
constexpr int64_t kRelyResendUs = 3000000;
constexpr int64_t kRelyAckUs = 1000000;
// Bounds of the lists: a peer that never answers, or many peers coming and
// going, must not grow them without end. A full pending list drops its
// oldest packet; a full peer list forgets the peer heard from least lately.
constexpr size_t kRelyMaxPending = 4096;
constexpr size_t kRelyMaxPeers = 256;

class ReliableUdp {
 public:
  struct Transport {
    virtual ~Transport() = default;
    // Sends one datagram through the socket of that index: the count sent
    // (all of it on success) or a negative failure.
    virtual int32_t Send(int32_t socketIndex, const char* address, int32_t port, const uint8_t* bytes,
                         int32_t n) = 0;
    virtual int64_t NowMicroseconds() = 0;
  };

  struct Pending {
    uint32_t sequence = 0;
    std::vector<uint8_t> packet;
    std::string address;
    int32_t port = 0;
    int32_t socketIndex = -1;
    int64_t lastSend = 0;
  };
  struct Peer {
    std::string address;
    int32_t port = 0;
    int32_t socketIndex = -1;
    uint32_t ring[kRelyRingSize] = {};
    uint8_t start = 0;
    uint8_t end = 0;
    int64_t lastAck = 0;
    int64_t lastHeard = 0;
  };

  explicit ReliableUdp(Transport* transport) : transport_(transport) {}

  // Sends size bytes as one data packet and keeps it until acknowledged.
  // The payload size on success, -4 when no more than the header went out,
  // another negative number on failure.
  int32_t Send(int32_t socketIndex, const char* address, int32_t port, const uint8_t* payload, int32_t size);
  // Checks one received datagram. True with the payload to deliver (inside
  // the datagram); false when it is held back (damaged, repeated, an
  // acknowledgement).
  bool ProcessIncoming(int32_t socketIndex, const uint8_t* datagram, int32_t length, const char* address,
                       int32_t port, const uint8_t** payload, int32_t* payloadLength);
  // Once per frame: due acknowledgements, then at most one resend.
  void RunTimers();
  // Drops the peers and packets of a socket that is being freed, so a new
  // socket in the same slot starts clean.
  void ForgetSocket(int32_t socketIndex);
  void Clear();

  const std::deque<Pending>& PendingList() const { return pending_; }
  const std::deque<Peer>& Peers() const { return peers_; }

 private:
  int32_t SendRaw(const Pending& p);
  void AddPending(int32_t socketIndex, const char* address, int32_t port, uint32_t sequence,
                  std::vector<uint8_t> packet);
  bool RecordReceived(int32_t socketIndex, const char* address, int32_t port, uint32_t sequence);
  void FlushAcks(Peer* peer);
  std::vector<uint8_t> MakePacket(uint8_t type, const uint8_t* data, size_t n);

  Transport* transport_;
  uint32_t sequence_ = 1;  // one counter for data and acknowledgements
  std::deque<Pending> pending_;  // oldest first
  std::deque<Peer> peers_;       // in order of creation
};

// The socket layer's instance: sends through the socket table's UDP sockets
// and reads the runner's clock. Use under the socket lock.
ReliableUdp& Rely_Global();
