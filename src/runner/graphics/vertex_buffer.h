// Script vertex buffers: vertex data the game writes itself in any script
// vertex format, frozen into a GPU buffer or copied into the vertex
// builder's batch when submitted; and the immediate primitive built-ins
// (draw_primitive_begin .. draw_vertex_texture_colour).
//
// Main thread only.
#pragma once

#include <cstdint>

struct GPUVertexBuffer;
struct VertexFormat;

// A buffer is empty (both formats -1), open (writing format set), ended
// (contents format set) or frozen (data block gone, GPU buffer holds the
// vertices).
struct VertexBuffer {
  uint8_t* data = nullptr;           // owned, zero-filled; null once frozen
  uint32_t capacity = 0;             // bytes of the data block; kept when frozen
  uint32_t length = 0;               // bytes written (whole vertices)
  uint32_t elementCounter = 0;       // elements of the current vertex (fast writers)
  uint32_t elementsPerVertex = 0;
  uint32_t writtenMask = 0;          // element bits of the current vertex (validating writers)
  int32_t vertexCount = 0;
  bool frozen = false;
  int32_t writingFormat = -1;        // while open
  int32_t contentsFormat = -1;       // of the finished contents
  VertexFormat* writingFormatRecord = nullptr;
  GPUVertexBuffer* gpu = nullptr;    // owned; only while frozen
};

// Default capacity of vertex_create_buffer and the floor of the _ext form.
constexpr uint32_t kVertexBufferDefaultCapacity = 32768;
constexpr uint32_t kVertexBufferMinCapacity = 256;
// vertex_submit copies into the batch in pieces below these.
constexpr int32_t kVertexSubmitMaxVertices = 16384;
constexpr uint32_t kVertexSubmitMaxBytes = 0x90000;

// A new buffer in the lowest free slot; its index.
int32_t VertexBuffer_Create(uint32_t capacity);
// The record, or null for an index outside the table or an empty slot.
VertexBuffer* VertexBuffer_Get(int32_t index);
// Moves the contents into a GPU buffer: 0, or -1 (buffer left unfrozen,
// data kept) when the GPU buffer cannot be made.
int32_t VertexBuffer_Freeze(VertexBuffer* buffer);
// Draws the buffer at the index without validation: texture is a script
// texture value (-1, a texture id or a page entry).
void VertexBuffer_Submit(int32_t index, int32_t primitiveType, int64_t texture);
// Deletes the buffer (any state); false when the index names none.
bool VertexBuffer_Delete(int32_t index);
// Drops every buffer's GPU buffer (graphics shutdown); the records stay.
void VertexBuffer_ReleaseDeviceBuffers();
// Deletes every buffer and empties the table.
void VertexBuffer_DeleteAll();
// Direct calls of compiled scripts: begin/end as the built-ins without
// result or count; the writers are the fast ones and do nothing for an
// index outside the table.
void Vertex_Begin(int32_t index, int32_t format);
void Vertex_End(int32_t index);
void Vertex_Position(int32_t index, float x, float y);
void Vertex_Position3D(int32_t index, float x, float y, float z);
void Vertex_Colour(int32_t index, uint32_t colour, float alpha);

// vertex_create_buffer .. vertex_create_buffer_from_buffer_ext, and the
// buffer family's buffer_*_vertex_buffer built-ins.
void Register_VertexBufferFunctions();
// The part of the above in vertex_buffer_copy.cpp.
void Register_VertexBufferCopyFunctions();
// Binds the validating (true) or fast (false) writers, vertex_submit and
// vertex_freeze under their names (release mode).
void Register_VertexFunctions(bool validating);
// draw_primitive_begin .. draw_vertex_texture_colour (part of the graphic
// family).
void Register_PrimitiveBatchFunctions();
