// The AGRP chunk loader (the audio groups and their names). Every offset is
// checked against the image; the group records are charged to the load's
// budget before they are made.
#include <cstring>
#include <string>
#include <vector>

#include "runner/audio/audio_group.h"
#include "runner/core/console.h"
#include "runner/world/datafile/chunk_sond.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"

namespace {

bool Damaged(const char* chunk, const char* what) {
  DebugConsole().Output("Damaged %s chunk: %s\n", chunk, what);
  GameFile_NoteChunkFault("%s", what);
  return false;
}

}  // namespace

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

bool AudioGroups_CheckChunkBytes(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 8;
  if (data == nullptr || size < kHead || size - kHead > 0x7FFFFFFFu) return false;
  uint32_t head[2];
  std::memcpy(head, data, kHead);
  const DataCursor image(data + kHead, static_cast<uint32_t>(size - kHead));
  GameFile_SetImage(nullptr, 0);  // a fresh budget
  const bool ok = AGRP_Load(GameFileChunk{"AGRP", head[0], head[1], nullptr}, image);
  GameFile_Free();
  AudioGroups_Release();
  return ok;
}
