#include <zip.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "../files/files_fixture.h"
#include "runner/core/job_manager.h"
#include "runner/script/rvalue.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/net/zip.h"
#include "runner/world/stages/stages.h"

namespace {

struct AsyncEvent {
  int32_t subtype;
  double id;
  double status;
};
std::vector<AsyncEvent> g_events;

double MapNumber(int32_t map, const char* key) {
  CDS_Map* m = DsMap_Get(map);
  if (m == nullptr) return -999;
  RValue k;
  RValue_InitString(&k, key);
  DsPair* pair = m->Find(&k);
  RValue_Free(&k);
  return pair != nullptr ? RValue_AsReal(&pair->value) : -999;
}

void RecordEvent(int32_t, int32_t subtype) {
  const int32_t map = Async_LoadValue();
  g_events.push_back({subtype, MapNumber(map, "id"), MapNumber(map, "status")});
}

}  // namespace

struct ZipTest : FilesFixture {
  void SetUp() override {
    FilesFixture::SetUp();
    Stages_Reset();
    Ds_ResetTables();
    g_events.clear();
    ASSERT_TRUE(Directory_Create(Save().c_str()));
    Stage_Hooks().sequencesBroadcast = &RecordEvent;
    JobManager_Startup(2);
  }
  void TearDown() override {
    JobManager_Shutdown();
    Stages_Reset();
    Ds_ResetTables();
    FilesFixture::TearDown();
  }

  // Runs the request pass until an event arrives, then a few more passes to
  // show that no second one follows.
  void Pump() {
    for (int i = 0; i < 5000 && g_events.empty(); ++i) {
      Run_HttpEvents();
      if (g_events.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 20; ++i) {
      Run_HttpEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::string S(const std::string& name) const { return Save() + "/" + name; }

  // An archive made directly with libzip, entries as (name, bytes); a name
  // ending in '/' is a folder.
  void MakeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : entries) {
      if (!name.empty() && name.back() == '/') {
        ASSERT_GE(zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8), 0) << name;
        continue;
      }
      void* copy = malloc(bytes.size() + 1);
      memcpy(copy, bytes.data(), bytes.size());
      zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
      ASSERT_NE(source, nullptr);
      ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW), 0) << name;
    }
    if (zip_close(archive) != 0) {
      zip_discard(archive);
      FAIL() << "could not write " << path;
    }
  }
};

TEST_F(ZipTest, SaveThenUnzipRoundTripsATreeBothWays) {
  std::string binary("\x00\x01\xff\x7f\x00zip", 8);
  for (int i = 0; i < 5000; ++i) binary += static_cast<char>(i * 31);
  const std::vector<std::pair<std::string, std::string>> tree = {
      {"top.txt", "top level\n"}, {"sub/data.bin", binary}, {"sub/deeper/note.txt", "deep"}};
  for (const auto& [name, bytes] : tree) filestest::WriteFile(S("src/" + name), bytes);

  ZQZipFile zip;
  for (const auto& [name, bytes] : tree) ASSERT_EQ(zip.AddFile(name.c_str(), ("src/" + name).c_str()), 0);
  const int32_t id = zip.Save("out/tree.zip");
  ASSERT_GE(id, 0);
  EXPECT_EQ(zip.Id(), id);
  Pump();
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].subtype, kZipAsyncSubtype);
  EXPECT_EQ(g_events[0].id, id);
  EXPECT_EQ(g_events[0].status, 0);
  EXPECT_FALSE(zip.Saving());
  ASSERT_TRUE(filestest::ReadFile(S("out/tree.zip")).has_value());

  char slot0[64], slot1[64], slot2[64];
  char* slots[] = {slot0, slot1, slot2};
  EXPECT_EQ(Command_ZipUnzip(S("out/tree.zip").c_str(), S("now").c_str(), 3, 64, slots), 3);
  EXPECT_EQ(std::string(slot0), S("now/top.txt").substr(0, 63));
  for (const auto& [name, bytes] : tree) EXPECT_EQ(filestest::ReadFile(S("now/" + name)), bytes) << name;

  g_events.clear();
  const int32_t unzipId = Command_ZipUnzipAsync(S("out/tree.zip").c_str(), S("later").c_str());
  ASSERT_GE(unzipId, 0);
  EXPECT_NE(unzipId, id);
  Pump();
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].id, unzipId);
  EXPECT_EQ(g_events[0].status, 0);
  for (const auto& [name, bytes] : tree) EXPECT_EQ(filestest::ReadFile(S("later/" + name)), bytes) << name;
}

TEST_F(ZipTest, EntriesThatWouldLeaveTheFolderAreRefusedBothWays) {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"../escape.txt", "x"},         {"/abs.txt", "x"},         {"ok/../../escape2.txt", "x"},
      {"..\\escape3.txt", "x"},       {"C:escape4.txt", "x"},    {"\\abs2.txt", "x"},
      {"ok/inner.txt", "kept"},       {"folder/", ""},           {"a..b/fine..txt", "dots"}};
  MakeArchive(S("evil.zip"), entries);

  EXPECT_EQ(Command_ZipUnzip(S("evil.zip").c_str(), S("box/in").c_str()), static_cast<int32_t>(entries.size()));
  EXPECT_EQ(filestest::ReadFile(S("box/in/ok/inner.txt")), "kept");
  EXPECT_EQ(filestest::ReadFile(S("box/in/a..b/fine..txt")), "dots");
  for (const char* stray : {"box/escape.txt", "escape.txt", "box/escape2.txt", "box/escape3.txt", "box/in/C:escape4.txt"})
    EXPECT_FALSE(filestest::ReadFile(S(stray)).has_value()) << stray;
  EXPECT_FALSE(filestest::ReadFile("/abs.txt").has_value());
  EXPECT_NE(filestest::Captured().find("refusing entry outside the target folder: ../escape.txt"), std::string::npos);

  Command_ZipUnzipAsync(S("evil.zip").c_str(), S("box2/in").c_str());
  Pump();
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].status, 0);
  EXPECT_EQ(filestest::ReadFile(S("box2/in/ok/inner.txt")), "kept");
  EXPECT_FALSE(filestest::ReadFile(S("box2/escape.txt")).has_value());
  EXPECT_FALSE(filestest::ReadFile(S("box2/escape2.txt")).has_value());
}

TEST_F(ZipTest, FailuresEndWithOneEventOfStatusMinusOne) {
  // A missing source: no archive, and the zip stays failed.
  filestest::WriteFile(S("present.txt"), "here");
  ZQZipFile zip;
  zip.AddFile("present.txt", "present.txt");
  zip.AddFile("gone.txt", "gone.txt");
  const int32_t id = zip.Save("bad.zip");
  Pump();
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].id, id);
  EXPECT_EQ(g_events[0].status, -1);
  EXPECT_FALSE(filestest::ReadFile(S("bad.zip")).has_value());
  EXPECT_NE(filestest::Captured().find("Couldn't load file: gone.txt to add to zip: bad.zip"), std::string::npos);

  filestest::WriteFile(S("gone.txt"), "back");
  g_events.clear();
  zip.Save("bad.zip");
  Pump();
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].status, -1);

  // A missing or broken archive.
  filestest::WriteFile(S("junk.zip"), "this is not a zip archive");
  for (const char* archive : {"missing.zip", "junk.zip"}) {
    g_events.clear();
    const int32_t unzipId = Command_ZipUnzipAsync(S(archive).c_str(), S("x").c_str());
    Pump();
    ASSERT_EQ(g_events.size(), 1u) << archive;
    EXPECT_EQ(g_events[0].id, unzipId);
    EXPECT_EQ(g_events[0].status, -1);
    EXPECT_EQ(Command_ZipUnzip(S(archive).c_str(), S("x").c_str()), 0);
  }
  EXPECT_NE(filestest::Captured().find("Couldn't load zip file: " + S("missing.zip")), std::string::npos);
  EXPECT_NE(filestest::Captured().find("Unable to open " + S("junk.zip") + " for decompression"), std::string::npos);
}

TEST_F(ZipTest, LevelOutOfRangeFallsBackAndEmptyZipQueuesNothing) {
  ZQZipFile zip(12);
  EXPECT_EQ(zip.CompressionLevel(), 0);
  EXPECT_NE(filestest::Captured().find("specified value was 12 - reverting to default"), std::string::npos);
  EXPECT_EQ(zip.Save("empty.zip"), -1);
  EXPECT_EQ(AsyncRequest_Count(), 0);

  // An archive of folders only: every entry counted, status 0.
  MakeArchive(S("dirs.zip"), {{"a/", ""}, {"a/b/", ""}});
  EXPECT_EQ(Command_ZipUnzip(S("dirs.zip").c_str(), S("d").c_str()), 2);
  Command_ZipUnzipAsync(S("dirs.zip").c_str(), S("d").c_str());
  Pump();
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].status, 0);
}
