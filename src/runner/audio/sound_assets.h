// Sound assets: the sound record shared by assets and run-time sounds, the
// sound and name tables filled from the data file, the wave entries bound to
// them, their preparation into buffers, and the numbering of sound ids.
// Also the fade (GainRamp) that sounds, voices and audio groups share, and the
// hooks through which the streaming engine joins in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CNoise;
struct OggStreamSound;

// --- Sound ids --------------------------------------------------------------
constexpr int32_t kSoundIdBufferBase = 100000;
constexpr int32_t kSoundIdQueueBase = 200000;
constexpr int32_t kSoundIdStreamBase = 300000;
constexpr int32_t kVoiceIdBase = 400000;  // voice ids start one above

// A gain with a fade over time. Times are microseconds; the value read is
// `current`, which moves only when Update runs (once per audio tick).
struct GainRamp {
  float current = 1.0f;
  float start = 1.0f;
  float target = 1.0f;
  float delta = 0.0f;
  int64_t startTime = 0;
  int64_t endTime = 0;
  float inverseDuration = 0.0f;

  void Init(float v);
  // A fade to v over ms milliseconds from now; ms <= 0 sets v at once.
  void Set(float v, int32_t ms, int64_t now);
  void Update(int64_t now);
};

// One sound: an asset of the data file, or a buffer sound, play queue or
// stream made by a script.
struct cAudio_Sound {
  ~cAudio_Sound();
  // Deletes the AL buffer when the buffer layer still knows it; -1 after.
  void ReleaseBuffer();
  bool IsStreamed() const { return isFileStream != 0 || isCompressed != 0; }

  std::string fileName;
  GainRamp gain;
  float pitch = 1.0f;
  double loopStart = 0.0;
  double loopEnd = 0.0;       // 0: the end of the sound
  const uint8_t* waveData = nullptr;  // the bound wave bytes (after the length word)
  uint32_t waveSize = 0;
  uint32_t sourceBuffer = 0;
  int32_t waveIndex = -1;
  int32_t alBuffer = 0;       // 0 or -1: none
  uint8_t isFileStream = 0;
  uint8_t isCompressed = 0;
  uint8_t decodeAtLoad = 0;
  uint8_t isDestroyed = 0;
  const uint8_t* compressedData = nullptr;
  uint32_t compressedSize = 0;
  std::string filePath;
  float length = -1.0f;
  int32_t sampleRate = 0;
  int32_t channels = 1;
  int64_t totalSamples = 0;
  float trackPosition = 0.0f;
  uint32_t group = 0;
  uint32_t queueFormat = 0;
  uint32_t queueChannels = 0;
  CNoise* queueVoice = nullptr;
  uint8_t isQueue = 0;
  // What the streaming engine reads while it plays this sound; made at the
  // first streamed play and shared with the channels that play it.
  std::shared_ptr<OggStreamSound> stream;
};

// A SOND entry as the chunk gives it.
struct SoundAssetEntry {
  bool present = false;  // false: the index is an empty slot
  std::string name;
  int32_t kind = 0;
  std::string fileName;
  float volume = 1.0f;
  int32_t group = 0;
  int32_t waveIndex = -1;
};

// Fills a record from an entry (the storage flags follow the kind).
void Audio_FillSoundFromEntry(cAudio_Sound* sound, const SoundAssetEntry& entry);
// Replaces the sound and name tables with the entries (the SOND chunk).
void Audio_Load(const std::vector<SoundAssetEntry>& entries);
// The wave entries of one group's AUDO table, in table order; each entry's
// bytes are copied and kept for the assets that use them.
struct WaveEntry {
  const uint8_t* data = nullptr;  // null: no entry at that index
  uint32_t size = 0;
};
void Audio_WAVs(const std::vector<WaveEntry>& waves, uint32_t group);
// Reads the wave table at [start, start + length) of an image whose offsets
// count from its first byte (the main data file, or a group file). A 0
// offset leaves an empty entry; an entry whose length word or bytes leave the
// image, or a count the payload cannot hold, fails the whole table (false,
// *out emptied). The entries point into the image.
bool Audio_ParseWaveTable(const uint8_t* image, uint32_t imageSize, uint32_t start, uint32_t length,
                          std::vector<WaveEntry>* out);
// Unbinds a group: its assets lose their buffers and wave bytes.
void Audio_ReleaseGroupSounds(uint32_t group);
// Prepares every asset of group 0 (a no-op unless audio is active).
void Audio_PrepareSounds();
void Audio_PrepareGroupSounds(uint32_t group);
// Empties every sound table (releasing buffers first).
void Audio_ClearSounds();

// Null for an id that names nothing (see the id table above).
cAudio_Sound* Audio_GetSound(int32_t id);
const char* Audio_GetSoundName(int32_t index);
int32_t Audio_FindSoundByName(const char* name);
int32_t Audio_SoundCount();
// The run-time tables, owned here; slots may be null.
std::vector<std::unique_ptr<cAudio_Sound>>& Audio_BufferSounds();
std::vector<std::unique_ptr<cAudio_Sound>>& Audio_PlayQueues();
std::vector<std::unique_ptr<cAudio_Sound>>& Audio_Streams();
std::vector<std::unique_ptr<cAudio_Sound>>& Audio_SoundTable();

// --- Audio switches ---------------------------------------------------------
// Active: the game enables audio and -noaudio was not given.
bool Audio_IsActive();
bool Audio_NoAudio();
void Audio_SetSwitches(bool active, bool noAudio);

// --- Hooks of the streaming engine -------------------------------------------
// Installed by the streaming engine at start-up; each unset entry behaves as
// described.
struct AudioStreamHooks {
  // Plays a streamed sound on the voice's source; -1 fails (unset: fails).
  int32_t (*play)(cAudio_Sound* sound, CNoise* voice) = nullptr;
  void (*stop)(CNoise* voice) = nullptr;  // unset: the voice is released at once
  void (*pause)(CNoise* voice) = nullptr;
  void (*resume)(CNoise* voice) = nullptr;
  void (*setPosition)(CNoise* voice, double seconds) = nullptr;
  void (*setLoop)(CNoise* voice, bool loop) = nullptr;
  void (*setLoopStart)(CNoise* voice, double seconds) = nullptr;
  void (*setLoopEnd)(CNoise* voice, double seconds) = nullptr;
  // Fills length, sampleRate, channels and totalSamples.
  void (*readInfo)(cAudio_Sound* sound) = nullptr;
  // The play position within the stream, in seconds.
  double (*trackPosition)(CNoise* voice) = nullptr;
  // Decodes an embedded Ogg stream whole into a new AL buffer (0: failed).
  uint32_t (*decodeToBuffer)(cAudio_Sound* sound) = nullptr;
  void (*update)() = nullptr;        // main-thread update, once per tick
  void (*pollWithoutThread)() = nullptr;  // after each frame stage
  void (*stopAll)() = nullptr;
  void (*setSourceCount)(int32_t count) = nullptr;
};
AudioStreamHooks& Audio_StreamHooks();

// Group 0 always; any other group while the audio groups have it loaded.
bool Audio_IsGroupLoaded(uint32_t group);
