// WebSocket frames (RFC 6455): the header reader, the frame writer and the
// message reader that joins fragments and reports control frames. Shared by
// the server's accepted connections and the WebSocket client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum WebSocketOpcode : uint8_t {
  WS_OP_CONTINUATION = 0,
  WS_OP_TEXT = 1,
  WS_OP_BINARY = 2,
  WS_OP_CLOSE = 8,
  WS_OP_PING = 9,
  WS_OP_PONG = 10,
};

// The largest message (one frame, or the fragments of one message joined)
// accepted from a peer. A longer length is refused before anything is
// allocated for it.
constexpr uint64_t kWebSocketMaxMessage = 16u * 1024u * 1024u;
// Control frames carry at most this many payload bytes.
constexpr uint64_t kWebSocketMaxControl = 125;

struct WebSocketFrameHeader {
  bool fin = false;
  uint8_t opcode = 0;
  bool masked = false;
  uint8_t mask[4] = {0, 0, 0, 0};
  uint64_t payloadLength = 0;
  size_t headerLength = 0;  // 2 to 14 bytes
};

enum class WebSocketParse {
  kIncomplete,  // the header is not all there yet
  kOk,
  kTooLarge,  // a payload length above the cap
};

// Reads the frame header at the start of n bytes, without touching the
// payload. Never reads past n.
WebSocketParse WebSocket_ParseHeader(const uint8_t* bytes, size_t n, uint64_t maxPayload,
                                     WebSocketFrameHeader* out);

// XORs the bytes with the masking key, byte i with key[(offset + i) % 4].
void WebSocket_Mask(uint8_t* bytes, size_t n, const uint8_t key[4], uint64_t offset = 0);

// Writes one unmasked frame with FIN set and opcode 1 (text) or 2 (binary):
// a 2-byte header for n up to 125, 4 bytes up to 65535, 10 beyond. When
// *capacity is too small it writes nothing, sets *capacity to the size needed
// and returns false; the caller grows its buffer and calls again. On success
// *capacity becomes the frame's size.
bool WebSocket_WriteFrame(uint8_t* buffer, size_t* capacity, const uint8_t* payload, size_t n, bool text);

// Appends one frame of any opcode to out; with a mask key (a client's
// frames) the payload is masked with it.
void WebSocket_AppendFrame(std::vector<uint8_t>* out, uint8_t opcode, bool fin, const uint8_t* payload, size_t n,
                           const uint8_t* maskKey = nullptr);

// Reads frames from a byte stream and hands out whole messages and control
// frames. Bytes of an unfinished frame stay inside until more arrive.
class WebSocketReader {
 public:
  enum class Result {
    kNeedMore,  // no complete frame left; feed more bytes
    kMessage,   // a whole text or binary message
    kPing,      // answer with a pong carrying data
    kPong,
    kClose,     // closeCode is 0 when the frame had no status
    kError,     // the stream cannot be read further (see error)
  };
  struct Item {
    const uint8_t* data = nullptr;  // valid until the next call of Next or Append
    size_t size = 0;
    bool text = false;      // for a message
    int32_t closeCode = 0;  // for a close
    const char* error = "";
  };

  explicit WebSocketReader(uint64_t maxMessage = kWebSocketMaxMessage) : maxMessage_(maxMessage) {}

  void Append(const uint8_t* bytes, size_t n);
  Result Next(Item* out);
  // Bytes held that belong to no finished frame yet.
  size_t Pending() const { return pending_.size() - readPos_; }
  void Reset();

 private:
  Result Fail(Item* out, const char* why);

  uint64_t maxMessage_;
  std::vector<uint8_t> pending_;  // received bytes from readPos_ on are unread
  size_t readPos_ = 0;
  std::vector<uint8_t> message_;  // pieces of a fragmented message
  bool inMessage_ = false;
  bool messageText_ = false;
  bool failed_ = false;
  bool closed_ = false;  // a close frame ended the stream
};
