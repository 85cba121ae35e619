// Frame time of a frozen script vertex buffer of 100,000 vertices (position
// and colour, small triangles over the target) submitted once per frame,
// beside the floor: the same bytes drawn with bare OpenGL (one program, one
// vertex array, one glDrawArrays). Both frames end with glFinish; each runs
// several times and reports the median. Headless:
// SDL_VIDEODRIVER=offscreen MESA_SHADER_CACHE_DISABLE=true.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gpu/gpu_device.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/vertex_buffer.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/graphics/vertex_format.h"
#include "runner/graphics/window.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr int32_t kVertices = 100000 - 100000 % 3;  // whole triangles
constexpr int kRuns = 5;

gpu::Result MakeGLDevice(void* window, gpu::Device** out) { return gpu::CreateDevice(gpu::Backend::OpenGL, window, out); }

struct Vertex {
  float x, y;
  uint32_t colour;
};
static_assert(sizeof(Vertex) == 12);

// Triangles of 12 pixels spread over the target, half-transparent colours.
std::vector<Vertex> Scene() {
  std::vector<Vertex> v;
  v.reserve(kVertices);
  for (int32_t t = 0; t < kVertices / 3; ++t) {
    const float x = static_cast<float>((t * 37) % (kWidth - 12));
    const float y = static_cast<float>((t * 53 / 7) % (kHeight - 12));
    const uint32_t colour = 0x80000000u | static_cast<uint32_t>(t * 2654435761u) >> 8;
    v.push_back({x, y, colour});
    v.push_back({x + 12, y, colour});
    v.push_back({x, y + 12, colour});
  }
  return v;
}

struct Layer {
  bool ok = false;
  Layer() {
    GR_D3D_SetDeviceFactory(&MakeGLDevice);
    Window_SetSize(kWidth, kHeight);
    ok = GR_D3D_Init(nullptr, kWidth, kHeight, 0);
    if (ok) GR_D3D_StartFrame();
  }
  ~Layer() {
    VertexBuffer_DeleteAll();
    VertexFormat_FreeAll();
    GR_D3D_Shutdown();
    GR_D3D_SetDeviceFactory(nullptr);
  }
};

void BM_FrozenVertexBuffer(benchmark::State& state) {
  Layer layer;
  if (!layer.ok) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  VertexFormat f;
  VertexFormat_AddElement(&f, VT_FLOAT2, VU_POSITION, 1);
  VertexFormat_AddElement(&f, VT_COLOUR, VU_COLOUR, 2);
  const int32_t format = VertexFormat_End(f);
  const int32_t vb = VertexBuffer_Create(kVertices * 12);
  Vertex_Begin(vb, format);
  for (const Vertex& v : Scene()) {
    Vertex_Position(vb, v.x, v.y);
    Vertex_Colour(vb, v.colour & 0xFFFFFF, static_cast<float>(v.colour >> 24) / 255.0f);
  }
  Vertex_End(vb);
  if (VertexBuffer_Get(vb)->vertexCount != kVertices || VertexBuffer_Freeze(VertexBuffer_Get(vb)) != 0) {
    state.SkipWithError("vertex buffer not frozen");
    return;
  }
  for (auto _ : state) {
    GR_D3D_StartFrame();
    VertexBuffer_Submit(vb, PR_TRIANGLELIST, -1);
    GR_D3D_EndFrame();
    glFinish();
  }
  state.counters["vertices"] = kVertices;
}
BENCHMARK(BM_FrozenVertexBuffer)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns)->ReportAggregatesOnly(true);

GLuint Compile(GLenum stage, const char* text) {
  const GLuint s = glCreateShader(stage);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  return ok ? s : 0;
}

void BM_BareGL(benchmark::State& state) {
  Layer layer;
  if (!layer.ok) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  const char* vsText =
      "#version 330 core\n"
      "layout(location = 0) in vec2 p;\n"
      "layout(location = 1) in vec4 c;\n"
      "out vec4 colour;\n"
      "void main() { gl_Position = vec4(p.x * 2.0 / 1024.0 - 1.0, 1.0 - p.y * 2.0 / 768.0, 0.0, 1.0); colour = c; }\n";
  const char* fsText =
      "#version 330 core\n"
      "in vec4 colour;\n"
      "out vec4 o;\n"
      "void main() { o = colour; }\n";
  const GLuint vs = Compile(GL_VERTEX_SHADER, vsText), fs = Compile(GL_FRAGMENT_SHADER, fsText);
  if (!vs || !fs) {
    state.SkipWithError("shaders refused");
    return;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  const std::vector<Vertex> scene = Scene();
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(scene.size() * sizeof(Vertex)), scene.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<const void*>(8));
  GLuint fbo = 0, colour = 0;
  glGenTextures(1, &colour);
  glBindTexture(GL_TEXTURE_2D, colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  for (auto _ : state) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(scene.size()));
    glFinish();
  }
  glBindVertexArray(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &colour);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  state.counters["vertices"] = kVertices;
}
BENCHMARK(BM_BareGL)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns)->ReportAggregatesOnly(true);

}  // namespace
