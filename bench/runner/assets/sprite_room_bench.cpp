// Frame time of a room of 2,000 instances with 4-frame 16x16 sprites from one
// texture page, each animated at its sprite's speed and drawn through the
// runner's real room drawing pass (layers, default Draw, culling, sprite
// drawing, the application surface and its copy to the window), beside a
// floor: the same 2,000 frames handed straight to texture drawing with no
// room pass. The runner starts as the program does, on a data file written
// for the run. Frames end with glFinish, so the GPU's work counts. Headless:
// SDL_VIDEODRIVER=offscreen MESA_SHADER_CACHE_DISABLE=true.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "runner/assets/assets_install.h"
#include "runner/assets/sprites.h"
#include "runner/core/main_thread.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/graphics_install.h"
#include "runner/graphics/texture_draw.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr int32_t kInstances = 2000;

std::vector<float> Positions() {
  std::vector<float> xy;
  for (int32_t i = 0; i < kInstances; ++i) {
    xy.push_back(static_cast<float>(8 + (i * 37) % (kWidth - 16)));
    xy.push_back(static_cast<float>(8 + (i * 53 / 7) % (kHeight - 16)));
  }
  return xy;
}

// The game: one 64 x 16 page of four 16 x 16 frames, one object showing
// them, 2,000 of its instances on one layer of a 1024 x 768 room.
zqdata::DataFile Game() {
  zqdata::DataFile file;
  file.header.gameName = "zq_sprite_bench";
  file.header.majorVersion = 2;
  file.header.windowWidth = kWidth;
  file.header.windowHeight = kHeight;
  std::vector<uint32_t> pixels(64 * 16);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | (0x3Fu << (8 * ((i % 64) / 16 % 3)));
  zqdata::TexturePageDef page;
  page.blob = zqdata::RawImageBlob(64, 16, pixels);
  page.width = 64;
  page.height = 16;
  file.texturePages = {page};
  for (int16_t f = 0; f < 4; ++f) {
    zqdata::TPageEntryDef e;
    e.x = static_cast<int16_t>(16 * f);
    e.width = e.targetWidth = e.fullWidth = 16;
    e.height = e.targetHeight = e.fullHeight = 16;
    file.pageEntries.push_back(e);
  }
  zqdata::SpriteDef sprite;
  sprite.name = "sprSpin";
  sprite.width = sprite.height = 16;
  sprite.bboxRight = sprite.bboxBottom = 15;
  sprite.originX = sprite.originY = 8;
  sprite.playbackSpeed = 15.0f;
  sprite.frames = {0, 1, 2, 3};
  file.sprites = {sprite};
  zqdata::ObjectDef object;
  object.name = "oSpin";
  object.sprite = 0;
  file.objects = {object};
  zqdata::RoomDef room;
  room.name = "rSprites";
  room.width = kWidth;
  room.height = kHeight;
  room.speed = 60;
  room.generation = 2;
  zqdata::RoomLayerDef layer;
  layer.name = "Instances";
  layer.id = 1;
  layer.type = gamefile::RoomLayerType::Instances;
  const std::vector<float> xy = Positions();
  for (int32_t i = 0; i < kInstances; ++i) {
    zqdata::RoomInstanceDef instance;
    instance.x = static_cast<int32_t>(xy[2 * i]);
    instance.y = static_cast<int32_t>(xy[2 * i + 1]);
    instance.id = 100001 + i;
    instance.imageIndex = i % 4;
    room.instances.push_back(instance);
    layer.instanceIds.push_back(instance.id);
  }
  room.layers = {layer};
  file.rooms = {room};
  file.header.roomOrder = {0};
  return file;
}

// The runner started once for the whole program on the written game.
bool Started() {
  static const bool started = [] {
    MainThread::Claim();
    char pattern[] = "/tmp/zq_sprite_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    const std::filesystem::path folder = pattern;
    setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
    const std::string path = (folder / "game.win").string();
    std::string error;
    if (!Game().WriteFile(path, &error)) return false;
    Runner_AddInstaller(&Graphics_Install);
    Runner_AddInstaller(&Assets_Install);
    const char* argv[] = {"zqrunner", "-game", path.c_str(), "-headless"};
    ParseCommandLineArgs(4, argv);
    return Runner_PreInit() && Runner_Start() == RUNNER_START_RUNNING && Seam_Graphics().drawRoom != nullptr &&
           Seam_World().stepAnimation != nullptr;
  }();
  return started;
}

void BM_SpriteRoomFrame(benchmark::State& state) {
  if (!Started()) {
    state.SkipWithError("the runner did not start");
    return;
  }
  uint64_t batches = 0, frames = 0;
  for (auto _ : state) {
    Seam_World().stepAnimation();
    Graphics_StartFrame();
    const uint64_t before = VertexBuilder_Stats().batches;
    Seam_Graphics().drawRoom();
    VertexBuilder_Flush();
    batches += VertexBuilder_Stats().batches - before;
    ++frames;
    GR_D3D_EndFrame();
    glFinish();
  }
  state.counters["batches_per_frame"] = frames ? static_cast<double>(batches) / static_cast<double>(frames) : 0.0;
  state.counters["instances"] = kInstances;
}
BENCHMARK(BM_SpriteRoomFrame)->Unit(benchmark::kMicrosecond);

// The floor: the same frames at the same places through texture drawing
// alone, into the window, with no room pass, layers or instances.
void BM_SpriteQuadsFloor(benchmark::State& state) {
  const CSprite* sprite = Started() ? Sprite_Get(0) : nullptr;
  if (sprite == nullptr || sprite->frames == nullptr) {
    state.SkipWithError("the runner did not start");
    return;
  }
  const std::vector<float> xy = Positions();
  uint64_t batches = 0, frames = 0;
  for (auto _ : state) {
    Graphics_StartFrame();
    GR_SetView2D(0.0f, 0.0f, kWidth, kHeight, 0.0f);
    const uint64_t before = VertexBuilder_Stats().batches;
    for (int32_t i = 0; i < kInstances; ++i)
      GR_Texture_DrawTPE(sprite->frames[(i + frames) % 4], 8.0f, 8.0f, xy[2 * i], xy[2 * i + 1], 1.0f, 1.0f, 0.0f,
                         0xFFFFFF, 1.0f);
    VertexBuilder_Flush();
    batches += VertexBuilder_Stats().batches - before;
    ++frames;
    GR_D3D_EndFrame();
    glFinish();
  }
  state.counters["batches_per_frame"] = frames ? static_cast<double>(batches) / static_cast<double>(frames) : 0.0;
  state.counters["instances"] = kInstances;
}
BENCHMARK(BM_SpriteQuadsFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
