// Crafted game data files: written by the data-file writer, then altered so
// that list entries share records (work growing with the product of two
// counts), a count reads 2^31-1, or an effect value is no number. Each must
// be refused naming its chunk, within the load's budget, with nothing of
// the chunk left in the tables; the runner, started on it as a user would,
// must exit non-zero (and, under the sanitizer build, without a leak report,
// which would change the exit code).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "runner/world/datafile/datafile_test_support.h"
#include "runner/world/motion/path.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/room.h"
#include "runner/world/run/runner.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kShared = 2000;  // entries and records in the amplified files

uint32_t Payload(const zqdata::Layout& layout, const char* tag) { return layout.chunkOffsets.at(tag) + 8; }

// Entry i of a chunk's offset table.
uint32_t EntryAt(const zqdata::Layout& layout, const char* tag, uint32_t i) { return Payload(layout, tag) + 4 + 4 * i; }

// Points every entry of a list (count, then offsets) at its first entry.
void ShareFirst(Bytes& b, uint32_t list) {
  const uint32_t count = dft::WordAt(b, list);
  const uint32_t first = dft::WordAt(b, list + 4);
  for (uint32_t i = 1; i < count; ++i) dft::PutWord(b, list + 4 + 4 * i, first);
}

Bytes WriteWith(const zqdata::DataFile& file, zqdata::Layout* layout) { return dft::Write(file, layout); }

// Room 0 holds kShared placed instances; every room slot and every instance
// pointer then names the same record.
Bytes RoomsShareOneRecord() {
  zqdata::DataFile file;
  file.rooms.resize(kShared);
  for (uint32_t i = 1; i < kShared; ++i) file.rooms[i].empty = true;
  file.rooms[0].name = "shared";
  for (uint32_t i = 0; i < kShared; ++i) {
    zqdata::RoomInstanceDef e{};
    e.x = static_cast<int32_t>(i);
    e.id = 100001 + static_cast<int32_t>(i);
    e.creationCode = -1;
    e.preCreateCode = -1;
    file.rooms[0].instances.push_back(e);
  }
  zqdata::Layout layout;
  Bytes b = WriteWith(file, &layout);
  const uint32_t record = dft::WordAt(b, EntryAt(layout, "ROOM", 0));
  ShareFirst(b, dft::WordAt(b, record + 48));
  ShareFirst(b, Payload(layout, "ROOM"));
  return b;
}

// Room 0's single instance layer lists kShared ids; every room slot names it.
Bytes RoomsShareOneLayerList() {
  zqdata::DataFile file;
  file.rooms.resize(kShared);
  for (uint32_t i = 1; i < kShared; ++i) file.rooms[i].empty = true;
  file.rooms[0].generation = 2;
  zqdata::RoomLayerDef layer;
  layer.name = "Instances";
  layer.type = gamefile::RoomLayerType::Instances;
  for (uint32_t i = 0; i < kShared; ++i) layer.instanceIds.push_back(100001 + static_cast<int32_t>(i));
  file.rooms[0].layers.push_back(layer);
  zqdata::Layout layout;
  Bytes b = WriteWith(file, &layout);
  ShareFirst(b, Payload(layout, "ROOM"));
  return b;
}

// Path 0 is smooth at the finest precision with kShared points far apart;
// every path slot names it.
Bytes PathsShareOneRecord() {
  zqdata::DataFile file;
  file.paths.resize(kShared);
  for (uint32_t i = 1; i < kShared; ++i) file.paths[i].empty = true;
  file.paths[0].smooth = true;
  file.paths[0].precision = 8;
  for (uint32_t i = 0; i < kShared; ++i)
    file.paths[0].points.push_back({static_cast<float>(i) * 400.0f, static_cast<float>(i % 2) * 400.0f, 100.0f});
  zqdata::Layout layout;
  Bytes b = WriteWith(file, &layout);
  ShareFirst(b, Payload(layout, "PATH"));
  return b;
}

// Object 0 has kShared events; every object slot names its record. The
// events carry no action, so no code index is needed in any program.
Bytes ObjectsShareOneRecord() {
  zqdata::DataFile file;
  file.objects.resize(kShared);
  for (uint32_t i = 1; i < kShared; ++i) file.objects[i].empty = true;
  file.objects[0].name = "oShared";
  for (uint32_t i = 0; i < kShared; ++i) file.objects[0].events.push_back({7, static_cast<int32_t>(i), 0});
  zqdata::Layout layout;
  Bytes b = WriteWith(file, &layout);
  const uint32_t record = dft::WordAt(b, EntryAt(layout, "OBJT", 0));
  // Format 17: the event table follows the 84-byte record and its points.
  const uint32_t table = record + 84 + 8 * dft::WordAt(b, record + 68);
  const uint32_t types = dft::WordAt(b, table);
  for (uint32_t t = 0; t < types; ++t) {
    const uint32_t list = dft::WordAt(b, table + 4 + 4 * t);
    const uint32_t n = dft::WordAt(b, list);
    for (uint32_t k = 0; k < n; ++k) dft::PutWord(b, dft::WordAt(b, list + 4 + 4 * k) + 4, 0);  // no actions
  }
  ShareFirst(b, Payload(layout, "OBJT"));
  return b;
}

Bytes RoomCountOfMaxInt() {
  zqdata::DataFile file;
  file.rooms.resize(1);
  zqdata::Layout layout;
  Bytes b = WriteWith(file, &layout);
  dft::PutWord(b, Payload(layout, "ROOM"), 0x7FFFFFFFu);
  return b;
}

Bytes PathPointCountOfMaxInt() {
  zqdata::DataFile file;
  file.paths.resize(1);
  file.paths[0].points.resize(3);
  zqdata::Layout layout;
  Bytes b = WriteWith(file, &layout);
  dft::PutWord(b, dft::WordAt(b, EntryAt(layout, "PATH", 0)) + 16, 0x7FFFFFFFu);
  return b;
}

Bytes LayerInstanceCountOfMaxInt() {
  zqdata::DataFile file;
  file.rooms.resize(1);
  file.rooms[0].generation = 2;
  zqdata::RoomLayerDef layer;
  layer.type = gamefile::RoomLayerType::Instances;
  layer.instanceIds = {100001};
  file.rooms[0].layers.push_back(layer);
  zqdata::Layout layout;
  Bytes b = WriteWith(file, &layout);
  const uint32_t record = dft::WordAt(b, EntryAt(layout, "ROOM", 0));
  const uint32_t list = dft::WordAt(b, record + 88);
  const uint32_t at = dft::WordAt(b, list + 4);
  dft::PutWord(b, at + gamefile::LayerPayloadOffset(0) + gamefile::kLayerInstanceCount, 0x7FFFFFFFu);
  return b;
}

// Two good rooms, then one whose effect layer gives a number property as text.
Bytes EffectValueIsNoNumber() {
  zqdata::DataFile file;
  file.rooms.resize(3);
  file.rooms[0].name = "first";
  file.rooms[1].name = "second";
  file.rooms[2].generation = 2;
  zqdata::RoomLayerDef layer;
  layer.name = "Tint";
  layer.type = gamefile::RoomLayerType::Effect;
  layer.effectType = "_filter_tint";
  layer.effectProperties = {{gamefile::LayerPropertyKind::Number, "g_Strength", "0.5"},
                            {gamefile::LayerPropertyKind::Number, "g_Amount", "strong"}};
  file.rooms[2].layers.push_back(layer);
  return dft::Write(file);
}

struct Crafted {
  const char* what;
  std::function<Bytes()> make;
  const char* chunk;
  const char* reason;    // in the failure text
  bool overBudget;
};

const std::vector<Crafted>& Cases() {
  static const std::vector<Crafted> cases = {
      {"rooms and instance pointers share one record", RoomsShareOneRecord, "ROOM", "builds more than", true},
      {"rooms share one layer list", RoomsShareOneLayerList, "ROOM", "builds more than", true},
      {"paths share one smooth record", PathsShareOneRecord, "PATH", "builds more than", true},
      {"objects share one record with many events", ObjectsShareOneRecord, "OBJT", "builds more than", true},
      {"room count 2^31-1", RoomCountOfMaxInt, "ROOM", "room count is larger than the chunk", false},
      {"path point count 2^31-1", PathPointCountOfMaxInt, "PATH", "its points lie outside the file", false},
      {"layer instance count 2^31-1", LayerInstanceCountOfMaxInt, "ROOM", "instance layer count", false},
      {"effect property that is not a number", EffectValueIsNoNumber, "ROOM", "incorrect type (string)", false},
  };
  return cases;
}

struct HostileFileTest : DataFileFixture {
  void SetUp() override {
    DataFileFixture::SetUp();
    Runner_InstallWorld();
  }
  void TearDown() override {
    GameFile_ResetTables();
    Objects_Free();
    DataFileFixture::TearDown();
  }
};

}  // namespace

TEST_F(HostileFileTest, CraftedFilesAreRefusedNamingTheirChunkWithinTheBudget) {
  for (const Crafted& c : Cases()) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = c.make();
    const GameFileStatus status = Load(bytes);
    EXPECT_EQ(status, GAMEFILE_DAMAGED);
    EXPECT_EQ(GameFile_ExitCode(status), 1);
    const std::string error = GameFile_LastError();
    EXPECT_NE(error.find(std::string("the ") + c.chunk + " chunk"), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(GameFile_BudgetExceeded(), c.overBudget) << error;
    // What the loader built stays within a fixed multiple of the file's size.
    EXPECT_LE(GameFile_BudgetUsed(), GameFile_BudgetLimit());
    EXPECT_EQ(GameFile_BudgetLimit(), kLoadBudgetFloor + kLoadBudgetPerByte * bytes.size());
    // Nothing of the refused chunk was published.
    EXPECT_EQ(Room_Count(), 0);
    EXPECT_EQ(Path_Count(), 0);
    EXPECT_EQ(Object_Count(), 0);
  }
}

TEST_F(HostileFileTest, LargeFilesWithoutSharingStillLoad) {
  // As many entries as the crafted files, each its own record: the budget
  // grows with the file.
  zqdata::DataFile file;
  file.rooms.resize(2);
  for (uint32_t i = 0; i < 20000; ++i) {
    zqdata::RoomInstanceDef e{};
    e.id = 100001 + static_cast<int32_t>(i);
    e.creationCode = -1;
    e.preCreateCode = -1;
    file.rooms[i % 2].instances.push_back(e);
  }
  file.paths.resize(50);
  for (zqdata::PathDef& path : file.paths) {
    path.smooth = true;
    path.precision = 8;
    for (uint32_t i = 0; i < 100; ++i) path.points.push_back({static_cast<float>(i) * 300.0f, 0.0f, 100.0f});
  }
  file.objects.resize(200);
  for (uint32_t i = 0; i < 200; ++i) {
    file.objects[i].name = "o" + std::to_string(i);
    for (int32_t k = 0; k < 20; ++k) file.objects[i].events.push_back({7, 10 + k, 0});
  }
  const Bytes bytes = dft::Write(file);
  ASSERT_EQ(Load(bytes), GAMEFILE_OK) << GameFile_LastError();
  EXPECT_EQ(Room_Count(), 2);
  EXPECT_EQ(Path_Count(), 50);
  EXPECT_EQ(Object_Count(), 201);  // and the internal object
  EXPECT_GT(GameFile_BudgetUsed(), 20000u * sizeof(RoomInstanceEntry)) << "every chunk charges what it builds";
  EXPECT_FALSE(GameFile_BudgetExceeded());
}

// --- Through the runner, as a user starts it ---------------------------------------------------

namespace {

std::string RunnerPath() {
  if (const char* env = std::getenv("ZQRUNNER")) return env;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "src" / "zqrunner").string();
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(HostileFileRunnerTest, TheRunnerExitsNonZeroWithTheLoadersReason) {
  ASSERT_TRUE(fs::exists(RunnerPath())) << "build the zqrunner target first: " << RunnerPath();
  char pattern[] = "/tmp/zq_hostile_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  for (const Crafted& c : Cases()) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = c.make();
    std::ofstream(folder / "game.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fs::remove(folder / "log.txt");
    ProcessStartOptions options;
    options.argv = {RunnerPath(), "-headless", "-game", "game.win", "-debugoutput", "log.txt"};
    options.workingFolder = folder.string();
    options.wait = true;
    options.outputFile = (folder / "output.txt").string();
    const ProcessStartResult r = Process_Start(options);
    ASSERT_TRUE(r.started) << "error " << r.error;
    // Exactly 1: a sanitizer report (a leak at exit) ends with another code.
    EXPECT_EQ(r.exitCode, 1) << ReadText(folder / "output.txt");
    const std::string log = ReadText(folder / "log.txt");
    EXPECT_NE(log.find("Failed to load the game\n"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("the ") + c.chunk + " chunk"), std::string::npos) << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
  }
  fs::remove_all(folder);
}
