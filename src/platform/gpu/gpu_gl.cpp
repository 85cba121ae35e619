// The OpenGL 3.3 core backend of the GPU device, over SDL2 and libepoxy.
//
// Sections: Objects, Shaders and programs, Device (creation, state
// application, object creation, context calls, copies), Swap chain.
//
// Conventions kept for the graphics layer: memory row 0 of every texture and
// target is the top row. Every vertex shader gets a tail that negates clip y
// and remaps depth 0..1 to GL's -1..1, so GL's window row 0 is the platform's
// top row: viewports, scissors, texture rows and read-backs pass unchanged,
// the front-face winding is inverted, and only Present flips (blitting the
// back buffer upside down onto the window).
//
// Every binding is checked before it reaches GL, so the driver never sees a
// value it would reject; one GL device exists at a time (its context stays
// current on the main thread).
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/gpu/gpu_internal.h"

namespace gpu::detail {
namespace {

class GLDevice;
GLDevice* g_liveDevice = nullptr;
extern uint32_t g_glErrors;

constexpr GLuint kScratchUnit = kMaxSlots;  // texture unit for uploads and queries
constexpr GLuint kPixelBindingBase = kMaxConstantSlots;  // pixel slot s is UBO binding 14 + s

struct GLFormat {
  GLenum internal = 0, format = 0, type = 0;
};
GLFormat ToGL(Format f) {
  switch (f) {
    case Format::RGBA32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case Format::RGB32Float: return {GL_RGB32F, GL_RGB, GL_FLOAT};
    case Format::RGBA16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case Format::RG32Float: return {GL_RG32F, GL_RG, GL_FLOAT};
    case Format::RGBA8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case Format::R32Float: return {GL_R32F, GL_RED, GL_FLOAT};
    case Format::D24UnormS8Uint: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    case Format::RG8Unorm: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case Format::R16Float: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case Format::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case Format::BC1Unorm: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0};
    case Format::BC2Unorm: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0};
    case Format::BC3Unorm: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0};
    case Format::BGRA8Unorm: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case Format::BGRA4Unorm: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    default: return {};
  }
}

GLenum ToGL(Blend b) {
  switch (b) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case Blend::BlendFactor: return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
  }
  return GL_ZERO;
}
GLenum ToGL(BlendOp op) {
  switch (op) {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}
GLenum ToGL(Comparison c) {
  static const GLenum kMap[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  uint32_t v = static_cast<uint32_t>(c);
  return v <= 8 ? kMap[v] : GL_ALWAYS;
}
GLenum ToGL(StencilOp op) {
  static const GLenum kMap[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  uint32_t v = static_cast<uint32_t>(op);
  return v <= 8 ? kMap[v] : GL_KEEP;
}
GLenum ToGL(AddressMode a) {
  switch (a) {
    case AddressMode::Wrap: return GL_REPEAT;
    case AddressMode::Mirror: return GL_MIRRORED_REPEAT;
    case AddressMode::Clamp: return GL_CLAMP_TO_EDGE;
    case AddressMode::Border: return GL_CLAMP_TO_BORDER;
  }
  return GL_CLAMP_TO_EDGE;
}
GLenum ToGL(Topology t) {
  switch (t) {
    case Topology::PointList: return GL_POINTS;
    case Topology::LineList: return GL_LINES;
    case Topology::LineStrip: return GL_LINE_STRIP;
    case Topology::TriangleList: return GL_TRIANGLES;
    case Topology::TriangleStrip: return GL_TRIANGLE_STRIP;
  }
  return GL_POINTS;
}

struct VertexAttribFormat {
  GLint size = 0;
  GLenum type = 0;
  GLboolean normalized = GL_FALSE;
  uint32_t bytes = 0;
};
VertexAttribFormat AttribFormat(Format f) {
  switch (f) {
    case Format::RGBA32Float: return {4, GL_FLOAT, GL_FALSE, 16};
    case Format::RGB32Float: return {3, GL_FLOAT, GL_FALSE, 12};
    case Format::RG32Float: return {2, GL_FLOAT, GL_FALSE, 8};
    case Format::R32Float: return {1, GL_FLOAT, GL_FALSE, 4};
    case Format::RGBA16Float: return {4, GL_HALF_FLOAT, GL_FALSE, 8};
    case Format::R16Float: return {1, GL_HALF_FLOAT, GL_FALSE, 2};
    case Format::RGBA8Unorm: return {4, GL_UNSIGNED_BYTE, GL_TRUE, 4};
    // Shader inputs are floats here, so the bytes arrive as 0..255.
    case Format::RGBA8Uint: return {4, GL_UNSIGNED_BYTE, GL_FALSE, 4};
    case Format::BGRA8Unorm: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4};
    case Format::RG8Unorm: return {2, GL_UNSIGNED_BYTE, GL_TRUE, 2};
    case Format::R8Unorm: return {1, GL_UNSIGNED_BYTE, GL_TRUE, 1};
    default: return {};
  }
}

// The number after `marker` at the end of `name` ("Block_b2" -> 2), or -1.
int TrailingSlot(std::string name, const char* marker) {
  size_t bracket = name.find('[');
  if (bracket != std::string::npos) name.resize(bracket);
  size_t at = name.rfind(marker);
  if (at == std::string::npos) return -1;
  const char* digits = name.c_str() + at + std::strlen(marker);
  if (!*digits || std::strlen(digits) > 3) return -1;
  for (const char* p = digits; *p; ++p)
    if (*p < '0' || *p > '9') return -1;
  return std::atoi(digits);
}

// ---------------------------------------------------------------------------
// --- Objects ---

// Every object is tracked by its device, so that the device's teardown can
// free the GL names of objects that outlive it (they then only free memory).
struct Tracked {
  GLDevice* dev = nullptr;
  uint64_t serial = 0;
  virtual void FreeGL() {}
  virtual ~Tracked() = default;
};

void Untrack(GLDevice* dev, Tracked* object);

template <class I>
class Ref : public I, public Tracked {
 public:
  void AddRef() override { ++refs_; }
  void Release() override {
    if (--refs_ > 0) return;
    if (dev) {
      FreeGL();
      Untrack(dev, this);
    }
    delete this;
  }
  int Refs() const { return refs_; }

 private:
  int refs_ = 1;
};

class GLBuffer final : public Ref<Buffer> {
 public:
  const BufferDesc& Desc() const override { return desc; }
  void FreeGL() override {
    if (name) glDeleteBuffers(1, &name);
    name = 0;
  }
  BufferDesc desc;
  GLuint name = 0;
  std::vector<uint8_t> cpu;  // staging memory
  bool mapped = false;
};

class GLTexture final : public Ref<Texture2D> {
 public:
  const TextureDesc& Desc() const override { return desc; }
  void FreeGL() override {
    if (name) glDeleteTextures(1, &name);
    name = 0;
  }
  TextureDesc desc;  // mipLevels resolved
  GLuint name = 0;
  GLenum target = GL_TEXTURE_2D;
  std::vector<uint8_t> cpu;  // staging memory, or a dynamic texture's mapped copy (mip 0)
  bool mapped = false;
};

template <class I>
class GLView final : public Ref<I> {
 public:
  explicit GLView(GLTexture* t) : tex(t) { tex->AddRef(); }
  ~GLView() override { tex->Release(); }
  GLTexture* tex;
};
using GLSRV = GLView<ShaderResourceView>;
using GLRTV = GLView<RenderTargetView>;
using GLDSV = GLView<DepthStencilView>;

template <class I, class D>
class GLState final : public Ref<I> {
 public:
  explicit GLState(const D& d) : desc(d) {}
  D desc;
};
using GLBlend = GLState<BlendState, BlendDesc>;
using GLDepthStencil = GLState<DepthStencilState, DepthStencilDesc>;
using GLRaster = GLState<RasterizerState, RasterizerDesc>;

class GLSampler final : public Ref<SamplerState> {
 public:
  void FreeGL() override {
    if (name) glDeleteSamplers(1, &name);
    name = 0;
  }
  SamplerDesc desc;
  GLuint name = 0;
};

struct Attribute {
  std::string name;
  GLint location = -1;
};

void ForgetShader(GLDevice* dev, uint64_t serial);

template <class I>
class GLShader final : public Ref<I> {
 public:
  void FreeGL() override {
    ForgetShader(this->dev, this->serial);
    if (name) glDeleteShader(name);
    name = 0;
  }
  GLuint name = 0;
  std::vector<Attribute> attributes;  // vertex shaders: active inputs
};
using GLVertexShader = GLShader<VertexShader>;
using GLPixelShader = GLShader<PixelShader>;

struct LayoutElement {
  std::string semantic;
  uint32_t index = 0;
  Format format = Format::Unknown;
  uint32_t offset = 0;
};

class GLLayout final : public Ref<InputLayout> {
 public:
  void FreeGL() override {
    if (vao) glDeleteVertexArrays(1, &vao);
    vao = 0;
  }
  std::vector<LayoutElement> elements;
  uint32_t bytesPerVertex = 0;  // end of the furthest element
  GLuint vao = 0;
  // What the VAO's pointers were last set up for.
  uint64_t setProgram = 0, setBuffer = 0;
  uint32_t setStride = ~0u, setOffset = ~0u;
  std::vector<GLint> enabled;
};

class GLSwapChain;

// A linked vertex + pixel shader pair.
struct Program {
  GLuint name = 0;
  uint64_t serial = 0;
  bool ok = false;
  std::vector<Attribute> attributes;
  struct Block {
    GLuint binding;
    GLint bytes;
  };
  std::vector<Block> blocks;
};

// ---------------------------------------------------------------------------
// --- Device ---

class GLDevice final : public Device {
 public:
  ~GLDevice() override;
  Result Init(void* window);

  void AddRef() override { ++refs_; }
  void Release() override {
    if (--refs_ == 0) delete this;
  }

  FeatureLevel Level() const override { return FeatureLevel::L11_0; }
  const AdapterInfo& Adapter() const override { return adapter_; }
  bool OutputSize(int32_t* width, int32_t* height) const override;
  Result CreateSwapChain(void* window, uint32_t width, uint32_t height, Format format, bool windowed, SwapChain** out) override;
  Result CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels) override;
  Result GetDeviceRemovedReason() override { return kOk; }

  Result CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** out) override;
  Result CreateTexture2D(const TextureDesc& desc, const SubresourceData* initial, Texture2D** out) override;
  Result CreateShaderResourceView(Texture2D* texture, ShaderResourceView** out) override;
  Result CreateRenderTargetView(Texture2D* texture, RenderTargetView** out) override;
  Result CreateDepthStencilView(Texture2D* texture, DepthStencilView** out) override;
  Result CreateBlendState(const BlendDesc& desc, BlendState** out) override;
  Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** out) override;
  Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** out) override;
  Result CreateSamplerState(const SamplerDesc& desc, SamplerState** out) override;
  Result CreateVertexShader(const ShaderSource& source, VertexShader** out) override;
  Result CreatePixelShader(const ShaderSource& source, PixelShader** out) override;
  Result CreateInputLayout(const InputElement* elements, uint32_t count, VertexShader* against, InputLayout** out) override;

  void IASetVertexBuffer(Buffer* buffer, uint32_t stride, uint32_t offset) override;
  void IASetInputLayout(InputLayout* layout) override { Assign(layout_, Own<GLLayout>(layout)); }
  void IASetPrimitiveTopology(Topology topology) override {
    if (ValidTopology(topology)) topology_ = topology;
  }
  void VSSetShader(VertexShader* shader) override { Assign(vs_, Own<GLVertexShader>(shader)); }
  void PSSetShader(PixelShader* shader) override { Assign(ps_, Own<GLPixelShader>(shader)); }
  void VSSetConstantBuffers(uint32_t slot, uint32_t count, Buffer* const* buffers) override { SetConstantBuffers(0, slot, count, buffers); }
  void PSSetConstantBuffers(uint32_t slot, uint32_t count, Buffer* const* buffers) override {
    SetConstantBuffers(kPixelBindingBase, slot, count, buffers);
  }
  void PSSetShaderResources(uint32_t slot, uint32_t count, ShaderResourceView* const* views) override;
  void PSSetSamplers(uint32_t slot, uint32_t count, SamplerState* const* samplers) override;
  void OMSetRenderTargets(uint32_t count, RenderTargetView* const* targets, DepthStencilView* depth) override;
  void OMSetBlendState(BlendState* state, const float factor[4], uint32_t sampleMask) override;
  void OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) override;
  void RSSetState(RasterizerState* state) override {
    Assign(raster_, Own<GLRaster>(state));
    ApplyRaster();
  }
  void RSSetViewports(uint32_t count, const Viewport* viewports) override;
  void RSSetScissorRects(uint32_t count, const Rect* rects) override;
  void Draw(uint32_t vertexCount, uint32_t startVertex) override;
  void ClearRenderTargetView(RenderTargetView* target, const float rgba[4]) override;
  void ClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) override;
  Result Map(Buffer* buffer, MapMode mode, MappedResource* out) override;
  void Unmap(Buffer* buffer) override;
  Result MapTexture(Texture2D* staging, MapMode mode, MappedResource* out) override;
  void UnmapTexture(Texture2D* staging) override;
  void UpdateSubresource(Buffer* buffer, const void* data, uint32_t bytes) override;
  void UpdateTexture(Texture2D* texture, uint32_t mip, const Rect* area, const void* data, uint32_t rowPitch) override;
  void CopyResource(Texture2D* dst, Texture2D* src) override;
  void ResolveSubresource(Texture2D* dst, Texture2D* src) override;
  void GenerateMips(ShaderResourceView* view) override;
  void Flush() override { glFlush(); }

  // Used by objects and the swap chain.
  void Track(Tracked* t) {
    t->dev = this;
    t->serial = ++serials_;
    live_.insert(t);
  }
  void Untrack(Tracked* t) { live_.erase(t); }
  void ForgetShader(uint64_t serial);
  Result MakeTexture(const TextureDesc& desc, const SubresourceData* initial, GLTexture** out);
  Result ReallocateTexture(GLTexture* tex, uint32_t width, uint32_t height, Format format);
  void BlitToWindow(GLTexture* back, int windowWidth, int windowHeight);
  SDL_Window* Window() const { return window_; }
  SDL_GLContext Context() const { return context_; }

 private:
  // An interface pointer as this device's object, or null when it belongs to
  // none (or to another device).
  template <class T, class I>
  T* Own(I* object) {
    T* t = static_cast<T*>(object);
    return t && t->dev == this ? t : nullptr;
  }
  template <class T>
  static void Assign(T*& slot, T* value) {
    if (value) value->AddRef();
    if (slot) slot->Release();
    slot = value;
  }
  void SetConstantBuffers(GLuint base, uint32_t slot, uint32_t count, Buffer* const* buffers);
  void BindTextureUnit(uint32_t unit);
  void ApplyBlend();
  void ApplyDepthStencil();
  void ApplyRaster();
  void ApplyViewport();
  void RestoreAfterUtility();
  bool PrepareFramebuffer();
  Program* GetProgram();
  void SetupVertexArray(Program* program);
  void UploadMip(GLTexture* tex, uint32_t mip, const Rect& r, const void* data, uint32_t rowPitch);
  void ReadMip(GLTexture* tex, uint32_t mip, void* data);
  void Blit(GLTexture* dst, GLTexture* src, uint32_t mip);
  static void Attach(GLenum target, GLTexture* tex, uint32_t mip);
  void CheckErrors(const char* what);

  int refs_ = 1;
  uint64_t serials_ = 0;
  std::unordered_set<Tracked*> live_;
  SDL_Window* window_ = nullptr;
  bool ownsWindow_ = false;
  SDL_GLContext context_ = nullptr;
  bool sdlVideo_ = false;
  bool glReady_ = false;
  AdapterInfo adapter_;
  bool separable_ = false;
  bool perTargetBlend_ = false, anisotropy_ = false, floatViewports_ = false;
  float maxAnisotropy_ = 1.0f;
  GLint maxSamples_ = 1;

  GLuint drawFbo_ = 0, clearFbo_ = 0, depthClearFbo_ = 0, readFbo_ = 0, writeFbo_ = 0;
  GLuint nullTexture_ = 0, nullBuffer_ = 0, defaultSampler_ = 0;
  static constexpr uint32_t kNullBufferBytes = 65536;
  uint64_t clearAttached_ = 0, depthClearAttached_ = 0;

  std::map<std::pair<uint64_t, uint64_t>, Program> programs_;
  uint64_t programSerials_ = 0;
  GLuint currentProgram_ = 0;

  // Bound objects (each holds a reference).
  GLBuffer* vb_ = nullptr;
  uint32_t vbStride_ = 0, vbOffset_ = 0;
  GLLayout* layout_ = nullptr;
  Topology topology_ = Topology::TriangleList;
  GLVertexShader* vs_ = nullptr;
  GLPixelShader* ps_ = nullptr;
  GLBuffer* cb_[2 * kMaxConstantSlots] = {};
  GLSRV* srv_[kMaxSlots] = {};
  GLSampler* samplers_[kMaxSlots] = {};
  GLRTV* rtv_[kMaxRenderTargets] = {};
  GLDSV* dsv_ = nullptr;
  bool fboDirty_ = true, fboComplete_ = false;
  GLBlend* blend_ = nullptr;
  float blendFactor_[4] = {0, 0, 0, 0};
  uint32_t sampleMask_ = 0xFFFFFFFF;
  GLDepthStencil* depthStencil_ = nullptr;
  uint32_t stencilRef_ = 0;
  GLRaster* raster_ = nullptr;
  Viewport viewport_;
  Rect scissor_;
};

void Untrack(GLDevice* dev, Tracked* object) { dev->Untrack(object); }
void ForgetShader(GLDevice* dev, uint64_t serial) { dev->ForgetShader(serial); }

// ---------------------------------------------------------------------------
// --- Swap chain ---

class GLSwapChain final : public Ref<SwapChain> {
 public:
  ~GLSwapChain() override {
    if (back) back->Release();
  }
  Result GetBuffer(Texture2D** out) override {
    if (!out) return kInvalidArg;
    if (!dev) return kDeviceRemoved;
    back->AddRef();
    *out = back;
    return kOk;
  }
  Result ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format) override {
    if (!dev) return kDeviceRemoved;
    // Like the platform: every outside reference to the back buffer must be gone.
    if (back->Refs() > 1) return kInvalidCall;
    if (format == Format::Unknown) format = back->desc.format;
    if (format != Format::RGBA8Unorm && format != Format::BGRA8Unorm) return kInvalidArg;
    if (width == 0 || height == 0) {
      int w = 0, h = 0;
      SDL_GL_GetDrawableSize(window, &w, &h);
      if (width == 0) width = w > 0 ? w : 1;
      if (height == 0) height = h > 0 ? h : 1;
    }
    return dev->ReallocateTexture(back, width, height, format);
  }
  Result SetFullscreenState(bool fullscreen) override {
    return SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0 ? kOk : kNotCurrentlyAvailable;
  }
  Result Present(uint32_t syncInterval) override {
    if (!dev) return kDeviceRemoved;
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) return kStatusOccluded;
    int interval = syncInterval > 0 ? 1 : 0;
    if (interval != swapInterval) {
      SDL_GL_SetSwapInterval(interval);
      swapInterval = interval;
    }
    if (SDL_GL_GetCurrentWindow() != window) SDL_GL_MakeCurrent(window, dev->Context());
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    dev->BlitToWindow(back, w, h);
    SDL_GL_SwapWindow(window);
    return kOk;
  }
  SDL_Window* window = nullptr;
  GLTexture* back = nullptr;
  int swapInterval = -1;
};

// ---------------------------------------------------------------------------
// --- Device: creation and teardown ---

Result GLDevice::Init(void* window) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "gpu: SDL video start failed: %s\n", SDL_GetError());
    return kFail;
  }
  sdlVideo_ = true;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  window_ = static_cast<SDL_Window*>(window);
  if (!window_) {
    window_ = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ownsWindow_ = window_ != nullptr;
  }
  if (!window_) {
    std::fprintf(stderr, "gpu: window creation failed: %s\n", SDL_GetError());
    return kFail;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    std::fprintf(stderr, "gpu: OpenGL 3.3 core context creation failed: %s\n", SDL_GetError());
    return kNotCurrentlyAvailable;
  }
  SDL_GL_MakeCurrent(window_, context_);
  int version = epoxy_gl_version();
  if (version < 33 || !epoxy_is_desktop_gl()) {
    std::fprintf(stderr, "gpu: OpenGL %d.%d is below 3.3\n", version / 10, version % 10);
    return kNotCurrentlyAvailable;
  }
  auto text = [](GLenum what) {
    const GLubyte* s = glGetString(what);
    return s ? reinterpret_cast<const char*>(s) : "";
  };
  std::snprintf(adapter_.description, sizeof adapter_.description, "%s", text(GL_RENDERER));
  std::snprintf(adapter_.vendor, sizeof adapter_.vendor, "%s", text(GL_VENDOR));
  const std::string vendor = adapter_.vendor;
  if (vendor.find("NVIDIA") != std::string::npos) adapter_.vendorId = 0x10DE;
  else if (vendor.find("AMD") != std::string::npos || vendor.find("ATI") != std::string::npos) adapter_.vendorId = 0x1002;
  else if (vendor.find("Intel") != std::string::npos) adapter_.vendorId = 0x8086;

  perTargetBlend_ = version >= 40 || epoxy_has_gl_extension("GL_ARB_draw_buffers_blend");
  separable_ = version >= 41 || epoxy_has_gl_extension("GL_ARB_separate_shader_objects");
  floatViewports_ = version >= 41 || epoxy_has_gl_extension("GL_ARB_viewport_array");
  anisotropy_ = version >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  if (anisotropy_) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy_);
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);

  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLuint fbos[5];
  glGenFramebuffers(5, fbos);
  drawFbo_ = fbos[0];
  clearFbo_ = fbos[1];
  depthClearFbo_ = fbos[2];
  readFbo_ = fbos[3];
  writeFbo_ = fbos[4];
  glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);

  // What an empty slot reads on the platform: transparent black texels,
  // zero constants and a linear clamping sampler.
  const uint8_t black[4] = {0, 0, 0, 0};
  glGenTextures(1, &nullTexture_);
  glActiveTexture(GL_TEXTURE0 + kScratchUnit);
  glBindTexture(GL_TEXTURE_2D, nullTexture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  std::vector<uint8_t> zeros(kNullBufferBytes, 0);
  glGenBuffers(1, &nullBuffer_);
  glBindBuffer(GL_UNIFORM_BUFFER, nullBuffer_);
  glBufferData(GL_UNIFORM_BUFFER, kNullBufferBytes, zeros.data(), GL_STATIC_DRAW);
  for (GLuint b = 0; b < 2 * kMaxConstantSlots; ++b) glBindBufferBase(GL_UNIFORM_BUFFER, b, nullBuffer_);
  glGenSamplers(1, &defaultSampler_);
  glSamplerParameteri(defaultSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glSamplerParameteri(defaultSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    glSamplerParameteri(defaultSampler_, wrap, GL_CLAMP_TO_EDGE);
  for (uint32_t unit = 0; unit < kMaxSlots; ++unit) BindTextureUnit(unit);
  ApplyBlend();
  ApplyDepthStencil();
  ApplyRaster();
  ApplyViewport();
  CheckErrors("device start-up");
  glReady_ = true;
  return kOk;
}

GLDevice::~GLDevice() {
  if (context_ && !glReady_) SDL_GL_DeleteContext(context_);
  if (context_ && glReady_) {
    SDL_GL_MakeCurrent(window_, context_);
    IASetVertexBuffer(nullptr, 0, 0);
    IASetInputLayout(nullptr);
    VSSetShader(nullptr);
    PSSetShader(nullptr);
    for (auto*& b : cb_) Assign(b, static_cast<GLBuffer*>(nullptr));
    for (auto*& v : srv_) Assign(v, static_cast<GLSRV*>(nullptr));
    for (auto*& s : samplers_) Assign(s, static_cast<GLSampler*>(nullptr));
    for (auto*& r : rtv_) Assign(r, static_cast<GLRTV*>(nullptr));
    Assign(dsv_, static_cast<GLDSV*>(nullptr));
    Assign(blend_, static_cast<GLBlend*>(nullptr));
    Assign(depthStencil_, static_cast<GLDepthStencil*>(nullptr));
    Assign(raster_, static_cast<GLRaster*>(nullptr));
    // Objects the caller still holds lose their GL names now.
    for (Tracked* t : live_) {
      t->FreeGL();
      t->dev = nullptr;
    }
    live_.clear();
    for (auto& [key, program] : programs_)
      if (program.name) glDeleteProgram(program.name);
    GLuint fbos[5] = {drawFbo_, clearFbo_, depthClearFbo_, readFbo_, writeFbo_};
    glDeleteFramebuffers(5, fbos);
    glDeleteTextures(1, &nullTexture_);
    glDeleteBuffers(1, &nullBuffer_);
    glDeleteSamplers(1, &defaultSampler_);
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
  }
  if (ownsWindow_) SDL_DestroyWindow(window_);
  if (sdlVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (g_liveDevice == this) g_liveDevice = nullptr;
}

uint32_t g_glErrors = 0;

void GLDevice::CheckErrors(const char* what) {
#ifndef NDEBUG
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    std::fprintf(stderr, "gpu: GL error 0x%x after %s\n", e, what);
    ++g_glErrors;
  }
#else
  (void)what;
#endif
}

bool GLDevice::OutputSize(int32_t* width, int32_t* height) const {
  SDL_DisplayMode mode;
  if (SDL_GetNumVideoDisplays() < 1 || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  if (width) *width = mode.w;
  if (height) *height = mode.h;
  return true;
}

Result GLDevice::CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels) {
  if (!levels) return kInvalidArg;
  *levels = 0;
  FormatInfo f = GetFormatInfo(format);
  if (!f.known) return kInvalidArg;
  if (sampleCount == 0 || (sampleCount & (sampleCount - 1))) return kOk;
  if (sampleCount == 1 || ((f.renderable || f.depth) && static_cast<GLint>(sampleCount) <= maxSamples_)) *levels = 1;
  return kOk;
}

// ---------------------------------------------------------------------------
// --- Device: state application ---

void GLDevice::ApplyBlend() {
  static const BlendDesc kDefault;
  const BlendDesc& d = blend_ ? blend_->desc : kDefault;
  if (d.alphaToCoverage) glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  else glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  auto mask = [](uint8_t m) { return std::array<GLboolean, 4>{GLboolean(m & 1), GLboolean((m >> 1) & 1), GLboolean((m >> 2) & 1), GLboolean((m >> 3) & 1)}; };
  if (!d.independentBlend) {
    const RenderTargetBlend& t = d.target[0];
    if (t.enable) {
      glEnable(GL_BLEND);
      glBlendFuncSeparate(ToGL(t.srcColor), ToGL(t.dstColor), ToGL(t.srcAlpha), ToGL(t.dstAlpha));
      glBlendEquationSeparate(ToGL(t.colorOp), ToGL(t.alphaOp));
    } else {
      glDisable(GL_BLEND);
    }
    auto m = mask(t.writeMask);
    glColorMask(m[0], m[1], m[2], m[3]);
  } else {
    for (GLuint i = 0; i < kMaxRenderTargets; ++i) {
      const RenderTargetBlend& t = d.target[i];
      const RenderTargetBlend& f = perTargetBlend_ ? t : d.target[0];
      if (t.enable) {
        glEnablei(GL_BLEND, i);
        if (perTargetBlend_) {
          glBlendFuncSeparatei(i, ToGL(f.srcColor), ToGL(f.dstColor), ToGL(f.srcAlpha), ToGL(f.dstAlpha));
          glBlendEquationSeparatei(i, ToGL(f.colorOp), ToGL(f.alphaOp));
        } else if (d.target[0].enable) {
          glBlendFuncSeparate(ToGL(f.srcColor), ToGL(f.dstColor), ToGL(f.srcAlpha), ToGL(f.dstAlpha));
          glBlendEquationSeparate(ToGL(f.colorOp), ToGL(f.alphaOp));
        }
      } else {
        glDisablei(GL_BLEND, i);
      }
      auto m = mask(t.writeMask);
      glColorMaski(i, m[0], m[1], m[2], m[3]);
    }
  }
  glBlendColor(blendFactor_[0], blendFactor_[1], blendFactor_[2], blendFactor_[3]);
  if (sampleMask_ != 0xFFFFFFFF) {
    glEnable(GL_SAMPLE_MASK);
    glSampleMaski(0, sampleMask_);
  } else {
    glDisable(GL_SAMPLE_MASK);
  }
}

void GLDevice::ApplyDepthStencil() {
  static const DepthStencilDesc kDefault;
  const DepthStencilDesc& d = depthStencil_ ? depthStencil_->desc : kDefault;
  if (d.depthEnable) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(ToGL(d.depthFunc));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(d.depthEnable && d.depthWrite ? GL_TRUE : GL_FALSE);
  if (d.stencilEnable) {
    glEnable(GL_STENCIL_TEST);
    GLint ref = static_cast<GLint>(stencilRef_ & 0xFF);
    glStencilFuncSeparate(GL_FRONT, ToGL(d.front.func), ref, d.stencilReadMask);
    glStencilFuncSeparate(GL_BACK, ToGL(d.back.func), ref, d.stencilReadMask);
    glStencilOpSeparate(GL_FRONT, ToGL(d.front.fail), ToGL(d.front.depthFail), ToGL(d.front.pass));
    glStencilOpSeparate(GL_BACK, ToGL(d.back.fail), ToGL(d.back.depthFail), ToGL(d.back.pass));
    glStencilMask(d.stencilWriteMask);
  } else {
    glDisable(GL_STENCIL_TEST);
    glStencilMask(0xFF);
  }
}

void GLDevice::ApplyRaster() {
  static const RasterizerDesc kDefault;
  const RasterizerDesc& d = raster_ ? raster_->desc : kDefault;
  glPolygonMode(GL_FRONT_AND_BACK, d.fill == FillMode::Wireframe ? GL_LINE : GL_FILL);
  if (d.cull == CullMode::None) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(d.cull == CullMode::Front ? GL_FRONT : GL_BACK);
  }
  // The y-flip mirrors every triangle, so the platform's clockwise is GL's
  // counter-clockwise.
  glFrontFace(d.frontCounterClockwise ? GL_CW : GL_CCW);
  if (d.depthBias != 0 || d.slopeScaledDepthBias != 0.0f) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);
    glPolygonOffset(d.slopeScaledDepthBias, static_cast<float>(d.depthBias));
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
  }
  if (d.depthClip) glDisable(GL_DEPTH_CLAMP);
  else glEnable(GL_DEPTH_CLAMP);
  if (d.scissor) glEnable(GL_SCISSOR_TEST);
  else glDisable(GL_SCISSOR_TEST);
  glScissor(scissor_.left, scissor_.top, std::max(0, scissor_.right - scissor_.left), std::max(0, scissor_.bottom - scissor_.top));
}

void GLDevice::ApplyViewport() {
  const Viewport& v = viewport_;
  if (floatViewports_) {
    glViewportIndexedf(0, v.x, v.y, v.width, v.height);
  } else {
    glViewport(static_cast<GLint>(std::lround(v.x)), static_cast<GLint>(std::lround(v.y)), static_cast<GLsizei>(std::lround(v.width)),
               static_cast<GLsizei>(std::lround(v.height)));
  }
  glDepthRange(v.minDepth, v.maxDepth);
}

// Clears, copies and presents change the framebuffer binding, the masks and
// the scissor test; this puts the pipeline's own values back.
void GLDevice::RestoreAfterUtility() {
  glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
  ApplyBlend();
  ApplyDepthStencil();
  ApplyRaster();
}

void GLDevice::BindTextureUnit(uint32_t unit) {
  glActiveTexture(GL_TEXTURE0 + unit);
  GLSRV* v = srv_[unit];
  if (v && v->tex->name) glBindTexture(v->tex->target, v->tex->name);
  else glBindTexture(GL_TEXTURE_2D, nullTexture_);
  glBindSampler(unit, samplers_[unit] ? samplers_[unit]->name : defaultSampler_);
}

// ---------------------------------------------------------------------------
// --- Device: object creation ---

Result GLDevice::CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  if (Result r = CheckBufferDesc(desc, initial); Failed(r)) return r;
  auto* b = new GLBuffer;
  Track(b);
  b->desc = desc;
  const void* data = initial ? initial->data : nullptr;
  if (desc.usage == Usage::Staging) {
    b->cpu.assign(desc.byteWidth, 0);
    if (data) std::memcpy(b->cpu.data(), data, desc.byteWidth);
  } else {
    std::vector<uint8_t> zeros;
    if (!data) {
      zeros.assign(desc.byteWidth, 0);
      data = zeros.data();
    }
    glGenBuffers(1, &b->name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
    glBufferData(GL_COPY_WRITE_BUFFER, desc.byteWidth, data, desc.usage == Usage::Dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    if (glGetError() == GL_OUT_OF_MEMORY) {
      b->Release();
      return kOutOfMemory;
    }
  }
  *out = b;
  return kOk;
}

Result GLDevice::CreateTexture2D(const TextureDesc& desc, const SubresourceData* initial, Texture2D** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  TextureDesc resolved;
  if (Result r = CheckTextureDesc(desc, initial, &resolved); Failed(r)) return r;
  GLTexture* t = nullptr;
  if (Result r = MakeTexture(resolved, initial, &t); Failed(r)) return r;
  *out = t;
  return kOk;
}

Result GLDevice::MakeTexture(const TextureDesc& desc, const SubresourceData* initial, GLTexture** out) {
  auto* t = new GLTexture;
  Track(t);
  t->desc = desc;
  FormatInfo f = GetFormatInfo(desc.format);
  if (desc.usage == Usage::Staging) {
    t->cpu.assign(static_cast<size_t>(RowBytes(desc, 0)) * RowCount(desc, 0), 0);
    if (initial && initial[0].data) {
      uint32_t row = RowBytes(desc, 0), pitch = initial[0].rowPitch ? initial[0].rowPitch : row;
      for (uint32_t y = 0; y < RowCount(desc, 0); ++y)
        std::memcpy(t->cpu.data() + y * row, static_cast<const uint8_t*>(initial[0].data) + static_cast<size_t>(y) * pitch, row);
    }
    *out = t;
    return kOk;
  }
  GLFormat g = ToGL(desc.format);
  glGenTextures(1, &t->name);
  glActiveTexture(GL_TEXTURE0 + kScratchUnit);
  if (desc.sampleCount > 1) {
    t->target = GL_TEXTURE_2D_MULTISAMPLE;
    glBindTexture(t->target, t->name);
    glTexImage2DMultisample(t->target, desc.sampleCount, g.internal, desc.width, desc.height, GL_TRUE);
  } else {
    glBindTexture(GL_TEXTURE_2D, t->name);
    // Textures start as zeros, as on the platform, so nothing reads leftovers.
    std::vector<uint8_t> zeros(static_cast<size_t>(RowBytes(desc, 0)) * RowCount(desc, 0), 0);
    for (uint32_t m = 0; m < desc.mipLevels; ++m) {
      GLsizei w = MipExtent(desc.width, m), h = MipExtent(desc.height, m);
      if (f.compressed) {
        GLsizei bytes = RowBytes(desc, m) * RowCount(desc, m);
        glCompressedTexImage2D(GL_TEXTURE_2D, m, g.internal, w, h, 0, bytes, zeros.data());
      } else {
        glTexImage2D(GL_TEXTURE_2D, m, g.internal, w, h, 0, g.format, g.type, zeros.data());
      }
    }
    // Only the levels that exist count, so any filter sees a complete texture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, desc.mipLevels - 1);
    if (initial) {
      for (uint32_t m = 0; m < desc.mipLevels; ++m) {
        if (!initial[m].data) continue;
        Rect whole{0, 0, static_cast<int32_t>(MipExtent(desc.width, m)), static_cast<int32_t>(MipExtent(desc.height, m))};
        UploadMip(t, m, whole, initial[m].data, initial[m].rowPitch);
      }
    }
    if (desc.usage == Usage::Dynamic) t->cpu.assign(zeros.size(), 0);
  }
  if (glGetError() == GL_OUT_OF_MEMORY) {
    t->Release();
    return kOutOfMemory;
  }
  *out = t;
  return kOk;
}

Result GLDevice::ReallocateTexture(GLTexture* tex, uint32_t width, uint32_t height, Format format) {
  TextureDesc desc = tex->desc;
  desc.width = width;
  desc.height = height;
  desc.format = format;
  TextureDesc resolved;
  if (Result r = CheckTextureDesc(desc, nullptr, &resolved); Failed(r)) return r;
  GLTexture* fresh = nullptr;
  if (Result r = MakeTexture(resolved, nullptr, &fresh); Failed(r)) return r;
  // The object keeps its identity; the GL storage is swapped in.
  std::swap(tex->name, fresh->name);
  std::swap(tex->desc, fresh->desc);
  fresh->Release();
  fboDirty_ = true;
  clearAttached_ = depthClearAttached_ = 0;
  return kOk;
}

template <class V>
static Result MakeView(GLDevice* dev, GLTexture* t, uint32_t needBind, V** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  if (!t || !(t->desc.bindFlags & needBind)) return kInvalidArg;
  auto* v = new V(t);
  dev->Track(v);
  *out = v;
  return kOk;
}

Result GLDevice::CreateShaderResourceView(Texture2D* texture, ShaderResourceView** out) {
  GLSRV* v = nullptr;
  Result r = MakeView(this, Own<GLTexture>(texture), BindShaderResource, &v);
  if (out) *out = v;
  return r;
}
Result GLDevice::CreateRenderTargetView(Texture2D* texture, RenderTargetView** out) {
  GLRTV* v = nullptr;
  Result r = MakeView(this, Own<GLTexture>(texture), BindRenderTarget, &v);
  if (out) *out = v;
  return r;
}
Result GLDevice::CreateDepthStencilView(Texture2D* texture, DepthStencilView** out) {
  GLDSV* v = nullptr;
  Result r = MakeView(this, Own<GLTexture>(texture), BindDepthStencil, &v);
  if (out) *out = v;
  return r;
}

Result GLDevice::CreateBlendState(const BlendDesc& desc, BlendState** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  if (Result r = CheckBlendDesc(desc); Failed(r)) return r;
  auto* s = new GLBlend(desc);
  Track(s);
  *out = s;
  return kOk;
}

Result GLDevice::CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  if (Result r = CheckDepthStencilDesc(desc); Failed(r)) return r;
  auto* s = new GLDepthStencil(desc);
  Track(s);
  *out = s;
  return kOk;
}

Result GLDevice::CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  if (Result r = CheckRasterizerDesc(desc); Failed(r)) return r;
  auto* s = new GLRaster(desc);
  Track(s);
  *out = s;
  return kOk;
}

Result GLDevice::CreateSamplerState(const SamplerDesc& desc, SamplerState** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  if (Result r = CheckSamplerDesc(desc); Failed(r)) return r;
  auto* s = new GLSampler;
  Track(s);
  s->desc = desc;
  glGenSamplers(1, &s->name);
  uint32_t bits = static_cast<uint32_t>(desc.filter);
  bool aniso = desc.filter == Filter::Anisotropic;
  bool minLinear = aniso || (bits & 0x10), magLinear = aniso || (bits & 0x4), mipLinear = aniso || (bits & 0x1);
  GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                               : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(s->name, GL_TEXTURE_MIN_FILTER, minFilter);
  glSamplerParameteri(s->name, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(s->name, GL_TEXTURE_WRAP_S, ToGL(desc.u));
  glSamplerParameteri(s->name, GL_TEXTURE_WRAP_T, ToGL(desc.v));
  glSamplerParameteri(s->name, GL_TEXTURE_WRAP_R, ToGL(desc.w));
  glSamplerParameterf(s->name, GL_TEXTURE_LOD_BIAS, desc.mipBias);
  glSamplerParameterf(s->name, GL_TEXTURE_MIN_LOD, desc.minLod);
  glSamplerParameterf(s->name, GL_TEXTURE_MAX_LOD, desc.maxLod);
  glSamplerParameterfv(s->name, GL_TEXTURE_BORDER_COLOR, desc.border);
  if (aniso && anisotropy_)
    glSamplerParameterf(s->name, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(static_cast<float>(desc.maxAnisotropy), maxAnisotropy_));
  CheckErrors("CreateSamplerState");
  *out = s;
  return kOk;
}

// ---------------------------------------------------------------------------
// --- Shaders and programs ---

static bool Compile(GLenum stage, const std::string& text, GLuint* out) {
  GLuint s = glCreateShader(stage);
  const char* p = text.c_str();
  GLint len = static_cast<GLint>(text.size());
  glShaderSource(s, 1, &p, &len);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "gpu: %s shader does not compile:\n%s\n", stage == GL_VERTEX_SHADER ? "vertex" : "pixel", log);
    glDeleteShader(s);
    return false;
  }
  *out = s;
  return true;
}

// The source with its "#version" line first (330 core when it has none) and,
// for vertex shaders, the tail that takes the platform's clip space to GL's.
static bool PrepareSource(const ShaderSource& source, bool vertex, std::string* out) {
  if (!source.text || source.length == 0 || source.length > (1u << 24)) return false;
  std::string text(source.text, source.length);
  if (text.find('\0') != std::string::npos) return false;
  std::string header = "#version 330 core\n";
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && text.compare(start, 8, "#version") == 0) {
    size_t end = text.find('\n', start);
    header = text.substr(0, end == std::string::npos ? text.size() : end) + "\n";
    text = end == std::string::npos ? std::string() : text.substr(end + 1);
  }
  if (!vertex) {
    *out = header + text;
    return true;
  }
  *out = header + "#define main zq_shader_main\n" + text +
         "\n#undef main\n"
         "void main() {\n"
         "  zq_shader_main();\n"
         "  gl_Position.y = -gl_Position.y;\n"
         "  gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n"
         "}\n";
  return true;
}

static std::vector<Attribute> ActiveAttributes(GLuint program) {
  std::vector<Attribute> out;
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[128] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveAttrib(program, i, sizeof name, nullptr, &size, &type, name);
    if (std::strncmp(name, "gl_", 3) == 0) continue;
    out.push_back({name, glGetAttribLocation(program, name)});
  }
  return out;
}

Result GLDevice::CreateVertexShader(const ShaderSource& source, VertexShader** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  std::string text;
  GLuint shader = 0;
  if (!PrepareSource(source, true, &text) || !Compile(GL_VERTEX_SHADER, text, &shader)) return kInvalidArg;
  // Link it alone once to learn its inputs, which input layouts check against.
  // A separable program keeps every output, so inputs that only feed the
  // pixel shader stay active.
  GLuint probe = glCreateProgram();
  if (separable_) glProgramParameteri(probe, GL_PROGRAM_SEPARABLE, GL_TRUE);
  glAttachShader(probe, shader);
  glLinkProgram(probe);
  GLint ok = 0;
  glGetProgramiv(probe, GL_LINK_STATUS, &ok);
  std::vector<Attribute> attributes;
  if (ok) attributes = ActiveAttributes(probe);
  glDeleteProgram(probe);
  if (!ok) {
    std::fprintf(stderr, "gpu: vertex shader does not link\n");
    glDeleteShader(shader);
    return kInvalidArg;
  }
  auto* s = new GLVertexShader;
  Track(s);
  s->name = shader;
  s->attributes = std::move(attributes);
  *out = s;
  return kOk;
}

Result GLDevice::CreatePixelShader(const ShaderSource& source, PixelShader** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  std::string text;
  GLuint shader = 0;
  if (!PrepareSource(source, false, &text) || !Compile(GL_FRAGMENT_SHADER, text, &shader)) return kInvalidArg;
  auto* s = new GLPixelShader;
  Track(s);
  s->name = shader;
  *out = s;
  return kOk;
}

void GLDevice::ForgetShader(uint64_t serial) {
  for (auto it = programs_.begin(); it != programs_.end();) {
    if (it->first.first == serial || it->first.second == serial) {
      if (it->second.name == currentProgram_) {
        glUseProgram(0);
        currentProgram_ = 0;
      }
      if (it->second.name) glDeleteProgram(it->second.name);
      it = programs_.erase(it);
    } else {
      ++it;
    }
  }
}

// The linked program of the bound shaders (linked on first use, with its
// blocks and samplers bound by the naming rules of the device header).
Program* GLDevice::GetProgram() {
  auto key = std::make_pair(vs_->serial, ps_->serial);
  auto found = programs_.find(key);
  if (found != programs_.end()) return found->second.ok ? &found->second : nullptr;
  Program& p = programs_[key];
  p.serial = ++programSerials_;
  p.name = glCreateProgram();
  glAttachShader(p.name, vs_->name);
  glAttachShader(p.name, ps_->name);
  glLinkProgram(p.name);
  GLint ok = 0;
  glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(p.name, sizeof log, nullptr, log);
    std::fprintf(stderr, "gpu: shader pair does not link:\n%s\n", log);
    return nullptr;
  }
  p.attributes = ActiveAttributes(p.name);
  GLint blocks = 0;
  glGetProgramiv(p.name, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
  for (GLint i = 0; i < blocks; ++i) {
    char name[128] = {};
    glGetActiveUniformBlockName(p.name, i, sizeof name, nullptr, name);
    int slot = TrailingSlot(name, "_b");
    if (slot < 0 || slot >= static_cast<int>(kMaxConstantSlots)) slot = 0;
    GLint byVertex = 0, bytes = 0;
    glGetActiveUniformBlockiv(p.name, i, GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER, &byVertex);
    glGetActiveUniformBlockiv(p.name, i, GL_UNIFORM_BLOCK_DATA_SIZE, &bytes);
    GLuint binding = (byVertex ? 0 : kPixelBindingBase) + slot;
    glUniformBlockBinding(p.name, i, binding);
    p.blocks.push_back({binding, bytes});
  }
  glUseProgram(p.name);
  currentProgram_ = p.name;
  GLint uniforms = 0;
  glGetProgramiv(p.name, GL_ACTIVE_UNIFORMS, &uniforms);
  for (GLint i = 0; i < uniforms; ++i) {
    char name[128] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(p.name, i, sizeof name, nullptr, &size, &type, name);
    switch (type) {
      case GL_SAMPLER_2D: case GL_SAMPLER_2D_MULTISAMPLE: case GL_SAMPLER_2D_SHADOW: case GL_INT_SAMPLER_2D:
      case GL_UNSIGNED_INT_SAMPLER_2D: break;
      default: continue;
    }
    int unit = TrailingSlot(name, "_t");
    if (unit < 0 || unit >= static_cast<int>(kMaxSlots)) unit = 0;
    glUniform1i(glGetUniformLocation(p.name, name), unit);
  }
  CheckErrors("program link");
  p.ok = true;
  return &p;
}

Result GLDevice::CreateInputLayout(const InputElement* elements, uint32_t count, VertexShader* against, InputLayout** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  if (Result r = CheckInputElements(elements, count); Failed(r)) return r;
  GLVertexShader* vs = Own<GLVertexShader>(against);
  if (!vs) return kInvalidArg;
  // Every input the shader reads must come from an element.
  for (const Attribute& a : vs->attributes) {
    bool fed = false;
    for (uint32_t i = 0; i < count && !fed; ++i) fed = ElementMatchesAttribute(elements[i], a.name.c_str());
    if (!fed) {
      std::fprintf(stderr, "gpu: input layout has no element for the shader input \"%s\"\n", a.name.c_str());
      return kInvalidArg;
    }
  }
  auto* l = new GLLayout;
  Track(l);
  for (uint32_t i = 0; i < count; ++i) {
    const InputElement& e = elements[i];
    l->elements.push_back({e.semantic, e.semanticIndex, e.format, e.offset});
    l->bytesPerVertex = std::max(l->bytesPerVertex, e.offset + AttribFormat(e.format).bytes);
  }
  glGenVertexArrays(1, &l->vao);
  *out = l;
  return kOk;
}

// ---------------------------------------------------------------------------
// --- Device: context calls ---

void GLDevice::IASetVertexBuffer(Buffer* buffer, uint32_t stride, uint32_t offset) {
  GLBuffer* b = Own<GLBuffer>(buffer);
  if (b && !(b->desc.bindFlags & BindVertexBuffer)) b = nullptr;
  Assign(vb_, b);
  vbStride_ = stride;
  vbOffset_ = offset;
}

void GLDevice::SetConstantBuffers(GLuint base, uint32_t slot, uint32_t count, Buffer* const* buffers) {
  if (slot >= kMaxConstantSlots || count > kMaxConstantSlots - slot) return;
  for (uint32_t i = 0; i < count; ++i) {
    GLBuffer* b = buffers ? Own<GLBuffer>(buffers[i]) : nullptr;
    if (b && !(b->desc.bindFlags & BindConstantBuffer)) b = nullptr;
    Assign(cb_[base + slot + i], b);
    glBindBufferBase(GL_UNIFORM_BUFFER, base + slot + i, b ? b->name : nullBuffer_);
  }
}

void GLDevice::PSSetShaderResources(uint32_t slot, uint32_t count, ShaderResourceView* const* views) {
  if (slot >= kMaxSlots || count > kMaxSlots - slot) return;
  for (uint32_t i = 0; i < count; ++i) {
    GLSRV* v = views ? Own<GLSRV>(views[i]) : nullptr;
    // A texture being drawn into cannot be read at the same time.
    if (v) {
      for (GLRTV* r : rtv_)
        if (r && r->tex == v->tex) v = nullptr;
      if (v && dsv_ && dsv_->tex == v->tex) v = nullptr;
    }
    Assign(srv_[slot + i], v);
    BindTextureUnit(slot + i);
  }
}

void GLDevice::PSSetSamplers(uint32_t slot, uint32_t count, SamplerState* const* samplers) {
  if (slot >= kMaxSlots || count > kMaxSlots - slot) return;
  for (uint32_t i = 0; i < count; ++i) {
    Assign(samplers_[slot + i], samplers ? Own<GLSampler>(samplers[i]) : nullptr);
    glBindSampler(slot + i, samplers_[slot + i] ? samplers_[slot + i]->name : defaultSampler_);
  }
}

void GLDevice::OMSetRenderTargets(uint32_t count, RenderTargetView* const* targets, DepthStencilView* depth) {
  if (count > kMaxRenderTargets) return;
  for (uint32_t i = 0; i < kMaxRenderTargets; ++i) Assign(rtv_[i], i < count && targets ? Own<GLRTV>(targets[i]) : nullptr);
  Assign(dsv_, Own<GLDSV>(depth));
  // Unbind shader resources that are now targets.
  for (uint32_t s = 0; s < kMaxSlots; ++s) {
    if (!srv_[s]) continue;
    bool target = dsv_ && dsv_->tex == srv_[s]->tex;
    for (GLRTV* r : rtv_) target = target || (r && r->tex == srv_[s]->tex);
    if (target) {
      Assign(srv_[s], static_cast<GLSRV*>(nullptr));
      BindTextureUnit(s);
    }
  }
  fboDirty_ = true;
}

void GLDevice::Attach(GLenum attachment, GLTexture* tex, uint32_t mip) {
  if (!tex || !tex->name) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
    return;
  }
  glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, tex->target, tex->name, tex->target == GL_TEXTURE_2D ? mip : 0);
}

bool GLDevice::PrepareFramebuffer() {
  if (!fboDirty_) return fboComplete_;
  fboDirty_ = false;
  glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
  GLenum buffers[kMaxRenderTargets];
  bool any = dsv_ != nullptr;
  for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
    Attach(GL_COLOR_ATTACHMENT0 + i, rtv_[i] ? rtv_[i]->tex : nullptr, 0);
    buffers[i] = rtv_[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    any = any || rtv_[i];
  }
  Attach(GL_DEPTH_STENCIL_ATTACHMENT, dsv_ ? dsv_->tex : nullptr, 0);
  glDrawBuffers(kMaxRenderTargets, buffers);
  fboComplete_ = any && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  return fboComplete_;
}

void GLDevice::OMSetBlendState(BlendState* state, const float factor[4], uint32_t sampleMask) {
  Assign(blend_, Own<GLBlend>(state));
  for (int i = 0; i < 4; ++i) {
    float f = factor ? factor[i] : 1.0f;
    blendFactor_[i] = std::isfinite(f) ? f : 0.0f;
  }
  sampleMask_ = sampleMask;
  ApplyBlend();
}

void GLDevice::OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) {
  Assign(depthStencil_, Own<GLDepthStencil>(state));
  stencilRef_ = stencilRef;
  ApplyDepthStencil();
}

void GLDevice::RSSetViewports(uint32_t count, const Viewport* viewports) {
  if (count == 0 || !viewports) return;
  const Viewport& v = viewports[0];
  const float limit = 32768.0f;
  for (float f : {v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth})
    if (!std::isfinite(f)) return;
  if (v.width < 0 || v.height < 0 || v.width > limit || v.height > limit || std::fabs(v.x) > limit || std::fabs(v.y) > limit) return;
  viewport_ = v;
  viewport_.minDepth = std::clamp(v.minDepth, 0.0f, 1.0f);
  viewport_.maxDepth = std::clamp(v.maxDepth, 0.0f, 1.0f);
  ApplyViewport();
}

void GLDevice::RSSetScissorRects(uint32_t count, const Rect* rects) {
  if (count > 0 && !rects) return;
  scissor_ = count ? rects[0] : Rect{};
  glScissor(scissor_.left, scissor_.top, std::max(0, scissor_.right - scissor_.left), std::max(0, scissor_.bottom - scissor_.top));
}

// Points the layout's attributes at the bound vertex buffer for this
// program; skipped when nothing changed since the last draw.
void GLDevice::SetupVertexArray(Program* program) {
  GLLayout* l = layout_;
  glBindVertexArray(l->vao);
  if (l->setProgram == program->serial && l->setBuffer == vb_->serial && l->setStride == vbStride_ && l->setOffset == vbOffset_) return;
  for (GLint loc : l->enabled) glDisableVertexAttribArray(loc);
  l->enabled.clear();
  glBindBuffer(GL_ARRAY_BUFFER, vb_->name);
  for (const LayoutElement& e : l->elements) {
    InputElement probe{e.semantic.c_str(), e.index, e.format, e.offset};
    GLint loc = -1;
    for (const Attribute& a : program->attributes)
      if (ElementMatchesAttribute(probe, a.name.c_str())) loc = a.location;
    if (loc < 0) continue;
    VertexAttribFormat f = AttribFormat(e.format);
    glEnableVertexAttribArray(loc);
    glVertexAttribPointer(loc, f.size, f.type, f.normalized, vbStride_, reinterpret_cast<const void*>(static_cast<uintptr_t>(vbOffset_ + e.offset)));
    l->enabled.push_back(loc);
  }
  l->setProgram = program->serial;
  l->setBuffer = vb_->serial;
  l->setStride = vbStride_;
  l->setOffset = vbOffset_;
}

void GLDevice::Draw(uint32_t vertexCount, uint32_t startVertex) {
  if (vertexCount == 0 || !vs_ || !ps_ || !layout_ || !vb_ || vb_->mapped) return;
  // Never read past the end of the vertex buffer.
  uint64_t last = static_cast<uint64_t>(startVertex) + vertexCount - 1;
  if (vbOffset_ + last * vbStride_ + layout_->bytesPerVertex > vb_->desc.byteWidth) return;
  if (!PrepareFramebuffer()) return;
  Program* program = GetProgram();
  if (!program) return;
  for (const Program::Block& b : program->blocks) {
    GLBuffer* cb = cb_[b.binding];
    uint32_t have = cb ? cb->desc.byteWidth : kNullBufferBytes;
    if ((cb && cb->mapped) || static_cast<GLint>(have) < b.bytes) return;
  }
  if (currentProgram_ != program->name) {
    glUseProgram(program->name);
    currentProgram_ = program->name;
  }
  SetupVertexArray(program);
  glDrawArrays(ToGL(topology_), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
  CheckErrors("Draw");
}

void GLDevice::ClearRenderTargetView(RenderTargetView* target, const float rgba[4]) {
  GLRTV* v = Own<GLRTV>(target);
  if (!v || !rgba || !v->tex->name) return;
  float colour[4];
  for (int i = 0; i < 4; ++i) colour[i] = std::isfinite(rgba[i]) ? rgba[i] : 0.0f;
  glBindFramebuffer(GL_FRAMEBUFFER, clearFbo_);
  if (clearAttached_ != v->tex->serial) {
    Attach(GL_COLOR_ATTACHMENT0, v->tex, 0);
    GLenum buffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
    clearAttached_ = v->tex->serial;
  }
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearBufferfv(GL_COLOR, 0, colour);
  RestoreAfterUtility();
  CheckErrors("ClearRenderTargetView");
}

void GLDevice::ClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) {
  GLDSV* v = Own<GLDSV>(view);
  if (!v || !v->tex->name || !(flags & (ClearDepth | ClearStencil)) || std::isnan(depth)) return;
  depth = std::clamp(depth, 0.0f, 1.0f);
  glBindFramebuffer(GL_FRAMEBUFFER, depthClearFbo_);
  if (depthClearAttached_ != v->tex->serial) {
    Attach(GL_DEPTH_STENCIL_ATTACHMENT, v->tex, 0);
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    depthClearAttached_ = v->tex->serial;
  }
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  GLint s = stencil;
  if ((flags & ClearDepth) && (flags & ClearStencil)) glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, s);
  else if (flags & ClearDepth) glClearBufferfv(GL_DEPTH, 0, &depth);
  else glClearBufferiv(GL_STENCIL, 0, &s);
  RestoreAfterUtility();
  CheckErrors("ClearDepthStencilView");
}

Result GLDevice::Map(Buffer* buffer, MapMode mode, MappedResource* out) {
  GLBuffer* b = Own<GLBuffer>(buffer);
  if (!b || !out || !ValidMapMode(mode)) return kInvalidArg;
  if (b->mapped) return kInvalidCall;
  if (b->desc.usage == Usage::Staging) {
    bool allowed = (mode == MapMode::Read && (b->desc.cpuAccess & CpuRead)) || (mode == MapMode::Write && (b->desc.cpuAccess & CpuWrite));
    if (!allowed) return kInvalidArg;
    out->data = b->cpu.data();
    out->rowPitch = b->desc.byteWidth;
    b->mapped = true;
    return kOk;
  }
  if (b->desc.usage != Usage::Dynamic || (mode != MapMode::WriteDiscard && mode != MapMode::WriteNoOverwrite)) return kInvalidArg;
  glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
  GLbitfield access = GL_MAP_WRITE_BIT | (mode == MapMode::WriteDiscard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
  void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, b->desc.byteWidth, access);
  if (!p) return kFail;
  out->data = p;
  out->rowPitch = b->desc.byteWidth;
  b->mapped = true;
  return kOk;
}

void GLDevice::Unmap(Buffer* buffer) {
  GLBuffer* b = Own<GLBuffer>(buffer);
  if (!b || !b->mapped) return;
  b->mapped = false;
  if (b->desc.usage == Usage::Staging) return;
  glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
  glUnmapBuffer(GL_COPY_WRITE_BUFFER);
}

Result GLDevice::MapTexture(Texture2D* texture, MapMode mode, MappedResource* out) {
  GLTexture* t = Own<GLTexture>(texture);
  if (!t || !out || !ValidMapMode(mode)) return kInvalidArg;
  if (t->mapped) return kInvalidCall;
  const TextureDesc& d = t->desc;
  bool allowed = (d.usage == Usage::Staging && ((mode == MapMode::Read && (d.cpuAccess & CpuRead)) || (mode == MapMode::Write && (d.cpuAccess & CpuWrite)))) ||
                 (d.usage == Usage::Dynamic && mode == MapMode::WriteDiscard);
  if (!allowed) return kInvalidArg;
  out->data = t->cpu.data();
  out->rowPitch = RowBytes(d, 0);
  t->mapped = true;
  return kOk;
}

void GLDevice::UnmapTexture(Texture2D* texture) {
  GLTexture* t = Own<GLTexture>(texture);
  if (!t || !t->mapped) return;
  t->mapped = false;
  if (t->desc.usage == Usage::Dynamic) {
    Rect whole{0, 0, static_cast<int32_t>(t->desc.width), static_cast<int32_t>(t->desc.height)};
    UploadMip(t, 0, whole, t->cpu.data(), RowBytes(t->desc, 0));
  }
}

void GLDevice::UpdateSubresource(Buffer* buffer, const void* data, uint32_t bytes) {
  GLBuffer* b = Own<GLBuffer>(buffer);
  if (!b || !data || b->mapped || b->desc.usage == Usage::Immutable) return;
  bytes = std::min(bytes, b->desc.byteWidth);
  if (b->desc.usage == Usage::Staging) {
    std::memcpy(b->cpu.data(), data, bytes);
    return;
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
  glBufferSubData(GL_COPY_WRITE_BUFFER, 0, bytes, data);
}

// Uploads a rectangle of one mip level; rows of `rowPitch` bytes (0: tight).
void GLDevice::UploadMip(GLTexture* t, uint32_t mip, const Rect& r, const void* data, uint32_t rowPitch) {
  const TextureDesc& d = t->desc;
  FormatInfo f = GetFormatInfo(d.format);
  GLFormat g = ToGL(d.format);
  uint32_t w = r.right - r.left, h = r.bottom - r.top;
  uint32_t rowBytes = f.compressed ? (w + 3) / 4 * f.bytesPerPixel : w * f.bytesPerPixel;
  uint32_t rows = f.compressed ? (h + 3) / 4 : h;
  if (rowPitch == 0) rowPitch = rowBytes;
  std::vector<uint8_t> packed;
  const uint8_t* src = static_cast<const uint8_t*>(data);
  if (rowPitch != rowBytes) {
    packed.resize(static_cast<size_t>(rowBytes) * rows);
    for (uint32_t y = 0; y < rows; ++y) std::memcpy(packed.data() + static_cast<size_t>(y) * rowBytes, src + static_cast<size_t>(y) * rowPitch, rowBytes);
    src = packed.data();
  }
  glActiveTexture(GL_TEXTURE0 + kScratchUnit);
  glBindTexture(GL_TEXTURE_2D, t->name);
  if (f.compressed)
    glCompressedTexSubImage2D(GL_TEXTURE_2D, mip, r.left, r.top, w, h, g.internal, rowBytes * rows, src);
  else
    glTexSubImage2D(GL_TEXTURE_2D, mip, r.left, r.top, w, h, g.format, g.type, src);
  CheckErrors("texture upload");
}

void GLDevice::UpdateTexture(Texture2D* texture, uint32_t mip, const Rect* area, const void* data, uint32_t rowPitch) {
  GLTexture* t = Own<GLTexture>(texture);
  if (!t || !data || mip >= t->desc.mipLevels || t->desc.sampleCount > 1 || t->desc.usage == Usage::Immutable || t->desc.usage == Usage::Dynamic ||
      t->mapped)
    return;
  const TextureDesc& d = t->desc;
  int32_t w = MipExtent(d.width, mip), h = MipExtent(d.height, mip);
  Rect r = area ? *area : Rect{0, 0, w, h};
  if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h || r.left >= r.right || r.top >= r.bottom) return;
  FormatInfo f = GetFormatInfo(d.format);
  if (f.compressed && (r.left % 4 || r.top % 4 || (r.right % 4 && r.right != w) || (r.bottom % 4 && r.bottom != h))) return;
  uint32_t rowBytes = f.compressed ? (r.right - r.left + 3) / 4 * f.bytesPerPixel : (r.right - r.left) * f.bytesPerPixel;
  if (rowPitch != 0 && rowPitch < rowBytes) return;
  if (d.usage == Usage::Staging) {
    if (mip != 0 || f.compressed) return;
    uint32_t pitch = rowPitch ? rowPitch : rowBytes, full = RowBytes(d, 0);
    for (int32_t y = r.top; y < r.bottom; ++y)
      std::memcpy(t->cpu.data() + static_cast<size_t>(y) * full + r.left * f.bytesPerPixel,
                  static_cast<const uint8_t*>(data) + static_cast<size_t>(y - r.top) * pitch, rowBytes);
    return;
  }
  UploadMip(t, mip, r, data, rowPitch);
}

void GLDevice::ReadMip(GLTexture* t, uint32_t mip, void* data) {
  GLFormat g = ToGL(t->desc.format);
  glActiveTexture(GL_TEXTURE0 + kScratchUnit);
  glBindTexture(GL_TEXTURE_2D, t->name);
  if (GetFormatInfo(t->desc.format).compressed) glGetCompressedTexImage(GL_TEXTURE_2D, mip, data);
  else glGetTexImage(GL_TEXTURE_2D, mip, g.format, g.type, data);
}

void GLDevice::Blit(GLTexture* dst, GLTexture* src, uint32_t mip) {
  bool depth = GetFormatInfo(src->desc.format).depth;
  GLenum attachment = depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
  glBindFramebuffer(GL_FRAMEBUFFER, readFbo_);
  Attach(attachment, src, mip);
  glBindFramebuffer(GL_FRAMEBUFFER, writeFbo_);
  Attach(attachment, dst, mip);
  GLenum buffer = depth ? GL_NONE : GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &buffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
  glReadBuffer(buffer);
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  GLint w = MipExtent(src->desc.width, mip), h = MipExtent(src->desc.height, mip);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Detach, so a later release of either texture leaves nothing behind.
  glBindFramebuffer(GL_FRAMEBUFFER, readFbo_);
  Attach(attachment, nullptr, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, writeFbo_);
  Attach(attachment, nullptr, 0);
  RestoreAfterUtility();
}

void GLDevice::CopyResource(Texture2D* dstTexture, Texture2D* srcTexture) {
  GLTexture* dst = Own<GLTexture>(dstTexture);
  GLTexture* src = Own<GLTexture>(srcTexture);
  if (!dst || !src || dst == src || dst->mapped || src->mapped) return;
  const TextureDesc &a = dst->desc, &b = src->desc;
  if (a.width != b.width || a.height != b.height || a.format != b.format || a.sampleCount != b.sampleCount || dst->desc.usage == Usage::Immutable)
    return;
  bool dstCpu = a.usage == Usage::Staging, srcCpu = b.usage == Usage::Staging;
  if (dstCpu && srcCpu) {
    dst->cpu = src->cpu;
  } else if (dstCpu) {
    if (b.sampleCount > 1) return;
    ReadMip(src, 0, dst->cpu.data());
  } else if (srcCpu) {
    Rect whole{0, 0, static_cast<int32_t>(a.width), static_cast<int32_t>(a.height)};
    UploadMip(dst, 0, whole, src->cpu.data(), 0);
  } else {
    if (a.mipLevels != b.mipLevels) return;
    FormatInfo f = GetFormatInfo(a.format);
    for (uint32_t m = 0; m < a.mipLevels; ++m) {
      if (f.compressed) {
        std::vector<uint8_t> bytes(static_cast<size_t>(RowBytes(b, m)) * RowCount(b, m));
        ReadMip(src, m, bytes.data());
        Rect whole{0, 0, static_cast<int32_t>(MipExtent(a.width, m)), static_cast<int32_t>(MipExtent(a.height, m))};
        UploadMip(dst, m, whole, bytes.data(), 0);
      } else {
        Blit(dst, src, m);
      }
    }
    if (a.usage == Usage::Dynamic) ReadMip(dst, 0, dst->cpu.data());
  }
  CheckErrors("CopyResource");
}

void GLDevice::ResolveSubresource(Texture2D* dstTexture, Texture2D* srcTexture) {
  GLTexture* dst = Own<GLTexture>(dstTexture);
  GLTexture* src = Own<GLTexture>(srcTexture);
  if (!dst || !src || src->desc.sampleCount < 2 || dst->desc.sampleCount != 1 || dst->desc.usage == Usage::Staging) return;
  if (dst->desc.width != src->desc.width || dst->desc.height != src->desc.height || dst->desc.format != src->desc.format) return;
  Blit(dst, src, 0);
  CheckErrors("ResolveSubresource");
}

void GLDevice::GenerateMips(ShaderResourceView* view) {
  GLSRV* v = Own<GLSRV>(view);
  if (!v || !v->tex->name || v->tex->desc.mipLevels < 2 || v->tex->desc.sampleCount > 1 || GetFormatInfo(v->tex->desc.format).compressed) return;
  glActiveTexture(GL_TEXTURE0 + kScratchUnit);
  glBindTexture(GL_TEXTURE_2D, v->tex->name);
  glGenerateMipmap(GL_TEXTURE_2D);
}

// ---------------------------------------------------------------------------
// --- Swap chain creation and present ---

Result GLDevice::CreateSwapChain(void* window, uint32_t width, uint32_t height, Format format, bool windowed, SwapChain** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  if (format != Format::RGBA8Unorm && format != Format::BGRA8Unorm) return kInvalidArg;
  SDL_Window* w = window ? static_cast<SDL_Window*>(window) : window_;
  if (width == 0 || height == 0) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(w, &dw, &dh);
    if (width == 0) width = dw > 0 ? dw : 1;
    if (height == 0) height = dh > 0 ? dh : 1;
  }
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.format = format;
  desc.bindFlags = BindRenderTarget | BindShaderResource;
  if (Failed(CheckTextureDesc(desc, nullptr, nullptr))) return kInvalidArg;
  GLTexture* back = nullptr;
  if (Result r = MakeTexture(desc, nullptr, &back); Failed(r)) return r;
  auto* chain = new GLSwapChain;
  Track(chain);
  chain->window = w;
  chain->back = back;
  if (!windowed) chain->SetFullscreenState(true);
  *out = chain;
  return kOk;
}

void GLDevice::BlitToWindow(GLTexture* back, int windowWidth, int windowHeight) {
  glBindFramebuffer(GL_FRAMEBUFFER, readFbo_);
  Attach(GL_COLOR_ATTACHMENT0, back, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  GLint w = back->desc.width, h = back->desc.height;
  bool same = w == windowWidth && h == windowHeight;
  // Row 0 is the top row: the window's framebuffer counts from the bottom.
  glBlitFramebuffer(0, 0, w, h, 0, windowHeight, windowWidth, 0, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, readFbo_);
  Attach(GL_COLOR_ATTACHMENT0, nullptr, 0);
  RestoreAfterUtility();
  CheckErrors("Present");
}

}  // namespace

uint32_t GLErrorCount() { return g_glErrors; }

Result CreateGLDevice(void* window, Device** out) {
  // One context serves one device; a second would need context switches on
  // every call.
  if (g_liveDevice) return kNotCurrentlyAvailable;
  auto* device = new GLDevice;
  g_liveDevice = device;
  if (Result r = device->Init(window); Failed(r)) {
    device->Release();
    return r;
  }
  *out = device;
  return kOk;
}

}  // namespace gpu::detail
