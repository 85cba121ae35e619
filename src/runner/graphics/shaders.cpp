// The shader table, its programs, the selection and the uniforms (see
// shaders.h).
//
// Sections: Usage codes, Blobs, Programs, Input layouts, The table, Name
// lookup, Selection, Uniform writes, Draw time.
#include "runner/graphics/shaders.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/gpu/gpu_device.h"
#include "runner/core/console.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/lights.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/state_objects.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/graphics/vertex_format.h"
#include "runner/script/error.h"
#include "runner/script/event_context.h"

namespace {

constexpr const char* kFile = "shaders.cpp";
// A name inside a blob longer than this is taken as damage: lookups build
// "prefix + name" in a buffer of this size, and the bound keeps a damaged
// blob from making the parser scan far.
constexpr uint32_t kMaxBlobName = 1000;
constexpr int32_t kMaxLayoutElements = 32;

// --- Usage codes ---

constexpr const char* kSemantics[] = {"INVALID",  "POSITION", "COLOR",      "NORMAL",    "TEXCOORD",
                                      "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT",   "BINORMAL",
                                      "TESSFACTOR", "POSITIONT", "FOG",        "DEPTH",     "SAMPLE"};

template <typename T>
void ReleaseObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// --- Blobs ---

bool ReadWord(const uint8_t* image, uint32_t size, uint64_t at, uint32_t* out) {
  if (at > size || size - at < 4) return false;
  std::memcpy(out, image + at, 4);
  return true;
}

// The NUL-terminated name at blob + relative; false when it leaves the image
// or is longer than a name may be. An offset of 0 is an empty name.
bool ReadName(const uint8_t* image, uint32_t size, uint32_t blob, uint32_t relative, std::string* out) {
  out->clear();
  if (relative == 0) return true;
  const uint64_t at = uint64_t{blob} + relative;
  if (at >= size) return false;
  const uint64_t limit = std::min<uint64_t>(size - at, kMaxBlobName + 1);
  const void* end = std::memchr(image + at, 0, limit);
  if (!end) return false;
  out->assign(reinterpret_cast<const char*>(image + at), static_cast<const uint8_t*>(end) - (image + at));
  return true;
}

// A table of count records of recordSize bytes at blob + relative, inside
// the image.
bool TableFits(uint32_t size, uint32_t blob, uint32_t relative, uint32_t count, uint32_t recordSize) {
  if (count == 0) return true;
  if (relative == 0) return false;
  const uint64_t at = uint64_t{blob} + relative;
  return at <= size && uint64_t{count} * recordSize <= size - at;
}

// --- Programs ---

std::vector<ShaderProgram*> g_programs;

gpu::ShaderSource SourceOf(const ShaderBlob& blob) { return {blob.bytecode.data(), blob.bytecode.size()}; }

// Fills the tables of a program from its two parsed blobs; the constant
// buffers' memory copies are made (zeroed) only when they do not exist yet,
// so values survive a device reset.
void BuildTables(ShaderProgram* p) {
  const bool fresh = p->buffers.empty();
  if (fresh) {
    for (int stage = 0; stage < 2; ++stage) {
      const ShaderBlob& blob = stage == 0 ? p->vertexBlob : p->pixelBlob;
      for (const ShaderBlobBuffer& b : blob.buffers) {
        ShaderConstantBuffer entry;
        entry.slot = b.slot;
        entry.size = b.size;
        entry.stage = stage;
        entry.memory.assign(b.size, 0);
        p->buffers.push_back(std::move(entry));
      }
    }
  }
  p->samplers.clear();
  p->uniforms.clear();
  p->inputs.clear();
  for (int stage = 0; stage < 2; ++stage) {
    const ShaderBlob& blob = stage == 0 ? p->vertexBlob : p->pixelBlob;
    for (const ShaderBlobSampler& s : blob.samplers) p->samplers.push_back({s.name, s.slot, stage});
  }
  const int32_t vertexBuffers = static_cast<int32_t>(p->vertexBlob.buffers.size());
  for (int stage = 0; stage < 2; ++stage) {
    const ShaderBlob& blob = stage == 0 ? p->vertexBlob : p->pixelBlob;
    for (const ShaderBlobVariable& v : blob.variables) {
      const int64_t index = int64_t{v.buffer} + (stage == 1 ? vertexBuffers : 0);
      if (v.buffer < 0 || index >= static_cast<int64_t>(p->buffers.size())) continue;
      ShaderUniform u;
      u.name = v.name;
      u.buffer = static_cast<int32_t>(index);
      u.offset = v.offset;
      u.size = v.size;
      u.classCode = v.classCode;
      u.columns = v.columns;
      u.rows = v.rows;
      u.elements = v.elements;
      // A variable reaching past its buffer keeps only the part inside it.
      const uint32_t bufferSize = p->buffers[u.buffer].size;
      if (u.offset > bufferSize) u.offset = bufferSize;
      if (u.size > bufferSize - u.offset) u.size = bufferSize - u.offset;
      p->uniforms.push_back(std::move(u));
    }
  }
  for (const ShaderBlobInput& in : p->vertexBlob.inputs)
    p->inputs.push_back({Shader_UsageOfSemantic(in.semantic.c_str()), in.index});
}

// The device objects of a program: -1 when the vertex stage cannot be made,
// -2 the pixel stage; 0 with every object made.
int32_t CreateDeviceObjects(ShaderProgram* p) {
  gpu::Device* device = GR_D3D_Device;
  if (!device) return -1;
  if (gpu::Failed(device->CreateVertexShader(SourceOf(p->vertexBlob), &p->vertexShader))) return -1;
  if (gpu::Failed(device->CreatePixelShader(SourceOf(p->pixelBlob), &p->pixelShader))) {
    ReleaseObject(p->vertexShader);
    return -2;
  }
  for (ShaderConstantBuffer& b : p->buffers) {
    b.dirty = true;
    if (b.size == 0) continue;
    gpu::BufferDesc desc;
    desc.byteWidth = (b.size + 15u) & ~15u;
    desc.usage = gpu::Usage::Default;
    desc.bindFlags = gpu::BindConstantBuffer;
    // The device buffer is whole 16-byte registers; the copy grows to match.
    if (b.memory.size() < desc.byteWidth) b.memory.resize(desc.byteWidth, 0);
    GR_D3D_CheckResult(device->CreateBuffer(desc, nullptr, &b.buffer), "GR_D3D_Device->CreateBuffer", kFile,
                       b.stage == 0 ? 791 : 810);
  }
  return 0;
}

void ReleaseDeviceObjects(ShaderProgram* p) {
  ReleaseObject(p->vertexShader);
  ReleaseObject(p->pixelShader);
  for (ShaderConstantBuffer& b : p->buffers) ReleaseObject(b.buffer);
  for (ShaderProgram::LayoutEntry& e : p->layouts) ReleaseObject(e.layout);
  p->layouts.clear();
  p->lastLayout = -1;
}

// --- The table ---

struct ShaderTable {
  std::vector<Shader*> shaders;
  Shader* current = nullptr;
  Shader* pending = nullptr;
  bool dirty = false;
  int32_t baseTextureStage = 0;
  // The image the records point into, for shaders compiled after the load.
  const uint8_t* image = nullptr;
  uint32_t imageSize = 0;
};
ShaderTable g_table;

// The error context of a shader report, put back afterwards so a later error
// of the running event is not blamed on the shader.
class ShaderErrorContext {
 public:
  explicit ShaderErrorContext(const Shader* s) : saved_(Event_Context()) {
    EventContext& ctx = Event_Context();
    ctx.eventType = -1;
    ctx.shaderName = s->name;
    ctx.shaderKind = s->errorStage;
  }
  ~ShaderErrorContext() { Event_Context() = saved_; }
  ShaderErrorContext(const ShaderErrorContext&) = delete;
  ShaderErrorContext& operator=(const ShaderErrorContext&) = delete;

 private:
  EventContext saved_;
};

void SetError(Shader* s, std::string text, uint8_t stage) {
  s->errorText = std::move(text);
  s->hasError = true;
  s->errorStage = stage;
}

// The NUL-terminated text at an offset of the image (the error text a
// one-stage record holds in place of its blob); bounded by the image.
std::string TextAt(const uint8_t* image, uint32_t size, uint32_t offset) {
  if (offset >= size) return std::string();
  const void* end = std::memchr(image + offset, 0, size - offset);
  const size_t length = end ? static_cast<const uint8_t*>(end) - (image + offset) : size - offset;
  return std::string(reinterpret_cast<const char*>(image + offset), length);
}

ShaderProgram* ProgramOf(const Shader* s) { return s ? ShaderM_GetProgram(s->program) : nullptr; }

// Compiles a shader the load could not compile for want of a device.
void EnsureCompiled(Shader* s) {
  if (s && !s->compiled && GR_D3D_Device) Shader_Compile(s);
}

// The program the uniform writes act on: the current shader's, when the
// handle names one of its uniforms.
ShaderProgram* WriteTarget(int32_t handle) {
  if (handle < 0 || !g_table.current) return nullptr;
  ShaderProgram* p = ProgramOf(g_table.current);
  if (!p || handle >= static_cast<int32_t>(p->uniforms.size())) return nullptr;
  return p;
}

int32_t LookUp(const Shader* s, const char* name, const char* prefix, bool samplers) {
  if (!s || !name) return -1;
  EnsureCompiled(const_cast<Shader*>(s));
  const ShaderProgram* p = ProgramOf(s);
  if (!p) return -1;
  const std::string prefixed = std::string(prefix) + name;
  if (samplers) {
    for (const ShaderSampler& e : p->samplers)
      if (e.name == name || e.name == prefixed) return e.slot;
    return -1;
  }
  for (size_t i = 0; i < p->uniforms.size(); ++i)
    if (p->uniforms[i].name == name || p->uniforms[i].name == prefixed) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace

// --- Usage codes ---

int32_t Shader_UsageOfSemantic(const char* semantic) {
  if (!semantic) return 4;
  for (int32_t code = 1; code <= 12; ++code)
    if (strcasecmp(semantic, kSemantics[code]) == 0) return code;
  return 4;
}

const char* Shader_SemanticOfUsage(int32_t usage) { return usage >= 0 && usage <= 14 ? kSemantics[usage] : "INVALID"; }

// --- Blobs ---

bool ShaderM_ParseBlob(const uint8_t* image, uint32_t size, uint32_t offset, ShaderBlob* out) {
  *out = ShaderBlob{};
  uint32_t h[13];
  for (uint32_t i = 0; i < 13; ++i)
    if (!ReadWord(image, size, uint64_t{offset} + 4 * i, &h[i])) return false;
  const uint32_t bufferCount = h[1], variableCount = h[2], samplerCount = h[3], inputCount = h[5];
  const uint32_t codeSize = h[6];
  if (!TableFits(size, offset, h[7], bufferCount, kShaderBlobBufferRecord) ||
      !TableFits(size, offset, h[8], variableCount, kShaderBlobVariableRecord) ||
      !TableFits(size, offset, h[9], samplerCount, kShaderBlobSamplerRecord) ||
      !TableFits(size, offset, h[11], inputCount, kShaderBlobInputRecord) ||
      !TableFits(size, offset, h[12], codeSize, 1))
    return false;
  ShaderBlob blob;
  blob.firstWord = h[0];
  auto word = [&](uint32_t table, uint32_t record, uint32_t recordSize, uint32_t field) {
    uint32_t v = 0;
    std::memcpy(&v, image + offset + table + uint64_t{record} * recordSize + 4 * field, 4);
    return v;
  };
  blob.buffers.resize(bufferCount);
  for (uint32_t i = 0; i < bufferCount; ++i) {
    ShaderBlobBuffer& b = blob.buffers[i];
    if (!ReadName(image, size, offset, word(h[7], i, 20, 0), &b.name)) return false;
    b.slot = static_cast<int32_t>(word(h[7], i, 20, 1));
    b.word2 = word(h[7], i, 20, 2);
    b.word3 = word(h[7], i, 20, 3);
    b.size = word(h[7], i, 20, 4);
    // A constant buffer is at most 4096 registers.
    if (b.size > 65536) return false;
  }
  blob.variables.resize(variableCount);
  for (uint32_t i = 0; i < variableCount; ++i) {
    ShaderBlobVariable& v = blob.variables[i];
    if (!ReadName(image, size, offset, word(h[8], i, 32, 0), &v.name)) return false;
    v.buffer = static_cast<int32_t>(word(h[8], i, 32, 1));
    v.offset = word(h[8], i, 32, 2);
    v.size = word(h[8], i, 32, 3);
    v.classCode = word(h[8], i, 32, 4);
    v.columns = word(h[8], i, 32, 5);
    v.rows = word(h[8], i, 32, 6);
    v.elements = word(h[8], i, 32, 7);
  }
  blob.samplers.resize(samplerCount);
  for (uint32_t i = 0; i < samplerCount; ++i) {
    ShaderBlobSampler& s = blob.samplers[i];
    if (!ReadName(image, size, offset, word(h[9], i, 12, 0), &s.name)) return false;
    s.slot = static_cast<int32_t>(word(h[9], i, 12, 1));
    s.word = word(h[9], i, 12, 2);
  }
  blob.inputs.resize(inputCount);
  for (uint32_t i = 0; i < inputCount; ++i) {
    ShaderBlobInput& in = blob.inputs[i];
    if (!ReadName(image, size, offset, word(h[11], i, 20, 0), &in.semantic)) return false;
    in.index = word(h[11], i, 20, 1);
    for (uint32_t w = 0; w < 3; ++w) in.words[w] = word(h[11], i, 20, 2 + w);
  }
  if (codeSize) blob.bytecode.assign(reinterpret_cast<const char*>(image + offset + h[12]), codeSize);
  *out = std::move(blob);
  return true;
}

void ShaderM_FreeBlob(ShaderBlob* blob) { *blob = ShaderBlob{}; }

// --- Programs ---

uint8_t* ShaderProgram::UniformData(int32_t handle) {
  if (handle < 0 || handle >= static_cast<int32_t>(uniforms.size())) return nullptr;
  const ShaderUniform& u = uniforms[handle];
  return buffers[u.buffer].memory.data() + u.offset;
}

int32_t ShaderM_CreateProgram(const ShaderBlob& vertex, const ShaderBlob& pixel) {
  auto* p = new ShaderProgram;
  p->vertexBlob = vertex;
  p->pixelBlob = pixel;
  BuildTables(p);
  const int32_t made = CreateDeviceObjects(p);
  if (made < 0) {
    ReleaseDeviceObjects(p);
    delete p;
    return made;
  }
  g_programs.push_back(p);
  return static_cast<int32_t>(g_programs.size() - 1);
}

ShaderProgram* ShaderM_GetProgram(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(g_programs.size()) ? g_programs[index] : nullptr;
}

int32_t ShaderM_ProgramCount() { return static_cast<int32_t>(g_programs.size()); }

void ShaderM_ReleaseAll() {
  for (ShaderProgram* p : g_programs) ReleaseDeviceObjects(p);
}

void ShaderM_RecreateAll() {
  for (ShaderProgram* p : g_programs) {
    if (p->vertexShader) continue;  // still has its objects
    ReleaseDeviceObjects(p);
    if (CreateDeviceObjects(p) < 0) ReleaseDeviceObjects(p);
  }
}

bool ShaderProgram::WriteUniform(int32_t handle, const void* data, int32_t bytes) {
  if (handle < 0 || handle >= static_cast<int32_t>(uniforms.size()) || !data || bytes <= 0) return false;
  const ShaderUniform& u = uniforms[handle];
  uint8_t* out = UniformData(handle);
  const uint8_t* in = static_cast<const uint8_t*>(data);
  const uint32_t n = static_cast<uint32_t>(bytes);
  const uint32_t c = u.columns;
  if (c != 4 && u.elements != 0 && u.rows == 1) {
    const uint32_t b = 4 * c;
    const uint32_t k = b ? n / b : 0;
    if (k == 0) {
      ReleaseConsole().Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
      return false;
    }
    if (uint64_t{u.size} + 16 < 16ull * k + b) {
      ReleaseConsole().Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
      return false;
    }
    for (uint32_t i = 0; i < k; ++i) std::memcpy(out + 16ull * i, in + uint64_t{i} * b, b);
    if (n > k * b && 16ull * k < u.size) std::memcpy(out + 16ull * k, in + k * b, std::min<uint64_t>(n - k * b, u.size - 16ull * k));
  } else if (g_table.current && g_table.current->type == 1 && c == 4 && u.rows == 4 && u.classCode == 5) {
    const uint32_t matrices = std::min(n / 64, u.size / 64);
    for (uint32_t m = 0; m < matrices; ++m) {
      float src[16], dst[16];
      std::memcpy(src, in + 64ull * m, 64);
      for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) dst[4 * r + col] = src[4 * col + r];
      std::memcpy(out + 64ull * m, dst, 64);
    }
  } else {
    std::memcpy(out, in, std::min(n, u.size));
  }
  buffers[u.buffer].dirty = true;
  return true;
}

void ShaderProgram::BindConstantBuffers() {
  gpu::Device* device = GR_D3D_Device;
  if (!device) return;
  for (ShaderConstantBuffer& b : buffers) {
    if (!b.buffer) continue;
    if (b.dirty) {
      device->UpdateSubresource(b.buffer, b.memory.data(), b.buffer->Desc().byteWidth);
      b.dirty = false;
    }
    if (b.slot < 0) continue;
    if (b.stage == 1) device->PSSetConstantBuffers(static_cast<uint32_t>(b.slot), 1, &b.buffer);
    else device->VSSetConstantBuffers(static_cast<uint32_t>(b.slot), 1, &b.buffer);
  }
}

// --- Input layouts ---

gpu::InputLayout* ShaderM_GetInputLayout(int32_t format, int32_t* lastUsed, std::vector<ShaderProgram::LayoutEntry>* cache,
                                         const std::vector<ShaderInputElement>& inputs, gpu::VertexShader* against) {
  if (*lastUsed != -1 && *lastUsed < static_cast<int32_t>(cache->size()) && (*cache)[*lastUsed].format == format)
    return (*cache)[*lastUsed].layout;
  for (size_t i = 0; i < cache->size(); ++i) {
    if ((*cache)[i].format == format) {
      *lastUsed = static_cast<int32_t>(i);
      return (*cache)[i].layout;
    }
  }
  std::vector<gpu::InputElement> descs;
  const VertexFormat* custom = (format & kCustomVertexFormatBit) ? VertexFormat_Find(format) : nullptr;
  for (const ShaderInputElement& in : inputs) {
    if (static_cast<int32_t>(descs.size()) >= kMaxLayoutElements) break;
    gpu::InputElement e;
    e.semantic = Shader_SemanticOfUsage(in.usage);
    e.semanticIndex = in.index;
    bool found = false;
    if (format & kCustomVertexFormatBit) {
      if (!custom) continue;
      for (const VertexElementDesc& d : custom->descs) {
        if (static_cast<int32_t>(d.usage) == in.usage && d.semanticIndex == in.index) {
          e.format = d.format;
          e.offset = d.offset;
          found = true;
          break;
        }
      }
    } else if (format == VF_POSITION_COLOUR) {
      if (in.usage == 1) e = {e.semantic, e.semanticIndex, gpu::Format::RGB32Float, 0}, found = true;
      if (in.usage == 2) e = {e.semantic, e.semanticIndex, gpu::Format::RGBA8Unorm, 12}, found = true;
    } else if (format == VF_UV_COLOUR_POSITION) {
      if (in.usage == 4) e = {e.semantic, e.semanticIndex, gpu::Format::RG32Float, 0}, found = true;
      if (in.usage == 2) e = {e.semantic, e.semanticIndex, gpu::Format::RGBA8Unorm, 8}, found = true;
      if (in.usage == 1) e = {e.semantic, e.semanticIndex, gpu::Format::RGB32Float, 12}, found = true;
    } else if (format == VF_POSITION_NORMAL_COLOUR_UV) {
      if (in.usage == 1) e = {e.semantic, e.semanticIndex, gpu::Format::RGB32Float, 0}, found = true;
      if (in.usage == 3) e = {e.semantic, e.semanticIndex, gpu::Format::RGB32Float, 12}, found = true;
      if (in.usage == 2) e = {e.semantic, e.semanticIndex, gpu::Format::RGBA8Unorm, 24}, found = true;
      if (in.usage == 4) e = {e.semantic, e.semanticIndex, gpu::Format::RG32Float, 28}, found = true;
    }
    if (found) descs.push_back(e);
  }
  gpu::InputLayout* layout = nullptr;
  gpu::Device* device = GR_D3D_Device;
  if (!descs.empty() && device) {
    if (gpu::Failed(device->CreateInputLayout(descs.data(), static_cast<uint32_t>(descs.size()), against, &layout))) {
      layout = nullptr;
      DebugConsole().Output("Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
    }
  }
  // Kept even when it failed, so a failing pair is tried once.
  cache->push_back({format, layout});
  return layout;
}

gpu::InputLayout* ShaderProgram::GetInputLayout(int32_t format) {
  return ShaderM_GetInputLayout(format, &lastLayout, &layouts, inputs, vertexShader);
}

// --- The table ---

void Shader_Clear() {
  for (Shader* s : g_table.shaders) delete s;
  g_table.shaders.clear();
  for (ShaderProgram* p : g_programs) {
    ReleaseDeviceObjects(p);
    delete p;
  }
  g_programs.clear();
  g_table.current = g_table.pending = nullptr;
  g_table.dirty = false;
  g_table.baseTextureStage = 0;
  g_table.image = nullptr;
  g_table.imageSize = 0;
}

bool Shader_LoadChunk(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkLength) {
  Shader_Clear();
  g_table.image = image;
  g_table.imageSize = imageSize;
  uint32_t count = 0;
  if (chunkLength < 4 || !ReadWord(image, imageSize, chunkOffset, &count) || count > (chunkLength - 4) / 4) return false;
  auto str = [&](uint32_t offset) -> const char* {
    if (offset == 0 || offset >= imageSize || !std::memchr(image + offset, 0, imageSize - offset)) return nullptr;
    return reinterpret_cast<const char*>(image + offset);
  };
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t record = 0;
    ReadWord(image, imageSize, uint64_t{chunkOffset} + 4 + 4ull * i, &record);
    if (record == 0) continue;
    uint32_t w[11];
    for (uint32_t k = 0; k < 11; ++k)
      if (!ReadWord(image, imageSize, uint64_t{record} + 4 * k, &w[k])) return false;
    const int32_t attributeCount = static_cast<int32_t>(w[10]);
    if (attributeCount < 0 || uint64_t{record} + 44 + 4ull * attributeCount > imageSize) return false;
    auto* s = new Shader;
    s->name = str(w[0]);
    if (!s->name) s->name = "";
    const bool extended = (w[1] & 0x80000000u) != 0;
    s->type = static_cast<int32_t>(w[1] & 0x7FFFFFFFu);
    for (int k = 0; k < 6; ++k) s->sources[k] = str(w[2 + k]);
    s->vertexBlob = w[8];
    s->pixelBlob = w[9];
    uint64_t at = uint64_t{record} + 44;
    for (int32_t a = 0; a < attributeCount; ++a, at += 4) {
      uint32_t nameOffset = 0;
      ReadWord(image, imageSize, at, &nameOffset);
      s->attributes.push_back(str(nameOffset));
    }
    if (extended) {
      uint32_t version = 0;
      if (!ReadWord(image, imageSize, at, &version)) {
        delete s;
        return false;
      }
      const int32_t v = static_cast<int32_t>(version);
      uint32_t more[12] = {};
      const uint32_t words = v >= 2 ? 12 : (v >= 1 ? 8 : 0);
      for (uint32_t k = 0; k < words; ++k) {
        if (!ReadWord(image, imageSize, at + 4 + 4 * k, &more[k])) {
          delete s;
          return false;
        }
      }
      for (int k = 0; k < 4; ++k) {
        s->further[k] = more[2 * k];
        s->furtherLengths[k] = more[2 * k + 1];
      }
      s->further[4] = more[8];
      s->further[5] = more[10];
    }
    if (s->vertexBlob && s->pixelBlob)
      s->blobsParsed = ShaderM_ParseBlob(image, imageSize, s->vertexBlob, &s->parsedVertex) &&
                       ShaderM_ParseBlob(image, imageSize, s->pixelBlob, &s->parsedPixel);
    s->index = static_cast<int32_t>(g_table.shaders.size());
    g_table.shaders.push_back(s);
    if (GR_D3D_Device) Shader_Compile(s);
  }
  return true;
}

bool Shader_Compile(Shader* s) {
  if (!s) return false;
  if (s->program >= 0) return true;
  s->compiled = true;
  s->program = -1;
  s->hasError = false;
  s->errorText.clear();
  const uint8_t* image = g_table.image;
  const uint32_t size = g_table.imageSize;
  if (s->vertexBlob && s->pixelBlob) {
    const int32_t made = s->blobsParsed ? ShaderM_CreateProgram(s->parsedVertex, s->parsedPixel) : -1;
    if (made >= 0) {
      ShaderM_FreeBlob(&s->parsedVertex);
      ShaderM_FreeBlob(&s->parsedPixel);
      s->blobsParsed = false;
    }
    if (made == -1) SetError(s, "Vertex shader not compatible with this device", 0);
    else if (made == -2) SetError(s, "Pixel shader not compatible with this device", 1);
    else s->program = made;
  } else if (s->vertexBlob) {
    SetError(s, image ? TextAt(image, size, s->vertexBlob) : std::string(), 0);
  } else if (s->pixelBlob) {
    SetError(s, image ? TextAt(image, size, s->pixelBlob) : std::string(), 1);
  }
  if (s->program < 0) {
    if (!s->hasError && (s->vertexBlob || s->pixelBlob)) {
      DebugConsole().Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n", s->name);
      SetError(s, "Invalid shader", 0);
    }
    return false;
  }
  s->baseTextureStage = Shader_GetSamplerIndex(s, "fk_BaseTexture");
  static const char* const kBuiltinNames[kShaderBuiltinUniformCount] = {
      "fk_Matrices", "fk_Lights_Direction", "fk_Lights_PosRange", "fk_Lights_Colour", "fk_AmbientColour",
      "fk_LightingEnabled"};
  for (int i = 0; i < kShaderBuiltinUniformCount; ++i) s->builtinUniforms[i] = Shader_GetUniform(s, kBuiltinNames[i]);
  return true;
}

int32_t Shader_Count() { return static_cast<int32_t>(g_table.shaders.size()); }

bool Shader_Exists(int32_t index) { return Shader_Get(index) != nullptr; }

Shader* Shader_Get(int32_t index) {
  return index >= 0 && index < Shader_Count() ? g_table.shaders[index] : nullptr;
}

int32_t Shader_FindByName(const char* name) {
  if (!name) return -1;
  for (const Shader* s : g_table.shaders)
    if (s->name && std::strcmp(s->name, name) == 0) return s->index;
  return -1;
}

const char* Shader_GetName(int32_t index) {
  const Shader* s = Shader_Get(index);
  return s && s->name ? s->name : "<undefined>";
}

// --- Name lookup ---

int32_t Shader_GetUniform(Shader* s, const char* name) { return LookUp(s, name, "_", false); }
int32_t Shader_GetSamplerIndex(Shader* s, const char* name) { return LookUp(s, name, "sampler__", true); }

bool Shader_IsCompiled(int32_t index) {
  Shader* s = Shader_Get(index);
  if (!s) return false;
  EnsureCompiled(s);
  return !s->hasError;
}

// --- Selection ---

Shader* Shader_Current() { return g_table.current; }
Shader* Shader_Pending() { return g_table.pending; }
bool Shader_IsDirty() { return g_table.dirty; }
int32_t Shader_BaseTextureStage() { return g_table.baseTextureStage; }

void Shader_SetPending(Shader* s) {
  if (s == g_table.pending) return;
  g_table.pending = s;
  g_table.dirty = s != g_table.current;
}

void Shader_ReportCompileError(Shader* s) {
  if (!s || !s->hasError) return;
  ShaderErrorContext context(s);
  Error_Report("%s", s->errorText.c_str());
}

void Shader_Apply() {
  VertexBuilder_Flush();
  g_table.current = g_table.pending;
  g_table.dirty = false;
  Shader* s = g_table.current;
  EnsureCompiled(s);
  // The state layer's own constant buffers are bound again at the next
  // built-in draw: this shader's buffers may take their slots.
  StateManager_RaiseDirty(STATE_DIRTY_CONSTANTS);
  Shader_ReportCompileError(s);
  if (!s) {
    g_table.baseTextureStage = 0;
    return;
  }
  g_table.baseTextureStage = s->baseTextureStage;
  Shader_UpdateMatrices();
  float colours[32];
  float directions[32];
  float positions[32];
  const ScriptLights& lights = Lights_Script();
  for (int i = 0; i < kLightCount; ++i) {
    const ScriptLight& l = lights.lights[i];
    for (int k = 0; k < 4; ++k) {
      colours[4 * i + k] = l.colour[k] * l.enabled;
      directions[4 * i + k] = l.direction[k];
      positions[4 * i + k] = l.positionRange[k];
    }
  }
  float ambient[4];
  for (int k = 0; k < 4; ++k) ambient[k] = static_cast<float>((lights.ambient >> (8 * k)) & 0xFF) / 255.0f;
  Shader_SetUniformFArray(s->builtinUniforms[SHADER_U_AMBIENT_COLOUR], 4, ambient);
  Shader_SetUniformFArray(s->builtinUniforms[SHADER_U_LIGHTS_DIRECTION], 32, directions);
  Shader_SetUniformFArray(s->builtinUniforms[SHADER_U_LIGHTS_COLOUR], 32, colours);
  Shader_SetUniformFArray(s->builtinUniforms[SHADER_U_LIGHTS_POSRANGE], 32, positions);
  const double lighting[4] = {lights.lighting ? 1.0 : 0.0, 0, 0, 0};
  Shader_SetUniformIValues(s->builtinUniforms[SHADER_U_LIGHTING_ENABLED], 1, lighting);
}

void Shader_Set(int32_t index) {
  Shader* s = nullptr;
  if (index != -1) {
    s = Shader_Get(index);
    if (!s) {
      Error_Report("Illegal shader handle");
      return;
    }
  }
  Shader_SetPending(s);
  if (g_table.dirty) Shader_Apply();
}

void Shader_Reset() {
  VertexBuilder_Flush();
  if (g_table.pending) {
    g_table.pending = nullptr;
    g_table.dirty = g_table.current != nullptr;
  }
  if (g_table.dirty) Shader_Apply();
}

void Shader_FlushAndApply() {
  VertexBuilder_Flush();
  if (g_table.dirty) Shader_Apply();
}

// --- Uniform writes ---

bool Shader_SetUniformFValues(int32_t handle, int32_t count, const double values[4]) {
  ShaderProgram* p = WriteTarget(handle);
  if (!p || count <= 0) return false;
  count = std::min(count, 4);
  float data[4] = {};
  for (int32_t i = 0; i < count; ++i) data[i] = static_cast<float>(values[i]);
  return p->WriteUniform(handle, data, 4 * count);
}

bool Shader_SetUniformIValues(int32_t handle, int32_t count, const double values[4]) {
  ShaderProgram* p = WriteTarget(handle);
  if (!p || count <= 0) return false;
  count = std::min(count, 4);
  int32_t data[4] = {};
  for (int32_t i = 0; i < count; ++i) {
    // Truncated toward zero; values outside the 32-bit range (and NaN) clamp.
    const double v = values[i];
    data[i] = v != v ? 0 : v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
  }
  return p->WriteUniform(handle, data, 4 * count);
}

namespace {
bool WriteArray(int32_t handle, int32_t count, const void* values, const char* tooLarge) {
  ShaderProgram* p = WriteTarget(handle);
  if (!p || count <= 0 || !values) return false;
  const ShaderUniform& u = p->uniforms[handle];
  const uint64_t capacity = uint64_t{u.columns} * u.rows * std::max<uint32_t>(1, u.elements);
  if (static_cast<uint64_t>(count) > capacity) {
    Error_Report("%s", tooLarge);
    return false;
  }
  return p->WriteUniform(handle, values, 4 * count);
}
}  // namespace

bool Shader_SetUniformFArray(int32_t handle, int32_t count, const float* values) {
  return WriteArray(handle, count, values, "shader_set_uniform_f_array: Array too large for shader");
}

bool Shader_SetUniformIArray(int32_t handle, int32_t count, const int32_t* values) {
  return WriteArray(handle, count, values, "shader_set_uniform_i_array: Array too large for shader");
}

bool Shader_SetUniformMatrices(int32_t handle, int32_t count, const float* matrices) {
  ShaderProgram* p = WriteTarget(handle);
  if (!p || count <= 0 || !matrices || count > (INT32_MAX / 64)) return false;
  return p->WriteUniform(handle, matrices, 64 * count);
}

void Shader_UpdateMatrices() {
  const Shader* s = g_table.current;
  if (!s || s->builtinUniforms[SHADER_U_MATRICES] < 0) return;
  float all[16 * MATRIX_COUNT];
  for (int t = 0; t < MATRIX_COUNT; ++t) std::memcpy(all + 16 * t, Matrix_Ref(t).m, 64);
  Shader_SetUniformMatrices(s->builtinUniforms[SHADER_U_MATRICES], MATRIX_COUNT, all);
}

// --- Draw time ---

ShaderBind Shader_BindForDraw(int32_t format) {
  const Shader* s = g_table.current;
  if (!s) return ShaderBind::None;
  gpu::Device* device = GR_D3D_Device;
  ShaderProgram* p = ProgramOf(s);
  if (!device || !p || !p->vertexShader || !p->pixelShader) return ShaderBind::Skip;
  gpu::InputLayout* layout = p->GetInputLayout(format);
  if (!layout) {
    DebugConsole().Output("Draw failed due to invalid input layout\n");
    return ShaderBind::Skip;
  }
  device->IASetInputLayout(layout);
  device->VSSetShader(p->vertexShader);
  device->PSSetShader(p->pixelShader);
  // Render states first: the state layer binds its own constant buffers
  // only for built-in draws, and this shader's buffers go on top.
  StateManager_ApplyStates(false);
  p->BindConstantBuffers();
  StateManager_RaiseDirty(STATE_DIRTY_CONSTANTS);
  return ShaderBind::Bound;
}
