// The server: listening, accepting and refusing clients, the server's half
// of the handshake, the WebSocket upgrade and the datagram service.
#include "runner/net/server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "runner/core/console.h"
#include "runner/core/mutex.h"
#include "runner/net/socket.h"
#include "runner/net/socket_table.h"
#include "runner/stdlib/buffer/base64.h"
#include "runner/stdlib/buffer/digest.h"

namespace {

constexpr int32_t kClientListSize = 1024;
constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// An upgrade request longer than this is refused rather than buffered.
constexpr int32_t kMaxUpgradeRequest = 16 * 1024;

uint32_t Word(const uint8_t* at) {
  return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
}
void PutWord(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void SendGreeting(zqSocket* connection, bool asWebSocket) {
  const auto* greeting = reinterpret_cast<const uint8_t*>(kHandshakeGreeting);
  if (asWebSocket) {
    connection->SendWebSocket(greeting, kHandshakeGreetingSize, false, false);
  } else if (connection->Write(greeting, kHandshakeGreetingSize) < kHandshakeGreetingSize) {
    connection->server->RemoveClient(connection);
    DebugConsole_Printf("send error");
  }
}

}  // namespace

void WebSocket_AcceptValue(const char* key, size_t keyLength, char out[29]) {
  Sha1State sha;
  Sha1_Init(&sha);
  Sha1_Update(&sha, reinterpret_cast<const uint8_t*>(key), keyLength);
  Sha1_Update(&sha, reinterpret_cast<const uint8_t*>(kWebSocketGuid), sizeof kWebSocketGuid - 1);
  uint32_t words[5];
  Sha1_Final(&sha, words);
  uint8_t digest[20];
  for (int w = 0; w < 5; ++w)
    for (int b = 0; b < 4; ++b) digest[w * 4 + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
  Base64_Encode(digest, 20, out, 29);
}

zqServer::zqServer(bool isRaw) : raw(isRaw) { receive.resize(64 * 1024); }

zqServer::~zqServer() { Destroy(); }

void zqServer::Destroy() {
  DeleteFailed();
  listener.reset();
  clients.clear();
  receive.clear();
}

bool zqServer::HasClient(const zqSocket* connection) const {
  return std::find(clients.begin() + (clients.empty() ? 0 : 1), clients.end(), connection) != clients.end();
}

bool zqServer::RemoveClient(zqSocket* connection) {
  auto it = std::find(clients.begin() + (clients.empty() ? 0 : 1), clients.end(), connection);
  if (it == clients.end()) return false;
  clients.erase(it);
  --clientCount;
  return true;
}

int32_t zqServer::Start(int32_t k, int32_t atPort, int32_t most, bool isDebugger) {
  maxClients = most;
  kind = k;
  debugger = isDebugger;
  if (k == eSocketType_bluetooth || k > eSocketType_wss || k < 0) return -1;
  listener = std::make_unique<zqSocket>(k);
  listener->debuggerLink = isDebugger;
  listener->raw = raw;
  if (listener->OpenForServer() != 0 || listener->handle < 0) {
    DebugConsole_Printf("Error: Can't open main server socket\n");
    listener.reset();
    return -1;
  }
  const int32_t bound = listener->Bind(atPort);
  if (bound != 0) {
    DebugConsole_Printf("cannot bind port ");
    listener.reset();
    return bound;
  }
  if (SocketType_IsStream(k)) {
    const int32_t listening = listener->Listen(5);
    if (listening != 0) {
      DebugConsole_Printf("cannot listen on selected port");
      listener.reset();
      return listening;
    }
  }
  listener->port = atPort;
  listener->socketId = socketId;
  clients.assign(1, listener.get());
  return 0;
}

void zqServer::Process() {
  if (!listener) return;
  if (SocketType_IsStream(kind))
    ProcessStream();
  else
    ProcessDatagram();
  DeleteFailed();
}

void zqServer::ProcessDatagram() {
  pollfd p{listener->handle, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return;
  for (;;) {
    const int32_t waiting = listener->BytesAvailable();
    if (waiting == 0) break;
    if (static_cast<size_t>(waiting) > receive.size()) receive.resize(receive.size() + 32 * 1024);
    const int32_t n = listener->ReadFrom(receive.data(), static_cast<int32_t>(receive.size()));
    if (n <= 0) break;
    OnClientData(listener.get(), receive.data(), n, -1);
  }
}

void zqServer::AcceptOne() {
  const int32_t fd = listener->Accept();
  if (fd < 0) return;
  auto* connection = new zqSocket(fd, kind, this);
  connection->raw = raw;
  int32_t index = -1;
  if (clientCount < maxClients && !debugger) index = SocketTable_AllocSlot();
  if (clientCount >= maxClients || (!debugger && index < 0) ||
      static_cast<int32_t>(clients.size()) >= kClientListSize) {
    if (index >= 0) *SocketTable_Slot(index) = SocketSlot{};
    connection->GetPeerAddress();
    DebugConsole_Printf("Client Refused: %s\n", connection->address);
    if (connection->Write(reinterpret_cast<const uint8_t*>(kHandshakeRefusal), 6) < 6) DebugConsole_Printf("send error");
    delete connection;
    return;
  }
  if (debugger) {
    connection->debuggerLink = true;
  } else {
    SocketSlot* slot = SocketTable_Slot(index);
    slot->accepted = true;
    slot->socket = connection;
  }
  ++clientCount;
  clients.push_back(connection);
  connection->GetPeerAddress();
  DebugConsole_Printf("Client(%d) Connected: %s\n", index, connection->address);
  connection->port = listener->port;
  connection->socketId = index;
  if (!raw && kind != eSocketType_ws) {
    connection->state = SOCKET_STATE_WAIT_LOGIN;
    SendGreeting(connection, false);
  }
  if (kind == eSocketType_ws) {
    connection->state = SOCKET_STATE_WAIT_UPGRADE;
  } else if (raw) {
    connection->state = SOCKET_STATE_CONNECTED;
    Network_PostConnectEvent(NETWORK_EVENT_CONNECT, socketId, index, listener->port, connection->otherPort,
                             connection->address);
  }
}

void zqServer::ProcessStream() {
  std::lock_guard<Mutex> lock(Socket_Mutex());
  // The readiness wait runs over a copy: handling one entry may change the list.
  std::vector<zqSocket*> ready(clients);
  std::vector<pollfd> fds(ready.size());
  for (size_t i = 0; i < ready.size(); ++i) fds[i] = pollfd{ready[i]->handle, POLLIN, 0};
  const int count = poll(fds.data(), fds.size(), 0);
  if (count <= 0) return;
  for (size_t i = 0; i < ready.size(); ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    zqSocket* entry = ready[i];
    if (i == 0) {
      AcceptOne();
      continue;
    }
    if (!HasClient(entry)) continue;  // freed by an earlier entry's handling
    if (entry->ReceiveStream(this)) continue;
    DebugConsole_Printf("Client(%d) Disconnected: %s\n", entry->socketId, entry->address);
    const int32_t otherPort = entry->otherPort;
    const int32_t state = entry->state;
    char address[64];
    std::memcpy(address, entry->address, sizeof address);
    RemoveClient(entry);
    entry->CloseSocket();
    entry->state = SOCKET_STATE_CLOSED;
    if (entry->debuggerLink) {
      delete entry;
      continue;
    }
    const int32_t index = FreeSocket(entry);
    if (state >= SOCKET_STATE_CONNECTED)
      Network_PostConnectEvent(NETWORK_EVENT_DISCONNECT, socketId, index, listener->port, otherPort, address);
  }
  DeleteFailed();
}

void zqServer::FailConnection(zqSocket* connection) {
  RemoveClient(connection);
  connection->CloseSocket();
  connection->state = SOCKET_STATE_CLOSED;
  if (!connection->debuggerLink) SocketTable_Detach(connection);
  failed_.push_back(connection);
}

void zqServer::DeleteFailed() {
  for (zqSocket* connection : failed_) delete connection;
  failed_.clear();
}

void zqServer::OnClientData(zqSocket* connection, const uint8_t* bytes, int32_t n, int32_t messageType) {
  if (connection->state == SOCKET_STATE_WAIT_UPGRADE && connection != listener.get()) {
    UpgradeWebSocket(connection, bytes, n);
    return;
  }
  if (connection->state == SOCKET_STATE_WAIT_LOGIN && connection != listener.get()) {
    if (n >= 12 && Word(bytes) == kLoginSignature1 && Word(bytes + 4) == kLoginSignature2 &&
        Word(bytes + 8) == kLoginSize) {
      uint8_t ack[kAckSize];
      PutWord(ack, kAckSignature1);
      PutWord(ack + 4, kAckSignature2);
      PutWord(ack + 8, kAckSize);
      if (kind == eSocketType_ws)
        connection->SendWebSocket(ack, kAckSize, false, false);
      else
        connection->Write(ack, kAckSize);
      connection->state = SOCKET_STATE_CONNECTED;
      if (!connection->debuggerLink)
        Network_PostConnectEvent(NETWORK_EVENT_CONNECT, socketId, connection->socketId, listener->port,
                                 connection->otherPort, connection->address);
      return;
    }
    DebugConsole_Printf("ERROR: login failed\n");
    FailConnection(connection);
    return;
  }
  if (SocketType_IsStream(kind) && connection->state != SOCKET_STATE_CONNECTED) return;
  if (!SocketType_IsStream(kind) && n > 11 && Word(bytes) == kPacketMagic && Word(bytes + 4) == kPacketHeaderSize &&
      Word(bytes + 8) <= static_cast<uint32_t>(n) - kPacketHeaderSize) {
    // A datagram server's packets carry their header; only the payload goes on.
    const int32_t length = static_cast<int32_t>(Word(bytes + 8));
    connection->DeliverPacket(length, bytes + kPacketHeaderSize, messageType);
    return;
  }
  connection->DeliverPacket(n, bytes, messageType);
}

void zqServer::UpgradeWebSocket(zqSocket* connection, const uint8_t* request, int32_t n) {
  const int32_t id = connection->socketId;
  if (n < 4 || std::memcmp(request, "GET", 3) != 0 || n > kMaxUpgradeRequest) {
    DebugConsole_Printf("Socket(%d): WS handshake failed (%s).\n", id, "first packet isn't a HTTP request");
    DebugConsole_Printf("Request data:");
    const int32_t shown = std::min(n, 256);
    for (int32_t i = 0; i < shown; ++i)
      DebugConsole_Printf(request[i] >= 32 && request[i] <= 127 ? " %c" : " %02x", request[i]);
    DebugConsole_Printf("\n");
    FailConnection(connection);
    return;
  }
  const std::string_view text(reinterpret_cast<const char*>(request), static_cast<size_t>(n));
  std::string_view key;
  bool upgradeOk = false;
  bool connectionOk = false;
  const char* failure = nullptr;
  size_t at = 0;
  while (at < text.size() && failure == nullptr) {
    size_t eol = text.find_first_of("\r\n", at);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view line = text.substr(at, eol - at);
    at = eol;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string_view();
    if (name == "Upgrade") {
      if (value.substr(0, 9) != "websocket") failure = "'Upgrade' is not 'websocket'";
      upgradeOk = failure == nullptr;
    } else if (name == "Connection") {
      if (value.find("Upgrade") == std::string_view::npos) failure = "'Connection' does not contain 'Upgrade'";
      connectionOk = failure == nullptr;
    } else if (name == "Sec-WebSocket-Key") {
      key = value;
    }
  }
  if (failure == nullptr) {
    if (key.empty())
      failure = "'Sec-WebSocket-Key' was not sent";
    else if (!connectionOk)
      failure = "'Connection' was not sent";
    else if (!upgradeOk)
      failure = "'Upgrade' was not sent";
  }
  if (failure != nullptr) {
    DebugConsole_Printf("Socket(%d): WS handshake failed (%s).\n", id, failure);
    FailConnection(connection);
    return;
  }
  char accept[29];
  WebSocket_AcceptValue(key.data(), key.size(), accept);
  std::string reply =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
  reply += accept;
  reply += "\r\n\r\n";
  connection->Write(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int32_t>(reply.size()));
  DebugConsole_Printf("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", id);
  if (raw) {
    connection->state = SOCKET_STATE_CONNECTED;
    Network_PostConnectEvent(NETWORK_EVENT_CONNECT, socketId, id, listener->port, connection->otherPort,
                             connection->address);
  } else {
    connection->state = SOCKET_STATE_WAIT_LOGIN;
    SendGreeting(connection, true);
  }
}
