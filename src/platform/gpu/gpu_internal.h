// What the GPU backends share: format facts and the validation of object
// descriptions, so both backends refuse the same inputs with the same codes
// (and the GL backend never hands the driver a value it would reject).
#pragma once

#include <cstdint>

#include "platform/gpu/gpu_device.h"

namespace gpu::detail {

// Facts about a texture or vertex format; `known` is false for values this
// device does not support.
struct FormatInfo {
  bool known = false;
  uint32_t bytesPerPixel = 0;    // per texel; per 4x4 block when compressed
  bool compressed = false;
  bool depth = false;
  bool renderable = false;       // may be a render target
  bool vertexAttribute = false;  // may be an input element
  uint32_t components = 0;       // vertex attribute component count
};
FormatInfo GetFormatInfo(Format format);

// Texture dimension limit (feature level 11_0).
constexpr uint32_t kMaxTextureSize = 16384;
constexpr uint32_t kMaxSlots = 16;            // shader-resource and sampler slots
constexpr uint32_t kMaxConstantSlots = 14;    // constant-buffer slots per stage
constexpr uint32_t kMaxRenderTargets = 4;
constexpr uint32_t kMaxInputElements = 16;

// The number of mip levels of a full chain for this size.
uint32_t FullMipCount(uint32_t width, uint32_t height);
uint32_t MipExtent(uint32_t size, uint32_t mip);
// Bytes of one tightly packed row / whole level of mip `mip`.
uint32_t RowBytes(const TextureDesc& desc, uint32_t mip);
uint32_t RowCount(const TextureDesc& desc, uint32_t mip);

// Validation: kOk or kInvalidArg. CheckTextureDesc resolves mipLevels 0 to
// the full chain in `resolved`.
Result CheckBufferDesc(const BufferDesc& desc, const SubresourceData* initial);
Result CheckTextureDesc(const TextureDesc& desc, const SubresourceData* initial, TextureDesc* resolved);
Result CheckBlendDesc(const BlendDesc& desc);
Result CheckDepthStencilDesc(const DepthStencilDesc& desc);
Result CheckRasterizerDesc(const RasterizerDesc& desc);
Result CheckSamplerDesc(const SamplerDesc& desc);
Result CheckInputElements(const InputElement* elements, uint32_t count);
bool ValidTopology(Topology topology);
bool ValidMapMode(MapMode mode);

// Whether an input element feeds the vertex attribute named `name`.
bool ElementMatchesAttribute(const InputElement& element, const char* name);

}  // namespace gpu::detail

namespace gpu::detail {
Result CreateGLDevice(void* window, Device** out);
// GL errors the device has seen after its own calls (counted in builds with
// assertions on, where the device checks after each call that can fail).
uint32_t GLErrorCount();
Result CreateRecordingDevice(Device** out);
}  // namespace gpu::detail
