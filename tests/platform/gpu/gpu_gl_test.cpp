// The OpenGL backend drawing headless: clears, viewports, the built-in shader
// pairs, blending, scissor, culling, depth and read-back, checked pixel by
// pixel on a 64x64 target; and the descriptions it refuses.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gpu/gpu_builtin_shaders.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_internal.h"

namespace {

using namespace gpu;

constexpr uint32_t kSize = 64;

struct V16 {
  float x, y, z;
  uint32_t colour;
};
struct V24 {
  float u, v;
  uint32_t colour;
  float x, y, z;
};
struct V36 {
  float x, y, z, nx, ny, nz;
  uint32_t colour;
  float u, v;
};

constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | g << 8 | b << 16 | a << 24; }
uint32_t Channel(uint32_t c, int i) { return (c >> (8 * i)) & 0xFF; }

// Releases an object at scope end.
template <class T>
struct Hold {
  T* p = nullptr;
  Hold() = default;
  Hold(const Hold&) = delete;
  ~Hold() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  operator T*() const { return p; }
};

// One GL device for the whole suite (one context at a time).
class GLDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(CreateDevice(Backend::OpenGL, nullptr, &device), kOk);
    std::printf("GL_RENDERER: %s (GL_VENDOR: %s)\n", device->Adapter().description, device->Adapter().vendor);
  }
  static void TearDownTestSuite() {
    if (device) device->Release();
    device = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(device, nullptr);
    TextureDesc desc;
    desc.width = desc.height = kSize;
    desc.bindFlags = BindRenderTarget | BindShaderResource;
    ASSERT_EQ(device->CreateTexture2D(desc, nullptr, &target), kOk);
    ASSERT_EQ(device->CreateRenderTargetView(target, &rtv), kOk);
    desc.usage = Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccess = CpuRead;
    ASSERT_EQ(device->CreateTexture2D(desc, nullptr, &staging), kOk);
    RenderTargetView* targets[] = {rtv};
    device->OMSetRenderTargets(1, targets, nullptr);
    Viewport full{0, 0, kSize, kSize, 0, 1};
    device->RSSetViewports(1, &full);
    const float black[4] = {0, 0, 0, 1};
    device->ClearRenderTargetView(rtv, black);

    for (int pair = 1; pair <= kBuiltinPairCount; ++pair) {
      const BuiltinShaderPair* p = BuiltinShaders(pair);
      ASSERT_EQ(device->CreateVertexShader(p->vertex, &vs[pair - 1]), kOk) << p->name;
      ASSERT_EQ(device->CreatePixelShader(p->pixel, &ps[pair - 1]), kOk) << p->name;
    }
    const InputElement e16[] = {{"POSITION", 0, Format::RGB32Float, 0}, {"COLOR", 0, Format::RGBA8Unorm, 12}};
    const InputElement e24[] = {{"TEXCOORD", 0, Format::RG32Float, 0}, {"COLOR", 0, Format::RGBA8Unorm, 8}, {"POSITION", 0, Format::RGB32Float, 12}};
    const InputElement e36[] = {{"POSITION", 0, Format::RGB32Float, 0},
                                {"NORMAL", 0, Format::RGB32Float, 12},
                                {"COLOR", 0, Format::RGBA8Unorm, 24},
                                {"TEXCOORD", 0, Format::RG32Float, 28}};
    ASSERT_EQ(device->CreateInputLayout(e16, 2, vs[2], &layout16), kOk);
    ASSERT_EQ(device->CreateInputLayout(e24, 3, vs[3], &layout24), kOk);
    ASSERT_EQ(device->CreateInputLayout(e36, 4, vs[0], &layout36), kOk);

    MatrixConstants m{};
    for (int i = 0; i < 4; ++i) m.worldmat[i * 5] = m.worldviewmat[i * 5] = m.worldviewprojmat[i * 5] = 1.0f;
    matrices = m;
    MakeConstants(&matrixBuffer, &matrices, sizeof matrices);
    MakeConstants(&vertexMaterialBuffer, &vertexMaterial, sizeof vertexMaterial);
    MakeConstants(&lightingBuffer, &lighting, sizeof lighting);
    MakeConstants(&pixelMaterialBuffer, &pixelMaterial, sizeof pixelMaterial);
    Buffer* vsBuffers[] = {matrixBuffer, vertexMaterialBuffer, lightingBuffer};
    device->VSSetConstantBuffers(kMatrixBufferSlot, 3, vsBuffers);
    Buffer* psBuffers[] = {pixelMaterialBuffer};
    device->PSSetConstantBuffers(kPixelMaterialBufferSlot, 1, psBuffers);

    RasterizerDesc raster;
    raster.cull = CullMode::None;
    SetRaster(raster);
    BufferDesc vb;
    vb.byteWidth = 4096;
    vb.usage = Usage::Dynamic;
    vb.bindFlags = BindVertexBuffer;
    vb.cpuAccess = CpuWrite;
    ASSERT_EQ(device->CreateBuffer(vb, nullptr, &vertices), kOk);
  }

  void TearDown() override {
    // Leave nothing bound for the next test.
    device->OMSetRenderTargets(0, nullptr, nullptr);
    device->IASetVertexBuffer(nullptr, 0, 0);
    device->IASetInputLayout(nullptr);
    device->VSSetShader(nullptr);
    device->PSSetShader(nullptr);
    Buffer* none[3] = {};
    device->VSSetConstantBuffers(0, 3, none);
    device->PSSetConstantBuffers(0, 1, none);
    ShaderResourceView* noView[1] = {};
    device->PSSetShaderResources(0, 1, noView);
    SamplerState* noSampler[1] = {};
    device->PSSetSamplers(0, 1, noSampler);
    device->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    device->OMSetDepthStencilState(nullptr, 0);
    device->RSSetState(nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(detail::GLErrorCount(), 0u);
  }

  void MakeConstants(Buffer** out, const void* data, uint32_t bytes) {
    BufferDesc d;
    d.byteWidth = bytes;
    d.bindFlags = BindConstantBuffer;
    SubresourceData init{data, 0};
    ASSERT_EQ(device->CreateBuffer(d, &init, out), kOk);
  }
  void UploadConstants() {
    device->UpdateSubresource(matrixBuffer, &matrices, sizeof matrices);
    device->UpdateSubresource(vertexMaterialBuffer, &vertexMaterial, sizeof vertexMaterial);
    device->UpdateSubresource(lightingBuffer, &lighting, sizeof lighting);
    device->UpdateSubresource(pixelMaterialBuffer, &pixelMaterial, sizeof pixelMaterial);
  }
  void SetRaster(const RasterizerDesc& desc) {
    RasterizerState* s = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(desc, &s), kOk);
    device->RSSetState(s);
    s->Release();  // the context keeps its own reference
  }
  void SetBlend(const RenderTargetBlend& target) {
    BlendDesc desc;
    desc.target[0] = target;
    BlendState* s = nullptr;
    ASSERT_EQ(device->CreateBlendState(desc, &s), kOk);
    device->OMSetBlendState(s, nullptr, 0xFFFFFFFF);
    s->Release();
  }
  // Binds a texture with a point or linear sampler at slot 0.
  void SetTexture(Texture2D* texture, bool linear) {
    Hold<ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(texture, &view), kOk);
    ShaderResourceView* views[] = {view};
    device->PSSetShaderResources(kBuiltinTextureSlot, 1, views);
    SamplerDesc sd;
    sd.filter = MakeFilter(linear, linear, false);
    Hold<SamplerState> sampler;
    ASSERT_EQ(device->CreateSamplerState(sd, &sampler), kOk);
    SamplerState* samplers[] = {sampler};
    device->PSSetSamplers(0, 1, samplers);
  }

  template <class V>
  void Draw(int pair, InputLayout* layout, const std::vector<V>& verts, Topology topology = Topology::TriangleStrip) {
    UploadConstants();
    MappedResource m;
    ASSERT_EQ(device->Map(vertices, MapMode::WriteDiscard, &m), kOk);
    std::memcpy(m.data, verts.data(), verts.size() * sizeof(V));
    device->Unmap(vertices);
    device->IASetVertexBuffer(vertices, sizeof(V), 0);
    device->IASetInputLayout(layout);
    device->IASetPrimitiveTopology(topology);
    device->VSSetShader(vs[pair - 1]);
    device->PSSetShader(ps[pair - 1]);
    device->Draw(static_cast<uint32_t>(verts.size()), 0);
  }
  // A quad over clip space [x0,x1] x [y0,y1] (y up), one colour.
  static std::vector<V16> Quad16(uint32_t colour, float z = 0.0f, float x0 = -1, float y0 = -1, float x1 = 1, float y1 = 1) {
    return {{x0, y1, z, colour}, {x1, y1, z, colour}, {x0, y0, z, colour}, {x1, y0, z, colour}};
  }

  std::vector<uint32_t> ReadBack() {
    device->CopyResource(staging, target);
    MappedResource m;
    EXPECT_EQ(device->MapTexture(staging, MapMode::Read, &m), kOk);
    std::vector<uint32_t> pixels(kSize * kSize);
    for (uint32_t y = 0; y < kSize; ++y) std::memcpy(&pixels[y * kSize], static_cast<uint8_t*>(m.data) + y * m.rowPitch, kSize * 4);
    device->UnmapTexture(staging);
    return pixels;
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, uint32_t x, uint32_t y) { return pixels[y * kSize + x]; }
  static void ExpectNear(uint32_t got, uint32_t want, int tolerance, const char* what) {
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(static_cast<int>(Channel(got, i)), static_cast<int>(Channel(want, i)), tolerance)
          << what << ": channel " << i << " of 0x" << std::hex << got << " want 0x" << want;
  }

  static Device* device;
  Hold<Texture2D> target, staging;
  Hold<RenderTargetView> rtv;
  Hold<VertexShader> vs[kBuiltinPairCount];
  Hold<PixelShader> ps[kBuiltinPairCount];
  Hold<InputLayout> layout16, layout24, layout36;
  Hold<Buffer> matrixBuffer, vertexMaterialBuffer, lightingBuffer, pixelMaterialBuffer, vertices;
  MatrixConstants matrices{};
  VertexMaterialConstants vertexMaterial{0, 0, 0.0f, 1.0f};
  LightingConstants lighting{};
  PixelMaterialConstants pixelMaterial{};
};
Device* GLDeviceTest::device = nullptr;

TEST_F(GLDeviceTest, ClearFillsTheWholeTargetAndReadsBackInMemoryOrder) {
  const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  device->ClearRenderTargetView(rtv, colour);
  std::vector<uint32_t> pixels = ReadBack();
  for (uint32_t p : pixels) ASSERT_EQ(p, Rgba(51, 102, 153, 255));
  // A clear ignores the scissor rectangle and the write mask.
  RasterizerDesc raster;
  raster.scissor = true;
  SetRaster(raster);
  Rect nothing{0, 0, 0, 0};
  device->RSSetScissorRects(1, &nothing);
  RenderTargetBlend noWrites;
  noWrites.writeMask = 0;
  SetBlend(noWrites);
  const float red[4] = {1, 0, 0, 1};
  device->ClearRenderTargetView(rtv, red);
  EXPECT_EQ(At(ReadBack(), 63, 63), Rgba(255, 0, 0));
}

TEST_F(GLDeviceTest, ViewportLimitedClearDrawTouchesOnlyTheViewport) {
  // Top-left origin: the viewport starts 8 rows below the top.
  Viewport vp{16, 8, 20, 24, 0, 1};
  device->RSSetViewports(1, &vp);
  Draw(3, layout16, Quad16(Rgba(10, 200, 30)));
  std::vector<uint32_t> pixels = ReadBack();
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      bool inside = x >= 16 && x < 36 && y >= 8 && y < 32;
      ASSERT_EQ(At(pixels, x, y), inside ? Rgba(10, 200, 30) : Rgba(0, 0, 0)) << x << "," << y;
    }
}

TEST_F(GLDeviceTest, TexturedPairMultipliesTextureByColourWithRowZeroAtTheTop) {
  const uint32_t texels[4] = {Rgba(255, 0, 0), Rgba(0, 255, 0), Rgba(0, 0, 255), Rgba(255, 255, 255)};
  TextureDesc td;
  td.width = td.height = 2;
  SubresourceData init{texels, 8};
  Hold<Texture2D> texture;
  ASSERT_EQ(device->CreateTexture2D(td, &init, &texture), kOk);
  SetTexture(texture, false);
  uint32_t c = Rgba(255, 128, 255, 255);
  Draw(4, layout24, std::vector<V24>{{0, 0, c, -1, 1, 0}, {1, 0, c, 1, 1, 0}, {0, 1, c, -1, -1, 0}, {1, 1, c, 1, -1, 0}});
  std::vector<uint32_t> pixels = ReadBack();
  ExpectNear(At(pixels, 16, 16), Rgba(255, 0, 0), 2, "top left");
  ExpectNear(At(pixels, 48, 16), Rgba(0, 128, 0), 2, "top right");
  ExpectNear(At(pixels, 16, 48), Rgba(0, 0, 255), 2, "bottom left");
  ExpectNear(At(pixels, 48, 48), Rgba(255, 128, 255), 2, "bottom right");
}

TEST_F(GLDeviceTest, AlphaTestPassesOnlyAlphaAboveTheReference) {
  const uint32_t white = Rgba(255, 255, 255);
  TextureDesc td;
  td.width = td.height = 1;
  SubresourceData init{&white, 4};
  Hold<Texture2D> texture;
  ASSERT_EQ(device->CreateTexture2D(td, &init, &texture), kOk);
  SetTexture(texture, false);
  pixelMaterial.alphatestenable = 1;
  struct Case {
    const char* what;
    float ref;
    bool drawn;
  };
  for (Case c : {Case{"reference equal to alpha", 128 / 255.0f, false}, Case{"reference below alpha", 127 / 255.0f, true}}) {
    const float black[4] = {0, 0, 0, 0};
    device->ClearRenderTargetView(rtv, black);
    pixelMaterial.alpharef = c.ref;
    uint32_t col = Rgba(0, 255, 0, 128);
    Draw(1, layout36, std::vector<V36>{{-1, 1, 0, 0, 0, -1, col, 0, 0}, {1, 1, 0, 0, 0, -1, col, 1, 0}, {-1, -1, 0, 0, 0, -1, col, 0, 1}, {1, -1, 0, 0, 0, -1, col, 1, 1}});
    ExpectNear(At(ReadBack(), 32, 32), c.drawn ? Rgba(0, 255, 0, 128) : Rgba(0, 0, 0, 0), 1, c.what);
  }
}

TEST_F(GLDeviceTest, FogBlendsTowardsTheFogColourByDepthInTheFogRange) {
  vertexMaterial.fogenable = 1;
  vertexMaterial.fogstart = 0.0f;
  vertexMaterial.rcpfogrange = 1.0f / 2.0f;  // fog end 2
  pixelMaterial.fogenable = 1;
  pixelMaterial.fogcol[0] = 0.0f;
  pixelMaterial.fogcol[1] = 0.0f;
  pixelMaterial.fogcol[2] = 1.0f;
  // z 0.5 is a quarter of the way into the fog; z 0 none of it.
  Draw(3, layout16, Quad16(Rgba(255, 0, 0), 0.5f, -1, -1, 0, 1));
  Draw(3, layout16, Quad16(Rgba(255, 0, 0), 0.0f, 0, -1, 1, 1));
  std::vector<uint32_t> pixels = ReadBack();
  ExpectNear(At(pixels, 16, 32), Rgba(191, 0, 64), 2, "quarter fog");
  ExpectNear(At(pixels, 48, 32), Rgba(255, 0, 0), 0, "no fog");
}

TEST_F(GLDeviceTest, LitPairAddsOneDirectionalLightAndAmbient) {
  const uint32_t white = Rgba(255, 255, 255);
  TextureDesc td;
  td.width = td.height = 1;
  SubresourceData init{&white, 4};
  Hold<Texture2D> texture;
  ASSERT_EQ(device->CreateTexture2D(td, &init, &texture), kOk);
  SetTexture(texture, false);
  vertexMaterial.lightingenable = 1;
  lighting.ambientcol[0] = 0.25f;
  for (LightEntry& e : lighting.dirlights) e = {0, 1, 0, 1, 0, 0, 0, 0};
  for (LightEntry& e : lighting.pointlights) e = {0, 1, 0, 1, 0, 0, 0, 0};
  lighting.dirlights[3] = {0, 0, 1, 0, 0.5f, 0.5f, 0.5f, 1};  // shining along +z
  uint32_t col = Rgba(128, 64, 32, 200);
  // Left half faces the light (normal -z), right half faces away (+z).
  Draw(2, layout36, std::vector<V36>{{-1, 1, 0, 0, 0, -1, col, 0, 0}, {0, 1, 0, 0, 0, -1, col, 1, 0}, {-1, -1, 0, 0, 0, -1, col, 0, 1}, {0, -1, 0, 0, 0, -1, col, 1, 1}});
  Draw(2, layout36, std::vector<V36>{{0, 1, 0, 0, 0, 1, col, 0, 0}, {1, 1, 0, 0, 0, 1, col, 1, 0}, {0, -1, 0, 0, 0, 1, col, 0, 1}, {1, -1, 0, 0, 0, 1, col, 1, 1}});
  std::vector<uint32_t> pixels = ReadBack();
  // rgb = min(0.5 * vertex rgb + ambient, 1); alpha unchanged.
  ExpectNear(At(pixels, 16, 32), Rgba(128, 32, 16, 200), 2, "lit");
  ExpectNear(At(pixels, 48, 32), Rgba(64, 0, 0, 200), 2, "ambient only");
}

TEST_F(GLDeviceTest, BlendStatesGiveThePlatformsArithmetic) {
  RenderTargetBlend alpha;
  alpha.enable = true;
  alpha.srcColor = Blend::SrcAlpha;
  alpha.dstColor = Blend::InvSrcAlpha;
  alpha.srcAlpha = Blend::SrcAlpha;
  alpha.dstAlpha = Blend::InvSrcAlpha;
  SetBlend(alpha);
  Draw(3, layout16, Quad16(Rgba(255, 255, 255, 128), 0, -1, -1, 0, 1));
  RenderTargetBlend add;
  add.enable = true;
  add.srcColor = add.dstColor = add.srcAlpha = add.dstAlpha = Blend::One;
  SetBlend(add);
  Draw(3, layout16, Quad16(Rgba(60, 30, 0, 0), 0, 0, -1, 1, 1));
  Draw(3, layout16, Quad16(Rgba(60, 30, 0, 0), 0, 0, -1, 1, 1));
  std::vector<uint32_t> pixels = ReadBack();
  // 0.502 * 1 + 0.498 * 0 for colour; alpha 0.502^2 + 0.498 * 1.
  ExpectNear(At(pixels, 16, 32), Rgba(128, 128, 128, 191), 1, "alpha blend");
  ExpectNear(At(pixels, 48, 32), Rgba(120, 60, 0, 255), 0, "additive twice");
}

TEST_F(GLDeviceTest, ScissorLimitsDrawingToItsRectangle) {
  RasterizerDesc raster;
  raster.cull = CullMode::None;
  raster.scissor = true;
  SetRaster(raster);
  Rect r{10, 20, 30, 44};
  device->RSSetScissorRects(1, &r);
  Draw(3, layout16, Quad16(Rgba(255, 255, 0)));
  std::vector<uint32_t> pixels = ReadBack();
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      bool inside = x >= 10 && x < 30 && y >= 20 && y < 44;
      ASSERT_EQ(At(pixels, x, y), inside ? Rgba(255, 255, 0) : Rgba(0, 0, 0)) << x << "," << y;
    }
}

TEST_F(GLDeviceTest, ClockwiseOnScreenIsTheFrontFace) {
  RasterizerDesc raster;  // cull back, clockwise front
  SetRaster(raster);
  // Left: top-left, top-right, bottom-left (clockwise as seen); right: reversed.
  Draw(3, layout16, std::vector<V16>{{-1, 1, 0, Rgba(255, 0, 0)}, {0, 1, 0, Rgba(255, 0, 0)}, {-1, -1, 0, Rgba(255, 0, 0)}}, Topology::TriangleList);
  Draw(3, layout16, std::vector<V16>{{0, 1, 0, Rgba(0, 255, 0)}, {0, -1, 0, Rgba(0, 255, 0)}, {1, 1, 0, Rgba(0, 255, 0)}}, Topology::TriangleList);
  std::vector<uint32_t> pixels = ReadBack();
  EXPECT_EQ(At(pixels, 4, 4), Rgba(255, 0, 0));
  EXPECT_EQ(At(pixels, 36, 4), Rgba(0, 0, 0));
}

TEST_F(GLDeviceTest, DepthRunsFromZeroToOne) {
  TextureDesc dd;
  dd.width = dd.height = kSize;
  dd.format = Format::D24UnormS8Uint;
  dd.bindFlags = BindDepthStencil;
  Hold<Texture2D> depthTexture;
  ASSERT_EQ(device->CreateTexture2D(dd, nullptr, &depthTexture), kOk);
  Hold<DepthStencilView> dsv;
  ASSERT_EQ(device->CreateDepthStencilView(depthTexture, &dsv), kOk);
  RenderTargetView* targets[] = {rtv};
  device->OMSetRenderTargets(1, targets, dsv);
  device->ClearDepthStencilView(dsv, ClearDepth | ClearStencil, 0.5f, 0);
  Hold<DepthStencilState> less;
  ASSERT_EQ(device->CreateDepthStencilState(DepthStencilDesc{}, &less), kOk);
  device->OMSetDepthStencilState(less, 0);
  // Columns at z 0.25 (in front), 0.75 (behind) and -0.25 (clipped: depth starts at 0).
  Draw(3, layout16, Quad16(Rgba(255, 0, 0), 0.25f, -1, -1, -0.5f, 1));
  Draw(3, layout16, Quad16(Rgba(0, 255, 0), 0.75f, -0.5f, -1, 0, 1));
  Draw(3, layout16, Quad16(Rgba(0, 0, 255), -0.25f, 0, -1, 0.5f, 1));
  std::vector<uint32_t> pixels = ReadBack();
  EXPECT_EQ(At(pixels, 8, 32), Rgba(255, 0, 0));
  EXPECT_EQ(At(pixels, 24, 32), Rgba(0, 0, 0));
  EXPECT_EQ(At(pixels, 40, 32), Rgba(0, 0, 0));
}

TEST_F(GLDeviceTest, TheSameSceneGivesTheSamePixelsTwice) {
  std::vector<uint32_t> runs[2];
  for (auto& run : runs) {
    const float grey[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    device->ClearRenderTargetView(rtv, grey);
    uint32_t texels[16];
    for (int i = 0; i < 16; ++i) texels[i] = Rgba(i * 16, 255 - i * 16, i * 7, 255);
    TextureDesc td;
    td.width = td.height = 4;
    SubresourceData init{texels, 16};
    Hold<Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(td, &init, &texture), kOk);
    SetTexture(texture, true);
    RenderTargetBlend alpha;
    alpha.enable = true;
    alpha.srcColor = Blend::SrcAlpha;
    alpha.dstColor = Blend::InvSrcAlpha;
    SetBlend(alpha);
    uint32_t c = Rgba(255, 200, 100, 180);
    Draw(4, layout24, std::vector<V24>{{0, 0, c, -0.9f, 0.7f, 0}, {1, 0, c, 0.8f, 0.9f, 0}, {0, 1, c, -0.7f, -0.8f, 0}, {1, 1, c, 0.9f, -0.6f, 0}});
    run = ReadBack();
  }
  EXPECT_TRUE(runs[0] == runs[1]);
}

TEST_F(GLDeviceTest, SwapChainPresentsTheBackBuffer) {
  Hold<SwapChain> chain;
  ASSERT_EQ(device->CreateSwapChain(nullptr, 32, 16, Format::RGBA8Unorm, true, &chain), kOk);
  {
    Hold<Texture2D> back;
    ASSERT_EQ(chain->GetBuffer(&back), kOk);
    EXPECT_EQ(back->Desc().width, 32u);
    Hold<RenderTargetView> view;
    ASSERT_EQ(device->CreateRenderTargetView(back, &view), kOk);
    const float red[4] = {1, 0, 0, 1};
    device->ClearRenderTargetView(view, red);
    // The back buffer is still held: resizing must wait.
    EXPECT_EQ(chain->ResizeBuffers(1, 40, 20, Format::Unknown), kInvalidCall);
  }
  EXPECT_EQ(chain->Present(0), kOk);
  EXPECT_EQ(chain->ResizeBuffers(1, 40, 20, Format::Unknown), kOk);
  Hold<Texture2D> back;
  ASSERT_EQ(chain->GetBuffer(&back), kOk);
  EXPECT_EQ(back->Desc().width, 40u);
}

// Descriptions the platform refuses never reach the driver.
TEST_F(GLDeviceTest, BadDescriptionsAreRefusedWithInvalidArg) {
  auto texture = [](auto change) {
    TextureDesc d;
    d.width = d.height = 16;
    change(d);
    return d;
  };
  struct TextureCase {
    const char* what;
    TextureDesc desc;
  } textures[] = {
      {"zero width", texture([](TextureDesc& d) { d.width = 0; })},
      {"too tall", texture([](TextureDesc& d) { d.height = 16385; })},
      {"unknown format", texture([](TextureDesc& d) { d.format = static_cast<Format>(3); })},
      {"too many mips", texture([](TextureDesc& d) { d.mipLevels = 6; })},
      {"unknown usage", texture([](TextureDesc& d) { d.usage = static_cast<Usage>(9); })},
      {"unknown bind flag", texture([](TextureDesc& d) { d.bindFlags |= 0x100; })},
      {"compressed render target", texture([](TextureDesc& d) { d.format = Format::BC3Unorm; d.bindFlags |= BindRenderTarget; })},
      {"compressed size not a multiple of 4", texture([](TextureDesc& d) { d.format = Format::BC1Unorm; d.width = 6; })},
      {"depth format as a shader resource", texture([](TextureDesc& d) { d.format = Format::D24UnormS8Uint; d.bindFlags = BindDepthStencil | BindShaderResource; })},
      {"colour format as depth", texture([](TextureDesc& d) { d.bindFlags = BindDepthStencil; })},
      {"staging with bind flags", texture([](TextureDesc& d) { d.usage = Usage::Staging; d.cpuAccess = CpuRead; })},
      {"immutable without data", texture([](TextureDesc& d) { d.usage = Usage::Immutable; })},
      {"three samples", texture([](TextureDesc& d) { d.sampleCount = 3; d.bindFlags = BindRenderTarget; })},
      {"zero samples", texture([](TextureDesc& d) { d.sampleCount = 0; })},
  };
  for (const TextureCase& c : textures) {
    Texture2D* out = reinterpret_cast<Texture2D*>(1);
    EXPECT_EQ(device->CreateTexture2D(c.desc, nullptr, &out), kInvalidArg) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
  }

  struct BufferCase {
    const char* what;
    BufferDesc desc;
  } buffers[] = {
      {"zero bytes", {0, Usage::Default, BindVertexBuffer, 0}},
      {"constant buffer not in 16-byte registers", {20, Usage::Default, BindConstantBuffer, 0}},
      {"dynamic without CPU write", {64, Usage::Dynamic, BindVertexBuffer, 0}},
      {"default with CPU access", {64, Usage::Default, BindVertexBuffer, CpuWrite}},
      {"unknown usage", {64, static_cast<Usage>(7), BindVertexBuffer, 0}},
      {"unknown bind flag", {64, Usage::Default, 0x80, 0}},
  };
  for (const BufferCase& c : buffers) {
    Buffer* out = nullptr;
    EXPECT_EQ(device->CreateBuffer(c.desc, nullptr, &out), kInvalidArg) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
  }

  auto blend = [](auto change) {
    BlendDesc d;
    d.target[0].enable = true;
    change(d.target[0]);
    return d;
  };
  struct BlendCase {
    const char* what;
    BlendDesc desc;
  } blends[] = {
      {"factor 12", blend([](RenderTargetBlend& t) { t.srcColor = static_cast<Blend>(12); })},
      {"factor 0", blend([](RenderTargetBlend& t) { t.dstColor = static_cast<Blend>(0); })},
      {"colour factor for alpha", blend([](RenderTargetBlend& t) { t.srcAlpha = Blend::SrcColor; })},
      {"operation 6", blend([](RenderTargetBlend& t) { t.colorOp = static_cast<BlendOp>(6); })},
      {"write mask 16", blend([](RenderTargetBlend& t) { t.writeMask = 16; })},
  };
  for (const BlendCase& c : blends) {
    BlendState* out = nullptr;
    EXPECT_EQ(device->CreateBlendState(c.desc, &out), kInvalidArg) << c.what;
  }

  DepthStencilDesc badDepth;
  badDepth.depthFunc = static_cast<Comparison>(9);
  DepthStencilDesc badStencil;
  badStencil.back.pass = static_cast<StencilOp>(0);
  RasterizerDesc badFill;
  badFill.fill = static_cast<FillMode>(1);
  RasterizerDesc badCull;
  badCull.cull = static_cast<CullMode>(4);
  SamplerDesc badFilter;
  badFilter.filter = static_cast<Filter>(0x2);
  SamplerDesc badAddress;
  badAddress.v = static_cast<AddressMode>(0);
  SamplerDesc badAniso;
  badAniso.filter = Filter::Anisotropic;
  badAniso.maxAnisotropy = 17;
  SamplerDesc badLod;
  badLod.minLod = NAN;
  DepthStencilState* ds = nullptr;
  RasterizerState* rs = nullptr;
  SamplerState* ss = nullptr;
  EXPECT_EQ(device->CreateDepthStencilState(badDepth, &ds), kInvalidArg);
  EXPECT_EQ(device->CreateDepthStencilState(badStencil, &ds), kInvalidArg);
  EXPECT_EQ(device->CreateRasterizerState(badFill, &rs), kInvalidArg);
  EXPECT_EQ(device->CreateRasterizerState(badCull, &rs), kInvalidArg);
  for (const SamplerDesc* d : {&badFilter, &badAddress, &badAniso, &badLod}) EXPECT_EQ(device->CreateSamplerState(*d, &ss), kInvalidArg);

  // Shaders that do not compile, and layouts that miss a shader input.
  VertexShader* badVs = nullptr;
  EXPECT_EQ(device->CreateVertexShader({"void main() { oops }", 20}, &badVs), kInvalidArg);
  EXPECT_EQ(device->CreateVertexShader({nullptr, 0}, &badVs), kInvalidArg);
  const InputElement positionOnly[] = {{"POSITION", 0, Format::RGB32Float, 0}};
  const InputElement duplicate[] = {{"POSITION", 0, Format::RGB32Float, 0}, {"POSITION", 0, Format::RGB32Float, 12}};
  const InputElement badFormat[] = {{"POSITION", 0, Format::BC1Unorm, 0}, {"COLOR", 0, Format::RGBA8Unorm, 12}};
  InputLayout* layout = nullptr;
  EXPECT_EQ(device->CreateInputLayout(positionOnly, 1, vs[2], &layout), kInvalidArg);
  EXPECT_EQ(device->CreateInputLayout(duplicate, 2, vs[2], &layout), kInvalidArg);
  EXPECT_EQ(device->CreateInputLayout(badFormat, 2, vs[2], &layout), kInvalidArg);
  EXPECT_EQ(device->CreateInputLayout(positionOnly, 0, vs[2], &layout), kInvalidArg);

  // Context calls with values out of range are dropped; a draw past the end
  // of the vertex buffer draws nothing.
  Viewport negative{0, 0, -5, 10, 0, 1};
  device->RSSetViewports(1, &negative);
  Viewport nan{NAN, 0, 10, 10, 0, 1};
  device->RSSetViewports(1, &nan);
  Rect inverted{30, 30, 10, 10};
  device->RSSetScissorRects(1, &inverted);
  device->IASetPrimitiveTopology(static_cast<Topology>(6));
  Buffer* many[20] = {};
  device->VSSetConstantBuffers(10, 8, many);
  device->PSSetShaderResources(15, 4, nullptr);
  MappedResource m;
  EXPECT_EQ(device->Map(matrixBuffer, MapMode::WriteDiscard, &m), kInvalidArg);
  EXPECT_EQ(device->Map(vertices, MapMode::Read, &m), kInvalidArg);
  EXPECT_EQ(device->Map(vertices, static_cast<MapMode>(3), &m), kInvalidArg);
  Draw(3, layout16, Quad16(Rgba(255, 255, 255)));
  device->Draw(1000, 0);
  EXPECT_EQ(At(ReadBack(), 32, 32), Rgba(255, 255, 255));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLDeviceTest, ARectangleUpdateLandsInPlaceAndBadRectanglesAreDropped) {
  // A 4 x 2 block with rows 5 pixels apart.
  std::vector<uint32_t> block(5 * 2, Rgba(9, 9, 9));
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 4; ++x) block[y * 5 + x] = Rgba(10 * x, 100 + y, 200);
  const Rect area{2, 3, 6, 5};
  device->UpdateTexture(target, 0, &area, block.data(), 5 * 4);
  const Rect bad[] = {{60, 60, 70, 70}, {-1, 0, 2, 2}, {5, 5, 3, 3}, {0, 0, 0, 4}};
  for (const Rect& r : bad) device->UpdateTexture(target, 0, &r, block.data(), 5 * 4);
  device->UpdateTexture(target, 0, &area, block.data(), 4);  // a pitch shorter than a row
  device->UpdateTexture(target, 1, &area, block.data(), 5 * 4);  // no such level
  const std::vector<uint32_t> pixels = ReadBack();
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const bool in = x >= 2 && x < 6 && y >= 3 && y < 5;
      ASSERT_EQ(At(pixels, x, y), in ? Rgba(10 * (x - 2), 100 + (y - 3), 200) : Rgba(0, 0, 0)) << x << ", " << y;
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLDeviceTest, AMultisampledTextureResolvesIntoOneOfItsSize) {
  uint32_t levels = 0;
  ASSERT_EQ(device->CheckMultisampleQualityLevels(Format::RGBA8Unorm, 4, &levels), kOk);
  if (levels == 0) GTEST_SKIP() << "no 4x multisampling";
  TextureDesc desc;
  desc.width = desc.height = kSize;
  desc.sampleCount = 4;
  desc.bindFlags = BindRenderTarget;
  Hold<Texture2D> multisampled, small;
  ASSERT_EQ(device->CreateTexture2D(desc, nullptr, &multisampled), kOk);
  desc.width = desc.height = kSize / 2;
  ASSERT_EQ(device->CreateTexture2D(desc, nullptr, &small), kOk);
  Hold<RenderTargetView> view;
  ASSERT_EQ(device->CreateRenderTargetView(multisampled, &view), kOk);
  const float green[4] = {0, 1, 0, 1};
  device->ClearRenderTargetView(view, green);
  device->ResolveSubresource(target, small);  // sizes differ: dropped
  EXPECT_EQ(At(ReadBack(), 0, 0), Rgba(0, 0, 0));
  device->ResolveSubresource(target, multisampled);
  const std::vector<uint32_t> pixels = ReadBack();
  EXPECT_EQ(At(pixels, 0, 0), Rgba(0, 255, 0));
  EXPECT_EQ(At(pixels, kSize - 1, kSize - 1), Rgba(0, 255, 0));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
