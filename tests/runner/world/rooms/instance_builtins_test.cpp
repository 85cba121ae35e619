// The instance creation, copy, change, destroy and activation built-ins:
// event order around creation and destruction, the initial-values struct,
// layer lookups, the destroy variants with their rollback deferral, and the
// activation walks before and after the room moves instances between lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../collision/query_fixture.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/world/layers/layers.h"
#include "runner/world/rooms/commands.h"
#include "runner/world/rooms/instance_builtins.h"
#include "runner/world/rooms/room.h"
#include "runner/world/variables/builtin_variables.h"

namespace {

using zqtest::Bool;
using zqtest::ExpectScriptError;
using zqtest::Number;

std::vector<std::string> g_trace;
void (*g_hook)(const std::string& what, CInstance* self) = nullptr;

template <const char* What>
void Ev(CInstance* self, CInstance*) {
  g_trace.push_back(std::string(What) + " " + std::to_string(self->id));
  if (g_hook != nullptr) g_hook(What, self);
}

constexpr char kPre[] = "pre";
constexpr char kCreate[] = "create";
constexpr char kDestroy[] = "destroy";
constexpr char kClean[] = "clean";
constexpr char kOtherPre[] = "other pre";
constexpr char kOtherCreate[] = "other create";

struct Fn {
  const char* name;
  EventFunction function;
};
const Fn kFns[] = {
    {"fkl_Object_oIbBase_PreCreate_0", &Ev<kPre>},      {"fkl_Object_oIbBase_Create_0", &Ev<kCreate>},
    {"fkl_Object_oIbBase_Destroy_0", &Ev<kDestroy>},    {"fkl_Object_oIbBase_CleanUp_0", &Ev<kClean>},
    {"fkl_Object_oIbOther_PreCreate_0", &Ev<kOtherPre>}, {"fkl_Object_oIbOther_Create_0", &Ev<kOtherCreate>},
};

struct InstanceBuiltinsTest : QueryFixture {
  int32_t savedLastId = 0;

  void SetUp() override {
    QueryFixture::SetUp();
    bool missing = false;
    for (const Fn& f : kFns) missing = missing || ScriptTable_Find(f.name) < 0;
    if (missing) {
      for (const Fn& f : kFns)
        if (ScriptTable_Find(f.name) < 0) ScriptTable_Register(f.name, f.function);
      const char* error = nullptr;
      ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
    }
    int32_t id = 0;
    if (!Function_FindByName("instance_create_depth", &id)) Register_InstanceFunctions();
    for (const Fn& f : kFns) {
      const std::string name = f.name;
      const bool base = name.find("oIbBase") != std::string::npos;
      const int32_t type = name.find("PreCreate") != std::string::npos ? EVENT_PRECREATE
                           : name.find("Create") != std::string::npos  ? EVENT_CREATE
                           : name.find("Destroy") != std::string::npos ? EVENT_DESTROY
                                                                       : EVENT_CLEANUP;
      Object_AddEvent(Object_Get(base ? qt::oBase : qt::oOther), type, 0, ScriptTable_Find(f.name));
    }
    Object_BuildHierarchy();
    savedLastId = Run_GetLastInstanceId();
    Run_SetLastInstanceId(200000);
    g_trace.clear();
    g_hook = nullptr;
  }
  void TearDown() override {
    g_hook = nullptr;
    Command_Hooks() = CommandHooks{};
    InstanceBuiltins_Reset();
    Run_SetLastInstanceId(savedLastId);
    QueryFixture::TearDown();
  }

  static RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr,
                     CInstance* other = nullptr) {
    int32_t index = -1;
    EXPECT_TRUE(Function_FindByName(name, &index)) << name;
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    const BuiltinFunctionEntry* entry = Builtin_Entry(index);
    if (entry == nullptr) return result;
    const char* saved = Builtin_CurrentName();
    Builtin_SetCurrentName(name);
    struct Cleanup {
      std::vector<RValue>& values;
      const char* name;
      ~Cleanup() {
        Builtin_SetCurrentName(name);
        for (RValue& v : values) RValue_Free(&v);
      }
    } cleanup{args, saved};
    entry->function(&result, self, other, static_cast<int32_t>(args.size()), args.data());
    return result;
  }

  // The id of an instance reference; fails for anything else.
  static int32_t RefId(const RValue& r) {
    EXPECT_EQ(r.Kind(), static_cast<uint32_t>(KIND_REF));
    EXPECT_EQ(static_cast<uint32_t>(static_cast<uint64_t>(r.v64) >> 32), 0x7FF80000u);
    return r.v32;
  }

  static bool Destroyed(const CInstance* i) { return (i->m_Instflags & INSTANCE_DESTROYED) != 0; }
  static bool Deactivated(const CInstance* i) { return (i->m_Instflags & INSTANCE_DEACTIVATED) != 0; }
};

// --- Creation --------------------------------------------------------------------------------

TEST_F(InstanceBuiltinsTest, CreateDepthRunsPreCreateThenAppliesTheStructThenCreate) {
  static int32_t hp;
  static std::vector<bool> seen;  // hp set at pre-create, at create
  hp = Variable_GetOrCreateId("ib_hp");
  seen.clear();
  g_hook = [](const std::string&, CInstance* self) { seen.push_back(self->FindSlot(hp) != nullptr); };
  RValue values;
  values.flags = 0;
  RValue_InitNewStruct(&values);
  GCRoot keep(&values);
  RValue seven = Number(7);
  Variable_SetOnObject(values.obj, hp, ARRAY_INDEX_NONE, &seven);
  RValue structArg;
  RValue_InitCopy(&structArg, &values);

  const int32_t id = RefId(Call("instance_create_depth", {Number(12), Number(34), Number(-5), Number(qt::oChild),
                                                          structArg}));
  CInstance* made = InstanceIdMap_Find(id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(id, 200001);
  EXPECT_EQ(made->i_objectindex, qt::oChild);
  EXPECT_EQ(made->x, 12.0f);
  EXPECT_EQ(made->y, 34.0f);
  EXPECT_EQ(made->i_depth, -5.0f);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"pre 200001", "create 200001"}));
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  EXPECT_EQ(made->FindSlot(hp)->val, 7.0);
  EXPECT_NE(made->m_Instflags & INSTANCE_CREATED, 0u);
  RValue_Free(&values);
}

TEST_F(InstanceBuiltinsTest, CreateWithAFifthArgumentThatIsNoStructReportsItAndGoesOnWithoutIt) {
  const std::string message = ExpectScriptError(
      [] { Call("instance_create_depth", {Number(0), Number(0), Number(0), Number(qt::oOther), Number(3)}); });
  EXPECT_NE(message.find("argument 5 needs to be a struct"), std::string::npos) << message;
  EXPECT_EQ(room.activeCount, 0);
  // Where the error does not end the script the instance is still made.
  Error_State().errorsSuppressed = true;
  const int32_t id =
      RefId(Call("instance_create_depth", {Number(0), Number(0), Number(0), Number(qt::oOther), Number(3)}));
  ASSERT_NE(InstanceIdMap_Find(id), nullptr);
  EXPECT_EQ(InstanceIdMap_Find(id)->i_objectindex, qt::oOther);
}

// A creation that makes nothing: depth gives a reference to -1, layer one to -4.
TEST_F(InstanceBuiltinsTest, CreationThatMakesNothingGivesTheNoInstanceReference) {
  struct Case {
    const char* name;
    bool room;
    RValue layer;  // third argument
    int32_t object;
    int32_t id;
  };
  const Case cases[] = {
      {"instance_create_depth", false, Number(0), qt::oBase, -1},
      {"instance_create_depth", true, Number(0), 57, -1},   // no such object (error suppressed)
      {"instance_create_layer", false, Number(7), qt::oBase, -4},
      {"instance_create_layer", true, Number(3), qt::oBase, -4},  // no layer 3: not an error
      {"instance_create_layer", true, Number(7), 57, -4},
  };
  Error_State().errorsSuppressed = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " object " + std::to_string(c.object));
    Room_SetCurrent(c.room ? &room : nullptr);
    Error_State().errorWhileSuppressed = false;
    EXPECT_EQ(RefId(Call(c.name, {Number(1), Number(2), c.layer, Number(c.object)})), c.id);
    EXPECT_EQ(Error_State().errorWhileSuppressed, c.room && c.object == 57);
  }
  Room_SetCurrent(&room);
  EXPECT_EQ(room.activeCount, 0);
}

TEST_F(InstanceBuiltinsTest, CreateLayerTakesAStringAsANameAndAnythingElseAsAnId) {
  // Without layers: an id is quietly refused, a name is an error.
  EXPECT_EQ(RefId(Call("instance_create_layer", {Number(0), Number(0), Number(7), Number(qt::oBase)})), -4);
  const std::string message = ExpectScriptError(
      [] { Call("instance_create_layer", {Number(0), Number(0), zqtest::String("Walls"), Number(qt::oBase)}); });
  EXPECT_NE(message.find("instance_create_layer :: specified layer \"Walls\" does not exist"), std::string::npos)
      << message;

  CLayer* walls = Layer_New(&room, 50, "Walls");
  for (RValue layer : {Number(walls->id), zqtest::Int32(walls->id), zqtest::String("WALLS")}) {
    const int32_t id = RefId(Call("instance_create_layer", {Number(3), Number(4), layer, Number(qt::oOther)}));
    CInstance* made = InstanceIdMap_Find(id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->i_depth, 50.0f);
    EXPECT_EQ(made->i_objectindex, qt::oOther);
  }
  EXPECT_EQ(room.activeCount, 3);
  Room_FreeLayers(&room);
  delete room.layers;
  room.layers = nullptr;
}

TEST_F(InstanceBuiltinsTest, CopyTakesTheNextIdAndSelfsStateAndRunsCreationEventsOnlyWhenAsked) {
  CInstance* original = Put(qt::oChild, 40, 50);
  original->i_speed = 3.0f;
  const int32_t hp = Variable_GetOrCreateId("ib_hp");
  RValue nine = Number(9);
  Variable_SetOnObject(original, hp, ARRAY_INDEX_NONE, &nine);

  for (bool events : {false, true}) {
    SCOPED_TRACE(events);
    g_trace.clear();
    const int32_t wantedId = Run_GetLastInstanceId() + 1;
    const int32_t id = RefId(Call("instance_copy", {Bool(events)}, original));
    EXPECT_EQ(id, wantedId);
    CInstance* copy = InstanceIdMap_Find(id);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, original);
    EXPECT_EQ(copy->id, id);
    EXPECT_EQ(original->id, 100001);
    EXPECT_EQ(InstanceIdMap_Find(100001), original);
    EXPECT_EQ(copy->i_objectindex, qt::oChild);
    EXPECT_EQ(copy->x, 40.0f);
    EXPECT_EQ(copy->i_speed, 3.0f);
    EXPECT_EQ(copy->FindSlot(hp)->val, 9.0);
    EXPECT_EQ(copy->room, &room);
    const std::string tag = std::to_string(id);
    const std::vector<std::string> events_run =
        events ? std::vector<std::string>{"pre " + tag, "create " + tag} : std::vector<std::string>{};
    EXPECT_EQ(g_trace, events_run);
  }
  EXPECT_EQ(Object_Get(qt::oBase)->instances.count, 3);

  Room_SetCurrent(nullptr);
  const RValue none = Call("instance_copy", {Bool(true)}, original);
  EXPECT_EQ(none.Kind(), static_cast<uint32_t>(KIND_NUMBER));
  EXPECT_EQ(none.val, -1.0);
  Room_SetCurrent(&room);
}

// --- Destruction -----------------------------------------------------------------------------

TEST_F(InstanceBuiltinsTest, DestroyTargetsAndTheDestroyEvent) {
  struct Case {
    const char* what;
    std::vector<double> args;  // -1000: the second instance's id
    std::vector<bool> destroyed;  // a (oBase), b (oChild), c (oOther)
    std::vector<std::string> trace;
  };
  const std::vector<Case> cases = {
      {"no argument: self, with Destroy", {}, {true, false, false}, {"destroy A", "clean A"}},
      {"an object takes its children", {qt::oBase}, {true, true, false},
       {"destroy A", "clean A", "destroy B", "clean B"}},
      {"without the Destroy event", {qt::oBase, 0}, {true, true, false}, {"clean A", "clean B"}},
      {"an instance id", {-1000, 1}, {false, true, false}, {"destroy B", "clean B"}},
      {"all", {-3, 1}, {true, true, true}, {"destroy A", "clean A", "destroy B", "clean B"}},
      {"other", {-2}, {false, true, false}, {"destroy B", "clean B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CInstance* a = Put(qt::oBase, 0, 0);
    CInstance* b = Put(qt::oChild, 0, 0);
    CInstance* d = Put(qt::oOther, 0, 0);
    g_trace.clear();
    std::vector<RValue> args;
    for (double v : c.args) args.push_back(Number(v == -1000 ? b->id : v));
    Call("instance_destroy", args, a, b);
    EXPECT_EQ((std::vector<bool>{Destroyed(a), Destroyed(b), Destroyed(d)}), c.destroyed);
    std::vector<std::string> expected;
    for (std::string e : c.trace) {
      const char who = e.back();
      e.pop_back();
      expected.push_back(e + std::to_string((who == 'A' ? a : b)->id));
    }
    EXPECT_EQ(g_trace, expected);
    // Once destroyed, with or without the event, an instance runs nothing more.
    g_trace.clear();
    for (bool event : {true, false}) {
      std::vector<RValue> again;
      for (double v : c.args) again.push_back(Number(v == -1000 ? b->id : v));
      if (again.size() == 2) again[1] = Bool(event);
      Call("instance_destroy", again, a, b);
    }
    EXPECT_TRUE(g_trace.empty());
    // Out of the way of the next case (destroyed instances are never found).
    d->m_Instflags |= INSTANCE_DESTROYED;
    a->m_Instflags |= INSTANCE_DESTROYED;
    b->m_Instflags |= INSTANCE_DESTROYED;
  }
}

TEST_F(InstanceBuiltinsTest, DestroySkipsDeactivatedInstancesAndCleanUpRunsOnceWhenItDestroysAgain) {
  CInstance* a = Put(qt::oBase, 0, 0);
  CInstance* b = Put(qt::oBase, 0, 0);
  b->Deactivate();
  g_hook = [](const std::string& what, CInstance* self) {
    if (what == kClean) Instance_Destroy(self, self, 0, nullptr);  // destroy self again, with events
  };
  Call("instance_destroy", {Number(qt::oBase), Bool(false)}, a);
  EXPECT_TRUE(Destroyed(a));
  EXPECT_FALSE(Destroyed(b));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"clean " + std::to_string(a->id)}));
}

TEST_F(InstanceBuiltinsTest, ManagedInstancesAreRefusedWhileLockedAndWaitDuringASimulation) {
  Object_Get(qt::oOther)->flags |= OBJECT_MANAGED;
  CInstance* managed = Put(qt::oOther, 0, 0);
  managed->m_Instflags |= INSTANCE_MANAGED;
  CInstance* plain = Put(qt::oBase, 0, 0);

  Instance_Rollback().changeLock = 1;
  Instance_Rollback().reason = "in a draw event";
  const std::string destroy = ExpectScriptError([&] { Call("instance_destroy", {}, managed); });
  EXPECT_NE(destroy.find("Unable to destroy managed object during draw or destroy event and before the rollback "
                         "start event."),
            std::string::npos)
      << destroy;
  const std::string change =
      ExpectScriptError([&] { Call("instance_change", {Number(qt::oBase), Bool(true)}, managed); });
  EXPECT_NE(change.find("Unable to change managed object: in a draw event"), std::string::npos) << change;
  EXPECT_EQ(managed->i_objectindex, qt::oOther);
  Error_State().errorsSuppressed = true;  // still refused when the error does not stop the script
  Call("instance_destroy", {Number(-3)}, managed);
  EXPECT_FALSE(Destroyed(managed));
  EXPECT_TRUE(Destroyed(plain));

  Instance_Rollback().changeLock = 0;
  Instance_Rollback().simulating = true;
  Rollback_SetCurrentFrame(42);
  g_trace.clear();
  Call("instance_destroy", {Number(-1), Bool(false)}, managed);
  Call("instance_destroy", {}, managed);  // already waiting: counted once, its event choice kept
  EXPECT_TRUE(g_trace.empty());
  EXPECT_FALSE(Destroyed(managed));
  EXPECT_EQ(managed->m_Instflags & (INSTANCE_DESTROY_DEFERRED | INSTANCE_DEFERRED_RUNS_DESTROY),
            INSTANCE_DESTROY_DEFERRED);
  EXPECT_EQ(managed->pendingDestroyFrame, 42);
  EXPECT_EQ(Instance_Rollback().waitingDestroys, 1);
  Rollback_SetCurrentFrame(0);
}

// --- Change ------------------------------------------------------------------------------------

TEST_F(InstanceBuiltinsTest, ChangeRunsTheOldObjectsEndAndTheNewObjectsStartOnlyWithEvents) {
  for (bool events : {true, false}) {
    SCOPED_TRACE(events);
    CInstance* a = Put(qt::oBase, 0, 0);
    const std::string id = std::to_string(a->id);
    g_trace.clear();
    Call("instance_change", {Number(qt::oOther), Bool(events)}, a);
    EXPECT_EQ(a->i_objectindex, qt::oOther);
    const std::vector<std::string> expected =
        events ? std::vector<std::string>{"destroy " + id, "clean " + id, "other pre " + id, "other create " + id}
               : std::vector<std::string>{};
    EXPECT_EQ(g_trace, expected);
    g_trace.clear();
    Call("instance_change", {Number(qt::oOther), Bool(true)}, a);  // its own object: nothing at all
    EXPECT_TRUE(g_trace.empty());
  }
}

TEST_F(InstanceBuiltinsTest, ChangeErrors) {
  CInstance* a = Put(qt::oBase, 0, 0);
  const std::string missing = ExpectScriptError([&] { Call("instance_change", {Number(99), Bool(true)}, a); });
  EXPECT_NE(missing.find("Asking to change into non-existing object: 99"), std::string::npos) << missing;
  RValue s;
  s.flags = 0;
  RValue_InitNewStruct(&s);
  GCRoot keep(&s);
  const std::string notInstance = ExpectScriptError(
      [&] { Call("instance_change", {Number(qt::oOther), Bool(true)}, Object_AsSelf(s.obj)); });
  EXPECT_NE(notInstance.find("not an instance"), std::string::npos) << notInstance;
  EXPECT_EQ(a->i_objectindex, qt::oBase);
  RValue_Free(&s);
}

TEST_F(InstanceBuiltinsTest, PositionDestroyAndChangeActOnTheInstancesCoveringThePoint) {
  CInstance* hit = Put(qt::oBase, 10, 10);   // box 10..25
  CInstance* miss = Put(qt::oBase, 40, 10);  // box 40..55
  CInstance* other = Put(qt::oChild, 12, 12);
  Call("position_change", {Number(20), Number(20), Number(qt::oOther), Bool(false)});
  EXPECT_EQ(hit->i_objectindex, qt::oOther);
  EXPECT_EQ(other->i_objectindex, qt::oOther);
  EXPECT_EQ(miss->i_objectindex, qt::oBase);
  Call("position_destroy", {Number(45), Number(20)});
  EXPECT_TRUE(Destroyed(miss));
  EXPECT_FALSE(Destroyed(hit));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"destroy " + std::to_string(miss->id),
                                                "clean " + std::to_string(miss->id)}));
}

// --- Activation ------------------------------------------------------------------------------

// Boxes: in (10,10)-(25,25) inside the region (0,0)-(100,100), edge
// (95,95)-(110,110) overlapping it, out (200,200)-(215,215) beyond it. The
// walk must see the same instances whether or not the room has moved them
// between its lists yet.
TEST_F(InstanceBuiltinsTest, DeactivateRegionInsideOrOutsideAndActivateAll) {
  struct Case {
    bool inside;
    bool notMe;
    std::vector<bool> deactivated;  // in, edge, out
  };
  const Case cases[] = {
      {true, false, {true, true, false}},
      {false, false, {false, false, true}},
      {true, true, {false, true, false}},  // self is "in"
  };
  for (bool flush : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "inside " << c.inside << " notme " << c.notMe << " flush " << flush);
      CInstance* in = Put(qt::oBase, 10, 10);
      CInstance* edge = Put(qt::oOther, 95, 95);
      CInstance* out = Put(qt::oBase, 200, 200);
      Call("instance_deactivate_region", {Number(0), Number(0), Number(100), Number(100), Bool(c.inside),
                                          Bool(c.notMe)},
           in);
      EXPECT_EQ((std::vector<bool>{Deactivated(in), Deactivated(edge), Deactivated(out)}), c.deactivated);
      if (flush) room.UpdateActivation();
      Call("instance_activate_all", {});
      EXPECT_TRUE(in->IsActive() && edge->IsActive() && out->IsActive());
      room.UpdateActivation();
      EXPECT_EQ(room.deactivatedCount, 0);
      for (CInstance* i : {in, edge, out}) i->m_Instflags |= INSTANCE_DESTROYED;
    }
  }
}

TEST_F(InstanceBuiltinsTest, DeactivateAllAndByObjectThenActivateByObjectIdSelfAndRegion) {
  CInstance* a = Put(qt::oBase, 10, 10);
  CInstance* b = Put(qt::oGrand, 300, 300);
  CInstance* c = Put(qt::oOther, 50, 50, -1);  // no sprite: measured by its position

  Call("instance_deactivate_all", {Bool(true)}, a);
  EXPECT_TRUE(a->IsActive());
  EXPECT_TRUE(Deactivated(b) && Deactivated(c));
  Call("instance_deactivate_object", {Number(qt::oBase)}, a);  // a and, were it active, b
  EXPECT_TRUE(Deactivated(a));
  room.UpdateActivation();
  EXPECT_EQ(room.deactivatedCount, 3);

  Call("instance_activate_object", {Number(qt::oChild)});  // b through its parent
  EXPECT_TRUE(b->IsActive());
  EXPECT_TRUE(Deactivated(a) && Deactivated(c));
  Call("instance_activate_object", {Number(-1)}, a);
  EXPECT_TRUE(a->IsActive());

  Call("instance_deactivate_object", {Number(b->id)});
  EXPECT_TRUE(Deactivated(b));
  Call("instance_activate_object", {Number(b->id)});
  EXPECT_TRUE(b->IsActive());

  // Region (40,40)-(60,60): c's position lies in it.
  Call("instance_activate_region", {Number(40), Number(40), Number(20), Number(20), Bool(false)});
  EXPECT_TRUE(Deactivated(c));
  Call("instance_activate_region", {Number(40), Number(40), Number(20), Number(20), Bool(true)});
  EXPECT_TRUE(c->IsActive());

  // A box that reaches into the region counts for a sprite instance.
  Call("instance_deactivate_all", {Bool(false)});
  room.UpdateActivation();
  Call("instance_activate_region", {Number(20), Number(20), Number(100), Number(100), Bool(true)});
  EXPECT_TRUE(a->IsActive());  // box (10,10)-(25,25)
  EXPECT_TRUE(c->IsActive());
  EXPECT_TRUE(Deactivated(b));
}

TEST_F(InstanceBuiltinsTest, InstanceIdGetReadsTheRoomOrder) {
  BuiltinVariables_ResetState();
  Variables_Install();
  CInstance* a = Put(qt::oBase, 0, 0);
  CInstance* b = Put(qt::oOther, 0, 0);
  const RValue first = Call("instance_id_get", {Number(0)});
  const RValue second = Call("instance_id_get", {Number(1)});
  const RValue beyond = Call("instance_id_get", {Number(2)});
  EXPECT_EQ(first.val, a->id);
  EXPECT_EQ(second.val, b->id);
  EXPECT_EQ(beyond.val, -4.0);
  BuiltinVariables_ResetState();
  BuiltinVariable_ClearAll();
  BuiltinVariable_ClearFunctions();
}

}  // namespace
