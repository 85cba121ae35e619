// The http_* built-ins against a loopback server: text, file and buffer
// results, and buffer bodies.
#include <string>

#include "loopback_server.h"
#include "net_fixture.h"

namespace {

using nettest::LoopbackServer;
using zqtest::Number;
using zqtest::String;

constexpr const char* kHello = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";

struct HttpBuiltinsTest : NetFixture {};

TEST_F(HttpBuiltinsTest, GetDeliversStatusAndBody) {
  LoopbackServer server(kHello);
  const double id = Call("http_get", {String(server.Url("/a").c_str())});
  ASSERT_GE(id, 0);
  ASSERT_TRUE(Pump(1));
  const nettest::Event& e = nettest::Events()[0];
  EXPECT_EQ(e.subtype, 62);
  EXPECT_EQ(e.Num("id"), id);
  EXPECT_EQ(e.Num("http_status"), 200);
  EXPECT_EQ(e.Num("status"), 0);
  EXPECT_EQ(e.texts.at("result"), "hello");
  EXPECT_EQ(e.texts.at("url"), server.Url("/a"));
}

TEST_F(HttpBuiltinsTest, GetFileWritesTheBodyIntoTheSaveArea) {
  LoopbackServer server(kHello);
  const double id = Call("http_get_file", {String(server.Url().c_str()), String("downloads/page.txt")});
  ASSERT_GE(id, 0);
  // A name outside the save area is refused: the event reports the failure.
  const double refused = Call("http_get_file", {String(server.Url().c_str()), String((Outside() + "/page.txt").c_str())});
  ASSERT_GE(refused, 0);
  EXPECT_EQ(Call("http_get_file", {String("HTTP://127.0.0.1/"), String("x.txt")}), -1);
  ASSERT_TRUE(Pump(2));
  for (const nettest::Event& e : nettest::Events()) {
    if (e.Num("id") == id) {
      EXPECT_EQ(e.Num("status"), 0);
      EXPECT_EQ(e.texts.at("result"), S("downloads/page.txt"));
    } else {
      EXPECT_EQ(e.Num("id"), refused);
      EXPECT_EQ(e.Num("status"), -1);
    }
  }
  EXPECT_EQ(filestest::ReadFile(S("downloads/page.txt")), "hello");
  EXPECT_FALSE(filestest::ReadFile(Outside() + "/page.txt").has_value());
}

TEST_F(HttpBuiltinsTest, RequestWithBuffers) {
  LoopbackServer server(kHello);
  // An empty buffer receives the response at its position.
  const int32_t into = BufferWith("");
  const double fillId = Call("http_request", {String(server.Url("/fill").c_str()), String("GET"), Number(-1), Number(into)});
  ASSERT_GE(fillId, 0);
  EXPECT_EQ(Buffer_FromIndex(into)->m_refCount, 1);
  // A buffer with bytes is the body; a Content-Length header may lower it.
  const int32_t body = BufferWith("0123456789");
  const int32_t headers = DsMap_CreateWith(1, "Content-Length", 0.0, "4");
  ASSERT_GE(Call("http_request", {String(server.Url("/send").c_str()), String("PUT"), Number(headers), Number(body)}), 0);
  ASSERT_TRUE(Pump(2));
  for (const nettest::Event& e : nettest::Events()) {
    if (e.Num("id") != fillId) {
      EXPECT_EQ(e.texts.at("result"), "hello");
      continue;
    }
    EXPECT_EQ(e.Num("result"), 5);
    EXPECT_EQ(e.Num("contentLength"), 5);
    EXPECT_EQ(e.Num("sizeDownloaded"), 5);
    EXPECT_EQ(e.Num("status"), 0);
  }
  EXPECT_EQ(BufferBytes(into), "hello");
  EXPECT_EQ(Buffer_FromIndex(into)->m_position, 5);
  EXPECT_EQ(Buffer_FromIndex(into)->m_refCount, 0);
  std::string put;
  for (const std::string& r : server.Requests())
    if (r.rfind("PUT ", 0) == 0) put = r;
  EXPECT_NE(put.find("Content-Length: 4\r\n"), std::string::npos) << put;
  EXPECT_EQ(put.substr(put.find("\r\n\r\n") + 4), "0123");
}

}  // namespace
