// Asynchronous buffer saves and loads through their built-ins: files appear
// only when the next async stage runs, each request or group ends with one
// save/load event, and groups keep their protocol.
#include <functional>
#include <string>
#include <vector>

#include "net_fixture.h"

namespace {

using zqtest::Number;
using zqtest::String;

struct BufferAsyncTest : NetFixture {
  static double Save(int32_t buf, const std::string& file, double offset = 0, double size = -1) {
    return Call("buffer_save_async", {Number(buf), String(file.c_str()), Number(offset), Number(size)});
  }
  static double Load(int32_t buf, const std::string& file, double offset = 0, double size = -1) {
    return Call("buffer_load_async", {Number(buf), String(file.c_str()), Number(offset), Number(size)});
  }
  static void Begin(const char* name) { Call("buffer_async_group_begin", {String(name)}); }
  static double End() { return Call("buffer_async_group_end", {}); }
  static int32_t RefCount(int32_t handle) { return Buffer_FromIndex(handle)->m_refCount; }
};

TEST_F(BufferAsyncTest, SaveAndLoadOutsideAGroupCompleteInTheNextAsyncStage) {
  const int32_t src = BufferWith("hello world");
  const double whole = Save(src, "whole.txt");
  const double tail = Save(src, "tail.txt", 6, 100);  // a size past the end stops at the used bytes
  const double head = Save(src, "head.txt", -4, 5);   // a negative offset starts at 0
  ASSERT_GE(whole, 0);
  EXPECT_EQ(tail, whole + 1);
  EXPECT_EQ(head, whole + 2);
  // The bytes were taken when queued, and nothing is written before the stage.
  IBuffer* b = Buffer_FromIndex(src);
  b->m_pData[0] = 'J';
  EXPECT_FALSE(filestest::ReadFile(S("default/whole.txt")).has_value());

  ASSERT_TRUE(Pump(3));
  for (size_t i = 0; i < 3; ++i) {
    const nettest::Event& e = nettest::Events()[i];
    EXPECT_EQ(e.subtype, kSaveLoadAsyncSubtype);
    EXPECT_EQ(e.Num("id"), whole + static_cast<double>(i));
    EXPECT_EQ(e.Num("status"), 1);
    EXPECT_EQ(e.Num("error"), 0);
  }
  EXPECT_EQ(filestest::ReadFile(S("default/whole.txt")), "hello world");
  EXPECT_EQ(filestest::ReadFile(S("default/tail.txt")), "world");
  EXPECT_EQ(filestest::ReadFile(S("default/head.txt")), "hello");

  // A load holds its buffer until the event; the bytes go in at the offset.
  nettest::Events().clear();
  const int32_t dst = BufferWith("ab");
  const double loadId = Load(dst, "tail.txt", 1, 3);
  const double missingId = Load(dst, "missing.txt");
  EXPECT_EQ(RefCount(dst), 2);
  ASSERT_TRUE(Pump(2));
  EXPECT_EQ(nettest::Events()[0].Num("id"), loadId);
  EXPECT_EQ(nettest::Events()[0].Num("status"), 1);
  EXPECT_EQ(nettest::Events()[1].Num("id"), missingId);
  EXPECT_EQ(nettest::Events()[1].Num("status"), 0);
  EXPECT_EQ(nettest::Events()[1].Num("error"), 0);
  EXPECT_EQ(BufferBytes(dst), "awor");
  EXPECT_EQ(RefCount(dst), 0);
}

TEST_F(BufferAsyncTest, AGroupIsOneRequestInItsOwnFolder) {
  const int32_t first = BufferWith("first");
  const int32_t second = BufferWith("second");
  Begin("slot1");
  EXPECT_EQ(Save(first, "a.txt"), -1);
  EXPECT_EQ(Save(second, "sub/b.txt"), -1);
  EXPECT_EQ(Save(first, "same.txt"), -1);
  EXPECT_EQ(Save(second, "same.txt"), -1);  // the first one queued is written last and stays
  const double id = End();
  ASSERT_GE(id, 0);
  EXPECT_FALSE(BufferAsyncGroup_IsOpen());
  ASSERT_TRUE(Pump(1));
  EXPECT_EQ(nettest::Events()[0].Num("id"), id);
  EXPECT_EQ(nettest::Events()[0].Num("status"), 1);
  EXPECT_EQ(filestest::ReadFile(S("slot1/a.txt")), "first");
  EXPECT_EQ(filestest::ReadFile(S("slot1/sub/b.txt")), "second");
  EXPECT_EQ(filestest::ReadFile(S("slot1/same.txt")), "first");

  // Loading the group back: one event for both files.
  nettest::Events().clear();
  const int32_t x = BufferWith("");
  const int32_t y = BufferWith("");
  Begin("slot1");
  EXPECT_EQ(Load(x, "a.txt"), -1);
  EXPECT_EQ(Load(y, "sub/b.txt"), -1);
  const double loadId = End();
  ASSERT_TRUE(Pump(1));
  EXPECT_EQ(nettest::Events()[0].Num("id"), loadId);
  EXPECT_EQ(nettest::Events()[0].Num("status"), 1);
  EXPECT_EQ(BufferBytes(x), "first");
  EXPECT_EQ(BufferBytes(y), "second");
}

TEST_F(BufferAsyncTest, NamesCannotLeaveTheSaveArea) {
  const int32_t buf = BufferWith("secret");
  const std::string outside = Outside() + "/x.txt";
  Begin("g");
  Save(buf, outside);
  Save(buf, "../../escape.txt");
  Save(buf, "kept.txt");
  End();
  ASSERT_TRUE(Pump(1));
  EXPECT_EQ(nettest::Events()[0].Num("status"), 0);
  EXPECT_FALSE(filestest::ReadFile(outside).has_value());
  EXPECT_FALSE(filestest::ReadFile(root + "/escape.txt").has_value());
  EXPECT_FALSE(filestest::ReadFile(root + "/xdg/escape.txt").has_value());
  EXPECT_EQ(filestest::ReadFile(S("g/kept.txt")), "secret");
}

TEST_F(BufferAsyncTest, GroupProtocolErrors) {
  const int32_t buf = BufferWith("x");
  filestest::WriteFile(Game() + "/bundled.txt", "from the game");
  filestest::WriteFile(S("mixed/saved.txt"), "from the save");
  struct Row {
    std::function<void()> before;
    std::function<void()> failing;
    const char* message;
  };
  const Row rows[] = {
      {[] {}, [] { End(); }, "no matching buffer_group_begin"},
      {[] {}, [] { Begin("a b"); }, "Group name should not contain whitespace or slash characters."},
      {[] {}, [] { Begin("a/b"); }, "Group name should not contain whitespace or slash characters."},
      {[] {}, [] { Begin("a\\b"); }, "Group name should not contain whitespace or slash characters."},
      {[] { Begin("g"); }, [] { Begin("h"); }, "only one buffer group at a time"},
      {[buf] { Begin("g"); Save(buf, "f"); }, [buf] { Load(buf, "f"); }, "mixing async save and loads in the same group"},
      {[buf] { Begin("g"); Load(buf, "f"); }, [buf] { Save(buf, "f"); }, "mixing async save and loads in the same group"},
      {[] {}, [] { Save(99, "f"); }, "Illegal Buffer Index 99"},
      {[] {}, [] { Load(-1, "f"); }, "Illegal Buffer Index -1"},
      {[buf] { Begin("mixed"); Load(buf, "saved.txt"); Load(buf, "bundled.txt"); }, [] { End(); },
       "Do not mix buffer loads from bundle and savedata in one group."},
  };
  for (const Row& row : rows) {
    BufferAsync_Reset();
    row.before();
    EXPECT_NE(zqtest::ExpectScriptError(row.failing).find(row.message), std::string::npos) << row.message;
  }
  // The refused bundle group is closed and gave back its references.
  EXPECT_FALSE(BufferAsyncGroup_IsOpen());
  EXPECT_EQ(Buffer_FromIndex(buf)->m_refCount, 0);
  EXPECT_EQ(AsyncRequest_Count(), 0);

  // An empty group stays open after its error.
  BufferAsync_Reset();
  Begin("g");
  zqtest::ExpectScriptError([] { End(); });
  EXPECT_TRUE(BufferAsyncGroup_IsOpen());

  // A single file from the bundle loads.
  BufferAsync_Reset();
  const int32_t dst = BufferWith("");
  Load(dst, "bundled.txt");
  ASSERT_TRUE(Pump(1));
  EXPECT_EQ(nettest::Events()[0].Num("status"), 1);
  EXPECT_EQ(BufferBytes(dst), "from the game");
}

TEST_F(BufferAsyncTest, GroupOptions) {
  struct Row {
    const char* option;
    RValue value;
    double result;
  };
  const Row rows[] = {
      {"subtitle", String("Saving"), 1},  {"slottitle", String("Slot"), 1},    {"ps5_titleid", String("T"), 1},
      {"showdialog", Number(1), 1},       {"savepadindex", Number(2), 0},      {"accountindex", Number(3), 0},
      {"ps5_nospace_dialog", Number(5), 0}, {"bogus", Number(0), 0},
  };
  for (const Row& row : rows) EXPECT_EQ(Call("buffer_async_group_option", {String(row.option), row.value}), row.result) << row.option;
  EXPECT_EQ(BufferAsync_Options().subtitle, "Saving");
  EXPECT_TRUE(BufferAsync_Options().showDialog);
  EXPECT_EQ(BufferAsync_Options().savePadIndex, 2);
  EXPECT_TRUE(BufferAsync_Options().noSpaceDialog);
  EXPECT_NE(filestest::Captured().find("unknown option bogus passed to F_BUFFER_Async_Group_Option\n"),
            std::string::npos);
  // A group's end resets the account index.
  EXPECT_EQ(BufferAsync_Options().accountIndex, 3);
  Begin("g");
  Save(BufferWith("x"), "f");
  End();
  EXPECT_EQ(BufferAsync_Options().accountIndex, -1);
}

}  // namespace
