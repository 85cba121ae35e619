// The socket object: the POSIX layer, packet cutting, the receive and send
// paths. Connecting and the handshake are in socket_connect.cpp.
#include "runner/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runner/core/console.h"
#include "runner/core/mutex.h"
#include "runner/net/reliable_udp.h"
#include "runner/net/server.h"
#include "runner/net/socket_table.h"
#include "runner/stdlib/buffer/buffer_table.h"

namespace {

bool g_debug = false;
WebSocketClientFactory g_wsFactory = nullptr;

uint32_t Word(const uint8_t* at) {
  return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
}
void PutWord(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}

void HexDump(const char* label, const uint8_t* bytes, int32_t n) {
  DebugConsole_Printf("%s", label);
  for (int32_t line = 0; line < n; line += 16) {
    DebugConsole_Printf("%08x :: ", line);
    const int32_t end = line + 16 < n ? line + 16 : n;
    for (int32_t i = line; i < end; ++i) DebugConsole_Printf(" %02x", bytes[i]);
    DebugConsole_Printf("\t");
    for (int32_t i = line; i < end; ++i) {
      const uint8_t c = bytes[i];
      const bool shown = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      DebugConsole_Printf(" %c", shown ? c : '.');
    }
    DebugConsole_Printf("\n");
  }
}

int32_t SetOption(int fd, int level, int name, const void* value, socklen_t size) {
  return setsockopt(fd, level, name, value, size) == 0 ? 0 : -1;
}

int32_t ApplyTimeout(int fd, int name, int32_t ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return SetOption(fd, SOL_SOCKET, name, &tv, sizeof tv);
}

void SetBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return;
  fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

}  // namespace

bool SocketType_IsStream(int32_t kind) {
  return kind == eSocketType_tcp || kind == eSocketType_tcp_unbound || SocketType_IsWebSocket(kind);
}
bool SocketType_IsWebSocket(int32_t kind) { return kind == eSocketType_ws || kind == eSocketType_wss; }

void Socket_SetWebSocketClientFactory(WebSocketClientFactory factory) { g_wsFactory = factory; }
WebSocketClientFactory Socket_WebSocketClientFactory() { return g_wsFactory; }

Mutex& Socket_Mutex() {
  static Mutex mutex("SocketMutex");
  return mutex;
}

void Socket_SetDebug(bool on) { g_debug = on; }

bool Socket_ResolveAddress(const char* text, sockaddr_in* out) {
  if (text == nullptr) return false;
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  if (std::strcmp(text, "localhost") == 0) {
    out->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return true;
  }
  if (inet_pton(AF_INET, text, &out->sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* answer = nullptr;
  if (getaddrinfo(text, nullptr, &hints, &answer) != 0 || answer == nullptr) return false;
  bool found = false;
  for (addrinfo* a = answer; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      out->sin_addr = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
      found = true;
      break;
    }
  }
  freeaddrinfo(answer);
  return found;
}

bool Socket_ResolveToText(const char* text, char out[16]) {
  sockaddr_in address;
  if (!Socket_ResolveAddress(text, &address)) return false;
  return inet_ntop(AF_INET, &address.sin_addr, out, 16) != nullptr;
}

void Socket_LogError(int error) {
  switch (error) {
    case EINTR: DebugConsole_Printf("Error (WSAEINTR): interrupted system call\n"); break;
    case EBADF: DebugConsole_Printf("Error (WSAEBADF): bad file number\n"); break;
    case EACCES: DebugConsole_Printf("Error (WSAEACCES): permission denied\n"); break;
    case EFAULT: DebugConsole_Printf("Error (WSAEFAULT): bad address\n"); break;
    case EINVAL: DebugConsole_Printf("Error (WSAEINVAL): invalid argument\n"); break;
    case EMFILE: DebugConsole_Printf("Error (WSAEMFILE): too many open files\n"); break;
    case EWOULDBLOCK: DebugConsole_Printf("Error (WSAEWOULDBLOCK): operation would block\n"); break;
    case EINPROGRESS: DebugConsole_Printf("Error (WSAEINPROGRESS): operation now in progress\n"); break;
    case EALREADY: DebugConsole_Printf("Error (WSAEALREADY): operation already in progress\n"); break;
    case ENOTSOCK: DebugConsole_Printf("Error (WSAENOTSOCK): socket operation on non-socket\n"); break;
    case EDESTADDRREQ: DebugConsole_Printf("Error (WSAEDESTADDRREQ): destination address required\n"); break;
    case EMSGSIZE: DebugConsole_Printf("Error (WSAEDESTADDRREQ): message too long\n"); break;
    case EPROTOTYPE: DebugConsole_Printf("Error (WSAEPROTOTYPE): protocol wrong type for socket\n"); break;
    case ENOPROTOOPT:
      DebugConsole_Printf("Error (WSAEPROTOTYPE): bad protocol option / protocol not available\n");
      break;
    case EPROTONOSUPPORT: DebugConsole_Printf("Error (WSAEPROTONOSUPPORT): protocol not suppported\n"); break;
    case EOPNOTSUPP: DebugConsole_Printf("Error (WSAEOPNOTSUPP): operation not supported on socket\n"); break;
    case ETIMEDOUT: DebugConsole_Printf("Error (WSAETIMEDOUT): Connection timed out.\n"); break;
    case ECONNREFUSED: DebugConsole_Printf("Error (WSAECONNREFUSED): Connection refused.\n"); break;
    default: break;
  }
}

// --- Packet cutting ----------------------------------------------------------

PacketCut PacketCutter_Next(PacketCutter* cutter, const PacketCutOptions& options, const uint8_t** pos,
                            const uint8_t** end, const uint8_t** packet, int32_t* length) {
  if (!cutter->leftover.empty()) {
    // The tail of the last read goes in front of the new bytes.
    cutter->combined.assign(cutter->leftover.begin(), cutter->leftover.end());
    cutter->combined.insert(cutter->combined.end(), *pos, *end);
    cutter->leftover.clear();
    *pos = cutter->combined.data();
    *end = *pos + cutter->combined.size();
  }
  const uint8_t* at = *pos;
  const size_t n = static_cast<size_t>(*end - at);
  auto keep = [&] {
    cutter->leftover.assign(at, at + n);
    *pos = *end;
    return PacketCut::kNone;
  };
  if (options.loginReply) {
    if (n < kLoginSize) return n == 0 ? PacketCut::kNone : keep();
    *packet = at;
    *length = static_cast<int32_t>(kLoginSize);
    *pos = at + kLoginSize;
    return PacketCut::kPacket;
  }
  if (options.stream && options.raw) {
    if (n == 0) return PacketCut::kNone;
    *packet = at;
    *length = static_cast<int32_t>(n);
    *pos = *end;
    return PacketCut::kPacket;
  }
  if (n == 0) return PacketCut::kNone;
  bool incomplete = false;
  bool malformed = false;
  if (n >= kPacketHeaderSize && Word(at) == kPacketMagic) {
    const uint32_t size = Word(at + 8);
    if (Word(at + 4) != kPacketHeaderSize || size > kPacketMaxPayload) {
      malformed = true;
    } else if (n >= kPacketHeaderSize + size) {
      *packet = at + kPacketHeaderSize;
      *length = static_cast<int32_t>(size);
      *pos = at + kPacketHeaderSize + size;
      return PacketCut::kPacket;
    } else {
      incomplete = true;
    }
  } else if (n >= kPacketHeaderSize && Word(at) == kDebugPacketMagic && Word(at + 4) == kDebugPacketHeaderWord) {
    const uint32_t total = Word(at + 8);
    if (total < kPacketHeaderSize || total > kPacketMaxPayload) {
      malformed = true;
    } else if (n >= total) {
      *packet = at;
      *length = static_cast<int32_t>(total);
      *pos = at + total;
      return PacketCut::kPacket;
    } else {
      incomplete = true;
    }
  } else if (n >= kPacketHeaderSize) {
    malformed = true;
  } else {
    incomplete = true;
  }
  if (options.stream) {
    if (incomplete) return keep();
    (void)malformed;
    *pos = *end;
    return PacketCut::kMalformed;
  }
  // A datagram that is not one whole framed packet arrives as it is.
  *packet = at;
  *length = static_cast<int32_t>(n);
  *pos = *end;
  return PacketCut::kPacket;
}

// --- Making and destroying -------------------------------------------------------

zqSocket::zqSocket(int32_t k) : kind(k) {}

zqSocket::zqSocket(int32_t fd, int32_t k, zqServer* owner) : handle(fd), kind(k), server(owner) {
  receive.resize(4 * 1024);
  if (owner != nullptr && owner->kind == eSocketType_ws) wsReader = std::make_unique<WebSocketReader>();
}

zqSocket::~zqSocket() {
  CloseSocket();
  if (broadcastHandle >= 0) close(broadcastHandle);
}

// --- Handles and options ------------------------------------------------------------

int32_t zqSocket::CreateHandle() {
  if (handle >= 0) return 0;
  handle = socket(AF_INET, kind == eSocketType_udp ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (handle >= 0) fcntl(handle, F_SETFD, FD_CLOEXEC);
  return handle >= 0 ? 0 : -1;
}

int32_t zqSocket::OpenForServer() {
  if (kind != eSocketType_tcp && kind != eSocketType_udp && !SocketType_IsWebSocket(kind)) return -1;
  if (CreateHandle() != 0) {
    DebugConsole_Printf("Error: Can't create socket\n");
    return -1;
  }
  if (kind != eSocketType_udp) {
    const int on = 1;
    if (SetOption(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
      DebugConsole_Printf("Error (0x%8x): Could not set socket option\n", errno);
      return -1;
    }
    linger l{};
    l.l_onoff = debuggerLink ? 1 : 0;
    if (SetOption(handle, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) {
      DebugConsole_Printf("Error (0x%08x): Could not set socket option\n", errno);
      return -1;
    }
  }
  SetBlocking(handle, false);
  return SetTimeouts(readTimeout, writeTimeout);
}

int32_t zqSocket::Bind(int32_t atPort) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(atPort));
  if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return 0;
  DebugConsole_Printf("Error (0x%8x): Can't bind port\n", errno);
  DebugConsole_Printf("Setting SO_REUSEADDR and retrying...");
  const int on = 1;
  SetOption(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return 0;
  DebugConsole_Printf("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", errno);
  return -1;
}

int32_t zqSocket::Listen(int32_t backlog) {
  if (listen(handle, backlog) == 0) return 0;
  DebugConsole_Printf("Error: Can't listen to socket\n");
  return -1;
}

int32_t zqSocket::Accept() {
  socklen_t size = sizeof peer;
  const int fd = accept(handle, reinterpret_cast<sockaddr*>(&peer), &size);
  if (fd < 0) {
    Socket_LogError(errno);
    return -1;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

int32_t zqSocket::SetTimeouts(int32_t readMs, int32_t writeMs) {
  readTimeout = readMs;
  writeTimeout = writeMs;
  if (handle < 0) return 0;
  if (ApplyTimeout(handle, SO_RCVTIMEO, readMs) != 0) return -1;
  return ApplyTimeout(handle, SO_SNDTIMEO, writeMs);
}

int32_t zqSocket::SetHardClose() {
  linger l{};
  l.l_onoff = 1;
  if (handle >= 0 && SetOption(handle, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0) return 0;
  DebugConsole_Printf("Error (0x%08x): Could not set socket option\n", errno);
  return -1;
}

void zqSocket::CloseSocket() {
  if (handle >= 0) close(handle);
  handle = -1;
}

int32_t zqSocket::BytesAvailable() const {
  int count = 0;
  if (handle < 0 || ioctl(handle, FIONREAD, &count) != 0) return 0;
  return count;
}

int32_t zqSocket::CheckConnected() {
  pollfd p{handle, POLLOUT, 0};
  if (handle < 0) return -1;
  if (poll(&p, 1, 0) <= 0) return 0;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return -1;
  return 1;
}

void zqSocket::GetPeerAddress() {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (handle < 0 || getpeername(handle, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
  inet_ntop(AF_INET, &address.sin_addr, this->address, 16);
  otherPort = ntohs(address.sin_port);
}

int32_t zqSocket::Read(uint8_t* bytes, int32_t n) {
  return static_cast<int32_t>(recv(handle, bytes, static_cast<size_t>(n), MSG_DONTWAIT));
}

int32_t zqSocket::Write(const uint8_t* bytes, int32_t n) {
  // A peer that has gone must not raise SIGPIPE in the runner.
  int32_t sent = 0;
  while (sent < n) {
    const ssize_t r = ::send(handle, bytes + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking handle with a full send queue: wait for room, at
        // most the write time-out.
        pollfd p{handle, POLLOUT, 0};
        if (poll(&p, 1, writeTimeout > 0 ? writeTimeout : 120) > 0) continue;
      }
      return sent > 0 ? sent : -1;
    }
    sent += static_cast<int32_t>(r);
  }
  return sent;
}

int32_t zqSocket::ReadFrom(uint8_t* bytes, int32_t n) {
  sockaddr_in from{};
  socklen_t size = sizeof from;
  const ssize_t r = recvfrom(handle, bytes, static_cast<size_t>(n), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &size);
  if (r > 0) {
    inet_ntop(AF_INET, &from.sin_addr, address, 16);
    port = otherPort = ntohs(from.sin_port);
  }
  return static_cast<int32_t>(r);
}

// --- Receiving -------------------------------------------------------------------

PacketCut zqSocket::Unpack(const uint8_t** pos, const uint8_t** end, const uint8_t** packet, int32_t* length) {
  PacketCutOptions options;
  options.stream = SocketType_IsStream(kind);
  options.raw = raw;
  options.loginReply = server != nullptr && state == SOCKET_STATE_WAIT_LOGIN;
  const PacketCut cut = PacketCutter_Next(&cutter, options, pos, end, packet, length);
  if (cut == PacketCut::kMalformed)
    DebugConsole_Printf(
        "WARNING: Discarding malformed data on socket %d - are you mixing raw/non-raw network APIs?\n", socketId);
  return cut;
}

void zqSocket::DeliverPacket(int32_t length, const uint8_t* bytes, int32_t messageType) {
  if (g_debug) HexDump("RCV : ", bytes, length);
  const int32_t buffer = Buffer_New(length, 0, 1);
  IBuffer* b = Buffer_FromIndex(buffer);
  if (b == nullptr) return;
  if (length > 0) std::memcpy(b->m_pData, bytes, static_cast<size_t>(length));
  b->m_usedSize = length;
  Network_PostDataEvent(socketId, buffer, length, address, port, messageType);
}

namespace {

// Hands each packet of the bytes on: to the server when one asked, else as
// a data event.
void HandOn(zqSocket* s, zqServer* server, const uint8_t* bytes, int32_t n, int32_t messageType) {
  if (server != nullptr)
    server->OnClientData(s, bytes, n, messageType);
  else
    s->DeliverPacket(n, bytes, messageType);
}

void CutAndHandOn(zqSocket* s, zqServer* server, const uint8_t* pos, const uint8_t* end, int32_t messageType) {
  const uint8_t* packet = nullptr;
  int32_t length = 0;
  while (s->Unpack(&pos, &end, &packet, &length) == PacketCut::kPacket) {
    HandOn(s, server, packet, length, messageType);
    // The server may have freed the connection (a failed login).
    if (server != nullptr && s->state == SOCKET_STATE_CLOSED) return;
  }
}

}  // namespace

bool zqSocket::ReceiveStream(zqServer* owner) {
  if (SocketType_IsWebSocket(kind) && server == nullptr) {
    if (!wsClient) return false;
    std::vector<uint8_t> message;
    bool text = false;
    bool any = false;
    while (wsClient->Receive(&message, &text)) {
      any = true;
      const uint8_t* pos = message.data();
      const uint8_t* end = pos + message.size();
      const uint8_t* packet = nullptr;
      int32_t length = 0;
      if (Unpack(&pos, &end, &packet, &length) == PacketCut::kPacket)
        DeliverPacket(length, packet, text ? 2 : 1);
      else
        DebugConsole_Printf("Got a WebSocket message, but UnpackFKR() didn't like it, dropping!\n");
    }
    return any;
  }
  int32_t waiting = BytesAvailable();
  if (waiting == 0) return false;
  if (receive.empty()) receive.resize(4 * 1024);
  size_t used = 0;
  for (;;) {
    waiting = BytesAvailable();
    if (waiting == 0) break;
    const size_t free = receive.size() - used;
    if (static_cast<size_t>(waiting) > free) receive.resize(receive.size() + (waiting - free) + 16 * 1024);
    const int32_t r = Read(receive.data() + used, waiting);
    if (r <= 0) break;
    used += static_cast<size_t>(r);
    if (r == waiting) break;
  }
  if (used == 0) return false;
  const uint8_t* pos = receive.data();
  const uint8_t* end = pos + used;
  if (server != nullptr && state == SOCKET_STATE_WAIT_UPGRADE) {
    HandOn(this, owner, pos, static_cast<int32_t>(used), -1);
    return true;
  }
  if (wsReader) {
    wsReader->Append(pos, used);
    WebSocketReader::Item item;
    for (;;) {
      const WebSocketReader::Result r = wsReader->Next(&item);
      if (r == WebSocketReader::Result::kNeedMore) break;
      if (r == WebSocketReader::Result::kPing) {
        SendWebSocketControl(WS_OP_PONG, item.data, static_cast<int32_t>(item.size));
        continue;
      }
      if (r == WebSocketReader::Result::kPong) continue;
      if (r == WebSocketReader::Result::kClose) {
        if (item.size == 0)
          DebugConsole_Printf("Socket(%d): Connection closed, no error.\n", socketId);
        else
          DebugConsole_Printf("Socket(%d): Connection closed, error code %d.\n", socketId, item.closeCode);
        break;
      }
      if (r == WebSocketReader::Result::kError) {
        DebugConsole_Printf("Socket(%d): Unreadable WebSocket data (%s)\n", socketId, item.error);
        break;
      }
      CutAndHandOn(this, owner, item.data, item.data + item.size, item.text ? 2 : 1);
      if (state == SOCKET_STATE_CLOSED) break;
    }
    return true;
  }
  CutAndHandOn(this, owner, pos, end, -1);
  return true;
}

void zqSocket::ReceiveUDP() {
  if (receive.empty()) receive.resize(64 * 1024);
  for (;;) {
    const int32_t waiting = BytesAvailable();
    if (waiting == 0) break;
    if (static_cast<size_t>(waiting) > receive.size()) receive.resize(receive.size() + 32 * 1024);
    const int32_t n = ReadFrom(receive.data(), static_cast<int32_t>(receive.size()));
    if (n <= 0) break;
    const uint8_t* pos = receive.data();
    const uint8_t* end = pos + n;
    if (reliableUdp) {
      int32_t payloadLength = 0;
      if (!Rely_Global().ProcessIncoming(socketId, pos, n, address, port, &pos, &payloadLength)) continue;
      end = pos + payloadLength;
    }
    const uint8_t* packet = nullptr;
    int32_t length = 0;
    if (Unpack(&pos, &end, &packet, &length) == PacketCut::kPacket)
      DeliverPacket(length, packet, -1);
    else
      DebugConsole_Printf("Got a UDP packet, but UnpackFKR() didn't like it, dropping!\n");
  }
}

// --- Sending -------------------------------------------------------------------------

int32_t zqSocket::SendPacket(const uint8_t* payload, int32_t n) {
  if (g_debug) HexDump("WRI : ", payload, n);
  send.resize(static_cast<size_t>(n) + kPacketHeaderSize);
  PutWord(send.data(), kPacketMagic);
  PutWord(send.data() + 4, kPacketHeaderSize);
  PutWord(send.data() + 8, static_cast<uint32_t>(n));
  if (n > 0) std::memcpy(send.data() + kPacketHeaderSize, payload, static_cast<size_t>(n));
  return Write(send.data(), n + static_cast<int32_t>(kPacketHeaderSize));
}

int32_t zqSocket::SendDatagram(const char* to, int32_t toPort, const uint8_t* payload, int32_t n, bool withHeader) {
  const int32_t header = withHeader ? static_cast<int32_t>(kPacketHeaderSize) : 0;
  send.resize(static_cast<size_t>(n + header));
  if (withHeader) {
    PutWord(send.data(), kPacketMagic);
    PutWord(send.data() + 4, kPacketHeaderSize);
    PutWord(send.data() + 8, static_cast<uint32_t>(n));
  }
  if (n > 0) std::memcpy(send.data() + header, payload, static_cast<size_t>(n));
  const int32_t r = SendTo(to, toPort, send.data(), n + header);
  return r < 0 ? r : n + header;
}

int32_t zqSocket::SendTo(const char* to, int32_t toPort, const uint8_t* bytes, int32_t n) {
  sockaddr_in address;
  if (!Socket_ResolveAddress(to, &address)) return -1;
  address.sin_port = htons(static_cast<uint16_t>(toPort));
  if (handle < 0 && CreateHandle() != 0) return -2;
  const ssize_t r = sendto(handle, bytes, static_cast<size_t>(n), MSG_NOSIGNAL,
                           reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (r < 0) {
    Socket_LogError(errno);
    return -2;
  }
  return r < n ? -3 : 0;
}

int32_t zqSocket::SendBroadcast(int32_t toPort, const uint8_t* bytes, int32_t n) {
  if (broadcastHandle < 0) {
    broadcastHandle = socket(AF_INET, SOCK_DGRAM, 0);
    if (broadcastHandle < 0) return -1;
    const int on = 1;
    setsockopt(broadcastHandle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  address.sin_port = htons(static_cast<uint16_t>(toPort));
  const ssize_t r = sendto(broadcastHandle, bytes, static_cast<size_t>(n), MSG_NOSIGNAL,
                           reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (r < 0) {
    Socket_LogError(errno);
    return -2;
  }
  return r < n ? -3 : 0;
}

int32_t zqSocket::SendWebSocket(const uint8_t* payload, int32_t n, bool withHeader, bool text) {
  if (server == nullptr && !wsClient) return -1;
  std::vector<uint8_t> body;
  if (withHeader) {
    body.resize(kPacketHeaderSize);
    PutWord(body.data(), kPacketMagic);
    PutWord(body.data() + 4, kPacketHeaderSize);
    PutWord(body.data() + 8, static_cast<uint32_t>(n));
  }
  body.insert(body.end(), payload, payload + n);
  if (server == nullptr) return wsClient->Send(body.data(), static_cast<int32_t>(body.size()), text) >= 0 ? n : -1;
  size_t capacity = send.size();
  if (!WebSocket_WriteFrame(send.data(), &capacity, body.data(), body.size(), text)) {
    send.resize(capacity);
    WebSocket_WriteFrame(send.data(), &capacity, body.data(), body.size(), text);
  }
  return Write(send.data(), static_cast<int32_t>(capacity)) == static_cast<int32_t>(capacity) ? n : -1;
}

bool zqSocket::SendWebSocketControl(uint8_t opcode, const uint8_t* payload, int32_t n) {
  std::vector<uint8_t> frame;
  WebSocket_AppendFrame(&frame, opcode, true, payload, static_cast<size_t>(n));
  return Write(frame.data(), static_cast<int32_t>(frame.size())) == static_cast<int32_t>(frame.size());
}
