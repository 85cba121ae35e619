// The project's test extension library, named by a written EXTN chunk and
// bound by the runner's own start-up: option decoding, calls by function id
// with numbers and texts, the three symbol forms, the initialisation entry's
// interface table, the initialisation function at the first room, and an
// asynchronous event raised through the table. The platform family's
// digests, base64, URL and clipboard built-ins are reached the same way,
// after the same start-up.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "platform/folders.h"
#include "runner/core/job_manager.h"
#include "runner/core/main_thread.h"
#include "runner/core/memory.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/script_api.h"
#include "runner/script/test_support.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/extensions/extension_binding.h"
#include "runner/world/extensions/extension_packages.h"
#include "runner/world/extensions/native_library.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"
#include "runner/world/stages/stages.h"
#include "runner/world/os/clipboard.h"
#include "runner/world/os/os_builtins.h"
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kGameName = "zq_extension_startup";

zqdata::ExtensionFunctionDef Fn(const char* name, int32_t id, std::vector<int32_t> kinds, int32_t returns = 2) {
  zqdata::ExtensionFunctionDef f;
  f.name = name;
  f.externalName = name;
  f.id = id;
  f.argumentKinds = std::move(kinds);
  f.returnKind = returns;
  return f;
}

zqdata::DataFile ExtensionGame() {
  zqdata::DataFile file;
  file.header.gameName = kGameName;
  zqdata::RoomDef room;
  room.name = "rExtensions";
  file.rooms.push_back(room);
  file.header.roomOrder = {0};

  zqdata::ExtensionDef empty;
  empty.empty = true;  // slot 0 stays empty; later indices are unchanged
  zqdata::ExtensionDef ext;
  ext.folderName = "TestExtension";
  ext.name = "TestExtension";
  ext.version = "1.2.3";
  zqdata::ExtensionFileDef library;
  library.fileName = "test_extension.so";
  library.initName = "ext_init";
  library.functions = {Fn("ext_add", 3, {2, 2}),          Fn("ext_greet", 7, {1, 2}, 1),
                       Fn("ext_mul", 4, {2, 2}),          Fn("ext_native", 5, {}),
                       Fn("ext_table_size", 10, {}),      Fn("ext_slot31_is_null", 11, {}),
                       Fn("ext_init", 12, {}),            Fn("ext_init_calls", 13, {}),
                       Fn("ext_raise", 14, {2}),          Fn("ext_missing", 15, {2})};
  zqdata::ExtensionFileDef scriptSide;
  scriptSide.fileName = "helpers.fklx";  // script-side: never loaded
  scriptSide.functions = {Fn("ext_script_side", 16, {})};
  ext.files = {library, scriptSide};
  ext.options = {{"enabled", "VHJ1ZQ==", 0},   // "True"
                 {"lower", "dHJ1ZQ==", 0},     // "true"
                 {"ratio", "MC4x", 1},         // "0.1"
                 {"title", "aGVsbG8=", 2}};    // "hello"
  zqdata::ExtensionDef unbound = ext;
  unbound.folderName = "QuillonGames";
  unbound.name = "Unbound";
  unbound.files[0].initName.clear();
  for (auto& f : unbound.files[0].functions) f.id += 1000;  // would raise the highest id if bound
  file.extensions = {empty, ext, unbound};
  return file;
}

zq::Value CallBuiltin(const char* name, std::vector<zq::Value> args = {}) {
  int32_t id = -1;
  const BuiltinFunctionEntry* entry = Function_FindByName(name, &id) ? Builtin_Entry(id) : nullptr;
  zq::Value result;
  if (entry == nullptr) {
    ADD_FAILURE() << name << " is not registered";
    return result;
  }
  entry->function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data());
  return result;
}

// An extension function called as compiled code calls it: by name to its id,
// then by id.
zq::Value CallExtension(const char* name, std::vector<zq::Value> args = {}) {
  int32_t id = -1;
  zq::Value result;
  if (!Function_FindByName(name, &id) || id < FUNCTION_ID_EXTENSION_BASE) {
    ADD_FAILURE() << name << " is not an extension function (" << id << ")";
    return result;
  }
  std::vector<RValue*> pointers;
  for (zq::Value& a : args) pointers.push_back(&a);
  Extension_CallByIndex(nullptr, nullptr, result, static_cast<int>(args.size()), id, pointers.data());
  return result;
}

struct ExtensionStartup : ::testing::Test {
  fs::path folder;
  std::string oldXdg;
  bool hadXdg = false;

  void SetUp() override {
    MainThread::Claim();
    char pattern[] = "/tmp/zq_extension_startup_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    if (const char* xdg = getenv("XDG_DATA_HOME")) {
      hadXdg = true;
      oldXdg = xdg;
    }
    setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
    fs::copy_file(ZQ_TEST_EXTENSION_PATH, folder / "test_extension.so");
    std::string error;
    ASSERT_TRUE(ExtensionGame().WriteFile((folder / "game.win").string(), &error)) << error;
    std::vector<std::string> words = {"zqrunner", "-headless", "-game", (folder / "game.win").string()};
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    ParseCommandLineArgs(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(Runner_PreInit());
    ASSERT_EQ(Runner_Start(), RUNNER_START_RUNNING) << GameFile_LastError();
  }

  void TearDown() override {
    Runner_EndIO();
    Run_PostQuit();
    Runner_Shutdown();
    Runner_ClearGameState();
    Runner_ResetState();
    CommandLine_Reset();
    Seams_Reset();
    Error_Hooks() = ErrorHooks{};
    Error_ResetState();
    GameFile_Hooks() = GameFileHooks{};
    Folders_Reset();
    CollisionSprite_Clear();
    MemoryManager::SetFailureHook(nullptr);
    JobManager::SetReportHook(nullptr);
    OpenURL_SetLauncher(nullptr);
    Clipboard_ResetBackend();
    Extension_ResetBindings();
    Extension_FreeAll();
    DLL_FreeAll();
    if (hadXdg) {
      setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

TEST_F(ExtensionStartup, PackagesAndOptionsComeFromTheDataFile) {
  EXPECT_EQ(CallBuiltin("extension_exists", {zq::Value("TestExtension")}).Real(), 1.0);
  EXPECT_EQ(CallBuiltin("extension_exists", {zq::Value("testextension")}).Real(), 0.0);
  EXPECT_EQ(Extension_FindPackage("TestExtension"), 1);
  EXPECT_STREQ(CallBuiltin("extension_get_version", {zq::Value("TestExtension")}).Text(), "1.2.3");
  const zq::Value enabled = CallBuiltin("extension_get_option_value", {zq::Value("TestExtension"), zq::Value("enabled")});
  EXPECT_EQ(enabled.Kind(), KIND_BOOL);
  EXPECT_EQ(enabled.Real(), 1.0);
  EXPECT_EQ(CallBuiltin("extension_get_option_value", {zq::Value("TestExtension"), zq::Value("lower")}).Real(), 0.0);
  EXPECT_EQ(CallBuiltin("extension_get_option_value", {zq::Value("TestExtension"), zq::Value("ratio")}).Real(),
            static_cast<double>(0.1f));
  EXPECT_STREQ(CallBuiltin("extension_get_option_value", {zq::Value("TestExtension"), zq::Value("title")}).Text(),
               "hello");
}

TEST_F(ExtensionStartup, FunctionsBindByIdAndCallWithNumbersAndTexts) {
  int32_t id = -1;
  ASSERT_TRUE(Function_FindByName("ext_add", &id));
  EXPECT_EQ(id, 500003);
  EXPECT_EQ(CallExtension("ext_add", {2.5, 4}).Real(), 6.5);
  EXPECT_STREQ(CallExtension("ext_greet", {zq::Value("ann"), 3}).Text(), "ann x3");
  // A wrong argument count calls nothing and gives 0.
  EXPECT_EQ(CallExtension("ext_add", {1, 2, 3}).Real(), 0.0);
  // The decorated and the built-in shaped forms.
  EXPECT_EQ(CallExtension("ext_mul", {3, 4}).Real(), 12.0);
  EXPECT_EQ(DLL_ResolutionOf(Extension_NativeIndex(4)), DLL_RESOLVED_DECORATED);
  EXPECT_STREQ(CallExtension("ext_native", {1, zq::Value("x")}).Text(), "native 2");
  EXPECT_EQ(DLL_ResolutionOf(Extension_NativeIndex(5)), DLL_RESOLVED_NATIVE);
  // A symbol the library lacks leaves its id giving 0.
  EXPECT_EQ(Extension_NativeIndex(15), -1);
  EXPECT_EQ(CallExtension("ext_missing", {1}).Real(), 0.0);
  // The QuillonGames package and the script-side file are not bound.
  EXPECT_EQ(Extension_HighestId(), 16);
  EXPECT_EQ(Extension_CallKind(16), -1);
}

TEST_F(ExtensionStartup, InitialiseGetsTheTableAndTheFirstRoomRunsTheInitFunction) {
  EXPECT_EQ(CallExtension("ext_table_size").Real(), 792.0);
  EXPECT_EQ(CallExtension("ext_slot31_is_null").Real(), 1.0);
  EXPECT_EQ(CallExtension("ext_init_calls").Real(), 1.0);
}

TEST_F(ExtensionStartup, AnAsyncEventIsRaisedThroughTheTable) {
  const int32_t before = AsyncRequest_Count();
  const int32_t map = CallExtension("ext_raise", {75}).Int();
  ASSERT_GE(map, 0);
  EXPECT_EQ(AsyncRequest_Count(), before + 1);
  EXPECT_EQ(CallBuiltin("ds_map_find_value", {map, zq::Value("source")}).Real(), 7.0);
  Run_HttpEvents();  // raises the event and frees its map
  EXPECT_EQ(AsyncRequest_Count(), 0) << "every queued event was raised (the start-up's audio status too)";
  EXPECT_EQ(CallBuiltin("ds_exists", {map, 1}).Real(), 0.0);
}

// --- The platform family, called by name ---

std::vector<std::vector<std::string>> g_launched;
bool RecordLaunch(const std::vector<std::string>& argv) {
  g_launched.push_back(argv);
  return true;
}

TEST_F(ExtensionStartup, DigestsAndBase64OfTheStandardVectors) {
  struct Case {
    const char* builtin;
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha1_string_utf8", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"base64_encode", "abc", "YWJj"},
      {"base64_encode", "ab", "YWI="},
      {"base64_encode", "foobar", "Zm9vYmFy"},
      {"base64_decode", "Zm9vYmE=", "fooba"},
      {"base64_decode", "YWJj!ignored", "abc"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(CallBuiltin(c.builtin, {zq::Value(c.input)}).Text(), c.output) << c.builtin << " " << c.input;
  // The unicode forms hash 16-bit units: abc is 61 00 62 00 63 00.
  const uint8_t units[] = {0x61, 0, 0x62, 0, 0x63, 0};
  EXPECT_STREQ(CallBuiltin("md5_string_unicode", {zq::Value("abc")}).Text(), Md5_Hex(units, sizeof units).c_str());
  EXPECT_STREQ(CallBuiltin("sha1_string_unicode", {zq::Value("abc")}).Text(), Sha1_Hex(units, sizeof units).c_str());
  // A code point above U+FFFF: its low 16 bits, then the bits above them.
  EXPECT_EQ(Text_ToUnicodeUnits("\xF0\x9F\x98\x80"), (std::vector<uint8_t>{0x00, 0xF6, 0x01, 0x00}));
  // The buffer layer shares the digests; its CRC-32 of the check text
  // 123456789 is the register without the final inversion (~0xCBF43926).
  const int32_t buffer = CallBuiltin("buffer_create", {16, 1, 1}).Int();
  CallBuiltin("buffer_write", {buffer, 11, zq::Value("123456789")});
  EXPECT_EQ(CallBuiltin("buffer_crc32", {buffer, 0, 9}).Real(), static_cast<double>(~0xCBF43926u));
  EXPECT_STREQ(CallBuiltin("buffer_md5", {buffer, 0, 3}).Text(), Md5_Hex(reinterpret_cast<const uint8_t*>("123"), 3).c_str());
  EXPECT_STREQ(CallBuiltin("md5_file", {zq::Value("nowhere.txt")}).Text(), "");
  std::ofstream(folder / "bundled.txt", std::ios::binary) << "abc";
  EXPECT_STREQ(CallBuiltin("md5_file", {zq::Value("bundled.txt")}).Text(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_STREQ(CallBuiltin("sha1_file", {zq::Value("bundled.txt")}).Text(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(ExtensionStartup, UrlOpenStartsTheBrowserWithAnArgumentVector) {
  g_launched.clear();
  OpenURL_SetLauncher(RecordLaunch);
  EXPECT_EQ(CallBuiltin("url_open", {zq::Value("https://example.com//a//b")}).Real(), 0.0);
  EXPECT_EQ(CallBuiltin("url_open_ext", {zq::Value("https://example.com/x y;rm -rf"), zq::Value("_blank")}).Real(),
            0.0);
  ASSERT_EQ(g_launched.size(), 2u);
  EXPECT_EQ(g_launched[0], (std::vector<std::string>{"xdg-open", "https://example.com/a/b"}));
  // Shell characters reach the browser as one argument, untouched.
  EXPECT_EQ(g_launched[1], (std::vector<std::string>{"xdg-open", "https://example.com/x y;rm -rf"}));
  // Refused schemes and a file name that exists nowhere are script errors.
  EXPECT_EQ(zqtest::ExpectScriptError([] { CallBuiltin("url_open", {zq::Value("JavaScript:alert(1)")}); }),
            "Requested URI protocol is not supported.");
  EXPECT_EQ(zqtest::ExpectScriptError([] { CallBuiltin("url_open", {zq::Value("FILE:/etc/passwd")}); }),
            "Requested URI protocol is not supported.");
  EXPECT_EQ(zqtest::ExpectScriptError([] { CallBuiltin("url_open", {zq::Value("C:readme.txt")}); }),
            "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
            "file.");
  EXPECT_EQ(zqtest::ExpectScriptError([] { CallBuiltin("url_open", {}); }), "Illegal argument count");
  EXPECT_EQ(zqtest::ExpectScriptError([] { CallBuiltin("url_open", {3}); }), "Illegal argument type");
  // An included file opens as a file URL of the game folder.
  std::ofstream(folder / "manual.html") << "<p>";
  EXPECT_EQ(CallBuiltin("url_open", {zq::Value("manual.html")}).Real(), 0.0);
  ASSERT_EQ(g_launched.size(), 3u);
  EXPECT_EQ(g_launched[2][1], "file:" + fs::canonical(folder / "manual.html").string());
  // A browser that cannot be started gives 1.
  OpenURL_SetLauncher([](const std::vector<std::string>&) { return false; });
  EXPECT_EQ(CallBuiltin("url_open", {zq::Value("https://example.com")}).Real(), 1.0);
}

TEST_F(ExtensionStartup, ClipboardKeepsTextUntilEmptied) {
  EXPECT_EQ(CallBuiltin("clipboard_has_text").Real(), 0.0);
  CallBuiltin("clipboard_set_text", {zq::Value("caf\xC3\xA9")});
  EXPECT_EQ(CallBuiltin("clipboard_has_text").Real(), 1.0);
  EXPECT_STREQ(CallBuiltin("clipboard_get_text").Text(), "caf\xC3\xA9");
  CallBuiltin("clipboard_set_text", {zq::Value("")});
  EXPECT_EQ(CallBuiltin("clipboard_has_text").Real(), 0.0);
  EXPECT_STREQ(CallBuiltin("clipboard_get_text").Text(), "");
}

TEST_F(ExtensionStartup, OsInformationBuiltins) {
  const int32_t first = CallBuiltin("os_get_info").Int();
  const int32_t second = CallBuiltin("os_get_info").Int();
  EXPECT_NE(first, second);
  EXPECT_EQ(CallBuiltin("ds_map_find_value", {first, zq::Value("is64bit")}).Real(), 1.0);
  EXPECT_GT(std::strlen(CallBuiltin("ds_map_find_value", {first, zq::Value("udid")}).Text()), 0u);
  EXPECT_STREQ(CallBuiltin("os_get_config").Text(), "Default");
  const double before = CallBuiltin("get_timer").Real();
  EXPECT_GE(CallBuiltin("get_timer").Real(), before);
  EXPECT_EQ(CallBuiltin("code_is_compiled").Real(), 1.0);
  EXPECT_EQ(CallBuiltin("os_is_network_connected").Kind(), KIND_BOOL);
  EXPECT_EQ(zqtest::ExpectScriptError([] { CallBuiltin("os_is_network_connected", {4}); }),
            "os_is_network_connected called with unsupported attempt_connection parameter (4)\n");
}

}  // namespace
