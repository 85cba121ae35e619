// Wiring of the shader table into the runner: the SHDR chunk reader (charged
// to the load's budget before anything is built) and the table's reset at
// each load.
#include <cstring>

#include "runner/core/console.h"
#include "runner/graphics/shaders.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"

namespace {

constexpr uint64_t kShaderCost = sizeof(Shader) + 64;
constexpr uint64_t kProgramCost = sizeof(ShaderProgram) + 256;

// What compiling the blob at offset copies: its tables with their names and
// its text. A blob whose header leaves the file costs nothing: it is never
// parsed.
uint64_t BlobCost(const DataCursor& image, uint32_t offset) {
  uint32_t h[7] = {};
  for (uint32_t i = 0; i < 7; ++i)
    if (!image.U32(offset + 4 * i, &h[i]) || offset > UINT32_MAX - 28) return 0;
  // Each record costs its copy plus a name of up to the longest name allowed.
  const uint64_t records = uint64_t{h[1]} + h[2] + h[3] + h[5];
  return kShaderBlobHeaderSize + records * (sizeof(ShaderBlobVariable) + 64) + h[6];
}

bool SHDR_Load(const GameFileChunk& chunk, const DataCursor& image) {
  uint32_t count = 0;
  if (!image.U32(chunk.offset, &count) || !image.ContainsArray(chunk.offset + 4, count, 4) || count > chunk.length / 4) {
    DebugConsole().Output("Damaged SHDR chunk: its list leaves the file\n");
    GameFile_NoteChunkFault("its list leaves the file");
    return false;
  }
  uint64_t cost = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t record = 0, attributes = 0, vertex = 0, pixel = 0;
    image.U32(chunk.offset + 4 + 4 * i, &record);
    if (record == 0) continue;
    cost += kShaderCost;
    if (image.U32(record + 40, &attributes) && static_cast<int32_t>(attributes) > 0) cost += uint64_t{attributes} * 8;
    if (image.U32(record + 32, &vertex) && image.U32(record + 36, &pixel) && vertex && pixel)
      cost += kProgramCost + BlobCost(image, vertex) + BlobCost(image, pixel);
  }
  if (!GameFile_Charge(cost)) return false;
  if (!Shader_LoadChunk(image.Base(), image.Size(), chunk.offset, chunk.length)) {
    GameFile_NoteChunkFault("a shader record leaves the file");
    return false;
  }
  return true;
}

void ResetBeforeLoad() { Shader_Clear(); }

}  // namespace

void Shaders_InstallLoader() {
  GameFile_SetChunkLoader("SHDR", &SHDR_Load);
  GameFile_AddResetTables(&ResetBeforeLoad);
}
