// Script vertex buffers: the buffer table, the validating and fast vertex
// writers, freezing, submitting and the vertex_* built-ins (see
// vertex_buffer.h). The byte-buffer copies and the primitive built-ins are
// in vertex_buffer_copy.cpp.
//
// Sections: Table, Growth, Writers, Freeze and submit, Built-ins, Release mode.
#include "runner/graphics/vertex_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/zq_assert.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/graphics/vertex_format.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"

namespace {

// No data block grows past this: a runaway writer stops writing instead of
// asking for gigabytes (or wrapping the 32-bit growth sum).
constexpr uint64_t kMaxCapacity = 1u << 30;
constexpr int32_t kFirstTableSize = 32;

// --- Table ---

std::vector<VertexBuffer*> g_buffers;

void FreeGPU(VertexBuffer* vb) {
  if (!vb->gpu) return;
  VertexBuffer_ReleaseGPU(vb->gpu);
  delete vb->gpu;
  vb->gpu = nullptr;
}

// --- Growth ---

// Makes room for `need` more bytes after the written length: capacity +
// capacity / 2 + need, new bytes zero. False (nothing changed) when the
// block cannot grow.
bool EnsureRoom(VertexBuffer* vb, uint32_t need) {
  if (!vb->data) return false;
  const uint64_t wanted = static_cast<uint64_t>(vb->length) + need;
  if (wanted <= vb->capacity) return true;
  const uint64_t grown = static_cast<uint64_t>(vb->capacity) + vb->capacity / 2 + need;
  if (grown > kMaxCapacity) return false;
  auto* block = static_cast<uint8_t*>(std::realloc(vb->data, grown));
  if (!block) return false;
  std::memset(block + vb->capacity, 0, grown - vb->capacity);
  vb->data = block;
  vb->capacity = static_cast<uint32_t>(grown);
  return true;
}

// --- Writers ---

uint32_t AlphaByte(float alpha) {
  const float a = alpha * 255.0f;
  if (!(a > 0.0f)) return 0;  // below 0 and NaN
  if (a > 255.0f) return 255;
  return static_cast<uint32_t>(a);
}

uint32_t ColourWord(uint32_t colour, float alpha) { return (colour & 0xFFFFFF) | (AlphaByte(alpha) << 24); }

// The open buffer a validating writer writes to, after its checks (null
// after an error).
VertexBuffer* ValidateWrite(RValue* result, int32_t argc, RValue* args, int32_t expected) {
  builtin::SetReal(result, 0.0);
  if (argc != expected) {
    Error_Report("VERTEX BUILDER: Illegal argument count");
    return nullptr;
  }
  VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(args, 0));
  if (!vb || vb->frozen) {
    Error_Report("VERTEX BUILDER: Illegal vertex buffer specified.");
    return nullptr;
  }
  if (vb->writingFormat == -1) {
    Error_Report("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    return nullptr;
  }
  return vb;
}

// The place of the next element matching usage and type (usage 0: any
// usage) in the open vertex; null after an error. Marks the element written
// and closes the vertex when it was the last one; `done` receives that.
uint8_t* NextElement(VertexBuffer* vb, uint32_t usage, uint32_t type, const char* name, uint32_t bytes,
                     const VertexFormat** formatOut, const VertexElement** elementOut) {
  const VertexFormat* f = VertexFormat_Find(vb->writingFormat);
  if (!f) {
    Error_Report("VERTEX BUILDER: vertex format invalid\n\n");
    return nullptr;
  }
  const VertexElement* taken = nullptr;
  bool matched = false;
  for (const VertexElement& e : f->elements) {
    if (e.type != type || (usage != 0 && e.usage != usage)) continue;
    matched = true;
    if (e.bit != 0 && (vb->writtenMask & e.bit) != 0) continue;
    taken = &e;
    break;
  }
  if (!taken) {
    Error_Report(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                         : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    return nullptr;
  }
  // The vertex's bytes must lie inside the block, whatever the fast writers
  // did to the length before.
  if (!EnsureRoom(vb, std::max(f->stride, taken->offset + bytes))) return nullptr;
  vb->writtenMask |= taken->bit;
  if (usage != 0) {
    for (uint32_t bit = 1; bit != 0 && bit < taken->bit; bit <<= 1)
      if ((vb->writtenMask & bit) == 0)
        DebugConsole().Output(
            "warning - %s - vertex buffer is being filled out of order, should be filled in same order as format "
            "declaration\n",
            name);
  }
  *formatOut = f;
  *elementOut = taken;
  return vb->data + vb->length + taken->offset;
}

// After the element's bytes are stored: a complete vertex moves the length on.
void FinishElement(VertexBuffer* vb, const VertexFormat* f) {
  if (vb->writtenMask != f->elementMask) return;
  vb->writtenMask = 0;
  vb->length += f->stride;
  ++vb->vertexCount;
}

void ValidatedWrite(RValue* result, int32_t argc, RValue* args, int32_t expected, uint32_t usage, uint32_t type,
                    const char* name, const void* bytes, uint32_t size) {
  VertexBuffer* vb = ValidateWrite(result, argc, args, expected);
  if (!vb) return;
  const VertexFormat* f = nullptr;
  const VertexElement* e = nullptr;
  uint8_t* at = NextElement(vb, usage, type, name, size, &f, &e);
  if (!at) return;
  std::memcpy(at, bytes, size);
  FinishElement(vb, f);
}

// Fast form: appends the bytes at the length. A buffer that is not open or
// is frozen takes nothing (the platform would write through a dead pointer).
void FastWrite(VertexBuffer* vb, const void* bytes, uint32_t size) {
  if (!vb || !vb->data || vb->writingFormat == -1) return;
  const VertexFormat* f = VertexFormat_Find(vb->writingFormat);
  if (!f) return;
  if (!EnsureRoom(vb, std::max(f->stride, size))) return;
  std::memcpy(vb->data + vb->length, bytes, size);
  vb->length += size;
  if (++vb->elementCounter >= vb->elementsPerVertex) {
    ++vb->vertexCount;
    vb->elementCounter = 0;
  }
}

template <int N>
void ReadFloats(RValue* args, float* out) {
  for (int i = 0; i < N; ++i) out[i] = Arg_GetFloat(args, i + 1);
}

// --- Freeze and submit ---

// The texture a script texture value names for drawing, or null.
GPUTexture* ResolveTexture(int64_t value) {
  int32_t id = -1;
  if (value >= 0 && value < Texture_TableAllocated() &&
      Texture_EnsureLoaded(static_cast<int32_t>(value), false, false, false, true)) {
    id = static_cast<int32_t>(value);
  } else if (value == -1) {
    return nullptr;
  } else if (const TPageEntry* tpe = TextureValue_TPE(value)) {
    id = tpe->texture;
  } else {
    // Neither a usable id nor a page entry (a texture still loading, a stale
    // number): drawn untextured rather than through a bad pointer.
    return nullptr;
  }
  TexturePage* page = Texture_Get(id, false, false, false, true);
  return page ? page->gpuTexture : nullptr;
}

// Whether a game shader will draw the next batch (selected, even if not yet
// applied).
bool GameShaderSelected() { return false; }  // PENDING-SHADERS-MERGE

int32_t VerticesPerPrimitive(int32_t type) {
  switch (type) {
    case PR_POINTLIST: return 1;
    case PR_LINELIST: return 2;
    case PR_TRIANGLELIST: return 3;
    default: return 0;  // strips and fans cannot be split
  }
}

void SubmitThroughBatch(VertexBuffer* vb, int32_t type, GPUTexture* texture) {
  const VertexFormat* f = VertexFormat_Find(vb->contentsFormat);
  if (!f) {
    Error_Report("vertex_submit: vertex format invalid");
    return;
  }
  if (!GameShaderSelected() && !VertexFormat_HasPositionColour(f->usageMask)) {
    Error_Report(
        "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position and "
        "colour)");
    return;
  }
  const uint32_t stride = f->stride;
  if (!vb->data || stride == 0 || vb->vertexCount <= 0) return;
  // Only whole vertices the block holds are read, whatever the count says.
  const int64_t held = std::min<int64_t>(vb->length, vb->capacity) / stride;
  const int64_t count = std::min<int64_t>(vb->vertexCount, held);
  if (count <= 0) return;
  const uint8_t* source = vb->data;
  if (static_cast<uint64_t>(count) * stride < kVertexSubmitMaxBytes && count < kVertexSubmitMaxVertices) {
    void* room = VertexBuilder_AllocVerts(type, texture, f->id, static_cast<int32_t>(count));
    std::memcpy(room, source, static_cast<size_t>(count) * stride);
    return;
  }
  const int32_t per = VerticesPerPrimitive(type);
  if (per == 0) {
    DebugConsole().Output("vertex_submit()::size exceeds maximum allowable size\n");
    return;
  }
  int64_t chunk = std::min<int64_t>(kVertexSubmitMaxVertices, kVertexSubmitMaxBytes / stride);
  chunk -= chunk % per;
  if (chunk <= 0) return;  // a vertex larger than the whole batch
  for (int64_t left = count; left > 0;) {
    const int32_t n = static_cast<int32_t>(std::min(left, chunk));
    void* room = VertexBuilder_AllocVerts(type, texture, f->id, n);
    std::memcpy(room, source, static_cast<size_t>(n) * stride);
    source += static_cast<size_t>(n) * stride;
    left -= n;
  }
}

// --- Built-ins ---

ZQ_BUILTIN(F_VertexCreateBuffer) {
  builtin::SetReal(result, -1.0);
  if (argc != 0) {
    Error_Report("vertex_create_buffer: Illegal argument count");
    return;
  }
  builtin::SetReal(result, VertexBuffer_Create(kVertexBufferDefaultCapacity));
}

ZQ_BUILTIN(F_VertexCreateBufferExt) {
  builtin::FixedArgs<1> a(args, argc);
  const uint32_t capacity = std::max(Arg_GetUInt32(a.get(), 0), kVertexBufferMinCapacity);
  builtin::SetReal(result, VertexBuffer_Create(capacity));
}

ZQ_BUILTIN(F_VertexDeleteBuffer) {
  builtin::SetReal(result, -1.0);
  if (argc != 1) {
    Error_Report("vertex_delete_buffer: Illegal argument count");
    return;
  }
  if (!VertexBuffer_Delete(Arg_GetInt32(args, 0))) Error_Report("vertex_delete_buffer: Invalid vertex buffer specified");
}

ZQ_BUILTIN(F_VertexBegin) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  const int32_t format = Arg_GetInt32(a.get(), 1);
  Vertex_Begin(index, format);
}

ZQ_BUILTIN(F_VertexEnd) {
  builtin::FixedArgs<1> a(args, argc);
  Vertex_End(Arg_GetInt32(a.get(), 0));
}

ZQ_BUILTIN(F_VertexPosition) {
  if (argc != 3) return ValidatedWrite(result, argc, args, 3, 0, 0, "", nullptr, 0);
  float v[2];
  ReadFloats<2>(args, v);
  ValidatedWrite(result, argc, args, 3, VU_POSITION, VT_FLOAT2, "vertex_position", v, sizeof(v));
}
ZQ_BUILTIN(F_VertexPosition3D) {
  if (argc != 4) return ValidatedWrite(result, argc, args, 4, 0, 0, "", nullptr, 0);
  float v[3];
  ReadFloats<3>(args, v);
  ValidatedWrite(result, argc, args, 4, VU_POSITION, VT_FLOAT3, "vertex_position_3d", v, sizeof(v));
}
ZQ_BUILTIN(F_VertexColour) {
  if (argc != 3) return ValidatedWrite(result, argc, args, 3, 0, 0, "", nullptr, 0);
  const uint32_t word = ColourWord(Arg_GetUInt32(args, 1), Arg_GetFloat(args, 2));
  ValidatedWrite(result, argc, args, 3, VU_COLOUR, VT_COLOUR, Builtin_CurrentName(), &word, sizeof(word));
}
ZQ_BUILTIN(F_VertexArgb) {
  if (argc != 2) return ValidatedWrite(result, argc, args, 2, 0, 0, "", nullptr, 0);
  const uint32_t word = Arg_GetUInt32(args, 1);
  ValidatedWrite(result, argc, args, 2, VU_COLOUR, VT_COLOUR, "vertex_argb", &word, sizeof(word));
}
ZQ_BUILTIN(F_VertexTexcoord) {
  if (argc != 3) return ValidatedWrite(result, argc, args, 3, 0, 0, "", nullptr, 0);
  float v[2];
  ReadFloats<2>(args, v);
  ValidatedWrite(result, argc, args, 3, VU_TEXCOORD, VT_FLOAT2, "vertex_texcoord", v, sizeof(v));
}
ZQ_BUILTIN(F_VertexNormal) {
  if (argc != 4) return ValidatedWrite(result, argc, args, 4, 0, 0, "", nullptr, 0);
  float v[3];
  ReadFloats<3>(args, v);
  ValidatedWrite(result, argc, args, 4, VU_NORMAL, VT_FLOAT3, "vertex_normal", v, sizeof(v));
}

template <int N>
void FloatN(RValue* result, int32_t argc, RValue* args) {
  if (argc != N + 1) return ValidatedWrite(result, argc, args, N + 1, 0, 0, "", nullptr, 0);
  float v[N];
  ReadFloats<N>(args, v);
  ValidatedWrite(result, argc, args, N + 1, 0, static_cast<uint32_t>(N), "", v, sizeof(v));
}
ZQ_BUILTIN(F_VertexFloat1) { FloatN<1>(result, argc, args); }
ZQ_BUILTIN(F_VertexFloat2) { FloatN<2>(result, argc, args); }
ZQ_BUILTIN(F_VertexFloat3) { FloatN<3>(result, argc, args); }
ZQ_BUILTIN(F_VertexFloat4) { FloatN<4>(result, argc, args); }
ZQ_BUILTIN(F_VertexUbyte4) {
  if (argc != 5) return ValidatedWrite(result, argc, args, 5, 0, 0, "", nullptr, 0);
  uint8_t v[4];
  for (int i = 0; i < 4; ++i) v[i] = static_cast<uint8_t>(Arg_GetUInt32(args, i + 1) & 0xFF);
  ValidatedWrite(result, argc, args, 5, 0, VT_UBYTE4, "", v, sizeof(v));
}

ZQ_BUILTIN(F_VertexSubmit) {
  builtin::SetReal(result, -1.0);
  if (argc != 3) {
    Error_Report("vertex_submit: Illegal argument count");
    return;
  }
  const int32_t index = Arg_GetInt32(args, 0);
  VertexBuffer* vb = VertexBuffer_Get(index);
  if (!vb) {
    Error_Report("vertex_submit: Illegal vertex buffer specified.");
    return;
  }
  if (vb->contentsFormat == -1) {
    Error_Report("vertex_submit: Must finish with vertex_end() before submitting.");
    return;
  }
  const int32_t type = Arg_GetInt32(args, 1);
  if (type < PR_POINTLIST || type > (vb->frozen ? PR_TRIANGLESTRIP : PR_TRIANGLEFAN)) {
    Error_Report("vertex_submit: Primitive type error.");
    return;
  }
  VertexBuffer_Submit(index, type, Arg_GetPointer(args, 2));
}

ZQ_BUILTIN(F_VertexFreeze) {
  builtin::SetReal(result, -1.0);
  if (argc != 1) {
    Error_Report("vertex_freeze: Illegal argument count");
    return;
  }
  VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(args, 0));
  if (!vb || vb->frozen) {
    Error_Report("vertex_freeze: Illegal vertex buffer specified.");
    return;
  }
  if (vb->writingFormat != -1) {
    Error_Report("vertex_freeze: must end the vertex builder first");
    return;
  }
  builtin::SetReal(result, VertexBuffer_Freeze(vb));
}

ZQ_BUILTIN(F_VertexGetNumber) {
  builtin::SetReal(result, 0.0);
  if (argc != 1) {
    Error_Report("vertex_get_number: Illegal argument count");
    return;
  }
  const VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(args, 0));
  if (!vb) {
    Error_Report("vertex_get_number: specified vertex buffer doesn't exists");
    return;
  }
  builtin::SetReal(result, vb->vertexCount);
}

ZQ_BUILTIN(F_VertexGetBufferSize) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, -1.0);
  const VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(a.get(), 0));
  if (!vb) {
    Error_Report("Vertex Buffer index is out of range");
    return;
  }
  builtin::SetReal(result, vb->capacity);
}

// --- Release mode: the fast forms ---

ZQ_BUILTIN(F_FastWrite8) {
  builtin::FixedArgs<3> a(args, argc);
  builtin::SetReal(result, 0.0);
  float v[2];
  ReadFloats<2>(a.get(), v);
  FastWrite(VertexBuffer_Get(Arg_GetInt32(a.get(), 0)), v, sizeof(v));
}
ZQ_BUILTIN(F_FastWrite12) {
  builtin::FixedArgs<4> a(args, argc);
  builtin::SetReal(result, 0.0);
  float v[3];
  ReadFloats<3>(a.get(), v);
  FastWrite(VertexBuffer_Get(Arg_GetInt32(a.get(), 0)), v, sizeof(v));
}
// The normal's own writer (stores as the 12-byte one).
ZQ_BUILTIN(F_FastNormal) { F_FastWrite12(result, self, other, argc, args); }
ZQ_BUILTIN(F_FastWrite4) {
  builtin::FixedArgs<2> a(args, argc);
  builtin::SetReal(result, 0.0);
  const float v = Arg_GetFloat(a.get(), 1);
  FastWrite(VertexBuffer_Get(Arg_GetInt32(a.get(), 0)), &v, sizeof(v));
}
ZQ_BUILTIN(F_FastWrite16) {
  builtin::FixedArgs<5> a(args, argc);
  builtin::SetReal(result, 0.0);
  float v[4];
  ReadFloats<4>(a.get(), v);
  FastWrite(VertexBuffer_Get(Arg_GetInt32(a.get(), 0)), v, sizeof(v));
}
ZQ_BUILTIN(F_FastColour) {
  builtin::FixedArgs<3> a(args, argc);
  builtin::SetReal(result, 0.0);
  const uint32_t word = ColourWord(Arg_GetUInt32(a.get(), 1), Arg_GetFloat(a.get(), 2));
  FastWrite(VertexBuffer_Get(Arg_GetInt32(a.get(), 0)), &word, sizeof(word));
}
ZQ_BUILTIN(F_FastArgb) {
  builtin::FixedArgs<2> a(args, argc);
  builtin::SetReal(result, 0.0);
  const uint32_t word = Arg_GetUInt32(a.get(), 1);
  FastWrite(VertexBuffer_Get(Arg_GetInt32(a.get(), 0)), &word, sizeof(word));
}
ZQ_BUILTIN(F_FastUbyte4) {
  builtin::FixedArgs<5> a(args, argc);
  builtin::SetReal(result, 0.0);
  uint8_t v[4];
  for (int i = 0; i < 4; ++i) v[i] = static_cast<uint8_t>(Arg_GetUInt32(a.get(), i + 1) & 0xFF);
  FastWrite(VertexBuffer_Get(Arg_GetInt32(a.get(), 0)), v, sizeof(v));
}
ZQ_BUILTIN(F_FastSubmit) {
  builtin::FixedArgs<3> a(args, argc);
  builtin::SetReal(result, -1.0);
  VertexBuffer_Submit(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), Arg_GetPointer(a.get(), 2));
}
ZQ_BUILTIN(F_FastFreeze) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, -1.0);
  // The fast form checks nothing on the platform; a missing, frozen or open
  // buffer is refused here rather than frozen half written or twice.
  VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(a.get(), 0));
  if (vb && !vb->frozen && vb->writingFormat == -1) builtin::SetReal(result, VertexBuffer_Freeze(vb));
}

constexpr BuiltinDef kVertexBufferBuiltins[] = {
    {"vertex_create_buffer", F_VertexCreateBuffer, 0},
    {"vertex_create_buffer_ext", F_VertexCreateBufferExt, 1},
    {"vertex_delete_buffer", F_VertexDeleteBuffer, 1},
    {"vertex_begin", F_VertexBegin, 2},
    {"vertex_end", F_VertexEnd, 1},
    {"vertex_position", F_VertexPosition, 3},
    {"vertex_position_3d", F_VertexPosition3D, 4},
    {"vertex_colour", F_VertexColour, 3},
    {"vertex_color", F_VertexColour, 3},
    {"vertex_argb", F_VertexArgb, 2},
    {"vertex_texcoord", F_VertexTexcoord, 3},
    {"vertex_normal", F_VertexNormal, 4},
    {"vertex_float1", F_VertexFloat1, 2},
    {"vertex_float2", F_VertexFloat2, 3},
    {"vertex_float3", F_VertexFloat3, 4},
    {"vertex_float4", F_VertexFloat4, 5},
    {"vertex_ubyte4", F_VertexUbyte4, 5},
    {"vertex_submit", F_VertexSubmit, 3},
    {"vertex_freeze", F_VertexFreeze, 1},
    {"vertex_get_number", F_VertexGetNumber, 1},
    {"vertex_get_buffer_size", F_VertexGetBufferSize, 1},
};

struct Rebinding {
  const char* name;
  BuiltinFunction validating;
  BuiltinFunction fast;
};
constexpr Rebinding kRebindings[] = {
    {"vertex_position", F_VertexPosition, F_FastWrite8},
    {"vertex_position_3d", F_VertexPosition3D, F_FastWrite12},
    {"vertex_colour", F_VertexColour, F_FastColour},
    {"vertex_color", F_VertexColour, F_FastColour},
    {"vertex_argb", F_VertexArgb, F_FastArgb},
    {"vertex_texcoord", F_VertexTexcoord, F_FastWrite8},
    {"vertex_normal", F_VertexNormal, F_FastNormal},
    {"vertex_float1", F_VertexFloat1, F_FastWrite4},
    {"vertex_float2", F_VertexFloat2, F_FastWrite8},
    {"vertex_float3", F_VertexFloat3, F_FastWrite12},
    {"vertex_float4", F_VertexFloat4, F_FastWrite16},
    {"vertex_ubyte4", F_VertexUbyte4, F_FastUbyte4},
    {"vertex_submit", F_VertexSubmit, F_FastSubmit},
    {"vertex_freeze", F_VertexFreeze, F_FastFreeze},
};

}  // namespace

// --- Table (public) ---

int32_t VertexBuffer_Create(uint32_t capacity) {
  if (capacity > kMaxCapacity) return -1;
  auto* block = static_cast<uint8_t*>(std::calloc(capacity > 0 ? capacity : 1, 1));
  if (!block) return -1;
  auto* vb = new VertexBuffer;
  vb->data = block;
  vb->capacity = capacity;
  size_t slot = 0;
  while (slot < g_buffers.size() && g_buffers[slot]) ++slot;
  if (slot == g_buffers.size())
    g_buffers.resize(g_buffers.empty() ? kFirstTableSize : g_buffers.size() * 2, nullptr);
  g_buffers[slot] = vb;
  return static_cast<int32_t>(slot);
}

VertexBuffer* VertexBuffer_Get(int32_t index) {
  if (static_cast<uint32_t>(index) >= g_buffers.size()) return nullptr;
  return g_buffers[static_cast<uint32_t>(index)];
}

bool VertexBuffer_Delete(int32_t index) {
  VertexBuffer* vb = VertexBuffer_Get(index);
  if (!vb) return false;
  std::free(vb->data);
  FreeGPU(vb);
  delete vb;
  g_buffers[static_cast<uint32_t>(index)] = nullptr;
  return true;
}

void VertexBuffer_DeleteAll() {
  for (size_t i = 0; i < g_buffers.size(); ++i) VertexBuffer_Delete(static_cast<int32_t>(i));
  g_buffers.clear();
}

void VertexBuffer_ReleaseDeviceBuffers() {
  for (VertexBuffer* vb : g_buffers)
    if (vb && vb->gpu) VertexBuffer_ReleaseGPU(vb->gpu);
}

// --- Writing (direct calls) ---

void Vertex_Begin(int32_t index, int32_t format) {
  VertexBuffer* vb = VertexBuffer_Get(index);
  if (!vb || vb->frozen) {
    Error_Report("Illegal vertex buffer specified");
    return;
  }
  VertexFormat* f = VertexFormat_Find(format);
  if (!f) {
    Error_Report("Illegal vertex format specified");
    return;
  }
  vb->writtenMask = 0;
  vb->writingFormat = format;
  vb->length = 0;
  vb->vertexCount = 0;
  vb->elementCounter = 0;
  vb->elementsPerVertex = static_cast<uint32_t>(f->elementCount);
  vb->writingFormatRecord = f;
}

void Vertex_End(int32_t index) {
  VertexBuffer* vb = VertexBuffer_Get(index);
  if (!vb || vb->frozen) {
    Error_Report("Illegal vertex buffer specified.");
    return;
  }
  if (vb->writtenMask != 0) {
    Error_Report("Must finish writing vertex before end.");
    return;
  }
  vb->contentsFormat = vb->writingFormat;
  vb->writingFormat = -1;
  vb->writingFormatRecord = nullptr;
  vb->writtenMask = 0;
}

void Vertex_Position(int32_t index, float x, float y) {
  const float v[2] = {x, y};
  FastWrite(VertexBuffer_Get(index), v, sizeof(v));
}

void Vertex_Position3D(int32_t index, float x, float y, float z) {
  const float v[3] = {x, y, z};
  FastWrite(VertexBuffer_Get(index), v, sizeof(v));
}

void Vertex_Colour(int32_t index, uint32_t colour, float alpha) {
  const uint32_t word = ColourWord(colour, alpha);
  FastWrite(VertexBuffer_Get(index), &word, sizeof(word));
}

// --- Freeze and submit (public) ---

int32_t VertexBuffer_Freeze(VertexBuffer* vb) {
  ZQ_ASSERT(vb != nullptr, "VertexBuffer_Freeze needs a buffer");
  if (vb->frozen || !vb->data) return -1;
  FreeGPU(vb);
  vb->gpu = new GPUVertexBuffer;
  if (!VertexBuffer_CreateGPU(vb->gpu, vb->contentsFormat, vb->vertexCount, 0)) {
    FreeGPU(vb);
    vb->frozen = false;
    return -1;
  }
  const uint32_t written = std::min(vb->length, vb->capacity);
  if (written >= vb->gpu->bytes) {
    VertexBuffer_UploadGPU(vb->gpu, vb->data, vb->gpu->bytes);
  } else {
    // Fewer bytes than the count claims: the rest of the GPU buffer is zero.
    std::vector<uint8_t> padded(vb->gpu->bytes, 0);
    std::memcpy(padded.data(), vb->data, written);
    VertexBuffer_UploadGPU(vb->gpu, padded.data(), vb->gpu->bytes);
  }
  vb->frozen = true;
  std::free(vb->data);
  vb->data = nullptr;
  return 0;
}

void VertexBuffer_Submit(int32_t index, int32_t primitiveType, int64_t texture) {
  VertexBuffer* vb = VertexBuffer_Get(index);
  if (!vb) return;
  GPUTexture* gpuTexture = ResolveTexture(texture);
  if (vb->frozen) {
    // A fan has no topology to draw a device buffer with, and the memory
    // copy is gone: nothing to draw.
    if (primitiveType == PR_TRIANGLEFAN || !vb->gpu) return;
    VertexBuilder_Flush();
    VertexBuilder_SubmitBuffer(primitiveType, vb->vertexCount, 0, vb->contentsFormat, gpuTexture, vb->gpu);
    return;
  }
  SubmitThroughBatch(vb, primitiveType, gpuTexture);
}

// --- Registration ---

void Register_VertexBufferFunctions() {
  Builtin_RegisterTable(kVertexBufferBuiltins);
  Register_VertexBufferCopyFunctions();
}

void Register_VertexFunctions(bool validating) {
  for (const Rebinding& r : kRebindings) Builtin_SetFunction(r.name, validating ? r.validating : r.fast);
}
