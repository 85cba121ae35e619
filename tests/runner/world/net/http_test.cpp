// HTTP requests end to end against a tiny server on 127.0.0.1 that each test
// starts on an ephemeral port: the async event and its map, the limit on
// transfers at once, refused connections, the response-size cap, and the
// request header text.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runner/core/console.h"
#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/net/http.h"
#include "runner/world/net/http_builtins.h"
#include "runner/world/rooms/rooms_fixture.h"
#include "loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using nettest::LoopbackServer;

// What one delivered HTTP event's async_load said.
struct Seen {
  int32_t id = -2;
  double status = -9;
  double httpStatus = -9;
  std::string url;
  std::string result;
  std::string header;  // "X-Twice" of response_headers, read while the event ran
};

std::vector<Seen> g_seen;   // completions
int g_progressEvents = 0;  // status 1

const RValue* Lookup(CDS_Map* map, const char* key) {
  RValue k;
  RValue_InitString(&k, key);
  const DsPair* pair = map->Find(&k);
  RValue_Free(&k);
  return pair != nullptr ? &pair->value : nullptr;
}

std::string Text(const RValue* v) {
  const char* s = v != nullptr && v->Kind() == KIND_STRING ? RValue_GetCString(v) : nullptr;
  return s != nullptr ? s : "";
}

double Number(const RValue* v) { return v != nullptr && v->Kind() == KIND_NUMBER ? v->val : -99; }

void RecordAsyncLoad(const std::string& what, CInstance*) {
  if (what != rt::kAsync) return;
  std::lock_guard<Mutex> lock(Ds_Mutex());
  CDS_Map* map = DsMap_Get(Async_LoadValue());
  ASSERT_NE(map, nullptr);
  if (Number(Lookup(map, "status")) == 1.0) {
    ++g_progressEvents;
    return;
  }
  Seen s;
  s.id = static_cast<int32_t>(Number(Lookup(map, "id")));
  s.status = Number(Lookup(map, "status"));
  s.httpStatus = Number(Lookup(map, "http_status"));
  s.url = Text(Lookup(map, "url"));
  s.result = Text(Lookup(map, "result"));
  if (CDS_Map* headers = DsMap_Get(static_cast<int32_t>(Number(Lookup(map, "response_headers")))))
    s.header = Text(Lookup(headers, "X-Twice"));
  g_seen.push_back(s);
}

struct HttpTest : RoomsFixture {
  void SetUp() override {
    RoomsFixture::SetUp();
    InstallWorld();
    zqdata::RoomDef room;
    room.name = "rRtHttp";
    room.instances.push_back(rt::Placed(rt::oRtAsync, 100001, 10, 10));
    LoadGame(Game({room}));
    Run_StartFirstRoom();
    g_seen.clear();
    g_progressEvents = 0;
    rt::g_action = &RecordAsyncLoad;
    int32_t id = -1;
    if (!Function_FindByName("http_get", &id)) Register_HttpFunctions();
  }
  void TearDown() override {
    HttpEngine_Shutdown();  // no worker may touch a context the reset frees
    Stages_Reset();
    Ds_ResetTables();
    RoomsFixture::TearDown();
  }

  // Calls a registered http_* built-in with string and number arguments.
  static double Call(const char* name, std::vector<RValue> args) {
    int32_t id = -1;
    EXPECT_TRUE(Function_FindByName(name, &id));
    const BuiltinFunctionEntry* entry = Builtin_Entry(id);
    RValue result{};
    result.kind = KIND_UNDEFINED;
    entry->function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    for (RValue& a : args) RValue_Free(&a);
    return result.Kind() == KIND_NUMBER ? result.val : -99;
  }
  static RValue Str(const std::string& text) {
    RValue v;
    RValue_InitString(&v, text.c_str());
    return v;
  }
  static RValue Num(double x) {
    RValue v{};
    v.kind = KIND_NUMBER;
    v.val = x;
    return v;
  }

  // Runs the async stage until count completions were delivered (bounded).
  static bool PumpUntil(size_t count, int seconds = 15) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      Run_HttpEvents();
      if (g_seen.size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
};

TEST_F(HttpTest, GetDeliversTheHttpEventWithStatusBodyAndFirstHeaderValue) {
  LoopbackServer server(
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Twice: first\r\nX-Twice: second\r\nConnection: close\r\n\r\nhello");
  // Only http:// and https:// in exactly that case start a request.
  EXPECT_EQ(Call("http_get", {Str("HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/")}), -1);
  EXPECT_EQ(Call("http_get", {Str("ftp://127.0.0.1/")}), -1);

  const int32_t next = Http_PeekNextId();
  const double first = Call("http_get", {Str(server.Url("/a"))});
  const double second = Call("http_get", {Str(server.Url("/b"))});
  EXPECT_EQ(first, next);
  EXPECT_EQ(second, next + 1);
  EXPECT_TRUE(Http_InUse());

  ASSERT_TRUE(PumpUntil(2));
  for (const Seen& s : g_seen) {
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.httpStatus, 200);
    EXPECT_EQ(s.result, "hello");
    EXPECT_EQ(s.header, "first");
    EXPECT_EQ(s.url, server.Url(s.id == first ? "/a" : "/b"));
  }
  EXPECT_EQ(AsyncRequest_Count(), 0);
  EXPECT_EQ(Async_LoadValue(), -1);
}

TEST_F(HttpTest, RefusedConnectionGivesTheFailureStatus) {
  // A port that was just free and has no listener refuses the connection.
  int port;
  {
    LoopbackServer probe("");
    port = probe.Port();
  }
  const double id = Call("http_get", {Str("http://127.0.0.1:" + std::to_string(port) + "/")});
  ASSERT_GE(id, 0);
  ASSERT_TRUE(PumpUntil(1));
  EXPECT_EQ(g_seen[0].id, id);
  EXPECT_EQ(g_seen[0].status, -1);
  EXPECT_EQ(g_seen[0].httpStatus, 0);
  EXPECT_EQ(g_seen[0].result, "");
}

TEST_F(HttpTest, AtMostEightRequestsRunAtOnce) {
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", /*hold=*/true);
  for (int i = 0; i < 12; ++i) ASSERT_GE(Call("http_get", {Str(server.Url())}), 0);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (server.Open() < HTTP_MAX_ACTIVE && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Give a ninth transfer every chance to show up before checking.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.Open(), HTTP_MAX_ACTIVE);
  EXPECT_EQ(HttpEngine_PendingCount(), 12);
  server.Release();
  ASSERT_TRUE(PumpUntil(12));
  EXPECT_EQ(server.MaxOpen(), HTTP_MAX_ACTIVE);
  for (const Seen& s : g_seen) EXPECT_EQ(s.result, "ok");
}

TEST_F(HttpTest, WaitingRequestsStartInTheOrderTheyWereMade) {
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", /*hold=*/true);
  for (int i = 0; i < 10; ++i) ASSERT_GE(Call("http_get", {Str(server.Url("/r" + std::to_string(i)))}), 0);
  const auto waitFor = [&](size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (server.Requests().size() < count && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return server.Requests().size() == count;
  };
  ASSERT_TRUE(waitFor(HTTP_MAX_ACTIVE));
  // Each finished transfer lets exactly the oldest waiting one start.
  for (int next = HTTP_MAX_ACTIVE; next < 10; ++next) {
    server.ReleaseOne();
    ASSERT_TRUE(waitFor(static_cast<size_t>(next) + 1));
    EXPECT_EQ(server.Requests().back().rfind("GET /r" + std::to_string(next) + " ", 0), 0u)
        << server.Requests().back();
  }
  EXPECT_LE(server.MaxOpen(), HTTP_MAX_ACTIVE);
  // Every request names the runner's user agent.
  for (const std::string& request : server.Requests())
    EXPECT_NE(request.find("\r\nUser-Agent: Forgekit HTTP\r\n"), std::string::npos) << request;
  server.Release();
  ASSERT_TRUE(PumpUntil(10));
}

TEST_F(HttpTest, AFailedTransferNamesItsStepOnTheConsole) {
  static std::string console;
  console.clear();
  auto* saved = Console_Settings().textHook;
  Console_Settings().textHook = [](const char* text) { console += text; };
  int port;
  {
    LoopbackServer probe("");
    port = probe.Port();
  }
  ASSERT_GE(Call("http_get", {Str("http://127.0.0.1:" + std::to_string(port) + "/")}), 0);
  const bool done = PumpUntil(1);
  Console_Settings().textHook = saved;
  ASSERT_TRUE(done);
  EXPECT_EQ(g_seen[0].status, -1);
  EXPECT_NE(console.find("HttpError:InternetConnect: "), std::string::npos) << console;
}

TEST_F(HttpTest, AnAnnouncedLengthPastTheCapFailsWithoutAllocatingIt) {
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\nConnection: close\r\n\r\nhello");
  ASSERT_GE(Call("http_get", {Str(server.Url())}), 0);
  ASSERT_TRUE(PumpUntil(1));
  EXPECT_EQ(g_seen[0].status, -1);
  EXPECT_EQ(g_seen[0].result, "");

  // Below the cap the block still grows only by the preallocation limit until
  // bytes arrive, and appends stop at the cap.
  HTTP_REQ_CONTEXT context("http://127.0.0.1/", 0, nullptr, nullptr, nullptr, false);
  context.ReserveFor(HTTP_MAX_RESPONSE_BYTES - 1);
  EXPECT_EQ(context.Capacity(), HTTP_MAX_PREALLOCATE + 1);
  EXPECT_EQ(context.contentLength.load(), HTTP_MAX_RESPONSE_BYTES - 1);
  context.ReserveFor(int64_t{1} << 40);
  EXPECT_EQ(context.contentLength.load(), INT32_MAX);
  const std::vector<uint8_t> piece(1000, 7);
  EXPECT_TRUE(context.Append(piece.data(), piece.size()));
  EXPECT_FALSE(context.Append(piece.data(), static_cast<size_t>(HTTP_MAX_RESPONSE_BYTES)));
  EXPECT_EQ(context.received.load(), 1000u);
  // The stack context leaves the list before it goes out of scope.
  context.listed->user = nullptr;
  context.listed->cleanup = nullptr;
  context.listed->state = ASYNC_REQUEST_COMPLETE;
  context.listed->perFrame = nullptr;
  context.listed->process = nullptr;
  Run_HttpEvents();
}

TEST_F(HttpTest, RequestHeadersLowerTheLengthAndRefuseLineBreaks) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> pairs;
    int64_t lengthIn;
    int64_t lengthOut;
    bool cookie;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {{{"Content-Length", "4"}, {"X-A", "1"}}, 10, 4, false, {"Content-Length: 4\r\n", "X-A: 1\r\n"}, {}},
      // A larger or negative length never raises or breaks the real size.
      {{{"Content-Length", "99"}}, 10, 10, false, {"Content-Length: 10\r\n"}, {}},
      {{{"content-length", "-5"}}, 10, 10, false, {"content-length: -5\r\n"}, {}},
      {{{"Cookie", "a=b"}}, 0, 0, true, {"Cookie: a=b\r\n"}, {}},
      {{{"X-Bad", "v\r\nInjected: 1"}, {"X-Evil\nName", "v"}, {"X-Ok", "fine"}},
       0,
       0,
       false,
       {"X-Ok: fine\r\n"},
       {"Injected", "X-Bad", "X-Evil"}},
  };
  for (const Case& c : cases) {
    const int32_t map = DsMap_CreateWith(0);
    {
      std::lock_guard<Mutex> lock(Ds_Mutex());
      for (const auto& [k, v] : c.pairs) DsMap_Get(map)->AddKeyValue(k.c_str(), 0.0, v.c_str());
    }
    int64_t length = c.lengthIn;
    bool cookie = false;
    const std::string text = Http_BuildRequestHeaders(map, &length, &cookie);
    EXPECT_EQ(length, c.lengthOut) << text;
    EXPECT_EQ(cookie, c.cookie) << text;
    for (const std::string& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << text;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << text;
  }
  int64_t length = 3;
  bool cookie = false;
  EXPECT_EQ(Http_BuildRequestHeaders(12345, &length, &cookie), "");
}

TEST_F(HttpTest, RequestSendsTheLoweredBodyAndHeadersOverTheWire) {
  LoopbackServer server("HTTP/1.1 201 Created\r\nContent-Length: 4\r\nConnection: close\r\n\r\ndone");
  const int32_t headers = DsMap_CreateWith(2, "Content-Length", 0.0, "4", "X-Bad", 0.0, "x\r\nInjected: 1");
  ASSERT_GE(Call("http_request", {Str(server.Url("/up")), Str("PUT"), Num(headers), Str("0123456789")}), 0);
  ASSERT_GE(Call("http_post_string", {Str(server.Url("/form")), Str("a=1&b=2")}), 0);
  ASSERT_TRUE(PumpUntil(2));
  for (const Seen& s : g_seen) {
    EXPECT_EQ(s.httpStatus, 201);
    EXPECT_EQ(s.result, "done");
  }
  std::string put, post;
  for (const std::string& r : server.Requests()) (r.rfind("PUT ", 0) == 0 ? put : post) = r;
  EXPECT_EQ(put.rfind("PUT /up HTTP/1.1\r\n", 0), 0u) << put;
  EXPECT_NE(put.find("Content-Length: 4\r\n"), std::string::npos) << put;
  EXPECT_EQ(put.find("Injected"), std::string::npos) << put;
  EXPECT_EQ(put.substr(put.find("\r\n\r\n") + 4), "0123");
  EXPECT_EQ(post.rfind("POST /form HTTP/1.1\r\n", 0), 0u) << post;
  EXPECT_EQ(post.substr(post.find("\r\n\r\n") + 4), "a=1&b=2");
}

}  // namespace
