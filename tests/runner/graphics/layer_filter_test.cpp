// A whole-target filter on an effect layer, from a written data file (its
// shader in SHDR, its description in FEDS, the layer's effect record in
// ROOM) through the runner's start-up: it changes what lies below it,
// leaves layers above as drawn, follows its parameter, and stops when the
// layer's effect is disabled.
#include <gtest/gtest.h>

#include <memory>

#include "graphics_runner_fixture.h"
#include "runner/graphics/effects.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/vertex_builder.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu;    // RGBA bytes, red first
constexpr uint32_t kGreen = 0xFF00FF00u;

// Swaps red and green of the target by "amount" (0 leaves it as it is).
zqdata::ShaderDef SwapShader() {
  zqdata::ShaderDef d;
  d.name = "swap_shader";
  d.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
  d.vertex.buffers = {{"Matrices", 0, {{"fk_Matrices", "mat4", 5}}}};
  d.vertex.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
  d.vertex.text =
      "#version 330 core\n"
      "in vec3 POSITION;\nin vec4 COLOR;\nin vec2 TEXCOORD;\n"
      "out vec2 v_uv;\n"
      "void main() { gl_Position = vec4(POSITION, 1.0) * fk_Matrices[4]; v_uv = TEXCOORD; }\n";
  d.pixel.buffers = {{"Params", 0, {{"amount", "float"}, {"fk_pSurfaceDimensions", "vec2"}}}};
  d.pixel.samplers = {{"sampler__fk_BaseTexture", 0}};
  d.pixel.text =
      "in vec2 v_uv;\n"
      "layout(location = 0) out vec4 SV_Target;\n"
      "void main() {\n"
      "  vec4 c = texture(sampler__fk_BaseTexture, v_uv);\n"
      "  SV_Target = mix(c, vec4(c.g, c.r, c.b, c.a), amount) + 0.0 * vec4(fk_pSurfaceDimensions, 0, 0);\n"
      "}\n";
  return d;
}

class LayerFilter : public gfxtest::RunnerStarted {
 protected:
  LayerFilter() { headless_ = false; }

  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    file.header.windowWidth = 32;
    file.header.windowHeight = 32;
    zqdata::RoomDef& room = file.rooms[0];
    room.width = room.height = 32;
    room.generation = 2;

    zqdata::RoomLayerDef below;
    below.name = "Below";
    below.id = 1;
    below.type = gamefile::RoomLayerType::Background;
    below.depth = 200;
    below.bgColour = kRed;
    room.layers.push_back(below);

    zqdata::RoomLayerDef filter;
    filter.name = "Filter";
    filter.id = 2;
    filter.type = gamefile::RoomLayerType::Effect;
    filter.depth = 100;
    filter.effectType = "swap";
    filter.effectProperties = {{gamefile::LayerPropertyKind::Number, "amount", "1"}};
    room.layers.push_back(filter);

    zqdata::RoomLayerDef above;
    above.name = "Above";
    above.id = 3;
    above.type = gamefile::RoomLayerType::Background;
    above.depth = 0;
    above.bgColour = kRed;  // the filter would turn it green
    above.visible = false;
    room.layers.push_back(above);

    file.shaders.push_back(SwapShader());
    file.effects.push_back({"swap", R"({"name":"swap","type":"filter","parameters":[
        {"name":"amount","type":"float","elements":1,"default":0}]})"});
  }

  uint32_t DrawFrameAndRead() {
    Seam_Graphics().effectsStep();
    Graphics_StartFrame();
    Seam_Graphics().drawRoom();
    VertexBuilder_Flush();
    int32_t format = 0;
    std::unique_ptr<uint8_t[]> pixels(GR_Screen_ReadRect(16, 16, 1, 1, &format));
    if (pixels == nullptr) return 0;
    return pixels[0] | (pixels[1] << 8) | (pixels[2] << 16) | (uint32_t(pixels[3]) << 24);
  }
};

TEST_F(LayerFilter, WholeTargetFilterChangesWhatLiesBelowOnly) {
  const zq::Value fx = gfxtest::Call("layer_get_fx", {zq::Value::Constant("Filter")});
  ASSERT_TRUE(Value_IsFXStruct(fx)) << "the effect record made no filter";
  // The room's value, not the description's default.
  EXPECT_EQ(gfxtest::Call("fx_get_parameter", {fx, zq::Value::Constant("amount")}).Real(), 1.0);
  EXPECT_EQ(gfxtest::Call("fx_get_single_layer", {fx}).Real(), 0.0);

  EXPECT_EQ(DrawFrameAndRead(), kGreen) << "the layer below passes through the filter";
  gfxtest::Call("layer_set_visible", {zq::Value::Constant("Above"), 1.0});
  EXPECT_EQ(DrawFrameAndRead(), kRed) << "a layer above is drawn after the filter, as it is";
  gfxtest::Call("layer_set_visible", {zq::Value::Constant("Above"), 0.0});

  gfxtest::Call("fx_set_parameter", {fx, zq::Value::Constant("amount"), 0.0});
  EXPECT_EQ(DrawFrameAndRead(), kRed) << "the parameter reaches the shader's uniform";
  gfxtest::Call("fx_set_parameter", {fx, zq::Value::Constant("amount"), 1.0});
  EXPECT_EQ(DrawFrameAndRead(), kGreen);

  gfxtest::Call("layer_enable_fx", {zq::Value::Constant("Filter"), 0.0});
  EXPECT_EQ(DrawFrameAndRead(), kRed) << "a disabled effect draws nothing";
  // Every frame reused the one temporary surface of the target's size.
  EXPECT_LE(g_EffectsManager.TempSurfaceCount(), 1);
}

}  // namespace
