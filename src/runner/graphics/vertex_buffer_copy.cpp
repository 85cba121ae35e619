// Vertex buffers and byte buffers: vertex_create_buffer_from_buffer(_ext)
// and the buffer family's buffer_create_from_vertex_buffer(_ext) and
// buffer_copy_from_vertex_buffer; and the immediate primitive built-ins
// draw_primitive_begin .. draw_vertex_texture_colour.
#include <algorithm>
#include <cstring>

#include "runner/graphics/primitives.h"
#include "runner/graphics/vertex_buffer.h"
#include "runner/graphics/vertex_format.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/buffer/ibuffer.h"

namespace {

// A vertex buffer made from raw bytes of a format: length and count as given.
// -1 when no buffer could be made.
int32_t CreateFilled(uint32_t capacity, const VertexFormat& f, uint32_t length, int32_t vertexCount,
                     VertexBuffer** out) {
  const int32_t index = VertexBuffer_Create(capacity);
  VertexBuffer* vb = VertexBuffer_Get(index);
  if (!vb || vb->frozen) return -1;
  vb->length = length;
  vb->vertexCount = vertexCount;
  vb->contentsFormat = f.id;
  vb->writingFormat = -1;
  vb->writtenMask = 0;
  vb->elementCounter = 0;
  vb->elementsPerVertex = static_cast<uint32_t>(f.elementCount);
  vb->writingFormatRecord = nullptr;
  *out = vb;
  return index;
}

ZQ_BUILTIN(F_VertexCreateBufferFromBuffer) {
  builtin::SetReal(result, -1.0);
  if (argc != 2) {
    Error_Report("vertex_create_buffer_from_buffer: Illegal argument count");
    return;
  }
  IBuffer* source = Buffer_FromIndex(Arg_GetInt32(args, 0));
  if (!source) {
    Error_Report("vertex_create_buffer_from_buffer: specified buffer doesn't exists");
    return;
  }
  const VertexFormat* f = VertexFormat_Find(Arg_GetInt32(args, 1));
  if (!f) {
    Error_Report("vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
    return;
  }
  // The used size as the byte buffer reports it, bounded by its block.
  const uint32_t used = static_cast<uint32_t>(std::clamp(source->m_usedSize, 0, std::max(source->m_size, 0)));
  const int32_t count = f->stride ? static_cast<int32_t>(used / f->stride) : 0;
  VertexBuffer* vb = nullptr;
  const int32_t index = CreateFilled(std::max(used, kVertexBufferMinCapacity), *f, used, count, &vb);
  if (index < 0) {
    Error_Report("vertex_create_buffer_from_buffer: could not create vertex buffer");
    return;
  }
  if (used > 0 && source->m_pData) std::memcpy(vb->data, source->m_pData, used);
  builtin::SetReal(result, index);
}

ZQ_BUILTIN(F_VertexCreateBufferFromBufferExt) {
  builtin::SetReal(result, -1.0);
  if (argc != 4) {
    Error_Report("vertex_create_buffer_from_buffer_ext: Illegal argument count");
    return;
  }
  IBuffer* source = Buffer_FromIndex(Arg_GetInt32(args, 0));
  if (!source) {
    Error_Report("vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists");
    return;
  }
  const VertexFormat* f = VertexFormat_Find(Arg_GetInt32(args, 1));
  if (!f) {
    Error_Report("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
    return;
  }
  const int32_t offset = Arg_GetInt32(args, 2);
  const int32_t count = Arg_GetInt32(args, 3);
  // A negative count or a size past what a buffer may hold makes nothing.
  const int64_t size = static_cast<int64_t>(count) * f->stride;
  VertexBuffer* vb = nullptr;
  const int32_t index = count >= 0 && size <= BUFFER_MAX_SIZE
                            ? CreateFilled(static_cast<uint32_t>(size), *f, static_cast<uint32_t>(size), count, &vb)
                            : -1;
  if (index < 0) {
    Error_Report("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
    return;
  }
  // From the byte buffer's whole block; bytes it cannot supply stay zero.
  if (size > 0 && source->m_pData && source->m_size > 0)
    Memory_CopyWrapped(vb->data, static_cast<int32_t>(size), source->m_pData, source->m_size, offset,
                       static_cast<int32_t>(size), 0, false, source->m_kind == buffer_wrap);
  builtin::SetReal(result, index);
}

// --- Byte buffers from vertex buffers ---

// The checks the three buffer_* built-ins share; the format, or null after
// an error.
const VertexFormat* CheckSource(const char* prefix, const VertexBuffer* vb, const char* missing, const char* frozen,
                                const char* empty) {
  if (!vb) {
    Error_Report("%s%s", prefix, missing);
    return nullptr;
  }
  if (vb->frozen) {
    Error_Report("%s%s", prefix, frozen);
    return nullptr;
  }
  const VertexFormat* f = VertexFormat_Find(vb->contentsFormat);
  if (vb->vertexCount <= 0 || vb->contentsFormat == -1) {
    Error_Report("%s%s", prefix, empty);
    return nullptr;
  }
  return f;
}

// Whole vertices the data block holds: a count beyond them is cut.
int32_t HeldVertices(const VertexBuffer& vb, const VertexFormat& f) {
  if (f.stride == 0) return 0;
  const int64_t held = std::min(vb.length, vb.capacity) / f.stride;
  return static_cast<int32_t>(std::min<int64_t>(vb.vertexCount, held));
}

// Range checks of the _ext and copy forms; false after an error.
bool CheckRange(const char* prefix, const VertexBuffer& vb, int32_t first, int32_t* count) {
  if (*count <= 0) {
    Error_Report("%sSpecified number of verts invalid.", prefix);
    return false;
  }
  if (first < 0 || first >= vb.vertexCount) {
    Error_Report("%sSpecified start vertex out of range.", prefix);
    return false;
  }
  *count = std::min(*count, vb.vertexCount - first);
  return true;
}

// A new byte buffer holding count vertices from first; its handle or -1.
void MakeBuffer(RValue* result, const VertexBuffer& vb, const VertexFormat& f, int32_t first, int32_t count,
                int32_t kind, int32_t alignment) {
  const int32_t held = HeldVertices(vb, f);
  const int32_t readable = std::clamp(held - first, 0, count);
  const int64_t size = static_cast<int64_t>(count) * f.stride;
  const int32_t handle = size <= BUFFER_MAX_SIZE ? Buffer_New(static_cast<int32_t>(size), kind, alignment) : -1;
  IBuffer* out = Buffer_FromIndex(handle);
  if (!out) {
    Error_Report("buffer_create_from_vertex_buffer: Error occurred created buffer");
    return;
  }
  const int32_t bytes = readable * static_cast<int32_t>(f.stride);
  if (bytes > 0)
    Buffer_CopyMemory(out, vb.data + static_cast<size_t>(first) * f.stride, bytes, 0, bytes, 0, false, false, false);
  out->m_usedSize = static_cast<int32_t>(size);
  builtin::SetReal(result, handle);
}

ZQ_BUILTIN(F_BufferCreateFromVertexBuffer) {
  builtin::FixedArgs<3> a(args, argc);
  builtin::SetReal(result, -1.0);
  constexpr const char* kPrefix = "buffer_create_from_vertex_buffer: ";
  const VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(a.get(), 0));
  const VertexFormat* f =
      CheckSource(kPrefix, vb, "Specified vertex buffer doesn't exist.", "Can't create buffer from frozen vertex buffer.",
                  "Can't create buffer from empty vertex buffer.");
  if (!vb || vb->frozen || vb->vertexCount <= 0 || vb->contentsFormat == -1) return;
  const int32_t kind = Arg_GetInt32(a.get(), 1);
  const int32_t alignment = Arg_GetInt32(a.get(), 2);
  if (alignment < 1 || alignment > 1024) {
    Error_Report("%sIllegal alignment size", kPrefix);
    return;
  }
  if (!f) return;  // a format that is gone makes nothing
  MakeBuffer(result, *vb, *f, 0, vb->vertexCount, kind, alignment);
}

ZQ_BUILTIN(F_BufferCreateFromVertexBufferExt) {
  builtin::FixedArgs<5> a(args, argc);
  builtin::SetReal(result, -1.0);
  constexpr const char* kPrefix = "buffer_create_from_vertex_buffer_ext: ";
  const VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(a.get(), 0));
  const VertexFormat* f =
      CheckSource(kPrefix, vb, "Specified vertex buffer doesn't exist.", "Can't create buffer from frozen vertex buffer.",
                  "Can't create buffer from empty vertex buffer.");
  if (!vb || vb->frozen || vb->vertexCount <= 0 || vb->contentsFormat == -1) return;
  const int32_t kind = Arg_GetInt32(a.get(), 1);
  const int32_t alignment = Arg_GetInt32(a.get(), 2);
  if (alignment < 1 || alignment > 1024) {
    Error_Report("%sIllegal alignment size", kPrefix);
    return;
  }
  const int32_t first = Arg_GetInt32(a.get(), 3);
  int32_t count = Arg_GetInt32(a.get(), 4);
  if (!CheckRange(kPrefix, *vb, first, &count)) return;
  if (!f) {
    Error_Report("%svertex format is invalid.", kPrefix);
    return;
  }
  MakeBuffer(result, *vb, *f, first, count, kind, alignment);
}

ZQ_BUILTIN(F_BufferCopyFromVertexBuffer) {
  builtin::FixedArgs<5> a(args, argc);
  constexpr const char* kPrefix = "buffer_copy_from_vertex_buffer: ";
  const VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(a.get(), 0));
  const VertexFormat* f = CheckSource(kPrefix, vb, "Illegal Vertex Buffer Index", "Can't copy from frozen vertex buffer.",
                                      "Can't copy from empty vertex buffer.");
  if (!vb || vb->frozen || vb->vertexCount <= 0 || vb->contentsFormat == -1) return;
  const int32_t first = Arg_GetInt32(a.get(), 1);
  int32_t count = Arg_GetInt32(a.get(), 2);
  if (!CheckRange(kPrefix, *vb, first, &count)) return;
  if (!f) {
    Error_Report("%svertex format is invalid.", kPrefix);
    return;
  }
  IBuffer* dest = Buffer_FromIndex(Arg_GetInt32(a.get(), 3));
  if (!dest) {
    Error_Report("%sIllegal Destination Buffer Index", kPrefix);
    return;
  }
  // Only bytes the vertex buffer holds are read.
  const int64_t held = std::min(vb->length, vb->capacity);
  const int64_t start = static_cast<int64_t>(first) * f->stride;
  const int64_t bytes = std::min<int64_t>(static_cast<int64_t>(count) * f->stride, held - start);
  if (bytes <= 0 || held > BUFFER_MAX_SIZE) return;
  Buffer_CopyMemory(dest, vb->data, static_cast<int32_t>(held), static_cast<int32_t>(start), static_cast<int32_t>(bytes),
                    Arg_GetInt32(a.get(), 4), dest->m_kind == buffer_grow || dest->m_size == 0,
                    dest->m_kind == buffer_wrap, false);
}

// --- Primitive batch ---

ZQ_BUILTIN(F_DrawPrimitiveBegin) {
  builtin::FixedArgs<1> a(args, argc);
  Draw_PrimitiveBegin(Arg_GetInt32(a.get(), 0), -1);
}
ZQ_BUILTIN(F_DrawPrimitiveBeginTexture) {
  builtin::FixedArgs<2> a(args, argc);
  Draw_PrimitiveBegin(Arg_GetInt32(a.get(), 0), Arg_GetPointer(a.get(), 1));
}
ZQ_BUILTIN(F_DrawPrimitiveEnd) { Draw_PrimitiveEnd(); }
ZQ_BUILTIN(F_DrawVertex) {
  builtin::FixedArgs<2> a(args, argc);
  Draw_Vertex(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1));
}
ZQ_BUILTIN(F_DrawVertexColour) {
  builtin::FixedArgs<4> a(args, argc);
  Draw_VertexColour(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), static_cast<uint32_t>(Arg_GetInt32(a.get(), 2)),
                    Arg_GetFloat(a.get(), 3));
}
ZQ_BUILTIN(F_DrawVertexTexture) {
  builtin::FixedArgs<4> a(args, argc);
  Draw_VertexTexture(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2),
                     Arg_GetFloat(a.get(), 3));
}
ZQ_BUILTIN(F_DrawVertexTextureColour) {
  builtin::FixedArgs<6> a(args, argc);
  Draw_VertexTextureColour(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2),
                           Arg_GetFloat(a.get(), 3), static_cast<uint32_t>(Arg_GetInt32(a.get(), 4)),
                           Arg_GetFloat(a.get(), 5));
}

constexpr BuiltinDef kFromBufferBuiltins[] = {
    {"vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2},
    {"vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4},
};

constexpr BuiltinDef kBufferFamilyBuiltins[] = {
    {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3},
    {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5},
    {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5},
};

constexpr BuiltinDef kPrimitiveBuiltins[] = {
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
    {"draw_vertex", F_DrawVertex, 2},
    {"draw_vertex_colour", F_DrawVertexColour, 4},
    {"draw_vertex_color", F_DrawVertexColour, 4},
    {"draw_vertex_texture", F_DrawVertexTexture, 4},
    {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
};

}  // namespace

void Register_VertexBufferCopyFunctions() {
  Builtin_RegisterTable(kFromBufferBuiltins);
  Builtin_RegisterTable(kBufferFamilyBuiltins);
}

void Register_PrimitiveBatchFunctions() { Builtin_RegisterTable(kPrimitiveBuiltins); }
