#include "runner/world/files/file_handles.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "runner/core/memory.h"

namespace {

TextFileSlot g_text[FILE_HANDLE_SLOTS];
BinFileSlot g_bin[FILE_HANDLE_SLOTS];

LoadSaveFile* NewRecord() {
  auto* file = static_cast<LoadSaveFile*>(MemoryManager::Alloc(sizeof(LoadSaveFile)));
  new (file) LoadSaveFile();
  return file;
}

// Frees a file without writing it back.
void Discard(LoadSaveFile* file) {
  if (file == nullptr) return;
  file->writeBack = false;
  LoadSave_fclose(file);
}

}  // namespace

TextFileSlot* TextFile_Slot(int32_t handle) {
  return handle >= 1 && handle < FILE_HANDLE_SLOTS ? &g_text[handle] : nullptr;
}

BinFileSlot* BinFile_Slot(int32_t handle) {
  return handle >= 1 && handle < FILE_HANDLE_SLOTS ? &g_bin[handle] : nullptr;
}

int32_t TextFile_FindFree() {
  for (int32_t i = 1; i < FILE_HANDLE_SLOTS; ++i) {
    if (g_text[i].state != TEXTFILE_FREE) continue;
    g_text[i].name.clear();
    return i;
  }
  return -1;
}

int32_t BinFile_FindFree() {
  for (int32_t i = 1; i < FILE_HANDLE_SLOTS; ++i) {
    BinFileSlot& slot = g_bin[i];
    if (slot.inUse) continue;
    if (slot.file != nullptr) LoadSave_fclose(slot.file);
    slot = BinFileSlot{};
    return i;
  }
  return -1;
}

LoadSaveFile* FileHandles_Open(const std::string& resolvedPath, const char* writeBackName, bool load, bool append,
                               bool skipBom) {
  LoadSaveFile* file = nullptr;
  if (load) {
    int32_t size = 0;
    uint8_t* block = LoadSave_ReadWholeFile(resolvedPath.c_str(), &size);
    if (block == nullptr) return nullptr;
    file = NewRecord();
    file->data = block;  // size + 1 bytes; the buffer's size is the data's
    file->size = size;
    file->usedSize = size;
    if (skipBom && size >= 3 && block[0] == 0xEF && block[1] == 0xBB && block[2] == 0xBF) file->position = 3;
    if (append) file->position = size;
  } else {
    file = NewRecord();
  }
  if (writeBackName != nullptr) {
    file->path = MemoryManager::StrDup(writeBackName);
    file->writeBack = true;
  }
  return file;
}

LoadSaveFile* FileHandles_FromBytes(const void* bytes, size_t size) {
  LoadSaveFile* file = NewRecord();
  if (size > 0 && size < static_cast<size_t>(INT32_MAX)) {
    file->data = static_cast<uint8_t*>(MemoryManager::AllocUncleared(size));
    memcpy(file->data, bytes, size);
    file->size = static_cast<int32_t>(size);
    file->usedSize = file->size;
  }
  return file;
}

void File_ClearTables() {
  for (TextFileSlot& slot : g_text) {
    Discard(slot.file);
    slot = TextFileSlot{};
  }
  for (BinFileSlot& slot : g_bin) {
    Discard(slot.file);
    slot = BinFileSlot{};
  }
}

void File_CloseAll() {
  for (BinFileSlot& slot : g_bin) {
    if (slot.file != nullptr) LoadSave_fclose(slot.file);
    slot = BinFileSlot{};
  }
}
