// The buffer_* built-ins: each checks its handle against the buffer table and
// turns the buffer's result codes into the values and messages scripts see.
#include "runner/stdlib/buffer/buffer_builtins.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runner/core/console.h"
#include "runner/core/mutex.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/buffer/buffer_table.h"

namespace {

BufferFileHooks g_fileHooks;

using builtin::FixedArgs;
using builtin::SetBool;
using builtin::SetReal;

// The buffer named by argument i, or null after "Illegal Buffer Index %d".
IBuffer* ArgBuffer(RValue* args, int i) {
  const int32_t index = Arg_GetInt32(args, i);
  IBuffer* buffer = Buffer_FromIndex(index);
  if (buffer == nullptr) Error_Report("Illegal Buffer Index %d", index);
  return buffer;
}

// The queries that never raise an error: only scalar kinds name a handle.
IBuffer* QuietBuffer(RValue* arg) {
  switch (arg->Kind()) {
    case KIND_NUMBER:
    case KIND_STRING:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
    case KIND_REF:
      return Buffer_FromIndex(Arg_GetInt32(arg, 0));
    default:
      return nullptr;
  }
}

ZQ_BUILTIN(F_BufferCreate) {
  FixedArgs<3> a(args, argc);
  SetReal(result, -1);
  const int32_t size = Arg_GetInt32(a.get(), 0);
  const int32_t kind = Arg_GetInt32(a.get(), 1);
  const int32_t alignment = Arg_GetInt32(a.get(), 2);
  if (size < 0) {
    Error_Report("buffer_create: Illegal size %d", size);
    return;
  }
  if (alignment < 1 || alignment > 1024) {
    Error_Report("buffer_create: Illegal alignment size %d", alignment);
    return;
  }
  SetReal(result, Buffer_New(size, kind, alignment));
}

ZQ_BUILTIN(F_BufferDelete) {
  (void)result;
  FixedArgs<1> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  std::lock_guard<Mutex> lock(*Buffer_AllocMutex());
  IBuffer* buffer = Buffer_FromIndex(index);
  if (buffer == nullptr) return;
  if (buffer->m_refCount > 0) {
    Error_Report("Cannot delete buffer, it's in use by %d others", buffer->m_refCount);
    return;
  }
  Buffer_Destroy(index);
}

// A plain number argument inside the int32 range, converted as Arg_GetInt32
// converts it (truncation); false sends the caller down the general path.
inline bool QuickInt32(const RValue& v, int32_t* out) {
  if (v.Kind() != KIND_NUMBER || !(v.val > -2147483649.0 && v.val < 2147483648.0)) return false;
  *out = static_cast<int32_t>(v.val);
  return true;
}

ZQ_BUILTIN(F_BufferWrite) {
  int32_t quickIndex = 0;
  int32_t quickType = 0;
  if (argc >= 3 && QuickInt32(args[0], &quickIndex) && QuickInt32(args[1], &quickType)) {
    IBuffer* quick = Buffer_FromIndex(quickIndex);
    if (quick != nullptr && quick->WriteFixedInline(quickType, &args[2])) {
      SetReal(result, BUFFER_OK);
      return;
    }
  }
  FixedArgs<3> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  const int32_t type = Arg_GetInt32(a.get(), 1);
  SetReal(result, Buffer_WriteValue(index, type, a + 2));
}

ZQ_BUILTIN(F_BufferRead) {
  int32_t quickIndex = 0;
  int32_t quickType = 0;
  if (argc >= 2 && QuickInt32(args[0], &quickIndex) && QuickInt32(args[1], &quickType)) {
    IBuffer* quick = Buffer_FromIndex(quickIndex);
    if (quick != nullptr && quick->ReadFixedInline(quickType, result)) return;
  }
  FixedArgs<2> a(args, argc);
  SetReal(result, 0);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  const int32_t type = Arg_GetInt32(a.get(), 1);
  if (buffer->Read(type, result) < 0 && result->Kind() == KIND_NUMBER && result->val == BUFFER_READ_OUTSIDE) {
    SetReal(result, 0);
    Error_Report("Attempting to read from outside the buffer, returning 0");
  }
}

ZQ_BUILTIN(F_BufferPoke) {
  (void)result;
  FixedArgs<4> a(args, argc);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  buffer->Poke(Arg_GetInt32(a.get(), 1), Arg_GetInt32(a.get(), 2), a + 3);
}

ZQ_BUILTIN(F_BufferPeek) {
  FixedArgs<3> a(args, argc);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  const int32_t offset = Arg_GetInt32(a.get(), 1);
  const int32_t type = Arg_GetInt32(a.get(), 2);
  RValue_Free(result);
  RValue_InitUndefined(result);
  buffer->Peek(offset, type, result);
}

ZQ_BUILTIN(F_BufferSeek) {
  FixedArgs<3> a(args, argc);
  SetReal(result, -1);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  const int32_t base = Arg_GetInt32(a.get(), 1);
  SetReal(result, buffer->Seek(base, Arg_GetInt32(a.get(), 2)));
}

ZQ_BUILTIN(F_BufferSave) {
  FixedArgs<2> a(args, argc);
  SetReal(result, 0);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  Buffer_Save(buffer, Arg_GetString(a.get(), 1), 0, -1);
}

ZQ_BUILTIN(F_BufferSaveExt) {
  (void)result;
  FixedArgs<4> a(args, argc);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  const char* name = Arg_GetString(a.get(), 1);
  const int32_t offset = Arg_GetInt32(a.get(), 2);
  Buffer_Save(buffer, name, offset, Arg_GetInt32(a.get(), 3));
}

ZQ_BUILTIN(F_BufferLoad) {
  FixedArgs<1> a(args, argc);
  const char* name = Arg_GetString(a.get(), 0);
  auto* buffer = new Buffer_Standard();
  if (!Buffer_Load(buffer, name, 0, -1, 0)) {
    delete buffer;
    SetReal(result, -1);
    DebugConsole_Printf("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
    return;
  }
  SetReal(result, Buffer_Register(buffer));
}

ZQ_BUILTIN(F_BufferLoadExt) {
  (void)result;
  FixedArgs<3> a(args, argc);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  const char* name = Arg_GetString(a.get(), 1);
  Buffer_Load(buffer, name, 0, -1, Arg_GetInt32(a.get(), 2));
}

ZQ_BUILTIN(F_BufferLoadPartial) {
  (void)result;
  FixedArgs<5> a(args, argc);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  const char* name = Arg_GetString(a.get(), 1);
  const int32_t sourceOffset = Arg_GetInt32(a.get(), 2);
  const int32_t sourceSize = Arg_GetInt32(a.get(), 3);
  Buffer_Load(buffer, name, sourceOffset, sourceSize, Arg_GetInt32(a.get(), 4));
}

ZQ_BUILTIN(F_BufferCopy) {
  FixedArgs<5> a(args, argc);
  SetReal(result, 0);
  const int32_t source = Arg_GetInt32(a.get(), 0);
  IBuffer* from = Buffer_FromIndex(source);
  if (from == nullptr) {
    Error_Report("Illegal Source Buffer Index %d", source);
    return;
  }
  const int32_t dest = Arg_GetInt32(a.get(), 3);
  IBuffer* to = Buffer_FromIndex(dest);
  if (to == nullptr) {
    Error_Report("Illegal Destination Buffer Index %d", dest);
    return;
  }
  if (source == dest) {
    Error_Report("Source and Destination buffers can't be the same");
    return;
  }
  const int32_t sourceOffset = Arg_GetInt32(a.get(), 1);
  const int32_t size = Arg_GetInt32(a.get(), 2);
  from->Copy(sourceOffset, size, to, Arg_GetInt32(a.get(), 4));
}

ZQ_BUILTIN(F_BufferExists) {
  FixedArgs<1> a(args, argc);
  SetBool(result, QuietBuffer(a + 0) != nullptr);
}

ZQ_BUILTIN(F_BufferGetType) {
  FixedArgs<1> a(args, argc);
  IBuffer* buffer = QuietBuffer(a + 0);
  SetReal(result, buffer != nullptr ? buffer->m_kind : -1);
}

ZQ_BUILTIN(F_BufferGetAlignment) {
  FixedArgs<1> a(args, argc);
  IBuffer* buffer = QuietBuffer(a + 0);
  SetReal(result, buffer != nullptr ? buffer->m_alignment : -1);
}

ZQ_BUILTIN(F_BufferFill) {
  (void)result;
  FixedArgs<5> a(args, argc);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  const int32_t offset = Arg_GetInt32(a.get(), 1);
  const int32_t type = Arg_GetInt32(a.get(), 2);
  buffer->Fill(offset, Arg_GetInt32(a.get(), 4), type, a + 3, -1, true);
}

// buffer_get_surface (buf, surface, offset): the surface's pixel rows written
// from the offset on.
ZQ_BUILTIN(F_BufferGetSurface) {
  FixedArgs<3> a(args, argc);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  const int32_t surface = Arg_GetInt32(a.get(), 1);
  const BufferSurfaceHooks& h = Buffer_SurfaceHooks();
  int32_t w, hgt, bpp;
  if (!h.describe || !h.describe(surface, &w, &hgt, &bpp)) {
    Error_Report("surface does not exist %d", surface);
    return;
  }
  buffer->Seek(buffer_seek_start, Arg_GetInt32(a.get(), 2));
  buffer->GetSurface(surface);
}

// buffer_set_surface (buf, surface, offset): the bytes from the offset
// uploaded into the surface.
ZQ_BUILTIN(F_BufferSetSurface) {
  FixedArgs<3> a(args, argc);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  const int32_t surface = Arg_GetInt32(a.get(), 1);
  const BufferSurfaceHooks& h = Buffer_SurfaceHooks();
  int32_t w, hgt, bpp;
  if (!h.describe || !h.describe(surface, &w, &hgt, &bpp)) {
    Error_Report("surface does not exist %d", surface);
    return;
  }
  buffer->SetSurface(surface, Arg_GetInt32(a.get(), 2));
}

ZQ_BUILTIN(F_BufferGetSize) {
  FixedArgs<1> a(args, argc);
  SetReal(result, -1);
  if (IBuffer* buffer = ArgBuffer(a.get(), 0)) SetReal(result, buffer->m_size);
}

ZQ_BUILTIN(F_BufferTell) {
  FixedArgs<1> a(args, argc);
  SetReal(result, -1);
  if (IBuffer* buffer = ArgBuffer(a.get(), 0)) SetReal(result, buffer->m_position);
}

ZQ_BUILTIN(F_BufferResize) {
  (void)result;
  FixedArgs<2> a(args, argc);
  if (IBuffer* buffer = ArgBuffer(a.get(), 0)) buffer->Resize(Arg_GetInt32(a.get(), 1));
}

// The digest and text built-ins share (buf, offset, size).
template <void (IBuffer::*Digest)(RValue*, int32_t, int32_t)>
void RangeDigest(RValue* result, int32_t argc, RValue* args) {
  FixedArgs<3> a(args, argc);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  const int32_t offset = Arg_GetInt32(a.get(), 1);
  (buffer->*Digest)(result, offset, Arg_GetInt32(a.get(), 2));
}

ZQ_BUILTIN(F_BufferMD5) { RangeDigest<&IBuffer::MD5>(result, argc, args); }
ZQ_BUILTIN(F_BufferSHA1) { RangeDigest<&IBuffer::SHA1>(result, argc, args); }
ZQ_BUILTIN(F_BufferCRC32) { RangeDigest<&IBuffer::CRC32>(result, argc, args); }
ZQ_BUILTIN(F_BufferBase64Encode) { RangeDigest<&IBuffer::Base64Encode>(result, argc, args); }

ZQ_BUILTIN(F_BufferBase64Decode) {
  FixedArgs<1> a(args, argc);
  const char* text = Arg_GetString(a.get(), 0);
  auto* buffer = new Buffer_Standard();
  if (!buffer->Base64Decode(text, 0, -1)) {
    delete buffer;
    SetReal(result, -1);
    return;
  }
  SetReal(result, Buffer_Register(buffer));
}

ZQ_BUILTIN(F_BufferBase64DecodeExt) {
  (void)result;
  FixedArgs<3> a(args, argc);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  const char* text = Arg_GetString(a.get(), 1);
  buffer->Base64Decode(text, Arg_GetInt32(a.get(), 2), -1);
}

ZQ_BUILTIN(F_BufferSizeof) {
  FixedArgs<1> a(args, argc);
  SetReal(result, Buffer_TypeSize(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_BufferGetAddress) {
  FixedArgs<1> a(args, argc);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  RValue_Free(result);
  result->ptr = buffer->m_pData;
  result->flags = 0;
  result->kind = KIND_PTR;
}

ZQ_BUILTIN(F_BufferSetUsedSize) {
  (void)result;
  FixedArgs<2> a(args, argc);
  IBuffer* buffer = ArgBuffer(a.get(), 0);
  if (buffer == nullptr) return;
  const int32_t size = Arg_GetInt32(a.get(), 1);
  if (size < 0) {
    Error_Report("Illegal size passed to buffer_set_used_size %d", size);
    return;
  }
  buffer->m_usedSize = std::min(std::max(buffer->m_usedSize, size), buffer->m_size);
}

// The new buffer keeps the source's kind and alignment and adopts the block
// (a fast buffer copies it, so the block is freed here).
void AdoptBlock(RValue* result, IBuffer* source, uint8_t* block, int32_t length) {
  if (block == nullptr || length <= 0) {
    std::free(block);
    return;
  }
  const bool copies = source->m_kind == buffer_fast;
  SetReal(result, Buffer_CreateFromMemory(block, length, true, source->m_kind, source->m_alignment));
  if (copies) std::free(block);
}

ZQ_BUILTIN(F_BufferCompress) {
  FixedArgs<3> a(args, argc);
  SetReal(result, -1);
  IBuffer* buffer = Buffer_FromIndex(Arg_GetInt32(a.get(), 0));
  if (buffer == nullptr) {
    Error_Report("Error in buffer_compress(): Illegal Buffer Index");
    return;
  }
  const int32_t offset = Arg_GetInt32(a.get(), 1);
  const int32_t size = Arg_GetInt32(a.get(), 2);
  int32_t length = 0;
  uint8_t* block = buffer->Compress(offset, size, &length);
  AdoptBlock(result, buffer, block, length);
}

ZQ_BUILTIN(F_BufferDecompress) {
  FixedArgs<1> a(args, argc);
  SetReal(result, -1);
  IBuffer* buffer = Buffer_FromIndex(Arg_GetInt32(a.get(), 0));
  if (buffer == nullptr) {
    Error_Report("Error in buffer_decompress(): Illegal Buffer Index");
    return;
  }
  int32_t length = 0;
  uint8_t* block = buffer->Decompress(&length);
  AdoptBlock(result, buffer, block, length);
}


bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

void Buffer_SetFileHooks(const BufferFileHooks& hooks) { g_fileHooks = hooks; }
const BufferFileHooks& Buffer_FileHooks() { return g_fileHooks; }

bool Buffer_Save(IBuffer* buffer, const char* name, int32_t offset, int32_t size) {
  if (buffer == nullptr || name == nullptr || g_fileHooks.writeFile == nullptr) return false;
  // The used bytes only, read straight.
  const int64_t used = buffer->m_usedSize;
  const int64_t off = std::clamp<int64_t>(offset, 0, std::max<int64_t>(used - 1, 0));
  int64_t n = size < 0 ? used : size;
  n = std::max<int64_t>(std::min(n, used - off), 0);
  const uint8_t* data = buffer->m_pData != nullptr ? buffer->m_pData + off : nullptr;
  return g_fileHooks.writeFile(name, data, static_cast<int32_t>(n));
}

bool Buffer_Load(IBuffer* buffer, const char* name, int32_t sourceOffset, int32_t sourceSize, int32_t destOffset) {
  if (buffer == nullptr || name == nullptr || g_fileHooks.readFile == nullptr) return false;
  if (StartsWith(name, "http://") || StartsWith(name, "https://")) return false;
  int32_t length = 0;
  uint8_t* file = g_fileHooks.readFile(name, &length);
  if (file == nullptr) return false;
  if (length > 0) {
    int64_t count = sourceSize < 0 ? length : sourceSize;
    const int64_t from = std::clamp<int64_t>(sourceOffset, 0, length - 1);
    count = std::min<int64_t>(count, length - from);
    int64_t at = destOffset;
    int64_t end = at;
    if (buffer->m_kind == buffer_grow) {
      at = std::max<int64_t>(at, 0);
      if (at + count > buffer->m_size) {
        // Past the largest buffer the file is cut instead of asking for more.
        if (at + count > BUFFER_MAX_SIZE) count = std::max<int64_t>(BUFFER_MAX_SIZE - at, 0);
        if (at + count > buffer->m_size && buffer->Resize(static_cast<int32_t>(at + count)) < 0) count = 0;
      }
      if (count > 0) std::memcpy(buffer->m_pData + at, file + from, static_cast<size_t>(count));
      end = at + count;
    } else if (buffer->m_size > 0 && buffer->m_kind == buffer_wrap) {
      const int64_t size = buffer->m_size;
      at %= size;
      if (at < 0) at += size;
      end = at + count;  // the used size is capped at the size below
      // The bytes continue at the start each time they pass the end.
      for (int64_t done = 0; done < count;) {
        const int64_t piece = std::min(count - done, size - at);
        std::memcpy(buffer->m_pData + at, file + from + done, static_cast<size_t>(piece));
        done += piece;
        at = (at + piece) % size;
      }
    } else if (buffer->m_size > 0) {
      at = std::max<int64_t>(at, 0);
      if (at < buffer->m_size) {
        count = std::min<int64_t>(count, buffer->m_size - at);
        if (count > 0) std::memcpy(buffer->m_pData + at, file + from, static_cast<size_t>(count));
        end = at + count;
      }
    }
    buffer->m_usedSize =
        static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(buffer->m_usedSize, end), buffer->m_size));
  }
  if (g_fileHooks.freeFile != nullptr) g_fileHooks.freeFile(file);
  return true;
}

namespace {
const BuiltinDef kBufferFunctions[] = {
    {"buffer_create", F_BufferCreate, 3},
    {"buffer_delete", F_BufferDelete, 1},
    {"buffer_get_surface", F_BufferGetSurface, 3},
    {"buffer_set_surface", F_BufferSetSurface, 3},
    {"buffer_write", F_BufferWrite, 3},
    {"buffer_read", F_BufferRead, 2},
    {"buffer_poke", F_BufferPoke, 4},
    {"buffer_peek", F_BufferPeek, 3},
    {"buffer_seek", F_BufferSeek, 3},
    {"buffer_save", F_BufferSave, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4},
    {"buffer_load", F_BufferLoad, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3},
    {"buffer_load_partial", F_BufferLoadPartial, 5},
    {"buffer_copy", F_BufferCopy, 5},
    {"buffer_exists", F_BufferExists, 1},
    {"buffer_get_type", F_BufferGetType, 1},
    {"buffer_get_alignment", F_BufferGetAlignment, 1},
    {"buffer_fill", F_BufferFill, 5},
    {"buffer_get_size", F_BufferGetSize, 1},
    {"buffer_tell", F_BufferTell, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_md5", F_BufferMD5, 3},
    {"buffer_sha1", F_BufferSHA1, 3},
    {"buffer_crc32", F_BufferCRC32, 3},
    {"buffer_base64_encode", F_BufferBase64Encode, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_get_address", F_BufferGetAddress, 1},
    {"buffer_set_used_size", F_BufferSetUsedSize, 2},
    {"buffer_compress", F_BufferCompress, 3},
    {"buffer_decompress", F_BufferDecompress, 1},
};
}  // namespace

void Register_BufferFunctions() {
  Buffer_AllocMutex();
  Buffer_DataMutex();
  Builtin_RegisterTable(kBufferFunctions);
}
