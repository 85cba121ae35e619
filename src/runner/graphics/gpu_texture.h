// The device-side half of a texture (GPUTexture): its size, format and pixel
// source, and once uploaded its device texture with views. Also the blank and
// screen textures, the 8 texture stages, the render-target levels the frame
// and the surfaces draw into, the viewport with its scissor, and reading
// pixels back.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/gpu/gpu_device.h"

// Texture format numbers.
enum TextureFormat : int32_t {
  TEXFMT_BC1 = 1,
  TEXFMT_BC2 = 3,
  TEXFMT_BC3 = 5,
  TEXFMT_RGBA8 = 6,
  TEXFMT_R16F = 9,
  TEXFMT_R32F = 10,
  TEXFMT_RGBA4 = 11,
  TEXFMT_R8 = 12,
  TEXFMT_RG8 = 13,
  TEXFMT_RGBA16F = 14,
  TEXFMT_RGBA32F = 15,
};

// GPUTexture flags.
enum GPUTextureFlags : uint32_t {
  GPUTEX_KEEP_FULL_SIZE = 0x2,
  GPUTEX_MARKED_FOR_MIPS = 0x10,
  GPUTEX_RESIDENT = 0x80,
  GPUTEX_STAYS_RESIDENT = 0x100,
  GPUTEX_HAS_DEPTH = 0x200,
};

// Creation flags of GR_Texture_New.
enum GPUTextureCreate : uint32_t {
  GPUTEX_CREATE_RENDER_TARGET = 0x2,  // no pixel memory, no size clamp
  GPUTEX_CREATE_DEPTH = 0x4,          // with 0x2: a depth buffer too
  GPUTEX_CREATE_MIPS = 0x20,
  GPUTEX_CREATE_RESIDENT = 0x40,
};

// D3DTextureRecord flags.
enum D3DTextureRecordFlags : uint32_t {
  D3DREC_NEEDS_RESOLVE = 0x1,  // drawn into since the last resolve
  D3DREC_MULTISAMPLED = 0x2,   // has a multisampled companion
  D3DREC_MAY_HAVE_MIPS = 0x4,  // RGBA8 and not a render target
  D3DREC_HAS_MIPS = 0x8,       // the levels below the top were built
};

struct D3DTextureRecord {
  gpu::TextureDesc desc;
  gpu::Texture2D* texture = nullptr;
  gpu::ShaderResourceView* view = nullptr;
  // A render target's drawing surface when multisampling is on; resolved
  // into `texture` before the texture is read.
  gpu::Texture2D* multisampled = nullptr;
  gpu::RenderTargetView* target = nullptr;  // render targets only (over the companion when there is one)
  gpu::Texture2D* depth = nullptr;
  gpu::DepthStencilView* depthView = nullptr;
  uint32_t generation = 0;
  uint32_t flags = 0;
};

struct GPUTexture {
  int32_t format = TEXFMT_RGBA8;
  int32_t width = 0, height = 0;
  int32_t mipLimit = 0;
  int32_t textureId = -1;
  uint32_t flags = 0;
  bool renderTarget = false;
  D3DTextureRecord* device = nullptr;  // null while not uploaded
  uint8_t* pixels = nullptr;           // owned pixel memory, or null
  // The compressed image this texture is decoded from at upload, or null.
  // Blobs inside the data file or the built-in image table are borrowed.
  const uint8_t* blob = nullptr;
  uint32_t blobLength = 0;
  bool ownsBlob = false;
  GPUTexture* next = nullptr;
};

// What a blob or pixel creation reports back.
struct TextureInfo {
  int32_t width = 0, height = 0;
  int32_t bitsPerPixel = 0;
  int32_t format = TEXFMT_RGBA8;
};

// Bytes per pixel of a format number (1 for unknown ones).
int32_t TextureFormat_BytesPerPixel(int32_t format);
gpu::Format TextureFormat_ToDevice(int32_t format);

// --- Creation and residency ---
// A zero (or negative) size gives a 0 x 0 texture without pixel memory.
GPUTexture* GR_Texture_New(int32_t width, int32_t height, int32_t mipLimit, uint32_t createFlags, int32_t format);
// A texture that keeps the blob (not decoded): "RAW " takes its size and
// format from the header, the other kinds are probed for their size (1 x 1
// when the probe fails). Null for a blob of no known kind. The blob is
// borrowed; set ownsBlob to hand it over.
GPUTexture* GPUTexture_CreateFromImageBlob(const uint8_t* blob, uint32_t length, TextureInfo* info, bool scaleAllowed);
// A texture of the given size and format filled with the pixels (edge
// pixels repeated where the texture is larger than the source).
GPUTexture* GR_Texture_CreateFromData(const void* pixels, uint32_t length, int32_t width, int32_t height,
                                      TextureInfo* info, int32_t format);
// Destroys the texture (stages and targets forget it first). Null is ignored.
// A texture that is a colour target on the target stack is not freed (a
// runtime error is raised) unless it is the screen texture.
void GR_Texture_Free(GPUTexture* texture);
// Whether an upload also resolves a multisampled render target that was
// drawn into, so its texture can be read.
enum class TextureResolve : bool { No = false, Yes = true };
// (Re)creates the device objects when missing or made on an older device,
// or when the mip mode (0 off, 1 on, 2 marked textures only, -1 any) no
// longer fits them. Pixels, when given, replace the texture's own source for
// this upload (a decode job's result). With resolve, a multisampled render
// target drawn into since its last resolve is resolved into its texture.
void GR_Texture_EnsureUploaded(GPUTexture* texture, TextureResolve resolve, int32_t mipMode = -1,
                               const uint8_t* pixels = nullptr, int32_t width = 0, int32_t height = 0);
// Uploads with stage 0's current mip setting.
void GR_Texture_Prefetch(GPUTexture* texture);
void GR_Texture_Upload(GPUTexture* texture, const uint8_t* pixels, int32_t width, int32_t height);
// Mip levels a width x height texture gets with mipmaps on (mip limit 0: all).
int32_t GR_Texture_MipLevelCount(int32_t width, int32_t height, int32_t mipLimit);
// One level below a 32-bit level: each side halved (truncating, at least 1),
// each pixel the truncated average of the 2 x 2 (or 2 x 1) pixels above it.
void GR_Texture_HalveLevel(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst);
void GR_Texture_ReleaseDevice(GPUTexture* texture);
// Drops the device copy (the next use uploads again): the batch, every
// render-target slot up to the current level and the stages forget it first.
void GR_Texture_Flush(GPUTexture* texture);
// GR_Texture_Flush on every texture; without all, the stay-resident ones keep
// their device copy.
void Texture_FlushAllGPU(bool all);
// Releases the device objects of every texture (device rebuild, shutdown).
void GR_Texture_ReleaseAllDevice();
// Copies a width × height block of the texture's format into its pixel
// memory (clipped to the texture; where the texture is larger the edge
// pixels are repeated once past the copy) and, when uploaded, the device
// texture. True with nothing to copy; false (with a console line) on a
// format mismatch or a block shorter than its size says.
bool GR_Texture_CopySurface(GPUTexture* texture, int32_t width, int32_t height, const void* pixels, uint32_t length,
                            int32_t format);
void GR_Texture_UpdateMaxSize();
int32_t GR_Texture_MaxSize();

// --- Built-in textures ---
GPUTexture* GR_Texture_Blank();   // 16 x 16 opaque white
GPUTexture* GR_Texture_Screen();  // the render target every frame is drawn into
void GR_Texture_FreeBuiltins();
void GR_Texture_RecreateBuiltins();
void GR_Texture_RecreateScreen();

// --- Texture stages ---
// Records the stage's texture in the render state block and binds it.
void GR_Texture_SetStage(int32_t stage, GPUTexture* texture);
// Binds a texture (the blank one for null) to stage 0..7.
void GR_Texture_BindStage(int32_t stage, GPUTexture* texture, bool force);
void GR_Texture_ResetStages();
GPUTexture* GR_Texture_BoundStage(int32_t stage);

// --- Render-target levels (9 levels of 4 colour slots and a depth slot) ---
bool GR_Target_Push();  // false when level 8 is current
bool GR_Target_Pop();
// Slot 0..3; slot 0 also sets the depth slot. False for a slot above 3.
bool GR_Target_Set(int32_t slot, GPUTexture* texture);
void GR_Target_Apply();
int32_t GR_Target_Level();
GPUTexture* GR_Target_Slot(int32_t slot);  // 0..3 colour, 4 depth, current level
// Every level emptied, level 0 current, stages and viewport forgotten.
void GR_Target_Reset();

// --- Viewport and read-back ---
// Sets the device viewport (depth 0..1) and the same scissor rectangle. A
// negative or non-finite size becomes 0.
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_D3D_GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// A width × height block (caller frees with delete[]) of the texture's pixels
// at (x, y); parts outside the texture are 0. Null for an empty clip.
uint8_t* GR_Texture_ReadRect(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
uint8_t* GR_Screen_ReadRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* format);

// --- Writing rectangles and copying between textures ---
// Re-sends the rectangle of the pixel memory to the device texture (clipped
// to the texture). False without a texture or pixel memory; true otherwise,
// doing nothing when not uploaded or when the clipped rectangle is empty.
bool GR_Texture_UpdateRect(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// Writes a width × height block of the texture's format into the device
// texture at (x, y); the parts outside the texture are dropped. The block
// must hold width × height pixels. Nothing for a null texture or block.
void GR_Texture_WriteRect(const void* pixels, GPUTexture* texture, int32_t x, int32_t y, int32_t width,
                          int32_t height);
// Draws the source rectangle (sx, sy, width, height) at (x, y) into the
// current render target, which is the destination (its size gives the 2D
// view). The view, projection and world matrices and the viewport come back
// as they were. Nothing for a null texture or an empty rectangle.
void GR_Texture_Blit(GPUTexture* destination, int32_t x, int32_t y, GPUTexture* source, int32_t sx, int32_t sy,
                     int32_t width, int32_t height);
