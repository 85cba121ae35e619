// The AUDO (embedded waves) and AGRP (audio groups) chunk loaders. Every
// offset and length is checked against the image; the wave entries and the
// group records are charged to the load's budget before they are made.
#include <string>
#include <vector>

#include "runner/audio/audio_group.h"
#include "runner/core/console.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"

namespace {

bool Damaged(const char* chunk, const char* what) {
  DebugConsole().Output("Damaged %s chunk: %s\n", chunk, what);
  GameFile_NoteChunkFault("%s", what);
  return false;
}

}  // namespace

bool AUDO_Load(const GameFileChunk& chunk, const DataCursor& image) {
  ChunkReader reader(image, chunk.offset, chunk.length);
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) return Damaged("AUDO", "the wave count is larger than the chunk");
  if (!GameFile_Charge(sizeof(AudioWave) * static_cast<uint64_t>(count)))
    return Damaged("AUDO", "it builds more than the file's size allows");
  std::vector<AudioWave> waves;
  if (!AudioWaves_Parse(image.Base(), image.Size(), chunk.offset, chunk.length, &waves))
    return Damaged("AUDO", "a wave lies outside the file");
  AudioWaves_SetMain(std::move(waves));
  return true;
}

bool AGRP_Load(const GameFileChunk& chunk, const DataCursor& image) {
  DebugConsole().Output("AudioGroup_Load()\n");
  ChunkReader reader(image, chunk.offset, chunk.length);
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) return Damaged("AGRP", "the group count is larger than the chunk");
  std::vector<std::string> names(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = reader.U32();
    uint32_t nameAt = 0;
    if (entry == 0 || !image.U32(entry, &nameAt)) return Damaged("AGRP", "a group entry lies outside the file");
    const char* name = nameAt != 0 ? image.String(nameAt) : "";
    if (name == nullptr) return Damaged("AGRP", "a group name is not a text of the file");
    if (!GameFile_Charge(sizeof(CAudioGroup) + sizeof(ThreadRecord) + std::string(name).size()))
      return Damaged("AGRP", "it builds more than the file's size allows");
    names[i] = name;
  }
  AudioGroups_Create(static_cast<int32_t>(count));
  for (uint32_t i = 0; i < count; ++i) AudioGroups_Get(static_cast<int32_t>(i))->SetName(names[i].c_str());
  return true;
}

void Install_AudioChunkLoaders() {
  GameFile_SetChunkLoader("AUDO", &AUDO_Load);
  GameFile_SetChunkLoader("AGRP", &AGRP_Load);
}
