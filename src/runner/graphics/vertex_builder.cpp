// The vertex builder: batching, dynamic vertex buffers, the built-in shaders
// and input layouts, and the target clear (see vertex_builder.h).
//
// Sections: Batch state, Dynamic buffers, Drawing, Resources, Clear.
#include "runner/graphics/vertex_builder.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gpu/gpu_builtin_shaders.h"
#include "runner/core/console.h"
#include "runner/core/zq_assert.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/state_objects.h"
#include "runner/graphics/vertex_format.h"

namespace {

constexpr const char* kFile = "vertex_builder.cpp";
// A batch that overflowed reserves room for its whole size, up to this many
// vertices, at the next batch.
constexpr int32_t kCarryOverLimit = 16384;

// --- Batch state ---

struct DynamicBuffer {
  gpu::Buffer* buffer = nullptr;
  uint32_t used = 0;
  uint32_t size = 0;
  uint64_t lastFrame = 0;
};

struct CustomLayoutEntry {
  int32_t format = 0;
  gpu::InputLayout* layout = nullptr;  // null: the format cannot feed the pair
};

struct Builder {
  int32_t type = -1;
  GPUTexture* texture = nullptr;
  int32_t format = 0;
  int32_t vertexSize = 1;
  std::vector<uint8_t> staging;
  int32_t capacity = 0;  // vertices of the current size that fit the staging memory
  int32_t count = 0;
  bool closed = true;
  std::vector<DynamicBuffer> buffers;
  int32_t current = -1;
  uint64_t frame = 1;
  VertexBuilderStats stats;
  gpu::VertexShader* vertexShaders[gpu::kBuiltinPairCount] = {};
  gpu::PixelShader* pixelShaders[gpu::kBuiltinPairCount] = {};
  int32_t builtinOverride = 0;  // pair for format 24, 0 for none
  bool builtinOnly = false;     // the clear's quad ignores the game's shader
  gpu::InputLayout* layout16 = nullptr;
  gpu::InputLayout* layout24 = nullptr;
  gpu::InputLayout* layout36 = nullptr;
  std::vector<CustomLayoutEntry> customLayouts[gpu::kBuiltinPairCount];
};
Builder g_vb;

template <typename T>
void ReleaseObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// The vertex size of a format value; a script format that cannot be found
// is reported and sized 1.
int32_t ResolveVertexSize(int32_t format) {
  if (format & kCustomVertexFormatBit) {
    const VertexFormat* f = VertexFormat_Find(format);
    if (!f || f->stride == 0) {
      DebugConsole().Output("Invalid vertex format: 0x%x\n", static_cast<uint32_t>(format));
      return 1;
    }
    return static_cast<int32_t>(f->stride);
  }
  return format > 0 ? format : 1;
}

// The input layout of a script format against a built-in pair's vertex
// shader, made on first use and kept per pair. Formats are never reused
// under an id, so a deleted format's layout is never matched again.
gpu::InputLayout* CustomLayout(int32_t pair, const VertexFormat& format) {
  auto& cache = g_vb.customLayouts[pair - 1];
  for (const CustomLayoutEntry& e : cache)
    if (e.format == format.id) return e.layout;
  CustomLayoutEntry entry{format.id, nullptr};
  const std::vector<gpu::InputElement> elements = VertexFormat_InputElements(format);
  gpu::VertexShader* vs = g_vb.vertexShaders[pair - 1];
  if (vs && !elements.empty()) {
    const gpu::Result r = GR_D3D_Device->CreateInputLayout(elements.data(), static_cast<uint32_t>(elements.size()), vs,
                                                           &entry.layout);
    if (gpu::Failed(r)) entry.layout = nullptr;
  }
  cache.push_back(entry);
  return entry.layout;
}

uint32_t NextPowerOfTwo(uint64_t v) {
  uint64_t p = 1;
  while (p < v) p <<= 1;
  return static_cast<uint32_t>(p);
}

bool ClosesBatch(int32_t type) {
  return type == PR_LINESTRIP || type == PR_TRIANGLESTRIP || type == PR_TRIANGLEFAN;
}

// --- Dynamic buffers ---

// Makes a buffer current that has room for bytes; a new one when every
// buffer is busy this frame or too small.
DynamicBuffer* ChooseBuffer(uint32_t bytes) {
  if (g_vb.current >= 0) {
    DynamicBuffer& b = g_vb.buffers[g_vb.current];
    const uint32_t size = static_cast<uint32_t>(g_vb.vertexSize);
    b.used = (b.used + size - 1) / size * size;
    if (b.used + bytes <= b.size) return &b;
    const int32_t n = static_cast<int32_t>(g_vb.buffers.size());
    const int32_t start = g_vb.current;
    g_vb.current = -1;
    for (int32_t i = (start + 1) % n; i != start; i = (i + 1) % n) {
      DynamicBuffer& c = g_vb.buffers[i];
      if (c.size >= bytes && c.lastFrame + 1 <= g_vb.frame) {
        g_vb.current = i;
        c.used = 0;
        break;
      }
    }
  } else {
    for (size_t i = 0; i < g_vb.buffers.size(); ++i) {
      DynamicBuffer& c = g_vb.buffers[i];
      if (c.size >= bytes && c.lastFrame + 1 <= g_vb.frame) {
        g_vb.current = static_cast<int32_t>(i);
        c.used = 0;
        break;
      }
    }
  }
  if (g_vb.current >= 0) return &g_vb.buffers[g_vb.current];
  const uint32_t size = static_cast<uint32_t>(g_vb.vertexSize);
  const uint32_t vertices = (bytes > kVertexBuilderMinBufferSize ? bytes : kVertexBuilderMinBufferSize) / size;
  gpu::BufferDesc desc;
  desc.byteWidth = vertices * size;
  desc.usage = gpu::Usage::Dynamic;
  desc.bindFlags = gpu::BindVertexBuffer;
  desc.cpuAccess = gpu::CpuWrite;
  DynamicBuffer record;
  record.size = desc.byteWidth;
  GR_D3D_CheckResult(GR_D3D_Device->CreateBuffer(desc, nullptr, &record.buffer), "GR_D3D_Device->CreateBuffer", kFile,
                     __LINE__);
  if (!record.buffer) return nullptr;
  g_vb.buffers.push_back(record);
  g_vb.current = static_cast<int32_t>(g_vb.buffers.size()) - 1;
  return &g_vb.buffers.back();
}

// --- Drawing ---

gpu::Topology TopologyOf(int32_t type) {
  switch (type) {
    case PR_LINELIST: return gpu::Topology::LineList;
    case PR_LINESTRIP: return gpu::Topology::LineStrip;
    case PR_TRIANGLELIST: return gpu::Topology::TriangleList;
    case PR_TRIANGLESTRIP: return gpu::Topology::TriangleStrip;
    default: return gpu::Topology::PointList;
  }
}

void Draw(int32_t type, int32_t count, uint32_t offset, int32_t format, gpu::Buffer* buffer) {
  gpu::Device* device = GR_D3D_Device;
  const int32_t size = ResolveVertexSize(format);
  // A game shader, when one is current, draws the batch in place of the
  // built-in pairs.
  switch (g_vb.builtinOnly ? ShaderBind::None : Shader_BindForDraw(format)) {
    case ShaderBind::Bound:
      device->IASetVertexBuffer(buffer, static_cast<uint32_t>(size), offset);
      device->IASetPrimitiveTopology(TopologyOf(type));
      device->Draw(static_cast<uint32_t>(count), 0);
      return;
    case ShaderBind::Skip: return;
    case ShaderBind::None: break;
  }
  gpu::InputLayout* layout = nullptr;
  int32_t pair = 3;
  // Only the builder's own formats have a layout; any other stride would make
  // the layout read past each vertex, so such a batch is not drawn.
  switch (format) {
    case VF_POSITION_COLOUR: layout = g_vb.layout16; pair = 3; break;
    case VF_UV_COLOUR_POSITION:
      layout = g_vb.layout24;
      pair = g_vb.builtinOverride != 0 ? g_vb.builtinOverride : 4;
      break;
    case VF_POSITION_NORMAL_COLOUR_UV: layout = g_vb.layout36; pair = StateManager_LightingEnabled() ? 2 : 1; break;
    default:
      // A script format picks the built-in pair by what its vertices hold.
      if (const VertexFormat* f = (format & kCustomVertexFormatBit) ? VertexFormat_Find(format) : nullptr) {
        switch (f->usageMask) {
          case kUsageMaskPositionColour: pair = 3; break;
          case kUsageMaskPositionColourTexcoord: pair = 4; break;
          case kUsageMaskPositionColourNormalTexcoord: pair = StateManager_LightingEnabled() ? 2 : 1; break;
          default: pair = 0; break;
        }
        layout = pair != 0 ? CustomLayout(pair, *f) : nullptr;
      }
      // Any other value: the 36-byte layout with the untextured pair. Its
      // stride differs from the layout's, so such a draw reads garbage on
      // the platform; here the layout is refused rather than read past each
      // vertex.
      break;
  }
  if (!layout) {
    DebugConsole().Output("Draw failed due to invalid input layout\n");
    return;
  }
  device->IASetVertexBuffer(buffer, static_cast<uint32_t>(size), offset);
  device->IASetPrimitiveTopology(TopologyOf(type));
  device->IASetInputLayout(layout);
  device->VSSetShader(g_vb.vertexShaders[pair - 1]);
  device->PSSetShader(g_vb.pixelShaders[pair - 1]);
  StateManager_ApplyStates(true);
  device->Draw(static_cast<uint32_t>(count), 0);
}

void DrawBatch() {
  gpu::Device* device = GR_D3D_Device;
  int32_t count = g_vb.count;
  int32_t drawType = g_vb.type;
  if (static_cast<uint64_t>(count) > g_vb.stats.largestBatch) g_vb.stats.largestBatch = static_cast<uint64_t>(count);
  if (g_vb.type == PR_TRIANGLEFAN) {
    count = count >= 3 ? 3 * (count - 2) : 0;
    drawType = PR_TRIANGLELIST;
  }
  if (!device || count <= 0) return;
  const uint32_t size = static_cast<uint32_t>(g_vb.vertexSize);
  const uint32_t bytes = static_cast<uint32_t>(count) * size;
  DynamicBuffer* target = ChooseBuffer(bytes);
  if (!target) return;
  gpu::MappedResource mapped;
  const gpu::Result r =
      device->Map(target->buffer, target->used != 0 ? gpu::MapMode::WriteNoOverwrite : gpu::MapMode::WriteDiscard, &mapped);
  target->lastFrame = g_vb.frame;
  GR_D3D_CheckResult(r, "GR_D3D_Context->Map", kFile, __LINE__);
  if (gpu::Failed(r) || !mapped.data) return;
  uint8_t* out = static_cast<uint8_t*>(mapped.data) + target->used;
  if (g_vb.type == PR_TRIANGLEFAN) {
    const uint8_t* v = g_vb.staging.data();
    for (int32_t i = 1; i + 1 < g_vb.count; ++i) {
      std::memcpy(out, v, size);
      std::memcpy(out + size, v + static_cast<size_t>(i) * size, 2 * size);
      out += 3 * size;
    }
  } else {
    std::memcpy(out, g_vb.staging.data(), bytes);
  }
  device->Unmap(target->buffer);
  GR_Texture_SetStage(Shader_BaseTextureStage(), g_vb.texture);
  Draw(drawType, count, target->used, g_vb.format, target->buffer);
  target->used += bytes;
  g_vb.stats.frameVertices += static_cast<uint64_t>(count);
  ++g_vb.stats.batches;
}

}  // namespace

void* VertexBuilder_AllocVerts(int32_t type, GPUTexture* texture, int32_t format, int32_t count) {
  ++g_vb.stats.allocations;
  if (count < 0) count = 0;
  // A shader chosen without being applied takes over before these vertices.
  if (Shader_IsDirty()) Shader_Apply();
  int32_t extra;
  if (texture == g_vb.texture && type == g_vb.type && format == g_vb.format && !RenderStates().AnyDirty() &&
      !g_vb.closed && g_vb.count + count <= g_vb.capacity) {
    extra = g_vb.count;
  } else {
    const int32_t old = g_vb.count;
    const bool overflow = g_vb.type != -1 && old + count > g_vb.capacity;
    VertexBuilder_Flush();
    g_vb.type = type;
    g_vb.texture = texture;
    g_vb.format = format;
    const int32_t size = ResolveVertexSize(format);
    if (size != g_vb.vertexSize) {
      g_vb.vertexSize = size;
      g_vb.capacity = static_cast<int32_t>(g_vb.staging.size() / static_cast<size_t>(size));
    }
    g_vb.closed = ClosesBatch(type);
    extra = overflow && old + count <= kCarryOverLimit ? old : 0;
  }
  const uint64_t needed = static_cast<uint64_t>(extra + count) * static_cast<uint64_t>(g_vb.vertexSize);
  if (needed > g_vb.staging.size()) {
    g_vb.staging.resize(NextPowerOfTwo(needed));
    g_vb.capacity = static_cast<int32_t>(g_vb.staging.size() / static_cast<size_t>(g_vb.vertexSize));
  }
  void* room = g_vb.staging.data() + static_cast<size_t>(g_vb.count) * g_vb.vertexSize;
  g_vb.count += count;
  return room;
}

void VertexBuilder_ReturnVertices(int32_t count) {
  if (count <= 0) return;
  g_vb.count = count > g_vb.count ? 0 : g_vb.count - count;
}

void VertexBuilder_Flush() {
  if (g_vb.type != -1) {
    DrawBatch();
    g_vb.count = 0;
    g_vb.type = -1;
    g_vb.closed = true;
  }
  RenderStates().ApplyDirty();
}

void VertexBuilder_EndFrame() {
  ++g_vb.frame;
  g_vb.stats.frameVertices = 0;
  g_vb.count = 0;
  g_vb.type = -1;
  g_vb.closed = true;
}

void VertexBuilder_ForgetTexture(const GPUTexture* texture) {
  if (texture && g_vb.texture == texture) g_vb.texture = nullptr;
}

// --- Resources ---

void VertexBuilder_ReleaseResources() {
  for (DynamicBuffer& b : g_vb.buffers) ReleaseObject(b.buffer);
  g_vb.buffers.clear();
  g_vb.current = -1;
  ReleaseObject(g_vb.layout16);
  ReleaseObject(g_vb.layout24);
  ReleaseObject(g_vb.layout36);
  for (auto& cache : g_vb.customLayouts) {
    for (CustomLayoutEntry& e : cache) ReleaseObject(e.layout);
    cache.clear();
  }
  for (auto*& s : g_vb.vertexShaders) ReleaseObject(s);
  for (auto*& s : g_vb.pixelShaders) ReleaseObject(s);
  g_vb.texture = nullptr;
  g_vb.type = -1;
  g_vb.count = 0;
  g_vb.closed = true;
}

void VertexBuilder_CreateResources() {
  VertexBuilder_ReleaseResources();
  gpu::Device* device = GR_D3D_Device;
  if (!device) return;
  // The staging memory starts with room for a dynamic buffer's worth (16384
  // vertices of the largest built-in format). Grown only to fit each first
  // request, it would hold exactly one allocation, and the next allocation of
  // the same batch would count as an overflow and split it.
  if (g_vb.staging.size() < kVertexBuilderMinBufferSize) {
    g_vb.staging.resize(kVertexBuilderMinBufferSize);
    g_vb.capacity = static_cast<int32_t>(g_vb.staging.size() / static_cast<size_t>(g_vb.vertexSize));
  }
  for (int pair = 1; pair <= gpu::kBuiltinPairCount; ++pair) {
    const gpu::BuiltinShaderPair* shaders = gpu::BuiltinShaders(pair);
    if (!shaders) continue;
    GR_D3D_CheckResult(device->CreateVertexShader(shaders->vertex, &g_vb.vertexShaders[pair - 1]), "", kFile, __LINE__);
    GR_D3D_CheckResult(device->CreatePixelShader(shaders->pixel, &g_vb.pixelShaders[pair - 1]), "", kFile, __LINE__);
  }
  const gpu::InputElement layout36[] = {
      {"POSITION", 0, gpu::Format::RGB32Float, 0},
      {"NORMAL", 0, gpu::Format::RGB32Float, 12},
      {"COLOR", 0, gpu::Format::RGBA8Unorm, 24},
      {"TEXCOORD", 0, gpu::Format::RG32Float, 28},
  };
  const gpu::InputElement layout16[] = {
      {"POSITION", 0, gpu::Format::RGB32Float, 0},
      {"COLOR", 0, gpu::Format::RGBA8Unorm, 12},
  };
  const gpu::InputElement layout24[] = {
      {"TEXCOORD", 0, gpu::Format::RG32Float, 0},
      {"COLOR", 0, gpu::Format::RGBA8Unorm, 8},
      {"POSITION", 0, gpu::Format::RGB32Float, 12},
  };
  if (g_vb.vertexShaders[0])
    GR_D3D_CheckResult(device->CreateInputLayout(layout36, 4, g_vb.vertexShaders[0], &g_vb.layout36),
                       "GR_D3D_Device->CreateInputLayout", kFile, __LINE__);
  if (g_vb.vertexShaders[2])
    GR_D3D_CheckResult(device->CreateInputLayout(layout16, 2, g_vb.vertexShaders[2], &g_vb.layout16),
                       "GR_D3D_Device->CreateInputLayout", kFile, __LINE__);
  if (g_vb.vertexShaders[3])
    GR_D3D_CheckResult(device->CreateInputLayout(layout24, 3, g_vb.vertexShaders[3], &g_vb.layout24),
                       "GR_D3D_Device->CreateInputLayout", kFile, __LINE__);
}

uint32_t VertexBuilder_MinBufferSize() { return kVertexBuilderMinBufferSize; }
bool VertexBuilder_IsNotFan(int32_t type) { return type != PR_TRIANGLEFAN; }
const VertexBuilderStats& VertexBuilder_Stats() { return g_vb.stats; }
int32_t VertexBuilder_BatchCount() { return g_vb.count; }

// --- Clear ---

namespace {

// The viewport-limited clear: a quad over the viewport in every colour target.
void ClearByDrawing(GPUTexture* const* colourTargets, int32_t targetCount, uint32_t colour, float depth, uint32_t flags) {
  Matrix saved[3];
  for (int32_t i = 0; i < 3; ++i) Matrix_Get(i, &saved[i]);
  Matrix identity;
  Matrix_Identity(&identity);
  Matrix_SetWorldViewProjection(&identity, &identity, &identity);
  StateManager_SaveStates();
  StateManager_SetCullMode(0);
  StateManager_SetAlphaTestEnable(false);
  StateManager_SetBlendEnable(false);
  StateManager_SetColourWriteMask((flags & GR_CLEAR_COLOUR) ? 15 : 0);
  if (flags & GR_CLEAR_DEPTH) StateManager_SetDepth(true, true, CMP_ALWAYS);
  else StateManager_SetDepth(false, false, CMP_ALWAYS);
  const bool pushed = targetCount > 1 && GR_Target_Push();
  const int32_t passes = targetCount > 0 ? targetCount : 1;
  for (int32_t i = 0; i < passes; ++i) {
    if (targetCount > 1) GR_Target_Set(0, colourTargets[i]);
    auto* v = static_cast<Vertex16*>(VertexBuilder_AllocVerts(PR_TRIANGLESTRIP, nullptr, VF_POSITION_COLOUR, 4));
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int32_t k = 0; k < 4; ++k) v[k] = Vertex16{corners[k][0], corners[k][1], depth, colour};
    g_vb.builtinOnly = true;
    VertexBuilder_Flush();
    g_vb.builtinOnly = false;
  }
  if (pushed) GR_Target_Pop();
  Matrix_SetWorldViewProjection(&saved[MATRIX_WORLD], &saved[MATRIX_VIEW], &saved[MATRIX_PROJECTION]);
  StateManager_RestoreStates();
}

}  // namespace

void GR_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags) {
  (void)stencil;
  gpu::Device* device = GR_D3D_Device;
  if (!device || (flags & GR_CLEAR_ALL) == 0) return;
  if (!(depth >= 0.0f)) depth = depth < 0.0f ? 0.0f : 1.0f;  // NaN: the far plane
  if (depth > 1.0f) depth = 1.0f;
  VertexBuilder_Flush();
  GPUTexture* targets[4] = {};
  int32_t targetCount = 0;
  for (int32_t s = 0; s < 4; ++s) {
    if (GPUTexture* t = GR_Target_Slot(s)) {
      GR_Texture_EnsureUploaded(t, TextureResolve::No);
      targets[targetCount++] = t;
    }
  }
  const int32_t width = targetCount ? targets[0]->width : BackBuffer_GetWidth();
  const int32_t height = targetCount ? targets[0]->height : BackBuffer_GetHeight();
  int32_t vx, vy, vw, vh;
  GR_D3D_GetViewport(&vx, &vy, &vw, &vh);
  if (vx == 0 && vy == 0 && vw == width && vh == height) {
    StateManager_SaveStates();
    if (flags & GR_CLEAR_COLOUR) {
      const float rgba[4] = {static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                             static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                             static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
      if (targetCount == 0) {
        if (gpu::RenderTargetView* view = GR_D3D_BackBufferView()) device->ClearRenderTargetView(view, rgba);
      }
      for (int32_t i = 0; i < targetCount; ++i) {
        if (targets[i]->device && targets[i]->device->target) device->ClearRenderTargetView(targets[i]->device->target, rgba);
      }
    }
    if (flags & GR_CLEAR_DEPTH) {
      GPUTexture* depthSlot = GR_Target_Slot(4);
      if (targetCount && depthSlot && depthSlot->device && depthSlot->device->depthView)
        device->ClearDepthStencilView(depthSlot->device->depthView, gpu::ClearDepth | gpu::ClearStencil, 1.0f, 0);
    }
    StateManager_RestoreStates();
    return;
  }
  ClearByDrawing(targets, targetCount, colour, depth, flags);
}

void VertexBuilder_SetBuiltinShader(int32_t pair) {
  if (pair < 0 || pair > gpu::kBuiltinPairCount) pair = 0;
  if (pair == g_vb.builtinOverride) return;
  VertexBuilder_Flush();
  g_vb.builtinOverride = pair;
}

int32_t VertexBuilder_BuiltinShader() { return g_vb.builtinOverride; }

// --- Script vertex buffers ---

bool VertexBuffer_CreateGPU(GPUVertexBuffer* vb, int32_t format, int32_t count, uint32_t flags) {
  ZQ_ASSERT(vb != nullptr, "VertexBuffer_CreateGPU needs a record");
  VertexBuffer_ReleaseGPU(vb);
  vb->format = format;
  vb->vertexSize = ResolveVertexSize(format);
  vb->flags = flags;
  vb->bytes = count > 0 ? static_cast<uint32_t>(count) * static_cast<uint32_t>(vb->vertexSize) : 0;
  gpu::Device* device = GR_D3D_Device;
  if (!device || vb->bytes == 0) return false;
  gpu::BufferDesc desc;
  desc.byteWidth = vb->bytes;
  desc.bindFlags = gpu::BindVertexBuffer;
  const bool dynamic = (flags & kGPUVertexBufferDynamic) != 0;
  desc.usage = dynamic ? gpu::Usage::Dynamic : gpu::Usage::Default;
  desc.cpuAccess = dynamic ? static_cast<uint32_t>(gpu::CpuWrite) : 0u;
  GR_D3D_CheckResult(device->CreateBuffer(desc, nullptr, &vb->buffer), dynamic ? "GR_D3D_Device->CreateBuffer" : "",
                     kFile, __LINE__);
  return vb->buffer != nullptr;
}

void VertexBuffer_UploadGPU(GPUVertexBuffer* vb, const void* data, uint32_t length) {
  if (!vb || !vb->buffer || !GR_D3D_Device || !data) return;
  GR_D3D_Device->UpdateSubresource(vb->buffer, data, length < vb->bytes ? length : vb->bytes);
}

void VertexBuffer_ReleaseGPU(GPUVertexBuffer* vb) {
  if (vb) ReleaseObject(vb->buffer);
}

void VertexBuilder_SubmitBuffer(int32_t type, int32_t count, uint32_t offset, int32_t format, GPUTexture* texture,
                                GPUVertexBuffer* vb) {
  if (!vb || !vb->buffer || !GR_D3D_Device) return;
  VertexBuilder_Flush();
  GR_Texture_SetStage(0, texture);
  Draw(type, count, offset, format, vb->buffer);
  g_vb.stats.frameVertices += static_cast<uint64_t>(count > 0 ? count : 0);
  ++g_vb.stats.batches;
}
