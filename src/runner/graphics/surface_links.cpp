// The ways other libraries reach surfaces: the byte buffers' surface reads
// and writes and GIF capture's frame source, installed at start-up.
#include <cstring>
#include <memory>
#include <vector>

#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/surfaces.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/stdlib/buffer/ibuffer.h"
#include "runner/stdlib/gif/gif_capture.h"

namespace {

GPUTexture* TextureOf(int32_t surface) {
  const Surface* s = Surface_Find(surface);
  return s && s->textureId >= 0 ? Texture_GetGPUTexture(s->textureId) : nullptr;
}

bool Describe(int32_t surface, int32_t* width, int32_t* height, int32_t* bytesPerPixel) {
  const GPUTexture* texture = TextureOf(surface);
  if (!texture) return false;
  const Surface* s = Surface_Find(surface);
  *width = s->width;
  *height = s->height;
  *bytesPerPixel = TextureFormat_BytesPerPixel(texture->format);
  return true;
}

uint8_t* ReadWhole(int32_t surface) {
  GPUTexture* texture = TextureOf(surface);
  if (!texture) return nullptr;
  const Surface* s = Surface_Find(surface);
  VertexBuilder_Flush();
  return GR_Texture_ReadRect(texture, 0, 0, s->width, s->height);
}

void WriteWhole(int32_t surface, const uint8_t* pixels) {
  GPUTexture* texture = TextureOf(surface);
  if (!texture) return;
  const Surface* s = Surface_Find(surface);
  VertexBuilder_Flush();
  GR_Texture_EnsureUploaded(texture, TextureResolve::No);
  GR_Texture_WriteRect(pixels, texture, 0, 0, s->width, s->height);
}

class GifSurfaces final : public GifSurfaceSource {
 public:
  bool Exists(int32_t surface) override { return Surface_Exists(surface); }
  int32_t Format(int32_t surface) override { return Surface_GetFormat(surface); }
  bool ReadPixels(int32_t surface, int32_t& width, int32_t& height, std::vector<uint8_t>& rgba) override {
    int32_t bpp = 0;
    if (!Describe(surface, &width, &height, &bpp) || bpp != 4) return false;
    std::unique_ptr<uint8_t[]> block(ReadWhole(surface));
    if (!block) return false;
    rgba.assign(block.get(), block.get() + size_t(width) * height * 4);
    return true;
  }
};

}  // namespace

void Surfaces_Install() {
  BufferSurfaceHooks hooks;
  hooks.describe = Describe;
  hooks.read = ReadWhole;
  hooks.write = WriteWhole;
  Buffer_SetSurfaceHooks(hooks);
  static GifSurfaces gifSurfaces;
  GifCapture_SetSurfaceSource(&gifSurfaces);
}
