// The project's test extension library, named by a written EXTN chunk and
// bound by the runner's own start-up: option decoding, calls by function id
// with numbers and texts, the three symbol forms, the initialisation entry's
// interface table, the initialisation function at the first room, and the
// table's services used by the library: asynchronous events (with a buffer),
// buffer copies, containers, the file allow lists, structs and HTTP
// requests. The platform family's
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
#include "runner/world/files/load_save.h"
#include "runner/world/net/http.h"
#include "runner/world/os/clipboard.h"
#include "runner/world/os/os_builtins.h"
#include "runner/script/js_object.h"
#include "../net/loopback_server.h"
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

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
                       Fn("ext_raise", 14, {2}),          Fn("ext_missing", 15, {2}),
                       Fn("ext_empty_slots", 20, {}),     Fn("ext_raise_with_buffer", 21, {2}),
                       Fn("ext_buffer_copy_in", 22, {2, 2, 1, 2}), Fn("ext_buffer_copy_out", 23, {2}, 1),
                       Fn("ext_buffer_tell", 24, {2}),    Fn("ext_buffer_byte", 25, {2, 2}),
                       Fn("ext_list_add_int64", 26, {2, 2}), Fn("ext_map_add_string_locked", 27, {2, 1, 1}),
                       Fn("ext_map_destroy_locked", 28, {2}), Fn("ext_allow", 29, {2, 1}),
                       Fn("ext_allowed", 30, {2, 1}),     Fn("ext_request_counter", 31, {}),
                       Fn("ext_http", 32, {2, 1, 1}),     Fn("ext_http_calls", 33, {}),
                       Fn("ext_sprite_download", 34, {1}), Fn("ext_map_add_value", 35, {}),
                       Fn("ext_struct_names", 36, {})};
  zqdata::ExtensionFileDef scriptSide;
  scriptSide.fileName = "helpers.fklx";  // script-side: never loaded
  scriptSide.functions = {Fn("ext_script_side", 40, {})};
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
  return zqtest::CallBuiltinByName(name, std::move(args));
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
    Run_HttpEvents();  // the start-up's audio status event, before the tests queue their own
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
    HttpEngine_Shutdown();
    FileAllowList_ClearAll();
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
  EXPECT_EQ(Extension_HighestId(), 40);
  EXPECT_EQ(Extension_CallKind(40), -1);
}

TEST_F(ExtensionStartup, InitialiseGetsTheTableAndTheFirstRoomRunsTheInitFunction) {
  EXPECT_EQ(CallExtension("ext_table_size").Real(), 792.0);
  EXPECT_EQ(CallExtension("ext_slot31_is_null").Real(), 1.0);
  EXPECT_EQ(CallExtension("ext_empty_slots").Real(), 1.0);  // slot 31 alone
  EXPECT_EQ(CallExtension("ext_init_calls").Real(), 1.0);
}

TEST_F(ExtensionStartup, AnAsyncEventIsRaisedThroughTheTable) {
  const int32_t before = AsyncRequest_Count();
  const int32_t map = CallExtension("ext_raise", {75}).Int();
  ASSERT_GE(map, 0);
  EXPECT_EQ(AsyncRequest_Count(), before + 1);
  EXPECT_EQ(CallBuiltin("ds_map_find_value", {map, zq::Value("source")}).Real(), 7.0);
  Run_HttpEvents();  // raises the event and frees its map
  EXPECT_EQ(AsyncRequest_Count(), 0) << "every queued event was raised";
  EXPECT_EQ(CallBuiltin("ds_exists", {map, 1}).Real(), 0.0);
}

// The async events the stage delivers: subtype, and async_load's entries
// read while the event runs.
struct SeenEvent {
  int32_t subtype = 0;
  int32_t asyncLoad = -1;
  std::vector<std::pair<std::string, std::string>> entries;
};
std::vector<SeenEvent> g_events;
std::vector<std::string> g_watchKeys;

void RecordEvent(int32_t, int32_t subtype) {
  SeenEvent seen;
  seen.subtype = subtype;
  seen.asyncLoad = Async_LoadValue();
  for (const std::string& key : g_watchKeys) {
    zq::Value value = CallBuiltin("ds_map_find_value", {seen.asyncLoad, zq::Value(key.c_str())});
    if (value.Kind() == KIND_UNDEFINED) {
      seen.entries.emplace_back(key, "<missing>");
      continue;
    }
    std::string text = value.Kind() == KIND_STRING ? value.Text() : std::to_string(value.Real());
    if (key == "buffer") text += CallBuiltin("buffer_exists", {value.Real()}).Real() != 0 ? " live" : " gone";
    seen.entries.emplace_back(key, text);
  }
  g_events.push_back(seen);
}

struct WatchEvents {
  explicit WatchEvents(std::vector<std::string> keys) : saved(Stage_Hooks().sequencesBroadcast) {
    // Events queued before watching (the start-up's audio status) are not
    // the test's: deliver them first.
    Run_HttpEvents();
    g_events.clear();
    g_watchKeys = std::move(keys);
    Stage_Hooks().sequencesBroadcast = &RecordEvent;
  }
  ~WatchEvents() { Stage_Hooks().sequencesBroadcast = saved; }
  void (*saved)(int32_t, int32_t);
};

std::string Entry(const SeenEvent& e, const std::string& key) {
  for (const auto& [k, v] : e.entries)
    if (k == key) return v;
  return "<missing>";
}

TEST_F(ExtensionStartup, AnEventCarriesItsBufferUntilItIsOver) {
  WatchEvents watch({"buffer"});
  const int32_t before = AsyncRequest_Count();
  const int32_t buffer = CallExtension("ext_raise_with_buffer", {72}).Int();
  ASSERT_GE(buffer, 0);
  EXPECT_EQ(AsyncRequest_Count(), before + 1);
  Run_HttpEvents();
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].subtype, 72);
  // The buffer lives while the event runs, then goes with its map.
  EXPECT_EQ(Entry(g_events[0], "buffer"), std::to_string(static_cast<double>(buffer)) + " live");
  EXPECT_EQ(CallBuiltin("buffer_exists", {buffer}).Real(), 0.0);
  EXPECT_EQ(CallBuiltin("ds_exists", {g_events[0].asyncLoad, 1}).Real(), 0.0);
  EXPECT_EQ(AsyncRequest_Count(), before);
}

TEST_F(ExtensionStartup, BufferCopiesAndPositionsThroughTheTable) {
  const int32_t fixed = CallBuiltin("buffer_create", {8, 0, 1}).Int();
  EXPECT_STREQ(CallExtension("ext_buffer_copy_out", {fixed}).Text(), "<empty 0>");  // nothing used yet
  EXPECT_EQ(CallExtension("ext_buffer_copy_in", {fixed, 0, zq::Value("abc"), 0}).Real(), 3.0);
  EXPECT_STREQ(CallExtension("ext_buffer_copy_out", {fixed}).Text(), "abc");
  // A fixed buffer takes what fits; a grow buffer grows; a wrap buffer
  // continues at its start.
  EXPECT_EQ(CallExtension("ext_buffer_copy_in", {fixed, 6, zq::Value("xyz"), 0}).Real(), 2.0);
  EXPECT_EQ(CallExtension("ext_buffer_byte", {fixed, 7}).Real(), 'y');
  const int32_t grow = CallBuiltin("buffer_create", {2, 1, 1}).Int();
  EXPECT_EQ(CallExtension("ext_buffer_copy_in", {grow, 0, zq::Value("growing"), 1}).Real(), 7.0);
  EXPECT_STREQ(CallExtension("ext_buffer_copy_out", {grow}).Text(), "growing");
  const int32_t wrap = CallBuiltin("buffer_create", {4, 2, 1}).Int();
  EXPECT_EQ(CallExtension("ext_buffer_copy_in", {wrap, 2, zq::Value("wxyz"), 2}).Real(), 4.0);
  EXPECT_STREQ(CallExtension("ext_buffer_copy_out", {wrap}).Text(), "yzwx");
  // Positions and data of the buffer object.
  CallBuiltin("buffer_seek", {fixed, 0, 3});
  EXPECT_EQ(CallExtension("ext_buffer_tell", {fixed}).Real(), 3.0);
  EXPECT_EQ(CallExtension("ext_buffer_byte", {fixed, 1}).Real(), 'b');
  // No such buffer.
  EXPECT_EQ(CallExtension("ext_buffer_copy_in", {99, 0, zq::Value("a"), 0}).Real(), -1.0);
  EXPECT_STREQ(CallExtension("ext_buffer_copy_out", {99}).Text(), "<none>");
  EXPECT_EQ(CallExtension("ext_buffer_tell", {99}).Real(), -1.0);
}

TEST_F(ExtensionStartup, ListsAndMapsThroughTheTable) {
  const int32_t list = CallBuiltin("ds_list_create").Int();
  CallExtension("ext_list_add_int64", {list, 1099511627776.0});
  const zq::Value element = CallBuiltin("ds_list_find_value", {list, 0});
  EXPECT_EQ(element.Kind(), KIND_INT64);
  EXPECT_EQ(element.Real(), 1099511627776.0);
  EXPECT_EQ(zqtest::ExpectScriptError([list] { CallExtension("ext_list_add_int64", {list + 50, 1}); }),
            "Data structure with index does not exist.");

  const int32_t map = CallBuiltin("ds_map_create").Int();
  CallExtension("ext_map_add_string_locked", {map, zq::Value("k"), zq::Value("v")});
  CallExtension("ext_map_add_value", {map, zq::Value("n"), 7});  // and once more with no key
  EXPECT_STREQ(CallBuiltin("ds_map_find_value", {map, zq::Value("k")}).Text(), "v");
  EXPECT_EQ(CallBuiltin("ds_map_find_value", {map, zq::Value("n")}).Real(), 7.0);
  EXPECT_EQ(CallBuiltin("ds_map_size", {map}).Real(), 2.0);
  CallExtension("ext_map_add_value", {map + 50, zq::Value("n"), 7});  // no map: nothing
  CallExtension("ext_map_destroy_locked", {map});
  EXPECT_EQ(CallBuiltin("ds_exists", {map, 1}).Real(), 0.0);
}

int32_t Entries(const FileAllowList& list) {
  int32_t n = 0;
  for (const FileAllowEntry* e = list.head; e != nullptr; e = e->next) ++n;
  return n;
}

TEST_F(ExtensionStartup, FileAllowListsThroughTheTable) {
  const std::string read = (folder / "granted").string();
  const std::string file = (folder / "one.txt").string();
  EXPECT_EQ(CallExtension("ext_allowed", {0, zq::Value((read + "/a.txt").c_str())}).Real(), 0.0);
  EXPECT_EQ(CallExtension("ext_allow", {0, zq::Value(read.c_str())}).Real(), 1.0);
  EXPECT_EQ(CallExtension("ext_allowed", {0, zq::Value((read + "/a.txt").c_str())}).Real(), 1.0);
  // A folder the list already covers, and a file twice, add one entry each.
  EXPECT_EQ(CallExtension("ext_allow", {0, zq::Value((read + "/sub").c_str())}).Real(), 1.0);
  EXPECT_EQ(CallExtension("ext_allow", {1, zq::Value(file.c_str())}).Real(), 1.0);
  EXPECT_EQ(CallExtension("ext_allow", {1, zq::Value(file.c_str())}).Real(), 1.0);
  EXPECT_EQ(Entries(FileAllowList_Read()), 2);
  EXPECT_TRUE(FileAllowList_Match(FileAllowList_Read(), file.c_str()));
  EXPECT_EQ(CallExtension("ext_allowed", {0, zq::Value(file.c_str())}).Real(), 0.0);  // not a folder entry
  // The write list, by folder and by file; neither touches the read list.
  const std::string write = (folder / "out").string();
  const std::string single = (folder / "single.sav").string();
  EXPECT_EQ(CallExtension("ext_allowed", {1, zq::Value((write + "/x.sav").c_str())}).Real(), 0.0);
  CallExtension("ext_allow", {2, zq::Value(write.c_str())});
  CallExtension("ext_allow", {3, zq::Value(single.c_str())});
  EXPECT_EQ(CallExtension("ext_allowed", {1, zq::Value((write + "/x.sav").c_str())}).Real(), 1.0);
  EXPECT_EQ(CallExtension("ext_allowed", {1, zq::Value(single.c_str())}).Real(), 1.0);
  EXPECT_EQ(Entries(FileAllowList_Write()), 2);
  EXPECT_EQ(Entries(FileAllowList_Read()), 2);
  // The general read entry with the prefix flag.
  const std::string other = (folder / "other").string();
  CallExtension("ext_allow", {4, zq::Value(other.c_str())});
  EXPECT_EQ(CallExtension("ext_allowed", {0, zq::Value((other + "/y").c_str())}).Real(), 1.0);
}

TEST_F(ExtensionStartup, StructMembersAndStructArgumentsThroughTheTable) {
  zq::Value record;
  Struct_InitAsPlainObject(&record);
  const std::set<std::string> names = {"a", "b", "c", "d", "e"};
  for (const std::string& name : names) {
    RValue v;
    RValue_InitReal(&v, 1);
    record.obj->SetMember(name.c_str(), &v);
  }
  std::istringstream reply(CallExtension("ext_struct_names", {record}).Text());
  int members = 0, written = 0;
  std::string first, second;
  reply >> members >> written >> first >> second;
  EXPECT_EQ(members, 5);
  EXPECT_EQ(written, 2);
  EXPECT_TRUE(names.count(first) == 1 && names.count(second) == 1 && first != second) << first << " " << second;
  const std::string error = zqtest::ExpectScriptError([] { CallExtension("ext_struct_names", {3}); });
  EXPECT_NE(error.find("argument 1 incorrect type (number) expecting a struct (object)"), std::string::npos) << error;
}

bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    Run_HttpEvents();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST_F(ExtensionStartup, HttpRequestsThroughTheTableRunTheLibrarysCallbacks) {
  nettest::LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  WatchEvents watch({"user", "status", "http_status", "id"});
  // The counter the library reads is the request layer's own.
  EXPECT_EQ(CallExtension("ext_request_counter").Real(), Http_PeekNextId());
  const int32_t next = Http_PeekNextId();
  EXPECT_EQ(CallExtension("ext_http", {0, zq::Value(server.Url("/get").c_str()), zq::Value("")}).Real(), next);
  EXPECT_EQ(CallExtension("ext_http", {1, zq::Value(server.Url("/post").c_str()), zq::Value("a=1&b=2")}).Real(),
            next + 1);
  EXPECT_EQ(CallExtension("ext_http", {2, zq::Value(server.Url("/put").c_str()), zq::Value("{\"x\":1}")}).Real(),
            next + 2);
  EXPECT_EQ(Http_PeekNextId(), next + 3);
  // Progress events (status 1) may come first; each request ends with one
  // final event.
  const auto finals = [] {
    std::vector<SeenEvent> done;
    for (const SeenEvent& e : g_events)
      if (Entry(e, "status") != std::to_string(1.0)) done.push_back(e);
    return done;
  };
  ASSERT_TRUE(PumpUntil([&] { return finals().size() >= 3; }));
  // Each request: the library's process routine with its user data (the
  // event's map), then its clean-up routine.
  for (const SeenEvent& e : finals()) {
    EXPECT_EQ(e.subtype, 62);
    EXPECT_EQ(Entry(e, "user"), std::to_string(42.0)) << "id " << Entry(e, "id");
  }
  EXPECT_EQ(CallExtension("ext_http_calls").Real(), 330 + 2);
  std::string get, post, put;
  for (const std::string& r : server.Requests()) {
    if (r.rfind("GET /get", 0) == 0) get = r;
    if (r.rfind("POST /post", 0) == 0) post = r;
    if (r.rfind("PUT /put", 0) == 0) put = r;
  }
  EXPECT_FALSE(get.empty());
  EXPECT_NE(post.find("application/x-www-form-urlencoded"), std::string::npos) << post;
  EXPECT_NE(post.find("a=1&b=2"), std::string::npos) << post;
  EXPECT_NE(put.find("X-Ext: yes"), std::string::npos) << put;
  EXPECT_NE(put.find("{\"x\":1}"), std::string::npos) << put;  // a text body is counted
}

TEST_F(ExtensionStartup, ASpriteDownloadReportsThatNoSpriteWasReserved) {
  nettest::LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n\x89PNG");
  WatchEvents watch({"filename", "id", "http_status", "status"});
  const std::string url = server.Url("/picture.png");
  EXPECT_EQ(CallExtension("ext_sprite_download", {zq::Value(url.c_str())}).Real(), -1.0);
  // The transfer may report progress (HTTP events) before the one
  // image-loaded event.
  const auto loaded = [] {
    std::vector<SeenEvent> done;
    for (const SeenEvent& e : g_events)
      if (e.subtype == 60) done.push_back(e);
    return done;
  };
  ASSERT_TRUE(PumpUntil([&] { return !loaded().empty(); }));
  const std::vector<SeenEvent> events = loaded();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Entry(events[0], "filename"), url);
  EXPECT_EQ(Entry(events[0], "id"), std::to_string(-1.0));
  EXPECT_EQ(Entry(events[0], "http_status"), std::to_string(200.0));
  EXPECT_EQ(Entry(events[0], "status"), std::to_string(0.0));
  EXPECT_EQ(CallBuiltin("ds_exists", {events[0].asyncLoad, 1}).Real(), 0.0);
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
  // Headless, without a device: an empty adapter and null pointers.
  EXPECT_STREQ(CallBuiltin("ds_map_find_value", {first, zq::Value("video_adapter_description")}).Text(), "");
  EXPECT_EQ(CallBuiltin("ds_map_find_value", {first, zq::Value("video_adapter_vendorid")}).Real(), 0.0);
  EXPECT_EQ(CallBuiltin("ds_map_find_value", {first, zq::Value("video_d3d11_swapchain")}).Kind(), KIND_PTR);
  EXPECT_STREQ(CallBuiltin("os_get_config").Text(), "Default");
  const double before = CallBuiltin("get_timer").Real();
  EXPECT_GE(CallBuiltin("get_timer").Real(), before);
  EXPECT_EQ(CallBuiltin("code_is_compiled").Real(), 1.0);
  EXPECT_EQ(CallBuiltin("os_is_network_connected").Kind(), KIND_BOOL);
  EXPECT_EQ(zqtest::ExpectScriptError([] { CallBuiltin("os_is_network_connected", {4}); }),
            "os_is_network_connected called with unsupported attempt_connection parameter (4)\n");
}

}  // namespace
