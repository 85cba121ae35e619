// Layer effects in a started runner: the fx and layer fx built-ins by name,
// parameters on the host from a description of the data file's FEDS chunk,
// the per-frame step, the layer pass's calls around a layer, and the pool of
// temporary surfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics_runner_fixture.h"
#include "runner/graphics/effects.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/surfaces.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/event_context.h"
#include "runner/script/js_object.h"
#include "runner/script/world_seam.h"
#include "runner/world/layers/layers.h"

namespace {

struct HostLog {
  int steps = 0;
  std::vector<std::string> calls;  // "begin <layer> <event>/<subtype>"
};
HostLog g_log;

ZQ_BUILTIN(F_TestStep) {
  (void)result, (void)self, (void)other, (void)argc, (void)args;
  ++g_log.steps;
}
template <bool Begin>
ZQ_BUILTIN(F_TestLayerCall) {
  (void)result, (void)self, (void)other;
  const int32_t layer = argc > 0 ? RValue_AsInt32(&args[0]) : -1;
  g_log.calls.push_back(std::string(Begin ? "begin " : "end ") + std::to_string(layer) + " " +
                        std::to_string(Event_Context().eventType) + "/" + std::to_string(Event_Context().eventSubtype));
}

class EffectsStartup : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    file.header.windowWidth = 32;
    file.header.windowHeight = 32;
    zqdata::RoomDef& room = file.rooms[0];
    room.width = room.height = 32;
    room.generation = 2;
    for (const auto& [name, id, depth] : {std::tuple{"Below", 1, 100}, std::tuple{"Above", 2, 0}}) {
      zqdata::RoomLayerDef layer;
      layer.name = name;
      layer.id = id;
      layer.type = gamefile::RoomLayerType::Background;
      layer.depth = depth;
      layer.bgColour = 0xFF000000u;
      room.layers.push_back(layer);
    }
    file.effects.push_back({"wobble", R"({"name":"wobble","type":"effect","parameters":[
        {"name":"tint","type":"float","elements":4,"defaults":[0.5,0.25,1,0.75]},
        {"name":"strength","type":"float","elements":1,"default":2.5},
        {"name":"steps","type":"int","elements":1,"arraysize":2,"defaults":[3,4]},
        {"name":"on","type":"bool","elements":1,"default":true}]})"});
  }

  void SetUp() override {
    gfxtest::RunnerStarted::SetUp();
    g_log = HostLog{};
  }

  // An fx struct of the "wobble" description over a plain struct host with
  // the given native methods, as a constructor script would make it.
  zq::Value MakeFx(bool withMethods) {
    RValue hostValue{};
    RValue_InitNewStruct(&hostValue);
    ZQObjectBase* host = hostValue.obj;
    if (withMethods) {
      host->SetMemberObject("step", Function_CreateNative(&F_TestStep, 0, false));
      host->SetMemberObject("layer_begin", Function_CreateNative(&F_TestLayerCall<true>, 1, false));
      host->SetMemberObject("layer_end", Function_CreateNative(&F_TestLayerCall<false>, 1, false));
    }
    auto* fx = new EffectInstance(host, g_EffectsManager.GetEffectInfo("wobble"));
    fx->ApplyDefaults();
    host->SetMemberInt("fkAffectsSingleLayerOnly", 0);
    RValue_Free(&hostValue);
    zq::Value v;
    v.obj = fx;
    v.flags = 0;
    v.kind = KIND_STRUCT;
    return v;
  }
};

TEST_F(EffectsStartup, DescriptionFromTheDataFileGivesTheHostItsDefaults) {
  const EffectInfo* info = g_EffectsManager.Descriptions().Find("wobble");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->type, EFFECT_TYPE_SCRIPT);
  zq::Value fx = MakeFx(false);
  EXPECT_EQ(std::string(gfxtest::Call("fx_get_name", {fx}).Text()), "wobble");
  EXPECT_EQ(gfxtest::Reals(gfxtest::Call("fx_get_parameter", {fx, zq::Value::Constant("tint")})),
            (std::vector<double>{0.5, 0.25, 1.0, 0.75}));
  EXPECT_EQ(gfxtest::Call("fx_get_parameter", {fx, zq::Value::Constant("strength")}).Real(), 2.5);
  EXPECT_EQ(gfxtest::Reals(gfxtest::Call("fx_get_parameter", {fx, zq::Value::Constant("steps")})),
            (std::vector<double>{3, 4}));
  EXPECT_EQ(gfxtest::Call("fx_get_parameter", {fx, zq::Value::Constant("on")}).Real(), 1.0);
  EXPECT_TRUE(gfxtest::Call("fx_get_parameter", {fx, zq::Value::Constant("missing")}).IsUndefined());

  const zq::Value names = gfxtest::Call("fx_get_parameter_names", {fx});
  ASSERT_TRUE(names.IsArray());
  ASSERT_EQ(names.arr->length, 4);
  EXPECT_EQ(std::string(zq::Value(names.arr->elements[1]).Text()), "strength");
}

TEST_F(EffectsStartup, ParametersAreSetOnlyForTheDescriptionsNames) {
  zq::Value fx = MakeFx(false);
  EXPECT_EQ(gfxtest::Call("fx_set_parameter", {fx, zq::Value::Constant("strength"), 7.0}).Real(), 1.0);
  EXPECT_EQ(gfxtest::Call("fx_set_parameter", {fx, zq::Value::Constant("tint"), 1.0, 0.0, 0.0, 1.0}).Real(), 1.0);
  EXPECT_EQ(gfxtest::Call("fx_set_parameter", {fx, zq::Value::Constant("nope"), 1.0}).Real(), 0.0);
  EXPECT_EQ(gfxtest::Call("fx_get_parameter", {fx, zq::Value::Constant("strength")}).Real(), 7.0);
  EXPECT_EQ(gfxtest::Reals(gfxtest::Call("fx_get_parameter", {fx, zq::Value::Constant("tint")})),
            (std::vector<double>{1, 0, 0, 1}));

  // A struct of values: members with parameter names are taken, others not.
  zq::Value values = gfxtest::Call("fx_get_parameters", {fx});
  ASSERT_TRUE(values.IsStruct());
  EXPECT_EQ(zq::Value(*values.obj->FindMemberByName("strength")).Real(), 7.0);
  values.obj->SetMemberReal("strength", -1.0);
  values.obj->SetMemberReal("stranger", 5.0);
  EXPECT_EQ(gfxtest::Call("fx_set_parameters", {fx, values}).Real(), 1.0);
  EXPECT_EQ(gfxtest::Call("fx_get_parameter", {fx, zq::Value::Constant("strength")}).Real(), -1.0);
  EXPECT_EQ(Value_GetFXInstance(fx)->FindMemberByName("stranger"), nullptr);

  EXPECT_EQ(gfxtest::Call("fx_get_single_layer", {fx}).Real(), 0.0);
  gfxtest::Call("fx_set_single_layer", {fx, 1.0});
  EXPECT_EQ(gfxtest::Call("fx_get_single_layer", {fx}).Real(), 1.0);
}

TEST_F(EffectsStartup, FxCreateFailsWithoutShaderOrConstructor) {
  for (const char* name : {"sepia", "effect_missing", "wobble"})
    EXPECT_TRUE(gfxtest::Call("fx_create", {zq::Value::Constant(name)}).IsUndefined()) << name;
  EXPECT_EQ(gfxtest::Call("layer_get_fx", {1.0}).Real(), -1.0);
}

TEST_F(EffectsStartup, OneInstanceOnTwoLayersStepsOncePerFrame) {
  zq::Value fx = MakeFx(true);
  gfxtest::Call("layer_set_fx", {zq::Value::Constant("Below"), fx});
  gfxtest::Call("layer_set_fx", {2.0, fx});
  EXPECT_EQ(Value_GetFXEffect(gfxtest::Call("layer_get_fx", {1.0})), Value_GetFXEffect(fx));
  g_EffectsManager.Step(nullptr);
  g_EffectsManager.Step(nullptr);
  EXPECT_EQ(g_log.steps, 2);

  // Disabling takes effect at the next step, for both layers here.
  gfxtest::Call("layer_enable_fx", {1.0, 0.0});
  gfxtest::Call("layer_enable_fx", {2.0, 0.0});
  EXPECT_EQ(gfxtest::Call("layer_fx_is_enabled", {1.0}).Real(), 0.0);
  g_EffectsManager.Step(nullptr);
  EXPECT_EQ(g_log.steps, 2);

  gfxtest::Call("layer_enable_fx", {2.0, 1.0});
  gfxtest::Call("layer_clear_fx", {2.0});
  g_EffectsManager.Step(nullptr);
  EXPECT_EQ(g_log.steps, 2);
  EXPECT_EQ(gfxtest::Call("layer_get_fx", {2.0}).Real(), -1.0);
}

class EffectsDrawStartup : public EffectsStartup {
 protected:
  EffectsDrawStartup() { headless_ = false; }
};

TEST_F(EffectsDrawStartup, LayerPassCallsTheHostAroundEnabledVisibleLayers) {
  zq::Value fx = MakeFx(true);
  gfxtest::Call("layer_set_fx", {1.0, fx});
  g_EffectsManager.Step(nullptr);
  Graphics_StartFrame();
  Seam_Graphics().drawRoom();
  VertexBuilder_Flush();
  EXPECT_EQ(g_log.calls, (std::vector<std::string>{"begin 1 8/0", "end 1 8/0"}));

  g_log.calls.clear();
  gfxtest::Call("layer_set_visible", {1.0, 0.0});
  Graphics_StartFrame();
  Seam_Graphics().drawRoom();
  EXPECT_TRUE(g_log.calls.empty());
}

TEST_F(EffectsDrawStartup, TempSurfacesArePooledBySizeAndKeptOneFrameAfterRelease) {
  EffectsManager& m = g_EffectsManager;
  const int32_t a = m.AcquireTempSurface(16, 8);
  const int32_t b = m.AcquireTempSurface(16, 8);  // a is in use
  const int32_t c = m.AcquireTempSurface(4, 4);
  EXPECT_NE(a, b);
  EXPECT_EQ(Surface_GetWidth(a), 16);
  EXPECT_EQ(m.TempSurfaceCount(), 3);
  m.ReleaseTempSurface(a);
  EXPECT_EQ(m.AcquireTempSurface(16, 8), a) << "a released surface of the size is taken again";
  m.ReleaseTempSurface(a);
  m.ReleaseTempSurface(c);

  static std::string console;
  console.clear();
  Console_Settings().textHook = [](const char* text) { console += text; };
  m.ReleaseTempSurface(c);
  Console_Settings().textHook = nullptr;
  EXPECT_NE(console.find("Trying to release temp surface " + std::to_string(c) + " which isn't in use\n"),
            std::string::npos)
      << console;

  // Released during frame f: kept through the step of f + 1, freed by the next.
  m.Step(nullptr);
  m.Step(nullptr);
  EXPECT_TRUE(Surface_Exists(a));
  m.Step(nullptr);
  EXPECT_FALSE(Surface_Exists(a));
  EXPECT_FALSE(Surface_Exists(c));
  EXPECT_TRUE(Surface_Exists(b)) << "in use";
  EXPECT_EQ(m.TempSurfaceCount(), 1);

  m.Reset();
  EXPECT_FALSE(Surface_Exists(b));
  EXPECT_EQ(m.TempSurfaceCount(), 0);
}

}  // namespace
