// Script vertex formats: built element by element between
// vertex_format_begin and vertex_format_end, then kept in a table by id
// until vertex_format_delete or the game ends. Vertex buffers, the vertex
// builder's batches and shader input layouts look formats up by id.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/gpu_device.h"

// Element data types (the byte sizes are those of VertexFormat_TypeSize).
enum VertexTypeCode : uint32_t {
  VT_FLOAT1 = 1,  // 4 bytes
  VT_FLOAT2 = 2,  // 8 bytes
  VT_FLOAT3 = 3,  // 12 bytes
  VT_FLOAT4 = 4,  // 16 bytes
  VT_COLOUR = 5,  // one colour word, 4 bytes
  VT_UBYTE4 = 6,  // four unsigned bytes
};

// Element meanings; each maps to the semantic name of VertexFormat_SemanticName.
enum VertexUsageCode : uint32_t {
  VU_POSITION = 1,
  VU_COLOUR = 2,
  VU_NORMAL = 3,
  VU_TEXCOORD = 4,
  VU_BLENDWEIGHT = 5,   // stored as VU_TEXCOORD
  VU_BLENDINDICES = 6,  // stored as VU_TEXCOORD
  VU_PSIZE = 7,
  VU_TANGENT = 8,
  VU_BINORMAL = 9,
  VU_TESSFACTOR = 10,
  VU_POSITIONT = 11,
  VU_FOG = 12,
  VU_DEPTH = 13,
  VU_SAMPLE = 14,
};

// Usage-mask classes the built-in shaders can draw.
constexpr uint32_t kUsageMaskPositionColour = (1u << VU_POSITION) | (1u << VU_COLOUR);                          // 6
constexpr uint32_t kUsageMaskPositionColourTexcoord = kUsageMaskPositionColour | (1u << VU_TEXCOORD);          // 22
constexpr uint32_t kUsageMaskPositionColourNormalTexcoord = kUsageMaskPositionColourTexcoord | (1u << VU_NORMAL);  // 30

struct VertexElement {
  uint32_t offset = 0;  // bytes from the vertex start
  uint32_t type = 0;    // VertexTypeCode
  uint32_t usage = 0;   // VertexUsageCode
  uint32_t bit = 0;     // 1 << declaration index; 0 from the 33rd element on
};

// One input-layout description, made when the format ends. The semantic is
// kept as the usage code; VertexFormat_InputElements puts the names in.
struct VertexElementDesc {
  uint32_t usage = 0;
  uint32_t semanticIndex = 0;  // earlier elements of the same usage
  gpu::Format format = gpu::Format::Unknown;
  uint32_t offset = 0;
};

struct VertexFormat {
  int32_t id = 0;  // 0 while being built; then 0x1000000 + n
  int32_t elementCount = 0;
  std::vector<VertexElement> elements;       // declaration order
  std::vector<VertexElementDesc> descs;      // one per element once ended
  uint32_t elementMask = 0;                  // OR of the element bits
  uint32_t stride = 0;                       // bytes per vertex
  uint32_t usageMask = 0;                    // OR of 1 << usage
};

// Bytes of a type code; 0 for an unknown code.
uint32_t VertexFormat_TypeSize(uint32_t type);
// The device format of a type code (RGBA32Float for an unknown code).
gpu::Format VertexFormat_TypeFormat(uint32_t type);
// "POSITION", "COLOR", ... for usage 1..14; "INVALID" otherwise.
const char* VertexFormat_SemanticName(uint32_t usage);
// True when the usage mask has position and colour, so the built-in shaders
// can draw the format.
bool VertexFormat_HasPositionColour(uint32_t usageMask);

// The ended format with that id, or null (also for built-in format values).
VertexFormat* VertexFormat_Find(int32_t id);
// Appends an element at the end of the vertex (the caller advances its bit).
void VertexFormat_AddElement(VertexFormat* format, uint32_t type, uint32_t usage, uint32_t bit);
void VertexFormat_BuildElements(VertexFormat* format);
void VertexFormat_FreeElements(VertexFormat* format);
// The format's descriptions with their semantic names, ready for
// gpu::Device::CreateInputLayout (the names are static strings).
std::vector<gpu::InputElement> VertexFormat_InputElements(const VertexFormat& format);
// Flushes the batch and deletes every format (the game's end). The format
// counter is not reset: ids are never reused.
void VertexFormat_FreeAll();
// Number of formats in the table.
int32_t VertexFormat_Count();

// vertex_format_begin .. vertex_format_add_custom.
void Register_VertexFormatFunctions();
