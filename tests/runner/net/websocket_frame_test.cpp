// The WebSocket frame reader and writer: header forms, caps, fragments and
// control frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/net/socket.h"
#include "runner/net/websocket_frame.h"

namespace {

std::vector<uint8_t> Frame(uint8_t opcode, bool fin, const std::string& payload, bool masked = true) {
  static const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
  std::vector<uint8_t> out;
  WebSocket_AppendFrame(&out, opcode, fin, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                        masked ? key : nullptr);
  return out;
}

std::string Text(const WebSocketReader::Item& item) {
  return std::string(reinterpret_cast<const char*>(item.data), item.size);
}

TEST(WebSocketFrame, WriterPicksHeaderFormAndAsksForRoom) {
  struct Case {
    size_t n;
    size_t header;
  } cases[] = {{0, 2}, {125, 2}, {126, 4}, {65535, 4}, {65536, 10}};
  for (const Case& c : cases) {
    std::vector<uint8_t> payload(c.n, 0x5A);
    size_t capacity = 0;
    EXPECT_FALSE(WebSocket_WriteFrame(nullptr, &capacity, payload.data(), c.n, false));
    EXPECT_EQ(capacity, c.header + c.n) << c.n;
    std::vector<uint8_t> buffer(capacity);
    ASSERT_TRUE(WebSocket_WriteFrame(buffer.data(), &capacity, payload.data(), c.n, true));
    EXPECT_EQ(buffer[0], 0x81);
    WebSocketFrameHeader h;
    ASSERT_EQ(WebSocket_ParseHeader(buffer.data(), buffer.size(), kWebSocketMaxMessage, &h), WebSocketParse::kOk);
    EXPECT_EQ(h.headerLength, c.header);
    EXPECT_EQ(h.payloadLength, c.n);
    EXPECT_FALSE(h.masked);
  }
}

TEST(WebSocketFrame, HeaderIsNeverReadPastItsBytesAndHugeLengthsAreRefused) {
  // A masked frame with a 64-bit length: every cut short of the whole header
  // is incomplete.
  std::vector<uint8_t> frame = Frame(WS_OP_BINARY, true, std::string(70000, 'x'));
  WebSocketFrameHeader h;
  for (size_t cut = 0; cut < 14; ++cut)
    EXPECT_EQ(WebSocket_ParseHeader(frame.data(), cut, kWebSocketMaxMessage, &h), WebSocketParse::kIncomplete) << cut;
  ASSERT_EQ(WebSocket_ParseHeader(frame.data(), 14, kWebSocketMaxMessage, &h), WebSocketParse::kOk);
  EXPECT_EQ(h.payloadLength, 70000u);

  const uint8_t huge[10] = {0x82, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(WebSocket_ParseHeader(huge, sizeof huge, kWebSocketMaxMessage, &h), WebSocketParse::kTooLarge);
  WebSocketReader reader;
  reader.Append(huge, sizeof huge);
  WebSocketReader::Item item;
  EXPECT_EQ(reader.Next(&item), WebSocketReader::Result::kError);
}

TEST(WebSocketFrame, ReaderJoinsFragmentsAndWaitsForWholeFrames) {
  std::vector<uint8_t> stream;
  for (auto part : {Frame(WS_OP_TEXT, false, "Hel"), Frame(WS_OP_PING, true, "abc"),
                    Frame(WS_OP_CONTINUATION, false, "lo, "), Frame(WS_OP_CONTINUATION, true, "world")})
    stream.insert(stream.end(), part.begin(), part.end());
  std::vector<uint8_t> big = Frame(WS_OP_BINARY, true, std::string(70000, 'b'));
  stream.insert(stream.end(), big.begin(), big.end());

  // Fed one byte at a time: nothing comes out early and nothing is lost.
  WebSocketReader reader;
  std::vector<std::string> seen;
  WebSocketReader::Item item;
  for (uint8_t byte : stream) {
    reader.Append(&byte, 1);
    for (;;) {
      const WebSocketReader::Result r = reader.Next(&item);
      if (r == WebSocketReader::Result::kNeedMore) break;
      ASSERT_NE(r, WebSocketReader::Result::kError) << item.error;
      if (r == WebSocketReader::Result::kPing) seen.push_back("ping:" + Text(item));
      if (r == WebSocketReader::Result::kMessage)
        seen.push_back((item.text ? "text:" : "binary:") + (item.size > 20 ? std::to_string(item.size) : Text(item)));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ping:abc", "text:Hello, world", "binary:70000"}));
  EXPECT_EQ(reader.Pending(), 0u);
}

TEST(WebSocketFrame, ProtocolFaultsStopTheReader) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"continuation first", Frame(WS_OP_CONTINUATION, true, "x")},
      {"fragmented ping", Frame(WS_OP_PING, false, "x")},
      {"long ping", Frame(WS_OP_PING, true, std::string(126, 'p'))},
      {"unknown opcode", Frame(3, true, "x")},
  };
  for (const Case& c : cases) {
    WebSocketReader reader;
    reader.Append(c.bytes.data(), c.bytes.size());
    WebSocketReader::Item item;
    EXPECT_EQ(reader.Next(&item), WebSocketReader::Result::kError) << c.what;
  }
  // A joined message may not pass the cap either.
  WebSocketReader small(8);
  std::vector<uint8_t> bytes = Frame(WS_OP_TEXT, false, "12345");
  std::vector<uint8_t> more = Frame(WS_OP_CONTINUATION, true, "6789");
  bytes.insert(bytes.end(), more.begin(), more.end());
  small.Append(bytes.data(), bytes.size());
  WebSocketReader::Item item;
  EXPECT_EQ(small.Next(&item), WebSocketReader::Result::kError);
}

TEST(WebSocketFrame, CloseCarriesItsStatusAndEndsTheStream) {
  std::vector<uint8_t> bytes = Frame(WS_OP_CLOSE, true, std::string("\x03\xE9", 2));
  std::vector<uint8_t> after = Frame(WS_OP_TEXT, true, "late");
  bytes.insert(bytes.end(), after.begin(), after.end());
  WebSocketReader reader;
  reader.Append(bytes.data(), bytes.size());
  WebSocketReader::Item item;
  ASSERT_EQ(reader.Next(&item), WebSocketReader::Result::kClose);
  EXPECT_EQ(item.closeCode, 1001);
  EXPECT_EQ(reader.Next(&item), WebSocketReader::Result::kNeedMore);
}

}  // namespace

namespace {

// Packet cutting on its own: a header claiming more than the cap is refused
// at once instead of being waited for.
TEST(PacketCutter, OversizedLengthIsMalformedNotAwaited) {
  const uint8_t header[12] = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  PacketCutter cutter;
  const uint8_t* pos = header;
  const uint8_t* end = header + sizeof header;
  const uint8_t* packet = nullptr;
  int32_t length = 0;
  EXPECT_EQ(PacketCutter_Next(&cutter, PacketCutOptions{}, &pos, &end, &packet, &length), PacketCut::kMalformed);
  EXPECT_TRUE(cutter.leftover.empty());
}

}  // namespace
