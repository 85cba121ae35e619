// The WebSocket client: URL parsing, the upgrade request and reply, framed
// messages over a byte stream, and the TCP stream the runner uses.
#include "runner/net/websocket_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "runner/core/console.h"
#include "runner/net/server.h"
#include "runner/stdlib/buffer/base64.h"

// --- URL -------------------------------------------------------------------------------

bool WebSocketURL_Parse(const char* url, bool defaultSecure, WebSocketURL* out, std::string* error) {
  const std::string text = url != nullptr ? url : "";
  auto fail = [&] {
    *error = "Invalid WebSocket URL '" + text + "'";
    return false;
  };
  WebSocketURL parsed;
  size_t at = 0;
  const size_t sep = text.find("://");
  if (sep == std::string::npos || text.size() < 3) {
    parsed.scheme = defaultSecure ? 1 : 0;
  } else {
    const std::string scheme = text.substr(0, sep);
    if (scheme == "ws")
      parsed.scheme = 0;
    else if (scheme == "wss")
      parsed.scheme = 1;
    else
      return fail();
    at = sep + 3;
  }
  const size_t hostEnd = text.find_first_of(":/", at);
  parsed.host = text.substr(at, hostEnd == std::string::npos ? std::string::npos : hostEnd - at);
  if (parsed.host.empty()) return fail();
  at = hostEnd == std::string::npos ? text.size() : hostEnd;
  parsed.port = parsed.scheme == 1 ? 443 : 80;
  if (at < text.size() && text[at] == ':') {
    ++at;
    int32_t port = 0;
    const size_t digits = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
      port = port * 10 + (text[at] - '0');
      if (port > 65535) return fail();
      ++at;
    }
    if (at == digits) return fail();
    parsed.port = port;
  }
  if (at < text.size()) {
    if (text[at] != '/') return fail();
    parsed.path = text.substr(at);
  }
  *out = parsed;
  return true;
}

// --- TCP stream ------------------------------------------------------------------------

namespace {

class TcpStream final : public ByteStream {
 public:
  explicit TcpStream(int fd) : fd_(fd) {}
  ~TcpStream() override {
    if (fd_ >= 0) close(fd_);
  }
  int32_t Poll() override {
    if (state_ != 0) return state_;
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0) return 0;
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
    state_ = error == 0 ? 1 : -1;
    return state_;
  }
  int32_t Write(const uint8_t* bytes, int32_t n) override {
    const ssize_t r = send(fd_, bytes, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r >= 0) return static_cast<int32_t>(r);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  }
  int32_t Read(uint8_t* bytes, int32_t n) override {
    const ssize_t r = recv(fd_, bytes, static_cast<size_t>(n), MSG_DONTWAIT);
    if (r > 0) return static_cast<int32_t>(r);
    if (r == 0) return -1;  // the peer closed
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  }
  void Wait(int32_t ms) override {
    pollfd p{fd_, static_cast<short>(POLLIN | (state_ == 0 ? POLLOUT : 0)), 0};
    poll(&p, 1, ms);
  }

 private:
  int fd_;
  int32_t state_ = 0;
};

std::string MakeKey() {
  std::random_device random;
  uint8_t bytes[16];
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  char text[25];
  Base64_Encode(bytes, 16, text, sizeof text);
  return text;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value of a header in a reply head ("" when absent); names match
// without regard to case.
std::string HeaderValue(const std::string& head, const char* name) {
  const std::string lower = Lower(head);
  const std::string wanted = "\r\n" + Lower(name) + ":";
  const size_t at = lower.find(wanted);
  if (at == std::string::npos) return "";
  size_t start = at + wanted.size();
  const size_t end = head.find("\r\n", start);
  while (start < end && (head[start] == ' ' || head[start] == '\t')) ++start;
  size_t last = end;
  while (last > start && (head[last - 1] == ' ' || head[last - 1] == '\t')) --last;
  return head.substr(start, last - start);
}

}  // namespace

std::unique_ptr<ByteStream> ByteStream_ConnectTcp(const char* host, int32_t port) {
  sockaddr_in address;
  if (!Socket_ResolveAddress(host, &address)) return nullptr;
  address.sin_port = htons(static_cast<uint16_t>(port));
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return nullptr;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto stream = std::make_unique<TcpStream>(fd);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)
    return nullptr;
  return stream;
}

// --- Client ----------------------------------------------------------------------------

WebSocketClient::WebSocketClient(int32_t socketId, WebSocketURL url, const char* protocol,
                                 std::unique_ptr<ByteStream> stream)
    : socketId_(socketId), url_(std::move(url)), protocol_(protocol != nullptr ? protocol : ""),
      stream_(std::move(stream)) {
  if (!stream_) {
    DebugConsole_Printf("Socket(%d): WebSocket connection failed\n", socketId_);
    state_ = State::kFailed;
    return;
  }
  key_ = MakeKey();
  std::string request = "GET " + url_.path + " HTTP/1.1\r\nHost: " + url_.host + ":" + std::to_string(url_.port) +
                        "\r\nUser-Agent: Forgekit\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: " +
                        key_ + "\r\nSec-WebSocket-Version: 13\r\n";
  if (!protocol_.empty()) request += "Sec-WebSocket-Protocol: " + protocol_ + "\r\n";
  request += "\r\n";
  out_.assign(request.begin(), request.end());
  Pump();
}

void WebSocketClient::Fail() {
  if (state_ == State::kFailed) return;
  state_ = State::kFailed;
  out_.clear();
  stream_.reset();
}

void WebSocketClient::Close() {
  DebugConsole_Printf("Socket(%d) - Lost connection to %s\n", socketId_, url_.host.c_str());
  state_ = State::kClosed;
  Flush();  // a close reply queued just before still goes out when it can
  stream_.reset();
}

bool WebSocketClient::Flush() {
  while (!out_.empty()) {
    const int32_t r = stream_->Write(out_.data(), static_cast<int32_t>(out_.size()));
    if (r < 0) return false;
    if (r == 0) break;
    out_.erase(out_.begin(), out_.begin() + r);
  }
  return true;
}

void WebSocketClient::QueueFrame(uint8_t opcode, const uint8_t* payload, size_t n) {
  // A client masks every frame it sends.
  static std::mt19937 random(std::random_device{}());
  uint8_t key[4];
  for (uint8_t& b : key) b = static_cast<uint8_t>(random());
  WebSocket_AppendFrame(&out_, opcode, true, payload, n, key);
}

void WebSocketClient::ReadReply() {
  uint8_t chunk[4096];
  for (;;) {
    const int32_t r = stream_->Read(chunk, sizeof chunk);
    if (r < 0) {
      DebugConsole_Printf("Socket(%d): WebSocket connection failed\n", socketId_);
      return Fail();
    }
    if (r == 0) return;
    reply_.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(r));
    const size_t headEnd = reply_.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
      if (reply_.size() > kWebSocketMaxReplyHead) {
        DebugConsole_Printf("Socket(%d): Bad response (error code %u)\n", socketId_, 0u);
        return Fail();
      }
      continue;
    }
    const std::string head = reply_.substr(0, headEnd + 2);
    const std::string rest = reply_.substr(headEnd + 4);
    unsigned code = 0;
    if (std::sscanf(head.c_str(), "HTTP/%*d.%*d %u", &code) != 1) {
      DebugConsole_Printf("Socket(%d): Bad response (error code %u)\n", socketId_, 0u);
      return Fail();
    }
    if (code != 101) {
      DebugConsole_Printf("Socket(%d): Bad HTTP response code from server (%u)\n", socketId_, code);
      const std::string length = HeaderValue(head, "Content-Length");
      bodyWanted_ = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
      reply_ = rest;
      state_ = State::kRefused;
      return ReadRefusal();
    }
    char accept[29];
    WebSocket_AcceptValue(key_.data(), key_.size(), accept);
    if (Lower(HeaderValue(head, "Upgrade")) != "websocket" || HeaderValue(head, "Sec-WebSocket-Accept") != accept) {
      DebugConsole_Printf("Socket(%d): WebSocket upgrade failed (error code %u)\n", socketId_, code);
      return Fail();
    }
    DebugConsole_Printf("Socket(%d): WebSocket connection established\n", socketId_);
    state_ = State::kOpen;
    reply_.clear();
    reply_.shrink_to_fit();
    if (!rest.empty()) reader_.Append(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
    return;
  }
}

void WebSocketClient::ReadRefusal() {
  uint8_t chunk[4096];
  for (;;) {
    if (bodyWanted_ != 0 && reply_.size() >= bodyWanted_) break;
    if (reply_.size() >= kWebSocketMaxReplyBody) break;
    const int32_t r = stream_->Read(chunk, sizeof chunk);
    if (r == 0) return;  // more to come
    if (r < 0) break;  // the server closed: the body is complete
    reply_.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(r));
  }
  if (bodyWanted_ != 0 && reply_.size() > bodyWanted_) reply_.resize(bodyWanted_);
  size_t at = 0;
  while (at < reply_.size()) {
    size_t end = reply_.find('\n', at);
    if (end == std::string::npos) end = reply_.size();
    std::string line = reply_.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    DebugConsole_Printf("Socket(%d): %s\n", socketId_, line.c_str());
    at = end + 1;
  }
  Fail();
}

void WebSocketClient::Pump() {
  if (state_ == State::kConnecting) {
    const int32_t connected = stream_->Poll();
    if (connected < 0) {
      DebugConsole_Printf("Socket(%d): WebSocket connection failed\n", socketId_);
      return Fail();
    }
    if (connected == 0) return;
    state_ = State::kUpgrading;
  }
  if (state_ == State::kUpgrading || state_ == State::kOpen) {
    if (!Flush()) {
      if (state_ == State::kOpen) return Close();
      DebugConsole_Printf("Socket(%d): WebSocket connection failed\n", socketId_);
      return Fail();
    }
  }
  if (state_ == State::kUpgrading && out_.empty()) ReadReply();
  if (state_ == State::kRefused) ReadRefusal();
}

int32_t WebSocketClient::PollConnection() {
  Pump();
  if (state_ == State::kOpen || state_ == State::kClosed) return 1;
  return state_ == State::kFailed ? -1 : 0;
}

int32_t WebSocketClient::WaitForConnection(int32_t ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    const int32_t open = PollConnection();
    if (open != 0) return open;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (ms >= 0 && left <= 0) return 0;
    stream_->Wait(ms < 0 ? 50 : static_cast<int32_t>(left < 50 ? left : 50));
  }
}

bool WebSocketClient::Receive(std::vector<uint8_t>* message, bool* text) {
  if (state_ != State::kOpen) return false;
  if (!Flush()) {
    Close();
    return false;
  }
  uint8_t chunk[4096];
  for (;;) {
    WebSocketReader::Item item;
    const WebSocketReader::Result r = reader_.Next(&item);
    switch (r) {
      case WebSocketReader::Result::kMessage:
        message->assign(item.data, item.data + item.size);
        *text = item.text;
        return true;
      case WebSocketReader::Result::kPing:
        QueueFrame(WS_OP_PONG, item.data, item.size);
        Flush();
        continue;
      case WebSocketReader::Result::kPong:
        continue;
      case WebSocketReader::Result::kClose: {
        const uint8_t status[2] = {static_cast<uint8_t>(1000 >> 8), static_cast<uint8_t>(1000 & 0xFF)};
        QueueFrame(WS_OP_CLOSE, status, 2);
        Close();
        return false;
      }
      case WebSocketReader::Result::kError:
        DebugConsole_Printf("Socket(%d): Unreadable WebSocket data (%s)\n", socketId_, item.error);
        Close();
        return false;
      case WebSocketReader::Result::kNeedMore:
        break;
    }
    const int32_t n = stream_->Read(chunk, sizeof chunk);
    if (n == 0) return false;
    if (n < 0) {
      Close();
      return false;
    }
    reader_.Append(chunk, static_cast<size_t>(n));
  }
}

int32_t WebSocketClient::Send(const uint8_t* bytes, int32_t n, bool text) {
  if (state_ == State::kClosed) {
    DebugConsole_Printf("Attempted to send packet on closed WebSocket\n");
    return -1;
  }
  if (state_ != State::kOpen || n < 0) return -1;
  QueueFrame(text ? WS_OP_TEXT : WS_OP_BINARY, bytes, static_cast<size_t>(n));
  if (!Flush()) {
    Close();
    return -1;
  }
  return n;
}

WebSocketClientLink* WebSocketClient_Create(int32_t socketId, const char* url, int32_t port, const char* protocol,
                                            bool secure) {
  WebSocketURL parsed;
  std::string error;
  if (!WebSocketURL_Parse(url, secure, &parsed, &error)) return nullptr;
  if (secure && parsed.scheme == 0) {
    DebugConsole_Printf("Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n", url);
    parsed.scheme = 1;
    if (parsed.port == 80) parsed.port = 443;
  }
  if (port != 0) parsed.port = port;
  std::unique_ptr<ByteStream> stream;
  if (parsed.scheme == 1)
    DebugConsole_Printf("Socket(%d): Secure WebSocket connections are not available in this build\n", socketId);
  else
    stream = ByteStream_ConnectTcp(parsed.host.c_str(), parsed.port);
  return new WebSocketClient(socketId, std::move(parsed), protocol, std::move(stream));
}
