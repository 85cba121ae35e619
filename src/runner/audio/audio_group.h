// Audio groups: the sounds of group 0 live in the game data file; every other
// group keeps its waves in a file "audiogroup<n>.dat" that the scripts load
// and unload at run time. Loading reads the file, binds the group's sounds to
// its wave table and prepares them on a worker thread ("Audio group load
// thread"), counting progress; the first tick after the thread ends marks the
// group loaded and raises one "audiogroup_load" event. Each group also has a
// gain with fades.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "runner/audio/sound_assets.h"
#include "runner/core/timing.h"
#include "runner/script/builtins.h"

// The readers of the runner's side, installed at start-up: the bundle
// folder's file reader (the group files lie beside the game).
struct AudioGroupFileHooks {
  bool (*readBundleFile)(const char* name, std::vector<uint8_t>* bytes) = nullptr;
};
AudioGroupFileHooks& AudioGroups_Hooks();

// One group record (index = group id). Only the main thread changes the
// state; the load thread prepares the group's sounds and updates the
// progress under its record's lock.
struct CAudioGroup {
  enum State : int32_t { UNLOADED = 0, LOADING = 1, LOADED = 2, UNLOADING = 3 };
  explicit CAudioGroup(int32_t groupId) : id(groupId), thread(std::make_unique<ThreadRecord>()) {}

  void SetName(const char* text) { name = text != nullptr ? text : ""; }
  // One more sound prepared: progress = prepared x 100 / sounds (integer).
  void AddProgress();
  int32_t Progress();

  int32_t state = UNLOADED;
  int32_t id;
  int32_t soundCount = 0;  // sound assets of the group
  int32_t prepared = 0;
  int32_t progress = 0;
  bool threadStarted = false;
  std::vector<uint8_t> image;  // the group file while bound
  std::string name;
  std::unique_ptr<ThreadRecord> thread;
  std::vector<int32_t> sounds;  // indices into the sound table
  GainRamp gain;
};

// Reads a group file: the "AUDO" tag at 8, a non-zero chunk size at 12 and
// the wave table after it, every offset counting from the file's start and
// checked against it. The entries point into data.
bool AudioGroups_ParseFile(const uint8_t* data, size_t size, std::vector<WaveEntry>* waves);

void AudioGroups_Create(int32_t count);
int32_t AudioGroups_Count();
CAudioGroup* AudioGroups_Get(int32_t id);
// Hands each group the sounds of the sound table whose group lies in the
// group table (the table as the data file gave it).
void AudioGroups_AssignSounds();
bool AudioGroups_Load(int32_t id);
bool AudioGroups_Unload(int32_t id);
bool AudioGroups_IsLoaded(int32_t id);
double AudioGroups_LoadProgress(int32_t id);
const char* AudioGroups_GetName(int32_t id);
// A fade of the group's gain (negative gain and time count as 0); the gain
// multiplies into every voice of the group's sounds.
void AudioGroups_SetGain(int32_t id, float gain, int32_t ms);
float AudioGroups_GetGain(int32_t id);  // 1 outside the table
// Once per audio tick on the main thread.
void AudioGroups_Update();
void AudioGroups_Release();

// The event kind and the built-ins of the groups.
constexpr int32_t kAsyncSaveLoad = 72;
// The group rows of the audio family (added to its areas at registration).
std::span<const BuiltinDef> AudioGroups_Builtins();
