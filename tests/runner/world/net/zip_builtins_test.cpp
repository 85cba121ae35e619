// The zip_* built-ins: a tree saved with zip_save comes back through
// zip_unzip and zip_unzip_async, argument errors are script errors, and
// nothing starts inside an async buffer group.
#include <functional>
#include <string>
#include <vector>

#include "net_fixture.h"
#include "runner/world/net/zip.h"

namespace {

using zqtest::Number;
using zqtest::String;

struct ZipBuiltinsTest : NetFixture {
  // zip_create's struct value; the collector owns it.
  static RValue Create(std::vector<RValue> args = {}) { return CallValue("zip_create", std::move(args)); }
};

TEST_F(ZipBuiltinsTest, SaveThenUnzipRoundTripsATree) {
  std::string binary("\x00\x01\xff\x7f", 4);
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i * 7);
  const std::vector<std::pair<std::string, std::string>> tree = {
      {"top.txt", "top"}, {"sub/data.bin", binary}, {"sub/deeper/note.txt", "deep"}};
  for (const auto& [name, bytes] : tree) filestest::WriteFile(S("src/" + name), bytes);

  const RValue zip = Create({Number(6)});
  ASSERT_EQ(zip.Kind(), KIND_STRUCT);
  ASSERT_NE(Zip_FromObject(zip.obj), nullptr);
  EXPECT_EQ(zip.obj->objectKind, 28);
  for (const auto& [name, bytes] : tree)
    ASSERT_EQ(Call("zip_add_file", {zip, String(name.c_str()), String(("src/" + name).c_str())}), 0);
  const double id = Call("zip_save", {zip, String("out/tree.zip")});
  ASSERT_GE(id, 0);
  ASSERT_TRUE(Pump(1));
  EXPECT_EQ(nettest::Events()[0].subtype, 72);
  EXPECT_EQ(nettest::Events()[0].Num("id"), id);
  EXPECT_EQ(nettest::Events()[0].Num("status"), 0);

  EXPECT_EQ(Call("zip_unzip", {String("out/tree.zip"), String("now")}), 3);
  for (const auto& [name, bytes] : tree) EXPECT_EQ(filestest::ReadFile(S("now/" + name)), bytes) << name;

  nettest::Events().clear();
  const double unzipId = Call("zip_unzip_async", {String("out/tree.zip"), String("later")});
  ASSERT_GE(unzipId, 0);
  EXPECT_NE(unzipId, id);
  ASSERT_TRUE(Pump(1));  // exactly one
  EXPECT_EQ(nettest::Events()[0].Num("id"), unzipId);
  EXPECT_EQ(nettest::Events()[0].Num("status"), 0);
  for (const auto& [name, bytes] : tree) EXPECT_EQ(filestest::ReadFile(S("later/" + name)), bytes) << name;

  // A folder outside the save area is refused: nothing is written there.
  EXPECT_EQ(Call("zip_unzip", {String("out/tree.zip"), String(Outside().c_str())}), 0);
  EXPECT_FALSE(filestest::ReadFile(Outside() + "/top.txt").has_value());
}

TEST_F(ZipBuiltinsTest, ArgumentErrorsAndGroupRefusals) {
  const RValue zip = Create();
  filestest::WriteFile(S("a.txt"), "a");
  struct Row {
    std::function<void()> call;
    const char* message;
  };
  const Row rows[] = {
      {[&] { Call("zip_add_file", {zip, String("a")}); }, "zip_add_file() - wrong number of arguments passed to function"},
      {[&] { Call("zip_add_file", {Number(1), String("a"), String("a")}); },
       "zip_add_file() - first argument should be zip file object"},
      {[&] { Call("zip_add_file", {zip, Number(1), String("a")}); },
       "zip_add_file() - second argument should be path to destination location in zip file"},
      {[&] { Call("zip_add_file", {zip, String("a"), Number(1)}); },
       "zip_add_file() - third argument should be path to source file"},
      {[&] { Call("zip_save", {zip}); }, "zip_save() - wrong number of arguments passed to function"},
      {[&] { Call("zip_save", {String("x"), String("o.zip")}); }, "zip_save() - first argument should be zip file object"},
      {[&] { Call("zip_save", {zip, Number(3)}); }, "zip_save() - second argument should be output path"},
  };
  for (const Row& row : rows)
    EXPECT_NE(zqtest::ExpectScriptError(row.call).find(row.message), std::string::npos) << row.message;

  // An empty zip saves nothing and queues no event.
  EXPECT_EQ(Call("zip_save", {zip, String("empty.zip")}), -1);
  EXPECT_EQ(AsyncRequest_Count(), 0);

  // A save of a real file ends with one event.
  ASSERT_EQ(Call("zip_add_file", {zip, String("a.txt"), String("a.txt")}), 0);
  ASSERT_GE(Call("zip_save", {zip, String("a.zip")}), 0);
  ASSERT_TRUE(Pump(1));

  // Inside a buffer group neither form starts.
  Call("buffer_async_group_begin", {String("g")});
  EXPECT_NE(zqtest::ExpectScriptError([&] { Call("zip_save", {zip, String("b.zip")}); })
                .find("zip_save() not supported within buffer_async_group_begin()/buffer_async_group_end() block"),
            std::string::npos);
  EXPECT_NE(zqtest::ExpectScriptError([&] { Call("zip_unzip_async", {String("a.zip"), String("x")}); })
                .find("zip_unzip_async() not supported within buffer_async_group_begin()/buffer_async_group_end() "
                      "block"),
            std::string::npos);
  EXPECT_EQ(AsyncRequest_Count(), 0);
}

}  // namespace
