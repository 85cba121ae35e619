// The device state layer: the record, its dirty flags, the value maps and the
// creation of blend, depth-stencil, rasterizer and sampler objects and of the
// built-in shaders' constant buffers (see state_objects.h).
#include "runner/graphics/state_objects.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/gpu/gpu_builtin_shaders.h"
#include "platform/gpu/gpu_device.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/lights.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/render_state.h"

namespace {

struct SamplerRecord {
  uint32_t magFilter = 1, minFilter = 1, addressU = 1, addressV = 1, mipFilter = 1;
  float minMip = 0.0f, maxMip = 16.0f, mipBias = 0.0f;
  uint32_t maxAniso = 16;
};

struct DeviceStateRecord {
  uint32_t srcBlend = 2, destBlend = 1, srcBlendAlpha = 2, destBlendAlpha = 1;
  uint32_t colourWriteMask = 15;
  bool blendEnable = false, depthTest = true, depthWrite = true, lighting = true;
  uint32_t depthFunc = CMP_LESSEQUAL, cullMode = 0, fillMode = 3;
  SamplerRecord samplers[kRenderStateSamplers];
  bool alphaTest = false;
  uint32_t alphaRef = 0;
  bool fog = false;
  uint32_t fogColour = 0;
  float fogStart = 0.0f, fogEnd = 1.0f;
  bool stencil = false;
  uint32_t stencilFail = 1, stencilZFail = 1, stencilPass = 1, stencilFunc = CMP_ALWAYS, stencilRef = 0;
  uint32_t stencilReadMask = 0xFF, stencilWriteMask = 0xFF;
};

struct StateLayer {
  DeviceStateRecord record;
  DeviceStateRecord saved;
  uint32_t dirty = 0xFFFFFFFF;
  gpu::BlendState* blend = nullptr;
  gpu::DepthStencilState* depthStencil = nullptr;
  gpu::RasterizerState* rasterizer = nullptr;
  gpu::SamplerState* samplers[kRenderStateSamplers] = {};
  gpu::Buffer* matrixBuffer = nullptr;       // 192 bytes, vertex slot 0
  gpu::Buffer* vertexMaterial = nullptr;     // 16 bytes, vertex slot 1
  gpu::Buffer* lightBuffer = nullptr;        // 528 bytes, vertex slot 2
  gpu::Buffer* pixelMaterial = nullptr;      // 32 bytes, pixel slot 0
};
StateLayer g_layer;

constexpr const char* kStateFile = "state_objects.cpp";

float BitsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

template <typename T>
void ReleaseStateObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// --- Value maps ---
gpu::Blend MapBlend(uint32_t v) {
  if ((v >= 2 && v <= 11) || v == 14 || v == 15) return static_cast<gpu::Blend>(v);
  return gpu::Blend::Zero;
}
gpu::Blend MapAlphaBlend(uint32_t v) {
  switch (v) {
    case 2: return gpu::Blend::One;
    case 3: case 5: return gpu::Blend::SrcAlpha;
    case 4: case 6: return gpu::Blend::InvSrcAlpha;
    case 7: case 9: return gpu::Blend::DestAlpha;
    case 8: case 10: return gpu::Blend::InvDestAlpha;
    case 11: case 14: case 15: return static_cast<gpu::Blend>(v);
    default: return gpu::Blend::Zero;
  }
}
gpu::Comparison MapComparison(uint32_t v) {
  return v >= 1 && v <= 7 ? static_cast<gpu::Comparison>(v) : gpu::Comparison::Always;
}
gpu::StencilOp MapStencilOp(uint32_t v) {
  return v >= 2 && v <= 8 ? static_cast<gpu::StencilOp>(v) : gpu::StencilOp::Keep;
}

// Creates a default-usage constant buffer when missing and uploads the bytes.
bool UploadConstants(gpu::Buffer*& buffer, const void* data, uint32_t bytes) {
  gpu::Device* device = GR_D3D_Device;
  if (!buffer) {
    gpu::BufferDesc desc;
    desc.byteWidth = bytes;
    desc.usage = gpu::Usage::Default;
    desc.bindFlags = gpu::BindConstantBuffer;
    GR_D3D_CheckResult(device->CreateBuffer(desc, nullptr, &buffer), "GR_D3D_Device->CreateBuffer", kStateFile, __LINE__);
    if (!buffer) return false;
  }
  device->UpdateSubresource(buffer, data, bytes);
  return true;
}

void ApplyConstants() {
  gpu::Device* device = GR_D3D_Device;
  DeviceStateRecord& r = g_layer.record;
  if (g_layer.dirty & STATE_DIRTY_MATRICES) {
    float data[48];
    std::memcpy(data, Matrix_Ref(MATRIX_WORLD).m, 64);
    std::memcpy(data + 16, Matrix_Ref(MATRIX_WORLD_VIEW).m, 64);
    Matrix wvp;
    Matrix_MultiplyNoAlias(&wvp, &Matrix_Ref(MATRIX_WORLD_VIEW), &Matrix_Ref(MATRIX_PROJECTION));
    std::memcpy(data + 32, wvp.m, 64);
    if (UploadConstants(g_layer.matrixBuffer, data, sizeof(data))) device->VSSetConstantBuffers(gpu::kMatrixBufferSlot, 1, &g_layer.matrixBuffer);
  }
  if (g_layer.dirty & STATE_DIRTY_VERTEX_MATERIAL) {
    struct { int32_t lighting, fog; float fogStart, rcpFogRange; } data;
    data.lighting = r.lighting ? 1 : 0;
    data.fog = r.fog ? 1 : 0;
    data.fogStart = r.fogStart;
    const float range = r.fogEnd - r.fogStart;
    data.rcpFogRange = range > 0.0f ? 1.0f / range : 1.0f;
    if (UploadConstants(g_layer.vertexMaterial, &data, sizeof(data))) device->VSSetConstantBuffers(gpu::kVertexMaterialBufferSlot, 1, &g_layer.vertexMaterial);
  }
  if (g_layer.dirty & STATE_DIRTY_LIGHTS) {
    gpu::LightingConstants data;
    Lights_FillConstants(&data);
    if (UploadConstants(g_layer.lightBuffer, &data, sizeof(data))) device->VSSetConstantBuffers(gpu::kLightingBufferSlot, 1, &g_layer.lightBuffer);
  }
  if (g_layer.dirty & STATE_DIRTY_PIXEL_MATERIAL) {
    struct { int32_t fog; float fogColour[3]; int32_t alphaTest; float alphaRef; float pad[2]; } data{};
    data.fog = r.fog ? 1 : 0;
    data.fogColour[0] = static_cast<float>(r.fogColour & 0xFF) / 255.0f;
    data.fogColour[1] = static_cast<float>((r.fogColour >> 8) & 0xFF) / 255.0f;
    data.fogColour[2] = static_cast<float>((r.fogColour >> 16) & 0xFF) / 255.0f;
    data.alphaTest = r.alphaTest ? 1 : 0;
    data.alphaRef = static_cast<float>(r.alphaRef) / 255.0f;
    if (UploadConstants(g_layer.pixelMaterial, &data, sizeof(data))) device->PSSetConstantBuffers(gpu::kPixelMaterialBufferSlot, 1, &g_layer.pixelMaterial);
  }
}

// Rebuilds each dirty sampler; returns one more than the highest rebuilt.
uint32_t ApplySamplers() {
  uint32_t n = 0;
  for (int32_t s = 0; s < kRenderStateSamplers; ++s) {
    const uint32_t bit = STATE_DIRTY_SAMPLER0 << s;
    if (!(g_layer.dirty & bit)) continue;
    ReleaseStateObject(g_layer.samplers[s]);
    const SamplerRecord& r = g_layer.record.samplers[s];
    gpu::SamplerDesc desc;
    desc.filter = r.mipFilter == 2 ? gpu::Filter::Anisotropic
                                   : gpu::MakeFilter(r.minFilter == 1, r.magFilter == 1, r.mipFilter == 1);
    desc.u = r.addressU != 0 ? gpu::AddressMode::Clamp : gpu::AddressMode::Wrap;
    desc.v = r.addressV != 0 ? gpu::AddressMode::Clamp : gpu::AddressMode::Wrap;
    desc.w = gpu::AddressMode::Clamp;
    desc.mipBias = r.mipBias;
    // The device takes 1..16; anything else would be refused.
    desc.maxAnisotropy = r.maxAniso < 1 ? 1 : (r.maxAniso > 16 ? 16 : r.maxAniso);
    desc.minLod = r.minMip;
    desc.maxLod = r.maxMip;
    // Scripts may set any float; the device refuses a non-finite bias, a NaN
    // level and a minimum level above the maximum.
    if (!std::isfinite(desc.mipBias)) desc.mipBias = 0.0f;
    if (!(desc.minLod == desc.minLod)) desc.minLod = 0.0f;
    if (!(desc.maxLod == desc.maxLod)) desc.maxLod = FLT_MAX;
    if (desc.minLod > desc.maxLod) desc.maxLod = desc.minLod;
    desc.comparison = gpu::Comparison::Never;
    if (static_cast<uint32_t>(GR_D3D_Device->Level()) <= static_cast<uint32_t>(gpu::FeatureLevel::L9_3)) desc.maxLod = FLT_MAX;
    GR_D3D_CheckResult(GR_D3D_Device->CreateSamplerState(desc, &g_layer.samplers[s]), "", "", 0);
    g_layer.dirty &= ~bit;
    n = static_cast<uint32_t>(s) + 1;
  }
  return n;
}

}  // namespace

void StateManager_SetRenderState(int32_t id, uint32_t value) {
  DeviceStateRecord& r = g_layer.record;
  uint32_t bits = 0;
  switch (id) {
    case RS_ZTESTENABLE: r.depthTest = value != 0; bits = STATE_DIRTY_DEPTHSTENCIL; break;
    case RS_FILLMODE: r.fillMode = value; bits = STATE_DIRTY_RASTERIZER; break;
    case RS_ZWRITEENABLE: r.depthWrite = value != 0; bits = STATE_DIRTY_DEPTHSTENCIL; break;
    case RS_ALPHATESTENABLE: r.alphaTest = value != 0; bits = STATE_DIRTY_PIXEL_MATERIAL; break;
    case RS_SRCBLEND: r.srcBlend = value; bits = STATE_DIRTY_BLEND; break;
    case RS_DESTBLEND: r.destBlend = value; bits = STATE_DIRTY_BLEND; break;
    case RS_CULLMODE: r.cullMode = value; bits = STATE_DIRTY_RASTERIZER; break;
    case RS_ZFUNC: r.depthFunc = value; bits = STATE_DIRTY_DEPTHSTENCIL; break;
    case RS_ALPHATESTREF: r.alphaRef = value; bits = STATE_DIRTY_PIXEL_MATERIAL; break;
    case RS_BLENDENABLE: r.blendEnable = value != 0; bits = STATE_DIRTY_BLEND; break;
    case RS_FOGENABLE: r.fog = value != 0; bits = STATE_DIRTY_PIXEL_MATERIAL | STATE_DIRTY_VERTEX_MATERIAL; break;
    case RS_FOGCOLOR: r.fogColour = value; bits = STATE_DIRTY_PIXEL_MATERIAL; break;
    case RS_FOGSTART: r.fogStart = BitsFloat(value); bits = STATE_DIRTY_VERTEX_MATERIAL; break;
    case RS_FOGEND: r.fogEnd = BitsFloat(value); bits = STATE_DIRTY_VERTEX_MATERIAL; break;
    case RS_LIGHTINGENABLE: r.lighting = value != 0; bits = STATE_DIRTY_VERTEX_MATERIAL; break;
    case RS_COLORWRITEENABLE: r.colourWriteMask = value; bits = STATE_DIRTY_BLEND; break;
    case RS_STENCILENABLE: r.stencil = value != 0; bits = STATE_DIRTY_DEPTHSTENCIL; break;
    case RS_STENCILFAIL: r.stencilFail = value; bits = STATE_DIRTY_DEPTHSTENCIL; break;
    case RS_STENCILZFAIL: r.stencilZFail = value; bits = STATE_DIRTY_DEPTHSTENCIL; break;
    case RS_STENCILPASS: r.stencilPass = value; bits = STATE_DIRTY_DEPTHSTENCIL; break;
    case RS_STENCILFUNC: r.stencilFunc = value; bits = STATE_DIRTY_DEPTHSTENCIL; break;
    case RS_STENCILREF: r.stencilRef = value; bits = STATE_DIRTY_DEPTHSTENCIL; break;
    case RS_STENCILREADMASK: r.stencilReadMask = value & 0xFF; bits = STATE_DIRTY_DEPTHSTENCIL; break;
    case RS_STENCILWRITEMASK: r.stencilWriteMask = value & 0xFF; bits = STATE_DIRTY_DEPTHSTENCIL; break;
    case RS_SRCBLENDALPHA: r.srcBlendAlpha = value; bits = STATE_DIRTY_BLEND; break;
    case RS_DESTBLENDALPHA: r.destBlendAlpha = value; bits = STATE_DIRTY_BLEND; break;
    default: return;
  }
  g_layer.dirty |= bits;
}

void StateManager_SetSamplerState(int32_t sampler, int32_t state, uint32_t value) {
  if (sampler < 0 || sampler >= kRenderStateSamplers) return;
  SamplerRecord& r = g_layer.record.samplers[sampler];
  switch (state) {
    case SS_MAGFILTER: r.magFilter = value; break;
    case SS_MINFILTER: r.minFilter = value; break;
    case SS_ADDRESSU: r.addressU = value; break;
    case SS_ADDRESSV: r.addressV = value; break;
    case SS_MIPFILTER: r.mipFilter = value; break;
    case SS_MINMIP: r.minMip = BitsFloat(value); break;
    case SS_MAXMIP: r.maxMip = BitsFloat(value); break;
    case SS_MIPBIAS: r.mipBias = BitsFloat(value); break;
    case SS_MAXANISO: r.maxAniso = value; break;
    default: return;
  }
  if (RenderStates().StageTexture(sampler)) g_layer.dirty |= STATE_DIRTY_SAMPLER0 << sampler;
}

void StateManager_ResetStates() {
  DeviceStateRecord& r = g_layer.record;
  r.srcBlend = r.srcBlendAlpha = BLEND_ONE;
  r.destBlend = r.destBlendAlpha = BLEND_ZERO;
  r.cullMode = 0;
  r.blendEnable = false;
  r.depthTest = true;
  r.lighting = true;
  r.fillMode = 3;
  g_layer.dirty |= STATE_DIRTY_ALL_STATES;
}

void StateManager_SaveStates() { g_layer.saved = g_layer.record; }

void StateManager_RestoreStates() {
  g_layer.record = g_layer.saved;
  g_layer.dirty |= STATE_DIRTY_ALL_STATES;
}

void StateManager_ApplyStates(bool builtIn) {
  gpu::Device* device = GR_D3D_Device;
  if (!device || g_layer.dirty == 0) return;
  const DeviceStateRecord& r = g_layer.record;
  if (builtIn) ApplyConstants();
  if (g_layer.dirty & STATE_DIRTY_BLEND) {
    ReleaseStateObject(g_layer.blend);
    gpu::BlendDesc desc;
    gpu::RenderTargetBlend& t = desc.target[0];
    t.enable = r.blendEnable;
    t.srcColor = MapBlend(r.srcBlend);
    t.dstColor = MapBlend(r.destBlend);
    t.colorOp = gpu::BlendOp::Add;
    t.srcAlpha = MapAlphaBlend(r.srcBlendAlpha);
    t.dstAlpha = MapAlphaBlend(r.destBlendAlpha);
    t.alphaOp = gpu::BlendOp::Add;
    t.writeMask = static_cast<uint8_t>(r.colourWriteMask & 15);
    for (int i = 1; i < 8; ++i) desc.target[i] = gpu::RenderTargetBlend{false, gpu::Blend::Zero, gpu::Blend::Zero, gpu::BlendOp::Add, gpu::Blend::Zero, gpu::Blend::Zero, gpu::BlendOp::Add, 0};
    GR_D3D_CheckResult(device->CreateBlendState(desc, &g_layer.blend), "GR_D3D_Device->CreateBlendState", kStateFile, __LINE__);
    const float factor[4] = {0, 0, 0, 0};
    device->OMSetBlendState(g_layer.blend, factor, 0xFFFFFFFF);
  }
  if (g_layer.dirty & STATE_DIRTY_DEPTHSTENCIL) {
    ReleaseStateObject(g_layer.depthStencil);
    gpu::DepthStencilDesc desc;
    desc.depthEnable = r.depthTest;
    desc.depthWrite = r.depthWrite;
    desc.depthFunc = MapComparison(r.depthFunc);
    desc.stencilEnable = r.stencil;
    desc.stencilReadMask = static_cast<uint8_t>(r.stencilReadMask & 0xFF);
    desc.stencilWriteMask = static_cast<uint8_t>(r.stencilWriteMask & 0xFF);
    gpu::StencilFace face;
    face.fail = MapStencilOp(r.stencilFail);
    face.depthFail = MapStencilOp(r.stencilZFail);
    face.pass = MapStencilOp(r.stencilPass);
    face.func = MapComparison(r.stencilFunc);
    desc.front = desc.back = face;
    GR_D3D_CheckResult(device->CreateDepthStencilState(desc, &g_layer.depthStencil),
                       "GR_D3D_Device->CreateDepthStencilState", kStateFile, __LINE__);
    device->OMSetDepthStencilState(g_layer.depthStencil, r.stencilRef);
  }
  if (g_layer.dirty & STATE_DIRTY_RASTERIZER) {
    ReleaseStateObject(g_layer.rasterizer);
    gpu::RasterizerDesc desc;
    desc.fill = (r.fillMode == 1 || r.fillMode == 2) ? gpu::FillMode::Wireframe : gpu::FillMode::Solid;
    desc.cull = r.cullMode == 1 ? gpu::CullMode::Front : (r.cullMode == 2 ? gpu::CullMode::Back : gpu::CullMode::None);
    desc.frontCounterClockwise = false;
    desc.depthClip = true;
    desc.scissor = true;
    GR_D3D_CheckResult(device->CreateRasterizerState(desc, &g_layer.rasterizer), "GR_D3D_Device->CreateRasterizerState",
                       kStateFile, __LINE__);
    device->RSSetState(g_layer.rasterizer);
  }
  if (g_layer.dirty & 0xFF0) {
    const uint32_t n = ApplySamplers();
    if (n > 0) device->PSSetSamplers(0, n, g_layer.samplers);
  }
  g_layer.dirty &= builtIn ? 0xFF0u : static_cast<uint32_t>(STATE_DIRTY_CONSTANTS);
}

void StateManager_ReleaseObjects() {
  ReleaseStateObject(g_layer.matrixBuffer);
  ReleaseStateObject(g_layer.blend);
  ReleaseStateObject(g_layer.depthStencil);
  ReleaseStateObject(g_layer.rasterizer);
  for (gpu::SamplerState*& s : g_layer.samplers) ReleaseStateObject(s);
  ReleaseStateObject(g_layer.pixelMaterial);
  ReleaseStateObject(g_layer.vertexMaterial);
  ReleaseStateObject(g_layer.lightBuffer);
}

void StateManager_RaiseDirty(uint32_t bits) { g_layer.dirty |= bits; }
uint32_t StateManager_Dirty() { return g_layer.dirty; }
bool StateManager_LightingEnabled() { return g_layer.record.lighting; }
bool StateManager_DepthTestEnabled() { return g_layer.record.depthTest; }
bool StateManager_FogEnabled() { return g_layer.record.fog; }
int32_t StateManager_CullMode() { return static_cast<int32_t>(g_layer.record.cullMode); }

void StateManager_SetBlendEnable(bool on) {
  g_layer.record.blendEnable = on;
  g_layer.dirty |= STATE_DIRTY_BLEND;
}
void StateManager_SetColourWriteMask(uint32_t mask) {
  g_layer.record.colourWriteMask = mask;
  g_layer.dirty |= STATE_DIRTY_BLEND;
}
void StateManager_SetAlphaTestEnable(bool on) {
  g_layer.record.alphaTest = on;
  g_layer.dirty |= STATE_DIRTY_PIXEL_MATERIAL;
}
void StateManager_SetCullMode(int32_t mode) {
  g_layer.record.cullMode = static_cast<uint32_t>(mode);
  g_layer.dirty |= STATE_DIRTY_RASTERIZER;
}
void StateManager_SetDepth(bool testOn, bool writeOn, uint32_t comparison) {
  g_layer.record.depthTest = testOn;
  g_layer.record.depthWrite = writeOn;
  g_layer.record.depthFunc = comparison;
  g_layer.dirty |= STATE_DIRTY_DEPTHSTENCIL;
}

void StateManager_Clear() {
  g_layer.record = DeviceStateRecord{};
  g_layer.saved = DeviceStateRecord{};
  g_layer.dirty = 0xFFFFFFFF;
}
