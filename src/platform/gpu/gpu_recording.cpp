// The recording backend: a device whose objects hold their data in memory
// and whose context calls are logged; it draws nothing.
#include "platform/gpu/gpu_recording.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/gpu/gpu_internal.h"

namespace gpu {

namespace {

constexpr const char* kCallNames[] = {
    "CreateBuffer", "CreateTexture2D", "CreateShaderResourceView", "CreateRenderTargetView", "CreateDepthStencilView",
    "CreateBlendState", "CreateDepthStencilState", "CreateRasterizerState", "CreateSamplerState", "CreateVertexShader",
    "CreatePixelShader", "CreateInputLayout", "CreateSwapChain",
    "IASetVertexBuffer", "IASetInputLayout", "IASetPrimitiveTopology", "VSSetShader", "PSSetShader", "VSSetConstantBuffers",
    "PSSetConstantBuffers", "PSSetShaderResources", "PSSetSamplers", "OMSetRenderTargets", "OMSetBlendState",
    "OMSetDepthStencilState", "RSSetState", "RSSetViewports", "RSSetScissorRects", "Draw", "ClearRenderTargetView",
    "ClearDepthStencilView", "Map", "Unmap", "MapTexture", "UnmapTexture", "UpdateSubresource", "UpdateTexture", "CopyResource",
    "ResolveSubresource", "GenerateMips", "Flush", "Present", "ResizeBuffers",
};
static_assert(sizeof kCallNames / sizeof kCallNames[0] == static_cast<size_t>(Call::ResizeBuffers) + 1);

std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* fmt, ...) {
  char text[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

template <class E>
unsigned U(E e) {
  return static_cast<unsigned>(e);
}

}  // namespace

const char* CallName(Call call) {
  size_t i = static_cast<size_t>(call);
  return i < sizeof kCallNames / sizeof kCallNames[0] ? kCallNames[i] : "?";
}

std::string CallRecord::Text() const {
  std::string text = CallName(call);
  int used = 4;
  while (used > 0 && args[used - 1] == 0) --used;
  for (int i = 0; i < used; ++i) text += " " + std::to_string(args[i]);
  if (!state.empty()) text += " {" + state + "}";
  return text;
}

size_t RecordingLog::Count(Call call) const {
  const auto& r = Records();
  return static_cast<size_t>(std::count_if(r.begin(), r.end(), [call](const CallRecord& c) { return c.call == call; }));
}

const CallRecord* RecordingLog::Last(Call call) const {
  const auto& r = Records();
  for (auto it = r.rbegin(); it != r.rend(); ++it)
    if (it->call == call) return &*it;
  return nullptr;
}

std::string DescribeBlend(const BlendDesc& d) {
  const RenderTargetBlend& t = d.target[0];
  std::string text = Printf("blend %s src=%u dst=%u op=%u srcA=%u dstA=%u opA=%u mask=%u", t.enable ? "on" : "off", U(t.srcColor), U(t.dstColor),
                            U(t.colorOp), U(t.srcAlpha), U(t.dstAlpha), U(t.alphaOp), t.writeMask);
  if (d.alphaToCoverage) text += " a2c";
  if (d.independentBlend) text += " independent";
  return text;
}

std::string DescribeDepthStencil(const DepthStencilDesc& d) {
  std::string text = Printf("depth %s write=%d func=%u", d.depthEnable ? "on" : "off", d.depthWrite ? 1 : 0, U(d.depthFunc));
  if (d.stencilEnable)
    text += Printf(" stencil read=%u write=%u front=%u/%u/%u/%u back=%u/%u/%u/%u", d.stencilReadMask, d.stencilWriteMask, U(d.front.fail),
                   U(d.front.depthFail), U(d.front.pass), U(d.front.func), U(d.back.fail), U(d.back.depthFail), U(d.back.pass), U(d.back.func));
  return text;
}

std::string DescribeRasterizer(const RasterizerDesc& d) {
  return Printf("fill=%u cull=%u ccw=%d bias=%d depthclip=%d scissor=%d ms=%d", U(d.fill), U(d.cull), d.frontCounterClockwise ? 1 : 0,
                d.depthBias, d.depthClip ? 1 : 0, d.scissor ? 1 : 0, d.multisample ? 1 : 0);
}

std::string DescribeSampler(const SamplerDesc& d) {
  return Printf("filter=0x%x address=%u,%u,%u aniso=%u bias=%g lod=%g..%g", U(d.filter), U(d.u), U(d.v), U(d.w), d.maxAnisotropy, d.mipBias,
                d.minLod, d.maxLod);
}

namespace detail {
namespace {

// Every recording object: a reference count and an id.
struct Identified {
  uint32_t id = 0;
  virtual ~Identified() = default;
};

template <class I>
class Rec : public I, public Identified {
 public:
  void AddRef() override { ++refs_; }
  void Release() override {
    if (--refs_ == 0) delete this;
  }
  int Refs() const { return refs_; }

 private:
  int refs_ = 1;
};

class RecBuffer final : public Rec<Buffer> {
 public:
  const BufferDesc& Desc() const override { return desc; }
  BufferDesc desc;
  std::vector<uint8_t> data, snapshot;
  bool mapped = false;
};

class RecTexture final : public Rec<Texture2D> {
 public:
  const TextureDesc& Desc() const override { return desc; }
  TextureDesc desc;
  std::vector<uint8_t> data;  // mip 0
  bool mapped = false;
};

template <class I>
class RecView final : public Rec<I> {
 public:
  explicit RecView(RecTexture* t) : tex(t) { tex->AddRef(); }
  ~RecView() override { tex->Release(); }
  RecTexture* tex;
};

template <class I, class D>
class RecDescribed final : public Rec<I> {
 public:
  explicit RecDescribed(const D& d) : desc(d) {}
  D desc;
};

class RecLayout final : public Rec<InputLayout> {};
template <class I>
class RecShader final : public Rec<I> {};

class RecDevice;

class RecSwapChain final : public Rec<SwapChain> {
 public:
  ~RecSwapChain() override;
  Result GetBuffer(Texture2D** out) override {
    if (!out) return kInvalidArg;
    back->AddRef();
    *out = back;
    return kOk;
  }
  Result ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format) override;
  Result SetFullscreenState(bool) override { return kOk; }
  Result Present(uint32_t syncInterval) override;
  RecDevice* dev = nullptr;
  RecTexture* back = nullptr;
};

uint32_t IdOf(const Object* o) {
  const Identified* i = o ? dynamic_cast<const Identified*>(o) : nullptr;
  return i ? i->id : 0;
}

class RecDevice final : public Device, public RecordingLog {
 public:
  ~RecDevice() override {
    IASetVertexBuffer(nullptr, 0, 0);
    Assign(layout_, static_cast<RecLayout*>(nullptr));
    for (RecBuffer*& b : vsCb_) Assign(b, static_cast<RecBuffer*>(nullptr));
    for (RecBuffer*& b : psCb_) Assign(b, static_cast<RecBuffer*>(nullptr));
    for (Object*& o : held_)
      if (o) o->Release();
    for (RecSwapChain* chain : chains_) chain->dev = nullptr;
  }
  std::vector<RecSwapChain*> chains_;  // swap chains log through their device while it lives
  void AddRef() override { ++refs_; }
  void Release() override {
    if (--refs_ == 0) delete this;
  }

  const std::vector<CallRecord>& Records() const override { return log_; }
  void ClearLog() override { log_.clear(); }
  CallRecord& Log(Call call, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    CallRecord& r = log_.emplace_back();
    r.call = call;
    r.args[0] = a0;
    r.args[1] = a1;
    r.args[2] = a2;
    r.args[3] = a3;
    return r;
  }

  FeatureLevel Level() const override { return FeatureLevel::L11_0; }
  const AdapterInfo& Adapter() const override { return adapter_; }
  bool OutputSize(int32_t* width, int32_t* height) const override {
    if (width) *width = 1920;
    if (height) *height = 1080;
    return true;
  }
  Result CreateSwapChain(void* window, uint32_t width, uint32_t height, Format format, bool windowed, SwapChain** out) override {
    if (!out) return kInvalidArg;
    *out = nullptr;
    TextureDesc desc;
    desc.width = width ? width : 640;
    desc.height = height ? height : 480;
    desc.format = format;
    desc.bindFlags = BindRenderTarget | BindShaderResource;
    Result r = (format == Format::RGBA8Unorm || format == Format::BGRA8Unorm) ? CheckTextureDesc(desc, nullptr, nullptr) : kInvalidArg;
    RecSwapChain* chain = nullptr;
    if (!Failed(r)) {
      chain = Made(new RecSwapChain);
      chain->dev = this;
      chains_.push_back(chain);
      chain->back = MakeTexture(desc, nullptr);
    }
    Log(Call::CreateSwapChain, IdOf(chain), static_cast<uint32_t>(r)).state = Printf("%ux%u format=%u", desc.width, desc.height, U(format));
    *out = chain;
    return r;
  }
  Result CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels) override {
    if (!levels || !GetFormatInfo(format).known) return kInvalidArg;
    *levels = sampleCount >= 1 && sampleCount <= 8 && !(sampleCount & (sampleCount - 1)) ? 1 : 0;
    return kOk;
  }
  Result GetDeviceRemovedReason() override { return kOk; }

  Result CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** out) override {
    if (!out) return kInvalidArg;
    *out = nullptr;
    Result r = CheckBufferDesc(desc, initial);
    RecBuffer* b = nullptr;
    if (!Failed(r)) {
      b = Made(new RecBuffer);
      b->desc = desc;
      b->data.assign(desc.byteWidth, 0);
      if (initial && initial->data) std::memcpy(b->data.data(), initial->data, desc.byteWidth);
    }
    CallRecord& rec = Log(Call::CreateBuffer, IdOf(b), static_cast<uint32_t>(r));
    rec.state = Printf("bytes=%u usage=%u bind=0x%x cpu=0x%x", desc.byteWidth, U(desc.usage), desc.bindFlags, desc.cpuAccess);
    if (b && initial && initial->data) rec.bytes = b->data;
    *out = b;
    return r;
  }
  RecTexture* MakeTexture(const TextureDesc& desc, const SubresourceData* initial) {
    auto* t = Made(new RecTexture);
    t->desc = desc;
    uint32_t row = RowBytes(desc, 0), rows = RowCount(desc, 0);
    t->data.assign(static_cast<size_t>(row) * rows, 0);
    if (initial && initial[0].data) {
      uint32_t pitch = initial[0].rowPitch ? initial[0].rowPitch : row;
      for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(t->data.data() + static_cast<size_t>(y) * row, static_cast<const uint8_t*>(initial[0].data) + static_cast<size_t>(y) * pitch, row);
    }
    return t;
  }
  Result CreateTexture2D(const TextureDesc& desc, const SubresourceData* initial, Texture2D** out) override {
    if (!out) return kInvalidArg;
    *out = nullptr;
    TextureDesc resolved;
    Result r = CheckTextureDesc(desc, initial, &resolved);
    RecTexture* t = Failed(r) ? nullptr : MakeTexture(resolved, initial);
    Log(Call::CreateTexture2D, IdOf(t), static_cast<uint32_t>(r)).state =
        Printf("%ux%u mips=%u format=%u usage=%u bind=0x%x samples=%u", desc.width, desc.height, resolved.mipLevels, U(desc.format),
               U(desc.usage), desc.bindFlags, desc.sampleCount);
    *out = t;
    return r;
  }
  template <class I, class O>
  Result MakeView(Call call, Texture2D* texture, uint32_t bind, O** out) {
    if (!out) return kInvalidArg;
    auto* t = static_cast<RecTexture*>(texture);
    Result r = t && (t->desc.bindFlags & bind) ? kOk : kInvalidArg;
    RecView<I>* v = Failed(r) ? nullptr : Made(new RecView<I>(t));
    Log(call, IdOf(v), static_cast<uint32_t>(r), IdOf(texture));
    *out = v;
    return r;
  }
  Result CreateShaderResourceView(Texture2D* t, ShaderResourceView** out) override {
    return MakeView<ShaderResourceView>(Call::CreateShaderResourceView, t, BindShaderResource, out);
  }
  Result CreateRenderTargetView(Texture2D* t, RenderTargetView** out) override {
    return MakeView<RenderTargetView>(Call::CreateRenderTargetView, t, BindRenderTarget, out);
  }
  Result CreateDepthStencilView(Texture2D* t, DepthStencilView** out) override {
    return MakeView<DepthStencilView>(Call::CreateDepthStencilView, t, BindDepthStencil, out);
  }
  template <class I, class D, class O>
  Result MakeState(Call call, const D& desc, Result check, std::string text, O** out) {
    if (!out) return kInvalidArg;
    RecDescribed<I, D>* s = Failed(check) ? nullptr : Made(new RecDescribed<I, D>(desc));
    Log(call, IdOf(s), static_cast<uint32_t>(check)).state = std::move(text);
    *out = s;
    return check;
  }
  Result CreateBlendState(const BlendDesc& d, BlendState** out) override {
    return MakeState<BlendState>(Call::CreateBlendState, d, CheckBlendDesc(d), DescribeBlend(d), out);
  }
  Result CreateDepthStencilState(const DepthStencilDesc& d, DepthStencilState** out) override {
    return MakeState<DepthStencilState>(Call::CreateDepthStencilState, d, CheckDepthStencilDesc(d), DescribeDepthStencil(d), out);
  }
  Result CreateRasterizerState(const RasterizerDesc& d, RasterizerState** out) override {
    return MakeState<RasterizerState>(Call::CreateRasterizerState, d, CheckRasterizerDesc(d), DescribeRasterizer(d), out);
  }
  Result CreateSamplerState(const SamplerDesc& d, SamplerState** out) override {
    return MakeState<SamplerState>(Call::CreateSamplerState, d, CheckSamplerDesc(d), DescribeSampler(d), out);
  }
  template <class I, class O>
  Result MakeShader(Call call, const ShaderSource& source, O** out) {
    if (!out) return kInvalidArg;
    Result r = source.text && source.length ? kOk : kInvalidArg;
    RecShader<I>* s = Failed(r) ? nullptr : Made(new RecShader<I>);
    Log(call, IdOf(s), static_cast<uint32_t>(r), static_cast<uint32_t>(source.length));
    *out = s;
    return r;
  }
  Result CreateVertexShader(const ShaderSource& s, VertexShader** out) override { return MakeShader<VertexShader>(Call::CreateVertexShader, s, out); }
  Result CreatePixelShader(const ShaderSource& s, PixelShader** out) override { return MakeShader<PixelShader>(Call::CreatePixelShader, s, out); }
  Result CreateInputLayout(const InputElement* elements, uint32_t count, VertexShader* against, InputLayout** out) override {
    if (!out) return kInvalidArg;
    Result r = against ? CheckInputElements(elements, count) : kInvalidArg;
    RecLayout* l = Failed(r) ? nullptr : Made(new RecLayout);
    std::string text;
    for (uint32_t i = 0; !Failed(r) && i < count; ++i)
      text += Printf("%s%s%u:%u@%u", i ? " " : "", elements[i].semantic, elements[i].semanticIndex, U(elements[i].format), elements[i].offset);
    Log(Call::CreateInputLayout, IdOf(l), static_cast<uint32_t>(r), IdOf(against)).state = text;
    *out = l;
    return r;
  }

  void IASetVertexBuffer(Buffer* buffer, uint32_t stride, uint32_t offset) override {
    Assign(vb_, static_cast<RecBuffer*>(buffer));
    stride_ = stride;
    offset_ = offset;
    Log(Call::IASetVertexBuffer, IdOf(buffer), stride, offset);
  }
  void IASetInputLayout(InputLayout* layout) override {
    Assign(layout_, static_cast<RecLayout*>(layout));
    Log(Call::IASetInputLayout, IdOf(layout));
  }
  void IASetPrimitiveTopology(Topology topology) override {
    if (ValidTopology(topology)) topology_ = topology;
    Log(Call::IASetPrimitiveTopology, U(topology));
  }
  void VSSetShader(VertexShader* s) override { Hold(0, s, Call::VSSetShader); }
  void PSSetShader(PixelShader* s) override { Hold(1, s, Call::PSSetShader); }
  void VSSetConstantBuffers(uint32_t slot, uint32_t count, Buffer* const* buffers) override {
    SetBuffers(vsCb_, Call::VSSetConstantBuffers, slot, count, buffers);
  }
  void PSSetConstantBuffers(uint32_t slot, uint32_t count, Buffer* const* buffers) override {
    SetBuffers(psCb_, Call::PSSetConstantBuffers, slot, count, buffers);
  }
  void PSSetShaderResources(uint32_t slot, uint32_t count, ShaderResourceView* const* views) override {
    Log(Call::PSSetShaderResources, slot, count, views && count ? IdOf(views[0]) : 0, views && count > 1 ? IdOf(views[1]) : 0);
  }
  void PSSetSamplers(uint32_t slot, uint32_t count, SamplerState* const* samplers) override {
    CallRecord& r = Log(Call::PSSetSamplers, slot, count, samplers && count ? IdOf(samplers[0]) : 0, samplers && count > 1 ? IdOf(samplers[1]) : 0);
    if (samplers && count) {
      if (auto* s = dynamic_cast<RecDescribed<SamplerState, SamplerDesc>*>(samplers[0])) r.state = DescribeSampler(s->desc);
    }
  }
  void OMSetRenderTargets(uint32_t count, RenderTargetView* const* targets, DepthStencilView* depth) override {
    Log(Call::OMSetRenderTargets, count, targets && count ? IdOf(targets[0]) : 0, targets && count > 1 ? IdOf(targets[1]) : 0, IdOf(depth));
  }
  void OMSetBlendState(BlendState* state, const float factor[4], uint32_t sampleMask) override {
    CallRecord& r = Log(Call::OMSetBlendState, IdOf(state), sampleMask);
    for (int i = 0; i < 4 && factor; ++i) r.floats[i] = factor[i];
    if (auto* s = dynamic_cast<RecDescribed<BlendState, BlendDesc>*>(state)) r.state = DescribeBlend(s->desc);
    Hold(2, state, Call::OMSetBlendState, false);
  }
  void OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) override {
    CallRecord& r = Log(Call::OMSetDepthStencilState, IdOf(state), stencilRef);
    if (auto* s = dynamic_cast<RecDescribed<DepthStencilState, DepthStencilDesc>*>(state)) r.state = DescribeDepthStencil(s->desc);
    Hold(3, state, Call::OMSetDepthStencilState, false);
  }
  void RSSetState(RasterizerState* state) override {
    CallRecord& r = Log(Call::RSSetState, IdOf(state));
    if (auto* s = dynamic_cast<RecDescribed<RasterizerState, RasterizerDesc>*>(state)) r.state = DescribeRasterizer(s->desc);
    Hold(4, state, Call::RSSetState, false);
  }
  void RSSetViewports(uint32_t count, const Viewport* v) override {
    CallRecord& r = Log(Call::RSSetViewports, count);
    if (count && v) {
      r.floats[0] = v->x;
      r.floats[1] = v->y;
      r.floats[2] = v->width;
      r.floats[3] = v->height;
      r.state = Printf("depth %g..%g", v->minDepth, v->maxDepth);
    }
  }
  void RSSetScissorRects(uint32_t count, const Rect* rects) override {
    Rect s = count && rects ? rects[0] : Rect{};
    Log(Call::RSSetScissorRects, count, static_cast<uint32_t>(s.left), static_cast<uint32_t>(s.top), static_cast<uint32_t>(s.right)).floats[0] =
        static_cast<float>(s.bottom);
  }
  void Draw(uint32_t count, uint32_t start) override {
    CallRecord& r = Log(Call::Draw, count, start, U(topology_), IdOf(vb_));
    if (vb_ && stride_ && count) {
      uint64_t from = offset_ + static_cast<uint64_t>(start) * stride_;
      uint64_t to = std::min<uint64_t>(from + static_cast<uint64_t>(count) * stride_, vb_->data.size());
      if (from < to) r.bytes.assign(vb_->data.begin() + from, vb_->data.begin() + to);
    }
  }
  void ClearRenderTargetView(RenderTargetView* target, const float rgba[4]) override {
    CallRecord& r = Log(Call::ClearRenderTargetView, IdOf(target));
    for (int i = 0; i < 4 && rgba; ++i) r.floats[i] = rgba[i];
  }
  void ClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) override {
    Log(Call::ClearDepthStencilView, IdOf(view), flags, stencil).floats[0] = depth;
  }
  Result Map(Buffer* buffer, MapMode mode, MappedResource* out) override {
    auto* b = static_cast<RecBuffer*>(buffer);
    Result r = kInvalidArg;
    if (b && out && ValidMapMode(mode)) {
      const BufferDesc& d = b->desc;
      bool allowed = (d.usage == Usage::Dynamic && (mode == MapMode::WriteDiscard || mode == MapMode::WriteNoOverwrite)) ||
                     (d.usage == Usage::Staging && ((mode == MapMode::Read && (d.cpuAccess & CpuRead)) || (mode == MapMode::Write && (d.cpuAccess & CpuWrite))));
      r = b->mapped ? kInvalidCall : allowed ? kOk : kInvalidArg;
    }
    if (!Failed(r)) {
      b->mapped = true;
      b->snapshot = b->data;
      out->data = b->data.data();
      out->rowPitch = b->desc.byteWidth;
    }
    Log(Call::Map, IdOf(buffer), U(mode), static_cast<uint32_t>(r));
    return r;
  }
  void Unmap(Buffer* buffer) override {
    auto* b = static_cast<RecBuffer*>(buffer);
    CallRecord& r = Log(Call::Unmap, IdOf(buffer));
    if (!b || !b->mapped) return;
    b->mapped = false;
    // The bytes the caller changed while the buffer was mapped.
    size_t first = 0, last = b->data.size();
    while (first < last && b->data[first] == b->snapshot[first]) ++first;
    while (last > first && b->data[last - 1] == b->snapshot[last - 1]) --last;
    r.args[1] = static_cast<uint32_t>(first);
    r.bytes.assign(b->data.begin() + first, b->data.begin() + last);
    b->snapshot.clear();
  }
  Result MapTexture(Texture2D* texture, MapMode mode, MappedResource* out) override {
    auto* t = static_cast<RecTexture*>(texture);
    Result r = kInvalidArg;
    if (t && out && ValidMapMode(mode)) {
      const TextureDesc& d = t->desc;
      bool allowed = (d.usage == Usage::Staging && ((mode == MapMode::Read && (d.cpuAccess & CpuRead)) || (mode == MapMode::Write && (d.cpuAccess & CpuWrite)))) ||
                     (d.usage == Usage::Dynamic && mode == MapMode::WriteDiscard);
      r = t->mapped ? kInvalidCall : allowed ? kOk : kInvalidArg;
    }
    if (!Failed(r)) {
      t->mapped = true;
      out->data = t->data.data();
      out->rowPitch = RowBytes(t->desc, 0);
    }
    Log(Call::MapTexture, IdOf(texture), U(mode), static_cast<uint32_t>(r));
    return r;
  }
  void UnmapTexture(Texture2D* texture) override {
    if (auto* t = static_cast<RecTexture*>(texture)) t->mapped = false;
    Log(Call::UnmapTexture, IdOf(texture));
  }
  void UpdateSubresource(Buffer* buffer, const void* data, uint32_t bytes) override {
    auto* b = static_cast<RecBuffer*>(buffer);
    CallRecord& r = Log(Call::UpdateSubresource, IdOf(buffer), bytes);
    if (!b || !data || b->mapped || b->desc.usage == Usage::Immutable) return;
    bytes = std::min<uint32_t>(bytes, b->desc.byteWidth);
    std::memcpy(b->data.data(), data, bytes);
    r.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
  }
  void UpdateTexture(Texture2D* texture, uint32_t mip, const Rect* area, const void* data, uint32_t rowPitch) override {
    CallRecord& r = Log(Call::UpdateTexture, IdOf(texture), mip, rowPitch);
    if (area) {
      r.floats[0] = static_cast<float>(area->left);
      r.floats[1] = static_cast<float>(area->top);
      r.floats[2] = static_cast<float>(area->right);
      r.floats[3] = static_cast<float>(area->bottom);
    }
    auto* t = static_cast<RecTexture*>(texture);
    if (!t || !data || mip != 0 || GetFormatInfo(t->desc.format).compressed) return;
    const TextureDesc& d = t->desc;
    Rect a = area ? *area : Rect{0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)};
    if (a.left < 0 || a.top < 0 || a.right > static_cast<int32_t>(d.width) || a.bottom > static_cast<int32_t>(d.height) || a.left >= a.right ||
        a.top >= a.bottom)
      return;
    uint32_t bpp = GetFormatInfo(d.format).bytesPerPixel, row = (a.right - a.left) * bpp, pitch = rowPitch ? rowPitch : row;
    if (pitch < row) return;
    for (int32_t y = a.top; y < a.bottom; ++y)
      std::memcpy(t->data.data() + static_cast<size_t>(y) * RowBytes(d, 0) + a.left * bpp, static_cast<const uint8_t*>(data) + static_cast<size_t>(y - a.top) * pitch,
                  row);
  }
  void CopyResource(Texture2D* dst, Texture2D* src) override {
    Log(Call::CopyResource, IdOf(dst), IdOf(src));
    auto *d = static_cast<RecTexture*>(dst), *s = static_cast<RecTexture*>(src);
    if (d && s && d != s && d->data.size() == s->data.size()) d->data = s->data;
  }
  void ResolveSubresource(Texture2D* dst, Texture2D* src) override { Log(Call::ResolveSubresource, IdOf(dst), IdOf(src)); }
  void GenerateMips(ShaderResourceView* view) override { Log(Call::GenerateMips, IdOf(view)); }
  void Flush() override { Log(Call::Flush); }

  template <class T>
  T* Made(T* object) {
    object->id = ++ids_;
    return object;
  }

 private:
  template <class T>
  static void Assign(T*& slot, T* value) {
    if (value) value->AddRef();
    if (slot) slot->Release();
    slot = value;
  }
  // Keeps a reference to a bound shader or state object.
  void Hold(int which, Object* object, Call call, bool log = true) {
    if (object) object->AddRef();
    if (held_[which]) held_[which]->Release();
    held_[which] = object;
    if (log) Log(call, IdOf(object));
  }
  void SetBuffers(RecBuffer** slots, Call call, uint32_t slot, uint32_t count, Buffer* const* buffers) {
    Log(call, slot, count, buffers && count ? IdOf(buffers[0]) : 0, buffers && count > 1 ? IdOf(buffers[1]) : 0);
    if (slot >= kMaxConstantSlots || count > kMaxConstantSlots - slot) return;
    for (uint32_t i = 0; i < count; ++i) Assign(slots[slot + i], buffers ? static_cast<RecBuffer*>(buffers[i]) : nullptr);
  }

  int refs_ = 1;
  uint32_t ids_ = 0;
  std::vector<CallRecord> log_;
  AdapterInfo adapter_ = [] {
    AdapterInfo a;
    std::snprintf(a.description, sizeof a.description, "Recording device");
    std::snprintf(a.vendor, sizeof a.vendor, "zq");
    return a;
  }();
  RecBuffer* vb_ = nullptr;
  uint32_t stride_ = 0, offset_ = 0;
  RecLayout* layout_ = nullptr;
  Topology topology_ = Topology::TriangleList;
  RecBuffer* vsCb_[kMaxConstantSlots] = {};
  RecBuffer* psCb_[kMaxConstantSlots] = {};
  Object* held_[5] = {};
};

RecSwapChain::~RecSwapChain() {
  back->Release();
  if (dev) dev->chains_.erase(std::find(dev->chains_.begin(), dev->chains_.end(), this));
}

Result RecSwapChain::ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format) {
  Result r = kOk;
  if (back->Refs() > 1) {
    r = kInvalidCall;
  } else {
    TextureDesc desc = back->desc;
    if (width) desc.width = width;
    if (height) desc.height = height;
    if (format != Format::Unknown) desc.format = format;
    r = (desc.format == Format::RGBA8Unorm || desc.format == Format::BGRA8Unorm) ? CheckTextureDesc(desc, nullptr, nullptr) : kInvalidArg;
    if (!Failed(r)) {
      back->desc = desc;
      back->data.assign(static_cast<size_t>(RowBytes(desc, 0)) * RowCount(desc, 0), 0);
    }
  }
  if (dev) dev->Log(Call::ResizeBuffers, count, width, height, static_cast<uint32_t>(r));
  return r;
}

Result RecSwapChain::Present(uint32_t syncInterval) {
  if (!dev) return kDeviceRemoved;
  dev->Log(Call::Present, syncInterval);
  return kOk;
}

}  // namespace

Result CreateRecordingDevice(Device** out) {
  *out = new RecDevice;
  return kOk;
}

}  // namespace detail

RecordingLog* GetRecordingLog(Device* device) { return device ? dynamic_cast<detail::RecDevice*>(device) : nullptr; }

uint32_t RecordingObjectId(const Object* object) { return detail::IdOf(object); }

}  // namespace gpu
