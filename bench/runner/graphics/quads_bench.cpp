// Frame time of 10,000 16x16 quads drawn through the vertex builder on the
// OpenGL backend, beside the floor: the same quads from one pre-filled vertex
// buffer in one Draw straight through the device. Both frames end with
// glFinish, so the time includes the GPU's work. Headless:
// SDL_VIDEODRIVER=offscreen MESA_SHADER_CACHE_DISABLE=true.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/gpu/gpu_builtin_shaders.h"
#include "platform/gpu/gpu_device.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/graphics/window.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr int32_t kQuads = 10000;
constexpr float kQuadSize = 16.0f;

gpu::Result MakeGLDevice(void* window, gpu::Device** out) { return gpu::CreateDevice(gpu::Backend::OpenGL, window, out); }

// The quads' top-left corners, spread over the target.
std::vector<float> Corners() {
  std::vector<float> xy;
  xy.reserve(2 * kQuads);
  for (int32_t i = 0; i < kQuads; ++i) {
    xy.push_back(static_cast<float>((i * 37) % (kWidth - 16)));
    xy.push_back(static_cast<float>((i * 53 / 7) % (kHeight - 16)));
  }
  return xy;
}

// Two triangles of the 24-byte format.
void WriteQuad(Vertex24* v, float x, float y) {
  const uint32_t white = 0xFFFFFFFFu;
  const float r = x + kQuadSize, b = y + kQuadSize;
  v[0] = Vertex24{0, 0, white, x, y, 0};
  v[1] = Vertex24{1, 0, white, r, y, 0};
  v[2] = Vertex24{0, 1, white, x, b, 0};
  v[3] = Vertex24{1, 0, white, r, y, 0};
  v[4] = Vertex24{1, 1, white, r, b, 0};
  v[5] = Vertex24{0, 1, white, x, b, 0};
}

// The graphics layer started on the GL backend for one benchmark.
struct Layer {
  bool ok = false;
  Layer() {
    GR_D3D_SetDeviceFactory(&MakeGLDevice);
    Window_SetSize(kWidth, kHeight);
    ok = GR_D3D_Init(nullptr, kWidth, kHeight, 0);
    if (!ok) return;
    GR_D3D_StartFrame();
    GR_Clear(0xFF000000u, 1.0f, 0, GR_CLEAR_ALL);
  }
  // The first quad's middle pixel is white: the frames really drew.
  static bool Drew() {
    uint8_t* p = GR_Screen_ReadRect(8, 8, 1, 1, nullptr);
    const bool white = p && p[0] == 255 && p[1] == 255 && p[2] == 255;
    delete[] p;
    return white;
  }
  ~Layer() {
    GR_D3D_Shutdown();
    GR_D3D_SetDeviceFactory(nullptr);
  }
};

void BM_VertexBuilderQuads(benchmark::State& state) {
  Layer layer;
  if (!layer.ok) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  const std::vector<float> xy = Corners();
  GPUTexture* white = Draw_WhiteTexture();
  uint64_t draws = 0, frames = 0;
  for (auto _ : state) {
    GR_D3D_StartFrame();
    const uint64_t before = VertexBuilder_Stats().batches;
    for (int32_t i = 0; i < kQuads; ++i) {
      auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, white, VF_UV_COLOUR_POSITION, 6));
      WriteQuad(v, xy[2 * i], xy[2 * i + 1]);
    }
    VertexBuilder_Flush();
    draws += VertexBuilder_Stats().batches - before;
    ++frames;
    GR_D3D_EndFrame();
    glFinish();
  }
  if (!Layer::Drew()) state.SkipWithError("nothing drawn");
  state.counters["draws_per_frame"] = frames ? static_cast<double>(draws) / static_cast<double>(frames) : 0.0;
  state.counters["quads"] = kQuads;
}
BENCHMARK(BM_VertexBuilderQuads)->Unit(benchmark::kMicrosecond);

template <typename T>
struct Hold {
  T* p = nullptr;
  ~Hold() {
    if (p) p->Release();
  }
};

// The floor: the same scene's vertices in one immutable buffer, drawn with
// the built-in textured pair in one Draw, every state bound by hand.
void BM_BareDeviceQuads(benchmark::State& state) {
  Layer layer;
  GPUTexture* screen = GR_Texture_Screen();
  if (!layer.ok || !screen) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  GR_Texture_EnsureUploaded(screen, TextureResolve::No);
  gpu::Device* device = GR_D3D_Device;
  gpu::RenderTargetView* target = screen->device ? screen->device->target : nullptr;
  if (!target) {
    state.SkipWithError("no screen target");
    return;
  }

  std::vector<Vertex24> vertices(static_cast<size_t>(kQuads) * 6);
  const std::vector<float> xy = Corners();
  for (int32_t i = 0; i < kQuads; ++i) WriteQuad(&vertices[static_cast<size_t>(i) * 6], xy[2 * i], xy[2 * i + 1]);

  bool made = true;
  const auto check = [&made](gpu::Result r) { made = made && !gpu::Failed(r); };
  Hold<gpu::Buffer> vb, matrices, vertexMaterial, pixelMaterial;
  gpu::BufferDesc desc;
  desc.byteWidth = static_cast<uint32_t>(vertices.size() * sizeof(Vertex24));
  desc.usage = gpu::Usage::Immutable;
  desc.bindFlags = gpu::BindVertexBuffer;
  gpu::SubresourceData data{vertices.data(), 0};
  check(device->CreateBuffer(desc, &data, &vb.p));

  // Pixels to clip space as the 2D view does: x 0..w to -1..1, y 0..h to 1..-1.
  gpu::MatrixConstants m{};
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float ortho[16] = {2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
  for (int i = 0; i < 16; ++i) {
    m.worldmat[i] = identity[i];
    m.worldviewmat[i] = identity[i];
    m.worldviewprojmat[i] = ortho[i];
  }
  gpu::VertexMaterialConstants vm{};
  vm.rcpfogrange = 1.0f;
  gpu::PixelMaterialConstants pm{};
  const auto constants = [&](Hold<gpu::Buffer>& b, const void* bytes, uint32_t size) {
    gpu::BufferDesc c;
    c.byteWidth = size;
    c.bindFlags = gpu::BindConstantBuffer;
    gpu::SubresourceData d{bytes, 0};
    check(device->CreateBuffer(c, &d, &b.p));
  };
  constants(matrices, &m, sizeof(m));
  constants(vertexMaterial, &vm, sizeof(vm));
  constants(pixelMaterial, &pm, sizeof(pm));

  const gpu::BuiltinShaderPair* pair = gpu::BuiltinShaders(4);
  Hold<gpu::VertexShader> vs;
  Hold<gpu::PixelShader> ps;
  Hold<gpu::InputLayout> inputLayout;
  check(device->CreateVertexShader(pair->vertex, &vs.p));
  check(device->CreatePixelShader(pair->pixel, &ps.p));
  const gpu::InputElement elements[] = {
      {"TEXCOORD", 0, gpu::Format::RG32Float, 0},
      {"COLOR", 0, gpu::Format::RGBA8Unorm, 8},
      {"POSITION", 0, gpu::Format::RGB32Float, 12},
  };
  if (made) check(device->CreateInputLayout(elements, 3, vs.p, &inputLayout.p));

  Hold<gpu::Texture2D> whiteTexture;
  Hold<gpu::ShaderResourceView> whiteView;
  gpu::TextureDesc td;
  td.width = td.height = 1;
  const uint32_t whitePixel = 0xFFFFFFFFu;
  gpu::SubresourceData pixel{&whitePixel, 4};
  check(device->CreateTexture2D(td, &pixel, &whiteTexture.p));
  if (made) check(device->CreateShaderResourceView(whiteTexture.p, &whiteView.p));

  Hold<gpu::BlendState> blend;
  Hold<gpu::DepthStencilState> depth;
  Hold<gpu::RasterizerState> raster;
  Hold<gpu::SamplerState> sampler;
  gpu::BlendDesc bd;
  bd.target[0] = {true, gpu::Blend::SrcAlpha, gpu::Blend::InvSrcAlpha, gpu::BlendOp::Add,
                  gpu::Blend::SrcAlpha, gpu::Blend::InvSrcAlpha, gpu::BlendOp::Add, 0xF};
  check(device->CreateBlendState(bd, &blend.p));
  gpu::DepthStencilDesc dd;
  dd.depthEnable = false;
  dd.depthWrite = false;
  check(device->CreateDepthStencilState(dd, &depth.p));
  gpu::RasterizerDesc rd;
  rd.cull = gpu::CullMode::None;
  check(device->CreateRasterizerState(rd, &raster.p));
  gpu::SamplerDesc sd;
  sd.filter = gpu::Filter::MinMagMipPoint;
  check(device->CreateSamplerState(sd, &sampler.p));
  if (!made) {
    state.SkipWithError("device objects refused");
    return;
  }

  const float factor[4] = {0, 0, 0, 0};
  gpu::Viewport viewport{0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight), 0, 1};
  for (auto _ : state) {
    device->OMSetRenderTargets(1, &target, nullptr);
    device->RSSetViewports(1, &viewport);
    device->OMSetBlendState(blend.p, factor, 0xFFFFFFFF);
    device->OMSetDepthStencilState(depth.p, 0);
    device->RSSetState(raster.p);
    device->VSSetConstantBuffers(gpu::kMatrixBufferSlot, 1, &matrices.p);
    device->VSSetConstantBuffers(gpu::kVertexMaterialBufferSlot, 1, &vertexMaterial.p);
    device->PSSetConstantBuffers(gpu::kPixelMaterialBufferSlot, 1, &pixelMaterial.p);
    device->PSSetShaderResources(gpu::kBuiltinTextureSlot, 1, &whiteView.p);
    device->PSSetSamplers(0, 1, &sampler.p);
    device->IASetVertexBuffer(vb.p, sizeof(Vertex24), 0);
    device->IASetInputLayout(inputLayout.p);
    device->IASetPrimitiveTopology(gpu::Topology::TriangleList);
    device->VSSetShader(vs.p);
    device->PSSetShader(ps.p);
    device->Draw(static_cast<uint32_t>(vertices.size()), 0);
    glFinish();
  }
  if (!Layer::Drew()) state.SkipWithError("nothing drawn");
  state.counters["draws_per_frame"] = 1;
  state.counters["quads"] = kQuads;
}
BENCHMARK(BM_BareDeviceQuads)->Unit(benchmark::kMicrosecond);

}  // namespace
