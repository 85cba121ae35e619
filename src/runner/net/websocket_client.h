// The WebSocket client behind sockets of kinds 6 and 7: URL parsing, the
// HTTP upgrade, and whole messages in and out (fragments joined, pings
// answered). It runs on the main thread over a small byte-stream transport,
// driven by the socket's calls; no thread of its own. Secure (wss) URLs
// parse, but the client has no TLS layer, so their connections fail with a
// console line.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "runner/net/socket.h"
#include "runner/net/websocket_frame.h"

struct WebSocketURL {
  int32_t scheme = 0;  // 0 ws, 1 wss
  std::string host;
  int32_t port = 80;
  std::string path = "/";
};
// False with the error text "Invalid WebSocket URL '<url>'" when the URL
// cannot be read. A URL without "://" takes the default scheme.
bool WebSocketURL_Parse(const char* url, bool defaultSecure, WebSocketURL* out, std::string* error);

// A connected (or connecting) byte stream.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual int32_t Poll() = 0;  // 0 connecting, 1 connected, -1 failed
  // Bytes taken (0 when it would block), -1 when the stream failed.
  virtual int32_t Write(const uint8_t* bytes, int32_t n) = 0;
  // Bytes read (0 when nothing waits), -1 when the peer closed or it failed.
  virtual int32_t Read(uint8_t* bytes, int32_t n) = 0;
  // Waits up to ms for the stream to become readable or writable.
  virtual void Wait(int32_t ms) = 0;
};
// A non-blocking TCP connect; null when the host does not resolve.
std::unique_ptr<ByteStream> ByteStream_ConnectTcp(const char* host, int32_t port);

// The longest HTTP reply head, and the most of a refusal's body kept.
constexpr size_t kWebSocketMaxReplyHead = 16 * 1024;
constexpr size_t kWebSocketMaxReplyBody = 64 * 1024;

class WebSocketClient final : public WebSocketClientLink {
 public:
  // Starts the open at once; a failure shows through PollConnection. A null
  // stream fails at once.
  WebSocketClient(int32_t socketId, WebSocketURL url, const char* protocol, std::unique_ptr<ByteStream> stream);

  int32_t PollConnection() override;
  int32_t WaitForConnection(int32_t ms) override;
  bool Receive(std::vector<uint8_t>* message, bool* text) override;
  int32_t Send(const uint8_t* bytes, int32_t n, bool text) override;
  bool IsClosed() const { return state_ == State::kClosed; }

 private:
  enum class State { kConnecting, kUpgrading, kRefused, kOpen, kClosed, kFailed };
  void Pump();
  bool Flush();
  void ReadReply();
  void ReadRefusal();
  void Fail();
  void Close();
  void QueueFrame(uint8_t opcode, const uint8_t* payload, size_t n);

  int32_t socketId_;
  WebSocketURL url_;
  std::string protocol_;
  std::unique_ptr<ByteStream> stream_;
  State state_ = State::kConnecting;
  std::string key_;
  std::vector<uint8_t> out_;  // bytes not yet taken by the stream
  std::string reply_;         // the HTTP reply read so far
  size_t bodyWanted_ = 0;     // a refusal's Content-Length, or 0 when unknown
  WebSocketReader reader_;
  std::vector<uint8_t> message_;  // the message handed out last
};

// The factory the socket layer calls for kinds 6 and 7 (installed by the
// network family's installer).
WebSocketClientLink* WebSocketClient_Create(int32_t socketId, const char* url, int32_t port, const char* protocol,
                                            bool secure);
