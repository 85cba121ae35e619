// Frame time of 2,000 lines of 40 characters each laid out and drawn with
// draw_text's core (Text_Draw: decoding, line splitting, measuring for the
// centre alignment, glyph lookup and quads) on the OpenGL backend, with a
// FreeType font (DejaVu Sans Mono 10, glyph cache warm) and with the default
// font baked into the program. Each frame ends with glFinish. Repeated runs
// report the median. Headless: SDL_VIDEODRIVER=offscreen
// MESA_SHADER_CACHE_DISABLE=true.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gpu/gpu_device.h"
#include "runner/graphics/fonts.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/text_layout.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/graphics/window.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr int32_t kLines = 2000, kChars = 40;

gpu::Result MakeGLDevice(void* window, gpu::Device** out) { return gpu::CreateDevice(gpu::Backend::OpenGL, window, out); }

// 2,000 different lines of printable ASCII, words of 3 to 8 letters.
std::vector<std::string> MakeLines() {
  std::vector<std::string> lines;
  uint32_t seed = 2024;
  for (int32_t i = 0; i < kLines; ++i) {
    std::string line;
    while (static_cast<int32_t>(line.size()) < kChars) {
      seed = seed * 1664525u + 1013904223u;
      const int32_t word = 3 + static_cast<int32_t>((seed >> 24) % 6);
      for (int32_t k = 0; k < word && static_cast<int32_t>(line.size()) < kChars; ++k) {
        seed = seed * 1664525u + 1013904223u;
        line += static_cast<char>(33 + (seed >> 25) % 94);
      }
      if (static_cast<int32_t>(line.size()) < kChars) line += ' ';
    }
    lines.push_back(line);
  }
  return lines;
}

struct Layer {
  bool ok = false;
  Layer() {
    GR_D3D_SetDeviceFactory(&MakeGLDevice);
    Window_SetSize(kWidth, kHeight);
    ok = GR_D3D_Init(nullptr, kWidth, kHeight, 0);
    Draw_ResetState();
    Font_Init();
    Text_ResetState();
  }
  ~Layer() {
    Text_FreeDefaultFont();
    GR_D3D_Shutdown();
    GR_D3D_SetDeviceFactory(nullptr);
  }
};

int32_t AddMono() {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return -1;
  return Font_AddFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), "DejaVuSansMono.ttf", 10.0f, false,
                           false, 32, 127);
}

void RunFrames(benchmark::State& state) {
  const std::vector<std::string> lines = MakeLines();
  Text_SetHAlign(1);  // centred: every line is measured too
  uint64_t quads = 0, frames = 0;
  for (auto _ : state) {
    GR_D3D_StartFrame();
    for (int32_t i = 0; i < kLines; ++i)
      Text_Draw(static_cast<float>(kWidth / 2), static_cast<float>((i * 7) % (kHeight - 16)), lines[i].c_str(), -1, -1);
    VertexBuilder_Flush();
    quads += VertexBuilder_Stats().frameVertices / 6;
    ++frames;
    GR_D3D_EndFrame();
    glFinish();
  }
  state.counters["quads_per_frame"] = frames ? static_cast<double>(quads) / static_cast<double>(frames) : 0.0;
  if (quads == 0) state.SkipWithError("nothing drawn");
}

void BM_TextFreeTypeFont(benchmark::State& state) {
  Layer layer;
  const int32_t font = layer.ok ? AddMono() : -1;
  if (font < 0) {
    state.SkipWithError("no OpenGL device or no DejaVu Sans Mono");
    return;
  }
  Text_SetFont(font);
  RunFrames(state);
  Font_Delete(font);
}
BENCHMARK(BM_TextFreeTypeFont)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_TextDefaultFont(benchmark::State& state) {
  Layer layer;
  if (!layer.ok) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  Text_SetFont(-1);
  RunFrames(state);
}
BENCHMARK(BM_TextDefaultFont)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
