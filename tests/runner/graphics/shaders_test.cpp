// The shader table on the OpenGL device: shaders written into a data file's
// SHDR chunk, loaded, compiled and drawn with; the uniform packing rules, the
// lazy selection, name lookups, input layouts, compile failures and a device
// reset. The built-ins as scripts reach them are in shader_builtins_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "gl_fixture.h"
#include "runner/graphics/shaders.h"

namespace {

using gltest::Rgba;

constexpr char kVertexText[] =
    "#version 330 core\n"
    "in vec3 POSITION;\n"
    "in vec4 COLOR;\n"
    "out vec4 v_colour;\n"
    "void main() {\n"
    "  gl_Position = vec4(POSITION, 1.0) * fk_Matrices[4];\n"
    "  v_colour = COLOR;\n"
    "}\n";

zqdata::ShaderStageDef VertexStage() {
  zqdata::ShaderStageDef v;
  v.buffers = {{"Matrices", 0, {{"fk_Matrices", "mat4", 5}}}};
  v.inputs = {{"POSITION", 0}, {"COLOR", 0}};
  v.text = kVertexText;
  return v;
}

// Draws u_colour.
zqdata::ShaderDef ColourShader(const std::string& name) {
  zqdata::ShaderDef d;
  d.name = name;
  d.attributes = {"in_Position", "in_Colour"};
  d.vertex = VertexStage();
  d.pixel.buffers = {{"Params", 0, {{"u_colour", "vec4"}}}};
  d.pixel.text = "layout(location = 0) out vec4 SV_Target;\nvoid main() { SV_Target = u_colour; }\n";
  return d;
}

// Reads back one value of each packing kind as a colour.
zqdata::ShaderDef PackShader(int32_t type) {
  zqdata::ShaderDef d;
  d.name = "shPack";
  d.type = type;
  d.vertex = VertexStage();
  d.pixel.buffers = {{"Pad", 0, {{"u_unused", "vec4"}}},
                     {"Packed", 1, {{"f8", "float", 8}, {"v2", "vec2", 1}, {"v4", "vec4", 2}, {"m", "mat4"},
                                    {"i1", "int"}, {"v2p", "vec2"}}}};
  d.pixel.text =
      "layout(location = 0) out vec4 SV_Target;\n"
      "void main() { SV_Target = vec4(f8[4], v2p.y, m[2][1], float(i1) / 255.0) + 0.0 * (u_unused + v4[1] + "
      "vec4(v2[0], 0, 0)); }\n";
  return d;
}

class ShaderGL : public gltest::GLFixture {
 protected:
  void TearDown() override {
    Shader_Clear();
    gltest::GLFixture::TearDown();
  }

  // Writes a data file holding the shaders and loads its SHDR chunk.
  void Load(std::vector<zqdata::ShaderDef> shaders) {
    zqdata::DataFile file;
    file.shaders = std::move(shaders);
    std::string error;
    zqdata::Layout layout;
    ASSERT_TRUE(file.Write(&image_, &error, &layout)) << error;
    const uint32_t at = layout.chunkOffsets.at("SHDR");
    uint32_t length = 0;
    std::memcpy(&length, image_.data() + at + 4, 4);
    ASSERT_TRUE(Shader_LoadChunk(image_.data(), static_cast<uint32_t>(image_.size()), at + 8, length));
  }

  uint32_t DrawQuadAndRead(uint32_t colour) {
    Draw_Clear(gltest::kOpaqueBlack);
    Draw_RectangleColour(8, 8, 40, 40, colour, colour, colour, colour, false);
    VertexBuilder_Flush();
    return Screen()[20 * gltest::kSize + 20];
  }

  std::vector<uint8_t> image_;
};

TEST_F(ShaderGL, UniformColourDrawsUntilTheShaderIsReset) {
  Load({ColourShader("shColour")});
  ASSERT_TRUE(Shader_IsCompiled(0)) << Shader_Get(0)->errorText;
  const uint32_t green = Rgba(0, 255, 0);
  Shader_Set(0);
  const int32_t u = Shader_GetUniform(Shader_Get(0), "u_colour");
  ASSERT_GE(u, 0);
  const double red[4] = {1, 0, 0, 1};
  EXPECT_TRUE(Shader_SetUniformFValues(u, 4, red));
  EXPECT_EQ(gltest::Hex(DrawQuadAndRead(green)), gltest::Hex(Rgba(255, 0, 0)));
  Shader_Reset();
  EXPECT_EQ(gltest::Hex(DrawQuadAndRead(green)), gltest::Hex(green));
  // The program kept its value.
  Shader_Set(0);
  EXPECT_EQ(gltest::Hex(DrawQuadAndRead(green)), gltest::Hex(Rgba(255, 0, 0)));
  // Released and remade around a device loss: handles and values survive.
  ShaderM_ReleaseAll();
  EXPECT_EQ(ShaderM_GetProgram(Shader_Get(0)->program)->vertexShader, nullptr);
  ShaderM_RecreateAll();
  EXPECT_EQ(gltest::Hex(DrawQuadAndRead(green)), gltest::Hex(Rgba(255, 0, 0)));
}

// The reflection tables the writer lays out agree with the GPU's reading of
// the block, and matrices arrive the same way for both shader types (type 1
// through the transposed write).
TEST_F(ShaderGL, UniformsReachTheGpuAtTheirReflectedOffsets) {
  for (int32_t type : {1, 2}) {
    SCOPED_TRACE(type);
    Load({PackShader(type)});
    ASSERT_TRUE(Shader_IsCompiled(0)) << Shader_Get(0)->errorText;
    Shader* s = Shader_Get(0);
    ShaderProgram* p = ShaderM_GetProgram(s->program);
    struct Want {
      const char* name;
      uint32_t offset, size, columns, rows, elements;
    };
    for (const Want& w : {Want{"f8", 0, 116, 1, 1, 8}, Want{"v2", 128, 8, 2, 1, 1}, Want{"v4", 144, 32, 4, 1, 2},
                          Want{"m", 176, 64, 4, 4, 0}, Want{"i1", 240, 4, 1, 1, 0}, Want{"v2p", 248, 8, 2, 1, 0}}) {
      const int32_t h = Shader_GetUniform(s, w.name);
      ASSERT_GE(h, 0) << w.name;
      const ShaderUniform& u = p->uniforms[h];
      EXPECT_EQ(std::vector<uint32_t>({u.offset, u.size, u.columns, u.rows, u.elements}),
                std::vector<uint32_t>({w.offset, w.size, w.columns, w.rows, w.elements}))
          << w.name;
      EXPECT_EQ(u.buffer, 2) << w.name;  // after the vertex stage's one: the pixel stage's second
    }
    Shader_Set(0);
    const float f[5] = {0, 0, 0, 0, 0.4f};
    EXPECT_TRUE(Shader_SetUniformFArray(Shader_GetUniform(s, "f8"), 5, f));
    const double v2p[4] = {0.0, 0.6, 0, 0};
    EXPECT_TRUE(Shader_SetUniformFValues(Shader_GetUniform(s, "v2p"), 2, v2p));
    float m[16] = {};
    m[6] = 0.8f;  // row 1, column 2
    EXPECT_TRUE(Shader_SetUniformMatrices(Shader_GetUniform(s, "m"), 1, m));
    const double i1[4] = {200.9, 0, 0, 0};
    EXPECT_TRUE(Shader_SetUniformIValues(Shader_GetUniform(s, "i1"), 1, i1));
    float stored[16];
    std::memcpy(stored, p->UniformData(Shader_GetUniform(s, "m")), 64);
    EXPECT_EQ(stored[type == 1 ? 9 : 6], 0.8f);
    // Blending off, so the alpha channel carries a value too.
    RenderStates().SetRenderState(RS_BLENDENABLE, 0);
    const uint32_t px = DrawQuadAndRead(Rgba(255, 255, 255));
    RenderStates().SetRenderState(RS_BLENDENABLE, 1);
    const int want[4] = {102, 153, 204, 200};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(static_cast<int>((px >> (8 * c)) & 0xFF), want[c], 2) << c;
    Shader_Reset();
  }
}

TEST_F(ShaderGL, WritesFollowTheRegisterPackingRules) {
  Load({PackShader(2)});
  Shader* s = Shader_Get(0);
  ShaderProgram* p = ShaderM_GetProgram(s->program);
  ASSERT_NE(p, nullptr);
  const int32_t f8 = Shader_GetUniform(s, "f8"), v2 = Shader_GetUniform(s, "v2"), v4 = Shader_GetUniform(s, "v4");
  const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Nothing is current yet: no write.
  EXPECT_FALSE(Shader_SetUniformFArray(f8, 5, values));
  Shader_Set(0);
  EXPECT_FALSE(Shader_SetUniformFArray(-1, 5, values));
  auto floats = [&](int32_t h, int n) {
    std::vector<float> out(n);
    std::memcpy(out.data(), p->UniformData(h), 4 * n);
    return out;
  };
  // Five floats into float[8] land a register apart.
  EXPECT_TRUE(Shader_SetUniformFArray(f8, 5, values));
  const std::vector<float> f = floats(f8, 20);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f[4 * i], values[i]) << i;
  EXPECT_EQ(f[1], 0.0f);
  // Three values on a float2[1]: the third would pass the uniform's end.
  const double three[4] = {7, 8, 9, 0};
  EXPECT_TRUE(Shader_SetUniformFValues(v2, 3, three));
  EXPECT_EQ(floats(v2, 4), (std::vector<float>{7, 8, 0, 0}));
  // A float4 array is contiguous.
  EXPECT_TRUE(Shader_SetUniformFArray(v4, 8, values));
  EXPECT_EQ(floats(v4, 8), std::vector<float>(values, values + 8));
  // Too much and too little data are refused whole, with the console line.
  console_.clear();
  const float nine[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_FALSE(p->WriteUniform(f8, nine, 36));
  EXPECT_FALSE(p->WriteUniform(v2, nine, 4));
  EXPECT_EQ(floats(f8, 1)[0], 1.0f);
  EXPECT_NE(console_.find("Trying to set too much data for shader uniform f8..."), std::string::npos) << console_;
  EXPECT_NE(console_.find("Trying to set too little data for shader uniform v2..."), std::string::npos) << console_;
  console_.clear();
  Shader_Reset();
}

TEST_F(ShaderGL, SelectionIsLazyAndRepeatsChangeNothing) {
  Load({ColourShader("a"), ColourShader("b")});
  Shader* a = Shader_Get(0);
  Shader* b = Shader_Get(1);
  Shader_SetPending(a);
  EXPECT_EQ(Shader_Pending(), a);
  EXPECT_EQ(Shader_Current(), nullptr);
  EXPECT_TRUE(Shader_IsDirty());
  // The next draw applies it.
  Draw_Rectangle(0, 0, 4, 4, false);
  EXPECT_EQ(Shader_Current(), a);
  EXPECT_FALSE(Shader_IsDirty());
  Shader_Set(1);
  EXPECT_EQ(Shader_Current(), b);
  Shader_SetPending(a);
  Shader_SetPending(b);  // back to the current one
  EXPECT_FALSE(Shader_IsDirty());
  Shader_Set(-1);
  EXPECT_EQ(Shader_Current(), nullptr);
  EXPECT_EQ(Shader_BaseTextureStage(), 0);
  Shader_Reset();  // nothing pending: stays as it is
  EXPECT_EQ(Shader_Current(), nullptr);
  EXPECT_FALSE(Shader_IsDirty());
}

TEST_F(ShaderGL, LookupsTakeThePrefixedNamesAndVertexEntriesFirst) {
  zqdata::ShaderDef d = ColourShader("shLookup");
  d.vertex.buffers[0].variables.push_back({"shared", "vec4"});
  d.vertex.text = std::string(kVertexText).replace(std::string(kVertexText).find("v_colour = COLOR;"), 17,
                                                   "v_colour = COLOR + 0.0 * shared;");
  d.pixel.buffers[0].variables.push_back({"_plain", "float"});
  d.pixel.buffers[0].variables.push_back({"shared", "vec4"});
  d.pixel.samplers = {{"sampler__fk_BaseTexture", 2}, {"extra", 5}};
  d.pixel.text =
      "layout(location = 0) out vec4 SV_Target;\n"
      "void main() { SV_Target = u_colour + 0.0 * (_plain + shared + texture(sampler__fk_BaseTexture, vec2(0)) + "
      "texture(extra, vec2(0))); }\n";
  Load({d});
  Shader* s = Shader_Get(0);
  ASSERT_TRUE(Shader_IsCompiled(0)) << s->errorText;
  ShaderProgram* p = ShaderM_GetProgram(s->program);
  EXPECT_EQ(p->uniforms[Shader_GetUniform(s, "plain")].name, "_plain");
  EXPECT_EQ(p->uniforms[Shader_GetUniform(s, "shared")].buffer, 0);  // the vertex stage's
  EXPECT_EQ(Shader_GetUniform(s, "missing"), -1);
  EXPECT_EQ(Shader_GetUniform(nullptr, "u_colour"), -1);
  EXPECT_EQ(Shader_GetSamplerIndex(s, "fk_BaseTexture"), 2);
  EXPECT_EQ(Shader_GetSamplerIndex(s, "extra"), 5);
  EXPECT_EQ(s->baseTextureStage, 2);
  EXPECT_EQ(s->builtinUniforms[SHADER_U_MATRICES], Shader_GetUniform(s, "fk_Matrices"));
  EXPECT_EQ(s->builtinUniforms[SHADER_U_LIGHTS_COLOUR], -1);
  Shader_Set(0);
  EXPECT_EQ(Shader_BaseTextureStage(), 2);
  Shader_Reset();
}

TEST_F(ShaderGL, InputLayoutsAreMadeOncePerFormat) {
  zqdata::ShaderDef lit = ColourShader("shNormals");
  lit.vertex.inputs.push_back({"NORMAL", 0});
  lit.vertex.text = std::string(kVertexText).replace(std::string(kVertexText).find("in vec4 COLOR;"), 14,
                                                     "in vec4 COLOR;\nin vec3 NORMAL;") ;
  lit.vertex.text.replace(lit.vertex.text.find("v_colour = COLOR;"), 17, "v_colour = COLOR + vec4(NORMAL, 0.0);");
  Load({ColourShader("shPlain"), lit});
  ShaderProgram* plain = ShaderM_GetProgram(Shader_Get(0)->program);
  ShaderProgram* normals = ShaderM_GetProgram(Shader_Get(1)->program);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(normals, nullptr);
  gpu::InputLayout* l16 = plain->GetInputLayout(VF_POSITION_COLOUR);
  ASSERT_NE(l16, nullptr);
  EXPECT_NE(plain->GetInputLayout(VF_UV_COLOUR_POSITION), nullptr);
  EXPECT_EQ(plain->GetInputLayout(VF_POSITION_COLOUR), l16);
  EXPECT_EQ(plain->layouts.size(), 2u);
  // Format 16 has no normal: the layout fails once, and is not tried again.
  console_.clear();
  EXPECT_EQ(normals->GetInputLayout(VF_POSITION_COLOUR), nullptr);
  EXPECT_EQ(normals->GetInputLayout(VF_POSITION_COLOUR), nullptr);
  EXPECT_EQ(normals->layouts.size(), 1u);
  const std::string line = "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n";
  EXPECT_EQ(console_, line);
  EXPECT_NE(normals->GetInputLayout(VF_POSITION_NORMAL_COLOUR_UV), nullptr);
  // Drawing a format the shader cannot read draws nothing and says so.
  Shader_Set(1);
  console_.clear();
  EXPECT_EQ(DrawQuadAndRead(Rgba(0, 255, 0)), gltest::kOpaqueBlack);
  EXPECT_NE(console_.find("Draw failed due to invalid input layout"), std::string::npos) << console_;
  console_.clear();
  Shader_Reset();
}

TEST_F(ShaderGL, CompileFailuresKeepTheirTextAndStage) {
  zqdata::ShaderDef badVertex = ColourShader("badVertex");
  badVertex.vertex.text += "this is not GLSL";
  zqdata::ShaderDef badPixel = ColourShader("badPixel");
  badPixel.pixel.text = "void main() { undeclared = 1; }\n";
  zqdata::ShaderDef vertexOnly = ColourShader("vertexOnly");
  vertexOnly.vertex.errorText = "vertex stage only";
  vertexOnly.pixel.absent = true;
  zqdata::ShaderDef pixelOnly = ColourShader("pixelOnly");
  pixelOnly.vertex.absent = true;
  pixelOnly.pixel.errorText = "pixel stage only";
  zqdata::ShaderDef neither = ColourShader("neither");
  neither.vertex.absent = neither.pixel.absent = true;
  neither.extendedVersion = 2;
  Load({badVertex, badPixel, vertexOnly, pixelOnly, neither});
  struct Want {
    const char* text;
    bool hasError;
    uint8_t stage;
  };
  const Want wants[] = {{"Vertex shader not compatible with this device", true, 0},
                        {"Pixel shader not compatible with this device", true, 1},
                        {"vertex stage only", true, 0},
                        {"pixel stage only", true, 1},
                        {"", false, 0}};
  for (int32_t i = 0; i < 5; ++i) {
    const Shader* s = Shader_Get(i);
    EXPECT_EQ(s->errorText, wants[i].text) << s->name;
    EXPECT_EQ(s->hasError, wants[i].hasError) << s->name;
    EXPECT_EQ(s->errorStage, wants[i].stage) << s->name;
    EXPECT_EQ(s->program, -1) << s->name;
    EXPECT_EQ(Shader_IsCompiled(i), !wants[i].hasError) << s->name;
  }
  EXPECT_EQ(ShaderM_ProgramCount(), 0);
  EXPECT_EQ(Shader_FindByName("pixelOnly"), 3);
  EXPECT_STREQ(Shader_GetName(4), "neither");
  EXPECT_STREQ(Shader_GetName(5), "<undefined>");
}

// A record or blob that leaves the image: the load fails, or the shader is
// not compiled, and nothing is read outside the image.
TEST(ShaderChunk, DamagedRecordsAndBlobsAreRefused) {
  zqdata::DataFile file;
  file.shaders = {ColourShader("shColour")};
  std::vector<uint8_t> image;
  std::string error;
  zqdata::Layout layout;
  ASSERT_TRUE(file.Write(&image, &error, &layout)) << error;
  const uint32_t payload = layout.chunkOffsets.at("SHDR") + 8;
  auto word = [&](std::vector<uint8_t>& bytes, uint32_t at) -> uint32_t& { return *reinterpret_cast<uint32_t*>(&bytes[at]); };
  const uint32_t record = word(image, payload + 4);
  const uint32_t vertexBlob = word(image, record + 32);
  auto load = [&](std::vector<uint8_t>& bytes) {
    uint32_t length = word(bytes, payload - 4);
    return Shader_LoadChunk(bytes.data(), static_cast<uint32_t>(bytes.size()), payload, length);
  };
  ASSERT_TRUE(load(image));
  EXPECT_TRUE(Shader_Get(0)->blobsParsed);
  struct Damage {
    const char* what;
    uint32_t at, value;
    bool loads;
  };
  const Damage damages[] = {
      {"record offset past the end", payload + 4, 0xFFFFFFF0u, false},
      {"attribute count past the end", record + 40, 0x10000000u, false},
      {"negative attribute count", record + 40, 0xFFFFFFFFu, false},
      {"count past the chunk", payload, 0x40000000u, false},
      {"variable table past the end", vertexBlob + 32, 0xFFFFFF00u, true},
      {"buffer count past the end", vertexBlob + 4, 0x7FFFFFFFu, true},
      {"text size past the end", vertexBlob + 24, 0x7FFFFFFFu, true},
      {"name past the end", vertexBlob + 52, 0xFFFFFFF0u, true},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> bytes = image;
    word(bytes, d.at) = d.value;
    EXPECT_EQ(load(bytes), d.loads) << d.what;
    if (d.loads) {
      ASSERT_EQ(Shader_Count(), 1) << d.what;
      EXPECT_FALSE(Shader_Get(0)->blobsParsed) << d.what;
      // No device: compiling waits, and the query does not pretend.
      EXPECT_FALSE(Shader_Get(0)->compiled) << d.what;
    }
  }
  Shader_Clear();
}

}  // namespace
