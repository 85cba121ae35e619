// Sockets and servers on the loopback interface: the framed handshake, packet
// cutting across reads, the WebSocket upgrade with fragments and pings, and a
// load test of many clients. Events are watched through the event hook.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "runner/core/mutex.h"
#include "runner/net/server.h"
#include "runner/net/socket.h"
#include "runner/net/socket_table.h"
#include "runner/script/rvalue.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"

namespace {

struct Event {
  std::map<std::string, double> numbers;
  std::string ip;
  std::string data;
};
std::vector<Event> g_events;

void Record(int32_t map, int32_t buffer) {
  Event e;
  {
    std::lock_guard<Mutex> lock(Ds_Mutex());
    CDS_Map* m = DsMap_Get(map);
    for (const char* key : {"type", "id", "socket", "size", "succeeded", "message_type", "port"}) {
      RValue k;
      k.kind = KIND_UNDEFINED;
      RValue_InitString(&k, key);
      if (DsPair* p = m->Find(&k); p != nullptr && p->value.Kind() == KIND_NUMBER) e.numbers[key] = p->value.val;
      RValue_Free(&k);
    }
  }
  DsMap_DestroyIndex(map);
  if (IBuffer* b = Buffer_FromIndex(buffer)) {
    e.data.assign(reinterpret_cast<const char*>(b->m_pData), static_cast<size_t>(b->m_usedSize));
    Buffer_Destroy(buffer);
  }
  g_events.push_back(e);
}

int32_t CountType(int32_t type) {
  int32_t n = 0;
  for (const Event& e : g_events) n += e.numbers.count("type") && e.numbers.at("type") == type;
  return n;
}

// Runs the frame service until the condition holds (or a generous deadline).
template <typename Done>
bool PumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Socket_ProcessAll();
    poll(nullptr, 0, 1);
  }
  return true;
}

std::vector<uint8_t> Framed(const std::string& payload) {
  std::vector<uint8_t> out(12 + payload.size());
  const uint32_t words[3] = {kPacketMagic, kPacketHeaderSize, static_cast<uint32_t>(payload.size())};
  for (int w = 0; w < 3; ++w)
    for (int b = 0; b < 4; ++b) out[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
  std::memcpy(out.data() + 12, payload.data(), payload.size());
  return out;
}

// A plain POSIX client of the tests' own, outside the socket layer.
struct PeerSocket {
  int fd = -1;
  explicit PeerSocket(int32_t port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  }
  ~PeerSocket() { close(fd); }
  void Send(const void* bytes, size_t n) { ASSERT_EQ(send(fd, bytes, n, MSG_NOSIGNAL), static_cast<ssize_t>(n)); }
  void Send(const std::string& s) { Send(s.data(), s.size()); }
  // Reads exactly n bytes, servicing the sockets meanwhile.
  std::string Read(size_t n) {
    std::string got;
    PumpUntil([&] {
      char chunk[4096];
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        const ssize_t r = recv(fd, chunk, std::min(sizeof chunk, n - got.size()), 0);
        if (r > 0) got.append(chunk, static_cast<size_t>(r));
      }
      return got.size() >= n;
    });
    return got;
  }
};

class SocketLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    SocketTable_Clear();
    Network_EventHooks().queue = &Record;
    Socket_ConnectConfig() = SocketConnectConfig{};
  }
  void TearDown() override {
    Socket_FreeAll();
    Network_EventHooks() = NetworkEventHooks{};
  }
  // A server on a free loopback port: its slot and port.
  int32_t StartServer(int32_t kind, bool raw, int32_t maxClients, int32_t* port) {
    for (int32_t p = 40000 + (getpid() % 2000) * 10; p < 65000; p += 7) {
      const int32_t index = SocketTable_AllocSlot();
      auto* server = new zqServer(raw);
      server->socketId = index;
      SocketTable_Slot(index)->server = server;
      if (server->Start(kind, p, maxClients) == 0) {
        *port = p;
        return index;
      }
      FreeSocket(index);
    }
    return -1;
  }
  int32_t NewClient(int32_t kind) {
    const int32_t index = SocketTable_AllocSlot();
    auto* socket = new zqSocket(kind);
    socket->socketId = index;
    socket->receive.resize(64 * 1024);
    SocketTable_Slot(index)->socket = socket;
    return index;
  }
};

TEST_F(SocketLoopback, FramedHandshakeThenPacketsCutAcrossAndWithinReads) {
  int32_t port = 0;
  const int32_t server = StartServer(eSocketType_tcp, false, 4, &port);
  ASSERT_GE(server, 0);
  const int32_t client = NewClient(eSocketType_tcp);
  zqSocket* socket = SocketTable_Slot(client)->socket;
  // A blocking connect succeeds because the server is serviced while it waits.
  ASSERT_EQ(socket->ConnectWrap("127.0.0.1", port, true), 0);
  ASSERT_TRUE(PumpUntil([] { return CountType(NETWORK_EVENT_CONNECT) == 1; }));
  const Event connect = g_events.back();
  EXPECT_EQ(connect.numbers.at("id"), server);
  const int32_t accepted = static_cast<int32_t>(connect.numbers.at("socket"));
  EXPECT_NE(accepted, client);

  // One packet written in three pieces gives one event after the last.
  const std::vector<uint8_t> one = Framed("split packet payload");
  g_events.clear();
  socket->Write(one.data(), 5);
  for (int i = 0; i < 20; ++i) Socket_ProcessAll();
  socket->Write(one.data() + 5, 10);
  for (int i = 0; i < 20; ++i) Socket_ProcessAll();
  EXPECT_EQ(CountType(NETWORK_EVENT_DATA), 0);
  socket->Write(one.data() + 15, static_cast<int32_t>(one.size() - 15));
  ASSERT_TRUE(PumpUntil([] { return CountType(NETWORK_EVENT_DATA) == 1; }));
  EXPECT_EQ(g_events.back().data, "split packet payload");
  EXPECT_EQ(g_events.back().numbers.at("id"), accepted);

  // Two packets in one write give two events, in order; so do the server's
  // replies to the client.
  std::vector<uint8_t> two = Framed("first");
  const std::vector<uint8_t> second = Framed("");
  two.insert(two.end(), second.begin(), second.end());
  g_events.clear();
  socket->Write(two.data(), static_cast<int32_t>(two.size()));
  ASSERT_TRUE(PumpUntil([] { return CountType(NETWORK_EVENT_DATA) == 2; }));
  EXPECT_EQ(g_events[0].data, "first");
  EXPECT_EQ(g_events[1].data, "");

  g_events.clear();
  SocketTable_Slot(accepted)->socket->SendPacket(reinterpret_cast<const uint8_t*>("back"), 4);
  ASSERT_TRUE(PumpUntil([] { return CountType(NETWORK_EVENT_DATA) == 1; }));
  EXPECT_EQ(g_events.back().data, "back");
  EXPECT_EQ(g_events.back().numbers.at("id"), client);

  // Closing the client gives the server's disconnect event and frees the slot.
  g_events.clear();
  FreeSocket(client);
  ASSERT_TRUE(PumpUntil([] { return CountType(NETWORK_EVENT_DISCONNECT) == 1; }));
  EXPECT_FALSE(SocketTable_Slot(accepted)->inUse);
}

TEST_F(SocketLoopback, AsyncConnectReportsOnceAndBadPeersAreRefused) {
  int32_t port = 0;
  ASSERT_GE(StartServer(eSocketType_tcp, false, 1, &port), 0);
  Socket_ConnectConfig().nonBlocking = true;
  const int32_t client = NewClient(eSocketType_tcp);
  ASSERT_EQ(SocketTable_Slot(client)->socket->ConnectWrap("localhost", port, true), 0);
  ASSERT_TRUE(PumpUntil([] { return CountType(NETWORK_EVENT_CONNECT_RESULT) == 1; }));
  for (int i = 0; i < 20; ++i) Socket_ProcessAll();
  EXPECT_EQ(CountType(NETWORK_EVENT_CONNECT_RESULT), 1);
  for (const Event& e : g_events)
    if (e.numbers.at("type") == NETWORK_EVENT_CONNECT_RESULT) EXPECT_EQ(e.numbers.at("succeeded"), 1.0);

  // The server is full: the next peer is refused with the refusal text.
  PeerSocket full(port);
  EXPECT_EQ(full.Read(6), "FK:BYE");

  // A wrong login frees the connection with no event.
  FreeSocket(client);
  ASSERT_TRUE(PumpUntil([] { return CountType(NETWORK_EVENT_DISCONNECT) == 1; }));
  g_events.clear();
  PeerSocket bad(port);
  EXPECT_EQ(bad.Read(kHandshakeGreetingSize), std::string(kHandshakeGreeting, kHandshakeGreetingSize));
  bad.Send(std::string(16, 'x'));
  PumpUntil([&] {
    char c;
    return recv(bad.fd, &c, 1, MSG_DONTWAIT) == 0;
  });
  EXPECT_TRUE(g_events.empty());
}

TEST_F(SocketLoopback, WebSocketUpgradeFragmentsAndPing) {
  int32_t port = 0;
  ASSERT_GE(StartServer(eSocketType_ws, true, 4, &port), 0);
  PeerSocket peer(port);
  peer.Send(
      "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  const std::string reply =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  EXPECT_EQ(peer.Read(reply.size()), reply);
  ASSERT_TRUE(PumpUntil([] { return CountType(NETWORK_EVENT_CONNECT) == 1; }));

  const uint8_t key[4] = {1, 2, 3, 4};
  std::vector<uint8_t> frames;
  WebSocket_AppendFrame(&frames, WS_OP_TEXT, false, reinterpret_cast<const uint8_t*>("one "), 4, key);
  WebSocket_AppendFrame(&frames, WS_OP_PING, true, reinterpret_cast<const uint8_t*>("abc"), 3, key);
  WebSocket_AppendFrame(&frames, WS_OP_CONTINUATION, false, reinterpret_cast<const uint8_t*>("two "), 4, key);
  WebSocket_AppendFrame(&frames, WS_OP_CONTINUATION, true, reinterpret_cast<const uint8_t*>("three"), 5, key);
  peer.Send(frames.data(), frames.size());
  EXPECT_EQ(peer.Read(5), std::string("\x8A\x03" "abc", 5));
  ASSERT_TRUE(PumpUntil([] { return CountType(NETWORK_EVENT_DATA) == 1; }));
  EXPECT_EQ(g_events.back().data, "one two three");
  EXPECT_EQ(g_events.back().numbers.at("message_type"), 2.0);
}

TEST_F(SocketLoopback, UpgradeWithoutKeyIsRefused) {
  int32_t port = 0;
  ASSERT_GE(StartServer(eSocketType_ws, true, 4, &port), 0);
  PeerSocket peer(port);
  peer.Send("GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
  PumpUntil([&] {
    char c;
    return recv(peer.fd, &c, 1, MSG_DONTWAIT) == 0;
  });
  EXPECT_EQ(CountType(NETWORK_EVENT_CONNECT), 0);
}

TEST_F(SocketLoopback, ManyClientsEachDeliverEveryPacketOnceInOrder) {
  constexpr int kClients = 32;
  constexpr int kPackets = 1000;
  int32_t port = 0;
  ASSERT_GE(StartServer(eSocketType_tcp, false, kClients, &port), 0);
  std::vector<int32_t> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(NewClient(eSocketType_tcp));
    ASSERT_EQ(SocketTable_Slot(clients.back())->socket->ConnectWrap("127.0.0.1", port, true), 0);
  }
  ASSERT_TRUE(PumpUntil([] { return CountType(NETWORK_EVENT_CONNECT) == kClients; }));
  std::map<int32_t, int32_t> clientOfAccepted;
  for (const Event& e : g_events) clientOfAccepted[static_cast<int32_t>(e.numbers.at("socket"))] = 0;
  g_events.clear();
  g_events.reserve(kClients * kPackets);

  const auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < kPackets; ++p) {
    for (int c = 0; c < kClients; ++c) {
      char text[32];
      const int n = std::snprintf(text, sizeof text, "%d:%d", c, p);
      ASSERT_EQ(SocketTable_Slot(clients[c])->socket->SendPacket(reinterpret_cast<const uint8_t*>(text), n), n + 12);
    }
    if (p % 50 == 0) Socket_ProcessAll();
  }
  ASSERT_TRUE(PumpUntil([] { return g_events.size() >= size_t{kClients} * kPackets; }));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d packets in %.3f s: %.0f packets/s\n", kClients * kPackets, seconds, kClients * kPackets / seconds);

  EXPECT_EQ(g_events.size(), size_t{kClients} * kPackets);
  std::map<int32_t, int32_t> next;  // client -> next packet number
  std::map<int32_t, int32_t> senderOf;  // accepted slot -> client
  for (const Event& e : g_events) {
    int c = -1;
    int p = -1;
    ASSERT_EQ(std::sscanf(e.data.c_str(), "%d:%d", &c, &p), 2);
    const int32_t id = static_cast<int32_t>(e.numbers.at("id"));
    auto [it, fresh] = senderOf.emplace(id, c);
    EXPECT_EQ(it->second, c) << "one connection carried two clients";
    EXPECT_EQ(p, next[c]) << "client " << c;
    next[c] = p + 1;
  }
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(next[c], kPackets);
}

}  // namespace
