// The buffer_* built-ins, and the whole-file transfer of a buffer that they
// (and the asynchronous save and load) share.
#pragma once

#include <cstdint>

#include "runner/stdlib/buffer/ibuffer.h"

// Where this library reaches files (the buffer built-ins and the secure
// maps). The file layer sits above this library; the runner's start-up
// installs it, and until then every save and load fails.
struct BufferFileHooks {
  // The whole file: looked up in the save area first, then in the game's
  // own files. A block released with freeFile, or null when not found.
  uint8_t* (*readFile)(const char* name, int32_t* sizeOut) = nullptr;
  // The whole file from the save area only (null when it is not there).
  uint8_t* (*readSaveFile)(const char* name, int32_t* sizeOut) = nullptr;
  void (*freeFile)(uint8_t* block) = nullptr;
  // Writes a whole file into the save area; true when written.
  bool (*writeFile)(const char* name, const void* data, int32_t size) = nullptr;
};
void Buffer_SetFileHooks(const BufferFileHooks& hooks);
const BufferFileHooks& Buffer_FileHooks();

// Writes the used bytes [offset, offset + size) (a size below 0: to the used
// size) as a whole file; true when it was written.
bool Buffer_Save(IBuffer* buffer, const char* name, int32_t offset, int32_t size);
// Reads sourceSize bytes (below 0: all) from sourceOffset of a file into the
// buffer at destOffset. A grow buffer grows to fit, a wrap buffer continues
// at its start, other kinds cut at their end. The position does not move.
// True when the file was read, even if nothing was copied.
bool Buffer_Load(IBuffer* buffer, const char* name, int32_t sourceOffset, int32_t sourceSize, int32_t destOffset);

// Makes the two buffer locks and registers the buffer_* built-ins (the
// asynchronous ones belong to the file layer's family).
void Register_BufferFunctions();
