// The network built-ins the way a game reaches them: the runner started on a
// written data file with the network family installed as the process entry
// does, built-ins called by name through the registry, and the networking
// events delivered by the frame to an object's async event.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../world/run/headless_start.h"
#include "datafile/writer.h"
#include "runner/world/run/listener_game.h"
#include "runner/core/main_thread.h"
#include "runner/net/network_builtins.h"
#include "runner/script/builtins.h"
#include "runner/script/script.h"
#include "runner/script/script_api.h"
#include "runner/script/test_support.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/world/events/event_types.h"
#include "runner/world/stages/stages.h"

namespace fs = std::filesystem;

namespace {

zq::Value Call(const char* name, std::vector<zq::Value> args = {}) {
  return zqtest::CallBuiltinByName(name, std::move(args));
}

// What the object's networking event saw in async_load.
struct NetEvent {
  std::map<std::string, double> n;
  std::string data;
};
std::vector<NetEvent> g_events;
void OnNetworking(CInstance*, CInstance*) {
  const int32_t map = Async_LoadValue();
  NetEvent e;
  for (const char* key : {"type", "id", "socket", "size", "port", "succeeded"}) {
    zq::Value v = Call("ds_map_find_value", {map, zq::Value(key)});
    if (v.Kind() == KIND_NUMBER) e.n[key] = v.Real();
  }
  if (e.n.count("size") != 0) {
    const int32_t buffer = Call("ds_map_find_value", {map, zq::Value("buffer")}).Int();
    if (IBuffer* b = Buffer_FromIndex(buffer))
      e.data.assign(reinterpret_cast<const char*>(b->m_pData), static_cast<size_t>(e.n["size"]));
  }
  g_events.push_back(e);
}
constexpr const char* kEventName = "fkl_Object_oNet_Other_68";

// A loopback port free at the time of asking.
int32_t FreePort(int type) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

class NetworkStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    MainThread::Claim();
    ScriptTable_Build(nullptr);
    if (ScriptTable_Find(kEventName) < 0) {
      ScriptTable_Register(kEventName, &OnNetworking);
      const char* error = nullptr;
      ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
    }
    char pattern[] = "/tmp/zq_network_startup_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    zqdata::DataFile file = zqtest::ListenerGame("zq_network_startup", "oNet", "rNet", EVENT_OTHER, EVENT_ASYNC_NETWORKING);
    std::string error;
    ASSERT_TRUE(file.WriteFile((folder / "game.win").string(), &error)) << error;
    g_events.clear();
    Runner_AddInstaller(&Network_Install);
    zqtest::StartRunnerHeadless((folder / "game.win").string(), {}, &preInitDone);
    Run_SetFrameWaitEnabled(false);
  }
  void TearDown() override {
    zqtest::StopRunner(preInitDone);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // Runs frames until an event of that type reached the object (bounded).
  const NetEvent* FramesUntil(double type, int socket) {
    for (int frame = 0; frame < 2000; ++frame) {
      for (const NetEvent& e : g_events)
        if (e.n.count("type") != 0 && e.n.at("type") == type && e.n.at("id") == socket) return &e;
      MainLoop_Tick();
      usleep(1000);
    }
    return nullptr;
  }
  static int32_t BufferWith(const std::string& text) {
    const int32_t buffer = Call("buffer_create", {64, 1, 1}).Int();
    for (char c : text) Call("buffer_write", {buffer, 1, static_cast<unsigned char>(c)});  // u8
    return buffer;
  }

  fs::path folder;
  bool preInitDone = false;
};

TEST_F(NetworkStartup, ReliableUdpCarriesPacketsWithoutTheirReliableHeader) {
  const int32_t port = FreePort(SOCK_DGRAM);
  const int32_t receiver = Call("network_create_socket_ext", {1, port}).Int();
  const int32_t sender = Call("network_create_socket", {1}).Int();
  ASSERT_GE(receiver, 0);
  ASSERT_GE(sender, 0);
  Call("network_set_config", {2, receiver});
  Call("network_set_config", {2, sender});
  const int32_t buffer = BufferWith("hello");
  EXPECT_EQ(Call("network_send_udp", {sender, zq::Value("127.0.0.1"), port, buffer, 5}).Real(), 5.0);
  const NetEvent* data = FramesUntil(3, receiver);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->data, "hello");
  // With reliable mode off at the receiver, the next packet shows its
  // 12-byte reliable header in front of the payload.
  g_events.clear();
  Call("network_set_config", {3, receiver});
  EXPECT_EQ(Call("network_send_udp", {sender, zq::Value("127.0.0.1"), port, buffer, 5}).Real(), 5.0);
  data = FramesUntil(3, receiver);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->data.size(), 17u);
  EXPECT_EQ(data->data[4], 1);  // a data packet
  EXPECT_EQ(data->data.substr(12), "hello");
}

TEST_F(NetworkStartup, WebSocketSocketConnectsToAWebSocketServerAndExchangesPackets) {
  const int32_t port = FreePort(SOCK_STREAM);
  const int32_t server = Call("network_create_server", {6, port, 4}).Int();
  ASSERT_GE(server, 0);
  const int32_t client = Call("network_create_socket", {6}).Int();
  ASSERT_GE(client, 0);
  // A blocking connect with the framed handshake, over the WebSocket client.
  EXPECT_EQ(Call("network_connect", {client, zq::Value("ws://127.0.0.1/"), port}).Real(), 0.0);
  const NetEvent* connected = FramesUntil(1, server);
  ASSERT_NE(connected, nullptr);
  const int32_t accepted = static_cast<int32_t>(connected->n.at("socket"));

  const int32_t out = BufferWith("ping!");
  EXPECT_EQ(Call("network_send_packet", {client, out, 5}).Real(), 5.0);
  const NetEvent* atServer = FramesUntil(3, accepted);
  ASSERT_NE(atServer, nullptr);
  EXPECT_EQ(atServer->data, "ping!");
  const int32_t back = BufferWith("pong!!");
  EXPECT_EQ(Call("network_send_packet", {accepted, back, 6}).Real(), 6.0);
  const NetEvent* atClient = FramesUntil(3, client);
  ASSERT_NE(atClient, nullptr);
  EXPECT_EQ(atClient->data, "pong!!");
}

TEST_F(NetworkStartup, BuiltinsRefuseMisuse) {
  const int32_t udp = Call("network_create_socket", {1}).Int();
  const int32_t server = Call("network_create_server", {0, FreePort(SOCK_STREAM), 2}).Int();
  ASSERT_GE(udp, 0);
  ASSERT_GE(server, 0);
  const int32_t buffer = BufferWith("x");
  EXPECT_STREQ(Call("network_resolve", {zq::Value("localhost")}).Text(), "127.0.0.1");
  struct Row {
    const char* name;
    std::vector<zq::Value> args;
    double result;  // when no error is expected
    const char* error;
  } rows[] = {
      {"network_send_udp", {900, zq::Value("127.0.0.1"), 9, buffer, 1}, -1, nullptr},  // a free slot
      {"network_send_udp", {udp, zq::Value("127.0.0.1"), 9, 12345, 1}, -1, nullptr},    // no such buffer
      {"network_send_packet", {udp + 500, buffer, 1}, -1, nullptr},
      {"network_create_socket", {2}, -1, "Error: Bluetooth not yet implemented"},
      {"network_set_config", {9, udp}, -1, "network_set_config : unknown parameter"},
      {"network_set_config", {2, server}, 0, "unable to enable reliable UDP on a server it must be a socket"},
      {"network_set_config", {3, server}, 0, "unable to disable reliable UDP on a server it must be a socket"},
      {"network_create_server", {0, 1, 0}, -1, "Maximum number of clients for server cannot be less than 1"},
      {"network_connect", {-1, zq::Value("127.0.0.1"), 1}, -1, "Illegal socket index"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.error == nullptr) {
      EXPECT_EQ(Call(row.name, row.args).Real(), row.result);
      continue;
    }
    const std::string error = zqtest::ExpectScriptError([&] { Call(row.name, row.args); });
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
  }
  // network_destroy frees the slot for the next socket.
  Call("network_destroy", {udp});
  EXPECT_EQ(Call("network_create_socket", {1}).Int(), udp);
}

}  // namespace
