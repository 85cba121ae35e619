// The client's connect: TCP connects by name or address, WebSocket opens, the
// three-message handshake of framed sockets, and the per-frame advance of
// connects that did not wait.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runner/core/console.h"
#include "runner/core/timing.h"
#include "runner/net/socket.h"
#include "runner/net/socket_table.h"

WebSocketClientFactory Socket_WebSocketClientFactory();

namespace {

uint32_t Word(const uint8_t* at) {
  return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
}
void PutWord(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool TimedOut(int64_t start) {
  const int64_t limitUs = int64_t{Socket_ConnectConfig().timeoutMs} * 1000;
  return Timing_Microseconds() - start > limitUs;
}

}  // namespace

SocketConnectConfig& Socket_ConnectConfig() {
  static SocketConnectConfig config;
  return config;
}

int32_t zqSocket::ConnectTCP(const char* host, int32_t toPort) {
  sockaddr_in to;
  if (!Socket_ResolveAddress(host, &to)) return -1;
  to.sin_port = htons(static_cast<uint16_t>(toPort));
  inet_ntop(AF_INET, &to.sin_addr, address, 16);
  port = toPort;
  if (CreateHandle() != 0) return -1;
  const int on = 1;
  setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  linger l{};
  l.l_onoff = 1;
  if (setsockopt(handle, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0)
    DebugConsole_Printf("Error (0x%08x): Could not set socket option\n", errno);
  const int flags = fcntl(handle, F_GETFL, 0);
  if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0)
    DebugConsole_Printf("ioctlsocket failed with error: %ld\n", static_cast<long>(errno));
  if (connect(handle, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    DebugConsole_Printf("Error (0x%8x): Could not set socket option\n", errno);
    CloseSocket();
    return -1;
  }
  if (Socket_ConnectConfig().nonBlocking) {
    tcpConnectPending = true;
    connectStart = Timing_Microseconds();
    return 0;
  }
  pollfd p{handle, POLLIN | POLLOUT, 0};
  const int ready = poll(&p, 1, Socket_ConnectConfig().timeoutMs);
  if (ready > 0) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
      fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
      return 0;
    }
    DebugConsole_Printf("Socket error connecting\n");
  } else {
    DebugConsole_Printf("Socket timeout connecting\n");
  }
  CloseSocket();
  return -1;
}

int32_t zqSocket::ConnectWrap(const char* url, int32_t toPort, bool handshake) {
  if (SocketType_IsWebSocket(kind)) {
    wsUrl.assign(url, url + std::strlen(url) + 1);
    if (toPort != 0) port = toPort;
  }
  handshakeWanted = handshake;
  connectStart = Timing_Microseconds();
  int32_t result = 0;
  if (SocketType_IsWebSocket(kind)) {
    WebSocketClientFactory factory = Socket_WebSocketClientFactory();
    WebSocketClientLink* client =
        factory != nullptr
            ? factory(socketId, url, toPort, wsProtocol.empty() ? nullptr : wsProtocol.data(), kind == eSocketType_wss)
            : nullptr;
    if (client == nullptr) {
      DebugConsole_Printf("Unable to parse WebSocket URL '%s'\n", url);
      return -1;
    }
    wsClient.reset(client);
    wsOpenPending = true;
  } else {
    result = ConnectTCP(url, toPort);
  }
  if (result != 0) {
    DebugConsole_Printf("Socket ConnectWrap failed error:%d\n", result);
    return result > 0 ? -1 : result;
  }
  if (Socket_ConnectConfig().nonBlocking) {
    DebugConsole_Printf("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                        handshakeWanted ? 1 : 0, socketId);
    return 0;
  }
  if (SocketType_IsWebSocket(kind)) {
    DebugConsole_Printf("Socket(%d): Waiting for synchronous connection to %s to complete...\n", socketId, url);
    int32_t open = 0;
    while (open == 0) {
      if (TimedOut(connectStart)) break;
      open = wsClient->WaitForConnection(50);
      Socket_ServiceServers();
    }
    wsOpenPending = false;
    if (open != 1) {
      wsClient.reset();
      return -1;
    }
  }
  if (handshakeWanted) {
    handshakeStep = 0;
    int32_t step = ProcessFKRHandshake();
    while (step == 1) {
      Socket_ServiceServers();
      step = ProcessFKRHandshake();
    }
    if (step == 0) {
      wsClient.reset();
      wsOpenPending = false;
      CloseSocket();
      return -1;
    }
  }
  DebugConsole_Printf("Socket(%d): Synchronous connection completed\n", socketId);
  return 0;
}

int32_t zqSocket::ReadExact(uint8_t* bytes, int32_t n) {
  if (SocketType_IsWebSocket(kind) && server == nullptr) {
    if (!wsClient) return 0;
    std::vector<uint8_t> message;
    bool text = false;
    if (!wsClient->Receive(&message, &text)) return 1;
    if (static_cast<int32_t>(message.size()) != n) return 0;
    std::memcpy(bytes, message.data(), static_cast<size_t>(n));
    return 2;
  }
  if (handle < 0) return 0;
  if (BytesAvailable() < n) {
    // A peer that closed before sending everything fails at once.
    pollfd p{handle, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0 && BytesAvailable() < n) return 0;
    return 1;
  }
  return Read(bytes, n) == n ? 2 : 0;
}

int32_t zqSocket::ProcessFKRHandshake() {
  switch (handshakeStep) {
    case 0:
      handshakeStart = Timing_Microseconds();
      if (!handshakeWanted) {
        DebugConsole_Printf("ProcessFKRHandshake shouldn't happen %d\n", socketId);
        return 2;
      }
      DebugConsole_Printf("Starting FKR handshake for socket(%d) at t=%lld\n", socketId,
                          static_cast<long long>(handshakeStart));
      handshakeStep = 1;
      return 1;
    case 1: {
      uint8_t greeting[kHandshakeGreetingSize];
      const int32_t r = ReadExact(greeting, kHandshakeGreetingSize);
      if (r == 1) {
        if (!TimedOut(handshakeStart)) return 1;
        DebugConsole_Printf("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n", socketId,
                            static_cast<long long>(handshakeStart), static_cast<long long>(Timing_Microseconds()));
        return 0;
      }
      if (r == 0 || std::memcmp(greeting, kHandshakeGreeting, kHandshakeGreetingSize) != 0) {
        DebugConsole_Printf("Socket(%d): Handshake step 1 failed (format mismatch).\n", socketId);
        return 0;
      }
      uint8_t login[kLoginSize] = {};
      PutWord(login, kLoginSignature1);
      PutWord(login + 4, kLoginSignature2);
      PutWord(login + 8, kLoginSize);
      if (SocketType_IsWebSocket(kind))
        SendWebSocket(login, kLoginSize, false, false);
      else
        Write(login, kLoginSize);
      DebugConsole_Printf("Socket(%d): Handshake step 1 completed.\n", socketId);
      handshakeStart = Timing_Microseconds();
      handshakeStep = 3;
      return 1;
    }
    case 3: {
      uint8_t ack[kAckSize];
      const int32_t r = ReadExact(ack, kAckSize);
      if (r == 1) {
        if (!TimedOut(handshakeStart)) return 1;
        DebugConsole_Printf("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n", socketId,
                            static_cast<long long>(handshakeStart), static_cast<long long>(Timing_Microseconds()));
        return 0;
      }
      if (r == 2 && Word(ack) == kAckSignature1 && Word(ack + 4) == kAckSignature2 && Word(ack + 8) == kAckSize) {
        DebugConsole_Printf("ProcessFKRHandshakeData2 returning true %d\n", socketId);
        DebugConsole_Printf("Socket(%d): Handshake completed.\n", socketId);
        return 2;
      }
      if (r == 2)
        DebugConsole_Printf("ProcessFKRHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n", static_cast<int32_t>(Word(ack)),
                            static_cast<int32_t>(Word(ack + 4)), static_cast<int32_t>(Word(ack + 8)));
      DebugConsole_Printf("Socket(%d): Handshake step 2 failed (format mismatch).\n", socketId);
      return 0;
    }
    default:
      return 1;
  }
}

void zqSocket::ProcessConnect() {
  if (tcpConnectPending) {
    const int32_t c = CheckConnected();
    if (c == 0 && !TimedOut(connectStart)) return;
    tcpConnectPending = false;
    if (c == 1) {
      const int flags = fcntl(handle, F_GETFL, 0);
      if (flags >= 0) fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
      if (handshakeWanted) {
        handshakeStep = 0;
        handshakePending = true;
      } else {
        Network_PostConnectResult(socketId, true, address, port);
      }
    } else {
      if (c == 0)
        DebugConsole_Printf("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", socketId,
                            static_cast<long long>(connectStart), static_cast<long long>(Timing_Microseconds()));
      CloseSocket();
      Network_PostConnectResult(socketId, false, address, port);
    }
  }
  if (wsOpenPending && wsClient) {
    const int32_t open = wsClient->PollConnection();
    if (open == 0 && TimedOut(connectStart)) {
      DebugConsole_Printf("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n", socketId,
                          static_cast<long long>(connectStart), static_cast<long long>(Timing_Microseconds()));
      wsClient.reset();
      wsOpenPending = false;
      Network_PostConnectResult(socketId, false, address, port);
    } else if (open == 1) {
      wsOpenPending = false;
      if (handshakeWanted) {
        handshakeStep = 0;
        handshakePending = true;
      } else {
        Network_PostConnectResult(socketId, true, address, port);
      }
    } else if (open < 0) {
      wsClient.reset();
      wsOpenPending = false;
      Network_PostConnectResult(socketId, false, address, port);
    }
  }
  if (handshakePending) {
    const int32_t step = ProcessFKRHandshake();
    if (step == 0) {
      wsClient.reset();
      wsOpenPending = false;
      CloseSocket();
      handshakePending = false;
      Network_PostConnectResult(socketId, false, address, port);
    } else if (step == 2) {
      handshakePending = false;
      Network_PostConnectResult(socketId, true, address, port);
    }
  }
}
