// The loaders of the sound table (SOND) and of the main file's embedded
// waves (AUDO).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"

bool SOND_Load(const GameFileChunk& chunk, const DataCursor& image);
bool AUDO_Load(const GameFileChunk& chunk, const DataCursor& image);
// Installs both as chunk loaders.
void Sounds_InstallLoaders();

// The fuzz body: a 16-byte head (the SOND payload's offset and length, then
// the AUDO payload's, in the image) followed by the image. Both loaders run
// over the image with a fresh load budget; false when either refuses.
bool Sounds_CheckChunkBytes(const uint8_t* data, size_t size);
