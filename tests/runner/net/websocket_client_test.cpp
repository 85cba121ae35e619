// The WebSocket client: URL parsing, and the upgrade and message exchange
// against a tiny server the test runs by hand on loopback.
#include "runner/net/websocket_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/net/server.h"

namespace {

std::string g_console;
void Capture(const char* text) { g_console += text; }

TEST(WebSocketUrl, ParsesSchemesPortsAndPaths) {
  struct Case {
    const char* url;
    bool secureDefault;
    bool ok;
    int32_t scheme, port;
    const char* host;
    const char* path;
  } cases[] = {
      {"ws://example.org", false, true, 0, 80, "example.org", "/"},
      {"wss://example.org:9000/game?room=2", false, true, 1, 9000, "example.org", "/game?room=2"},
      {"127.0.0.1:8080/chat", false, true, 0, 8080, "127.0.0.1", "/chat"},
      {"localhost", true, true, 1, 443, "localhost", "/"},
      {"http://example.org", false, false, 0, 0, "", ""},
      {"ws://example.org:", false, false, 0, 0, "", ""},
      {"ws://example.org:70000", false, false, 0, 0, "", ""},
      {"ws://:80/", false, false, 0, 0, "", ""},
      {"ws://host:80x", false, false, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    WebSocketURL url;
    std::string error;
    ASSERT_EQ(WebSocketURL_Parse(c.url, c.secureDefault, &url, &error), c.ok) << c.url;
    if (!c.ok) {
      EXPECT_EQ(error, std::string("Invalid WebSocket URL '") + c.url + "'");
      continue;
    }
    EXPECT_EQ(url.scheme, c.scheme) << c.url;
    EXPECT_EQ(url.port, c.port) << c.url;
    EXPECT_EQ(url.host, c.host) << c.url;
    EXPECT_EQ(url.path, c.path) << c.url;
  }
}

// One connection accepted on 127.0.0.1; every wait is bounded and runs the
// client's pump between polls, since client and server share this thread.
class TinyServer {
 public:
  TinyServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~TinyServer() {
    if (connection_ >= 0) close(connection_);
    close(listener_);
  }
  int32_t Port() const { return port_; }

  bool Accept() {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    connection_ = accept(listener_, nullptr, nullptr);
    return connection_ >= 0;
  }
  // Reads until the text holds the marker (bounded to 5 s).
  bool ReadUntil(const std::string& marker, const std::function<void()>& pump) {
    for (int i = 0; i < 500 && received_.find(marker) == std::string::npos; ++i) {
      pump();
      pollfd p{connection_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char chunk[4096];
      const ssize_t r = recv(connection_, chunk, sizeof chunk, 0);
      if (r <= 0) return false;
      received_.append(chunk, static_cast<size_t>(r));
    }
    return received_.find(marker) != std::string::npos;
  }
  // The next frame the client sent, with its header (bounded to 5 s).
  bool ReadFrame(WebSocketFrameHeader* header, std::string* payload, const std::function<void()>& pump) {
    for (int i = 0; i < 500; ++i) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(received_.data());
      if (WebSocket_ParseHeader(bytes, received_.size(), 1 << 20, header) == WebSocketParse::kOk &&
          received_.size() >= header->headerLength + header->payloadLength) {
        std::string body = received_.substr(header->headerLength, header->payloadLength);
        if (header->masked) WebSocket_Mask(reinterpret_cast<uint8_t*>(body.data()), body.size(), header->mask);
        *payload = body;
        received_.erase(0, header->headerLength + header->payloadLength);
        return true;
      }
      pump();
      pollfd p{connection_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char chunk[4096];
      const ssize_t r = recv(connection_, chunk, sizeof chunk, 0);
      if (r <= 0) return false;
      received_.append(chunk, static_cast<size_t>(r));
    }
    return false;
  }
  void Write(const std::string& bytes) { ASSERT_EQ(send(connection_, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
  void WriteFrame(uint8_t opcode, bool fin, const std::string& payload) {
    std::vector<uint8_t> frame;
    WebSocket_AppendFrame(&frame, opcode, fin, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    Write(std::string(frame.begin(), frame.end()));
  }
  std::string TakeReceived() {
    std::string all;
    all.swap(received_);
    return all;
  }
  void CloseConnection() {
    close(connection_);
    connection_ = -1;
  }

 private:
  int listener_ = -1;
  int connection_ = -1;
  int32_t port_ = 0;
  std::string received_;
};

std::string HeaderOf(const std::string& head, const std::string& name) {
  const size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t start = at + name.size() + 4;
  return head.substr(start, head.find("\r\n", start) - start);
}

std::string AcceptFor(const std::string& key) {
  char accept[29];
  WebSocket_AcceptValue(key.data(), key.size(), accept);
  return accept;
}

class WebSocketClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_console.clear();
    Console_Settings().textHook = Capture;
  }
  void TearDown() override { Console_Settings().textHook = nullptr; }

  // Opens a client on the server and reads its upgrade request.
  std::unique_ptr<WebSocketClient> Open(const char* protocol, std::string* request) {
    WebSocketURL url;
    url.host = "127.0.0.1";
    url.port = server.Port();
    url.path = "/chat";
    auto client = std::make_unique<WebSocketClient>(3, url, protocol, ByteStream_ConnectTcp("127.0.0.1", url.port));
    EXPECT_TRUE(server.Accept());
    WebSocketClient* raw = client.get();
    EXPECT_TRUE(server.ReadUntil("\r\n\r\n", [raw] { raw->PollConnection(); }));
    *request = server.TakeReceived();
    return client;
  }
  std::function<void()> PumpOf(WebSocketClient* client) {
    return [client] {
      std::vector<uint8_t> m;
      bool t = false;
      client->PollConnection();
      client->Receive(&m, &t);
    };
  }

  TinyServer server;
};

TEST_F(WebSocketClientTest, UpgradesThenExchangesMessagesJoinsFragmentsAndAnswersPings) {
  std::string request;
  auto client = Open("chat.v1", &request);
  EXPECT_EQ(request.rfind("GET /chat HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_EQ(HeaderOf(request, "Upgrade"), "websocket");
  EXPECT_EQ(HeaderOf(request, "Sec-WebSocket-Version"), "13");
  EXPECT_EQ(HeaderOf(request, "Sec-WebSocket-Protocol"), "chat.v1");
  const std::string key = HeaderOf(request, "Sec-WebSocket-Key");
  ASSERT_EQ(key.size(), 24u);
  EXPECT_EQ(client->PollConnection(), 0);  // no reply yet

  // The reply and a first message arrive in one write.
  std::vector<uint8_t> first;
  WebSocket_AppendFrame(&first, WS_OP_BINARY, true, reinterpret_cast<const uint8_t*>("early"), 5);
  server.Write("HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " + AcceptFor(key) + "\r\n\r\n" + std::string(first.begin(), first.end()));
  ASSERT_EQ(client->WaitForConnection(5000), 1);
  EXPECT_NE(g_console.find("Socket(3): WebSocket connection established\n"), std::string::npos);

  std::vector<uint8_t> message;
  bool text = true;
  ASSERT_TRUE(client->Receive(&message, &text));
  EXPECT_EQ(std::string(message.begin(), message.end()), "early");
  EXPECT_FALSE(text);

  // A client's frames are masked, with the opcode its caller asked for.
  ASSERT_EQ(client->Send(reinterpret_cast<const uint8_t*>("hello"), 5, false), 5);
  ASSERT_EQ(client->Send(reinterpret_cast<const uint8_t*>("words"), 5, true), 5);
  WebSocketFrameHeader header;
  std::string payload;
  ASSERT_TRUE(server.ReadFrame(&header, &payload, [] {}));
  EXPECT_TRUE(header.masked);
  EXPECT_EQ(header.opcode, WS_OP_BINARY);
  EXPECT_EQ(payload, "hello");
  ASSERT_TRUE(server.ReadFrame(&header, &payload, [] {}));
  EXPECT_EQ(header.opcode, WS_OP_TEXT);
  EXPECT_EQ(payload, "words");

  // A fragmented text message with a ping between its pieces.
  server.WriteFrame(WS_OP_TEXT, false, "Hel");
  server.WriteFrame(WS_OP_PING, true, "p1");
  server.WriteFrame(WS_OP_CONTINUATION, true, "lo");
  bool got = false;
  for (int i = 0; i < 500 && !got; ++i) {
    got = client->Receive(&message, &text);
    if (!got) usleep(10000);
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(message.begin(), message.end()), "Hello");
  EXPECT_TRUE(text);
  ASSERT_TRUE(server.ReadFrame(&header, &payload, PumpOf(client.get())));
  EXPECT_EQ(header.opcode, WS_OP_PONG);
  EXPECT_EQ(payload, "p1");

  // The server's close ends the client, which answers it.
  server.WriteFrame(WS_OP_CLOSE, true, std::string("\x03\xe8", 2));
  for (int i = 0; i < 500 && !client->IsClosed(); ++i) {
    client->Receive(&message, &text);
    if (!client->IsClosed()) usleep(10000);
  }
  ASSERT_TRUE(client->IsClosed());
  EXPECT_NE(g_console.find("Socket(3) - Lost connection to 127.0.0.1\n"), std::string::npos);
  ASSERT_TRUE(server.ReadFrame(&header, &payload, [] {}));
  EXPECT_EQ(header.opcode, WS_OP_CLOSE);
  EXPECT_EQ(client->Send(reinterpret_cast<const uint8_t*>("late"), 4, false), -1);
  EXPECT_NE(g_console.find("Attempted to send packet on closed WebSocket\n"), std::string::npos);
}

TEST_F(WebSocketClientTest, RefusedOrForgedUpgradeFails) {
  {
    std::string request;
    auto client = Open(nullptr, &request);
    EXPECT_EQ(HeaderOf(request, "Sec-WebSocket-Protocol"), "");
    server.Write("HTTP/1.1 404 Not Found\r\nContent-Length: 15\r\n\r\nno such\r\nroom\r\n");
    EXPECT_EQ(client->WaitForConnection(5000), -1);
    EXPECT_NE(g_console.find("Socket(3): Bad HTTP response code from server (404)\n"), std::string::npos);
    EXPECT_NE(g_console.find("Socket(3): no such\nSocket(3): room\n"), std::string::npos) << g_console;
    EXPECT_EQ(client->Send(reinterpret_cast<const uint8_t*>("x"), 1, false), -1);
    server.CloseConnection();
  }
  {
    std::string request;
    auto client = Open(nullptr, &request);
    server.Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: " + AcceptFor("not the key") + "\r\n\r\n");
    EXPECT_EQ(client->WaitForConnection(5000), -1);
    EXPECT_NE(g_console.find("Socket(3): WebSocket upgrade failed"), std::string::npos);
  }
}

TEST_F(WebSocketClientTest, FactoryRefusesBadUrlsAndFailsWithoutAServer) {
  EXPECT_EQ(WebSocketClient_Create(1, "http://x", 0, nullptr, false), nullptr);
  // A port held by a socket that does not listen refuses the connect.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string url = "ws://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  std::unique_ptr<WebSocketClientLink> client(WebSocketClient_Create(1, url.c_str(), 0, nullptr, false));
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->WaitForConnection(5000), -1);
  EXPECT_NE(g_console.find("Socket(1): WebSocket connection failed\n"), std::string::npos);
  close(holder);
  std::unique_ptr<WebSocketClientLink> secure(WebSocketClient_Create(2, "ws://127.0.0.1/", 0, nullptr, true));
  EXPECT_NE(g_console.find("is insecure - upgrading to wss://"), std::string::npos);
  EXPECT_EQ(secure->PollConnection(), -1);
}

}  // namespace
