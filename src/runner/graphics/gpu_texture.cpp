// GPU textures: creation, upload, the built-in textures, texture stages,
// render-target levels, the viewport and read-back (see gpu_texture.h).
#include "runner/graphics/gpu_texture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/core/console.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/image_formats.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/state_objects.h"
#include "runner/graphics/texture_groups.h"
#include "runner/graphics/texture_draw.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/error.h"
#include "runner/world/run/seams.h"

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

constexpr int32_t kMaxDimension = 16384;
constexpr uint32_t kRawHeader = 16;

uint32_t BlobTag(const uint8_t* blob, uint32_t length) {
  if (!blob || length < 4) return 0;
  uint32_t tag;
  std::memcpy(&tag, blob, 4);
  return tag;
}
constexpr uint32_t Tag(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t kTagRaw = Tag('R', 'A', 'W', ' ');

bool IsImageBlob(const uint8_t* blob, uint32_t length) {
  const uint32_t tag = BlobTag(blob, length);
  if (tag == kTagRaw || tag == Tag('\x89', 'P', 'N', 'G') || tag == Tag('f', 'i', 'o', 'q') ||
      tag == Tag('2', 'z', 'o', 'q') || tag == Tag('G', 'I', 'F', '8'))
    return true;
  return length >= 3 && blob[0] == 0xFF && blob[1] == 0xD8 && blob[2] == 0xFF;
}

// A RAW blob's header: false when it is shorter than its pixels.
bool ReadRawHeader(const uint8_t* blob, uint32_t length, int32_t* width, int32_t* height, int32_t* format) {
  if (length < kRawHeader) return false;
  int32_t w, h, kind;
  std::memcpy(&w, blob + 4, 4);
  std::memcpy(&h, blob + 8, 4);
  std::memcpy(&kind, blob + 12, 4);
  *width = w;
  *height = h;
  *format = kind == 1 ? TEXFMT_RGBA4 : TEXFMT_RGBA8;
  if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return false;
  return static_cast<uint64_t>(w) * h * TextureFormat_BytesPerPixel(*format) <= length - kRawHeader;
}

// Where one upload's pixels come from.
struct UploadSource {
  const uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  DecodedImage decoded;  // holds decoded pixels until the upload is done
  bool cachedPng = false;  // the pixels are the cached PNG reader's
  ~UploadSource() {
    if (cachedPng) ReadPNG_FreeCache();
  }
};

// Chooses the source: given pixels, the blob (decoded now) or the pixel
// memory. False when the blob cannot be decoded.
bool ChooseSource(GPUTexture* texture, const uint8_t* pixels, int32_t width, int32_t height, UploadSource* src) {
  src->width = texture->width;
  src->height = texture->height;
  if (!texture->blob) {
    src->pixels = texture->pixels;
    return true;
  }
  if (pixels) {
    src->pixels = pixels;
    src->width = width;
    src->height = height;
    return true;
  }
  if (BlobTag(texture->blob, texture->blobLength) == kTagRaw) {
    int32_t format = 0;
    if (!ReadRawHeader(texture->blob, texture->blobLength, &src->width, &src->height, &format)) return false;
    src->pixels = texture->blob + kRawHeader;
    return true;
  }
  // PNG pages may be decoded smaller by the texture scale, unless the
  // texture keeps its full size.
  if (BlobTag(texture->blob, texture->blobLength) == Tag('\x89', 'P', 'N', 'G')) {
    src->pixels = ReadPNG_Scaled(texture->blob, texture->blobLength, src->width, src->height,
                                 (texture->flags & GPUTEX_KEEP_FULL_SIZE) == 0);
    src->cachedPng = src->pixels != nullptr;
    if (!src->pixels) DebugConsole().Output("Texture %d could not be decoded\n", texture->textureId);
    return src->pixels != nullptr;
  }
  if (!Image_Decode(texture->blob, texture->blobLength, src->decoded)) {
    DebugConsole().Output("Texture %d could not be decoded: %s\n", texture->textureId, src->decoded.error.c_str());
    return false;
  }
  src->pixels = src->decoded.pixels.data();
  src->width = src->decoded.width;
  src->height = src->decoded.height;
  return true;
}

// Builds and uploads the levels below the top one of a 32-bit texture.
void UploadMipLevels(gpu::Device* device, gpu::Texture2D* target, const uint8_t* top, int32_t width, int32_t height,
                     int32_t levels) {
  std::vector<uint8_t> previous(top, top + static_cast<size_t>(width) * height * 4), next;
  for (int32_t level = 1; level < levels; ++level) {
    const int32_t w = width / 2 > 0 ? width / 2 : 1, h = height / 2 > 0 ? height / 2 : 1;
    next.resize(static_cast<size_t>(w) * h * 4);
    GR_Texture_HalveLevel(previous.data(), width, height, next.data());
    device->UpdateTexture(target, static_cast<uint32_t>(level), nullptr, next.data(), static_cast<uint32_t>(w * 4));
    previous.swap(next);
    width = w;
    height = h;
    if (w == 1 && h == 1) break;
  }
}

bool WantsMips(const GPUTexture* texture, int32_t mipMode) {
  return mipMode == 1 || (mipMode == 2 && (texture->flags & GPUTEX_MARKED_FOR_MIPS));
}

// Decodes the texture's source and creates the device objects (none for a
// source that cannot be decoded or is too large).
void SetupD3DTexture(GPUTexture* texture, int32_t mipMode, const uint8_t* pixels, int32_t width, int32_t height) {
  gpu::Device* device = GR_D3D_Device;
  if (!device) return;
  UploadSource src;
  if (!ChooseSource(texture, pixels, width, height, &src)) return;
  if (src.width > kMaxDimension || src.height > kMaxDimension) {
    char text[256];
    std::snprintf(text, sizeof(text),
                  "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the maximum "
                  "allowable dimension (%d)\n",
                  texture->width, texture->height, kMaxDimension);
    seam::ShowMessage("", text);
    return;
  }
  if (src.width <= 0 || src.height <= 0) return;
  auto* record = new D3DTextureRecord();
  const bool mayHaveMips = texture->format == TEXFMT_RGBA8 && !texture->renderTarget;
  if (mayHaveMips) record->flags |= D3DREC_MAY_HAVE_MIPS;
  int32_t levels = 1;
  if (mayHaveMips && src.pixels && WantsMips(texture, mipMode))
    levels = GR_Texture_MipLevelCount(src.width, src.height, texture->mipLimit);
  gpu::TextureDesc& desc = record->desc;
  desc.width = static_cast<uint32_t>(src.width);
  desc.height = static_cast<uint32_t>(src.height);
  desc.mipLevels = static_cast<uint32_t>(levels);
  desc.format = TextureFormat_ToDevice(texture->format);
  desc.usage = gpu::Usage::Default;
  desc.bindFlags = gpu::BindShaderResource;
  // A render target draws into a multisampled companion when a multisample
  // level is selected and the format supports it; the texture itself then
  // only receives the resolved pixels.
  uint32_t samples = 0;
  if (texture->renderTarget) {
    const int32_t level = GR_D3D_AALevel();
    uint32_t quality = 0;
    if (level > 1) {
      GR_D3D_CheckResult(device->CheckMultisampleQualityLevels(desc.format, static_cast<uint32_t>(level), &quality),
                         "GR_D3D_Device->CheckMultisampleQualityLevels", kTextureFile, __LINE__);
    }
    if (quality > 0) samples = static_cast<uint32_t>(level);
    else desc.bindFlags |= gpu::BindRenderTarget;
  }
  const uint32_t pitch = static_cast<uint32_t>(src.width * TextureFormat_BytesPerPixel(texture->format));
  gpu::SubresourceData initial;
  initial.data = src.pixels;
  initial.rowPitch = pitch;
  // With several levels the top one is sent with the others below.
  const bool initialData = src.pixels && levels == 1;
  GR_D3D_CheckResult(device->CreateTexture2D(desc, initialData ? &initial : nullptr, &record->texture),
                     "GR_D3D_Device->CreateTexture2D", kTextureFile, __LINE__);
  if (record->texture && levels > 1) {
    device->UpdateTexture(record->texture, 0, nullptr, src.pixels, pitch);
    UploadMipLevels(device, record->texture, src.pixels, src.width, src.height, levels);
    record->flags |= D3DREC_HAS_MIPS;
  }
  if (record->texture && samples > 0) {
    gpu::TextureDesc msDesc = desc;
    msDesc.bindFlags = gpu::BindRenderTarget;
    msDesc.sampleCount = samples;
    GR_D3D_CheckResult(device->CreateTexture2D(msDesc, nullptr, &record->multisampled),
                       "GR_D3D_Device->CreateTexture2D", kTextureFile, __LINE__);
    if (record->multisampled) record->flags |= D3DREC_MULTISAMPLED;
  }
  if (record->texture) {
    GR_D3D_CheckResult(device->CreateShaderResourceView(record->texture, &record->view),
                       "GR_D3D_Device->CreateShaderResourceView", kTextureFile, __LINE__);
    if (texture->renderTarget && (record->multisampled || samples == 0)) {
      gpu::Texture2D* drawn = record->multisampled ? record->multisampled : record->texture;
      GR_D3D_CheckResult(device->CreateRenderTargetView(drawn, &record->target), "GR_D3D_Device->CreateRenderTargetView",
                         kTextureFile, __LINE__);
    }
    if (texture->flags & GPUTEX_HAS_DEPTH) {
      gpu::TextureDesc depthDesc = desc;
      depthDesc.mipLevels = 1;
      depthDesc.format = gpu::Format::D24UnormS8Uint;
      depthDesc.bindFlags = gpu::BindDepthStencil;
      depthDesc.sampleCount = record->multisampled ? samples : 1;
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
  if (!(texture->flags & GPUTEX_RESIDENT)) {
    texture->flags |= GPUTEX_RESIDENT;
    Texture_LogUnpacked(texture);
    Texture_ResidencyChanged(texture->textureId);
  }
}

// The record no longer fits the mip mode asked for.
bool MipModeMismatch(const GPUTexture* texture, int32_t mipMode) {
  const uint32_t f = texture->device->flags;
  const bool has = (f & D3DREC_HAS_MIPS) != 0;
  switch (mipMode) {
    case 1: return (f & D3DREC_MAY_HAVE_MIPS) && !has;
    case 0: return has;
    case 2: return (f & D3DREC_MAY_HAVE_MIPS) && ((texture->flags & GPUTEX_MARKED_FOR_MIPS) != 0) != has;
    default: return false;
  }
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

bool IsColourTargetOfCurrentLevel(const GPUTexture* texture) {
  for (int32_t s = 0; s < 4; ++s) {
    if (g_tex.targets[g_tex.level][s] == texture) return true;
  }
  return false;
}

// A rectangle clipped to a texture, in 64-bit arithmetic so that no
// position or size overflows. False when nothing is left.
struct Clipped {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool whole = false;  // nothing was cut away
};
bool ClipToTexture(const GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, Clipped* out) {
  if (width <= 0 || height <= 0) return false;
  const int64_t x1 = static_cast<int64_t>(x) + width, y1 = static_cast<int64_t>(y) + height;
  const int64_t left = x > 0 ? x : 0, top = y > 0 ? y : 0;
  const int64_t right = x1 < texture->width ? x1 : texture->width;
  const int64_t bottom = y1 < texture->height ? y1 : texture->height;
  if (left >= right || top >= bottom) return false;
  out->left = static_cast<int32_t>(left);
  out->top = static_cast<int32_t>(top);
  out->right = static_cast<int32_t>(right);
  out->bottom = static_cast<int32_t>(bottom);
  out->whole = left == x && top == y && right == x1 && bottom == y1;
  return true;
}

// A read-back block larger than the largest texture is refused rather than
// allocated.
constexpr int64_t kMaxReadPixels = static_cast<int64_t>(kMaxDimension) * kMaxDimension;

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
  ReleaseObject(r->multisampled);
  ReleaseObject(r->view);
  ReleaseObject(r->texture);
  delete r;
  texture->device = nullptr;
  if (texture->flags & GPUTEX_RESIDENT) {
    texture->flags &= ~GPUTEX_RESIDENT;
    Texture_LogFlushed(texture);
    Texture_ResidencyChanged(texture->textureId);
  }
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
  if (texture != g_tex.screen) {
    for (int32_t level = 0; level <= g_tex.level; ++level) {
      for (int32_t s = 0; s < 4; ++s) {
        if (g_tex.targets[level][s] == texture) {
          Error_Report("Cannot free this surface - call surface_reset_target before calling surface_free\n");
          return;
        }
      }
    }
  }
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
  if (texture->ownsBlob) delete[] texture->blob;
  Unlink(texture);
  delete texture;
}

void GR_Texture_EnsureUploaded(GPUTexture* texture, TextureResolve resolve, int32_t mipMode, const uint8_t* pixels,
                               int32_t width, int32_t height) {
  if (!texture || !GR_D3D_Device) return;
  if (!texture->device || texture->device->generation != GR_D3D_DeviceGeneration() ||
      MipModeMismatch(texture, mipMode)) {
    // A fresh record has nothing drawn into it to resolve.
    GR_Texture_ReleaseDevice(texture);
    SetupD3DTexture(texture, mipMode, pixels, width, height);
    return;
  }
  D3DTextureRecord* r = texture->device;
  if (resolve == TextureResolve::No || !(r->flags & D3DREC_MULTISAMPLED) || !r->multisampled) return;
  // A target still bound may have been drawn into since its flag was
  // cleared, so it is resolved on every read. (Readers flush the batch
  // first; this runs inside a batch's own flush too, so it does not.)
  if ((r->flags & D3DREC_NEEDS_RESOLVE) || IsColourTargetOfCurrentLevel(texture)) {
    GR_D3D_Device->ResolveSubresource(r->texture, r->multisampled);
    r->flags &= ~D3DREC_NEEDS_RESOLVE;
  }
}

void GR_Texture_Prefetch(GPUTexture* texture) {
  GR_Texture_EnsureUploaded(texture, TextureResolve::Yes,
                            static_cast<int32_t>(RenderStates().GetSamplerState(0, SS_MIPENABLE)));
}

void GR_Texture_Upload(GPUTexture* texture, const uint8_t* pixels, int32_t width, int32_t height) {
  if (texture) GR_Texture_ReleaseDevice(texture);
  GR_Texture_EnsureUploaded(texture, TextureResolve::Yes,
                            static_cast<int32_t>(RenderStates().GetSamplerState(0, SS_MIPENABLE)), pixels, width,
                            height);
}

int32_t GR_Texture_MipLevelCount(int32_t width, int32_t height, int32_t mipLimit) {
  int32_t side = width > height ? width : height;
  int32_t levels = 1;
  while (side > 1) {
    side /= 2;
    ++levels;
  }
  if (mipLimit >= 1 && levels > mipLimit + 1) levels = mipLimit + 1;
  return levels;
}

void GR_Texture_HalveLevel(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst) {
  const int32_t w = width / 2 > 0 ? width / 2 : 1, h = height / 2 > 0 ? height / 2 : 1;
  if (width >= 2 && height >= 2) {
    for (int32_t row = 0; row < h; ++row) {
      for (int32_t col = 0; col < w; ++col) {
        const uint8_t* a = src + (static_cast<size_t>(2 * row) * width + 2 * col) * 4;
        const uint8_t* b = a + static_cast<size_t>(width) * 4;
        for (int c = 0; c < 4; ++c) dst[(static_cast<size_t>(row) * w + col) * 4 + c] = (a[c] + a[4 + c] + b[c] + b[4 + c]) / 4;
      }
    }
    return;
  }
  // One pixel wide or high: pairs along the line.
  const int32_t count = w * h;
  for (int32_t i = 0; i < count; ++i) {
    for (int c = 0; c < 4; ++c) dst[i * 4 + c] = (src[(2 * i) * 4 + c] + src[(2 * i + 1) * 4 + c]) / 2;
  }
}

GPUTexture* GPUTexture_CreateFromImageBlob(const uint8_t* blob, uint32_t length, TextureInfo* info, bool scaleAllowed) {
  if (!IsImageBlob(blob, length)) return nullptr;
  TextureInfo local;
  if (!info) info = &local;
  GPUTexture* texture = GR_Texture_New(1, 1, 0, 0, TEXFMT_RGBA8);
  delete[] texture->pixels;  // the blob is the source
  texture->pixels = nullptr;
  texture->blob = blob;
  texture->blobLength = length;
  if (BlobTag(blob, length) == kTagRaw) {
    int32_t w = 1, h = 1, format = TEXFMT_RGBA8;
    if (ReadRawHeader(blob, length, &w, &h, &format)) {
      texture->width = w;
      texture->height = h;
    }
    texture->format = format;
  } else {
    if (!scaleAllowed) texture->flags |= GPUTEX_KEEP_FULL_SIZE;
    ImageInfo probe;
    if (Image_Probe(blob, length, probe) && probe.width > 0 && probe.height > 0) {
      texture->width = probe.width;
      texture->height = probe.height;
    } else {
      DebugConsole().Output("an error occured");
    }
  }
  info->width = texture->width;
  info->height = texture->height;
  info->format = texture->format;
  info->bitsPerPixel = texture->format == TEXFMT_RGBA8 ? 32 : 16;
  return texture;
}

GPUTexture* GR_Texture_CreateFromData(const void* pixels, uint32_t length, int32_t width, int32_t height,
                                      TextureInfo* info, int32_t format) {
  TextureInfo local;
  if (!info) info = &local;
  info->width = width < g_tex.maxSize ? width : g_tex.maxSize;
  info->height = height < g_tex.maxSize ? height : g_tex.maxSize;
  info->bitsPerPixel = 8 * TextureFormat_BytesPerPixel(format);
  info->format = format;
  GPUTexture* texture = GR_Texture_New(width, height, 0, 0, format);
  GR_Texture_CopySurface(texture, width, height, pixels, length, format);
  return texture;
}

bool GR_Texture_CopySurface(GPUTexture* texture, int32_t width, int32_t height, const void* pixels, uint32_t length,
                            int32_t format) {
  if (!texture || texture->width <= 0 || texture->height <= 0 || width <= 0 || height <= 0) return true;
  if (format != texture->format) {
    DebugConsole().Output("Graphics::CopySurface - source buffer does not match format of destination texture\n");
    return false;
  }
  const int32_t bpp = TextureFormat_BytesPerPixel(format);
  const int32_t rows = height < texture->height ? height : texture->height;
  const int32_t cols = width < texture->width ? width : texture->width;
  if (!pixels || static_cast<uint64_t>(length) < static_cast<uint64_t>(bpp) * rows * width) {
    DebugConsole().Output("Graphics::CopySurface - source buffer does not have enough data for specified width/height\n");
    return false;
  }
  if (!texture->pixels) return false;
  const auto* src = static_cast<const uint8_t*>(pixels);
  uint8_t* dst = texture->pixels;
  const size_t dstPitch = static_cast<size_t>(texture->width) * bpp;
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* row = dst + y * dstPitch;
    std::memcpy(row, src + static_cast<size_t>(y) * width * bpp, static_cast<size_t>(cols) * bpp);
    // Bilinear filtering at the edge reads one texel beyond the image.
    if (cols < texture->width) std::memcpy(row + static_cast<size_t>(cols) * bpp, row + static_cast<size_t>(cols - 1) * bpp, bpp);
  }
  if (rows < texture->height) {
    const int32_t span = cols < texture->width ? cols + 1 : cols;
    std::memcpy(dst + rows * dstPitch, dst + (rows - 1) * dstPitch, static_cast<size_t>(span) * bpp);
  }
  if (texture->device && texture->device->texture && GR_D3D_Device) {
    GR_D3D_Device->UpdateTexture(texture->device->texture, 0, nullptr, texture->pixels, static_cast<uint32_t>(dstPitch));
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
      GR_Texture_EnsureUploaded(g_tex.blank, TextureResolve::Yes);
      if (g_tex.blank->device) view = g_tex.blank->device->view;
    }
    device->PSSetShaderResources(static_cast<uint32_t>(stage), 1, &view);
    return;
  }
  if (!g_tex.stages[stage]) StateManager_RaiseDirty(STATE_DIRTY_SAMPLER0 << stage);
  GR_Texture_EnsureUploaded(texture, TextureResolve::Yes,
                            static_cast<int32_t>(RenderStates().GetAppliedSamplerState(stage, SS_MIPENABLE)));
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
    GR_Texture_EnsureUploaded(t, TextureResolve::No);
    if (!t->device) continue;
    if (t->device->flags & D3DREC_MULTISAMPLED) t->device->flags |= D3DREC_NEEDS_RESOLVE;
    views[s] = t->device->target;
    if (views[s]) any = true;
    for (int32_t stage = 0; stage < kTextureStages; ++stage) {
      if (g_tex.stages[stage] == t) GR_Texture_BindStage(stage, nullptr, true);
    }
  }
  if (GPUTexture* t = g_tex.targets[g_tex.level][kDepthSlot]) {
    GR_Texture_EnsureUploaded(t, TextureResolve::No);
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
  if (static_cast<int64_t>(width) * height > kMaxReadPixels) return nullptr;
  Clipped clip;
  if (!ClipToTexture(texture, x, y, width, height, &clip)) return nullptr;
  const int32_t left = clip.left, top = clip.top, right = clip.right, bottom = clip.bottom;
  GR_Texture_EnsureUploaded(texture, TextureResolve::Yes);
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
    std::memcpy(block + (static_cast<size_t>(static_cast<int64_t>(row) - y) * width +
                         static_cast<size_t>(static_cast<int64_t>(left) - x)) * bpp,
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

// --- Writing rectangles and copying between textures ---

bool GR_Texture_UpdateRect(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!texture || !texture->pixels) return false;
  gpu::Device* device = GR_D3D_Device;
  if (!device || !texture->device || !texture->device->texture) return true;
  Clipped clip;
  if (!ClipToTexture(texture, x, y, width, height, &clip)) return true;
  const size_t bpp = static_cast<size_t>(TextureFormat_BytesPerPixel(texture->format));
  const size_t pitch = static_cast<size_t>(texture->width) * bpp;
  const gpu::Rect area{clip.left, clip.top, clip.right, clip.bottom};
  device->UpdateTexture(texture->device->texture, 0, &area,
                        texture->pixels + static_cast<size_t>(clip.top) * pitch + static_cast<size_t>(clip.left) * bpp,
                        static_cast<uint32_t>(pitch));
  return true;
}

void GR_Texture_WriteRect(const void* pixels, GPUTexture* texture, int32_t x, int32_t y, int32_t width,
                          int32_t height) {
  if (!pixels || !texture) return;
  Clipped clip;
  if (!ClipToTexture(texture, x, y, width, height, &clip)) return;
  GR_Texture_EnsureUploaded(texture, TextureResolve::Yes);
  gpu::Device* device = GR_D3D_Device;
  if (!device || !texture->device || !texture->device->texture) return;
  const size_t bpp = static_cast<size_t>(TextureFormat_BytesPerPixel(texture->format));
  const auto* src = static_cast<const uint8_t*>(pixels);
  if (clip.whole) {
    const gpu::Rect area{x, y, x + width, y + height};
    device->UpdateTexture(texture->device->texture, 0, &area, src, static_cast<uint32_t>(width * bpp));
    return;
  }
  // The block's rows are wider than what is left of them: one update a row.
  const size_t rowBytes = static_cast<size_t>(clip.right - clip.left) * bpp;
  for (int32_t row = clip.top; row < clip.bottom; ++row) {
    const size_t at = (static_cast<size_t>(static_cast<int64_t>(row) - y) * static_cast<size_t>(width) +
                       static_cast<size_t>(static_cast<int64_t>(clip.left) - x)) * bpp;
    const gpu::Rect area{clip.left, row, clip.right, row + 1};
    device->UpdateTexture(texture->device->texture, 0, &area, src + at, static_cast<uint32_t>(rowBytes));
  }
}

void GR_Texture_Blit(GPUTexture* destination, int32_t x, int32_t y, GPUTexture* source, int32_t sx, int32_t sy,
                     int32_t width, int32_t height) {
  if (!destination || !source || width <= 0 || height <= 0 || source->width <= 0 || source->height <= 0) return;
  if (!GR_D3D_Device) return;
  VertexBuilder_Flush();
  Matrix saved[3];
  Matrix_Get(MATRIX_VIEW, &saved[MATRIX_VIEW]);
  Matrix_Get(MATRIX_PROJECTION, &saved[MATRIX_PROJECTION]);
  Matrix_Get(MATRIX_WORLD, &saved[MATRIX_WORLD]);
  int32_t vx = 0, vy = 0, vw = 0, vh = 0;
  GR_D3D_GetViewport(&vx, &vy, &vw, &vh);
  // The copy lands where asked whatever view, world or viewport the caller
  // had set.
  Matrix identity;
  Matrix_Identity(&identity);
  Matrix_Set(MATRIX_WORLD, identity);
  GR_D3D_SetViewport(0, 0, destination->width, destination->height);
  View_Set2DMatrices(0.0f, 0.0f, static_cast<float>(destination->width), static_cast<float>(destination->height),
                     0.0f);
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  const float right = static_cast<float>(static_cast<int64_t>(x) + width);
  const float bottom = static_cast<float>(static_cast<int64_t>(y) + height);
  const double sw = source->width, sh = source->height;
  const float u0 = static_cast<float>(sx / sw), v0 = static_cast<float>(sy / sh);
  const float u1 = static_cast<float>((static_cast<double>(sx) + width) / sw);
  const float v1 = static_cast<float>((static_cast<double>(sy) + height) / sh);
  GR_Texture_DrawQuad(source, left, top, right, top, right, bottom, left, bottom, u0, v0, u1, v1, 0xFFFFFFFFu,
                      0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  VertexBuilder_Flush();
  Matrix_SetWorldViewProjection(&saved[MATRIX_WORLD], &saved[MATRIX_VIEW], &saved[MATRIX_PROJECTION]);
  GR_D3D_SetViewport(vx, vy, vw, vh);
}
