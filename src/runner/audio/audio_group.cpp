// Audio group records, the group file, loading on a worker thread,
// unloading, progress, the load-finished event and the wave tables.
#include "runner/audio/audio_group.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "runner/audio/al.h"
#include "runner/audio/end_of_playback.h"
#include "runner/audio/ogg_decoder.h"
#include "runner/core/console.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/stdlib/ds/ds_map.h"

namespace {

std::vector<AudioWave> g_mainWaves;
std::vector<std::unique_ptr<CAudioGroup>> g_groups;
AudioGroupHooks g_hooks;

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

void Say(int32_t id, const char* text) { DebugConsole().Output("Audio group %d -> %s\n", id, text); }

}  // namespace

bool AudioWaves_Parse(const uint8_t* image, uint32_t imageSize, uint32_t start, uint32_t length,
                      std::vector<AudioWave>* out) {
  out->clear();
  if (image == nullptr || start > imageSize || length > imageSize - start || length < 4) return false;
  const uint32_t count = ReadU32(image + start);
  if (count > (length - 4) / 4) return false;
  std::vector<AudioWave> waves(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = ReadU32(image + start + 4 + 4 * i);
    if (at == 0) continue;
    if (at > imageSize || imageSize - at < 4) return false;
    const uint32_t size = ReadU32(image + at);
    if (size > imageSize - at - 4) return false;
    waves[i] = AudioWave{image + at + 4, size};
  }
  *out = std::move(waves);
  return true;
}

void AudioWaves_SetMain(std::vector<AudioWave> waves) { g_mainWaves = std::move(waves); }
const std::vector<AudioWave>& AudioWaves_Main() { return g_mainWaves; }

AudioGroupHooks& AudioGroups_Hooks() { return g_hooks; }

AudioPreparedSound Audio_PrepareSound(const AudioGroupSound& sound, const AudioWave& wave) {
  AudioPreparedSound out;
  out.soundIndex = sound.soundIndex;
  if (wave.data == nullptr) return out;
  switch (sound.storage) {
    case AUDIO_STORAGE_FILE:
      break;
    case AUDIO_STORAGE_COMPRESSED:
      out.compressed = wave.data;
      out.compressedSize = wave.size;
      break;
    case AUDIO_STORAGE_DECODED:
      out.compressed = wave.data;
      out.compressedSize = wave.size;
      out.alBuffer = DecompressOgg(wave.data, wave.size, sound.name.c_str());
      break;
    default:
      if (wave.size <= INT32_MAX) out.alBuffer = AL_CreateBufferFromWAV(wave.data, static_cast<int32_t>(wave.size));
      if (alGetError() != AL_NO_ERROR) out.alBuffer = 0;
      break;
  }
  return out;
}

void CAudioGroup::AddProgress() {
  std::lock_guard<Mutex> guard(thread->termMutex);
  ++prepared;
  progress = sounds.empty() ? 100 : prepared * 100 / static_cast<int32_t>(sounds.size());
}

int32_t CAudioGroup::Progress() {
  std::lock_guard<Mutex> guard(thread->termMutex);
  return progress;
}

namespace {

// The load thread's work: every sound of the group from the group file.
// The results stay in the record until the main thread hands them over.
int PrepareGroupSounds(ThreadRecord* record) {
  auto* group = static_cast<CAudioGroup*>(record->data);
  for (const AudioGroupSound& sound : group->sounds) {
    const AudioWave wave = sound.waveIndex >= 0 && static_cast<size_t>(sound.waveIndex) < group->waves.size()
                               ? group->waves[static_cast<size_t>(sound.waveIndex)]
                               : AudioWave{};
    group->preparedSounds.push_back(Audio_PrepareSound(sound, wave));
    group->AddProgress();
  }
  return 0;
}

bool InTable(int32_t id) { return id >= 1 && id < static_cast<int32_t>(g_groups.size()); }

}  // namespace

void AudioGroups_Create(int32_t count) {
  AudioGroups_Release();
  for (int32_t i = 0; i < count; ++i) g_groups.push_back(std::make_unique<CAudioGroup>(i));
}

int32_t AudioGroups_Count() { return static_cast<int32_t>(g_groups.size()); }

CAudioGroup* AudioGroups_Get(int32_t id) {
  return id >= 0 && id < static_cast<int32_t>(g_groups.size()) ? g_groups[static_cast<size_t>(id)].get() : nullptr;
}

void AudioGroups_AssignSounds(const std::vector<AudioGroupSound>& sounds) {
  if (g_groups.empty()) return;
  for (auto& g : g_groups) g->sounds.clear();
  for (const AudioGroupSound& s : sounds)
    if (CAudioGroup* g = AudioGroups_Get(s.group)) g->sounds.push_back(s);
}

bool AudioGroups_Load(int32_t id) {
  if (!InTable(id)) return false;
  CAudioGroup* g = g_groups[static_cast<size_t>(id)].get();
  if (g->sounds.empty() || g->state != CAudioGroup::UNLOADED) return false;
  char name[128];
  std::snprintf(name, sizeof(name), "audiogroup%d.dat", id);
  std::vector<uint8_t> image;
  if (g_hooks.readBundleFile == nullptr || !g_hooks.readBundleFile(name, &image)) {
    DebugConsole().Output("Failed to load %s\n", name);
    return false;
  }
  uint32_t chunkSize = 0;
  if (image.size() >= 16) std::memcpy(&chunkSize, image.data() + 12, 4);
  std::vector<AudioWave> waves;
  if (image.size() < 16 || chunkSize == 0 || std::memcmp(image.data() + 8, "AUDO", 4) != 0 ||
      !AudioWaves_Parse(image.data(), static_cast<uint32_t>(image.size()), 16, chunkSize, &waves)) {
    DebugConsole().Output("Format error loading %s\n", name);
    return false;
  }
  g->image = std::move(image);
  g->waves = std::move(waves);  // the moved vector keeps its storage, so the entries stay valid
  g->state = CAudioGroup::LOADING;
  Say(id, "Loading...");
  g->prepared = 0;
  g->progress = 0;
  g->preparedSounds.clear();
  g->threadStarted = Thread_Start(g->thread.get(), &PrepareGroupSounds, g, "Audio group load thread", 1);
  if (!g->threadStarted) {
    g->thread->data = g;
    PrepareGroupSounds(g->thread.get());
  }
  return true;
}

bool AudioGroups_Unload(int32_t id) {
  if (!InTable(id)) return false;
  CAudioGroup* g = g_groups[static_cast<size_t>(id)].get();
  if (g->state != CAudioGroup::LOADED) return false;
  g->state = CAudioGroup::UNLOADING;
  Say(id, "Unloading...");
  if (g_hooks.softStopGroupVoices != nullptr) g_hooks.softStopGroupVoices(id);
  return true;
}

bool AudioGroups_IsLoaded(int32_t id) {
  if (id == 0) return true;
  const CAudioGroup* g = AudioGroups_Get(id);
  return g != nullptr && g->state == CAudioGroup::LOADED;
}

double AudioGroups_LoadProgress(int32_t id) {
  if (AudioGroups_IsLoaded(id)) return 100.0;
  CAudioGroup* g = AudioGroups_Get(id);
  if (g != nullptr && g->state == CAudioGroup::LOADING) return g->Progress();
  return 0.0;
}

const char* AudioGroups_GetName(int32_t id) {
  const CAudioGroup* g = AudioGroups_Get(id);
  return g != nullptr ? g->name.c_str() : "<undefined>";
}

void AudioGroups_Update() {
  for (size_t i = 1; i < g_groups.size(); ++i) {
    CAudioGroup* g = g_groups[i].get();
    const auto id = static_cast<int32_t>(i);
    if (g->state == CAudioGroup::UNLOADING) {
      if (g_hooks.groupHasActiveVoice != nullptr && g_hooks.groupHasActiveVoice(id)) continue;
      if (g_hooks.soundsUnloaded != nullptr) g_hooks.soundsUnloaded(id);
      for (AudioPreparedSound& p : g->preparedSounds)
        if (p.alBuffer != 0 && alIsBuffer(p.alBuffer)) alDeleteBuffers(1, &p.alBuffer);
      g->preparedSounds.clear();
      g->waves.clear();
      g->image.clear();
      g->image.shrink_to_fit();
      g->state = CAudioGroup::UNLOADED;
      Say(id, "Unloaded");
    } else if (g->state == CAudioGroup::LOADING) {
      if (g->thread->running.load()) continue;
      if (g->threadStarted) Thread_WaitForExit(g->thread.get());
      g->state = CAudioGroup::LOADED;
      Say(id, "Loaded");
      if (g_hooks.soundsLoaded != nullptr) g_hooks.soundsLoaded(id, g->preparedSounds);
      if (AudioAsyncEventFn raise = Audio_AsyncEventHook()) {
        const int32_t map = DsMap_CreateWith(2, "type", 0.0, "audiogroup_load", "group_id", static_cast<double>(id),
                                             static_cast<const char*>(nullptr));
        raise(map, kAsyncSaveLoad);
      }
    }
  }
}

void AudioGroups_Release() {
  for (auto& g : g_groups) {
    if (g->threadStarted && g->thread->joinable) Thread_WaitForExit(g->thread.get());
    for (AudioPreparedSound& p : g->preparedSounds)
      if (p.alBuffer != 0 && alIsBuffer(p.alBuffer)) alDeleteBuffers(1, &p.alBuffer);
  }
  g_groups.clear();
}

// --- Built-ins ----------------------------------------------------------------------------------

namespace {

ZQ_BUILTIN(F_AudioGroupLoad) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  builtin::SetBool(result, AudioGroups_Load(Arg_GetInt32(args, 0)));
}
ZQ_BUILTIN(F_AudioGroupUnload) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  builtin::SetBool(result, AudioGroups_Unload(Arg_GetInt32(args, 0)));
}
ZQ_BUILTIN(F_AudioGroupIsLoaded) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  builtin::SetBool(result, AudioGroups_IsLoaded(Arg_GetInt32(args, 0)));
}
ZQ_BUILTIN(F_AudioGroupLoadProgress) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  builtin::SetReal(result, AudioGroups_LoadProgress(Arg_GetInt32(args, 0)));
}
ZQ_BUILTIN(F_AudioGroupName) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  builtin::ReplaceString(result, AudioGroups_GetName(Arg_GetInt32(args, 0)));
}

constexpr BuiltinDef kAudioGroupFunctions[] = {
    {"audio_group_load", &F_AudioGroupLoad, 1},
    {"audio_group_unload", &F_AudioGroupUnload, 1},
    {"audio_group_is_loaded", &F_AudioGroupIsLoaded, 1},
    {"audio_group_load_progress", &F_AudioGroupLoadProgress, 1},
    {"audio_group_name", &F_AudioGroupName, 1},
};

}  // namespace

void Register_AudioGroupFunctions() { Builtin_RegisterTable(kAudioGroupFunctions); }
