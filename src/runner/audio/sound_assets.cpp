// The sound tables, binding of wave entries and preparation of assets.
#include "runner/audio/sound_assets.h"

#include <cstring>
#include <map>

#include "runner/audio/al.h"
#include "runner/audio/audio_group.h"
#include "runner/core/console.h"

namespace {

std::vector<std::unique_ptr<cAudio_Sound>> g_sounds;
std::vector<std::string> g_names;
std::vector<std::unique_ptr<cAudio_Sound>> g_bufferSounds;
std::vector<std::unique_ptr<cAudio_Sound>> g_queues;
std::vector<std::unique_ptr<cAudio_Sound>> g_streams;
// The wave bytes of each bound group: the buffers made from them reference
// them in place, so they live until the group is bound anew or cleared.
std::map<uint32_t, std::vector<std::vector<uint8_t>>> g_waves;
bool g_active = false;
bool g_noAudio = false;
AudioStreamHooks g_streamHooks;

bool HasGroupTable() { return AudioGroups_Count() > 0; }

cAudio_Sound* Slot(std::vector<std::unique_ptr<cAudio_Sound>>& table, int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= table.size()) return nullptr;
  return table[static_cast<size_t>(slot)].get();
}

void PrepareForGroup(cAudio_Sound* s, uint32_t group) {
  if (g_noAudio || s->waveData == nullptr) return;
  if (!HasGroupTable()) s->group = 0;
  else if (s->group != group) return;
  if (s->isFileStream) {
    s->filePath.clear();  // resolved at the first play
    return;
  }
  if (s->decodeAtLoad) {
    s->compressedData = s->waveData;
    s->compressedSize = s->waveSize;
    if (g_streamHooks.decodeToBuffer != nullptr) {
      const uint32_t buffer = g_streamHooks.decodeToBuffer(s);
      if (buffer != 0) {
        s->alBuffer = static_cast<int32_t>(buffer);
        alBufferTakeOwnership(buffer);
      }
    }
    return;
  }
  if (s->isCompressed) {
    s->compressedData = s->waveData;
    s->compressedSize = s->waveSize;
    return;
  }
  alGetError();
  const uint32_t buffer = AL_CreateBufferFromWAV(s->waveData, static_cast<int32_t>(s->waveSize));
  if (buffer != 0 && alGetError() == AL_NO_ERROR) s->alBuffer = static_cast<int32_t>(buffer);
}

void ReleaseTable(std::vector<std::unique_ptr<cAudio_Sound>>& table) {
  for (auto& s : table)
    if (s) s->ReleaseBuffer();
  table.clear();
}

}  // namespace

// --- GainRamp ---------------------------------------------------------------

void GainRamp::Init(float v) {
  current = start = target = v;
  delta = 0.0f;
  startTime = endTime = 0;
  inverseDuration = 0.0f;
}

void GainRamp::Set(float v, int32_t ms, int64_t now) {
  target = v;
  if (ms > 0) {
    start = current;
    delta = v - start;
    startTime = now;
    const int64_t length = static_cast<int64_t>(ms) * 1000;
    inverseDuration = 1.0f / static_cast<float>(length);
    endTime = now + length;
  } else {
    current = v;
    endTime = now;
  }
}

void GainRamp::Update(int64_t now) {
  if (now < endTime) {
    float t = static_cast<float>(now - startTime) * inverseDuration;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    current = start + t * delta;
  } else {
    current = target;
  }
}

// --- Records ----------------------------------------------------------------

cAudio_Sound::~cAudio_Sound() { ReleaseBuffer(); }

void cAudio_Sound::ReleaseBuffer() {
  if (alBuffer > 0 && alcGetCurrentContext() != nullptr && alIsBuffer(static_cast<uint32_t>(alBuffer))) {
    const uint32_t id = static_cast<uint32_t>(alBuffer);
    alDeleteBuffers(1, &id);
  }
  alBuffer = -1;
}

void Audio_FillSoundFromEntry(cAudio_Sound* s, const SoundAssetEntry& e) {
  s->fileName = e.fileName;
  s->gain.Init(e.volume);
  s->pitch = 1.0f;
  s->waveIndex = e.waveIndex;
  s->waveData = nullptr;
  s->waveSize = 0;
  s->alBuffer = 0;
  s->length = -1.0f;
  s->sampleRate = 0;
  s->totalSamples = 0;
  s->channels = 1;
  s->trackPosition = 0.0f;
  s->decodeAtLoad = 0;
  s->group = static_cast<uint32_t>(e.group);
  const int32_t k = e.kind;
  const bool fromFile = k >= 1 && k <= 100;
  s->isFileStream = fromFile ? 1 : 0;
  s->isCompressed = (fromFile || k == 102) ? 1 : 0;
  s->decodeAtLoad = k == 103 ? 1 : 0;
  s->compressedData = nullptr;
  s->compressedSize = 0;
  s->filePath.clear();
}

void Audio_Load(const std::vector<SoundAssetEntry>& entries) {
  DebugConsole().Output("Audio_Load()\n");
  ReleaseTable(g_sounds);
  g_names.clear();
  g_sounds.resize(entries.size());
  g_names.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].present) continue;
    g_sounds[i] = std::make_unique<cAudio_Sound>();
    Audio_FillSoundFromEntry(g_sounds[i].get(), entries[i]);
    g_names[i] = entries[i].name;
  }
}

void Audio_WAVs(const std::vector<WaveEntry>& waves, uint32_t group) {
  DebugConsole().Output("Audio_WAVs()\n");
  std::vector<std::vector<uint8_t>>& kept = g_waves[group];
  // The buffers made from the previous bytes of this group go first.
  for (auto& s : g_sounds) {
    if (s && s->group == group && s->waveData != nullptr) {
      s->ReleaseBuffer();
      s->alBuffer = 0;
      s->waveData = nullptr;
      s->waveSize = 0;
      s->stream.reset();
    }
  }
  kept.assign(waves.size(), {});
  std::vector<bool> present(waves.size(), false);
  for (size_t i = 0; i < waves.size(); ++i) {
    if (waves[i].data == nullptr) continue;
    kept[i].assign(waves[i].data, waves[i].data + waves[i].size);
    present[i] = true;
  }
  const bool table = HasGroupTable();
  for (auto& s : g_sounds) {
    if (!s) continue;
    if (!table) s->group = 0;
    if (s->group != group) continue;
    if (s->waveIndex >= 0 && static_cast<size_t>(s->waveIndex) < kept.size() && present[s->waveIndex]) {
      std::vector<uint8_t>& bytes = kept[static_cast<size_t>(s->waveIndex)];
      static const uint8_t kEmpty = 0;
      s->waveData = bytes.empty() ? &kEmpty : bytes.data();
      s->waveSize = static_cast<uint32_t>(bytes.size());
    } else {
      s->waveData = nullptr;
      s->waveSize = 0;
    }
  }
}

bool Audio_ParseWaveTable(const uint8_t* image, uint32_t imageSize, uint32_t start, uint32_t length,
                          std::vector<WaveEntry>* out) {
  out->clear();
  if (image == nullptr || start > imageSize || length > imageSize - start || length < 4) return false;
  const auto u32 = [image](uint32_t at) {
    uint32_t v = 0;
    std::memcpy(&v, image + at, 4);
    return v;
  };
  const uint32_t count = u32(start);
  if (count > (length - 4) / 4) return false;
  std::vector<WaveEntry> waves(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = u32(start + 4 + 4 * i);
    if (at == 0) continue;
    if (at > imageSize || imageSize - at < 4) return false;
    const uint32_t size = u32(at);
    if (size > imageSize - at - 4) return false;
    waves[i] = WaveEntry{image + at + 4, size};
  }
  *out = std::move(waves);
  return true;
}

void Audio_ReleaseGroupSounds(uint32_t group) {
  for (auto& s : g_sounds) {
    if (!s || s->group != group) continue;
    s->ReleaseBuffer();
    s->waveData = nullptr;
    s->waveSize = 0;
    s->compressedData = nullptr;
    s->compressedSize = 0;
    s->stream.reset();  // no channel plays it: the group's voices have all ended
  }
  g_waves.erase(group);
}

void Audio_PrepareSounds() {
  if (!g_active) return;
  AudioGroups_AssignSounds();
  for (auto& s : g_sounds)
    if (s) PrepareForGroup(s.get(), 0);
}

void Audio_PrepareGroupSounds(uint32_t group) {
  for (auto& s : g_sounds) {
    if (!s || s->group != group) continue;
    PrepareForGroup(s.get(), group);
    if (CAudioGroup* g = AudioGroups_Get(static_cast<int32_t>(group))) g->AddProgress();
  }
}

void Audio_ClearSounds() {
  AudioGroups_Release();  // the group records were read with the sound table
  ReleaseTable(g_sounds);
  ReleaseTable(g_bufferSounds);
  ReleaseTable(g_queues);
  ReleaseTable(g_streams);
  g_names.clear();
  g_waves.clear();
}

// --- Lookups ----------------------------------------------------------------

cAudio_Sound* Audio_GetSound(int32_t id) {
  if (id < 0) return nullptr;
  const int32_t kind = id / 100000;
  const int32_t slot = id % 100000;
  cAudio_Sound* s = nullptr;
  switch (kind) {
    case 1: s = Slot(g_bufferSounds, slot); break;
    case 2: s = Slot(g_queues, slot); break;
    case 3:
      s = Slot(g_streams, slot);
      if (s != nullptr && s->isDestroyed) s = nullptr;
      break;
    default: s = Slot(g_sounds, slot); break;
  }
  return s;
}

const char* Audio_GetSoundName(int32_t index) { return g_names[static_cast<size_t>(index)].c_str(); }

int32_t Audio_FindSoundByName(const char* name) {
  for (int32_t i = static_cast<int32_t>(g_names.size()) - 1; i >= 0; --i)
    if (g_sounds[static_cast<size_t>(i)] && g_names[static_cast<size_t>(i)] == name) return i;
  return -1;
}

int32_t Audio_SoundCount() { return static_cast<int32_t>(g_sounds.size()); }
std::vector<std::unique_ptr<cAudio_Sound>>& Audio_BufferSounds() { return g_bufferSounds; }
std::vector<std::unique_ptr<cAudio_Sound>>& Audio_PlayQueues() { return g_queues; }
std::vector<std::unique_ptr<cAudio_Sound>>& Audio_Streams() { return g_streams; }
std::vector<std::unique_ptr<cAudio_Sound>>& Audio_SoundTable() { return g_sounds; }

bool Audio_IsActive() { return g_active; }
bool Audio_NoAudio() { return g_noAudio; }
void Audio_SetSwitches(bool active, bool noAudio) {
  g_active = active;
  g_noAudio = noAudio;
}

AudioStreamHooks& Audio_StreamHooks() { return g_streamHooks; }
bool Audio_IsGroupLoaded(uint32_t group) {
  return group <= static_cast<uint32_t>(INT32_MAX) && AudioGroups_IsLoaded(static_cast<int32_t>(group));
}
