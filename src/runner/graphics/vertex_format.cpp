// Script vertex formats: the format builder, the table of ended formats and
// the vertex_format_* built-ins (see vertex_format.h).
#include "runner/graphics/vertex_format.h"

#include <array>
#include <memory>

#include "runner/core/zq_assert.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"

namespace {

// Formats hash by id into this many buckets; a bucket keeps insertion order.
constexpr int32_t kBucketCount = 128;
constexpr uint32_t kBucketMask = kBucketCount - 1;

struct FormatTable {
  std::array<std::vector<std::unique_ptr<VertexFormat>>, kBucketCount> buckets;
  int32_t count = 0;
  VertexFormat* cache = nullptr;  // the format found last
};
FormatTable g_formats;

// The builder: the format under construction and the bit its next element
// gets (doubling per element, so 0 after 32).
std::unique_ptr<VertexFormat> g_building;
uint32_t g_nextBit = 0;
int32_t g_formatCounter = 0;  // never reset: ids are never reused

std::vector<std::unique_ptr<VertexFormat>>& BucketOf(int32_t id) {
  return g_formats.buckets[static_cast<uint32_t>(id) & kBucketMask];
}

// --- Built-ins ---

ZQ_BUILTIN(F_VertexFormatBegin) {
  builtin::SetReal(result, -1.0);
  if (argc != 0) {
    Error_Report("vertex_format_begin(): Illegal argument count");
    return;
  }
  if (g_building) {
    Error_Report("vertex_format_begin(): Can't start a new format, still creating another one.");
    return;
  }
  g_building = std::make_unique<VertexFormat>();
  g_nextBit = 1;
}

ZQ_BUILTIN(F_VertexFormatDelete) {
  builtin::FixedArgs<1> a(args, argc);
  VertexBuilder_Flush();
  const int32_t id = static_cast<int32_t>(Arg_GetUInt32(a.get(), 0));
  auto& bucket = BucketOf(id);
  for (auto it = bucket.begin(); it != bucket.end(); ++it) {
    if ((*it)->id != id) continue;
    VertexFormat_FreeElements(it->get());
    if (g_formats.cache == it->get()) g_formats.cache = nullptr;
    bucket.erase(it);
    --g_formats.count;
    return;
  }
}

ZQ_BUILTIN(F_VertexFormatEnd) {
  if (!g_building) {
    Error_Report("vertex_format_end(): Can't end format, you haven't started one yet.");
    return;
  }
  const int32_t id = g_formatCounter | kCustomVertexFormatBit;
  ++g_formatCounter;
  g_building->id = id;
  VertexFormat_BuildElements(g_building.get());
  BucketOf(id).push_back(std::move(g_building));
  ++g_formats.count;
  g_nextBit = 0;
  builtin::SetReal(result, static_cast<double>(id));
}

// The fixed adders: the builder checks, then the element with the next bit.
void AddFixed(const char* name, uint32_t type, uint32_t usage) {
  if (!g_building) {
    Error_Report("%s(): haven't started a new format.", name);
    return;
  }
  if (g_nextBit == 0) {
    Error_Report("%s(): Too many elements", name);
    return;
  }
  VertexFormat_AddElement(g_building.get(), type, usage, g_nextBit);
  g_nextBit <<= 1;
}

ZQ_BUILTIN(F_VertexFormatAddPosition) { AddFixed("vertex_format_add_position", VT_FLOAT2, VU_POSITION); }
ZQ_BUILTIN(F_VertexFormatAddPosition3D) { AddFixed("vertex_format_add_position_3d", VT_FLOAT3, VU_POSITION); }
ZQ_BUILTIN(F_VertexFormatAddColour) { AddFixed("vertex_format_add_colour", VT_COLOUR, VU_COLOUR); }
ZQ_BUILTIN(F_VertexFormatAddNormal) { AddFixed("vertex_format_add_normal", VT_FLOAT3, VU_NORMAL); }
ZQ_BUILTIN(F_VertexFormatAddTexcoord) { AddFixed("vertex_format_add_textcoord", VT_FLOAT2, VU_TEXCOORD); }

ZQ_BUILTIN(F_VertexFormatAddCustom) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t type = Arg_GetInt32(a.get(), 0);
  const int32_t usage = Arg_GetInt32(a.get(), 1);
  if (type < static_cast<int32_t>(VT_FLOAT1) || type > static_cast<int32_t>(VT_UBYTE4)) {
    Error_Report("vertex_format_add_custom(): illegal types");
    return;
  }
  if (usage < static_cast<int32_t>(VU_POSITION) || usage > static_cast<int32_t>(VU_SAMPLE)) {
    Error_Report("vertex_format_add_custom(): illegal usage");
    return;
  }
  // No format to add to: the other adders' text, since there is nothing to
  // add the element to.
  if (!g_building) {
    Error_Report("vertex_format_add_custom(): haven't started a new format.");
    return;
  }
  const uint32_t stored = usage == VU_BLENDWEIGHT || usage == VU_BLENDINDICES ? VU_TEXCOORD : static_cast<uint32_t>(usage);
  // Unlike the fixed adders there is no element limit: past 32 the bit is 0.
  VertexFormat_AddElement(g_building.get(), static_cast<uint32_t>(type), stored, g_nextBit);
  g_nextBit <<= 1;
}

constexpr BuiltinDef kVertexFormatBuiltins[] = {
    {"vertex_format_begin", F_VertexFormatBegin, 0},
    {"vertex_format_delete", F_VertexFormatDelete, 1},
    {"vertex_format_end", F_VertexFormatEnd, 0},
    {"vertex_format_add_position", F_VertexFormatAddPosition, 0},
    {"vertex_format_add_position_3d", F_VertexFormatAddPosition3D, 0},
    {"vertex_format_add_colour", F_VertexFormatAddColour, 0},
    {"vertex_format_add_color", F_VertexFormatAddColour, 0},
    {"vertex_format_add_normal", F_VertexFormatAddNormal, 0},
    {"vertex_format_add_textcoord", F_VertexFormatAddTexcoord, 0},
    {"vertex_format_add_texcoord", F_VertexFormatAddTexcoord, 0},
    {"vertex_format_add_custom", F_VertexFormatAddCustom, 2},
};

}  // namespace

uint32_t VertexFormat_TypeSize(uint32_t type) {
  switch (type) {
    case VT_FLOAT1: return 4;
    case VT_FLOAT2: return 8;
    case VT_FLOAT3: return 12;
    case VT_FLOAT4: return 16;
    case VT_COLOUR: return 4;
    case VT_UBYTE4: return 4;
    default: return 0;
  }
}

gpu::Format VertexFormat_TypeFormat(uint32_t type) {
  switch (type) {
    case VT_FLOAT1: return gpu::Format::R32Float;
    case VT_FLOAT2: return gpu::Format::RG32Float;
    case VT_FLOAT3: return gpu::Format::RGB32Float;
    case VT_COLOUR: return gpu::Format::RGBA8Unorm;
    case VT_UBYTE4: return gpu::Format::RGBA8Uint;
    default: return gpu::Format::RGBA32Float;
  }
}

const char* VertexFormat_SemanticName(uint32_t usage) {
  static constexpr const char* kNames[] = {"INVALID",    "POSITION",  "COLOR",     "NORMAL",     "TEXCOORD",
                                           "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT",    "BINORMAL",
                                           "TESSFACTOR", "POSITIONT", "FOG",       "DEPTH",      "SAMPLE"};
  return usage < std::size(kNames) ? kNames[usage] : kNames[0];
}

bool VertexFormat_HasPositionColour(uint32_t usageMask) {
  return (usageMask & kUsageMaskPositionColour) == kUsageMaskPositionColour;
}

VertexFormat* VertexFormat_Find(int32_t id) {
  if (g_formats.cache && g_formats.cache->id == id) return g_formats.cache;
  for (const auto& f : BucketOf(id)) {
    if (f->id == id) {
      g_formats.cache = f.get();
      return f.get();
    }
  }
  g_formats.cache = nullptr;
  return nullptr;
}

void VertexFormat_AddElement(VertexFormat* format, uint32_t type, uint32_t usage, uint32_t bit) {
  ZQ_ASSERT(format != nullptr, "VertexFormat_AddElement needs a format");
  VertexElement e;
  for (const VertexElement& earlier : format->elements) e.offset += VertexFormat_TypeSize(earlier.type);
  e.type = type;
  e.usage = usage;
  e.bit = bit;
  format->elements.push_back(e);
  format->elementCount = static_cast<int32_t>(format->elements.size());
  format->elementMask |= bit;
  format->stride = e.offset + VertexFormat_TypeSize(type);
  format->usageMask |= 1u << (usage & 31);
}

void VertexFormat_BuildElements(VertexFormat* format) {
  ZQ_ASSERT(format != nullptr, "VertexFormat_BuildElements needs a format");
  format->descs.clear();
  std::array<uint32_t, 32> perUsage{};
  for (const VertexElement& e : format->elements) {
    VertexElementDesc d;
    d.usage = e.usage;
    d.semanticIndex = perUsage[e.usage & 31]++;
    d.format = VertexFormat_TypeFormat(e.type);
    d.offset = e.offset;
    format->descs.push_back(d);
  }
}

void VertexFormat_FreeElements(VertexFormat* format) {
  if (format) {
    format->descs.clear();
    format->descs.shrink_to_fit();
  }
}

std::vector<gpu::InputElement> VertexFormat_InputElements(const VertexFormat& format) {
  std::vector<gpu::InputElement> out;
  out.reserve(format.descs.size());
  for (const VertexElementDesc& d : format.descs)
    out.push_back({VertexFormat_SemanticName(d.usage), d.semanticIndex, d.format, d.offset});
  return out;
}

void VertexFormat_FreeAll() {
  VertexBuilder_Flush();
  for (auto& bucket : g_formats.buckets) bucket.clear();
  g_formats.count = 0;
  g_formats.cache = nullptr;
  g_building.reset();
  g_nextBit = 0;
}

int32_t VertexFormat_Count() { return g_formats.count; }

void Register_VertexFormatFunctions() { Builtin_RegisterTable(kVertexFormatBuiltins); }
