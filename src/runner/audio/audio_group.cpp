// Audio group records, the group file, loading on a worker thread,
// unloading, progress, the load-finished event, the group gains and the
// group built-ins.
#include "runner/audio/audio_group.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "runner/audio/al.h"
#include "runner/audio/end_of_playback.h"
#include "runner/audio/voices.h"
#include "runner/core/console.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/stdlib/ds/ds_map.h"

namespace {

std::vector<std::unique_ptr<CAudioGroup>> g_groups;
AudioGroupFileHooks g_hooks;

void Say(int32_t id, const char* text) { DebugConsole().Output("Audio group %d -> %s\n", id, text); }

}  // namespace

AudioGroupFileHooks& AudioGroups_Hooks() { return g_hooks; }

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

// The load thread's work: every sound of the group, bound to the group
// file's waves, gets its buffer; each one counts into the progress.
int PrepareGroupSounds(ThreadRecord* record) {
  auto* group = static_cast<CAudioGroup*>(record->data);
  Audio_PrepareGroupSounds(static_cast<uint32_t>(group->id));
  return 0;
}

bool InTable(int32_t id) { return id >= 1 && id < static_cast<int32_t>(g_groups.size()); }

}  // namespace

bool AudioGroups_ParseFile(const uint8_t* data, size_t size, std::vector<WaveEntry>* waves) {
  waves->clear();
  if (data == nullptr || size < 16 || size > UINT32_MAX || std::memcmp(data + 8, "AUDO", 4) != 0) return false;
  uint32_t chunkSize = 0;
  std::memcpy(&chunkSize, data + 12, 4);
  return chunkSize != 0 && Audio_ParseWaveTable(data, static_cast<uint32_t>(size), 16, chunkSize, waves);
}

void AudioGroups_Create(int32_t count) {
  AudioGroups_Release();
  for (int32_t i = 0; i < count; ++i) g_groups.push_back(std::make_unique<CAudioGroup>(i));
}

int32_t AudioGroups_Count() { return static_cast<int32_t>(g_groups.size()); }

CAudioGroup* AudioGroups_Get(int32_t id) {
  return id >= 0 && id < static_cast<int32_t>(g_groups.size()) ? g_groups[static_cast<size_t>(id)].get() : nullptr;
}

void AudioGroups_AssignSounds() {
  if (g_groups.empty()) return;
  for (auto& g : g_groups) {
    g->sounds.clear();
    g->soundCount = 0;
  }
  std::vector<std::unique_ptr<cAudio_Sound>>& table = Audio_SoundTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (!table[i]) continue;
    if (CAudioGroup* g = AudioGroups_Get(static_cast<int32_t>(table[i]->group))) {
      g->sounds.push_back(static_cast<int32_t>(i));
      ++g->soundCount;
    }
  }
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
  std::vector<WaveEntry> waves;
  if (!AudioGroups_ParseFile(image.data(), image.size(), &waves)) {
    DebugConsole().Output("Format error loading %s\n", name);
    return false;
  }
  g->state = CAudioGroup::LOADING;
  Say(id, "Loading...");
  {
    std::lock_guard<Mutex> guard(g->thread->termMutex);
    g->prepared = 0;
    g->progress = 0;
  }
  // The sounds keep copies of their waves, so the file need not stay.
  Audio_WAVs(waves, static_cast<uint32_t>(id));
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
  Audio_StopGroup(static_cast<uint32_t>(id));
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

void AudioGroups_SetGain(int32_t id, float gain, int32_t ms) {
  CAudioGroup* g = AudioGroups_Get(id);
  if (g == nullptr) return;
  g->gain.Set(gain > 0.0f ? gain : 0.0f, ms > 0 ? ms : 0, Timing_Microseconds());
}

float AudioGroups_GetGain(int32_t id) {
  const CAudioGroup* g = AudioGroups_Get(id);
  return g != nullptr ? g->gain.current : 1.0f;
}

void AudioGroups_Update() {
  for (size_t i = 1; i < g_groups.size(); ++i) {
    CAudioGroup* g = g_groups[i].get();
    const auto id = static_cast<int32_t>(i);
    if (g->state == CAudioGroup::UNLOADING) {
      if (Audio_GroupHasActiveVoice(static_cast<uint32_t>(id))) continue;
      Audio_ReleaseGroupSounds(static_cast<uint32_t>(id));
      g->state = CAudioGroup::UNLOADED;
      Say(id, "Unloaded");
    } else if (g->state == CAudioGroup::LOADING) {
      if (g->thread->running.load()) continue;
      if (g->threadStarted) Thread_WaitForExit(g->thread.get());
      g->state = CAudioGroup::LOADED;
      Say(id, "Loaded");
      if (AudioAsyncEventFn raise = Audio_AsyncEventHook()) {
        const int32_t map = DsMap_CreateWith(2, "type", 0.0, "audiogroup_load", "group_id", static_cast<double>(id),
                                             static_cast<const char*>(nullptr));
        raise(map, kAsyncSaveLoad);
      }
    }
  }
  const int64_t now = Timing_Microseconds();
  for (auto& g : g_groups) g->gain.Update(now);
}

void AudioGroups_Release() {
  for (auto& g : g_groups)
    if (g->threadStarted && g->thread->joinable) Thread_WaitForExit(g->thread.get());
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
ZQ_BUILTIN(F_AudioGroupSetGain) {
  if (!builtin::CountIs(argc, 3, "() - wrong number of arguments")) return;
  AudioGroups_SetGain(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1), Arg_GetInt32(args, 2));
}
ZQ_BUILTIN(F_AudioGroupGetGain) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  builtin::SetReal(result, AudioGroups_GetGain(Arg_GetInt32(args, 0)));
}

constexpr BuiltinDef kAudioGroupFunctions[] = {
    {"audio_group_load", &F_AudioGroupLoad, 1},
    {"audio_group_unload", &F_AudioGroupUnload, 1},
    {"audio_group_is_loaded", &F_AudioGroupIsLoaded, 1},
    {"audio_group_load_progress", &F_AudioGroupLoadProgress, 1},
    {"audio_group_name", &F_AudioGroupName, 1},
    {"audio_group_set_gain", &F_AudioGroupSetGain, 3},
    {"audio_group_get_gain", &F_AudioGroupGetGain, 1},
};

}  // namespace

std::span<const BuiltinDef> AudioGroups_Builtins() { return kAudioGroupFunctions; }
