// Replay of the network readers' fuzz bodies (the ones fuzz/*_fuzz.cpp call)
// on hand-made seeds and a fixed set of mutations of them. Under the
// sanitizers a bad read, an overflow or an endless loop shows here without a
// fuzzing run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/crc32.h"
#include "runner/net/net_fuzz.h"
#include "runner/net/reliable_udp.h"
#include "runner/net/websocket_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutWord(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
Bytes Framed(const std::string& payload, uint32_t magic = 0xDEADC0DE, uint32_t headerSize = 12, int32_t extra = 0) {
  Bytes b{0};  // the split byte
  PutWord(&b, magic);
  PutWord(&b, headerSize);
  PutWord(&b, static_cast<uint32_t>(static_cast<int32_t>(payload.size()) + extra));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes Frames(std::initializer_list<std::pair<uint8_t, std::string>> frames, bool fin = true) {
  Bytes b{5};
  const uint8_t key[4] = {1, 2, 3, 4};
  for (const auto& [op, text] : frames)
    WebSocket_AppendFrame(&b, op, fin, reinterpret_cast<const uint8_t*>(text.data()), text.size(), key);
  return b;
}
// Datagrams each led by its length byte. A datagram whose first byte is odd
// gets its checksum fixed by the body.
Bytes Datagrams(std::initializer_list<Bytes> datagrams) {
  Bytes b;
  for (const Bytes& d : datagrams) {
    b.push_back(static_cast<uint8_t>(d.size()));
    b.insert(b.end(), d.begin(), d.end());
  }
  return b;
}
Bytes Rely(uint8_t type, uint32_t sequence, Bytes rest) {
  Bytes b{1, 0, 0, 0, type, 0, 0, 0};  // odd first byte: checksum fixed
  PutWord(&b, sequence);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

void Replay(int (*body)(const uint8_t*, size_t), const std::vector<Bytes>& seeds, uint64_t state) {
  for (const Bytes& seed : seeds) ASSERT_EQ(body(seed.data(), seed.size()), 0);
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int run = 0; run < 2000; ++run) {
    Bytes b = seeds[next() % seeds.size()];
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = b.empty() ? 0 : next() % (b.size() + 1);
      switch (next() % 3) {
        case 0: b.insert(b.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(next())); break;
        case 1:
          if (at < b.size()) b.erase(b.begin() + static_cast<ptrdiff_t>(at));
          break;
        default:
          if (at < b.size()) b[at] = static_cast<uint8_t>(next());
          break;
      }
    }
    ASSERT_EQ(body(b.data(), b.size()), 0) << "run " << run;
  }
}

class NetFuzzReplay : public ::testing::Test {
 protected:
  void SetUp() override { Console_Settings().textHook = [](const char*) {}; }
  void TearDown() override { Console_Settings().textHook = nullptr; }
};

TEST_F(NetFuzzReplay, PacketFramingBodyHoldsOnSeedsAndMutations) {
  Bytes two = Framed("first");
  Bytes second = Framed("second");
  two.insert(two.end(), second.begin() + 1, second.end());
  Bytes split = Framed("split over two reads");
  split[0] = 9;
  Bytes debug{0};
  PutWord(&debug, 0xBE11C0DE);
  PutWord(&debug, 44);
  PutWord(&debug, 20);
  debug.resize(24, 7);
  Replay(PacketFramingFuzz_OneInput,
         {Framed("hello"), two, split, debug, Framed("short", 0xDEADC0DE, 12, 1000),
          Framed("huge", 0xDEADC0DE, 12, 0x7FFFFFF0), Framed("odd header", 0xDEADC0DE, 16), Framed("raw", 0x12345678)},
         0x9E3779B97F4A7C15ull);
}

TEST_F(NetFuzzReplay, WebSocketFrameBodyHoldsOnSeedsAndMutations) {
  Bytes huge{3, 0x82, 127, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Replay(WebSocketFrameFuzz_OneInput,
         {Frames({{WS_OP_TEXT, "hello"}}), Frames({{WS_OP_BINARY, std::string(300, 'b')}}),
          Frames({{WS_OP_TEXT, "frag"}, {WS_OP_PING, "p"}, {WS_OP_CONTINUATION, "ment"}}, false),
          Frames({{WS_OP_CLOSE, std::string("\x03\xe8", 2)}}), Frames({{WS_OP_BINARY, std::string(70000, 'x')}}), huge},
         0xD1B54A32D192ED03ull);
}

TEST_F(NetFuzzReplay, ReliableUdpBodyHoldsOnSeedsAndMutations) {
  const Bytes data = Rely(kRelyTypeData, 1, {'h', 'i'});
  Bytes acks;
  for (uint32_t s : {1u, 2u, 7u}) PutWord(&acks, s);
  Replay(ReliableUdpFuzz_OneInput,
         {Datagrams({data, data, Rely(kRelyTypeData, 2, {})}), Datagrams({Rely(kRelyTypeAck, 3, acks)}),
          Datagrams({Rely(kRelyTypePlain, 0, {'p'}), Rely(5, 9, {})}), Datagrams({Bytes{0, 1, 2}, Bytes{}}),
          Datagrams({Rely(kRelyTypeAck, 4, {1, 2, 3})})},
         0x2545F4914F6CDD1Dull);
}

TEST_F(NetFuzzReplay, DebuggerPacketBodyHoldsOnSeedsAndMutations) {
  // The command picker, then parameters.
  auto params = [](uint8_t pick, std::initializer_list<uint32_t> words) {
    Bytes b{pick};
    for (uint32_t w : words) PutWord(&b, w);
    return b;
  };
  Bytes whole;
  for (uint32_t w : {0xBE11C0DEu, 44u, 24u, 1u, 7u, 0u}) PutWord(&whole, w);
  Bytes watch = params(9, {1, 4, 0xFFFF0000u, 1, 9});
  watch.insert(watch.end(), {'g', 'l', 'o', 'b', 'a', 'l', '.', 'x', 0});
  PutWord(&watch, 0);
  PutWord(&watch, 0);
  Replay(DebugPacketFuzz_OneInput,
         {whole, params(0, {5, 0}), params(6, {2, 100001, 7}), params(7, {1, 0x1000, 0, 0x10000000u}), watch,
          params(10, {0}), params(11, {1, 0x2000, 0, 1}), params(12, {2, 1, 0, 0, 4, 0, 0}),
          params(15, {1, 3, 0}), params(16, {1, 0, 0, 0, 0}), params(17, {1, 3, 1}),
          params(18, {3, 15, 7, 1, 1, 16, 0, 17, 0, 0, 0, 0, 0}), params(8, {0, 2, 0x10000000u, 0, 0, 1, 0, 0}),
          params(1, {}), params(5, {1}), params(13, {}), params(3, {}), params(22, {0})},
         0xA0761D6478BD642Full);
}

}  // namespace
