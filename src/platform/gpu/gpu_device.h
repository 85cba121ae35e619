// The GPU device the graphics layer draws through: a small interface shaped
// like the calls the graphics layer makes (device objects, an immediate
// context, a swap chain), with an OpenGL 3.3 core backend over SDL2
// (`gpu_gl.cpp`) and a recording backend for logic tests (`gpu_recording.cpp`).
//
// Results are HRESULT-style codes so the graphics layer's one failure report
// can print them as the platform would. Enumerations carry the platform's
// numeric values, so state descriptions can be filled straight from the
// render-state maps. Objects are reference-counted handles released with
// Release(); a null handle is "none" everywhere.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gpu {

// --- Result codes ---
using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kInvalidArg = static_cast<Result>(0x80070057);
constexpr Result kOutOfMemory = static_cast<Result>(0x8007000E);
constexpr Result kFail = static_cast<Result>(0x80004005);
constexpr Result kDeviceRemoved = static_cast<Result>(0x887A0005);
constexpr Result kDeviceReset = static_cast<Result>(0x887A0007);
constexpr Result kInvalidCall = static_cast<Result>(0x887A0001);
constexpr Result kNotFound = static_cast<Result>(0x887A0002);
constexpr Result kNotCurrentlyAvailable = static_cast<Result>(0x887A0022);
constexpr Result kStatusOccluded = static_cast<Result>(0x087A0001);
inline bool Failed(Result r) { return r < 0; }

// --- Enumerations (platform numeric values) ---
enum class Format : uint32_t {
  Unknown = 0,
  RGBA32Float = 2,
  RGB32Float = 6,
  RGBA16Float = 10,
  RG32Float = 16,
  RGBA8Unorm = 28,
  RGBA8Uint = 30,  // vertex input only: four bytes read as 0..255
  R32Float = 41,
  D24UnormS8Uint = 45,
  RG8Unorm = 49,
  R16Float = 54,
  R8Unorm = 61,
  BC1Unorm = 71,
  BC2Unorm = 74,
  BC3Unorm = 77,
  BGRA8Unorm = 87,
  BGRA4Unorm = 115,
};

enum class Topology : uint32_t { PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5 };

enum class Blend : uint32_t {
  Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5, InvSrcAlpha = 6,
  DestAlpha = 7, InvDestAlpha = 8, DestColor = 9, InvDestColor = 10, SrcAlphaSat = 11,
  BlendFactor = 14, InvBlendFactor = 15,
};
enum class BlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };
enum class Comparison : uint32_t { Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6, GreaterEqual = 7, Always = 8 };
enum class StencilOp : uint32_t { Keep = 1, Zero = 2, Replace = 3, IncrSat = 4, DecrSat = 5, Invert = 6, Incr = 7, Decr = 8 };
enum class FillMode : uint32_t { Wireframe = 2, Solid = 3 };
enum class CullMode : uint32_t { None = 1, Front = 2, Back = 3 };
enum class AddressMode : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4 };
// Filter bits as the platform packs them: mip 0x1, mag 0x4, min 0x10 (each
// set = linear), 0x55 anisotropic.
enum class Filter : uint32_t { MinMagMipPoint = 0, MinMagMipLinear = 0x15, Anisotropic = 0x55 };
inline constexpr Filter MakeFilter(bool minLinear, bool magLinear, bool mipLinear) {
  return static_cast<Filter>((minLinear ? 0x10u : 0u) | (magLinear ? 0x4u : 0u) | (mipLinear ? 0x1u : 0u));
}

enum class Usage : uint32_t { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };
enum BindFlags : uint32_t { BindVertexBuffer = 0x1, BindConstantBuffer = 0x4, BindShaderResource = 0x8, BindRenderTarget = 0x20, BindDepthStencil = 0x40 };
enum CpuAccess : uint32_t { CpuWrite = 0x10000, CpuRead = 0x20000 };
enum class MapMode : uint32_t { Read = 1, Write = 2, WriteDiscard = 4, WriteNoOverwrite = 5 };
enum ClearFlags : uint32_t { ClearDepth = 0x1, ClearStencil = 0x2 };

// --- Descriptions ---
struct BufferDesc {
  uint32_t byteWidth = 0;
  Usage usage = Usage::Default;
  uint32_t bindFlags = 0;
  uint32_t cpuAccess = 0;
};

struct TextureDesc {
  uint32_t width = 0, height = 0;
  uint32_t mipLevels = 1;        // 0: the full chain
  Format format = Format::RGBA8Unorm;
  uint32_t sampleCount = 1;
  Usage usage = Usage::Default;
  uint32_t bindFlags = BindShaderResource;
  uint32_t cpuAccess = 0;
  bool generateMips = false;
};

struct SubresourceData {
  const void* data = nullptr;
  uint32_t rowPitch = 0;
};

struct RenderTargetBlend {
  bool enable = false;
  Blend srcColor = Blend::One, dstColor = Blend::Zero;
  BlendOp colorOp = BlendOp::Add;
  Blend srcAlpha = Blend::One, dstAlpha = Blend::Zero;
  BlendOp alphaOp = BlendOp::Add;
  uint8_t writeMask = 0xF;       // bit 0 red, 1 green, 2 blue, 3 alpha
};
struct BlendDesc {
  bool alphaToCoverage = false;
  bool independentBlend = false;
  RenderTargetBlend target[8];
};

struct StencilFace {
  StencilOp fail = StencilOp::Keep, depthFail = StencilOp::Keep, pass = StencilOp::Keep;
  Comparison func = Comparison::Always;
};
struct DepthStencilDesc {
  bool depthEnable = true;
  bool depthWrite = true;
  Comparison depthFunc = Comparison::Less;
  bool stencilEnable = false;
  uint8_t stencilReadMask = 0xFF, stencilWriteMask = 0xFF;
  StencilFace front, back;
};

struct RasterizerDesc {
  FillMode fill = FillMode::Solid;
  CullMode cull = CullMode::Back;
  bool frontCounterClockwise = false;
  int32_t depthBias = 0;
  float depthBiasClamp = 0.0f, slopeScaledDepthBias = 0.0f;
  bool depthClip = true;
  bool scissor = false;
  bool multisample = false;
  bool antialiasedLines = false;
};

struct SamplerDesc {
  Filter filter = Filter::MinMagMipLinear;
  AddressMode u = AddressMode::Clamp, v = AddressMode::Clamp, w = AddressMode::Clamp;
  float mipBias = 0.0f;
  uint32_t maxAnisotropy = 1;
  Comparison comparison = Comparison::Never;
  float border[4] = {0, 0, 0, 0};
  float minLod = 0.0f, maxLod = 3.402823466e+38f;
};

// One vertex attribute: the semantic names the built-in shaders use
// ("POSITION", "COLOR", "NORMAL", "TEXCOORD", ...).
struct InputElement {
  const char* semantic = nullptr;
  uint32_t semanticIndex = 0;
  Format format = Format::Unknown;
  uint32_t offset = 0;
};

struct Viewport {
  float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct MappedResource {
  void* data = nullptr;
  uint32_t rowPitch = 0;
};

// A shader's source for this backend: GLSL text (the GL backend) with the
// names the built-in constant blocks and samplers bind by.
//
// GLSL conventions of the GL backend (`gpu_builtin_shaders.h` follows them):
// - Vertex shaders write gl_Position in the platform's clip space (y up,
//   depth 0..1); the backend appends the y-flip and depth remap itself.
// - A uniform block whose name ends in "_b<N>" is constant-buffer slot N of
//   the stage that uses it (VSSetConstantBuffers / PSSetConstantBuffers);
//   blocks are std140. Slots 0..13 per stage.
// - A sampler uniform whose name ends in "_t<N>" reads shader-resource and
//   sampler slot N; any other sampler uniform reads slot 0.
// - Vertex attributes are named by semantic: "POSITION" (index 0) or
//   "TEXCOORD1" (semantic followed by its index); "TEXCOORD0" also matches
//   index 0.
// - The text may start with "#version"; without one, "#version 330 core" is
//   put in front.
struct ShaderSource {
  const char* text = nullptr;
  size_t length = 0;
};

// --- Objects ---
// Every object is reference-counted; Release() drops one reference.
class Object {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;
 protected:
  virtual ~Object() = default;
};
class Buffer : public Object { public: virtual const BufferDesc& Desc() const = 0; };
class Texture2D : public Object { public: virtual const TextureDesc& Desc() const = 0; };
class ShaderResourceView : public Object {};
class RenderTargetView : public Object {};
class DepthStencilView : public Object {};
class BlendState : public Object {};
class DepthStencilState : public Object {};
class RasterizerState : public Object {};
class SamplerState : public Object {};
class VertexShader : public Object {};
class PixelShader : public Object {};
class InputLayout : public Object {};

enum class FeatureLevel : uint32_t { L9_1 = 0x9100, L9_2 = 0x9200, L9_3 = 0x9300, L10_0 = 0xa000, L10_1 = 0xa100, L11_0 = 0xb000, L11_1 = 0xb100 };

struct AdapterInfo {
  char description[128] = {};    // the GL backend: GL_RENDERER
  char vendor[64] = {};          // the GL backend: GL_VENDOR
  uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
  uint64_t dedicatedVideoMemory = 0, dedicatedSystemMemory = 0, sharedSystemMemory = 0;
};

// The window's presentation chain.
class SwapChain : public Object {
 public:
  virtual Result GetBuffer(Texture2D** backBuffer) = 0;
  virtual Result ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format) = 0;
  virtual Result SetFullscreenState(bool fullscreen) = 0;
  virtual Result Present(uint32_t syncInterval) = 0;
};

// The device and its immediate context in one object.
class Device : public Object {
 public:
  virtual FeatureLevel Level() const = 0;
  virtual const AdapterInfo& Adapter() const = 0;
  // The desktop size of the first output, or false when there is none.
  virtual bool OutputSize(int32_t* width, int32_t* height) const = 0;
  virtual Result CreateSwapChain(void* window, uint32_t width, uint32_t height, Format format, bool windowed, SwapChain** out) = 0;
  virtual Result CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels) = 0;
  virtual Result GetDeviceRemovedReason() = 0;

  // Descriptions are validated: an unknown enumeration value, a zero size or
  // a combination the platform refuses gives kInvalidArg and no object.
  // `initial` (optional) holds one entry per mip level.
  virtual Result CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** out) = 0;
  virtual Result CreateTexture2D(const TextureDesc& desc, const SubresourceData* initial, Texture2D** out) = 0;
  virtual Result CreateShaderResourceView(Texture2D* texture, ShaderResourceView** out) = 0;
  virtual Result CreateRenderTargetView(Texture2D* texture, RenderTargetView** out) = 0;
  virtual Result CreateDepthStencilView(Texture2D* texture, DepthStencilView** out) = 0;
  virtual Result CreateBlendState(const BlendDesc& desc, BlendState** out) = 0;
  virtual Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** out) = 0;
  virtual Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** out) = 0;
  virtual Result CreateSamplerState(const SamplerDesc& desc, SamplerState** out) = 0;
  virtual Result CreateVertexShader(const ShaderSource& source, VertexShader** out) = 0;
  virtual Result CreatePixelShader(const ShaderSource& source, PixelShader** out) = 0;
  virtual Result CreateInputLayout(const InputElement* elements, uint32_t count, VertexShader* against, InputLayout** out) = 0;

  // --- Immediate context ---
  // The context holds a reference to every object bound to it. Calls with an
  // out-of-range slot, enumeration or rectangle are dropped; a Draw without
  // shaders, input layout, vertex buffer or target, or reading past the end
  // of the vertex buffer, draws nothing. Map gives kInvalidArg for a mode
  // the resource's usage does not allow (dynamic: WriteDiscard and
  // WriteNoOverwrite; staging: Read and Write); MapTexture maps mip 0.
  virtual void IASetVertexBuffer(Buffer* buffer, uint32_t stride, uint32_t offset) = 0;
  virtual void IASetInputLayout(InputLayout* layout) = 0;
  virtual void IASetPrimitiveTopology(Topology topology) = 0;
  virtual void VSSetShader(VertexShader* shader) = 0;
  virtual void PSSetShader(PixelShader* shader) = 0;
  virtual void VSSetConstantBuffers(uint32_t slot, uint32_t count, Buffer* const* buffers) = 0;
  virtual void PSSetConstantBuffers(uint32_t slot, uint32_t count, Buffer* const* buffers) = 0;
  virtual void PSSetShaderResources(uint32_t slot, uint32_t count, ShaderResourceView* const* views) = 0;
  virtual void PSSetSamplers(uint32_t slot, uint32_t count, SamplerState* const* samplers) = 0;
  virtual void OMSetRenderTargets(uint32_t count, RenderTargetView* const* targets, DepthStencilView* depth) = 0;
  virtual void OMSetBlendState(BlendState* state, const float factor[4], uint32_t sampleMask) = 0;
  virtual void OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) = 0;
  virtual void RSSetState(RasterizerState* state) = 0;
  virtual void RSSetViewports(uint32_t count, const Viewport* viewports) = 0;
  virtual void RSSetScissorRects(uint32_t count, const Rect* rects) = 0;
  virtual void Draw(uint32_t vertexCount, uint32_t startVertex) = 0;
  virtual void ClearRenderTargetView(RenderTargetView* target, const float rgba[4]) = 0;
  virtual void ClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) = 0;
  virtual Result Map(Buffer* buffer, MapMode mode, MappedResource* out) = 0;
  virtual void Unmap(Buffer* buffer) = 0;
  virtual Result MapTexture(Texture2D* staging, MapMode mode, MappedResource* out) = 0;
  virtual void UnmapTexture(Texture2D* staging) = 0;
  virtual void UpdateSubresource(Buffer* buffer, const void* data, uint32_t bytes) = 0;
  virtual void UpdateTexture(Texture2D* texture, uint32_t mip, const Rect* area, const void* data, uint32_t rowPitch) = 0;
  virtual void CopyResource(Texture2D* dst, Texture2D* src) = 0;
  virtual void ResolveSubresource(Texture2D* dst, Texture2D* src) = 0;
  virtual void GenerateMips(ShaderResourceView* view) = 0;
  virtual void Flush() = 0;
};

// --- Backends ---
enum class Backend { OpenGL, Recording };

// Creates a device. The OpenGL backend makes an SDL window (hidden when
// `window` is null) with a 3.3 core context; with SDL_VIDEODRIVER=offscreen
// it runs headless on Mesa. The recording backend keeps every call in a log
// and draws nothing.
Result CreateDevice(Backend backend, void* window, Device** out);

}  // namespace gpu
