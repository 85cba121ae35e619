// Instances on layers the way a game reaches them: the runner's own start-up
// on a written data file whose rooms hold named layers and placed instances,
// then each route by which an instance comes into a room, checked against
// the layer it lands on, that layer's element list, and the instance's
// `layer` and `depth` as scripts read them. Also what room end and shutdown
// release on the way.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runner/core/job_manager.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/convert.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/test_support.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/world/events/object_lists.h"
#include "runner/world/files/background_table.h"
#include "runner/input/input_state.h"
#include "runner/world/layers/layers.h"
#include "runner/world/rooms/rooms_fixture.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/runner.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kPlaced = 100001;   // oRtA in the first room, on "Instances"
constexpr int32_t kCarried = 100002;  // oRtPersist in the first room, on "Instances"

// What the consoles printed since the game started.
std::string g_console;

zqdata::RoomLayerDef Layer(const char* name, int32_t id, gamefile::RoomLayerType type, int32_t depth,
                           std::vector<int32_t> instances = {}) {
  zqdata::RoomLayerDef l;
  l.name = name;
  l.id = id;
  l.type = type;
  l.depth = depth;
  l.instanceIds = std::move(instances);
  return l;
}

// Room 0: "Instances" (id 10, depth 100) with both placed instances and
// "Background" (id 20, depth 200). Room 1: the same names, other ids.
zqdata::DataFile LayeredGame() {
  zqdata::RoomDef first;
  first.name = "rFirst";
  first.generation = 2;
  first.instances = {rt::Placed(rt::oRtA, kPlaced, 10, 20), rt::Placed(rt::oRtPersist, kCarried, 30, 40)};
  first.layers = {Layer("Instances", 10, gamefile::RoomLayerType::Instances, 100, {kPlaced, kCarried}),
                  Layer("Background", 20, gamefile::RoomLayerType::Background, 200)};
  zqdata::RoomDef second;
  second.name = "rSecond";
  second.generation = 2;
  second.layers = {Layer("Background", 30, gamefile::RoomLayerType::Background, 200),
                   Layer("Instances", 40, gamefile::RoomLayerType::Instances, 100)};
  return RoomsFixture::Game({first, second});
}

RValue CallByName(const char* name, std::vector<RValue> args) {
  int32_t index = -1;
  EXPECT_TRUE(Function_FindByName(name, &index)) << name;
  RValue result = zqtest::Undefined();
  // Through the registry's call, which sets the running name and restores it.
  std::vector<RValue*> pointers;
  for (RValue& a : args) pointers.push_back(&a);
  if (index >= 0)
    Builtin_CallByIndex(nullptr, nullptr, result, static_cast<int>(pointers.size()), index,
                        pointers.empty() ? nullptr : pointers.data());
  for (RValue& a : args) RValue_Free(&a);
  return result;
}

void Discard(RValue value) { RValue_Free(&value); }

// The instance a creation built-in returned (a reference to its id).
CInstance* Made(const RValue& reference) { return InstanceIdMap_Find(reference.v32); }

double ReadVariable(CInstance* instance, const char* name) {
  RValue out = zqtest::Undefined();
  Variable_GetFromObject(instance, BuiltinVariable_Find(name), ARRAY_INDEX_NONE, &out, false, false);
  EXPECT_EQ(out.Kind(), static_cast<uint32_t>(KIND_NUMBER)) << name;
  return out.val;
}

void WriteVariable(CInstance* instance, const char* name, double value) {
  const RValue v = zqtest::Number(value);
  Variable_SetOnObject(instance, BuiltinVariable_Find(name), ARRAY_INDEX_NONE, &v);
}

// The layers of the current room that list the instance, once per listing.
std::vector<CLayer*> LayersListing(const CInstance* instance) {
  std::vector<CLayer*> found;
  for (CLayer* l = Room_FirstLayer(Room_Current()); l != nullptr; l = l->next)
    for (const CLayerElement* e = l->elementsHead; e != nullptr; e = e->next)
      if (e->kind == eLayerElementType_Instance && static_cast<const CLayerInstanceElement*>(e)->instanceId == instance->id)
        found.push_back(l);
  return found;
}

int32_t LayersAtDepth(int32_t depth) {
  int32_t n = 0;
  for (const CLayer* l = Room_FirstLayer(Room_Current()); l != nullptr; l = l->next) n += l->depth == depth ? 1 : 0;
  return n;
}

struct InstancePlacementTest : RoomsFixture {
  fs::path folder;
  bool started = false;
  std::string savedDataHome;
  bool hadDataHome = false;

  void SetUp() override {
    RoomsFixture::SetUp();
    char pattern[] = "/tmp/zq_placement_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    // The shutdown saves the high scores into the save area.
    if (const char* home = getenv("XDG_DATA_HOME")) {
      hadDataHome = true;
      savedDataHome = home;
    }
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    Folders_Reset();
  }
  void TearDown() override {
    if (started) Stop();
    Console_Settings().textHook = nullptr;
    if (hadDataHome) setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    RoomsFixture::TearDown();
    fs::remove_all(folder);
  }

  // The runner's start-up, as its entry runs it, on the file written to disk;
  // the first room has started when it returns.
  void Start(const zqdata::DataFile& file) {
    const fs::path path = folder / "game.win";
    std::string error;
    ASSERT_TRUE(file.WriteFile(path.string(), &error)) << error;
    // The real clock; the job workers sleep on it too. Frames do not wait.
    Run_Reset();
    Seams_Reset();
    started = true;
    g_console.clear();
    ASSERT_TRUE(Runner_PreInit());
    Console_Settings().textHook = [](const char* text) { g_console += text; };
    CommandLine_Options().gameFile = path.string();
    CommandLine_Options().headless = true;
    ASSERT_EQ(Runner_Start(), RUNNER_START_RUNNING);
    ASSERT_NE(Room_Current(), nullptr);
    Run_SetFrameWaitEnabled(false);
  }

  static void RunFrame() { MainLoop_Tick(); }

  // The game end and shutdown that follow the main loop.
  void Stop() {
    Run_GameEnd();
    Runner_EndIO();
    Runner_Shutdown();
    Runner_ClearGameState();
    JobManager_Shutdown();
    Seams_Reset();
    Run_Reset();
    started = false;
    CommandLine_Reset();
    Runner_ResetState();
  }
};

TEST_F(InstancePlacementTest, EveryCreationRouteLandsOnItsLayerListedOnce) {
  struct Row {
    const char* what;
    std::function<CInstance*(InstancePlacementTest&)> route;
    const char* layerName;  // null: a layer the runner made for the depth
    int32_t layerDepth;
    double layerVariable;   // what `layer` reads
    double depth;           // what `depth` reads
    int32_t layersAtDepth;  // layers of that depth in the room afterwards
  };
  const Row rows[] = {
      {"placed instance at room start", [](auto&) { return InstanceIdMap_Find(kPlaced); }, "Instances", 100, 10, 100,
       1},
      {"instance_create_layer by name",
       [](auto&) { return Made(CallByName("instance_create_layer", {zqtest::Number(1), zqtest::Number(2),
                                                                     zqtest::String("instances"),
                                                                     zqtest::Number(rt::oRtA)})); },
       "Instances", 100, 10, 100, 1},
      {"instance_create_layer by id",
       [](auto&) {
         return Made(CallByName("instance_create_layer",
                                {zqtest::Number(1), zqtest::Number(2), zqtest::Number(20), zqtest::Number(rt::oRtA)}));
       },
       "Background", 200, 20, 200, 1},
      {"instance_create_depth at a new depth",
       [](auto&) {
         return Made(CallByName("instance_create_depth",
                                {zqtest::Number(1), zqtest::Number(2), zqtest::Number(-100), zqtest::Number(rt::oRtA)}));
       },
       nullptr, -100, -1, -100, 1},
      {"instance_create_depth at a depth that has a layer for it",
       [](auto&) {
         for (int k = 0; k < 2; ++k)
           Discard(CallByName("instance_create_depth", {zqtest::Number(k), zqtest::Number(2),
                                                                         zqtest::Number(-100.7),
                                                                         zqtest::Number(rt::oRtA)}));
         return Made(CallByName("instance_create_depth",
                                {zqtest::Number(1), zqtest::Number(2), zqtest::Number(-100), zqtest::Number(rt::oRtA)}));
       },
       nullptr, -100, -1, -100, 1},
      {"instance_create_depth at a named layer's depth",
       [](auto&) {
         return Made(CallByName("instance_create_depth",
                                {zqtest::Number(1), zqtest::Number(2), zqtest::Number(200), zqtest::Number(rt::oRtA)}));
       },
       nullptr, 200, -1, 200, 2},
      {"depth written, then a frame",
       [](InstancePlacementTest& t) {
         CInstance* i = InstanceIdMap_Find(kPlaced);
         WriteVariable(i, "depth", -50);
         // Until the frame's flush the instance stays where it was.
         EXPECT_EQ(ReadVariable(i, "layer"), 10);
         t.RunFrame();
         return i;
       },
       nullptr, -50, -1, -50, 1},
      {"persistent instance carried into a room whose \"Instances\" has another id",
       [](InstancePlacementTest& t) {
         Discard(CallByName("room_goto", {zqtest::Number(1)}));
         t.RunFrame();
         EXPECT_EQ(Run_CurrentRoom(), 1);
         return InstanceIdMap_Find(kCarried);
       },
       "Instances", 100, 40, 100, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Start(LayeredGame());
    CInstance* instance = row.route(*this);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->room, Room_Current());

    const std::vector<CLayer*> listing = LayersListing(instance);
    ASSERT_EQ(listing.size(), 1u) << "the instance's element, once";
    const CLayer* layer = listing[0];
    if (row.layerName != nullptr) {
      ASSERT_NE(layer->name, nullptr);
      EXPECT_STREQ(layer->name, row.layerName);
      EXPECT_FALSE(layer->dynamic);
    } else {
      EXPECT_TRUE(layer->dynamic);
      EXPECT_EQ(layer->name, nullptr);
    }
    EXPECT_EQ(layer->depth, row.layerDepth);
    EXPECT_EQ(instance->layerId, layer->id);
    EXPECT_NE(instance->m_Instflags & INSTANCE_ON_LAYER, 0u);
    EXPECT_EQ(ReadVariable(instance, "layer"), row.layerVariable);
    EXPECT_EQ(ReadVariable(instance, "depth"), row.depth);
    EXPECT_EQ(LayersAtDepth(row.layerDepth), row.layersAtDepth);

    Stop();
    EXPECT_EQ(g_console.find("Layer system integrity compromised"), std::string::npos) << g_console;
    EXPECT_EQ(g_console.find("multiple times to a layer"), std::string::npos) << g_console;
  }
}

// A dynamic layer that loses its last instance to a depth change goes; a
// persistent instance whose layer name the next room lacks gets a new layer
// of that name at its depth; one on a depth-made layer goes onto a layer for
// its depth there.
TEST_F(InstancePlacementTest, CarriedInstancesFollowTheirLayerNameOrTheirDepth) {
  zqdata::DataFile file = LayeredGame();
  file.rooms[0].layers[0].name = "Actors";  // room 1 has no "Actors"
  zqdata::RoomInstanceDef second = rt::Placed(rt::oRtPersist, 100003);
  file.rooms[0].instances.push_back(second);
  Start(file);
  CInstance* named = InstanceIdMap_Find(kCarried);
  CInstance* byDepth = InstanceIdMap_Find(100003);
  ASSERT_NE(named, nullptr);
  ASSERT_NE(byDepth, nullptr);
  WriteVariable(byDepth, "depth", 75);
  RunFrame();
  ASSERT_EQ(LayersListing(byDepth).size(), 1u);
  const int32_t depthLayer = byDepth->layerId;
  EXPECT_TRUE(Layer_FindById(Room_Current(), depthLayer)->dynamic);
  WriteVariable(byDepth, "depth", 30);  // 45 away: onto another dynamic layer
  RunFrame();
  EXPECT_EQ(Layer_FindById(Room_Current(), depthLayer), nullptr) << "the emptied dynamic layer is gone";

  Discard(CallByName("room_goto", {zqtest::Number(1)}));
  RunFrame();
  ASSERT_EQ(Run_CurrentRoom(), 1);
  ASSERT_EQ(LayersListing(named).size(), 1u);
  CLayer* actors = Layer_FindById(Room_Current(), named->layerId);
  ASSERT_NE(actors, nullptr);
  EXPECT_STREQ(actors->name, "Actors");
  EXPECT_EQ(actors->depth, 100);
  EXPECT_EQ(Layer_FindByName(Room_Current(), "Actors"), actors) << "one layer of that name";
  EXPECT_EQ(ReadVariable(named, "layer"), actors->id);

  ASSERT_EQ(LayersListing(byDepth).size(), 1u);
  const CLayer* dynamic = Layer_FindById(Room_Current(), byDepth->layerId);
  ASSERT_NE(dynamic, nullptr);
  EXPECT_TRUE(dynamic->dynamic);
  EXPECT_EQ(dynamic->depth, 30);
  EXPECT_EQ(ReadVariable(byDepth, "layer"), -1);
}

// A persistent room left and entered again puts its instances back on the
// layers they were on.
TEST_F(InstancePlacementTest, APersistentRoomVisitedAgainKeepsItsInstancesLayers) {
  zqdata::DataFile file = LayeredGame();
  file.rooms[0].persistent = true;
  Start(file);
  CInstance* placed = InstanceIdMap_Find(kPlaced);
  ASSERT_NE(placed, nullptr);
  for (int32_t room : {1, 0}) {
    Discard(CallByName("room_goto", {zqtest::Number(room)}));
    RunFrame();
    ASSERT_EQ(Run_CurrentRoom(), room);
  }
  ASSERT_EQ(InstanceIdMap_Find(kPlaced), placed);
  const std::vector<CLayer*> listing = LayersListing(placed);
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_STREQ(listing[0]->name, "Instances");
  EXPECT_EQ(ReadVariable(placed, "layer"), 10);
  EXPECT_EQ(ReadVariable(placed, "depth"), 100);
}

// Room end frees the virtual keys; the shutdown the per-event object lists
// and the background table.
TEST_F(InstancePlacementTest, RoomEndAndShutdownReleaseWhatTheyOwn) {
  Start(LayeredGame());
  EXPECT_GT(ObjectLists_Get(EVENT_CREATE, 0).count, 0) << "the test objects have Create events";
  VirtualKey_SetCount(2);
  VirtualKey_Get(1)->used = 1;
  BackgroundTable_Reserve(1);

  Discard(CallByName("room_goto", {zqtest::Number(1)}));
  RunFrame();
  ASSERT_EQ(Run_CurrentRoom(), 1);
  EXPECT_EQ(VirtualKey_Get(1)->used, 0);

  Stop();
  EXPECT_EQ(ObjectLists_Get(EVENT_CREATE, 0).count, 0);
  EXPECT_EQ(Background_Table().capacity, 0);
  EXPECT_EQ(Background_Table().records, nullptr);
  VirtualKey_SetCount(0);
}

}  // namespace
