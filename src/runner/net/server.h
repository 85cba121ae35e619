// The server behind network_create_server: it listens, accepts up to a
// maximum of clients, runs the server's half of the connect handshake,
// upgrades HTTP requests to WebSocket connections (kind 6) and reports
// connects, disconnects and packets as networking events.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class zqSocket;

constexpr int32_t kServerMaxClients = 1014;

class zqServer {
 public:
  explicit zqServer(bool raw);
  ~zqServer();
  zqServer(const zqServer&) = delete;
  zqServer& operator=(const zqServer&) = delete;

  // 0, or a negative failure.
  int32_t Start(int32_t kind, int32_t port, int32_t maxClients, bool debugger = false);
  void Process();
  void OnClientData(zqSocket* connection, const uint8_t* bytes, int32_t n, int32_t messageType);
  // Whether the connection was a client; the count goes down when it was.
  bool RemoveClient(zqSocket* connection);
  bool HasClient(const zqSocket* connection) const;
  void Destroy();

  std::unique_ptr<zqSocket> listener;
  std::vector<zqSocket*> clients;  // the listener first
  std::vector<uint8_t> receive;    // datagram servers
  int32_t socketId = -1;
  bool raw = false;
  bool debugger = false;
  int32_t kind = 0;
  int32_t maxClients = kServerMaxClients;
  int32_t clientCount = 0;

 private:
  void ProcessStream();
  void ProcessDatagram();
  void AcceptOne();
  void UpgradeWebSocket(zqSocket* connection, const uint8_t* request, int32_t n);
  void FailConnection(zqSocket* connection);
  void DeleteFailed();

  // Connections refused during a service pass: out of the table at once,
  // deleted when the pass no longer reads them.
  std::vector<zqSocket*> failed_;
};

// The accept value of a WebSocket key: base64 of the SHA-1 of the key and
// the protocol's fixed text.
void WebSocket_AcceptValue(const char* key, size_t keyLength, char out[29]);
