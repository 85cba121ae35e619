// GPU textures: creation, upload, the built-in textures, texture stages,
// render-target levels, the viewport and read-back (see gpu_texture.h).
#include "runner/graphics/gpu_texture.h"

#include <cmath>
#include <cstring>

#include "runner/core/console.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/state_objects.h"
#include "runner/graphics/vertex_builder.h"

namespace {

constexpr const char* kTextureFile = "gpu_texture.cpp";
constexpr int32_t kTargetLevels = 9;
constexpr int32_t kTargetSlots = 5;  // colour 0..3, depth
constexpr int32_t kDepthSlot = 4;

struct TextureState {
  GPUTexture* list = nullptr;
  GPUTexture* blank = nullptr;
  GPUTexture* screen = nullptr;
  GPUTexture* targets[kTargetLevels][kTargetSlots] = {};
  int32_t level = 0;
  GPUTexture* stages[kTextureStages] = {};
  int32_t maxSize = 2048;
  int32_t viewport[4] = {0, 0, 0, 0};
  uint32_t swaps = 0;
};
TextureState g_tex;

template <typename T>
void ReleaseObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

void Unlink(GPUTexture* texture) {
  for (GPUTexture** p = &g_tex.list; *p; p = &(*p)->next) {
    if (*p == texture) {
      *p = texture->next;
      return;
    }
  }
}

// Creates the device objects from the texture's pixel memory (or none for a
// render target).
void SetupD3DTexture(GPUTexture* texture) {
  gpu::Device* device = GR_D3D_Device;
  if (!device || texture->width <= 0 || texture->height <= 0) return;
  if (texture->width > 16384 || texture->height > 16384) return;
  auto* record = new D3DTextureRecord();
  gpu::TextureDesc& desc = record->desc;
  desc.width = static_cast<uint32_t>(texture->width);
  desc.height = static_cast<uint32_t>(texture->height);
  desc.mipLevels = 1;
  desc.format = TextureFormat_ToDevice(texture->format);
  desc.usage = gpu::Usage::Default;
  desc.bindFlags = gpu::BindShaderResource | (texture->renderTarget ? gpu::BindRenderTarget : 0u);
  gpu::SubresourceData initial;
  initial.data = texture->pixels;
  initial.rowPitch = static_cast<uint32_t>(texture->width * TextureFormat_BytesPerPixel(texture->format));
  GR_D3D_CheckResult(device->CreateTexture2D(desc, texture->pixels ? &initial : nullptr, &record->texture),
                     "GR_D3D_Device->CreateTexture2D", kTextureFile, __LINE__);
  if (record->texture) {
    GR_D3D_CheckResult(device->CreateShaderResourceView(record->texture, &record->view),
                       "GR_D3D_Device->CreateShaderResourceView", kTextureFile, __LINE__);
    if (texture->renderTarget) {
      GR_D3D_CheckResult(device->CreateRenderTargetView(record->texture, &record->target),
                         "GR_D3D_Device->CreateRenderTargetView", kTextureFile, __LINE__);
    }
    if (texture->flags & GPUTEX_HAS_DEPTH) {
      gpu::TextureDesc depthDesc = desc;
      depthDesc.format = gpu::Format::D24UnormS8Uint;
      depthDesc.bindFlags = gpu::BindDepthStencil;
      GR_D3D_CheckResult(device->CreateTexture2D(depthDesc, nullptr, &record->depth), "GR_D3D_Device->CreateTexture2D",
                         kTextureFile, __LINE__);
      if (record->depth) {
        GR_D3D_CheckResult(device->CreateDepthStencilView(record->depth, &record->depthView),
                           "GR_D3D_Device->CreateDepthStencilView", kTextureFile, __LINE__);
      }
    }
  }
  record->generation = GR_D3D_DeviceGeneration();
  texture->device = record;
  texture->flags |= GPUTEX_RESIDENT;
}

bool IsTargetOfCurrentLevel(const GPUTexture* texture, bool* asDepth) {
  if (g_tex.level <= 0) return false;
  const GPUTexture* const* slots = g_tex.targets[g_tex.level];
  if (slots[kDepthSlot] == texture) {
    *asDepth = true;
    return true;
  }
  for (int32_t s = 0; s < 4; ++s) {
    if (slots[s] == texture) {
      *asDepth = false;
      return true;
    }
  }
  return false;
}

// A non-finite or negative viewport value becomes 0; the device gets only
// values it accepts.
int32_t SaneExtent(int32_t v) { return v < 0 ? 0 : v; }

}  // namespace

int32_t TextureFormat_BytesPerPixel(int32_t format) {
  switch (format) {
    case TEXFMT_RGBA8: case TEXFMT_R32F: return 4;
    case TEXFMT_R16F: case TEXFMT_RGBA4: case TEXFMT_RG8: return 2;
    case TEXFMT_RGBA16F: return 8;
    case TEXFMT_RGBA32F: return 16;
    default: return 1;
  }
}

gpu::Format TextureFormat_ToDevice(int32_t format) {
  switch (format) {
    case 1: case 2: return gpu::Format::BC1Unorm;
    case 3: case 4: return gpu::Format::BC2Unorm;
    case 5: return gpu::Format::BC3Unorm;
    case TEXFMT_RGBA8: return gpu::Format::RGBA8Unorm;
    case TEXFMT_R16F: return gpu::Format::R16Float;
    case TEXFMT_R32F: return gpu::Format::R32Float;
    case TEXFMT_RGBA4: return gpu::Format::BGRA4Unorm;
    case TEXFMT_R8: return gpu::Format::R8Unorm;
    case TEXFMT_RG8: return gpu::Format::RG8Unorm;
    case TEXFMT_RGBA16F: return gpu::Format::RGBA16Float;
    case TEXFMT_RGBA32F: return gpu::Format::RGBA32Float;
    default: return gpu::Format::Unknown;
  }
}

GPUTexture* GR_Texture_New(int32_t width, int32_t height, int32_t mipLimit, uint32_t createFlags, int32_t format) {
  auto* texture = new GPUTexture();
  texture->format = format;
  texture->next = g_tex.list;
  g_tex.list = texture;
  if (width <= 0 || height <= 0) return texture;
  texture->mipLimit = mipLimit;
  if (createFlags & GPUTEX_CREATE_MIPS) texture->flags |= GPUTEX_MARKED_FOR_MIPS;
  if (createFlags & GPUTEX_CREATE_RESIDENT) texture->flags |= GPUTEX_STAYS_RESIDENT;
  if (createFlags & GPUTEX_CREATE_RENDER_TARGET) {
    texture->renderTarget = true;
    texture->mipLimit = 0;
    if (createFlags & GPUTEX_CREATE_DEPTH) texture->flags |= GPUTEX_HAS_DEPTH;
    texture->width = width;
    texture->height = height;
    return texture;
  }
  texture->width = width < g_tex.maxSize ? width : g_tex.maxSize;
  texture->height = height < g_tex.maxSize ? height : g_tex.maxSize;
  texture->pixels = new uint8_t[static_cast<size_t>(texture->width) * texture->height *
                                TextureFormat_BytesPerPixel(format)];
  return texture;
}

void GR_Texture_ReleaseDevice(GPUTexture* texture) {
  if (!texture || !texture->device) return;
  D3DTextureRecord* r = texture->device;
  ReleaseObject(r->depthView);
  ReleaseObject(r->depth);
  ReleaseObject(r->target);
  ReleaseObject(r->view);
  ReleaseObject(r->texture);
  delete r;
  texture->device = nullptr;
  texture->flags &= ~GPUTEX_RESIDENT;
}

void GR_Texture_ReleaseAllDevice() {
  for (GPUTexture* t = g_tex.list; t; t = t->next) GR_Texture_ReleaseDevice(t);
  for (GPUTexture*& s : g_tex.stages) s = nullptr;
}

void GR_Texture_Flush(GPUTexture* texture) {
  if (!texture) return;
  VertexBuilder_ForgetTexture(texture);
  for (int32_t level = 0; level <= g_tex.level; ++level) {
    for (GPUTexture*& slot : g_tex.targets[level]) {
      if (slot == texture) slot = nullptr;
    }
  }
  // A stage must not keep the view about to be released.
  for (int32_t s = 0; s < kTextureStages; ++s) {
    if (g_tex.stages[s] == texture) GR_Texture_BindStage(s, nullptr, true);
  }
  GR_Texture_ReleaseDevice(texture);
}

void Texture_FlushAllGPU(bool all) {
  for (GPUTexture* t = g_tex.list; t; t = t->next) {
    if (all || !(t->flags & GPUTEX_STAYS_RESIDENT)) GR_Texture_Flush(t);
  }
}

void GR_Texture_Free(GPUTexture* texture) {
  if (!texture) return;
  RenderStates().ForgetTexture(texture);
  VertexBuilder_ForgetTexture(texture);
  for (int32_t level = 0; level <= g_tex.level; ++level) {
    for (GPUTexture*& slot : g_tex.targets[level]) {
      if (slot == texture) slot = nullptr;
    }
  }
  for (int32_t s = 0; s < kTextureStages; ++s) {
    if (g_tex.stages[s] == texture) GR_Texture_BindStage(s, nullptr, true);
  }
  GR_Texture_ReleaseDevice(texture);
  if (texture == g_tex.blank) g_tex.blank = nullptr;
  if (texture == g_tex.screen) g_tex.screen = nullptr;
  delete[] texture->pixels;
  Unlink(texture);
  delete texture;
}

void GR_Texture_EnsureUploaded(GPUTexture* texture) {
  if (!texture || !GR_D3D_Device) return;
  if (texture->device && texture->device->generation == GR_D3D_DeviceGeneration()) return;
  GR_Texture_ReleaseDevice(texture);
  SetupD3DTexture(texture);
}

bool GR_Texture_CopyPixels(GPUTexture* texture, const void* pixels, int32_t width, int32_t height, int32_t format) {
  if (!texture || !pixels) return false;
  if (texture->width <= 0 || texture->height <= 0 || width <= 0 || height <= 0) return true;
  if (format != texture->format || !texture->pixels) return false;
  const int32_t bpp = TextureFormat_BytesPerPixel(format);
  const int32_t rows = height < texture->height ? height : texture->height;
  const int32_t cols = width < texture->width ? width : texture->width;
  for (int32_t y = 0; y < rows; ++y) {
    std::memcpy(texture->pixels + static_cast<size_t>(y) * texture->width * bpp,
                static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * width * bpp, static_cast<size_t>(cols) * bpp);
  }
  if (texture->device && texture->device->texture && GR_D3D_Device) {
    GR_D3D_Device->UpdateTexture(texture->device->texture, 0, nullptr, texture->pixels,
                                 static_cast<uint32_t>(texture->width * bpp));
  }
  return true;
}

void GR_Texture_UpdateMaxSize() {
  g_tex.maxSize = 2048;
  if (!GR_D3D_Device) return;
  switch (GR_D3D_Device->Level()) {
    case gpu::FeatureLevel::L9_3: g_tex.maxSize = 4096; break;
    case gpu::FeatureLevel::L10_0: case gpu::FeatureLevel::L10_1: g_tex.maxSize = 8192; break;
    case gpu::FeatureLevel::L11_0: case gpu::FeatureLevel::L11_1: g_tex.maxSize = 16384; break;
    default: break;
  }
}
int32_t GR_Texture_MaxSize() { return g_tex.maxSize; }

// --- Built-in textures ---

GPUTexture* GR_Texture_Blank() { return g_tex.blank; }
GPUTexture* GR_Texture_Screen() { return g_tex.screen; }

void GR_Texture_FreeBuiltins() {
  GR_Texture_Free(g_tex.blank);
  GR_Texture_Free(g_tex.screen);
}

void GR_Texture_RecreateScreen() {
  GR_Texture_Free(g_tex.screen);
  const int32_t w = BackBuffer_GetWidth() > 0 ? BackBuffer_GetWidth() : 1;
  const int32_t h = BackBuffer_GetHeight() > 0 ? BackBuffer_GetHeight() : 1;
  g_tex.screen = GR_Texture_New(w, h, 0, GPUTEX_CREATE_RENDER_TARGET | GPUTEX_CREATE_DEPTH | GPUTEX_CREATE_RESIDENT,
                                TEXFMT_RGBA8);
}

void GR_Texture_RecreateBuiltins() {
  GR_Texture_Free(g_tex.blank);
  g_tex.blank = GR_Texture_New(16, 16, 1, 0, TEXFMT_RGBA8);
  std::memset(g_tex.blank->pixels, 0xFF, 16 * 16 * 4);
  GR_Texture_RecreateScreen();
}

// --- Texture stages ---

void GR_Texture_SetStage(int32_t stage, GPUTexture* texture) {
  RenderStates().SetTexture(stage, texture);
  GR_Texture_BindStage(stage, texture, false);
}

void GR_Texture_BindStage(int32_t stage, GPUTexture* texture, bool force) {
  if (stage < 0 || stage >= kTextureStages) return;
  if (!force) {
    if (texture && g_tex.stages[stage] == texture) return;
    bool asDepth = false;
    if (texture && IsTargetOfCurrentLevel(texture, &asDepth)) {
      DebugConsole().Output(asDepth ? "Trying to set texture that is also bound as depth buffer - bailing...\n"
                                    : "Trying to set texture that is also bound as surface - bailing...\n");
      return;
    }
  }
  gpu::Device* device = GR_D3D_Device;
  if (!device) return;
  ++g_tex.swaps;
  if (!texture) {
    g_tex.stages[stage] = nullptr;
    gpu::ShaderResourceView* view = nullptr;
    if (g_tex.blank) {
      GR_Texture_EnsureUploaded(g_tex.blank);
      if (g_tex.blank->device) view = g_tex.blank->device->view;
    }
    device->PSSetShaderResources(static_cast<uint32_t>(stage), 1, &view);
    return;
  }
  if (!g_tex.stages[stage]) StateManager_RaiseDirty(STATE_DIRTY_SAMPLER0 << stage);
  GR_Texture_EnsureUploaded(texture);
  if (!texture->device || !texture->device->view) {
    GR_Texture_BindStage(stage, nullptr, true);
    return;
  }
  g_tex.stages[stage] = texture;
  device->PSSetShaderResources(static_cast<uint32_t>(stage), 1, &texture->device->view);
}

void GR_Texture_ResetStages() {
  for (int32_t s = 0; s < kTextureStages; ++s) {
    RenderStates().SetTexture(s, nullptr);
    GR_Texture_BindStage(s, nullptr, true);
  }
}

GPUTexture* GR_Texture_BoundStage(int32_t stage) {
  return stage >= 0 && stage < kTextureStages ? g_tex.stages[stage] : nullptr;
}

// --- Render-target levels ---

bool GR_Target_Push() {
  if (g_tex.level >= kTargetLevels - 1) return false;
  std::memcpy(g_tex.targets[g_tex.level + 1], g_tex.targets[g_tex.level], sizeof(g_tex.targets[0]));
  ++g_tex.level;
  return true;
}

bool GR_Target_Pop() {
  VertexBuilder_Flush();
  if (g_tex.level > 0) --g_tex.level;
  GR_Target_Apply();
  return true;
}

bool GR_Target_Set(int32_t slot, GPUTexture* texture) {
  VertexBuilder_Flush();
  if (slot < 0 || slot > 3) return false;
  g_tex.targets[g_tex.level][slot] = texture;
  if (slot == 0) g_tex.targets[g_tex.level][kDepthSlot] = texture;
  GR_Target_Apply();
  return true;
}

void GR_Target_Apply() {
  gpu::Device* device = GR_D3D_Device;
  if (!device) return;
  gpu::RenderTargetView* views[4] = {};
  gpu::DepthStencilView* depth = nullptr;
  bool any = false;
  for (int32_t s = 0; s < 4; ++s) {
    GPUTexture* t = g_tex.targets[g_tex.level][s];
    if (!t) continue;
    GR_Texture_EnsureUploaded(t);
    if (!t->device) continue;
    views[s] = t->device->target;
    if (views[s]) any = true;
    for (int32_t stage = 0; stage < kTextureStages; ++stage) {
      if (g_tex.stages[stage] == t) GR_Texture_BindStage(stage, nullptr, true);
    }
  }
  if (GPUTexture* t = g_tex.targets[g_tex.level][kDepthSlot]) {
    GR_Texture_EnsureUploaded(t);
    if (t->device) depth = t->device->depthView;
  }
  if (!any && !depth) {
    views[0] = GR_D3D_BackBufferView();
    device->OMSetRenderTargets(views[0] ? 1 : 0, views, nullptr);
    return;
  }
  device->OMSetRenderTargets(4, views, depth);
}

int32_t GR_Target_Level() { return g_tex.level; }

void GR_Target_Reset() {
  std::memset(g_tex.targets, 0, sizeof(g_tex.targets));
  g_tex.level = 0;
  for (GPUTexture*& s : g_tex.stages) s = nullptr;
  for (int32_t& v : g_tex.viewport) v = 0;
  g_tex.maxSize = 2048;
}
GPUTexture* GR_Target_Slot(int32_t slot) {
  return slot >= 0 && slot < kTargetSlots ? g_tex.targets[g_tex.level][slot] : nullptr;
}

// --- Viewport and read-back ---

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  width = SaneExtent(width);
  height = SaneExtent(height);
  g_tex.viewport[0] = x;
  g_tex.viewport[1] = y;
  g_tex.viewport[2] = width;
  g_tex.viewport[3] = height;
  gpu::Device* device = GR_D3D_Device;
  if (!device) return;
  gpu::Viewport vp;
  vp.x = static_cast<float>(x);
  vp.y = static_cast<float>(y);
  vp.width = static_cast<float>(width);
  vp.height = static_cast<float>(height);
  device->RSSetViewports(1, &vp);
  gpu::Rect scissor{x, y, x + width, y + height};
  device->RSSetScissorRects(1, &scissor);
}

void GR_D3D_GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  *x = g_tex.viewport[0];
  *y = g_tex.viewport[1];
  *width = g_tex.viewport[2];
  *height = g_tex.viewport[3];
}

uint8_t* GR_Texture_ReadRect(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
  VertexBuilder_Flush();
  gpu::Device* device = GR_D3D_Device;
  if (!texture || !device || width <= 0 || height <= 0) return nullptr;
  const int32_t left = x > 0 ? x : 0, top = y > 0 ? y : 0;
  const int32_t right = (x + width < texture->width) ? x + width : texture->width;
  const int32_t bottom = (y + height < texture->height) ? y + height : texture->height;
  if (left >= right || top >= bottom) return nullptr;
  GR_Texture_EnsureUploaded(texture);
  if (!texture->device || !texture->device->texture) return nullptr;
  gpu::TextureDesc desc = texture->device->desc;
  desc.usage = gpu::Usage::Staging;
  desc.bindFlags = 0;
  desc.cpuAccess = gpu::CpuRead;
  desc.mipLevels = 1;
  gpu::Texture2D* staging = nullptr;
  GR_D3D_CheckResult(device->CreateTexture2D(desc, nullptr, &staging), "GR_D3D_Device->CreateTexture2D", kTextureFile, __LINE__);
  if (!staging) return nullptr;
  device->CopyResource(staging, texture->device->texture);
  gpu::MappedResource mapped;
  const gpu::Result r = device->MapTexture(staging, gpu::MapMode::Read, &mapped);
  GR_D3D_CheckResult(r, "GR_D3D_Context->Map", kTextureFile, __LINE__);
  if (gpu::Failed(r) || !mapped.data) {
    staging->Release();
    return nullptr;
  }
  const int32_t bpp = TextureFormat_BytesPerPixel(texture->format);
  const size_t bytes = static_cast<size_t>(width) * height * bpp;
  auto* block = new uint8_t[bytes]();
  for (int32_t row = top; row < bottom; ++row) {
    std::memcpy(block + (static_cast<size_t>(row - y) * width + (left - x)) * bpp,
                static_cast<const uint8_t*>(mapped.data) + static_cast<size_t>(row) * mapped.rowPitch +
                    static_cast<size_t>(left) * bpp,
                static_cast<size_t>(right - left) * bpp);
  }
  device->UnmapTexture(staging);
  staging->Release();
  return block;
}

uint8_t* GR_Screen_ReadRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* format) {
  VertexBuilder_Flush();
  if (format) *format = g_tex.screen ? g_tex.screen->format : TEXFMT_RGBA8;
  return GR_Texture_ReadRect(g_tex.screen, x, y, width, height);
}
