// The layer built-ins: layer arguments by id and by name, the target room,
// layer listing, depth changes, moving elements and instances between
// layers, activation by layer, backgrounds, direct tile drawing, the
// argument errors and the family's registration.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../events/world_events_fixture.h"
#include "layer_call.h"
#include "runner/core/console.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/world/layers/layer_builtins.h"
#include "runner/world/layers/layer_builtins_fns.h"
#include "runner/world/layers/layers.h"
#include "runner/world/rooms/room.h"

namespace {

using zqtest::Number;

using BuiltinFn = void (*)(RValue*, CInstance*, CInstance*, int32_t, RValue*);
using layertest::Arg;
using layertest::Outcome;

std::string g_console;

// The outcome's error is "" when none was raised.
Outcome Call(BuiltinFn fn, std::vector<Arg> in, CInstance* self = nullptr) {
  return layertest::CallCatching(fn, std::move(in), self);
}

// The result as a number; fails on a script error or a non-number.
double Num(BuiltinFn fn, std::vector<Arg> in, CInstance* self = nullptr) {
  Outcome o = Call(fn, std::move(in), self);
  EXPECT_EQ(o.error, "");
  const double d = (o.value.Kind() == KIND_NUMBER || o.value.Kind() == KIND_BOOL) ? o.value.val : NAN;
  RValue_Free(&o.value);
  return d;
}

// The result as a list of numbers (an array result); {NAN} for a non-array.
std::vector<double> List(BuiltinFn fn, std::vector<Arg> in) {
  Outcome o = Call(fn, std::move(in));
  EXPECT_EQ(o.error, "");
  std::vector<double> out;
  if (o.value.Kind() != KIND_ARRAY) {
    out.push_back(NAN);
  } else {
    for (int32_t i = 0; i < o.value.arr->length; ++i) out.push_back(o.value.arr->elements[i].val);
  }
  RValue_Free(&o.value);
  return out;
}

int32_t g_frames = 0;

RValue& NoScript(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

struct LayerBuiltinsTest : WorldEventsFixture {
  CRoom* other = nullptr;  // room index 3 of the asset table

  void SetUp() override {
    WorldEventsFixture::SetUp();
    Layers_Install();
    Layers_ForceActive(1);
    Layers_CreatePools();
    LayerBuiltins_Reset();
    Layer_DrawHooks() = LayerDrawHooks{};
    Layer_Hooks().spriteFrameCount = [](int32_t) { return g_frames; };
    g_frames = 0;
    other = new CRoom;
    Room_StoreLoaded(3, other);
    g_console.clear();
    Console_Settings().textHook = [](const char* text) { g_console += text; };
  }
  void TearDown() override {
    Console_Settings().textHook = nullptr;
    LayerBuiltins_Reset();
    Layer_DrawHooks() = LayerDrawHooks{};
    Layer_Hooks().spriteFrameCount = nullptr;
    World_Hooks().freeRoomLayers(&room);  // the fixture room outlives the hooks
    Rooms_Reset();  // deletes the other room with its layers
    Layers_ForceActive(-1);
    WorldEventsFixture::TearDown();
  }

  CLayer* NamedLayer(CRoom* r, int32_t depth, const char* name) { return Layer_New(r, depth, name); }

  // An instance of the current room on the layer.
  CInstance* OnLayer(CLayer* layer, int32_t object = 0) {
    CInstance* i = MakeInstance(object);
    Layer_AddInstance(&room, layer, i);
    return i;
  }
};

// ---- layer arguments and the target room ----

TEST_F(LayerBuiltinsTest, LayerArgumentIsANameWhenTextAndAnIdOtherwise) {
  CLayer* walls = NamedLayer(&room, 10, "Walls");
  NamedLayer(&room, 20, "WALLS");  // same name in other case, later in the list
  CLayer* five = NamedLayer(&room, 30, "5");
  struct Case {
    const char* what;
    Arg layer;
    double depth;
  };
  const Case cases[] = {
      {"name ignoring case, first in list order", "wAlLs", 10},
      {"text spelling a number is a name", "5", 30},
      {"a number is an id, truncated", walls->id + 0.9, 10},
      {"id of the numeric-named layer", five->id, 30},
      {"unknown name", "Floor", -1},
      {"unknown id", 99999, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Num(F_LayerGetDepth, {c.layer}), c.depth) << c.what;
  EXPECT_NE(g_console.find("layer_get_depth() - layer not found in current room\n"), std::string::npos);
}

TEST_F(LayerBuiltinsTest, BuiltinsFollowTheTargetRoom) {
  CLayer* here = NamedLayer(&room, 0, "Here");
  CLayer* there = NamedLayer(other, 0, "There");

  Num(F_LayerSetTargetRoom, {3});
  EXPECT_EQ(Num(F_LayerGetTargetRoom, {}), 3);
  EXPECT_EQ(Num(F_LayerExists, {"Here"}), 0);
  Num(F_LayerX, {"There", 12.5});
  EXPECT_EQ(there->xOffset, 12.5f);
  const double made = Num(F_LayerCreate, {7, "Made"});
  EXPECT_EQ(Layer_FindById(other, static_cast<int32_t>(made)), Layer_FindByName(other, "made"));
  EXPECT_EQ(Layer_FindById(&room, static_cast<int32_t>(made)), nullptr);

  // A background created in a room that is not current stays unbuilt.
  const double bg = Num(F_LayerBackgroundCreate, {"There", 4});
  CLayerElement* e = Layer_FindElement(other, static_cast<int32_t>(bg), nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->runtimeBuilt);

  // An index that names no room means the current room.
  Num(F_LayerSetTargetRoom, {42});
  EXPECT_EQ(Num(F_LayerGetDepth, {here->id}), 0);
  Num(F_LayerResetTargetRoom, {});
  EXPECT_EQ(Num(F_LayerGetTargetRoom, {}), -1);
  EXPECT_EQ(Num(F_LayerExists, {"There"}), 0);
  EXPECT_EQ(Num(F_LayerExists, {"here"}), 1);
}

TEST_F(LayerBuiltinsTest, CreatedLayersGetHexNamesAndRisingIds) {
  const double a = Num(F_LayerCreate, {100});
  const double b = Num(F_LayerCreate, {100});
  EXPECT_GT(b, a);
  char name[32];
  std::snprintf(name, sizeof name, "_LAYER_%X", static_cast<unsigned>(b));
  EXPECT_EQ(Num(F_LayerGetId, {name}), b);
  Outcome o = Call(F_LayerGetName, {b});
  ASSERT_EQ(o.value.Kind(), KIND_STRING);
  char lower[32];
  std::snprintf(lower, sizeof lower, "_layer_%x", static_cast<unsigned>(b));
  EXPECT_STREQ(RValue_GetCString(&o.value), lower);
  RValue_Free(&o.value);
  // The later of two equal depths sits after the earlier one.
  EXPECT_EQ(Layer_FindById(&room, static_cast<int32_t>(a))->next, Layer_FindById(&room, static_cast<int32_t>(b)));
}

TEST_F(LayerBuiltinsTest, ListingsLeaveDynamicLayersOut) {
  CLayer* named = NamedLayer(&room, 50, "Named");
  CLayer* dyn = Layer_NewDynamic(&room, 50);
  Layer_NewDynamic(&room, 70);
  CLayer* deep = NamedLayer(&room, 90, "Deep");
  ASSERT_TRUE(dyn->dynamic);
  EXPECT_EQ(List(F_LayerGetAll, {}), (std::vector<double>{double(named->id), double(deep->id)}));
  EXPECT_EQ(List(F_LayerGetIdAtDepth, {50}), std::vector<double>{double(named->id)});
  EXPECT_EQ(List(F_LayerGetIdAtDepth, {70}), std::vector<double>{-1});
  Room_SetCurrent(nullptr);
  EXPECT_EQ(Num(F_LayerGetAll, {}), -1);
  EXPECT_EQ(List(F_LayerGetIdAtDepth, {50}), std::vector<double>{-1});
}

// ---- layer properties ----

TEST_F(LayerBuiltinsTest, MissingLayersGiveTheirDefaultsAndConsoleLines) {
  struct Case {
    const char* what;
    BuiltinFn fn;
    std::vector<Arg> args;
    double result;
    const char* console;  // "" when silent
  };
  const Case cases[] = {
      {"layer_get_visible", F_LayerGetVisible, {"Nope"}, 0,
       "layer_get_visible() - could not find specified layer in current room\n"},
      {"layer_set_visible", F_LayerSetVisible, {"Nope", 1}, -1,
       "layer_set_visible() - could not find specified layer in current room\n"},
      {"layer_get_x", F_LayerGetX, {"Nope"}, 0, ""},
      {"layer_x", F_LayerX, {"Nope", 3}, -1, ""},
      {"layer_get_shader", F_LayerGetShader, {"Nope"}, -1, ""},
      {"layer_get_name", F_LayerGetName, {"Nope"}, -1, ""},
      {"layer_destroy", F_LayerDestroy, {"Nope"}, -1, "layer_destroy() - layer not found in current room\n"},
      {"layer_depth", F_LayerDepth, {"Nope", 3}, -1, "layer_depth() - can't find specified layer\n"},
      {"layer_get_all_elements", F_LayerGetAllElements, {"Nope"}, -1,
       "layer_get_all_elements() - can't find specified layer\n"},
      {"layer_destroy_instances", F_LayerDestroyInstances, {"Nope"}, -1,
       "layer_destroy_instances() - can't find specified layer\n"},
      {"layer_get_element_type", F_LayerGetElementType, {12345}, -1,
       "layer_get_element_type() - can't find specified element\n"},
      {"layer_background_get_xscale", F_LayerBackgroundGetXScale, {12345}, 1, ""},
      {"layer_background_get_sprite", F_LayerBackgroundGetSprite, {12345}, -1, ""},
      {"layer_instance_get_instance", F_LayerInstanceGetInstance, {12345}, -4, ""},
  };
  for (const Case& c : cases) {
    g_console.clear();
    EXPECT_EQ(Num(c.fn, c.args), c.result) << c.what;
    EXPECT_EQ(g_console, c.console) << c.what;
  }
  Room_SetCurrent(nullptr);
  g_console.clear();
  EXPECT_EQ(Num(F_LayerGetElementLayer, {1}), -1);
  EXPECT_EQ(g_console, "layer_get_element_layer() - room is invalid\n");
}

TEST_F(LayerBuiltinsTest, PropertySettersAndGettersRoundTrip) {
  CLayer* l = NamedLayer(&room, 0, "L");
  Num(F_LayerX, {"L", 1.5});
  Num(F_LayerY, {"L", -2.5});
  Num(F_LayerHSpeed, {"L", 3});
  Num(F_LayerVSpeed, {"L", 4});
  Num(F_LayerShader, {"L", 6.7});
  Num(F_LayerSetVisible, {"L", 0});
  EXPECT_EQ(Num(F_LayerGetX, {"L"}), 1.5);
  EXPECT_EQ(Num(F_LayerGetY, {"L"}), -2.5);
  EXPECT_EQ(Num(F_LayerGetHSpeed, {"L"}), 3);
  EXPECT_EQ(Num(F_LayerGetVSpeed, {"L"}), 4);
  EXPECT_EQ(Num(F_LayerGetShader, {"L"}), 6);
  EXPECT_EQ(Num(F_LayerGetVisible, {"L"}), 0);
  EXPECT_FALSE(l->visible);
}

TEST_F(LayerBuiltinsTest, LayerScriptsAreCheckedAndMakeTheScriptInstanceWhenSet) {
  CLayer* l = NamedLayer(&room, 0, "L");
  Num(F_LayerScriptBegin, {"L", -1});
  EXPECT_EQ(Layer_ScriptInstance(), nullptr);
  EXPECT_EQ(Num(F_LayerGetScriptBegin, {"L"}), -1);
  Num(F_LayerScriptEnd, {"L", 4});
  EXPECT_TRUE(Layer_HasEndScript(l));
  EXPECT_NE(Layer_ScriptInstance(), nullptr);
  EXPECT_EQ(Num(F_LayerGetScriptEnd, {"L"}), 4);
  EXPECT_EQ(Call(F_LayerScriptBegin, {"L", "scr"}).error, "layer_script_begin :: invalid script reference");
  EXPECT_EQ(l->beginScript.val, -1.0);

  // A method is kept reachable through the layer's proxy, made once.
  RValue method;
  Method_CreateValue(&method, &NoScript, nullptr);
  RValue args[2] = {Number(l->id), method};
  RValue result = zqtest::Undefined();
  F_LayerScriptBegin(&result, nullptr, nullptr, 2, args);
  Layer_GCProxy* proxy = l->gcProxy;
  ASSERT_NE(proxy, nullptr);
  EXPECT_TRUE(Layer_HasBeginScript(l));
  F_LayerScriptEnd(&result, nullptr, nullptr, 2, args);
  EXPECT_EQ(l->gcProxy, proxy);
  EXPECT_EQ(l->endScript.obj, method.obj);
  RValue_Free(&method);
}

// ---- instances on layers ----

TEST_F(LayerBuiltinsTest, HasInstanceTakesAnInstanceIdOrAnObjectWithItsChildren) {
  MakeObject(0, "oParent", -1);
  MakeObject(1, "oChild", 0);
  MakeObject(2, "oLone", -1);
  Object_BuildHierarchy();
  CLayer* l = NamedLayer(&room, 0, "L");
  CInstance* child = OnLayer(l, 1);
  CInstance* off = MakeInstance(2);
  EXPECT_EQ(Num(F_LayerHasInstance, {"L", child->id}), 1);
  EXPECT_EQ(Num(F_LayerHasInstance, {"L", off->id}), 0);
  EXPECT_EQ(Num(F_LayerHasInstance, {"L", 0}), 1);  // parent object
  EXPECT_EQ(Num(F_LayerHasInstance, {"L", 2}), 0);
  g_console.clear();
  EXPECT_EQ(Num(F_LayerHasInstance, {"L", 100000}), 0);
  EXPECT_EQ(g_console, "layer_has_instance() - could not find specified instance\n");
}

TEST_F(LayerBuiltinsTest, LayerDepthMovesTheLayerAndItsInstances) {
  CLayer* a = NamedLayer(&room, 10, "A");
  CLayer* b = NamedLayer(&room, 20, "B");
  CInstance* i = OnLayer(b);
  Num(F_LayerDepth, {"B", 5});
  EXPECT_EQ(Room_FirstLayer(&room), b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(i->i_depth, 5.0f);
  EXPECT_EQ(Num(F_LayerGetDepth, {i->layerId}), 5);
}

TEST_F(LayerBuiltinsTest, DeactivateThenActivateByLayerRestoresItsInstances) {
  CLayer* l = NamedLayer(&room, 0, "L");
  CInstance* a = OnLayer(l);
  CInstance* b = OnLayer(l);
  CInstance* elsewhere = OnLayer(NamedLayer(&room, 0, "M"));
  Num(F_InstanceDeactivateLayer, {"L"});
  EXPECT_TRUE(a->m_Instflags & INSTANCE_DEACTIVATED);
  EXPECT_TRUE(b->m_Instflags & INSTANCE_DEACTIVATED);
  EXPECT_FALSE(elsewhere->m_Instflags & INSTANCE_DEACTIVATED);
  Num(F_InstanceActivateLayer, {"L"});
  EXPECT_FALSE(a->m_Instflags & INSTANCE_DEACTIVATED);
  EXPECT_FALSE(b->m_Instflags & INSTANCE_DEACTIVATED);
}

TEST_F(LayerBuiltinsTest, ElementMoveLeavesAnEmptiedDynamicLayerInPlace) {
  CLayer* dyn = Layer_NewDynamic(&room, 40);
  CLayer* target = NamedLayer(&room, 0, "T");
  CInstance* i = OnLayer(dyn);
  const int32_t element = Room_FindInstanceElement(&room, i->id)->id;
  Num(F_LayerElementMove, {element, target->id});
  EXPECT_EQ(Layer_FindById(&room, dyn->id), dyn);
  EXPECT_EQ(dyn->elementCount, 0);
  EXPECT_EQ(i->layerId, target->id);
  EXPECT_EQ(Num(F_LayerGetElementLayer, {element}), target->id);
  EXPECT_EQ(Num(F_LayerGetElementType, {element}), eLayerElementType_Instance);
  Outcome ref = Call(F_LayerInstanceGetInstance, {element});
  EXPECT_EQ(ref.value.Kind(), KIND_REF);
  EXPECT_EQ(ref.value.v32, i->id);
  g_console.clear();
  Num(F_LayerElementMove, {element, 99999});
  EXPECT_EQ(g_console, "layer_element_move() - can't find target layer\n");
}

TEST_F(LayerBuiltinsTest, AddInstanceToAnotherRoomRecordsOnlyItsId) {
  CLayer* first = NamedLayer(other, 0, "First");
  CLayer* second = NamedLayer(other, 0, "Second");
  Num(F_LayerSetTargetRoom, {3});
  Num(F_LayerAddInstance, {"First", 123456});
  CLayerInstanceElement* e = Room_FindInstanceElement(other, 123456);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->layer, first);
  EXPECT_EQ(e->instance, nullptr);
  // Again to another layer: the old element goes.
  Num(F_LayerAddInstance, {"Second", 123456});
  EXPECT_EQ(first->elementCount, 0);
  EXPECT_EQ(second->elementCount, 1);
  EXPECT_EQ(Room_FindInstanceElement(other, 123456)->layer, second);
}

TEST_F(LayerBuiltinsTest, AddInstanceInTheCurrentRoomMovesItBetweenLayers) {
  CLayer* a = NamedLayer(&room, 0, "A");
  CLayer* b = NamedLayer(&room, 5, "B");
  CInstance* i = OnLayer(a);
  Num(F_LayerAddInstance, {"B", i->id});
  EXPECT_EQ(a->elementCount, 0);
  EXPECT_EQ(i->layerId, b->id);
  EXPECT_EQ(i->i_depth, 5.0f);
  EXPECT_EQ(Call(F_LayerAddInstance, {"B", 99}).error, "layer_add_instance() - could not find specified instance");
  EXPECT_EQ(Call(F_LayerAddInstance, {"Z", i->id}).error,
            "layer_add_instance() - could not find specified layer in current room");
}

TEST_F(LayerBuiltinsTest, DestroyInstancesDestroysOnlyInstanceElements) {
  CLayer* l = NamedLayer(&room, 0, "L");
  CInstance* a = OnLayer(l);
  CInstance* b = OnLayer(l);
  const double bg = Num(F_LayerBackgroundCreate, {"L", 1});
  EXPECT_EQ(List(F_LayerGetAllElements, {"L"}).size(), 3u);
  Num(F_LayerDestroyInstances, {"L"});
  EXPECT_TRUE(a->m_Instflags & INSTANCE_DESTROYED);
  EXPECT_TRUE(b->m_Instflags & INSTANCE_DESTROYED);
  EXPECT_EQ(List(F_LayerGetAllElements, {"L"}), std::vector<double>{bg});
  EXPECT_EQ(Layer_FindById(&room, l->id), l);
}

// ---- backgrounds ----

TEST_F(LayerBuiltinsTest, BackgroundFieldsRoundTrip) {
  NamedLayer(&room, 0, "L");
  const double bg = Num(F_LayerBackgroundCreate, {"L", 2});
  g_frames = 4;
  struct Case {
    const char* what;
    BuiltinFn set;
    BuiltinFn get;
    double in;
    double out;
  };
  const Case cases[] = {
      {"visible", F_LayerBackgroundVisible, F_LayerBackgroundGetVisible, 0, 0},
      {"htiled", F_LayerBackgroundHTiled, F_LayerBackgroundGetHTiled, 1, 1},
      {"vtiled", F_LayerBackgroundVTiled, F_LayerBackgroundGetVTiled, 1, 1},
      {"stretch", F_LayerBackgroundStretch, F_LayerBackgroundGetStretch, 1, 1},
      {"sprite", F_LayerBackgroundSprite, F_LayerBackgroundGetSprite, 7, 7},
      {"blend keeps 32 bits unsigned", F_LayerBackgroundBlend, F_LayerBackgroundGetBlend, -1, 4294967295.0},
      {"alpha unclamped", F_LayerBackgroundAlpha, F_LayerBackgroundGetAlpha, 2.5, 2.5},
      {"xscale", F_LayerBackgroundXScale, F_LayerBackgroundGetXScale, 3, 3},
      {"yscale", F_LayerBackgroundYScale, F_LayerBackgroundGetYScale, -2, -2},
      {"speed", F_LayerBackgroundSpeed, F_LayerBackgroundGetSpeed, 0.5, 0.5},
      {"index inside", F_LayerBackgroundIndex, F_LayerBackgroundGetIndex, 2, 2},
      {"index wraps above", F_LayerBackgroundIndex, F_LayerBackgroundGetIndex, 7.5, 3.5},
      {"index wraps below", F_LayerBackgroundIndex, F_LayerBackgroundGetIndex, -1, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Num(c.set, {bg, c.in}), -1) << c.what;
    EXPECT_EQ(Num(c.get, {bg}), c.out) << c.what;
  }
  g_frames = 0;  // no frames: stored as given
  Num(F_LayerBackgroundIndex, {bg, 9});
  EXPECT_EQ(Num(F_LayerBackgroundGetIndex, {bg}), 9);
}

TEST_F(LayerBuiltinsTest, BackgroundLookupsByLayerAndElement) {
  CLayer* l = NamedLayer(&room, 0, "Sky");
  const double made = Num(F_LayerBackgroundCreate, {"Sky", 1});
  EXPECT_EQ(Num(F_LayerBackgroundExists, {"Sky", made}), 1);
  EXPECT_EQ(Num(F_LayerBackgroundExists, {"Sky", made + 1}), 0);
  // Made by a built-in, the background has no name to match the layer's.
  EXPECT_EQ(Num(F_LayerBackgroundGetId, {"Sky"}), -1);
  CLayerElement* e = Layer_FindElement(&room, static_cast<int32_t>(made), nullptr);
  e->name = "SKY";
  EXPECT_EQ(Num(F_LayerBackgroundGetId, {"Sky"}), made);

  // layer_background_destroy takes any kind, and removes an emptied dynamic layer.
  CLayer* dyn = Layer_NewDynamic(&room, 9);
  CLayerSpriteElement* sprite = SpriteElement_New();
  const int32_t spriteId = Layer_AddNewElement(&room, dyn, sprite, false);
  EXPECT_EQ(Num(F_LayerBackgroundGetVisible, {spriteId}), 1);  // not a background: the fallback
  Num(F_LayerBackgroundDestroy, {spriteId});
  EXPECT_EQ(Layer_FindElement(&room, spriteId, nullptr), nullptr);
  EXPECT_EQ(Layer_FindById(&room, dyn->id), nullptr);
  EXPECT_EQ(l->elementCount, 1);
}

// ---- tile drawing and depth forcing ----

struct Drawn {
  int32_t tileset;
  uint32_t data;
  float depth;
};
std::vector<Drawn> g_drawn;

TEST_F(LayerBuiltinsTest, DrawTileChecksTheTilesetAndUsesTheDrawDepth) {
  g_drawn.clear();
  Layer_DrawHooks().tilesetTileCount = [](int32_t tileset, int32_t* count) {
    *count = 10;
    return tileset == 2;
  };
  Layer_DrawHooks().drawTile = [](int32_t tileset, uint32_t data, int32_t, float, float, float depth) {
    g_drawn.push_back({tileset, data, depth});
  };
  CInstance* self = MakeInstance(0);
  self->i_depth = 20000.0f;
  Num(F_DrawTile, {3, 1, 0, 0, 0}, self);
  EXPECT_EQ(g_console, "draw_tile() - couldn't find specified tilemap\n");
  g_console.clear();
  Num(F_DrawTile, {2, 10, 0, 0, 0}, self);
  EXPECT_EQ(g_console, "draw_tile() - tile index outside tile set count\n");
  EXPECT_TRUE(g_drawn.empty());
  Num(F_DrawTile, {2, static_cast<double>(0x10000009u), 0, 0, 0}, self);  // flags do not count
  Num(F_LayerForceDrawDepth, {1, -99999});
  EXPECT_EQ(Num(F_LayerIsDrawDepthForced, {}), 1);
  EXPECT_EQ(Num(F_LayerGetForcedDepth, {}), -16000);
  Num(F_DrawTile, {2, 3, 0, 0, 0}, self);
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(g_drawn[0].data, 0x10000009u);
  EXPECT_EQ(g_drawn[0].depth, 16000.0f);  // the caller's depth, clamped
  EXPECT_EQ(g_drawn[1].depth, -16000.0f);
}

TEST_F(LayerBuiltinsTest, DrawTilemapNeedsATilemapWithCells) {
  CLayer* l = NamedLayer(&room, 0, "L");
  CLayerTilemapElement* tm = TilemapElement_New();
  const int32_t id = Layer_AddNewElement(&room, l, tm, false);
  EXPECT_EQ(Call(F_DrawTilemap, {id, 0, 0}).error, "draw_tilemap() - tilemap element corrupted");
  const double bg = Num(F_LayerBackgroundCreate, {"L", 1});
  Num(F_DrawTilemap, {bg, 0, 0});
  EXPECT_EQ(g_console, "draw_tilemap() - couldn't find specified tilemap\n");
}

// ---- argument counts ----

TEST_F(LayerBuiltinsTest, WrongArgumentCountsRaiseTheirErrors) {
  struct Case {
    BuiltinFn fn;
    std::vector<Arg> args;
    const char* error;
    double result;
  };
  const Case cases[] = {
      {F_LayerCreate, {}, "layer_create() - must have at least 1 argument", -1},
      {F_LayerGetName, {}, "layer_get_name() - takes a layer name or ID", -1},
      {F_LayerGetAll, {1}, "layer_get_all() - doesn't take any arguments", -1},
      {F_LayerGetAllElements, {}, "layer_get_all_elements() - takes one argument", -1},
      {F_LayerDepth, {1}, "layer_depth() - wrong number of parameters", -1},
      {F_LayerGetElementLayer, {}, "layer_get_element_layer() - takes a single parameter", -1},
      {F_LayerElementMove, {1}, "layer_element_move() - takes two parameters", -1},
      {F_LayerDestroyInstances, {}, "layer_destroy_instances() - takes one argument", -1},
      {F_LayerX, {1}, "layer_x() - wrong number of arguments", -1},
      {F_LayerGetVisible, {}, "layer_get_visible() - wrong number of arguments", 0},
      {F_InstanceActivateLayer, {}, "instance_activate_layer() - wrong number of arguments", 0},
      {F_LayerBackgroundSprite, {1}, "layer_background_sprite() - wrong number of arguments", -1},
      {F_LayerBackgroundGetXScale, {}, "layer_background_get_xscale() - wrong number of arguments", -1},
      {F_LayerBackgroundCreate, {1}, "layer_background_create() - wrong number of arguments", -1},
      {F_DrawTile, {1, 2, 3, 4}, "draw_tile() - wrong number of arguments", -1},
      {F_DrawTilemap, {1}, "draw_tilemap() - wrong number of arguments", -1},
  };
  for (const Case& c : cases) {
    Outcome o = Call(c.fn, c.args);
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(o.value.val, c.result) << c.error;
    RValue_Free(&o.value);
  }
  Outcome o = Call(F_LayerGetIdAtDepth, {});
  EXPECT_EQ(o.error, "layer_get_id_at_depth() - takes a single argument");
  ASSERT_EQ(o.value.Kind(), KIND_ARRAY);
  EXPECT_EQ(o.value.arr->length, 1);
  EXPECT_EQ(o.value.arr->elements[0].val, -1.0);
  RValue_Free(&o.value);
  Outcome forced = Call(F_LayerForceDrawDepth, {1});
  EXPECT_EQ(forced.error, "layer_force_draw_depth() - takes two parameters");
  EXPECT_EQ(forced.value.Kind(), KIND_UNDEFINED);  // untouched
}

// ---- registration ----

TEST_F(LayerBuiltinsTest, RegistrationKeepsItsOrderAndDeclaredCounts) {
  int32_t first = -1;
  if (!Function_FindByName("layer_get_id", &first)) {
    Register_LayerFunctions();
    ASSERT_TRUE(Function_FindByName("layer_get_id", &first));
  }
  struct Case {
    int32_t offset;
    const char* name;
    int32_t count;
  };
  // Spot checks along the order, including the entries whose declared count
  // differs from the count the built-in checks.
  const Case cases[] = {
      {0, "layer_get_id", 1},          {3, "layer_create", 2},
      {26, "layer_get_target_room", 0}, {28, "layer_get_all", 0},
      {52, "layer_background_sprite", 2}, {53, "layer_background_change", 2},
      {100, "tilemap_get_tileset", 1},  {105, "tilemap_set_width", 1},
      {131, "layer_tile_exists", 2},    {179, "sequence_instance_exists", 1},
  };
  for (const Case& c : cases) {
    const char* name = nullptr;
    BuiltinFunction fn = nullptr;
    int32_t count = -2;
    Builtin_GetEntry(first + c.offset, &name, &fn, &count);
    ASSERT_NE(name, nullptr) << c.name;
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(count, c.count) << c.name;
  }
  const char* name = nullptr;
  BuiltinFunction sprite = nullptr;
  BuiltinFunction change = nullptr;
  int32_t count = 0;
  Builtin_GetEntry(first + 52, &name, &sprite, &count);
  Builtin_GetEntry(first + 53, &name, &change, &count);
  EXPECT_EQ(sprite, change);
}

}  // namespace
