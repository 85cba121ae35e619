// Sounds that scripts make at run time from their own data: buffer sounds
// (PCM bytes of a script buffer played in place), the stream entry points
// (an Ogg file on disk handed to the streaming engine), and the built-ins of
// both and of the play queues (play_queues.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runner/script/builtins.h"

// Sample formats as the buffer data types name them, and channel layouts.
constexpr int32_t kQueueFormatU8 = 1;   // buffer_u8
constexpr int32_t kQueueFormatS16 = 4;  // buffer_s16
constexpr int32_t kLayoutMono = 0;
constexpr int32_t kLayoutStereo = 1;
constexpr int32_t kLayout3D = 2;

// The new sound id (100000 + slot) or -1. The sound plays the bytes
// [offset, offset + length) of the buffer where they are and holds a
// reference on the buffer until it is freed; a length of 0 means to the end
// of the used bytes.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t layout);
// 1 when freed, else 0 (also for a buffer sound a play queue still holds).
int32_t Audio_FreeBufferSound(int32_t id);
// Frees one that a play queue has finished with (already off the source).
void Audio_FreeQueuedBufferSound(int32_t slot);
// The slot of the buffer sound whose AL buffer is `alBuffer`, or -1.
int32_t Audio_FindBufferSoundByAlBuffer(uint32_t alBuffer);
// Marks a buffer sound as queued on a play queue's source.
void Audio_MarkBufferSoundQueued(int32_t id);
// Frees every buffer sound (audio shutdown), releasing their buffers.
void Audio_FreeAllBufferSounds();

// How streams find their files: installed by the runner's start-up.
struct AudioFileHooks {
  bool (*saveFileExists)(const char* name) = nullptr;
  bool (*bundleFileExists)(const char* name) = nullptr;
  int (*savePath)(char* out, size_t size, const char* name) = nullptr;
  int (*bundlePath)(char* out, size_t size, const char* name) = nullptr;
};
AudioFileHooks& Audio_FileHooks();

// The new stream id (300000 + slot) or -1 when the file is not found.
int32_t Audio_CreateStream(const char* name);
// 1, or -1 for an id that names no stream.
int32_t Audio_DestroyStream(int32_t id);

// The rows of audio_create_buffer_sound .. audio_destroy_stream.
std::span<const BuiltinDef> Audio_RuntimeSoundBuiltins();
// Connects the run-time sounds at start-up: the tick's queue step, the
// buffer table's release hook, the file lookups and the built-in rows.
void Audio_InstallRuntimeSounds(const AudioFileHooks& files);
