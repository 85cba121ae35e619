// Audio groups: the sounds of group 0 live in the game data file; every other
// group keeps its waves in a file "audiogroup<n>.dat" that the scripts load
// and unload at run time. Loading reads the file, binds the group's sounds to
// its wave table and prepares them on a worker thread ("Audio group load
// thread"), counting progress; the first tick after the thread ends marks the
// group loaded and raises one "audiogroup_load" event. Also the wave tables
// (AUDO payloads), read with every offset and length checked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/core/timing.h"

// --- Wave tables ---------------------------------------------------------------------------------
// One entry of a wave table: its bytes inside the image (null when the
// entry's offset is 0).
struct AudioWave {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};
// Reads the wave table at [start, start + length) of an image whose offsets
// count from its first byte. Null-offset entries stay empty; an entry whose
// length word or bytes leave the image, or a count the payload cannot hold,
// fails the whole table (false, *out emptied).
bool AudioWaves_Parse(const uint8_t* image, uint32_t imageSize, uint32_t start, uint32_t length,
                      std::vector<AudioWave>* out);
// The game data file's table (group 0), set by its chunk loader.
void AudioWaves_SetMain(std::vector<AudioWave> waves);
const std::vector<AudioWave>& AudioWaves_Main();

// --- Sounds as the groups see them ----------------------------------------------------------------
enum AudioSoundStorage : int32_t {
  AUDIO_STORAGE_WAVE = 0,       // RIFF WAVE image, into an AL buffer
  AUDIO_STORAGE_FILE = 1,       // streamed from its own file: nothing to prepare
  AUDIO_STORAGE_COMPRESSED = 2, // Ogg Vorbis, decoded while it plays
  AUDIO_STORAGE_DECODED = 3,    // Ogg Vorbis, decoded whole at preparation
};
struct AudioGroupSound {
  int32_t soundIndex = -1;
  int32_t group = 0;
  int32_t waveIndex = -1;
  int32_t storage = AUDIO_STORAGE_WAVE;
  std::string name;
};
// What preparing one sound of a group gave.
struct AudioPreparedSound {
  int32_t soundIndex = -1;
  uint32_t alBuffer = 0;              // 0: none
  const uint8_t* compressed = nullptr;  // into the group file's image
  uint32_t compressedSize = 0;
};

// The sound table's side, connected by the sound code: whether a voice
// plays a sound of the group, soft-stopping those voices, and taking the
// prepared sounds (at the end of a load) or dropping them (at the end of an
// unload). The file reader is the runner's bundle-folder reader.
struct AudioGroupHooks {
  bool (*groupHasActiveVoice)(int32_t group) = nullptr;
  void (*softStopGroupVoices)(int32_t group) = nullptr;
  void (*soundsLoaded)(int32_t group, const std::vector<AudioPreparedSound>& sounds) = nullptr;
  void (*soundsUnloaded)(int32_t group) = nullptr;
  bool (*readBundleFile)(const char* name, std::vector<uint8_t>* bytes) = nullptr;
};
AudioGroupHooks& AudioGroups_Hooks();

// Prepares one sound from its wave bytes (group 0 at start-up uses it too).
AudioPreparedSound Audio_PrepareSound(const AudioGroupSound& sound, const AudioWave& wave);

// One group record (index = group id). Only the main thread changes the
// state; the load thread updates the progress under its record's lock.
struct CAudioGroup {
  enum State : int32_t { UNLOADED = 0, LOADING = 1, LOADED = 2, UNLOADING = 3 };
  explicit CAudioGroup(int32_t groupId) : id(groupId), thread(std::make_unique<ThreadRecord>()) {}

  void SetName(const char* text) { name = text != nullptr ? text : ""; }
  // One more sound prepared: progress = prepared x 100 / sounds (integer).
  void AddProgress();
  int32_t Progress();

  int32_t state = UNLOADED;
  int32_t id;
  int32_t prepared = 0;
  int32_t progress = 0;
  bool threadStarted = false;
  std::vector<uint8_t> image;  // the group file while bound
  std::string name;
  std::unique_ptr<ThreadRecord> thread;
  std::vector<AudioGroupSound> sounds;
  std::vector<AudioWave> waves;                // into image
  std::vector<AudioPreparedSound> preparedSounds;
};

void AudioGroups_Create(int32_t count);
int32_t AudioGroups_Count();
CAudioGroup* AudioGroups_Get(int32_t id);
// Hands each group its sounds (those whose group lies in the table).
void AudioGroups_AssignSounds(const std::vector<AudioGroupSound>& sounds);
bool AudioGroups_Load(int32_t id);
bool AudioGroups_Unload(int32_t id);
bool AudioGroups_IsLoaded(int32_t id);
double AudioGroups_LoadProgress(int32_t id);
const char* AudioGroups_GetName(int32_t id);
// Once per audio tick on the main thread.
void AudioGroups_Update();
void AudioGroups_Release();

// The event kind and the built-ins of the groups.
constexpr int32_t kAsyncSaveLoad = 72;
void Register_AudioGroupFunctions();

// The data file's AUDO and AGRP chunk loaders (installed at start-up by the
// runner; they live with the other chunk readers).
void Install_AudioChunkLoaders();
