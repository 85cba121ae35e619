// A debugger on loopback for the link's tests: builds request packets,
// sends them and reads whole replies, ticking the link's frame service
// while it waits (or not, when the link is serviced from a paused script).
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "runner/net/debugger_link.h"
#include "runner/net/debugger_packet.h"

namespace debugtest {

using Clock = std::chrono::steady_clock;

// A request packet: the header, then the words.
inline std::vector<uint8_t> Request(uint32_t command, const std::vector<uint32_t>& words = {}) {
  DebugReply r;
  r.U32(DEBUG_PACKET_MAGIC);
  r.U32(DEBUG_PACKET_SECOND_WORD);
  r.U32(static_cast<uint32_t>(DEBUG_PACKET_HEADER_SIZE + 4 * words.size()));
  r.U32(command);
  for (uint32_t w : words) r.U32(w);
  return r.Bytes();
}

// A request whose parameters the test writes with the reply writer; Packet
// fills in the length.
struct RequestWriter : DebugReply {
  explicit RequestWriter(uint32_t command) {
    U32(DEBUG_PACKET_MAGIC);
    U32(DEBUG_PACKET_SECOND_WORD);
    U32(0);
    U32(command);
  }
  std::vector<uint8_t> Packet() {
    PatchU32(8, static_cast<uint32_t>(Bytes().size()));
    return Bytes();
  }
};

class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool Connected() const { return connected_; }
  void Send(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // Waits for one whole reply (bounded), ticking the link unless told not
  // to; empty on failure.
  std::vector<uint8_t> Reply(bool tick = true) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      if (tick) Debug_Tick();
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        uint8_t piece[65536];
        const ssize_t n = recv(fd_, piece, sizeof piece, 0);
        if (n <= 0) return {};
        buffer_.insert(buffer_.end(), piece, piece + n);
      }
      if (buffer_.size() >= 8) {
        uint32_t length = 0;
        std::memcpy(&length, buffer_.data() + 4, 4);
        if (buffer_.size() >= length) {
          std::vector<uint8_t> reply(buffer_.begin(), buffer_.begin() + length);
          buffer_.erase(buffer_.begin(), buffer_.begin() + length);
          return reply;
        }
      }
    }
    return {};
  }
  // Ticks until the link closes the connection (bounded).
  bool ClosedByLink() {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      Debug_Tick();
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        uint8_t piece[256];
        if (recv(fd_, piece, sizeof piece, 0) <= 0) return true;
      }
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::vector<uint8_t> buffer_;
};

}  // namespace debugtest
