// The live-wallpaper settings and link: a definition becomes the config
// struct, updates and resets merge into it, faults are script errors that
// keep the previous config, and the link pings, splits what it reads into
// messages and answers "connected" over loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/core/timing.h"
#include "runner/net/wallpaper_config.h"
#include "runner/net/wallpaper_link.h"
#include "runner/script/exception.h"
#include "runner/script/js_object.h"
#include "runner/script/rvalue.h"
#include "runner/script/test_support.h"
#include "runner/stdlib/json/json.h"

namespace {

// A JSON text in one spelling: members sorted by name, numbers as %g (the
// struct's member order is its hash order, and numbers print as doubles).
std::string CanonOf(json_object* node) {
  char number[64];
  switch (json_object_get_type(node)) {
    case json_type_object: {
      std::vector<std::pair<std::string, std::string>> members;
      json_object_object_foreach(node, key, value) members.emplace_back(key, CanonOf(value));
      std::sort(members.begin(), members.end());
      std::string out = "{";
      for (const auto& [key, value] : members) out += (out.size() > 1 ? "," : "") + ("\"" + key + "\":") + value;
      return out + "}";
    }
    case json_type_array: {
      std::string out = "[";
      for (size_t i = 0; i < json_object_array_length(node); ++i)
        out += (i > 0 ? "," : "") + CanonOf(json_object_array_get_idx(node, i));
      return out + "]";
    }
    case json_type_double:
    case json_type_int:
      std::snprintf(number, sizeof number, "%g", json_object_get_double(node));
      return number;
    default: return json_object_to_json_string_ext(node, JSON_C_TO_STRING_PLAIN);
  }
}

std::string Canon(const std::string& text) {
  json_object* tree = json_tokener_parse(text.c_str());
  std::string out = tree != nullptr ? CanonOf(tree) : "<not json: " + text + ">";
  json_object_put(tree);
  return out;
}

std::vector<std::string> g_sent;

int32_t Capture(const char* text, int32_t length) {
  g_sent.emplace_back(text, static_cast<size_t>(length));
  return length + 4;
}

struct WallpaperTest : ScriptRuntimeFixture {
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    JSObject_InstallHooks();
    g_sent.clear();
    Wallpaper_ResetState();
    Wallpaper_SetSender(&Capture);
  }
  void TearDown() override {
    NetworkManager::Destroy();
    Wallpaper_ResetState();
    Timing_SetClockSource(nullptr);
    ScriptRuntimeFixture::TearDown();
  }
  static void SetConfigFromJson(const char* json) {
    RValue definition{};
    ASSERT_TRUE(Json_TextToValue(json, &definition));
    try {
      Wallpaper_SetConfig(&definition);
    } catch (...) {
      RValue_Free(&definition);
      throw;
    }
    RValue_Free(&definition);
  }
  // The config as JSON text, for whole-value comparisons.
  static std::string ConfigJson() {
    RValue config{};
    if (!Wallpaper_GetConfig(&config)) return "<none>";
    json_object* tree = Json_FromValue(&config);
    std::string text = Json_ToText(tree, 0);
    json_object_put(tree);
    RValue_Free(&config);
    return Canon(text);
  }
};

constexpr char kDefinition[] =
    R"([{"type":"slider","name":"speed","value":3},
        {"type":"checkbox","name":"rain","value":true},
        {"type":"text","name":"title","value":"dusk"},
        {"type":"section","name":"sky","children":[{"type":"colour","name":"tint","value":7}]},
        {"type":"section","name":"empty"},
        {"type":"slider","name":"unnamed"}])";

TEST_F(WallpaperTest, DefinitionBuildsTheConfigAndSendsBothMessages) {
  EXPECT_FALSE(Wallpaper_GetConfig(nullptr));
  SetConfigFromJson(kDefinition);
  // The bool item is stored as the number 1; a section without children and
  // an item without a value add nothing.
  EXPECT_EQ(ConfigJson(), Canon(R"({"speed":3,"rain":1,"title":"dusk","sky":{"tint":7}})"));
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0].rfind(R"({"type":"config_definition","value":[)", 0), 0u) << g_sent[0];
  EXPECT_EQ(Canon(g_sent[1]), Canon(R"({"type":"config","value":{"speed":3,"rain":1,"title":"dusk","sky":{"tint":7}}})"));
}

TEST_F(WallpaperTest, UpdatesMergeAndResetRestoresTheDefinedValues) {
  SetConfigFromJson(kDefinition);
  g_sent.clear();
  Wallpaper_HandleMessage(R"({"type":"config_update","value":{"speed":9,"added":"x","sky":{"tint":2}}})");
  EXPECT_EQ(ConfigJson(), Canon(R"({"speed":9,"rain":1,"title":"dusk","sky":{"tint":2},"added":"x"})"));
  EXPECT_TRUE(g_sent.empty());  // an update is not echoed

  // A nested update of a member that is not a struct stops the merge quietly.
  Wallpaper_HandleMessage(R"({"type":"config_update","value":{"speed":{"deep":1}}})");
  EXPECT_EQ(ConfigJson(), Canon(R"({"speed":9,"rain":1,"title":"dusk","sky":{"tint":2},"added":"x"})"));

  Wallpaper_HandleMessage(R"({"type":"config_reset"})");
  EXPECT_EQ(ConfigJson(), Canon(R"({"speed":3,"rain":1,"title":"dusk","sky":{"tint":7},"added":"x"})"));
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(Canon(g_sent[0]),
            Canon(R"({"type":"config","value":{"speed":3,"rain":1,"title":"dusk","sky":{"tint":7},"added":"x"}})"));

  // Unknown types and messages without a string type change nothing.
  Wallpaper_HandleMessage(R"({"type":"mystery","value":{"speed":1}})");
  Wallpaper_HandleMessage(R"({"value":{"speed":1}})");
  EXPECT_EQ(ConfigJson(), Canon(R"({"speed":3,"rain":1,"title":"dusk","sky":{"tint":7},"added":"x"})"));
}

TEST_F(WallpaperTest, FaultsAreScriptErrorsAndKeepThePreviousConfig) {
  SetConfigFromJson(R"([{"type":"slider","name":"speed","value":3}])");
  const std::string before = ConfigJson();
  const char* faulty[] = {
      R"({"not":"an array"})",
      R"([1])",
      R"([{"type":"section","name":"s","children":5}])",
      R"([{"type":"slider","name":"list","value":[1,2]}])",
  };
  for (const char* definition : faulty) {
    EXPECT_THROW(SetConfigFromJson(definition), ZQFKLException) << definition;
    EXPECT_EQ(ConfigJson(), before) << definition;
  }
  EXPECT_THROW(Wallpaper_HandleMessage("not json"), ZQFKLException);
  EXPECT_THROW(Wallpaper_HandleMessage("[1,2]"), ZQFKLException);
  EXPECT_THROW(Wallpaper_HandleMessage(R"({"type":"config_update","value":3})"), ZQFKLException);
  EXPECT_EQ(ConfigJson(), before);
}

int64_t g_now = 0;

std::vector<uint8_t> Framed(const std::string& text) {
  std::vector<uint8_t> out(4 + text.size());
  const auto n = static_cast<int32_t>(text.size());
  std::memcpy(out.data(), &n, 4);
  std::memcpy(out.data() + 4, text.data(), text.size());
  return out;
}

// Reads from fd until want bytes arrived (bounded).
std::string ReadBytes(int fd, size_t want) {
  std::string got;
  for (int i = 0; i < 500 && got.size() < want; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char piece[4096];
    const ssize_t n = recv(fd, piece, sizeof piece, 0);
    if (n <= 0) break;
    got.append(piece, static_cast<size_t>(n));
  }
  return got;
}

TEST_F(WallpaperTest, LinkPingsSplitsMessagesAndAnswersConnected) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size);

  g_now = 1000000;
  Timing_SetClockSource([] { return g_now; });
  SetConfigFromJson(R"([{"type":"slider","name":"speed","value":3}])");
  NetworkManager::Create(ntohs(addr.sin_port));
  NetworkManager* link = NetworkManager::GetInstance();
  ASSERT_NE(link, nullptr);
  const int companion = accept(listener, nullptr, nullptr);
  ASSERT_GE(companion, 0);

  // No ping before the clock passes 10 s; then exactly the 20 ping bytes.
  link->Process();
  g_now = WALLPAPER_PING_PERIOD;
  link->Process();
  const std::string ping = ReadBytes(companion, 20);
  const std::vector<uint8_t> expected = Framed(R"({"type": "ping"})");
  EXPECT_EQ(ping, std::string(expected.begin(), expected.end()));

  // Two messages in one write, then a length that runs past the read.
  std::vector<uint8_t> both = Framed(R"({"type":"config_update","value":{"speed":5}})");
  const std::vector<uint8_t> connected = Framed(R"({"type":"connected","value":{"extra":1}})");
  both.insert(both.end(), connected.begin(), connected.end());
  const std::vector<uint8_t> cut = {200, 0, 0, 0, '{'};
  both.insert(both.end(), cut.begin(), cut.end());
  ASSERT_EQ(send(companion, both.data(), both.size(), 0), static_cast<ssize_t>(both.size()));
  for (int i = 0; i < 200 && ConfigJson().find("extra") == std::string::npos; ++i) {
    link->Process();
    usleep(5000);
  }
  EXPECT_EQ(ConfigJson(), Canon(R"({"speed":5,"extra":1})"));
  // "connected" answers with the definition and the config.
  const std::string reply = ReadBytes(companion, 60);
  EXPECT_NE(reply.find(R"({"type":"config_definition")"), std::string::npos) << reply;
  close(companion);
  close(listener);
}

}  // namespace
