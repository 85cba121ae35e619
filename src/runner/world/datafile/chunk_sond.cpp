// The SOND chunk loader (the sound table) and the AUDO chunk loader of the
// main data file (the embedded waves, bound to the assets of group 0); the
// AGRP loader lives beside them in chunk_audio_groups.cpp. The
// file is untrusted: every offset, string and wave length is checked against
// the image, and a damaged record fails the load with no sounds left behind.
#include "runner/world/datafile/chunk_sond.h"

#include <cstring>
#include <string>
#include <vector>

#include "runner/audio/sound_assets.h"
#include "runner/core/console.h"

namespace {

// A SOND entry: name, kind, reserved, file name, reserved, volume, reserved,
// audio group, wave index.
constexpr uint32_t kSoundEntrySize = 36;
constexpr uint32_t kNameAt = 0;
constexpr uint32_t kKindAt = 4;
constexpr uint32_t kFileNameAt = 12;
constexpr uint32_t kVolumeAt = 20;
constexpr uint32_t kGroupAt = 28;
constexpr uint32_t kWaveIndexAt = 32;

bool Damaged(const char* chunk, const char* what, uint32_t index) {
  DebugConsole().Output("Damaged %s chunk: entry %u: %s\n", chunk, index, what);
  GameFile_NoteChunkFault("entry %u: %s", index, what);
  return false;
}

// An optional string field: offset 0 is no text; any other offset must name
// a text of the file.
bool ReadText(const DataCursor& image, uint32_t offset, std::string* out) {
  if (offset == 0) return true;
  const char* text = image.String(offset);
  if (text == nullptr) return false;
  *out = text;
  return true;
}

bool ReadSound(const DataCursor& image, uint32_t record, uint32_t index, SoundAssetEntry* e) {
  if (!image.Contains(record, kSoundEntrySize)) return Damaged("SOND", "its record lies outside the file", index);
  uint32_t nameAt = 0, fileAt = 0;
  image.U32(record + kNameAt, &nameAt);
  image.I32(record + kKindAt, &e->kind);
  image.U32(record + kFileNameAt, &fileAt);
  image.F32(record + kVolumeAt, &e->volume);
  image.I32(record + kGroupAt, &e->group);
  image.I32(record + kWaveIndexAt, &e->waveIndex);
  if (!ReadText(image, nameAt, &e->name)) return Damaged("SOND", "its name is not a text of the file", index);
  if (!ReadText(image, fileAt, &e->fileName)) return Damaged("SOND", "its file name is not a text of the file", index);
  if (e->group < 0) return Damaged("SOND", "its audio group is negative", index);
  if (!GameFile_Charge(sizeof(cAudio_Sound) + e->name.size() + e->fileName.size()))
    return Damaged("SOND", "it builds more than the file's size allows", index);
  e->present = true;
  return true;
}

}  // namespace

bool SOND_Load(const GameFileChunk& chunk, const DataCursor& image) {
  ChunkReader reader(image, chunk.offset, chunk.length);
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) {
    Audio_Load({});
    return Damaged("SOND", "the sound count is larger than the chunk", 0);
  }
  if (!GameFile_Charge(sizeof(SoundAssetEntry) * static_cast<uint64_t>(count))) {
    Audio_Load({});
    return Damaged("SOND", "it builds more than the file's size allows", 0);
  }
  std::vector<SoundAssetEntry> entries(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = reader.U32();
    if (record == 0) continue;
    if (!ReadSound(image, record, i, &entries[i])) {
      Audio_Load({});
      return false;
    }
  }
  Audio_Load(entries);
  return true;
}

bool AUDO_Load(const GameFileChunk& chunk, const DataCursor& image) {
  std::vector<WaveEntry> waves;
  if (!Audio_ParseWaveTable(image.Base(), image.Size(), chunk.offset, chunk.length, &waves))
    return Damaged("AUDO", "a wave or the wave table lies outside the file", 0);
  // The sounds keep copies of the bytes.
  uint64_t bytes = sizeof(WaveEntry) * static_cast<uint64_t>(waves.size());
  for (const WaveEntry& w : waves) bytes += w.size;
  if (!GameFile_Charge(bytes)) return Damaged("AUDO", "it builds more than the file's size allows", 0);
  Audio_WAVs(waves, 0);
  return true;
}

void Sounds_InstallLoaders() {
  GameFile_SetChunkLoader("SOND", &SOND_Load);
  GameFile_SetChunkLoader("AGRP", &AGRP_Load);
  GameFile_SetChunkLoader("AUDO", &AUDO_Load);
}

bool Sounds_CheckChunkBytes(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 16;
  if (data == nullptr || size < kHead || size - kHead > 0x7FFFFFFFu) return false;
  uint32_t head[4];
  std::memcpy(head, data, kHead);
  const DataCursor image(data + kHead, static_cast<uint32_t>(size - kHead));
  GameFile_SetImage(nullptr, 0);  // a fresh budget
  GameFileChunk sond{"SOND", head[0], head[1], nullptr};
  GameFileChunk audo{"AUDO", head[2], head[3], nullptr};
  const bool ok = SOND_Load(sond, image) && AUDO_Load(audo, image);
  GameFile_Free();
  return ok;
}
