// A counting GPU device for the graphics layer's logic tests: it keeps what
// the layer asks for (draws with their vertices, bound states, clears,
// viewports) and draws nothing. Installed with GraphicsFixture below.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/gpu_device.h"
#include "runner/core/console.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/state_objects.h"
#include "runner/graphics/vertex_builder.h"

namespace fake {

template <typename Base>
class Counted : public Base {
 public:
  void AddRef() override { ++refs; }
  void Release() override {
    if (--refs == 0) delete this;
  }
  int refs = 1;
};

class Buffer : public Counted<gpu::Buffer> {
 public:
  explicit Buffer(const gpu::BufferDesc& d) : desc(d), bytes(d.byteWidth) {}
  const gpu::BufferDesc& Desc() const override { return desc; }
  gpu::BufferDesc desc;
  std::vector<uint8_t> bytes;
};
class Texture : public Counted<gpu::Texture2D> {
 public:
  explicit Texture(const gpu::TextureDesc& d) : desc(d), bytes(static_cast<size_t>(d.width) * d.height * 16) {}
  const gpu::TextureDesc& Desc() const override { return desc; }
  gpu::TextureDesc desc;
  std::vector<uint8_t> bytes;
};
struct RTV : Counted<gpu::RenderTargetView> {
  Texture* texture = nullptr;
};
struct SRV : Counted<gpu::ShaderResourceView> {};
struct DSV : Counted<gpu::DepthStencilView> {};
struct BlendState : Counted<gpu::BlendState> {
  gpu::BlendDesc desc;
};
struct DepthState : Counted<gpu::DepthStencilState> {
  gpu::DepthStencilDesc desc;
};
struct RasterState : Counted<gpu::RasterizerState> {
  gpu::RasterizerDesc desc;
};
struct SamplerState : Counted<gpu::SamplerState> {
  gpu::SamplerDesc desc;
};
struct VS : Counted<gpu::VertexShader> {};
struct PS : Counted<gpu::PixelShader> {};
struct Layout : Counted<gpu::InputLayout> {};

class SwapChain : public Counted<gpu::SwapChain> {
 public:
  SwapChain(uint32_t w, uint32_t h) {
    gpu::TextureDesc d;
    d.width = w;
    d.height = h;
    d.bindFlags = gpu::BindRenderTarget;
    back = new Texture(d);
  }
  ~SwapChain() override { back->Release(); }
  gpu::Result GetBuffer(gpu::Texture2D** out) override {
    back->AddRef();
    *out = back;
    return gpu::kOk;
  }
  gpu::Result ResizeBuffers(uint32_t, uint32_t, uint32_t, gpu::Format) override { return gpu::kOk; }
  gpu::Result SetFullscreenState(bool) override { return gpu::kOk; }
  gpu::Result Present(uint32_t interval) override {
    presents.push_back(interval);
    return gpu::kOk;
  }
  Texture* back;
  std::vector<uint32_t> presents;
};

// One Draw as the device saw it.
struct DrawCall {
  gpu::Topology topology;
  uint32_t count;
  std::vector<uint8_t> vertices;  // count × stride bytes from the bound buffer
  uint32_t stride;
  gpu::BlendDesc blend;
  gpu::RasterizerDesc raster;
  gpu::ShaderResourceView* texture;
};

class Device : public Counted<gpu::Device> {
 public:
  gpu::FeatureLevel Level() const override { return gpu::FeatureLevel::L11_0; }
  const gpu::AdapterInfo& Adapter() const override { return adapter; }
  bool OutputSize(int32_t* w, int32_t* h) const override {
    *w = 1920;
    *h = 1080;
    return true;
  }
  gpu::Result CreateSwapChain(void*, uint32_t w, uint32_t h, gpu::Format, bool, gpu::SwapChain** out) override {
    swapChain = new SwapChain(w, h);
    *out = swapChain;
    return gpu::kOk;
  }
  // The sample counts (as bits: 2, 4, 8, 16) the colour format and the
  // depth format support; set before the device is made.
  static inline uint32_t colourSamples = ~0u, depthSamples = ~0u;
  gpu::Result CheckMultisampleQualityLevels(gpu::Format format, uint32_t count, uint32_t* levels) override {
    const uint32_t mask = format == gpu::Format::D24UnormS8Uint ? depthSamples : colourSamples;
    *levels = (count & mask) != 0 ? 1 : 0;
    return gpu::kOk;
  }
  gpu::Result GetDeviceRemovedReason() override { return gpu::kOk; }
  gpu::Result CreateBuffer(const gpu::BufferDesc& d, const gpu::SubresourceData*, gpu::Buffer** out) override {
    *out = new Buffer(d);
    if (d.bindFlags & gpu::BindVertexBuffer) ++vertexBuffersMade;
    return gpu::kOk;
  }
  gpu::Result CreateTexture2D(const gpu::TextureDesc& d, const gpu::SubresourceData*, gpu::Texture2D** out) override {
    *out = new Texture(d);
    return gpu::kOk;
  }
  gpu::Result CreateShaderResourceView(gpu::Texture2D*, gpu::ShaderResourceView** out) override {
    *out = new SRV();
    return gpu::kOk;
  }
  gpu::Result CreateRenderTargetView(gpu::Texture2D* t, gpu::RenderTargetView** out) override {
    auto* v = new RTV();
    v->texture = static_cast<Texture*>(t);
    *out = v;
    return gpu::kOk;
  }
  gpu::Result CreateDepthStencilView(gpu::Texture2D*, gpu::DepthStencilView** out) override {
    *out = new DSV();
    return gpu::kOk;
  }
  gpu::Result CreateBlendState(const gpu::BlendDesc& d, gpu::BlendState** out) override {
    auto* s = new BlendState();
    s->desc = d;
    *out = s;
    ++blendStatesMade;
    return gpu::kOk;
  }
  gpu::Result CreateDepthStencilState(const gpu::DepthStencilDesc& d, gpu::DepthStencilState** out) override {
    auto* s = new DepthState();
    s->desc = d;
    *out = s;
    return gpu::kOk;
  }
  gpu::Result CreateRasterizerState(const gpu::RasterizerDesc& d, gpu::RasterizerState** out) override {
    auto* s = new RasterState();
    s->desc = d;
    *out = s;
    return gpu::kOk;
  }
  gpu::Result CreateSamplerState(const gpu::SamplerDesc& d, gpu::SamplerState** out) override {
    auto* s = new SamplerState();
    s->desc = d;
    *out = s;
    ++samplersMade;
    lastSampler = d;
    return gpu::kOk;
  }
  gpu::Result CreateVertexShader(const gpu::ShaderSource&, gpu::VertexShader** out) override {
    *out = new VS();
    return gpu::kOk;
  }
  gpu::Result CreatePixelShader(const gpu::ShaderSource&, gpu::PixelShader** out) override {
    *out = new PS();
    return gpu::kOk;
  }
  gpu::Result CreateInputLayout(const gpu::InputElement*, uint32_t, gpu::VertexShader*, gpu::InputLayout** out) override {
    *out = new Layout();
    return gpu::kOk;
  }

  void IASetVertexBuffer(gpu::Buffer* b, uint32_t stride, uint32_t offset) override {
    vb = static_cast<Buffer*>(b);
    vbStride = stride;
    vbOffset = offset;
  }
  void IASetInputLayout(gpu::InputLayout*) override {}
  void IASetPrimitiveTopology(gpu::Topology t) override { topology = t; }
  void VSSetShader(gpu::VertexShader*) override {}
  void PSSetShader(gpu::PixelShader*) override {}
  void VSSetConstantBuffers(uint32_t slot, uint32_t, gpu::Buffer* const* b) override {
    if (slot < 3) vsConstants[slot] = static_cast<Buffer*>(b[0]);
  }
  void PSSetConstantBuffers(uint32_t slot, uint32_t, gpu::Buffer* const* b) override {
    if (slot == 0) psConstants = static_cast<Buffer*>(b[0]);
  }
  void PSSetShaderResources(uint32_t slot, uint32_t, gpu::ShaderResourceView* const* views) override {
    if (slot == 0) texture0 = views[0];
  }
  void PSSetSamplers(uint32_t, uint32_t, gpu::SamplerState* const*) override {}
  void OMSetRenderTargets(uint32_t count, gpu::RenderTargetView* const* targets, gpu::DepthStencilView*) override {
    target0 = count > 0 ? static_cast<RTV*>(targets[0]) : nullptr;
  }
  void OMSetBlendState(gpu::BlendState* s, const float*, uint32_t) override {
    blend = s ? static_cast<BlendState*>(s)->desc : gpu::BlendDesc{};
  }
  void OMSetDepthStencilState(gpu::DepthStencilState*, uint32_t) override {}
  void RSSetState(gpu::RasterizerState* s) override { raster = s ? static_cast<RasterState*>(s)->desc : gpu::RasterizerDesc{}; }
  void RSSetViewports(uint32_t, const gpu::Viewport* v) override { viewport = *v; }
  void RSSetScissorRects(uint32_t, const gpu::Rect* r) override { scissor = *r; }
  void Draw(uint32_t count, uint32_t start) override {
    DrawCall call{topology, count, {}, vbStride, blend, raster, texture0};
    if (vb) {
      const size_t begin = vbOffset + static_cast<size_t>(start) * vbStride;
      const size_t end = begin + static_cast<size_t>(count) * vbStride;
      if (end <= vb->bytes.size()) call.vertices.assign(vb->bytes.begin() + begin, vb->bytes.begin() + end);
    }
    draws.push_back(std::move(call));
  }
  void ClearRenderTargetView(gpu::RenderTargetView* t, const float rgba[4]) override {
    clears.push_back({static_cast<RTV*>(t), {rgba[0], rgba[1], rgba[2], rgba[3]}});
  }
  void ClearDepthStencilView(gpu::DepthStencilView*, uint32_t, float, uint8_t) override { ++depthClears; }
  gpu::Result Map(gpu::Buffer* b, gpu::MapMode mode, gpu::MappedResource* out) override {
    maps.push_back(mode);
    out->data = static_cast<Buffer*>(b)->bytes.data();
    return gpu::kOk;
  }
  void Unmap(gpu::Buffer*) override {}
  gpu::Result MapTexture(gpu::Texture2D* t, gpu::MapMode, gpu::MappedResource* out) override {
    auto* tex = static_cast<Texture*>(t);
    out->data = tex->bytes.data();
    out->rowPitch = tex->desc.width * 4;
    return gpu::kOk;
  }
  void UnmapTexture(gpu::Texture2D*) override {}
  void UpdateSubresource(gpu::Buffer* b, const void* data, uint32_t bytes) override {
    std::memcpy(static_cast<Buffer*>(b)->bytes.data(), data, bytes);
  }
  void UpdateTexture(gpu::Texture2D*, uint32_t, const gpu::Rect*, const void*, uint32_t) override {}
  void CopyResource(gpu::Texture2D*, gpu::Texture2D*) override {}
  void ResolveSubresource(gpu::Texture2D*, gpu::Texture2D*) override { ++resolves; }
  void GenerateMips(gpu::ShaderResourceView*) override {}
  void Flush() override {}

  gpu::AdapterInfo adapter;
  int resolves = 0;
  Buffer* vsConstants[3] = {};
  Buffer* psConstants = nullptr;
  SwapChain* swapChain = nullptr;
  Buffer* vb = nullptr;
  uint32_t vbStride = 0, vbOffset = 0;
  gpu::Topology topology = gpu::Topology::PointList;
  gpu::BlendDesc blend;
  gpu::RasterizerDesc raster;
  gpu::ShaderResourceView* texture0 = nullptr;
  RTV* target0 = nullptr;
  gpu::Viewport viewport;
  gpu::Rect scissor;
  gpu::SamplerDesc lastSampler;
  std::vector<DrawCall> draws;
  struct Clear {
    RTV* target;
    float rgba[4];
  };
  std::vector<Clear> clears;
  std::vector<gpu::MapMode> maps;
  int depthClears = 0, blendStatesMade = 0, samplersMade = 0, vertexBuffersMade = 0;
};

}  // namespace fake

// Starts the graphics layer on a fresh fake device (64 x 64 window) and
// captures the debug console; shuts it down afterwards.
struct GraphicsFixture : ::testing::Test {
  static inline fake::Device* device = nullptr;
  static inline std::string console;
  static gpu::Result MakeDevice(void*, gpu::Device** out) {
    device = new fake::Device();
    device->AddRef();  // the fixture's own reference
    *out = device;
    return gpu::kOk;
  }
  static void Capture(const char* text) { console += text; }

  void SetUp() override {
    console.clear();
    savedHook_ = Console_Settings().textHook;
    Console_Settings().textHook = Capture;
    GR_D3D_SetDeviceFactory(&MakeDevice);
    Window_SetClientSize(64, 64);
    Draw_ResetState();
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 64, 0));
    GR_D3D_StartFrame();
    VertexBuilder_Flush();
    device->draws.clear();
    device->clears.clear();
    console.clear();
  }
  void TearDown() override {
    GR_D3D_Shutdown();
    Matrix_ResetState();
    StateManager_Clear();
    RenderStates().SetDefaults();
    while (RenderStates().StackDepth() > 0) RenderStates().PopStates(false);
    if (device) device->Release();
    device = nullptr;
    fake::Device::colourSamples = fake::Device::depthSamples = ~0u;
    GR_D3D_SetDeviceFactory(nullptr);
    Console_Settings().textHook = savedHook_;
  }

 private:
  void (*savedHook_)(const char*) = nullptr;
};
