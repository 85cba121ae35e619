// Reliable UDP on a fake network and a fake clock: two protocol objects whose
// datagrams the test carries (or loses) by hand.
#include "runner/net/reliable_udp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/crc32.h"

namespace {

std::string g_console;
void Capture(const char* text) { g_console += text; }

struct Datagram {
  int32_t socket;
  std::string address;
  int32_t port;
  std::vector<uint8_t> bytes;
};

struct FakeTransport : ReliableUdp::Transport {
  int64_t* clock = nullptr;
  int32_t result = 0;  // 0: the whole datagram goes out; else this result
  std::vector<Datagram> sent;
  int32_t Send(int32_t socket, const char* address, int32_t port, const uint8_t* bytes, int32_t n) override {
    sent.push_back({socket, address, port, std::vector<uint8_t>(bytes, bytes + n)});
    return result != 0 ? result : n;
  }
  int64_t NowMicroseconds() override { return *clock; }
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class ReliableUdpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Crc32_InitTable();
    g_console.clear();
    Console_Settings().textHook = Capture;
    a.clock = &now;
    b.clock = &now;
  }
  void TearDown() override { Console_Settings().textHook = nullptr; }

  // Hands everything one side sent to the other; returns the payloads it
  // delivered.
  std::vector<std::string> Carry(FakeTransport* from, ReliableUdp* to, int32_t fromPort) {
    std::vector<std::string> delivered;
    std::vector<Datagram> wire;
    wire.swap(from->sent);
    for (const Datagram& d : wire) {
      const uint8_t* payload = nullptr;
      int32_t length = 0;
      if (to->ProcessIncoming(0, d.bytes.data(), static_cast<int32_t>(d.bytes.size()), "127.0.0.1", fromPort,
                              &payload, &length))
        delivered.emplace_back(reinterpret_cast<const char*>(payload), static_cast<size_t>(length));
    }
    return delivered;
  }
  int32_t SendText(const std::string& text) {
    const std::vector<uint8_t> bytes = Bytes(text);
    return relyA.Send(0, "127.0.0.1", 6002, bytes.data(), static_cast<int32_t>(bytes.size()));
  }

  int64_t now = 1000;
  FakeTransport a, b;
  ReliableUdp relyA{&a}, relyB{&b};
};

TEST_F(ReliableUdpTest, DataPacketHasChecksummedHeaderAndDuplicateIsDeliveredOnce) {
  EXPECT_EQ(SendText("hello"), 5);
  ASSERT_EQ(a.sent.size(), 1u);
  const std::vector<uint8_t>& packet = a.sent[0].bytes;
  ASSERT_EQ(packet.size(), 17u);
  EXPECT_EQ(packet[4], kRelyTypeData);
  EXPECT_EQ(packet[8], 1);  // the first sequence number
  uint32_t sum = 0;
  std::memcpy(&sum, packet.data(), 4);
  EXPECT_EQ(sum, Crc32_Compute(packet.data() + 4, 13));
  EXPECT_EQ(a.sent[0].port, 6002);

  a.sent.push_back(a.sent[0]);  // the network repeats it
  EXPECT_EQ(Carry(&a, &relyB, 6001), std::vector<std::string>{"hello"});
  EXPECT_NE(g_console.find("Already received packet 1 from 127.0.0.1:6001\n"), std::string::npos);
}

TEST_F(ReliableUdpTest, LostPacketIsResentEveryThreeSecondsUntilAcknowledged) {
  SendText("lost");
  a.sent.clear();  // lost on the way
  now += kRelyResendUs;
  relyA.RunTimers();
  EXPECT_TRUE(a.sent.empty()) << "resent before the delay had passed";
  now += 1;
  relyA.RunTimers();
  ASSERT_EQ(a.sent.size(), 1u);
  a.sent.clear();  // lost again
  now += kRelyResendUs + 1;
  relyA.RunTimers();
  ASSERT_EQ(a.sent.size(), 1u);

  EXPECT_EQ(Carry(&a, &relyB, 6001), std::vector<std::string>{"lost"});
  relyB.RunTimers();
  EXPECT_TRUE(b.sent.empty()) << "acknowledged before a second had passed";
  now += kRelyAckUs + 1;
  relyB.RunTimers();
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].bytes[4], kRelyTypeAck);
  EXPECT_TRUE(Carry(&b, &relyA, 6002).empty());
  // Only A's acknowledgement of B's acknowledgement is left to send; the data
  // packet is never sent again.
  ASSERT_EQ(relyA.PendingList().size(), 0u);
  now += 10 * kRelyResendUs;
  relyA.RunTimers();
  for (const Datagram& d : a.sent) EXPECT_EQ(d.bytes[4], kRelyTypeAck);
}

TEST_F(ReliableUdpTest, DamagedShortAndUnknownPacketsAreDropped) {
  SendText("payload");
  const std::vector<uint8_t> good = a.sent[0].bytes;
  std::vector<uint8_t> flipped = good;
  flipped[9] ^= 0x40;
  std::vector<uint8_t> unknown = good;
  unknown[4] = 5;
  const uint32_t sum = Crc32_Compute(unknown.data() + 4, static_cast<ptrdiff_t>(unknown.size() - 4));
  std::memcpy(unknown.data(), &sum, 4);
  const std::vector<uint8_t> plain = Bytes("not reliable at all");
  const std::vector<uint8_t> shortOne(good.begin(), good.begin() + 6);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* line;
  } cases[] = {
      {"flipped byte", flipped, "RELY: crc on incoming packet from 127.0.0.1:6001 does not match, discarding!\n"},
      {"unknown type", unknown, "RELY: malformed packet from 127.0.0.1:6001 (unknown type).  discarding!\n"},
      {"sender without reliable mode", plain, "RELY: crc on incoming packet"},
      {"shorter than the header", shortOne, "RELY: crc on incoming packet"},
  };
  for (const Case& c : cases) {
    g_console.clear();
    const uint8_t* payload = nullptr;
    int32_t length = 0;
    EXPECT_FALSE(relyB.ProcessIncoming(0, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), "127.0.0.1", 6001,
                                       &payload, &length))
        << c.name;
    EXPECT_NE(g_console.find(c.line), std::string::npos) << c.name << ": " << g_console;
  }
  EXPECT_TRUE(relyB.Peers().empty());
}

TEST_F(ReliableUdpTest, BurstFillingThePeerRingIsAllAcknowledged) {
  for (int i = 0; i < 300; ++i) SendText("p" + std::to_string(i));
  EXPECT_EQ(Carry(&a, &relyB, 6001).size(), 300u);
  // The ring filled once during the burst; the rest goes out a second later.
  EXPECT_EQ(b.sent.size(), 1u);
  now += kRelyAckUs + 1;
  relyB.RunTimers();
  EXPECT_EQ(b.sent.size(), 2u);
  Carry(&b, &relyA, 6002);
  for (const ReliableUdp::Pending& p : relyA.PendingList()) EXPECT_EQ(p.packet[4], kRelyTypeAck);
  EXPECT_TRUE(relyA.PendingList().empty());
}

TEST_F(ReliableUdpTest, SendResultsAndFailedResendDropsThePacket) {
  a.result = 12;
  EXPECT_EQ(SendText("abc"), -4);
  a.result = -2;
  EXPECT_EQ(SendText("abc"), -2);
  EXPECT_EQ(relyA.PendingList().size(), 2u);  // kept whatever the send gave
  now += kRelyResendUs + 1;
  relyA.RunTimers();  // both resends fail: both packets dropped in one pass
  EXPECT_TRUE(relyA.PendingList().empty());
}

TEST_F(ReliableUdpTest, PendingAndPeerListsAreBounded) {
  for (size_t i = 0; i < kRelyMaxPending + 10; ++i) SendText("x");
  ASSERT_EQ(relyA.PendingList().size(), kRelyMaxPending);
  EXPECT_EQ(relyA.PendingList().front().sequence, 11u);  // the oldest ten gave way
  EXPECT_NE(g_console.find("RELY: too many unacknowledged packets"), std::string::npos);

  const Datagram packet = a.sent[0];
  for (size_t i = 0; i <= kRelyMaxPeers; ++i) {
    now += 1;
    const uint8_t* payload = nullptr;
    int32_t length = 0;
    EXPECT_TRUE(relyB.ProcessIncoming(0, packet.bytes.data(), static_cast<int32_t>(packet.bytes.size()), "127.0.0.1",
                                      static_cast<int32_t>(7000 + i), &payload, &length));
  }
  ASSERT_EQ(relyB.Peers().size(), kRelyMaxPeers);
  EXPECT_EQ(relyB.Peers().front().port, 7001);  // the quietest peer was forgotten

  relyB.ForgetSocket(0);
  EXPECT_TRUE(relyB.Peers().empty());
}

}  // namespace
