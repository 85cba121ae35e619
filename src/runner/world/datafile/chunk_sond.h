// The loaders of the sound table (SOND), the audio-group table (AGRP) and
// the main file's embedded waves (AUDO).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"

bool SOND_Load(const GameFileChunk& chunk, const DataCursor& image);
bool AUDO_Load(const GameFileChunk& chunk, const DataCursor& image);
// The audio-group table: one record per group with its name.
bool AGRP_Load(const GameFileChunk& chunk, const DataCursor& image);
// Installs the three as chunk loaders.
void Sounds_InstallLoaders();

// The fuzz body: a 16-byte head (the SOND payload's offset and length, then
// the AUDO payload's, in the image) followed by the image. Both loaders run
// over the image with a fresh load budget; false when either refuses.
bool Sounds_CheckChunkBytes(const uint8_t* data, size_t size);

// The AGRP fuzz body: an 8-byte head (the payload's offset and length in the
// image) followed by the image; false when the loader refuses. The groups
// it made are released again.
bool AudioGroups_CheckChunkBytes(const uint8_t* data, size_t size);
