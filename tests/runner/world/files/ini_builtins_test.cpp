// The ini_* built-ins through the built-in table, with the runtime in its
// "game loaded" state so that errors are raised as script errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "file_builtins_fixture.h"
#include "runner/script/builtins.h"
#include "runner/script/test_support.h"
#include "runner/world/files/ini_file.h"

namespace {

class IniBuiltins : public FileBuiltinsFixture {
 protected:
  void SetUp() override {
    FileBuiltinsFixture::SetUp();
    // Other tests of this binary may empty the built-in table.
    int32_t id = -1;
    if (!Function_FindByName("ini_open", &id)) Register_IniFunctions();
  }
  void TearDown() override {
    Ini_CloseCurrent();
    FileBuiltinsFixture::TearDown();
  }
};

using zqtest::Number;
using zqtest::String;

TEST_F(IniBuiltins, ReadWriteAndCloseFromAString) {
  Call("ini_open_from_string", {String("[a]\nk=v\nn=2.5x\n")});
  EXPECT_EQ(Call("ini_read_string", {String("a"), String("k"), String("d")}), "v");
  EXPECT_EQ(Call("ini_read_string", {String("a"), String("missing"), Number(7)}), "7");
  EXPECT_EQ(Call("ini_read_real", {String("a"), String("n"), Number(0)}), "2.5");
  EXPECT_EQ(Call("ini_read_real", {String("a"), String("k"), Number(9)}), "0") << "text that is no number reads 0";
  EXPECT_EQ(Call("ini_read_real", {String("a"), String("missing"), Number(9)}), "9");
  Call("ini_write_real", {String("a"), String("r"), Number(2)});
  EXPECT_EQ(Call("ini_read_string", {String("a"), String("r"), String("")}), "2.000000");
  EXPECT_EQ(Call("ini_key_exists", {String("a"), String("r")}), "true");
  EXPECT_EQ(Call("ini_section_exists", {String("b")}), "false");
  Call("ini_key_delete", {String("a"), String("n")});
  Call("ini_section_delete", {String("nothing")});
  EXPECT_EQ(Call("ini_close", {}), "[a]\r\nr=\"2.000000\"\r\nk=\"v\"\r\n");
  EXPECT_EQ(Ini_Current(), nullptr);
  EXPECT_EQ(Call("ini_close", {}), "");
}

TEST_F(IniBuiltins, OpenByNameWritesTheSaveAreaOnClose) {
  Call("ini_open", {String("prefs.ini")});
  Call("ini_write_string", {String("video"), String("scale"), String("2")});
  Call("ini_open", {String("")});  // an empty name does nothing
  ASSERT_NE(Ini_Current(), nullptr);
  Call("ini_open", {String("other.ini")});  // closes (and writes) the first
  EXPECT_EQ(filestest::ReadFile(Save() + "/prefs.ini"), "[video]\r\nscale=\"2\"\r\n");
  EXPECT_FALSE(filestest::ReadFile(Save() + "/other.ini").has_value());
}

TEST_F(IniBuiltins, WithoutAnOpenIniEachGroupRaisesItsError) {
  struct {
    const char* name;
    std::initializer_list<const char*> args;
    const char* message;
  } rows[] = {
      {"ini_read_string", {"a", "k", "d"}, "Trying to read from undefined INI file"},
      {"ini_key_exists", {"a", "k"}, "Trying to read from undefined INI file"},
      {"ini_section_exists", {"a"}, "Trying to read from undefined INI file"},
      {"ini_write_string", {"a", "k", "v"}, "Trying to write to undefined INI file"},
      {"ini_key_delete", {"a", "k"}, "Trying to change undefined INI file"},
      {"ini_section_delete", {"a"}, "Trying to change undefined INI file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<RValue> args;
    for (const char* a : row.args) args.push_back(String(a));
    std::string message = zqtest::ExpectScriptError([&] { Call(row.name, args); });
    EXPECT_NE(message.find(row.message), std::string::npos) << message;
  }
  std::string message = zqtest::ExpectScriptError([&] { Call("ini_write_real", {String("a"), String("k"), Number(1)}); });
  EXPECT_NE(message.find("Trying to write to undefined INI file"), std::string::npos);
}

}  // namespace
