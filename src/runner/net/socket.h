// The socket object behind every network handle of the scripts: the POSIX
// socket layer it stands on, the 12-byte packet header of framed sockets,
// cutting received bytes into packets, the receive and send paths, and the
// client's connect and handshake.
//
// Everything here runs under the socket lock (Socket_Mutex), on the main
// thread; the socket table (socket_table.h) owns the objects.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "runner/net/websocket_frame.h"

class Mutex;
class zqServer;

// Kinds of socket and server (the scripts' network_socket_* values).
enum eSocketType : int32_t {
  eSocketType_tcp = 0,
  eSocketType_udp = 1,
  eSocketType_bluetooth = 2,
  eSocketType_tcp_unbound = 3,
  eSocketType_tcp_datagram = 4,
  eSocketType_tcp_datagram2 = 5,
  eSocketType_ws = 6,
  eSocketType_wss = 7,
};
bool SocketType_IsStream(int32_t kind);  // 0, 3, 6, 7
bool SocketType_IsWebSocket(int32_t kind);  // 6, 7

// Packet header of framed sockets: three little-endian 32-bit words.
constexpr uint32_t kPacketMagic = 0xDEADC0DE;
constexpr uint32_t kPacketHeaderSize = 12;
// Debugger packets: magic, 44, then the total length, header included.
constexpr uint32_t kDebugPacketMagic = 0xBE11C0DE;
constexpr uint32_t kDebugPacketHeaderWord = 44;
// The longest packet accepted from a peer; a header announcing more is
// malformed data, refused before anything is allocated for it.
constexpr uint32_t kPacketMaxPayload = 16u * 1024u * 1024u;

// Connection states.
enum SocketState : int32_t {
  SOCKET_STATE_NEW = 0,
  SOCKET_STATE_WAIT_LOGIN = 1,  // server side: greeting sent
  SOCKET_STATE_CONNECTED = 2,
  SOCKET_STATE_CLOSED = 3,
  SOCKET_STATE_WAIT_UPGRADE = 4,  // server side: waiting for the HTTP upgrade
};

// The connect handshake's messages.
constexpr char kHandshakeGreeting[] = "FK:Lantor-Connect";  // sent with its zero byte: 18 bytes
constexpr int32_t kHandshakeGreetingSize = 18;
constexpr char kHandshakeRefusal[] = "FK:BYE";  // 6 bytes, no zero byte
constexpr uint32_t kLoginSignature1 = 0x4C4B5121;
constexpr uint32_t kLoginSignature2 = 0x6E49676F;
constexpr uint32_t kLoginSize = 16;
constexpr uint32_t kAckSignature1 = 0x4B434121;
constexpr uint32_t kAckSignature2 = 0x6B4F2121;
constexpr uint32_t kAckSize = 12;

// A WebSocket client behind a kind-6 or kind-7 socket. The client itself
// lives in its own file; the socket only needs these operations.
class WebSocketClientLink {
 public:
  virtual ~WebSocketClientLink() = default;
  // 0 still opening, 1 open, -1 failed.
  virtual int32_t PollConnection() = 0;
  // Waits up to ms for the open to finish; the result as PollConnection.
  virtual int32_t WaitForConnection(int32_t ms) = 0;
  // The next complete message, if any.
  virtual bool Receive(std::vector<uint8_t>* message, bool* text) = 0;
  // n on success, else -1.
  virtual int32_t Send(const uint8_t* bytes, int32_t n, bool text) = 0;
};
// Makes the client of a socket (id, URL, port, sub-protocol or null, TLS).
using WebSocketClientFactory = WebSocketClientLink* (*)(int32_t socketId, const char* url, int32_t port,
                                                         const char* protocol, bool secure);
void Socket_SetWebSocketClientFactory(WebSocketClientFactory factory);

// --- POSIX layer --------------------------------------------------------------
// The socket lock ("SocketMutex"): the table, every socket and server.
Mutex& Socket_Mutex();
// "localhost" gives 127.0.0.1; a dotted text is used as it is; any other
// name is looked up (first IPv4 answer). False when it cannot be resolved.
bool Socket_ResolveAddress(const char* text, sockaddr_in* out);
// The dotted text (up to 15 characters) into out[16]; false when unresolved.
bool Socket_ResolveToText(const char* text, char out[16]);
void Socket_LogError(int error);
// The network debug flag (-networkdebug): hex dumps of packets sent and read.
void Socket_SetDebug(bool on);

// Packet cutting state kept between reads: the bytes of an incomplete
// packet. Independent of any handle so it can be fed from anywhere.
struct PacketCutter {
  std::vector<uint8_t> leftover;
  std::vector<uint8_t> combined;  // scratch: leftover + the new bytes
};
enum class PacketCut {
  kPacket,     // *packet / *length hold the next packet
  kNone,       // nothing (more) complete
  kMalformed,  // stream bytes that are not framed: dropped
};
struct PacketCutOptions {
  bool stream = true;     // stream kinds keep incomplete tails; datagrams pass whole
  bool raw = false;       // raw stream: all bytes are one packet
  bool loginReply = false;  // a server connection waiting for the 16-byte login
};
// Takes the next packet from [*pos, end). On the first call of a read pass,
// any leftover is joined in front of the new bytes (pos/end move to the
// joined copy). Returns kPacket and advances *pos past it.
PacketCut PacketCutter_Next(PacketCutter* cutter, const PacketCutOptions& options, const uint8_t** pos,
                            const uint8_t** end, const uint8_t** packet, int32_t* length);

// --- The socket object -----------------------------------------------------
class zqSocket {
 public:
  explicit zqSocket(int32_t kind);
  // An accepted connection of a server (its handle and the server).
  zqSocket(int32_t handle, int32_t kind, zqServer* server);
  ~zqSocket();
  zqSocket(const zqSocket&) = delete;
  zqSocket& operator=(const zqSocket&) = delete;

  // Handles and options. Each returns 0 or a negative failure.
  int32_t CreateHandle();
  int32_t OpenForServer();
  int32_t Bind(int32_t port);
  int32_t Listen(int32_t backlog);
  int32_t Accept();  // a new handle, or -1
  int32_t SetTimeouts(int32_t readMs, int32_t writeMs);
  int32_t SetHardClose();
  void CloseSocket();
  int32_t BytesAvailable() const;
  int32_t CheckConnected();  // 0 not yet, -1 failed, 1 connected
  void GetPeerAddress();
  int32_t Read(uint8_t* bytes, int32_t n);
  int32_t Write(const uint8_t* bytes, int32_t n);
  int32_t ReadFrom(uint8_t* bytes, int32_t n);

  // Receiving.
  bool ReceiveStream(zqServer* server);
  void ReceiveUDP();
  void DeliverPacket(int32_t length, const uint8_t* bytes, int32_t messageType);

  // Sending.
  int32_t SendPacket(const uint8_t* payload, int32_t n);
  int32_t SendDatagram(const char* address, int32_t port, const uint8_t* payload, int32_t n, bool withHeader);
  int32_t SendTo(const char* address, int32_t port, const uint8_t* bytes, int32_t n);
  int32_t SendBroadcast(int32_t port, const uint8_t* bytes, int32_t n);
  int32_t SendWebSocket(const uint8_t* payload, int32_t n, bool withHeader, bool text);
  // A control frame (pong, close) on a server's WebSocket connection.
  bool SendWebSocketControl(uint8_t opcode, const uint8_t* payload, int32_t n);

  // Connecting (the client's side of the handshake).
  int32_t ConnectTCP(const char* host, int32_t port);
  int32_t ConnectWrap(const char* url, int32_t port, bool handshake);
  int32_t ProcessFKRHandshake();  // 0 failed, 1 in progress, 2 done
  int32_t ReadExact(uint8_t* bytes, int32_t n);  // 2 read, 1 not yet, 0 wrong size
  void ProcessConnect();
  bool ConnectPending() const { return tcpConnectPending || wsOpenPending || handshakePending; }

  // Cuts received bytes with this socket's rules.
  PacketCut Unpack(const uint8_t** pos, const uint8_t** end, const uint8_t** packet, int32_t* length);

  int32_t handle = -1;
  int32_t broadcastHandle = -1;
  int32_t kind = 0;
  sockaddr_in peer{};
  int32_t state = SOCKET_STATE_NEW;
  bool debuggerLink = false;
  bool tcpConnectPending = false;
  bool wsOpenPending = false;
  bool handshakeWanted = false;
  bool handshakePending = false;
  bool reliableUdp = false;
  bool raw = false;
  int32_t handshakeStep = 0;
  int64_t handshakeStart = 0;
  int64_t connectStart = 0;
  std::vector<uint8_t> receive;  // only grows
  std::vector<uint8_t> send;
  PacketCutter cutter;
  std::unique_ptr<WebSocketReader> wsReader;  // a kind-6 server's connection
  int32_t socketId = -1;
  char address[64] = {0};
  int32_t port = 0;
  int32_t otherPort = 0;
  int32_t readTimeout = 120;
  int32_t writeTimeout = 120;
  std::vector<char> wsProtocol;  // zero-terminated when set
  std::vector<char> wsUrl;
  std::unique_ptr<WebSocketClientLink> wsClient;
  zqServer* server = nullptr;  // the server that accepted it (not owned)
};

// The connect settings of network_set_config: the time-out of every connect
// and handshake (ms) and whether connects return at once.
struct SocketConnectConfig {
  int32_t timeoutMs = 50000;
  bool nonBlocking = false;
};
SocketConnectConfig& Socket_ConnectConfig();

// Services the program's own servers while a blocking connect waits; the
// socket table installs it.
void Socket_ServiceServers();
