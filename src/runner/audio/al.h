// The engine's own audio layer, shaped after OpenAL 1.1: one context with
// its listener, sources that play buffers, buffers that hold PCM data and the
// output device they reach. Codes are OpenAL's numeric values plus a few of
// the layer's own. Every entry point takes the context lock "ALC"; the mixer
// holds it for a whole block, so a block sees one consistent set of sources.
#pragma once

#include <cstdint>

#include "runner/core/mutex.h"

struct ALCdevice_struct;
class AudioBus;

// --- Codes ----------------------------------------------------------------
enum : int32_t {
  AL_NO_ERROR = 0,
  AL_INVALID_NAME = 0xA001,
  AL_INVALID_ENUM = 0xA002,
  AL_INVALID_VALUE = 0xA003,

  AL_SOURCE_RELATIVE = 0x202,
  AL_CONE_INNER_ANGLE = 0x1001,
  AL_CONE_OUTER_ANGLE = 0x1002,
  AL_PITCH = 0x1003,
  AL_POSITION = 0x1004,
  AL_DIRECTION = 0x1005,
  AL_VELOCITY = 0x1006,
  AL_LOOPING = 0x1007,
  AL_BUFFER = 0x1009,
  AL_GAIN = 0x100A,
  AL_MIN_GAIN = 0x100D,
  AL_MAX_GAIN = 0x100E,
  AL_ORIENTATION = 0x100F,
  AL_SOURCE_STATE = 0x1010,
  AL_INITIAL = 0x1011,
  AL_PLAYING = 0x1012,
  AL_PAUSED = 0x1013,
  AL_STOPPED = 0x1014,
  AL_BUFFERS_QUEUED = 0x1015,
  AL_BUFFERS_PROCESSED = 0x1016,
  AL_LOOP_START_SECONDS = 0x1018,  // own: alSourced
  AL_LOOP_END_SECONDS = 0x1019,    // own: alSourced
  AL_REFERENCE_DISTANCE = 0x1020,
  AL_ROLLOFF_FACTOR = 0x1021,
  AL_CONE_OUTER_GAIN = 0x1022,
  AL_MAX_DISTANCE = 0x1023,
  AL_SEC_OFFSET = 0x1024,
  AL_SAMPLE_OFFSET = 0x1025,
  AL_BYTE_OFFSET = 0x1026,
  AL_SOURCE_TYPE = 0x1027,
  AL_UNDETERMINED = 0x1030,
  AL_SOURCE_DOPPLER_FACTOR = 0xC000,  // own
  AL_SOURCE_DISTANCE_MODEL = 0xD000,  // own
  AL_DIRECT = 0xE000,                 // own: no attenuation, panning or doppler

  AL_FREQUENCY = 0x2001,
  AL_BITS = 0x2002,
  AL_CHANNELS = 0x2003,
  AL_SIZE = 0x2004,

  AL_INVERSE_DISTANCE = 0xD001,
  AL_INVERSE_DISTANCE_CLAMPED = 0xD002,
  AL_LINEAR_DISTANCE = 0xD003,
  AL_LINEAR_DISTANCE_CLAMPED = 0xD004,
  AL_EXPONENT_DISTANCE = 0xD005,
  AL_EXPONENT_DISTANCE_CLAMPED = 0xD006,
  AL_INVERSE_EXPONENT_DISTANCE = 0xD007,      // own
  AL_EXPONENT_EXPONENT_DISTANCE = 0xD008,     // own

  ALC_DEVICE_SPECIFIER = 0x1005,
  ALC_CAPTURE_DEVICE_SPECIFIER = 0x310,
  ALC_CAPTURE_SAMPLES = 0x312,

  AL_FORMAT_MONO8 = 0x1100,
  AL_FORMAT_MONO16 = 0x1101,
  AL_FORMAT_STEREO8 = 0x1102,
  AL_FORMAT_STEREO16 = 0x1103,
  AL_FORMAT_QUAD8 = 0x1204,
  AL_FORMAT_QUAD16 = 0x1205,
  AL_FORMAT_QUAD32 = 0x1206,
  AL_FORMAT_51CHN8 = 0x120A,
  AL_FORMAT_51CHN16 = 0x120B,
  AL_FORMAT_51CHN32 = 0x120C,
  AL_FORMAT_61CHN8 = 0x120D,
  AL_FORMAT_61CHN16 = 0x120E,
  AL_FORMAT_61CHN32 = 0x120F,
  AL_FORMAT_71CHN8 = 0x1210,
  AL_FORMAT_71CHN16 = 0x1211,
  AL_FORMAT_71CHN32 = 0x1212,
  AL_FORMAT_QUAD8_LOKI = 0x10004,
  AL_FORMAT_QUAD16_LOKI = 0x10005,
  AL_FORMAT_MONO_FLOAT32 = 0x10010,
  AL_FORMAT_STEREO_FLOAT32 = 0x10011,
  AL_FORMAT_MONO_DOUBLE = 0x10012,
  AL_FORMAT_STEREO_DOUBLE = 0x10013,
};

// Channels and bytes per sample of a format code; 0 for an unknown code.
int32_t FormatChannels(int32_t format);
int32_t FormatBytesPerSample(int32_t format);

// One block's mixing parameters of a source: a gain per output channel
// (entries at or past the speaker count are 0) and the doppler pitch factor.
struct MixParams {
  float gains[9] = {};
  float pitch = 0.0f;
};

// Fixed-point play position: one frame is 1 << 14.
constexpr int32_t kFractionBits = 14;
constexpr int32_t kFractionOne = 1 << kFractionBits;
constexpr uint32_t kFractionMask = kFractionOne - 1;

struct ALbuffer {
  ALbuffer* next = nullptr;  // the context's buffer list
  ALbuffer* prev = nullptr;
  ALbuffer* queueNext = nullptr;  // the source queue the buffer is in
  ALbuffer* queuePrev = nullptr;
  const uint8_t* data = nullptr;  // not copied; owned when flags bit 0
  uint32_t size = 0;              // bytes
  int32_t format = 0;
  int32_t frequency = 0;
  uint32_t frameSize = 0;         // bytes per frame
  uint32_t loopStart = 0;         // frames
  uint32_t loopEnd = 0;
  uint32_t frameCount = 0;
  uint32_t flags = 0;
  uint32_t id = 0;
  char* name = nullptr;           // debug name (owned copy)
};
constexpr uint32_t AL_BUFFER_OWNS_DATA = 1;

struct ALsource {
  ALsource* next = nullptr;  // the live list, and the free list
  ALsource* prev = nullptr;
  ALbuffer* queueFirst = nullptr;
  ALbuffer* queueLast = nullptr;
  int32_t queued = 0;
  int32_t processed = 0;
  uint32_t listenerMask = 1;
  uint32_t id = 0;
  int32_t state = AL_INITIAL;
  bool justStarted = false;
  bool direct = false;
  MixParams previous;             // written by the mixer
  int64_t playTimestamp = 0;      // microseconds
  int32_t lateStartFrames = 0;    // the mixer's, for the first block
  float pitch = 1.0f;
  float appliedGain = 1.0f;       // the gain the mixer used last
  float gain = 1.0f;              // the value set
  float coneOuterGain = 0.0f;
  float minGain = 0.0f;
  float maxGain = 1.0f;
  float coneInnerAngle = 360.0f;
  float coneOuterAngle = 360.0f;
  float referenceDistance = 1.0f;
  float maxDistance = 3.4028235e38f;
  float rolloffFactor = 1.0f;
  float position[3] = {};
  float velocity[3] = {};
  float direction[3] = {};
  bool relative = false;
  bool looping = false;
  int32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
  uint32_t offset = 0;            // whole frames into the current buffer
  uint32_t fraction = 0;          // 14-bit
  float dopplerFactor = 1.0f;
  ALbuffer* buffer = nullptr;     // current
  int32_t sourceType = AL_UNDETERMINED;
  float pitchFactor = 0.0f;       // of the last mixed block
  AudioBus* bus = nullptr;        // null: the main bus (set on first mix)
};

struct ALlistener {
  float position[3] = {0, 0, 0};
  float velocity[3] = {0, 0, 0};
  float up[3] = {0, 1, 0};
  float at[3] = {0, 0, -1};
  float gain = 1.0f;
};

struct ALCcontext_struct {
  int32_t lastError = AL_NO_ERROR;
  int32_t distanceModel = 0;  // stored only: each source has its own
  ALlistener listener;
  float dopplerFactor = 1.0f;
  float dopplerVelocity = 1.0f;
  float speedOfSound = 343.3f;
  uint32_t playListenerMask = 1;
  Mutex lock{"ALC"};
  ALsource* sourceFirst = nullptr;
  ALsource* sourceLast = nullptr;
  uint32_t nextSourceId = 1;
  ALsource* freeSources = nullptr;
  ALbuffer* bufferFirst = nullptr;
  ALbuffer* bufferLast = nullptr;
  uint32_t nextBufferId = 1;
  ALCdevice_struct* device = nullptr;
};

// --- Context and device ------------------------------------------------------
// Which output alcOpenDevice makes: the sound card (falling back to the null
// device when it cannot be opened), the null device straight away (headless
// runs), or the test device, which renders only when asked.
enum AudioOutputKind : int32_t {
  AUDIO_OUTPUT_PLATFORM = 0,
  AUDIO_OUTPUT_NULL = 1,
  AUDIO_OUTPUT_TEST = 2,
};

// Opens the device, creates the context on it and makes it current; false on
// a second call or when either step fails.
bool alcStartup(AudioOutputKind kind = AUDIO_OUTPUT_PLATFORM);
// Deletes every source and buffer, closes the device and destroys the
// context; alcStartup may run again afterwards.
void alcShutdown();
ALCdevice_struct* alcOpenDevice(AudioOutputKind kind = AUDIO_OUTPUT_PLATFORM);
bool alcCloseDevice(ALCdevice_struct* device);
ALCcontext_struct* alcCreateContext(ALCdevice_struct* device);
void alcDestroyContext(ALCcontext_struct* context);
bool alcMakeContextCurrent(ALCcontext_struct* context);
ALCcontext_struct* alcGetCurrentContext();
const char* alcGetString(ALCdevice_struct* device, int32_t param);
void alcGetIntegerv(ALCdevice_struct* device, int32_t param, int32_t count, int32_t* values);
ALCdevice_struct* alcCaptureOpenDevice(const char* name, int32_t bufferSize);
void alcCaptureStart(ALCdevice_struct* device);
void alcCaptureStop(ALCdevice_struct* device);
void alcCaptureSamples(ALCdevice_struct* device, void* buffer, int32_t count);
bool alcCaptureCloseDevice(ALCdevice_struct* device);

// --- Errors and global state -------------------------------------------------
int32_t alGetError();
void alDistanceModel(int32_t model);
void alcSetPlayListenerMask(uint32_t mask);
// Records an error code in the context and the process-wide word.
void AL_SetError(int32_t code);

// The microsecond clock read at the start of the current audio tick; play
// calls stamp it into the source (the mixer's late-start measure).
int64_t Audio_TickTimestamp();
void Audio_SetTickTimestamp(int64_t microseconds);

// --- Listener ----------------------------------------------------------------
void alListener3f(int32_t param, float x, float y, float z);
void alListenerf(int32_t param, float value);
void alListenerfv(int32_t param, const float* values);

// --- Sources -----------------------------------------------------------------
void alGenSources(int32_t n, uint32_t* ids);
void alDeleteSources(int32_t n, const uint32_t* ids);
void alSourcePlay(uint32_t id);
void alSourcePause(uint32_t id);
void alSourceStop(uint32_t id);
void alSourcef(uint32_t id, int32_t param, float value);
void alSourcei(uint32_t id, int32_t param, int32_t value);
void alSource3f(uint32_t id, int32_t param, float x, float y, float z);
void alSourced(uint32_t id, int32_t param, double seconds);
void alSourceSetListenerMask(uint32_t id, uint32_t mask);
void alSourceSetBus(uint32_t id, AudioBus* bus);
void alGetSourcef(uint32_t id, int32_t param, float* out);
void alGetSourcei(uint32_t id, int32_t param, int32_t* out);
void alSourceQueueBuffers(uint32_t id, int32_t n, const uint32_t* buffers);
void alSourceUnqueueBuffers(uint32_t id, int32_t n, uint32_t* ids);

// --- Buffers -----------------------------------------------------------------
void alGenBuffers(int32_t n, uint32_t* ids);
void alDeleteBuffers(int32_t n, const uint32_t* ids);
// The buffer references data (no copy) until deleted.
void alBufferData(uint32_t id, int32_t format, const void* data, int32_t size, int32_t frequency);
void alBufferTakeOwnership(uint32_t id);  // data freed with std::free on delete
void alBufferSetName(uint32_t id, const char* text);
void alGetBufferi(uint32_t id, int32_t param, int32_t* out);
bool alIsBuffer(uint32_t id);
uint32_t AL_CreateBufferFromPCM(const void* data, int32_t size, int32_t channels, int32_t bits, float frequency);
uint32_t AL_CreateBufferFromWAV(const void* data, int32_t size);

// Lookups for the mixer and tests (the caller holds the context lock).
ALsource* AL_FindSource(ALCcontext_struct* context, uint32_t id);
ALbuffer* AL_FindBuffer(ALCcontext_struct* context, uint32_t id);
