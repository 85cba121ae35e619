// debug_event: key matching by prefix, the switches it sets, the memory
// figures and the resource report (members and printed lines).
#include "runner/world/events/debug_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/script/convert.h"
#include "runner/script/gc.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/world/events/error_dialog.h"
#include "runner/world/motion/motion_grid.h"
#include "runner/world/motion/path.h"
#include "runner/world/run/command_line.h"
#include "world_events_fixture.h"

namespace {

using zqtest::Bool;
using zqtest::String;

std::string g_console;
void Capture(const char* text) { g_console += text; }

struct DebugEventTest : WorldEventsFixture {
  bool savedThreadMode = false;

  void SetUp() override {
    WorldEventsFixture::SetUp();
    savedThreadMode = GC_GetThreadMode();
    g_console.clear();
    Console_Settings().textHook = Capture;
  }
  void TearDown() override {
    for (RValue& r : results) RValue_Free(&r);
    Console_Settings().textHook = nullptr;
    Console_Settings().outputDebugString = false;
    CommandLine_Options().outputDebugString = false;
    CommandLine_Options().trace = false;
    GC_SetThreadMode(savedThreadMode);
    Debug_ResetSwitches();
    Debug_ResourceHooks() = DebugResourceHooks{};
    ErrorDialog_Backend() = ErrorDialogBackend{};
    Ds_ResetTables();
    Buffers_Reset();
    Path_FreeAll();
    MotionGrid_FreeAll();
    WorldEventsFixture::TearDown();
  }

  // debug_event(text [, quiet]); the result struct, released at tear-down.
  ZQObjectBase* Event(const char* text, int quiet = -1) {
    std::vector<RValue> args = {String(text)};
    if (quiet >= 0) args.push_back(Bool(quiet));
    RValue result;
    RValue_InitUndefined(&result);
    F_DebugEvent(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    for (RValue& a : args) RValue_Free(&a);
    EXPECT_EQ(result.Kind(), KIND_STRUCT);
    results.push_back(result);
    return result.obj;
  }
  static int32_t MemberCount(ZQObjectBase* s) { return s->varMap != nullptr ? s->varMap->used : 0; }
  static double Member(ZQObjectBase* s, const char* name) {
    RValue* v = s->FindMemberByName(name);
    EXPECT_NE(v, nullptr) << name;
    return v != nullptr ? RValue_ToReal(v) : -999.0;
  }

  std::vector<RValue> results;
};

struct Switches {
  bool trace, badRefs, gcThread, outputDebug, breakOnError;
  bool operator==(const Switches&) const = default;
};
Switches Current() {
  return {CommandLine_Options().trace, Debug_BadRefsIgnored(), GC_GetThreadMode(), Console_Settings().outputDebugString,
          Debug_BreakOnError()};
}

TEST_F(DebugEventTest, KeysMatchByTheirComparedPrefix) {
  GC_SetThreadMode(false);
  // Run in order: each row's switches are the state after that call.
  struct Case {
    const char* text;
    const char* member;  // the one member the result gets, or null for none
    Switches after;
  };
  const Case cases[] = {
      {"VMTraceOnPlease", nullptr, {true, false, false, false, false}},
      {"VMBadRefsIgnore", nullptr, {true, true, false, false, false}},
      {"MultithreadGCOn", nullptr, {true, true, true, false, false}},
      {"MultithreadGCOf", nullptr, {true, true, false, false, false}},  // 15 characters are enough
      {"OutputDebugOn", nullptr, {true, true, false, true, false}},
      {"OutputDebugOff", nullptr, {true, true, false, false, false}},
      {"VMTraceOff", nullptr, {false, true, false, false, false}},
      {"VMBadRefsCrash", nullptr, {false, false, false, false, false}},
      {"BreakOnError", nullptr, {false, false, false, false, true}},
      {"DumpMe", "totalUsed", {false, false, false, false, true}},
      {"GetUsedMem", "usedMem", {false, false, false, false, true}},
      // No match: shorter than the compared part, wrong case, or a key that does nothing.
      {"ResourceCount", nullptr, {false, false, false, false, true}},
      {"dumpmemory", nullptr, {false, false, false, false, true}},
      {"VMTrace", nullptr, {false, false, false, false, true}},
      {"gg_callback", nullptr, {false, false, false, false, true}},
  };
  for (const Case& c : cases) {
    ZQObjectBase* s = Event(c.text, 1);
    EXPECT_TRUE(Current() == c.after) << c.text;
    if (c.member == nullptr) {
      EXPECT_EQ(MemberCount(s), 0) << c.text;
    } else {
      EXPECT_TRUE(s->HasMember(c.member)) << c.text;
      EXPECT_EQ(s->FindMemberByName(c.member)->Kind(), KIND_INT64) << c.text;
    }
  }
  // The error dialog asks the switch through its backend.
  ASSERT_NE(ErrorDialog_Backend().breakOnError, nullptr);
  EXPECT_TRUE(ErrorDialog_Backend().breakOnError());
  EXPECT_EQ(g_console, "");  // quiet throughout
}

TEST_F(DebugEventTest, MemoryFiguresAndPrivateMemory) {
  ZQObjectBase* loud = Event("DumpMemory");
  EXPECT_GT(Member(loud, "totalUsed"), 0.0);
  EXPECT_GE(Member(loud, "peakUsage"), Member(loud, "totalUsed"));
  EXPECT_NE(g_console.find("Total memory used = "), std::string::npos);

  const int64_t used = Debug_PrivateMemoryBytes();
  EXPECT_GT(used, 0);
  EXPECT_GT(Member(Event("GetUsedMem", 1), "usedMem"), 0.0);
}

TEST_F(DebugEventTest, ResourceCountsReportsLiveItemsAndTables) {
  MakeObject(0, "oEvtBase", -1);
  MakeInstance(0);
  MakeInstance(0);
  // Lists 0..2 with 1 destroyed: two live, highest 2, three slots handed out.
  for (int i = 0; i < 3; ++i) DsList_Create();
  DsList_DestroyIndex(1);
  // Buffers 0 and 1, then 0 destroyed: one live at 1.
  const int32_t b0 = Buffer_New(16, 1, 1);
  const int32_t b1 = Buffer_New(16, 1, 1);
  Buffer_Destroy(b0);
  // Paths: three made, the middle one deleted; the count is of paths, not slots.
  for (int i = 0; i < 3; ++i) Path_Add();
  Path_Delete(1);
  MotionGrid_Create(0, 0, 4, 4, 8, 8);
  Debug_ResourceHooks().sprites = [](int32_t* highest, int32_t* length) {
    *highest = 6;
    *length = 8;
    return 5;
  };

  ZQObjectBase* s = Event("ResourceCounts");
  struct Expect {
    const char* member;
    double value;
  };
  const Expect expected[] = {
      {"listCount", 2},   {"listMaxIndex", 2},     {"listArrayAllocatedSize", 3}, {"mapCount", 0},
      {"mapMaxIndex", -1}, {"bufferCount", 1},     {"bufferMaxIndex", static_cast<double>(b1)},         {"mpGridCount", 1},
      {"mpGridMaxIndex", 0}, {"pathCount", 2},     {"spriteCount", 5},             {"surfaceCount", 0},
      {"audioEmitterCount", 0}, {"audioEmitterMaxIndex", -1}, {"instanceCount", 2},
  };
  for (const Expect& e : expected) EXPECT_EQ(Member(s, e.member), e.value) << e.member;
  EXPECT_GE(Member(s, "bufferArrayAllocatedSize"), 2.0);
  EXPECT_FALSE(s->HasMember("spriteMaxIndex"));  // sprites report a count only

  EXPECT_EQ(g_console,
            "Resource Counts\n"
            "DS Lists: 2\nDS Maps: 0\nDS Queues: 0\nDS Grids: 0\nDS Priority: 0\nDS Stacks: 0\n"
            "MP Grids: 1\nBuffers: 1\nSurfaces: 0\nAudio Emitters: 0\nParticle Systems: 0\n"
            "Particle Emitters: 0\nParticle Types: 0\nTime Sources: 0\nSprites: 5\nPaths: 2\nFonts: 0\n"
            "Rooms: 0\nTimelines: 0\nInstances: 2\n");

  // Quiet fills the struct and prints nothing; without a current room there
  // is no instance count.
  g_console.clear();
  Room_SetCurrent(nullptr);
  ZQObjectBase* quiet = Event("ResourceCounts", 1);
  EXPECT_EQ(Member(quiet, "listCount"), 2.0);
  EXPECT_FALSE(quiet->HasMember("instanceCount"));
  EXPECT_EQ(g_console, "");
  Room_SetCurrent(&room);
}

}  // namespace
