// The saved game: a state written with game_save / game_save_buffer and
// loaded back at the next frame start restores rooms, instances (members,
// alarms, layers) and the game globals; a foreign, changed or damaged state
// leaves the running game exactly as it was.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "runner/core/console.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/convert.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/variables.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/world/layers/layers.h"
#include "runner/world/rooms/rooms_fixture.h"
#include "runner/world/run/runner.h"
#include "runner/world/save_state/save_state.h"

namespace {

std::string& Captured() {
  static std::string text;
  return text;
}
void CaptureText(const char* text) { Captured() += text; }

constexpr int32_t kMember = 100000 + 7;  // a script variable id of the instance

double MemberOf(CInstance* instance) {
  RValue* slot = instance->FindSlot(kMember);
  return slot != nullptr ? RValue_ToReal(slot) : -1.0;
}
void SetMember(CInstance* instance, double value) { RValue_AssignReal(instance->GetOrCreateOwnSlot(kMember), value); }

// What a load must restore, or leave alone when it fails.
struct Snapshot {
  std::vector<int32_t> activeIds;
  double member = 0;
  int32_t alarm = 0;
  double score = 0;
  int32_t layers = 0;
  CRoom* room = nullptr;
  bool operator==(const Snapshot&) const = default;
};
void PrintTo(const Snapshot& s, std::ostream* os) {
  *os << "ids";
  for (int32_t id : s.activeIds) *os << ' ' << id;
  *os << " member " << s.member << " alarm " << s.alarm << " score " << s.score << " layers " << s.layers
      << " room " << s.room;
}

Snapshot Take() {
  Snapshot s;
  s.room = Room_Current();
  if (s.room == nullptr) return s;
  for (CInstance* i = s.room->firstActive; i != nullptr; i = i->nextInRoom) s.activeIds.push_back(i->id);
  if (CInstance* first = InstanceIdMap_Find(100001)) {
    s.member = MemberOf(first);
    s.alarm = first->GetAlarm(3);
  }
  s.score = Runner_GameState().score;
  for (CLayer* l = Room_FirstLayer(s.room); l != nullptr; l = l->next) ++s.layers;
  return s;
}

// Records every room destroyed while it is in place (each recorded while it
// still exists), then lets the installed release run.
class RoomReleaseRecorder {
 public:
  RoomReleaseRecorder() : previous_(World_Hooks().releaseRoom) {
    active_ = this;
    World_Hooks().releaseRoom = &Record;
  }
  ~RoomReleaseRecorder() {
    World_Hooks().releaseRoom = previous_;
    active_ = nullptr;
  }
  RoomReleaseRecorder(const RoomReleaseRecorder&) = delete;
  RoomReleaseRecorder& operator=(const RoomReleaseRecorder&) = delete;
  const std::vector<const CRoom*>& released() const { return released_; }

 private:
  static void Record(CRoom* room) {
    active_->released_.push_back(room);
    if (active_->previous_ != nullptr) active_->previous_(room);
  }
  static inline RoomReleaseRecorder* active_ = nullptr;
  void (*previous_)(CRoom*);
  std::vector<const CRoom*> released_;
};

struct SaveStateTest : RoomsFixture {
  std::string root;
  std::string oldCwd;

  void SetUp() override {
    RoomsFixture::SetUp();
    char pattern[] = "/tmp/zq_save_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd = cwd;
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    Folders_Reset();
    ASSERT_TRUE(Directory_Create((root + "/game").c_str()));
    Folders_SetGameFile((root + "/game/data.win").c_str());
    Folders_SetGameName("SaveGame");
    ASSERT_EQ(chdir((root + "/game").c_str()), 0);
    Captured().clear();
    Console_Settings().textHook = CaptureText;
    Layers_ForceActive(1);
  }
  void TearDown() override {
    Console_Settings().textHook = nullptr;
    SaveState_Reset();
    Buffers_Reset();
    Layers_ForceActive(-1);
    EXPECT_EQ(chdir(oldCwd.c_str()), 0);
    Folders_Reset();
    Directory_Destroy(root.c_str());
    RoomsFixture::TearDown();
  }

  // Two rooms; the first, with two instances, is started. The first
  // instance gets a member, an alarm, a path position and a layer.
  void StartGame() {
    InstallWorld();
    Layers_Install();
    SaveState_Install();
    zqdata::RoomDef first;
    first.name = "rSaveA";
    first.instances = {rt::Placed(rt::oRtStep, 100001, 10, 20), rt::Placed(rt::oRtStep, 100002, 30, 40)};
    zqdata::RoomDef second;
    second.name = "rSaveB";
    LoadGame(Game({first, second}));
    Run_StartFirstRoom();
    ASSERT_NE(Room_Current(), nullptr);
    CInstance* a = InstanceIdMap_Find(100001);
    ASSERT_NE(a, nullptr);
    SetMember(a, 42.5);
    a->SetAlarm(3, 17);
    a->SetPathPosition(0.25f);
    CLayer* layer = Layer_New(Room_Current(), 250, "Props");
    CLayerSpriteElement* sprite = SpriteElement_New();
    sprite->sprite = 3;
    sprite->x = 64.0f;
    Layer_AddNewElement(Room_Current(), layer, sprite, false);
    Room_RemoveInstanceFromLayer(Room_Current(), a);
    Layer_AddInstance(Room_Current(), layer, a);
    ASSERT_EQ(a->layerId, layer->id);
    Runner_GameState().score = 1234;
  }

  // The state of the running game in a new buffer (its handle).
  static int32_t SaveToBuffer(int32_t skip = 0) {
    const int32_t index = Buffer_New(1024, buffer_grow, 1);
    Buffer_FromIndex(index)->Seek(buffer_seek_start, skip);
    EXPECT_TRUE(Command_GameSaveBuffer(index));
    return index;
  }

  // The running game changed in every way a load must undo.
  static void Disturb() {
    CInstance* a = InstanceIdMap_Find(100001);
    SetMember(a, -3.0);
    a->SetAlarm(3, 1);
    Command_Destroy(InstanceIdMap_Find(100002));
    Room_Current()->RemoveDestroyedInstances(false);
    Room_Current()->CreateInstanceAt(5, 5, rt::oRtA);
    Runner_GameState().score = 7;
    if (CLayer* props = Layer_FindByName(Room_Current(), "Props")) Room_DestroyLayer(Room_Current(), props->id);
  }

  static std::vector<uint8_t> Bytes(int32_t index) {
    IBuffer* b = Buffer_FromIndex(index);
    return std::vector<uint8_t>(b->m_pData, b->m_pData + b->m_position);
  }
  static int32_t BufferOf(const std::vector<uint8_t>& bytes) {
    const int32_t index = Buffer_New(static_cast<int32_t>(bytes.size()), buffer_grow, 1);
    if (!bytes.empty()) std::memcpy(Buffer_FromIndex(index)->m_pData, bytes.data(), bytes.size());
    return index;
  }
};

TEST_F(SaveStateTest, LoadIsAppliedAtTheNextFrameStartAndRestoresInstancesLayersAndGlobals) {
  TickHarness harness;
  StartGame();
  const Snapshot saved = Take();
  const int32_t buffer = SaveToBuffer();
  Disturb();
  const Snapshot disturbed = Take();
  ASSERT_NE(disturbed.activeIds, saved.activeIds);
  // Marks the running copy with a flag the saved state does not carry, so
  // that its replacement shows without comparing allocator addresses.
  Room_Current()->clearWindowBeforeViews = true;

  ASSERT_TRUE(Command_GameLoadBuffer(buffer));
  EXPECT_EQ(Take(), disturbed);  // queued, not applied
  const CRoom* running = Room_Current();
  {
    RoomReleaseRecorder recorder;
    Run_GarbageCollectorStage();  // the frame's first stage
    // The running copy was destroyed and the room built anew from the
    // state (its address may well be reused, so it is not compared).
    EXPECT_EQ(std::count(recorder.released().begin(), recorder.released().end(), running), 1);
  }

  Snapshot restored = Take();
  ASSERT_NE(Room_Current(), nullptr);
  EXPECT_FALSE(Room_Current()->clearWindowBeforeViews) << "a new running copy";
  restored.room = saved.room;
  EXPECT_EQ(restored, saved);
  EXPECT_EQ(Run_CurrentRoom(), 0);
  CInstance* a = InstanceIdMap_Find(100001);
  ASSERT_NE(a, nullptr);
  EXPECT_FLOAT_EQ(a->x, 10.0f);
  EXPECT_FLOAT_EQ(a->GetPathPosition(), 0.25f);
  EXPECT_TRUE(a->objectRecord->instances.Contains(a));
  CLayer* props = Layer_FindByName(Room_Current(), "Props");
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->depth, 250);
  EXPECT_EQ(a->layerId, props->id);
  ASSERT_NE(props->elementsHead, nullptr);
  bool spriteBack = false;
  for (CLayerElement* e = props->elementsHead; e != nullptr; e = e->next)
    if (e->kind == eLayerElementType_Sprite)
      spriteBack = static_cast<CLayerSpriteElement*>(e)->sprite == 3 &&
                   static_cast<CLayerSpriteElement*>(e)->x == 64.0f;
  EXPECT_TRUE(spriteBack);
  EXPECT_EQ(SaveState_QueuedBuffer(), -1);
  EXPECT_NE(Buffer_FromIndex(buffer), nullptr);  // the script keeps its buffer

  // The restored game runs on: its instances take their step events.
  rt::g_trace.clear();
  harness.RunTicks(1);
  const std::vector<rt::Entry> steps = rt::Only(rt::kStep);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].self, 100001);
  EXPECT_EQ(steps[1].self, 100002);
}

TEST_F(SaveStateTest, GameSaveFileLoadsBackAndItsBufferIsFreedAfterwards) {
  TickHarness harness;
  StartGame();
  const Snapshot saved = Take();
  Command_GameSave("slot1.sav");
  Disturb();
  const int32_t liveBefore = Buffer_CountLive(nullptr, nullptr);

  Command_GameLoad("slot1.sav");
  EXPECT_EQ(Buffer_CountLive(nullptr, nullptr), liveBefore + 1);
  Command_GameLoad("slot1.sav");  // a second one in the same frame
  EXPECT_NE(Captured().find("WARNING: Load game being ignored due to load game already queued\n"), std::string::npos);
  EXPECT_EQ(Buffer_CountLive(nullptr, nullptr), liveBefore + 1);
  EXPECT_FALSE(Command_GameLoadBuffer(SaveState_PendingLoadBuffer()));

  ASSERT_TRUE(GameState_ApplyQueuedLoad());
  Snapshot restored = Take();
  restored.room = saved.room;
  EXPECT_EQ(restored, saved);
  EXPECT_EQ(SaveState_PendingLoadBuffer(), -1);
  EXPECT_EQ(Buffer_CountLive(nullptr, nullptr), liveBefore);

  Captured().clear();
  Command_GameLoad("missing.sav");
  EXPECT_EQ(Captured(), "WARNING: Game load failed,  not found\n");
  EXPECT_FALSE(GameState_ApplyQueuedLoad());
}

TEST_F(SaveStateTest, QueueTakesTheLastBufferLoadAndRefusesMissingBuffers) {
  TickHarness harness;
  StartGame();
  const int32_t early = SaveToBuffer();
  Runner_GameState().score = 99;
  const int32_t late = SaveToBuffer();
  EXPECT_FALSE(Command_GameLoadBuffer(late + 50));
  EXPECT_NE(Captured().find("WARNING: No buffer available for " + std::to_string(late + 50)), std::string::npos);
  ASSERT_TRUE(Command_GameLoadBuffer(early));
  ASSERT_TRUE(Command_GameLoadBuffer(late));
  ASSERT_TRUE(GameState_ApplyQueuedLoad());
  EXPECT_EQ(Runner_GameState().score, 99);
  EXPECT_FALSE(GameState_ApplyQueuedLoad());  // nothing queued any more
}

TEST_F(SaveStateTest, StatesThatCannotLoadLeaveTheRunningGameAsItWas) {
  TickHarness harness;
  StartGame();
  const std::vector<uint8_t> good = Bytes(SaveToBuffer());
  Disturb();
  const Snapshot before = Take();
  const int32_t behind = SaveToBuffer(100);  // the state after 100 other bytes

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {{"empty", {}}, {"wrong tag", good}, {"written after 100 bytes", Bytes(behind)}};
  cases[1].bytes[0] = 0x55;
  // Cut anywhere: in the header, the globals, the rooms, an instance, a
  // layer, the virtual keys.
  for (size_t cut = 1; cut < good.size(); cut += good.size() / 97 + 1)
    cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
  cases.push_back({"last byte cut", std::vector<uint8_t>(good.begin(), good.end() - 1)});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + std::string(" ") + std::to_string(c.bytes.size()));
    ASSERT_TRUE(Command_GameLoadBuffer(BufferOf(c.bytes)));
    EXPECT_FALSE(GameState_ApplyQueuedLoad());
    EXPECT_EQ(Take(), before);
  }
}

TEST_F(SaveStateTest, EveryCountIsCheckedAgainstTheBytesLeft) {
  TickHarness harness;
  StartGame();
  const std::vector<uint8_t> good = Bytes(SaveToBuffer());
  Disturb();
  Snapshot before = Take();
  // Each aligned word in turn becomes a huge or a negative count. A state
  // that still loads is fine; one that does not must leave the game alone,
  // and none may crash or ask for a huge block.
  int32_t refused = 0;
  for (size_t at = 0; at + 4 <= good.size(); at += 4) {
    for (int32_t wild : {0x7FFFFFFF, -5}) {
      std::vector<uint8_t> bytes = good;
      std::memcpy(bytes.data() + at, &wild, 4);
      ASSERT_TRUE(Command_GameLoadBuffer(BufferOf(bytes)));
      bool loaded = false;
      try {
        loaded = GameState_ApplyQueuedLoad();
      } catch (const ZQFKLException&) {
        // the global slot count: a changed game
      }
      if (loaded) {
        // Loaded: go back to the disturbed game for the next case.
        ASSERT_TRUE(Command_GameLoadBuffer(BufferOf(good)));
        ASSERT_TRUE(GameState_ApplyQueuedLoad());
        Disturb();
        before = Take();  // the same game in a new running room
      } else {
        ++refused;
        ASSERT_EQ(Take(), before) << "word at " << at;
      }
      Buffers_Reset();
    }
  }
  EXPECT_GT(refused, 0);
}

TEST_F(SaveStateTest, StateFromAChangedGameReportsTheFormatChange) {
  TickHarness harness;
  StartGame();
  Runner_GameState().captionScore = nullptr;
  Runner_GameState().captionLives = nullptr;
  Runner_GameState().captionHealth = nullptr;
  std::vector<uint8_t> bytes = Bytes(SaveToBuffer());
  Disturb();
  const Snapshot before = Take();
  // The global slot count follows the header: 8 words, a null caption
  // (04 00), 2 words, a null caption, a double, a word, a null caption and
  // 3 words.
  const size_t at = 8 * 4 + 2 + 2 * 4 + 2 + 8 + 4 + 2 + 3 * 4;
  int32_t slots = 0;
  std::memcpy(&slots, bytes.data() + at, 4);
  ASSERT_EQ(slots, Variable_GlobalSlotCount());
  ++slots;
  std::memcpy(bytes.data() + at, &slots, 4);

  const int32_t index = BufferOf(bytes);
  ASSERT_TRUE(Command_GameLoadBuffer(index));
  std::string message;
  try {
    GameState_ApplyQueuedLoad();
  } catch (const ZQFKLException& e) {
    const RValue* text = e.Value().obj->FindMemberByName("message");
    message = text != nullptr ? RValue_GetCString(text) : "";
  }
  EXPECT_NE(message.find("Save game format has changed"), std::string::npos) << message;
  EXPECT_EQ(Take(), before);
}

TEST_F(SaveStateTest, SavingARoomWithPhysicsIsAnError) {
  TickHarness harness;
  StartGame();
  Room_Current()->physicsEnabled = true;
  const int32_t index = Buffer_New(64, buffer_grow, 1);
  EXPECT_THROW(Command_GameSaveBuffer(index), ZQFKLException);
  Room_Current()->physicsEnabled = false;
}

TEST_F(SaveStateTest, AlignedBufferRoundTripsAndAPendingRoomChangeHappensAfterTheLoad) {
  TickHarness harness;
  StartGame();
  RoomChangeCode() = 1;  // saved while a room change was pending
  const int32_t index = Buffer_New(16, buffer_grow, 8);
  ASSERT_TRUE(Command_GameSaveBuffer(index));
  RoomChangeCode() = ROOM_CHANGE_NONE;
  ASSERT_TRUE(Command_GameLoadBuffer(index));
  harness.RunTicks(1);
  EXPECT_EQ(Run_CurrentRoom(), 1);
}

}  // namespace
