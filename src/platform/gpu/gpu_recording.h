// The recording backend's log: every context call of a recording device (and
// every object it makes) as a compact record that logic tests inspect.
//
//   gpu::Device* device = nullptr;
//   gpu::CreateDevice(gpu::Backend::Recording, nullptr, &device);
//   ... draw through the graphics layer ...
//   gpu::RecordingLog* log = gpu::GetRecordingLog(device);
//   EXPECT_EQ(log->Count(gpu::Call::Draw), 1u);
//   EXPECT_EQ(log->Last(gpu::Call::Draw)->Text(), "Draw 6 0 4");
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/gpu_device.h"

namespace gpu {

enum class Call : uint16_t {
  CreateBuffer, CreateTexture2D, CreateShaderResourceView, CreateRenderTargetView, CreateDepthStencilView,
  CreateBlendState, CreateDepthStencilState, CreateRasterizerState, CreateSamplerState, CreateVertexShader,
  CreatePixelShader, CreateInputLayout, CreateSwapChain,
  IASetVertexBuffer, IASetInputLayout, IASetPrimitiveTopology, VSSetShader, PSSetShader, VSSetConstantBuffers,
  PSSetConstantBuffers, PSSetShaderResources, PSSetSamplers, OMSetRenderTargets, OMSetBlendState,
  OMSetDepthStencilState, RSSetState, RSSetViewports, RSSetScissorRects, Draw, ClearRenderTargetView,
  ClearDepthStencilView, Map, Unmap, MapTexture, UnmapTexture, UpdateSubresource, UpdateTexture, CopyResource,
  ResolveSubresource, GenerateMips, Flush, Present, ResizeBuffers,
};
const char* CallName(Call call);

// One call. Objects appear by id: 1 for the device's first object, 0 none.
//
// | call | args | floats | state | bytes |
// |---|---|---|---|---|
// | Create* | new id, result | | the description | initial data of buffers |
// | IASetVertexBuffer | id, stride, offset | | | |
// | IASetInputLayout, VSSetShader, PSSetShader, RSSetState, GenerateMips | id | | rasterizer description | |
// | IASetPrimitiveTopology | topology | | | |
// | *SetConstantBuffers, PSSetShaderResources, PSSetSamplers | slot, count, first id, second id | | | |
// | OMSetRenderTargets | count, target 0 id, target 1 id, depth id | | | |
// | OMSetBlendState | id, sample mask | factor | blend description | |
// | OMSetDepthStencilState | id, stencil reference | | depth-stencil description | |
// | RSSetViewports | count | x, y, width, height | min and max depth | |
// | RSSetScissorRects | count, left, top, right (bottom in floats[0]) | bottom | | |
// | Draw | vertex count, start vertex, topology, vertex buffer id | | | the vertices drawn |
// | ClearRenderTargetView | id | rgba | | |
// | ClearDepthStencilView | id, flags, stencil | depth | | |
// | Map, MapTexture | id, mode, result | | | |
// | Unmap | id, offset of the changed bytes | | | the changed bytes |
// | UpdateSubresource | id, byte count | | | the bytes |
// | UpdateTexture | id, mip, row pitch | left, top, right, bottom | | |
// | CopyResource, ResolveSubresource | destination id, source id | | | |
// | Present | sync interval | | | |
// | ResizeBuffers | count, width, height, result | | | |
struct CallRecord {
  Call call = Call::Flush;
  uint32_t args[4] = {};
  float floats[4] = {};
  std::string state;
  std::vector<uint8_t> bytes;
  // "Name a0 a1 ..." with trailing zero arguments left out, then " {state}".
  std::string Text() const;
};

class RecordingLog {
 public:
  virtual const std::vector<CallRecord>& Records() const = 0;
  virtual void ClearLog() = 0;
  size_t Count(Call call) const;
  // The last record of this call, or null.
  const CallRecord* Last(Call call) const;

 protected:
  ~RecordingLog() = default;
};

// The log of a recording device; null for any other device.
RecordingLog* GetRecordingLog(Device* device);
// The id a recording device gave this object (0 for null or other backends).
uint32_t RecordingObjectId(const Object* object);

// Descriptions as the records show them.
std::string DescribeBlend(const BlendDesc& desc);
std::string DescribeDepthStencil(const DepthStencilDesc& desc);
std::string DescribeRasterizer(const RasterizerDesc& desc);
std::string DescribeSampler(const SamplerDesc& desc);

}  // namespace gpu
