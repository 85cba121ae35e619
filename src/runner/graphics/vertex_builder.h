// The vertex builder: the one path by which immediate drawing reaches the
// GPU. Drawing code reserves room for N vertices of a primitive type, texture
// and vertex format, writes them and goes on; consecutive reservations with
// the same type, texture and format and no render-state change form one
// batch, drawn with one Draw from a dynamic vertex buffer when the batch
// closes. Also the built-in shaders with their input layouts, and GR_Clear.
//
// Main thread only.
#pragma once

#include <cstdint>

struct GPUTexture;
namespace gpu {
class Buffer;
}

// Primitive types.
enum PrimitiveType : int32_t {
  PR_POINTLIST = 1,
  PR_LINELIST = 2,
  PR_LINESTRIP = 3,
  PR_TRIANGLELIST = 4,
  PR_TRIANGLESTRIP = 5,
  PR_TRIANGLEFAN = 6,  // drawn as a triangle list
};

// The builder's own vertex formats (the value is the vertex size in bytes).
enum VertexFormatId : int32_t {
  VF_POSITION_COLOUR = 16,          // x, y, z, colour
  VF_UV_COLOUR_POSITION = 24,       // u, v, colour, x, y, z
  VF_POSITION_NORMAL_COLOUR_UV = 36,  // x, y, z, nx, ny, nz, colour, u, v
};
// Script vertex formats carry this bit.
constexpr int32_t kCustomVertexFormatBit = 0x1000000;
// Dynamic buffers are at least this many bytes.
constexpr uint32_t kVertexBuilderMinBufferSize = 0x90000;

struct Vertex16 {
  float x, y, z;
  uint32_t colour;
};
struct Vertex24 {
  float u, v;
  uint32_t colour;
  float x, y, z;
};
static_assert(sizeof(Vertex16) == 16 && sizeof(Vertex24) == 24);

// Room for n vertices; the current batch continues only when the type,
// texture and format match, no render state is dirty, the batch is not
// closed (strips and fans close theirs) and the vertices fit.
void* VertexBuilder_AllocVerts(int32_t type, GPUTexture* texture, int32_t format, int32_t count);
// Takes back the last count reserved vertices.
void VertexBuilder_ReturnVertices(int32_t count);
// Draws the open batch (if any), then hands on the dirty render states.
void VertexBuilder_Flush();
void VertexBuilder_EndFrame();
// Draws the batches of format 24 with this built-in pair (0: the pair the
// format picks). A change flushes the open batch first.
void VertexBuilder_SetBuiltinShader(int32_t pair);
int32_t VertexBuilder_BuiltinShader();
// Clears the batch texture when it is this texture (a texture being freed).
void VertexBuilder_ForgetTexture(const GPUTexture* texture);
void VertexBuilder_CreateResources();
void VertexBuilder_ReleaseResources();
uint32_t VertexBuilder_MinBufferSize();
bool VertexBuilder_IsNotFan(int32_t type);

// Statistics (the debug overlay reads them).
struct VertexBuilderStats {
  uint64_t allocations = 0;
  uint64_t batches = 0;        // flushes that drew
  uint64_t frameVertices = 0;
  uint64_t largestBatch = 0;
};
const VertexBuilderStats& VertexBuilder_Stats();
int32_t VertexBuilder_BatchCount();  // vertices in the open batch

// The GPU side of a script vertex buffer (vertex_buffer.h): a device buffer
// holding count vertices of one format.
struct GPUVertexBuffer {
  int32_t format = 0;        // format value
  int32_t vertexSize = 0;    // resolved bytes per vertex
  uint32_t flags = 0;        // kGPUVertexBufferDynamic
  uint32_t bytes = 0;        // count x vertex size
  gpu::Buffer* buffer = nullptr;
};
constexpr uint32_t kGPUVertexBufferDynamic = 2;
// Makes the device buffer: dynamic with CPU write access under the dynamic
// flag, otherwise default usage. False when the device refuses it (no
// device, zero size or a format that cannot be found).
bool VertexBuffer_CreateGPU(GPUVertexBuffer* vb, int32_t format, int32_t count, uint32_t flags);
// Uploads min(length, bytes) bytes from the start.
void VertexBuffer_UploadGPU(GPUVertexBuffer* vb, const void* data, uint32_t length);
// Releases the device buffer (the record stays).
void VertexBuffer_ReleaseGPU(GPUVertexBuffer* vb);
// Flushes the batch and draws count vertices of the GPU buffer from the byte
// offset with the texture (none: null) on the base stage.
void VertexBuilder_SubmitBuffer(int32_t type, int32_t count, uint32_t offset, int32_t format, GPUTexture* texture,
                                GPUVertexBuffer* vb);

// Clear flags.
enum ClearFlags : uint32_t { GR_CLEAR_COLOUR = 1, GR_CLEAR_DEPTH = 2, GR_CLEAR_STENCIL = 4, GR_CLEAR_ALL = 7 };
// Clears the current targets: with a viewport covering the whole target
// through the device's clear, otherwise by drawing a quad over the viewport.
// colour is a colour word with the alpha on top.
void GR_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
