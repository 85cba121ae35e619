// Time sources and call_later through their built-ins by name, on frames
// driven by hand: each frame hands the trees a chosen delta, as the main
// loop's tick and the frame's time-source stage do.
#include "runner/input/time_sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/input/time_source_builtins.h"
#include "runner/script/array.h"
#include "runner/script/script_link_fixture.h"
#include "runner/script/script_api.h"

namespace {

using zq::Value;

// --- What the callbacks saw ------------------------------------------------------------------

struct Firing {
  int frame;
  double tag;  // the first argument, or -1 without arguments
  int argc;
};
std::vector<Firing> g_firings;
int g_frame = 0;
std::function<void(double tag)> g_onFire;  // runs inside the callback
std::string g_console;

RValue& Record(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  const double tag = argc > 0 ? RValue_AsReal(args[0]) : -1.0;
  g_firings.push_back({g_frame, tag, argc});
  if (g_onFire) g_onFire(tag);
  return result;
}

std::vector<int> FramesOf(double tag) {
  std::vector<int> frames;
  for (const Firing& f : g_firings)
    if (f.tag == tag) frames.push_back(f.frame);
  return frames;
}

// --- Calls -----------------------------------------------------------------------------------

Value Call(const char* name, std::vector<Value> args = {}) {
  int32_t index = -1;
  EXPECT_TRUE(Function_FindByName(name, &index)) << name;
  std::vector<RValue*> pointers;
  for (Value& a : args) pointers.push_back(&a);
  Value result;
  Builtin_CallByIndex(nullptr, nullptr, result, static_cast<int>(pointers.size()), index,
                      pointers.empty() ? nullptr : pointers.data());
  return result;
}

Value ArrayOf(std::vector<Value> values) {
  Value v = Value::NewArray();
  Array_Resize(v.arr, static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) RValue_InitCopy(&v.arr->elements[i], &values[i]);
  return v;
}

Value Callback() { return zq::MakeMethod(&Record); }

// One frame: the tick's real time into the global and call_later roots, then
// the frame's stage with the same delta for the game root.
void Frame(int64_t delta) {
  ++g_frame;
  TimeSources_TickRoots(delta);
  Run_TimeSourceTrees(delta);
}
void Frames(int n, int64_t delta) {
  for (int i = 0; i < n; ++i) Frame(delta);
}

constexpr int kSeconds = TIME_SOURCE_UNITS_SECONDS;
constexpr int kFrames = TIME_SOURCE_UNITS_FRAMES;
constexpr int kNearest = TIME_SOURCE_EXPIRY_NEAREST;
constexpr int kAfter = TIME_SOURCE_EXPIRY_AFTER;

struct TimeSourceTest : ScriptLinkFixture {
  void SetUp() override {
    ScriptLinkFixture::SetUp();
    Register_TimeSourceFunctions();
    TimeSources_Reset();
    g_firings.clear();
    g_frame = 0;
    g_onFire = nullptr;
    g_console.clear();
    Console_Settings().textHook = [](const char* text) { g_console += text; };
  }
  void TearDown() override {
    Console_Settings().textHook = nullptr;
    g_onFire = nullptr;
    TimeSources_Reset();
    ScriptLinkFixture::TearDown();
  }

  // A started source under parent whose callback gets [tag].
  static double Started(double parent, double period, int units, double tag, int64_t reps = 1, int expiry = kAfter) {
    const double id =
        Call("time_source_create", {parent, period, units, Callback(), ArrayOf({tag}), Value(reps), expiry}).Real();
    Call("time_source_start", {id});
    return id;
  }
};

// --- Firing ----------------------------------------------------------------------------------------

TEST_F(TimeSourceTest, SourcesFireInTheFramesTheirUnitsAndExpiryGive) {
  struct Case {
    const char* what;
    double period;
    int units;
    int expiry;
    int64_t reps;
    std::vector<int64_t> deltas;  // the last repeats until frames run out
    int frames;
    std::vector<int> fired;
  };
  const Case cases[] = {
      // 30 ms frames: 1 s is reached in frame 34; frame 33 ends 10 ms short,
      // nearer than the 20 ms overshoot of frame 34, and carries -10 ms.
      {"seconds, after", 1.0, kSeconds, kAfter, 2, {30000}, 70, {34, 67}},
      {"seconds, nearest fires a frame early", 1.0, kSeconds, kNearest, 2, {30000}, 70, {33, 67}},
      {"frame-based expiry nearest counts whole frames", 3, kFrames, kNearest, 2, {30000}, 10, {3, 6}},
      {"frames, period 2.7 counts 2", 2.7, kFrames, kAfter, 3, {1}, 10, {2, 4, 6}},
      {"frames, period 0 counts 1", 0, kFrames, kAfter, 3, {1}, 10, {1, 2, 3}},
      {"forever", 1, kFrames, kAfter, -1, {1}, 5, {1, 2, 3, 4, 5}},
      // A 350 ms stall fires a 100 ms source once and carries 50 ms.
      {"long stall fires once", 0.1, kSeconds, kAfter, -1, {350000, 50000}, 3, {1, 2}},
  };
  for (const Case& c : cases) {
    TimeSources_Reset();
    g_firings.clear();
    g_frame = 0;
    Started(TIME_SOURCE_GAME, c.period, c.units, 1, c.reps, c.expiry);
    for (int f = 0; f < c.frames; ++f) Frame(c.deltas[std::min<size_t>(f, c.deltas.size() - 1)]);
    EXPECT_EQ(FramesOf(1), c.fired) << c.what;
  }
}

TEST_F(TimeSourceTest, UsedUpRepetitionsStopTheSourceAndStartRunsThemAgain) {
  const double id = Started(TIME_SOURCE_GLOBAL, 1, kFrames, 1, 3);
  Frames(5, 1000);
  EXPECT_EQ(FramesOf(1), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Call("time_source_get_state", {id}).Real(), TIME_SOURCE_STATE_STOPPED);
  EXPECT_EQ(Call("time_source_get_reps_remaining", {id}).Real(), 0.0);
  EXPECT_EQ(Call("time_source_get_reps_completed", {id}).Real(), 3.0);

  Call("time_source_start", {id});
  Frames(5, 1000);
  EXPECT_EQ(FramesOf(1), (std::vector<int>{1, 2, 3, 6, 7, 8}));
  EXPECT_EQ(Call("time_source_get_reps_completed", {id}).Real(), 6.0);

  // Forever keeps answering undefined for what remains.
  const double forever = Started(TIME_SOURCE_GLOBAL, 1, kFrames, 2, -1);
  Frames(2, 1000);
  EXPECT_TRUE(Call("time_source_get_reps_remaining", {forever}).IsUndefined());
  EXPECT_EQ(Call("time_source_get_reps_completed", {forever}).Real(), 2.0);
}

TEST_F(TimeSourceTest, OneFrameFiresGlobalThenCallLaterThenGameTreesParentsBeforeChildren) {
  const double gameParent = Started(TIME_SOURCE_GAME, 1, kFrames, 30);
  Started(gameParent, 1, kFrames, 31);
  Started(TIME_SOURCE_GLOBAL, 1, kFrames, 10);
  Call("call_later", {1, kFrames, Callback()});
  Frame(1000);
  std::vector<double> order;
  for (const Firing& f : g_firings) order.push_back(f.tag);
  EXPECT_EQ(order, (std::vector<double>{10, -1, 30, 31}));
}

TEST_F(TimeSourceTest, CallbacksGetTheirArgumentsAndMethodsSurviveACollection) {
  const double id = Call("time_source_create", {TIME_SOURCE_GAME, 1, kFrames, Callback(),
                                                ArrayOf({7, Value("seven"), 8})}).Real();
  Call("time_source_start", {id});
  GC_CollectAll();  // the method and the argument copy are held only by the source
  Frame(1000);
  ASSERT_EQ(g_firings.size(), 1u);
  EXPECT_EQ(g_firings[0].tag, 7.0);
  EXPECT_EQ(g_firings[0].argc, 3);
}

// --- States ----------------------------------------------------------------------------------------

TEST_F(TimeSourceTest, PausingAParentPausesItsChildrenAndResumingResumesEvenOnesPausedBefore) {
  const double parent = Call("time_source_create", {TIME_SOURCE_GAME, 10, kFrames, Callback()}).Real();
  const double child = Call("time_source_create", {parent, 10, kFrames, Callback()}).Real();
  EXPECT_EQ(Call("time_source_get_state", {child}).Real(), TIME_SOURCE_STATE_INITIAL);
  Call("time_source_start", {parent});
  EXPECT_EQ(Call("time_source_get_state", {child}).Real(), TIME_SOURCE_STATE_ACTIVE);

  Call("time_source_pause", {child});
  Frames(2, 1000);
  EXPECT_EQ(Call("time_source_get_time_remaining", {child}).Real(), 10.0) << "paused: no frames counted";
  EXPECT_EQ(Call("time_source_get_time_remaining", {parent}).Real(), 8.0);
  Call("time_source_pause", {parent});
  EXPECT_EQ(Call("time_source_get_state", {parent}).Real(), TIME_SOURCE_STATE_PAUSED);
  Call("time_source_resume", {parent});
  EXPECT_EQ(Call("time_source_get_state", {parent}).Real(), TIME_SOURCE_STATE_ACTIVE);
  EXPECT_EQ(Call("time_source_get_state", {child}).Real(), TIME_SOURCE_STATE_ACTIVE);

  // The game root pauses its whole tree; the global root has no state.
  Call("time_source_pause", {TIME_SOURCE_GAME});
  EXPECT_EQ(Call("time_source_get_state", {TIME_SOURCE_GAME}).Real(), TIME_SOURCE_STATE_PAUSED);
  EXPECT_EQ(Call("time_source_get_state", {child}).Real(), TIME_SOURCE_STATE_PAUSED);
  Call("time_source_resume", {TIME_SOURCE_GAME});
  EXPECT_EQ(Call("time_source_get_state", {child}).Real(), TIME_SOURCE_STATE_ACTIVE);

  Call("time_source_stop", {parent});
  EXPECT_EQ(Call("time_source_get_state", {child}).Real(), TIME_SOURCE_STATE_STOPPED);
  EXPECT_EQ(Call("time_source_get_time_remaining", {parent}).Real(), 10.0) << "stop clears elapsed";
  Call("time_source_reset", {parent});
  EXPECT_EQ(Call("time_source_get_state", {child}).Real(), TIME_SOURCE_STATE_INITIAL);
}

TEST_F(TimeSourceTest, QueriesAnswerInTheSourcesUnitsAndUndefinedWhereTheyDoNotApply) {
  const double id = Call("time_source_create", {TIME_SOURCE_GLOBAL, 0.5, kSeconds, Callback(), ArrayOf({}), 4,
                                                kNearest}).Real();
  Call("time_source_start", {id});
  Frame(200000);
  EXPECT_EQ(Call("time_source_get_period", {id}).Real(), 0.5);
  EXPECT_NEAR(Call("time_source_get_time_remaining", {id}).Real(), 0.3, 1e-12);
  EXPECT_EQ(Call("time_source_get_units", {id}).Real(), kSeconds);
  EXPECT_EQ(Call("time_source_get_parent", {id}).Real(), TIME_SOURCE_GLOBAL);
  EXPECT_EQ(Call("time_source_get_reps_remaining", {id}).Real(), 4.0);
  const Value children = Call("time_source_get_children", {TIME_SOURCE_GLOBAL});
  ASSERT_TRUE(children.IsArray());
  ASSERT_EQ(children.arr->length, 1);
  EXPECT_EQ(children.arr->elements[0].val, id);

  for (const char* getter : {"time_source_get_period", "time_source_get_units", "time_source_get_parent",
                             "time_source_get_reps_completed", "time_source_get_time_remaining"}) {
    EXPECT_TRUE(Call(getter, {TIME_SOURCE_GAME}).IsUndefined()) << getter << " of a root";
    EXPECT_TRUE(Call(getter, {999}).IsUndefined()) << getter << " of no source";
  }
  EXPECT_EQ(Call("time_source_get_state", {TIME_SOURCE_GAME}).Real(), TIME_SOURCE_STATE_ACTIVE);
  EXPECT_TRUE(Call("time_source_get_state", {TIME_SOURCE_GLOBAL}).IsUndefined());
  EXPECT_TRUE(Call("time_source_exists", {TIME_SOURCE_GAME}).Real());
  EXPECT_FALSE(Call("time_source_exists", {TIME_SOURCE_CALL_LATER}).Real());
}

// --- Destruction -----------------------------------------------------------------------------------

TEST_F(TimeSourceTest, DestroyRefusesParentsUnlessAskedForTheTreeAndTheGameRootStays) {
  const double parent = Call("time_source_create", {TIME_SOURCE_GAME, 1, kFrames, Callback()}).Real();
  const double child = Call("time_source_create", {parent, 1, kFrames, Callback()}).Real();
  Call("time_source_destroy", {parent});
  EXPECT_NE(g_console.find("Error: Cannot destroy the time source (index " + std::to_string(int(parent)) +
                           ") until its children have been destroyed\n"),
            std::string::npos);
  EXPECT_EQ(TimeSource_CountAll(), 2);
  Call("time_source_destroy", {parent, true});
  EXPECT_FALSE(Call("time_source_exists", {parent}).Real());
  EXPECT_FALSE(Call("time_source_exists", {child}).Real());

  Call("time_source_create", {TIME_SOURCE_GAME, 1, kFrames, Callback()});
  Call("time_source_create", {TIME_SOURCE_GAME, 1, kFrames, Callback()});
  Call("time_source_destroy", {TIME_SOURCE_GAME, true});
  EXPECT_EQ(TimeSource_CountAll(), 0);
  EXPECT_TRUE(Call("time_source_exists", {TIME_SOURCE_GAME}).Real());
}

TEST_F(TimeSourceTest, ASourceDestroyingItselfFromItsCallbackGoesAfterTheCall) {
  struct Case {
    const char* what;
    bool tree;
  };
  for (const Case c : {Case{"alone", false}, Case{"with its tree", true}}) {
    TimeSources_Reset();
    g_firings.clear();
    const double id = Started(TIME_SOURCE_GAME, 1, kFrames, 5, -1);
    const double child = Started(id, 1, kFrames, 6, -1);
    if (!c.tree) Call("time_source_destroy", {child});
    bool seenDuringCall = true;
    g_onFire = [&](double tag) {
      if (tag != 5) return;
      if (c.tree) Call("time_source_destroy", {id, true});
      else Call("time_source_destroy", {id});
      seenDuringCall = Call("time_source_exists", {id}).Real() != 0.0;
      EXPECT_EQ(TimeSource_CountAll(), c.tree ? 2 : 1) << c.what << ": still held during the call";
    };
    Frame(1000);
    g_onFire = nullptr;
    EXPECT_FALSE(seenDuringCall) << c.what << ": a marked source is not found";
    EXPECT_EQ(TimeSource_CountAll(), 0) << c.what;
    EXPECT_EQ(FramesOf(6), std::vector<int>{}) << c.what << ": the marked child does not fire";
    Frame(1000);
    EXPECT_EQ(FramesOf(5).size(), 1u) << c.what;
  }
}

TEST_F(TimeSourceTest, CallbacksMayCreateAndDestroySiblingsDuringTheDispatch) {
  const double first = Started(TIME_SOURCE_GAME, 1, kFrames, 1, -1);
  const double second = Started(TIME_SOURCE_GAME, 1, kFrames, 2, -1);
  g_onFire = [&](double tag) {
    if (tag != 1 || g_frame != 1) return;
    Call("time_source_destroy", {second});
    Started(TIME_SOURCE_GAME, 1, kFrames, 3, -1);  // waits for the next frame's dispatch
  };
  Frames(2, 1000);
  EXPECT_EQ(FramesOf(1), (std::vector<int>{1, 2}));
  EXPECT_EQ(FramesOf(2), std::vector<int>{});
  EXPECT_EQ(FramesOf(3), std::vector<int>{2});
  EXPECT_TRUE(Call("time_source_exists", {first}).Real());
}

// --- call_later ------------------------------------------------------------------------------------

TEST_F(TimeSourceTest, CallLaterFiresInTheNextFrameOnceAndCancelStopsIt) {
  const double once = Call("call_later", {1, kFrames, Callback()}).Real();
  EXPECT_FALSE(Call("time_source_exists", {once}).Real()) << "time_source_* cannot see call_later sources";
  Frames(3, 1000);
  EXPECT_EQ(FramesOf(-1), std::vector<int>{1});
  EXPECT_EQ(TimeSource_CountAll(), 0) << "removed after its only call";

  const double cancelled = Call("call_later", {1, kFrames, Callback()}).Real();
  Call("call_cancel", {cancelled});
  const double repeating = Call("call_later", {1, kFrames, Callback(), true}).Real();
  g_onFire = [&](double) {
    if (g_frame == 5) Call("call_cancel", {repeating});  // deferred: its own callback runs
  };
  Frames(3, 1000);
  EXPECT_EQ(FramesOf(-1), (std::vector<int>{1, 4, 5}));
  EXPECT_EQ(TimeSource_CountAll(), 0);

  // call_cancel sees only call_later sources.
  const double user = Call("time_source_create", {TIME_SOURCE_GLOBAL, 1, kFrames, Callback()}).Real();
  g_console.clear();
  Call("call_cancel", {user});
  Call("call_cancel", {TIME_SOURCE_CALL_LATER});
  EXPECT_EQ(g_console, "Error: Index " + std::to_string(int(user)) +
                           " does not correspond to an existing time source\n"
                           "Error: Cannot destroy a built-in time source\n");
  EXPECT_TRUE(Call("time_source_exists", {user}).Real());
}

// --- Refusals and errors ----------------------------------------------------------------------------

TEST_F(TimeSourceTest, ForbiddenOperationsOnRootsAndUnknownIdsPrintAndChangeNothing) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* line;
  };
  const Case cases[] = {
      {"time_source_start", {TIME_SOURCE_GLOBAL}, "Error: Cannot change the state of a stateless built-in time source\n"},
      {"time_source_pause", {TIME_SOURCE_GLOBAL}, "Error: Cannot change the state of a stateless built-in time source\n"},
      {"time_source_resume", {TIME_SOURCE_GLOBAL}, "Error: Cannot change the state of a stateless built-in time source\n"},
      {"time_source_stop", {TIME_SOURCE_GAME}, "Error: Cannot stop a built-in time source\n"},
      {"time_source_reset", {TIME_SOURCE_GLOBAL}, "Error: Cannot reset a built-in time source\n"},
      {"time_source_reconfigure", {TIME_SOURCE_GAME, 1, kFrames, Callback()}, "Error: Cannot reset a built-in time source\n"},
      {"time_source_destroy", {TIME_SOURCE_GAME}, "Error: Cannot destroy a built-in time source\n"},
      {"time_source_start", {TIME_SOURCE_CALL_LATER}, "Error: Index 2 does not correspond to an existing time source\n"},
      {"time_source_destroy", {77}, "Error: Index 77 does not correspond to an existing time source\n"},
      {"time_source_create", {77, 1, kFrames, Callback()}, "Error: Index 77 does not correspond to an existing time source\n"},
      {"call_cancel", {77}, "Error: Index 77 does not correspond to an existing time source\n"},
  };
  for (const Case& c : cases) {
    g_console.clear();
    const Value result = Call(c.name, c.args);
    EXPECT_EQ(g_console, c.line) << c.name;
    if (std::string(c.name) == "time_source_create") {
      EXPECT_EQ(result.Real(), -1.0);
    }
  }
  EXPECT_EQ(Call("time_source_get_state", {TIME_SOURCE_GAME}).Real(), TIME_SOURCE_STATE_ACTIVE);
  EXPECT_EQ(TimeSource_CountAll(), 0);
}

TEST_F(TimeSourceTest, BadArgumentsRaiseScriptErrorsAndMakeNothing) {
  const Value f = Callback();
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::string message;
  };
  const Case cases[] = {
      {"time_source_create", {TIME_SOURCE_GAME, 1, kFrames}, "time_source_create: 4-7 arguments are required"},
      {"time_source_create", {TIME_SOURCE_GAME, 1, 2, f}, "Illegal time source unit type: 2"},
      {"time_source_create", {TIME_SOURCE_GAME, 1, kFrames, Value("f")}, "Time source callback must be a method or function"},
      {"time_source_create", {TIME_SOURCE_GAME, 1, kFrames, f, 5}, "Time source callback arguments must be an array"},
      {"time_source_create", {TIME_SOURCE_GAME, 1, kFrames, f, ArrayOf({}), 0}, "Illegal time source repetition value: 0"},
      {"time_source_create", {TIME_SOURCE_GAME, 1, kFrames, f, ArrayOf({}), -2}, "Illegal time source repetition value: -2"},
      {"time_source_create", {TIME_SOURCE_GAME, 1, kFrames, f, ArrayOf({}), 1, 2}, "Illegal time source expiry type: 2"},
      {"time_source_reconfigure", {TIME_SOURCE_GAME, 1, kFrames, f, ArrayOf({}), 1, 1, 0},
       "time_source_reconfigure: 4-7 arguments are required"},
      {"call_later", {1, kFrames}, "call_later: 3-4 arguments are required"},
      {"call_later", {1, -1, f}, "Illegal time source unit type: -1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zqtest::ExpectScriptError([&] { Call(c.name, c.args); }), c.message) << c.name;
  }
  EXPECT_EQ(TimeSource_CountAll(), 0);
}

TEST_F(TimeSourceTest, LowAndOddPeriodsWarnAndAreClipped) {
  struct Case {
    double period;
    int units;
    const char* warning;
    double stored;
  };
  const Case cases[] = {
      {0.0, kSeconds, "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n", 1e-6},
      {0.5, kFrames, "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n", 1},
      {2.7, kFrames, "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n", 2},
      {2.0, kFrames, "", 2},
  };
  for (const Case& c : cases) {
    g_console.clear();
    const double id = Call("time_source_create", {TIME_SOURCE_GLOBAL, c.period, c.units, Callback()}).Real();
    EXPECT_EQ(g_console, c.warning) << c.period;
    EXPECT_EQ(Call("time_source_get_period", {id}).Real(), c.stored) << c.period;
  }
  // Reconfiguring a running source makes it (and its tree) initial again.
  const double id = Started(TIME_SOURCE_GLOBAL, 1, kFrames, 1, 5);
  Frame(1000);
  Call("time_source_reconfigure", {id, 3, kFrames, Callback(), ArrayOf({2}), 2});
  EXPECT_EQ(Call("time_source_get_state", {id}).Real(), TIME_SOURCE_STATE_INITIAL);
  EXPECT_EQ(Call("time_source_get_reps_completed", {id}).Real(), 0.0);
  EXPECT_EQ(Call("time_source_get_reps_remaining", {id}).Real(), 2.0);
}

TEST_F(TimeSourceTest, BpmConversionsAreSixtyOverTheValue) {
  const double cases[][2] = {{0.5, 120}, {120, 0.5}, {0, INFINITY}, {-3, INFINITY}};
  for (const auto& c : cases) {
    EXPECT_EQ(Call("time_seconds_to_bpm", {c[0]}).Real(), c[1]) << c[0];
    EXPECT_EQ(Call("time_bpm_to_seconds", {c[0]}).Real(), c[1]) << c[0];
  }
}

}  // namespace
