// The SHDR chunk writer.
#include "datafile/shader_writer.h"

#include "datafile/builder.h"

namespace zqdata {

namespace {

struct TypeInfo {
  const char* name;
  uint32_t columns, rows, align, size, classCode;
};
// Class codes: 0 scalar, 1 vector, 5 a 4x4 matrix.
constexpr TypeInfo kTypes[] = {
    {"float", 1, 1, 4, 4, 0},   {"int", 1, 1, 4, 4, 0},      {"vec2", 2, 1, 8, 8, 1},
    {"ivec2", 2, 1, 8, 8, 1},   {"vec3", 3, 1, 16, 12, 1},   {"ivec3", 3, 1, 16, 12, 1},
    {"vec4", 4, 1, 16, 16, 1},  {"ivec4", 4, 1, 16, 16, 1},  {"mat4", 4, 4, 16, 64, 5},
};

const TypeInfo* FindType(const std::string& name) {
  for (const TypeInfo& t : kTypes)
    if (name == t.name) return &t;
  return nullptr;
}

struct Placed {
  uint32_t offset, size, extent;
};

// std140 placement at `at`: arrays step by whole registers (a matrix by its
// four); the reflected size ends at the last element's last component.
Placed Place(const TypeInfo& t, uint32_t count, uint32_t at) {
  const uint32_t align = count ? 16 : t.align;
  const uint32_t offset = (at + align - 1) / align * align;
  if (count == 0) return {offset, t.size, t.size};
  const uint32_t stride = t.rows == 4 ? 64 : 16;
  return {offset, stride * (count - 1) + t.size, stride * count};
}

uint32_t Round16(uint32_t v) { return (v + 15u) & ~15u; }

std::string BlockName(const ShaderBufferDef& b, bool vertex) {
  return std::string(vertex ? "zq_vs_" : "zq_ps_") + b.name + "_b" + std::to_string(b.slot);
}

// The blob: header, tables, names, text.
bool WriteBlob(detail::Builder& b, const ShaderStageDef& stage, bool vertex, int32_t type, std::string* error) {
  const std::string text = ShaderStageText(stage, vertex, type);
  uint32_t variableCount = 0;
  for (const ShaderBufferDef& buffer : stage.buffers) {
    for (const ShaderVariableDef& v : buffer.variables) {
      if (!FindType(v.type)) {
        *error = "shader variable " + v.name + ": type " + v.type + " cannot be laid out";
        return false;
      }
      ++variableCount;
    }
  }
  const uint32_t start = b.Pos();
  const uint32_t bufferTable = 52;
  const uint32_t variableTable = bufferTable + 20 * static_cast<uint32_t>(stage.buffers.size());
  const uint32_t samplerTable = variableTable + 32 * variableCount;
  const uint32_t inputTable = samplerTable + 12 * static_cast<uint32_t>(stage.samplers.size());
  const uint32_t namesAt = inputTable + 20 * static_cast<uint32_t>(stage.inputs.size());
  std::vector<uint8_t> names;
  auto name = [&](const std::string& n) {
    const uint32_t at = namesAt + static_cast<uint32_t>(names.size());
    names.insert(names.end(), n.begin(), n.end());
    names.push_back(0);
    return at;
  };
  std::vector<uint32_t> table;
  auto push = [&](std::initializer_list<uint32_t> words) { table.insert(table.end(), words); };
  for (const ShaderBufferDef& buffer : stage.buffers) {
    uint32_t at = 0;
    for (const ShaderVariableDef& v : buffer.variables) {
      const Placed p = Place(*FindType(v.type), v.count, at);
      at = p.offset + p.extent;
    }
    push({name(buffer.name), buffer.slot, 0, 0, Round16(at)});
  }
  for (size_t bi = 0; bi < stage.buffers.size(); ++bi) {
    uint32_t at = 0;
    for (const ShaderVariableDef& v : stage.buffers[bi].variables) {
      const TypeInfo& t = *FindType(v.type);
      const Placed p = Place(t, v.count, at);
      at = p.offset + p.extent;
      push({name(v.name), static_cast<uint32_t>(bi), p.offset, p.size, t.classCode, t.columns, t.rows, v.count});
    }
  }
  for (const ShaderSamplerDef& s : stage.samplers) push({name(s.name), s.slot, 0});
  for (const ShaderInputDef& in : stage.inputs) push({name(in.semantic), in.index, 0, 0, 0});
  const uint32_t textAt = (namesAt + static_cast<uint32_t>(names.size()) + 3u) & ~3u;
  b.U32(0x4C534C47);  // "GLSL"
  b.U32(static_cast<uint32_t>(stage.buffers.size()));
  b.U32(variableCount);
  b.U32(static_cast<uint32_t>(stage.samplers.size()));
  b.U32(0);
  b.U32(static_cast<uint32_t>(stage.inputs.size()));
  b.U32(static_cast<uint32_t>(text.size()));
  b.U32(stage.buffers.empty() ? 0 : bufferTable);
  b.U32(variableCount ? variableTable : 0);
  b.U32(stage.samplers.empty() ? 0 : samplerTable);
  b.U32(0);
  b.U32(stage.inputs.empty() ? 0 : inputTable);
  b.U32(textAt);
  for (uint32_t w : table) b.U32(w);
  b.Raw(names.data(), names.size());
  while (b.Pos() - start < textAt) b.U8(0);
  b.Raw(text.data(), text.size());
  b.U8(0);
  while (b.Pos() % 4 != 0) b.U8(0);
  return true;
}

}  // namespace

std::string ShaderStageText(const ShaderStageDef& stage, bool vertex, int32_t type) {
  std::string version, body = stage.text;
  const size_t first = body.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && body.compare(first, 8, "#version") == 0) {
    const size_t end = body.find('\n', first);
    version = body.substr(0, end == std::string::npos ? body.size() : end) + "\n";
    body = end == std::string::npos ? std::string() : body.substr(end + 1);
  }
  std::string decl;
  for (const ShaderBufferDef& buffer : stage.buffers) {
    // The runner writes matrices of type 1 shaders transposed.
    decl += type == 1 ? "layout(std140) uniform " : "layout(std140, row_major) uniform ";
    decl += BlockName(buffer, vertex) + " {\n";
    for (const ShaderVariableDef& v : buffer.variables) {
      decl += "  " + v.type + " " + v.name;
      if (v.count) decl += "[" + std::to_string(v.count) + "]";
      decl += ";\n";
    }
    decl += "};\n";
  }
  for (const ShaderSamplerDef& s : stage.samplers) {
    const std::string slotted = s.name + "_t" + std::to_string(s.slot);
    decl += "uniform sampler2D " + slotted + ";\n#define " + s.name + " " + slotted + "\n";
  }
  return version + decl + "#line 1\n" + body;
}

namespace detail {

bool WriteShaders(Builder& b, const std::vector<ShaderDef>& shaders, std::string* error) {
  if (shaders.empty()) return true;
  const uint32_t chunk = b.BeginChunk("SHDR");
  b.U32(static_cast<uint32_t>(shaders.size()));
  const uint32_t table = b.Pos();
  b.Zeros(4 * shaders.size());
  for (size_t i = 0; i < shaders.size(); ++i) {
    const ShaderDef& s = shaders[i];
    if (s.empty) continue;
    const uint32_t record = b.Pos();
    b.PatchU32(table + 4 * static_cast<uint32_t>(i), record);
    b.String(s.name);
    b.U32(static_cast<uint32_t>(s.type & 0x7FFFFFFF) | (s.extendedVersion >= 0 ? 0x80000000u : 0u));
    // Source texts: the two stages' GLSL; the other four slots are empty.
    b.String(ShaderStageText(s.vertex, true, s.type));
    b.String(ShaderStageText(s.pixel, false, s.type));
    b.Zeros(16);
    const uint32_t blobFields = b.Pos();
    b.Zeros(8);
    b.I32(static_cast<int32_t>(s.attributes.size()));
    for (const std::string& a : s.attributes) b.String(a);
    if (s.extendedVersion >= 0) {
      b.I32(s.extendedVersion);
      if (s.extendedVersion >= 1) b.Zeros(32);
      if (s.extendedVersion >= 2) b.Zeros(16);
    }
    for (int stage = 0; stage < 2; ++stage) {
      const ShaderStageDef& d = stage == 0 ? s.vertex : s.pixel;
      if (d.absent) continue;
      b.PatchU32(blobFields + 4 * stage, b.Pos());
      if (!d.errorText.empty()) {
        b.Raw(d.errorText.data(), d.errorText.size());
        b.U8(0);
        while (b.Pos() % 4 != 0) b.U8(0);
      } else if (!WriteBlob(b, d, stage == 0, s.type, error)) {
        *error = "shader " + s.name + ": " + *error;
        return false;
      }
    }
  }
  b.EndChunk(chunk);
  return true;
}

}  // namespace detail

}  // namespace zqdata
