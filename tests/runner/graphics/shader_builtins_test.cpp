// The shader built-ins as a game reaches them: the runner started on a
// written data file with shaders, built-ins called by name, frames drawn
// into the application surface and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics_runner_fixture.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/buffer/ibuffer.h"
#include "runner/script/event_context.h"

namespace {

using gfxtest::Call;
using gfxtest::ErrorOf;

zqdata::ShaderStageDef Vertex() {
  zqdata::ShaderStageDef v;
  v.buffers = {{"Matrices", 0, {{"fk_Matrices", "mat4", 5}}}};
  v.inputs = {{"POSITION", 0}, {"COLOR", 0}};
  v.text =
      "in vec3 POSITION;\nin vec4 COLOR;\nout vec4 v_colour;\n"
      "void main() { gl_Position = vec4(POSITION, 1.0) * fk_Matrices[4]; v_colour = COLOR; }\n";
  return v;
}

class ShaderStartup : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    file.header.windowWidth = 64;
    file.header.windowHeight = 48;
    file.rooms[0].width = 64;
    file.rooms[0].height = 48;
    zqdata::ShaderDef colour;
    colour.name = "shColour";
    colour.vertex = Vertex();
    colour.pixel.buffers = {{"Params", 0, {{"u_colour", "vec4"}, {"u_list", "float", 4}, {"u_mats", "mat4", 2}}}};
    colour.pixel.text =
        "layout(location = 0) out vec4 SV_Target;\n"
        "void main() { SV_Target = u_colour + 0.0 * (u_list[0] + u_mats[1][0]); }\n";
    zqdata::ShaderDef oneStage;
    oneStage.name = "shVertexOnly";
    oneStage.vertex.errorText = "only the vertex stage was built";
    oneStage.pixel.absent = true;
    zqdata::ShaderDef badText = colour;
    badText.name = "shBadText";
    badText.pixel.text = "void main() { SV_Target = nothing; }\n";
    file.shaders = {colour, oneStage, badText};
  }

  // One frame with a green rectangle; the window's pixel at (20, 20).
  uint32_t DrawFrame() {
    Graphics_StartFrame();
    Call("draw_clear", {0.0});
    Call("draw_rectangle_colour", {8, 8, 40, 40, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0.0});
    VertexBuilder_Flush();
    int32_t format = 0;
    std::unique_ptr<uint8_t[]> pixels(GR_Screen_ReadRect(20, 20, 1, 1, &format));
    if (!pixels) return 0;
    return pixels[0] | pixels[1] << 8 | pixels[2] << 16 | uint32_t(pixels[3]) << 24;
  }

  // The floats a uniform holds in the shader's constant buffer copy.
  std::vector<float> Stored(const char* shader, const char* uniform, int n) {
    Shader* s = Shader_Get(Shader_FindByName(shader));
    ShaderProgram* p = s ? ShaderM_GetProgram(s->program) : nullptr;
    std::vector<float> out(n);
    if (p) std::memcpy(out.data(), p->UniformData(Shader_GetUniform(s, uniform)), 4 * n);
    return out;
  }
};

TEST_F(ShaderStartup, UniformColourThenResetDrawsTheVertexColour) {
  const double sh = Shader_FindByName("shColour");
  ASSERT_EQ(sh, 0);
  EXPECT_EQ(Call("shader_is_compiled", {sh}).Real(), 1.0);
  EXPECT_EQ(Call("shader_current").Real(), -1.0);
  Call("shader_set", {sh});
  EXPECT_EQ(Call("shader_current").Real(), sh);
  const zq::Value u = Call("shader_get_uniform", {sh, zq::Value::Constant("u_colour")});
  ASSERT_GE(u.Real(), 0.0);
  // Five values: only four are taken.
  Call("shader_set_uniform_f", {u, 1.0, 0.0, 1.0, 1.0, 0.5});
  EXPECT_EQ(DrawFrame(), 0xFFFF00FFu);
  Call("shader_reset", {0.0});
  EXPECT_EQ(Call("shader_current").Real(), -1.0);
  EXPECT_EQ(DrawFrame(), 0xFF00FF00u);
  EXPECT_EQ(Call("shader_get_uniform", {sh, zq::Value::Constant("u_missing")}).Real(), -1.0);
  EXPECT_EQ(Call("shader_get_sampler_index", {sh, zq::Value::Constant("gm_BaseTexture")}).Real(), -1.0);
  EXPECT_EQ(std::string(Call("shader_get_name", {sh}).Text()), "shColour");
  EXPECT_EQ(Call("shaders_are_supported").Real(), 1.0);
  EXPECT_EQ(Call("texture_get_texel_width", {-1.0}).Real(), 1.0);
}

// A record with one stage, and a text the driver refuses: not compiled, and
// each application reports the error with the shader context.
TEST_F(ShaderStartup, ShadersThatDidNotCompileReportWhenApplied) {
  struct Case {
    const char* name;
    const char* text;
    const char* header;
  };
  const Case cases[] = {
      {"shVertexOnly", "only the vertex stage was built", "FATAL ERROR in Vertex Shader compilation"},
      {"shBadText", "Pixel shader not compatible with this device", "FATAL ERROR in Fragment Shader compilation"},
  };
  for (const Case& c : cases) {
    const double sh = Shader_FindByName(c.name);
    EXPECT_EQ(Call("shader_is_compiled", {sh}).Real(), 0.0) << c.name;
    std::string message;
    try {
      Call("shader_set", {sh});
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ZQFKLException& e) {
      RValue* text = e.Value().Kind() == KIND_STRUCT ? e.Value().obj->FindMemberByName("longMessage") : nullptr;
      if (text && text->Kind() == KIND_STRING) message = RValue_GetCString(text);
    }
    EXPECT_NE(message.find(c.text), std::string::npos) << message;
    EXPECT_NE(message.find(std::string(c.header) + "\n\nShaderName: " + c.name), std::string::npos) << message;
    // Selected all the same; drawing with it draws nothing and raises nothing more.
    EXPECT_EQ(Call("shader_current").Real(), sh);
    EXPECT_EQ(DrawFrame() & 0xFFFFFFu, 0u);
    Call("shader_reset", {0.0});
  }
  // The error context went back to what it was.
  EXPECT_NE(Event_Context().eventType, -1);
}

TEST_F(ShaderStartup, ArgumentErrorsUseTheirOwnMessages) {
  const double sh = 0;
  Call("shader_set", {sh});
  const zq::Value u = Call("shader_get_uniform", {sh, zq::Value::Constant("u_list")});
  const int32_t buffer = static_cast<int32_t>(Call("buffer_create", {8.0, 0.0, 1.0}).Real());
  struct Case {
    const char* name;
    std::vector<zq::Value> args;
    const char* message;
  };
  std::vector<Case> cases = {
      {"shader_set", {7.0}, "Illegal shader handle"},
      {"shader_get_name", {7.0}, "Illegal shader index 7"},
      {"shader_get_uniform", {-1.0, zq::Value::Constant("u")}, "Illegal shader handle"},
      {"shader_get_sampler_index", {7.0, zq::Value::Constant("s")}, "Illegal shader handle"},
      {"shader_is_compiled", {7.0}, "Illegal shader handle"},
      {"shader_set_uniform_f_array", {u, 1.0}, "Illegal argument type"},
      {"shader_set_uniform_f_array", {u, gfxtest::Array({})}, "Illegal array count"},
      {"shader_set_uniform_i_array", {u, gfxtest::Array({})}, "Illegal array count"},
      {"shader_set_uniform_f_array", {u, gfxtest::Array({1, 2, 3, 4, 5})},
       "shader_set_uniform_f_array: Array too large for shader"},
      {"shader_set_uniform_i_array", {u, gfxtest::Array({1, 2, 3, 4, 5})},
       "shader_set_uniform_i_array: Array too large for shader"},
      {"shader_set_uniform_matrix_array", {u, gfxtest::Array(std::vector<double>(15, 1.0))}, "Illegal array count"},
      {"shader_set_uniform_f_buffer", {u, 99.0, 0.0, 1.0}, "Illegal Buffer Index 99"},
      {"shader_set_uniform_f_buffer", {u, double(buffer), -4.0, 1.0}, "Illegal Buffer Offset -4"},
      {"shader_set_uniform_f_buffer", {u, double(buffer), 0.0, 0.0},
       "Illegal Buffer Count 0. Trying to read outside of the buffer."},
      {"shader_set_uniform_f_buffer", {u, double(buffer), 4.0, 2.0},
       "Illegal Buffer Count 2. Trying to read outside of the buffer."},
  };
  for (Case& c : cases) {
    const std::string message = ErrorOf(c.name, c.args);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
  }
  // A write through a handle of -1 costs nothing and reports nothing.
  Call("shader_set_uniform_f", {-1.0, 1.0});
  EXPECT_EQ(Stored("shColour", "u_list", 1)[0], 0.0f);
  Call("shader_reset", {0.0});
}

TEST_F(ShaderStartup, ArrayBufferAndMatrixWritesLandInTheConstantBuffer) {
  const double sh = 0;
  Call("shader_set", {sh});
  const zq::Value list = Call("shader_get_uniform", {sh, zq::Value::Constant("u_list")});
  Call("shader_set_uniform_f_array", {list, gfxtest::Array({1, 2, 3})});
  EXPECT_EQ(Stored("shColour", "u_list", 9), (std::vector<float>{1, 0, 0, 0, 2, 0, 0, 0, 3}));
  IBuffer* bytes = nullptr;
  const int32_t buffer = static_cast<int32_t>(Call("buffer_create", {8.0, 0.0, 1.0}).Real());
  bytes = Buffer_FromIndex(buffer);
  ASSERT_NE(bytes, nullptr);
  const float two[2] = {5.5f, -1.0f};
  std::memcpy(bytes->m_pData, two, 8);
  Call("shader_set_uniform_f_buffer", {list, double(buffer), 0.0, 2.0});
  EXPECT_EQ(Stored("shColour", "u_list", 5), (std::vector<float>{5.5f, 0, 0, 0, -1.0f}));
  // Twenty elements are one whole matrix; the rest is dropped.
  std::vector<double> twenty(20);
  for (int i = 0; i < 20; ++i) twenty[i] = i + 1;
  const zq::Value mats = Call("shader_get_uniform", {sh, zq::Value::Constant("u_mats")});
  Call("shader_set_uniform_matrix_array", {mats, gfxtest::Array(twenty)});
  const std::vector<float> stored = Stored("shColour", "u_mats", 32);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(stored[i], i + 1.0f) << i;
  EXPECT_EQ(stored[16], 0.0f);
  Call("shader_reset", {0.0});
}

}  // namespace
