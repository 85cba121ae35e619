// Format facts and the validation of object descriptions shared by the GPU
// backends.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "platform/gpu/gpu_internal.h"

namespace gpu::detail {

FormatInfo GetFormatInfo(Format format) {
  //                 known bpp compressed depth renderable vertex components
  switch (format) {
    case Format::RGBA32Float: return {true, 16, false, false, true, true, 4};
    case Format::RGB32Float: return {true, 12, false, false, false, true, 3};
    case Format::RGBA16Float: return {true, 8, false, false, true, true, 4};
    case Format::RG32Float: return {true, 8, false, false, true, true, 2};
    case Format::RGBA8Unorm: return {true, 4, false, false, true, true, 4};
    case Format::RGBA8Uint: return {true, 4, false, false, false, true, 4};
    case Format::R32Float: return {true, 4, false, false, true, true, 1};
    case Format::D24UnormS8Uint: return {true, 4, false, true, false, false, 0};
    case Format::RG8Unorm: return {true, 2, false, false, true, true, 2};
    case Format::R16Float: return {true, 2, false, false, true, true, 1};
    case Format::R8Unorm: return {true, 1, false, false, true, true, 1};
    case Format::BC1Unorm: return {true, 8, true, false, false, false, 0};
    case Format::BC2Unorm: return {true, 16, true, false, false, false, 0};
    case Format::BC3Unorm: return {true, 16, true, false, false, false, 0};
    case Format::BGRA8Unorm: return {true, 4, false, false, true, true, 4};
    case Format::BGRA4Unorm: return {true, 2, false, false, true, false, 0};
    default: return {};
  }
}

uint32_t FullMipCount(uint32_t width, uint32_t height) {
  uint32_t size = width > height ? width : height;
  uint32_t count = 1;
  while (size > 1) {
    size >>= 1;
    ++count;
  }
  return count;
}

uint32_t MipExtent(uint32_t size, uint32_t mip) {
  uint32_t s = size >> mip;
  return s ? s : 1;
}

uint32_t RowBytes(const TextureDesc& desc, uint32_t mip) {
  FormatInfo f = GetFormatInfo(desc.format);
  uint32_t w = MipExtent(desc.width, mip);
  return f.compressed ? (w + 3) / 4 * f.bytesPerPixel : w * f.bytesPerPixel;
}

uint32_t RowCount(const TextureDesc& desc, uint32_t mip) {
  uint32_t h = MipExtent(desc.height, mip);
  return GetFormatInfo(desc.format).compressed ? (h + 3) / 4 : h;
}

static bool ValidUsage(Usage u) { return static_cast<uint32_t>(u) <= 3; }

Result CheckBufferDesc(const BufferDesc& d, const SubresourceData* initial) {
  constexpr uint32_t kKnownBind = BindVertexBuffer | BindConstantBuffer | BindShaderResource;
  if (d.byteWidth == 0 || d.byteWidth > (1u << 30) || !ValidUsage(d.usage)) return kInvalidArg;
  if (d.bindFlags & ~kKnownBind) return kInvalidArg;
  if (d.cpuAccess & ~(CpuWrite | CpuRead)) return kInvalidArg;
  // Constant buffers are whole 16-byte registers and at most 4096 of them.
  if ((d.bindFlags & BindConstantBuffer) && (d.byteWidth % 16 != 0 || d.byteWidth > 65536)) return kInvalidArg;
  switch (d.usage) {
    case Usage::Default: if (d.cpuAccess) return kInvalidArg; break;
    case Usage::Immutable:
      if (d.cpuAccess || !initial || !initial->data) return kInvalidArg;
      break;
    case Usage::Dynamic: if (d.cpuAccess != CpuWrite || d.bindFlags == 0) return kInvalidArg; break;
    case Usage::Staging: if (d.bindFlags != 0 || d.cpuAccess == 0) return kInvalidArg; break;
  }
  return kOk;
}

Result CheckTextureDesc(const TextureDesc& d, const SubresourceData* initial, TextureDesc* resolved) {
  constexpr uint32_t kKnownBind = BindShaderResource | BindRenderTarget | BindDepthStencil;
  FormatInfo f = GetFormatInfo(d.format);
  if (!f.known || !ValidUsage(d.usage)) return kInvalidArg;
  if (d.format == Format::RGBA8Uint) return kInvalidArg;  // vertex input only
  if (d.width == 0 || d.height == 0 || d.width > kMaxTextureSize || d.height > kMaxTextureSize) return kInvalidArg;
  if (d.bindFlags & ~kKnownBind) return kInvalidArg;
  if (d.cpuAccess & ~(CpuWrite | CpuRead)) return kInvalidArg;
  uint32_t full = FullMipCount(d.width, d.height);
  uint32_t mips = d.mipLevels == 0 ? full : d.mipLevels;
  if (mips > full) return kInvalidArg;
  if (d.sampleCount == 0 || d.sampleCount > 16 || (d.sampleCount & (d.sampleCount - 1))) return kInvalidArg;
  if (d.sampleCount > 1 && (mips != 1 || d.usage != Usage::Default || f.compressed || !(d.bindFlags & (BindRenderTarget | BindDepthStencil))))
    return kInvalidArg;
  if (f.compressed && (d.width % 4 || d.height % 4 || (d.bindFlags & (BindRenderTarget | BindDepthStencil)))) return kInvalidArg;
  if ((d.bindFlags & BindRenderTarget) && !f.renderable) return kInvalidArg;
  if ((d.bindFlags & BindDepthStencil) && (!f.depth || (d.bindFlags & (BindRenderTarget | BindShaderResource)))) return kInvalidArg;
  if (f.depth && !(d.bindFlags & BindDepthStencil) && d.usage != Usage::Staging) return kInvalidArg;
  if (d.generateMips && (mips < 2 || (d.bindFlags & (BindRenderTarget | BindShaderResource)) != (BindRenderTarget | BindShaderResource)))
    return kInvalidArg;
  switch (d.usage) {
    case Usage::Default: if (d.cpuAccess) return kInvalidArg; break;
    case Usage::Immutable:
      if (d.cpuAccess || !initial || (d.bindFlags & ~BindShaderResource)) return kInvalidArg;
      for (uint32_t m = 0; m < mips; ++m)
        if (!initial[m].data) return kInvalidArg;
      break;
    case Usage::Dynamic:
      if (d.cpuAccess != CpuWrite || mips != 1 || d.bindFlags != BindShaderResource) return kInvalidArg;
      break;
    case Usage::Staging: if (d.bindFlags != 0 || d.cpuAccess == 0) return kInvalidArg; break;
  }
  if (initial) {
    for (uint32_t m = 0; m < mips; ++m)
      if (initial[m].data && initial[m].rowPitch != 0 && initial[m].rowPitch < RowBytes(d, m)) return kInvalidArg;
  }
  if (resolved) {
    *resolved = d;
    resolved->mipLevels = mips;
  }
  return kOk;
}

static bool ValidBlend(Blend b) {
  uint32_t v = static_cast<uint32_t>(b);
  return (v >= 1 && v <= 11) || v == 14 || v == 15;
}
// Colour factors are not allowed for the alpha channel.
static bool ValidAlphaBlend(Blend b) {
  return ValidBlend(b) && b != Blend::SrcColor && b != Blend::InvSrcColor && b != Blend::DestColor && b != Blend::InvDestColor;
}
static bool ValidBlendOp(BlendOp op) {
  uint32_t v = static_cast<uint32_t>(op);
  return v >= 1 && v <= 5;
}
static bool ValidComparison(Comparison c) {
  uint32_t v = static_cast<uint32_t>(c);
  return v >= 1 && v <= 8;
}
static bool ValidStencilOp(StencilOp op) {
  uint32_t v = static_cast<uint32_t>(op);
  return v >= 1 && v <= 8;
}

Result CheckBlendDesc(const BlendDesc& d) {
  int targets = d.independentBlend ? 8 : 1;
  for (int i = 0; i < targets; ++i) {
    const RenderTargetBlend& t = d.target[i];
    if (t.writeMask > 0xF) return kInvalidArg;
    if (!t.enable) continue;
    if (!ValidBlend(t.srcColor) || !ValidBlend(t.dstColor) || !ValidAlphaBlend(t.srcAlpha) || !ValidAlphaBlend(t.dstAlpha))
      return kInvalidArg;
    if (!ValidBlendOp(t.colorOp) || !ValidBlendOp(t.alphaOp)) return kInvalidArg;
  }
  return kOk;
}

Result CheckDepthStencilDesc(const DepthStencilDesc& d) {
  if (!ValidComparison(d.depthFunc)) return kInvalidArg;
  for (const StencilFace* f : {&d.front, &d.back}) {
    if (!ValidComparison(f->func) || !ValidStencilOp(f->fail) || !ValidStencilOp(f->depthFail) || !ValidStencilOp(f->pass))
      return kInvalidArg;
  }
  return kOk;
}

Result CheckRasterizerDesc(const RasterizerDesc& d) {
  if (d.fill != FillMode::Wireframe && d.fill != FillMode::Solid) return kInvalidArg;
  uint32_t cull = static_cast<uint32_t>(d.cull);
  if (cull < 1 || cull > 3) return kInvalidArg;
  if (!std::isfinite(d.depthBiasClamp) || !std::isfinite(d.slopeScaledDepthBias)) return kInvalidArg;
  return kOk;
}

Result CheckSamplerDesc(const SamplerDesc& d) {
  uint32_t f = static_cast<uint32_t>(d.filter);
  if (f != 0x55 && (f & ~0x15u)) return kInvalidArg;
  for (AddressMode a : {d.u, d.v, d.w}) {
    uint32_t v = static_cast<uint32_t>(a);
    if (v < 1 || v > 4) return kInvalidArg;
  }
  if (d.filter == Filter::Anisotropic && (d.maxAnisotropy < 1 || d.maxAnisotropy > 16)) return kInvalidArg;
  if (!ValidComparison(d.comparison)) return kInvalidArg;
  if (!std::isfinite(d.mipBias) || std::isnan(d.minLod) || std::isnan(d.maxLod) || d.minLod > d.maxLod) return kInvalidArg;
  for (float c : d.border)
    if (!std::isfinite(c)) return kInvalidArg;
  return kOk;
}

Result CheckInputElements(const InputElement* elements, uint32_t count) {
  if (!elements || count == 0 || count > kMaxInputElements) return kInvalidArg;
  for (uint32_t i = 0; i < count; ++i) {
    const InputElement& e = elements[i];
    if (!e.semantic || !e.semantic[0] || std::strlen(e.semantic) > 60) return kInvalidArg;
    if (!GetFormatInfo(e.format).vertexAttribute || e.offset > 2048 || (e.offset & 3)) return kInvalidArg;
    for (uint32_t j = 0; j < i; ++j)
      if (elements[j].semanticIndex == e.semanticIndex && std::strcmp(elements[j].semantic, e.semantic) == 0) return kInvalidArg;
  }
  return kOk;
}

bool ValidTopology(Topology t) {
  uint32_t v = static_cast<uint32_t>(t);
  return v >= 1 && v <= 5;
}

bool ValidMapMode(MapMode m) {
  uint32_t v = static_cast<uint32_t>(m);
  return v == 1 || v == 2 || v == 4 || v == 5;
}

bool ElementMatchesAttribute(const InputElement& e, const char* name) {
  size_t n = std::strlen(e.semantic);
  if (strncasecmp(name, e.semantic, n) != 0) return false;
  const char* rest = name + n;
  if (*rest == 0) return e.semanticIndex == 0;
  return std::to_string(e.semanticIndex) == rest;
}

}  // namespace gpu::detail
