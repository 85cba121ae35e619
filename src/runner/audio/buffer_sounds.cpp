// Buffer sounds, the stream entry points and the built-ins of run-time sounds.
//
// A buffer sound's AL buffer reads the script buffer's bytes in place, so the
// sound holds a reference on the buffer (buffer_delete refuses while it
// exists). A resize or a forced destroy still lets the block go: the buffer
// table's release hook then gives the AL buffer its own copy of the bytes
// before the block is freed, so the mixer never reads freed memory.
#include "runner/audio/buffer_sounds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "runner/audio/al.h"
#include "runner/audio/play_queues.h"
#include "runner/audio/sound_assets.h"
#include "runner/audio/voices.h"
#include "runner/audio/audio_builtins.h"
#include "runner/core/console.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/buffer/buffer_table.h"

namespace {

constexpr int32_t kMinRate = 8000;
constexpr int32_t kMaxRate = 48000;
constexpr size_t kTableGrowth = 16;
constexpr size_t kPathSize = 2048;

// What a buffer sound's AL buffer reads, per slot of the buffer-sound table.
// `sound` tells a live entry from a stale one (the table may be cleared
// behind this file's back).
struct Adoption {
  cAudio_Sound* sound = nullptr;
  IBuffer* buffer = nullptr;  // null once the buffer is gone (no reference to give back)
  int32_t offset = 0;
  int32_t length = 0;
  int32_t alFormat = 0;
  int32_t rate = 0;
  bool copied = false;  // the AL buffer reads its own copy, not the block
  bool queued = false;  // a play queue's source holds it
};

std::vector<Adoption> g_adoptions;
AudioFileHooks g_files;

std::vector<std::unique_ptr<cAudio_Sound>>& Table() { return Audio_BufferSounds(); }

Adoption* AdoptionOf(int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= Table().size() || static_cast<size_t>(slot) >= g_adoptions.size())
    return nullptr;
  cAudio_Sound* s = Table()[static_cast<size_t>(slot)].get();
  Adoption& a = g_adoptions[static_cast<size_t>(slot)];
  return s != nullptr && a.sound == s ? &a : nullptr;
}

int32_t AlFormat(int32_t format, int32_t layout) {
  const bool stereo = layout == kLayoutStereo;
  if (format == kQueueFormatU8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
  return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

size_t TakeSlot() {
  auto& table = Table();
  for (size_t i = 0; i < table.size(); ++i)
    if (!table[i]) return i;
  const size_t first = table.size();
  table.resize(first + kTableGrowth);
  return first;
}

void StopVoicesOf(int32_t id) {
  for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
    CNoise* v = Audio_VoiceAt(i);
    if (v->soundId == static_cast<uint32_t>(id)) Audio_StopVoice(v, true);
  }
}

void FreeSlot(int32_t slot) {
  const int32_t id = kSoundIdBufferBase + slot;
  StopVoicesOf(id);
  if (Adoption* a = AdoptionOf(slot); a != nullptr && a->buffer != nullptr) {
    if (a->buffer->m_refCount - 1 < 0) DebugConsole().Output("Decrementing buffer ref count to less than zero\n");
    else --a->buffer->m_refCount;
  }
  if (static_cast<size_t>(slot) < g_adoptions.size()) g_adoptions[static_cast<size_t>(slot)] = Adoption{};
  Table()[static_cast<size_t>(slot)].reset();  // deletes the AL buffer
}

// The buffer's block is about to go: every sound still reading it gets a
// private copy of its bytes first.
void OnBlockRelease(IBuffer* buffer, bool destroyed) {
  for (size_t slot = 0; slot < g_adoptions.size(); ++slot) {
    Adoption* a = AdoptionOf(static_cast<int32_t>(slot));
    if (a == nullptr || a->buffer != buffer) continue;
    if (!a->copied) {
      a->copied = true;
      const uint32_t al = static_cast<uint32_t>(a->sound->alBuffer);
      void* copy = std::malloc(static_cast<size_t>(a->length));
      if (copy != nullptr && a->sound->alBuffer > 0 && alcGetCurrentContext() != nullptr && alIsBuffer(al)) {
        std::memcpy(copy, buffer->m_pData + a->offset, static_cast<size_t>(a->length));
        alGetError();
        alBufferData(al, a->alFormat, copy, a->length, a->rate);
        if (alGetError() == AL_NO_ERROR) {
          alBufferTakeOwnership(al);
          copy = nullptr;
        }
      }
      std::free(copy);
    }
    if (destroyed) a->buffer = nullptr;
  }
}

// --- Built-ins ----------------------------------------------------------------

bool Off() { return Audio_NoAudio(); }
void SetInt(RValue* result, int32_t v) { builtin::SetReal(result, static_cast<double>(v)); }

ZQ_BUILTIN(F_AudioCreateBufferSound) {
  builtin::FixedArgs<6> a(args, argc);
  if (Off()) return;
  SetInt(result, Audio_CreateBufferSound(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), Arg_GetInt32(a.get(), 2),
                                         Arg_GetInt32(a.get(), 3), Arg_GetInt32(a.get(), 4), Arg_GetInt32(a.get(), 5)));
}

ZQ_BUILTIN(F_AudioCreatePlayQueue) {
  builtin::FixedArgs<3> a(args, argc);
  if (Off()) return;
  SetInt(result, Audio_CreatePlayQueue(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), Arg_GetInt32(a.get(), 2)));
}

ZQ_BUILTIN(F_AudioQueueSound) {
  builtin::FixedArgs<4> a(args, argc);
  if (Off()) return;
  SetInt(result, Audio_QueueBufferSound(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), Arg_GetInt32(a.get(), 2),
                                        Arg_GetInt32(a.get(), 3)));
}

template <int32_t (*Fn)(int32_t)>
ZQ_BUILTIN(F_IdCall) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  SetInt(result, Fn(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioCreateStream) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  SetInt(result, Audio_CreateStream(Arg_GetString(a.get(), 0)));
}

const BuiltinDef kRows[] = {
    {"audio_create_buffer_sound", F_AudioCreateBufferSound, 6},
    {"audio_free_buffer_sound", F_IdCall<Audio_FreeBufferSound>, 1},
    {"audio_create_play_queue", F_AudioCreatePlayQueue, 3},
    {"audio_queue_sound", F_AudioQueueSound, 4},
    {"audio_free_play_queue", F_IdCall<Audio_FreePlayQueue>, 1},
    {"audio_create_stream", F_AudioCreateStream, 1},
    {"audio_destroy_stream", F_IdCall<Audio_DestroyStream>, 1},
};

}  // namespace

// --- Buffer sounds ------------------------------------------------------------

int32_t Audio_CreateBufferSound(int32_t b, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t layout) {
  if (format != kQueueFormatU8 && format != kQueueFormatS16) {
    Error_Report("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
    return -1;
  }
  IBuffer* buffer = Buffer_FromIndex(b);
  if (buffer == nullptr) {
    DebugConsole().Output("audio_create_buffer_sound: Invalid buffer id: %d\n", b);
    return -1;
  }
  if (buffer->m_kind == buffer_grow) {
    DebugConsole().Output("audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n");
    return -1;
  }
  // The used bytes never lie past the block; trust neither alone.
  const int64_t used = std::min(buffer->m_usedSize, buffer->m_size);
  if (used <= 0 || buffer->m_pData == nullptr) {
    DebugConsole().Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", b);
    return -1;
  }
  rate = rate < kMinRate ? kMinRate : (rate > kMaxRate ? kMaxRate : rate);
  if (layout != kLayoutMono && layout != kLayoutStereo && layout != kLayout3D) {
    Error_Report("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
    return -1;
  }
  if (offset < 0) offset = 0;
  if (used < int64_t{offset} + length) {
    DebugConsole().Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d\n",
                          offset, length);
    return -1;
  }
  const int64_t bytes = length == 0 ? used - offset : length;

  const size_t slot = TakeSlot();
  Table()[slot] = std::make_unique<cAudio_Sound>();
  cAudio_Sound* sound = Table()[slot].get();
  const auto drop = [slot] { Table()[slot].reset(); };
  alGetError();
  uint32_t al = 0;
  alGenBuffers(1, &al);
  if (Audio_CheckError("Audio_CreateBufferSound(1)") || al == 0) {
    drop();
    return -1;
  }
  sound->alBuffer = static_cast<int32_t>(al);
  const int32_t alFormat = AlFormat(format, layout);
  // A negative length reaches the buffer layer as a bad size and fails there,
  // like a length that does not fill whole frames; no byte is read first.
  alBufferData(al, alFormat, buffer->m_pData + offset, static_cast<int32_t>(bytes), rate);
  if (Audio_CheckError("Audio_CreateBufferSound(2)")) {
    drop();
    DebugConsole().Output("audio_create_buffer_sound: can't create buffer from this data - please check the parameters\n");
    return -1;
  }
  sound->channels = layout == kLayoutStereo ? 2 : 1;
  const int32_t bytesPerSample = format == kQueueFormatS16 ? 2 : 1;
  sound->length = static_cast<float>(static_cast<double>(bytes) / (sound->channels * bytesPerSample) / rate);
  sound->sampleRate = rate;
  sound->sourceBuffer = static_cast<uint32_t>(b);
  ++buffer->m_refCount;
  if (g_adoptions.size() < Table().size()) g_adoptions.resize(Table().size());
  g_adoptions[slot] = {sound, buffer, offset, static_cast<int32_t>(bytes), alFormat, rate, false, false};
  return kSoundIdBufferBase + static_cast<int32_t>(slot);
}

int32_t Audio_FreeBufferSound(int32_t id) {
  const int32_t slot = id - kSoundIdBufferBase;
  if (slot < 0 || static_cast<size_t>(slot) >= Table().size() || !Table()[static_cast<size_t>(slot)]) return 0;
  // Its AL buffer sits in a source's queue: deleting it would leave the
  // queue pointing at freed memory. The queue frees it once played.
  if (const Adoption* a = AdoptionOf(slot); a != nullptr && a->queued) return 0;
  FreeSlot(slot);
  return 1;
}

void Audio_FreeQueuedBufferSound(int32_t slot) {
  if (slot >= 0 && static_cast<size_t>(slot) < Table().size() && Table()[static_cast<size_t>(slot)]) FreeSlot(slot);
}

int32_t Audio_FindBufferSoundByAlBuffer(uint32_t alBuffer) {
  auto& table = Table();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] && table[i]->alBuffer > 0 && static_cast<uint32_t>(table[i]->alBuffer) == alBuffer)
      return static_cast<int32_t>(i);
  return -1;
}

void Audio_MarkBufferSoundQueued(int32_t id) {
  if (Adoption* a = AdoptionOf(id - kSoundIdBufferBase)) a->queued = true;
}

void Audio_FreeAllBufferSounds() {
  for (size_t i = 0; i < Table().size(); ++i)
    if (Table()[i]) FreeSlot(static_cast<int32_t>(i));
  g_adoptions.clear();
}

// --- Streams ------------------------------------------------------------------

AudioFileHooks& Audio_FileHooks() { return g_files; }

int32_t Audio_CreateStream(const char* name) {
  char path[kPathSize] = {};
  const AudioFileHooks& f = g_files;
  bool found = false;
  if (name != nullptr && f.saveFileExists != nullptr && f.savePath != nullptr && f.saveFileExists(name))
    found = f.savePath(path, sizeof path, name) == 0 && path[0] != '\0';
  if (!found && name != nullptr && f.bundleFileExists != nullptr && f.bundlePath != nullptr && f.bundleFileExists(name))
    found = f.bundlePath(path, sizeof path, name) == 0 && path[0] != '\0';
  if (!found) {
    DebugConsole().Output("audio_create_stream : could not file file '%s'\n", name != nullptr ? name : "");
    return -1;
  }
  auto& table = Audio_Streams();
  size_t slot = 0;
  while (slot < table.size() && table[slot]) ++slot;
  if (slot == table.size()) table.emplace_back();
  table[slot] = std::make_unique<cAudio_Sound>();
  cAudio_Sound* s = table[slot].get();
  s->alBuffer = 0;
  s->channels = 1;
  s->length = 0.0f;
  s->isFileStream = 1;
  s->isCompressed = 1;
  s->fileName = path;
  s->filePath = path;
  return kSoundIdStreamBase + static_cast<int32_t>(slot);
}

int32_t Audio_DestroyStream(int32_t id) {
  if (id < kSoundIdStreamBase || id >= kVoiceIdBase) {
    DebugConsole().Output("audio_destroy_stream : Invalid stream id: %d\n", id);
    return -1;
  }
  auto& table = Audio_Streams();
  const size_t slot = static_cast<size_t>(id - kSoundIdStreamBase);
  if (slot >= table.size() || !table[slot]) return -1;
  StopVoicesOf(id);
  // The streaming engine deletes the record once no channel plays it.
  table[slot]->isDestroyed = 1;
  return 1;
}

// --- Start-up -----------------------------------------------------------------

std::span<const BuiltinDef> Audio_RuntimeSoundBuiltins() { return kRows; }

void Audio_InstallRuntimeSounds(const AudioFileHooks& files) {
  g_files = files;
  Audio_SetQueueBuffersHook(&Audio_TakeProcessedQueueBuffers);
  Buffer_SetBlockReleaseHook(&OnBlockRelease);
  Audio_AddBuiltinArea(kRows);
}
