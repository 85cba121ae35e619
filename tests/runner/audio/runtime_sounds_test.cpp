// Buffer sounds, play queues and stream entry points on the test device: the
// samples a buffer sound plays, its argument checks, slot reuse, a resized
// buffer under a playing sound, the queue events in order and on shutdown,
// and creating and destroying streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio_test_support.h"
#include "runner/audio/audio_tick.h"
#include "runner/audio/buffer_sounds.h"
#include "runner/audio/play_queues.h"
#include "runner/audio/playback_queries.h"
#include "runner/audio/sound_assets.h"
#include "runner/audio/voices.h"
#include "runner/core/console.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"

namespace {

std::string g_console;
void KeepConsoleText(const char* text) { g_console += text; }

struct QueueEvent {
  int32_t subtype;
  double queueId, bufferId, shutdown;
};
std::vector<QueueEvent> g_events;

double MapNumber(int32_t map, const char* key) {
  CDS_Map* m = DsMap_Get(map);
  RValue k;
  RValue_InitString(&k, key);
  DsPair* p = m != nullptr ? m->Find(&k) : nullptr;
  RValue_Free(&k);
  return p != nullptr ? RValue_AsReal(&p->value) : -99.0;
}

void CaptureEvent(int32_t map, int32_t subtype) {
  g_events.push_back({subtype, MapNumber(map, "queue_id"), MapNumber(map, "buffer_id"), MapNumber(map, "queue_shutdown")});
}

// Frames of distinct 16-bit values, so that a wrong offset shows.
std::vector<int16_t> Ramp(int32_t frames, int16_t first) {
  std::vector<int16_t> v(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(first + 7 * i);
  return v;
}

struct RuntimeSounds : zqtest::AudioFixture {
  void SetUp() override {
    zqtest::AudioFixture::SetUp();
    Audio_InstallRuntimeSounds(AudioFileHooks{});
    Audio_SetAsyncEventHook(&CaptureEvent);
    Console_Settings().textHook = &KeepConsoleText;
    g_console.clear();
    g_events.clear();
  }
  void TearDown() override {
    zqtest::AudioFixture::TearDown();
    Console_Settings().textHook = nullptr;
    Audio_SetAsyncEventHook(nullptr);
    Buffers_Reset();
  }
  // A fixed buffer whose used bytes are the samples.
  static int32_t BufferOf(const std::vector<int16_t>& samples, int32_t kind = buffer_fixed) {
    const int32_t index = Buffer_New(static_cast<int32_t>(samples.size() * 2), kind, 1);
    Buffer_FromIndex(index)->WriteData(samples.data(), 2, static_cast<int32_t>(samples.size()));
    return index;
  }
  // Plays the sound unattenuated, so the output frames are its samples.
  static CNoise* PlayDirect(int32_t sound) {
    CNoise* v = Audio_FindVoice(Audio_PlaySound(PlayRequest_Init(sound, 1, false)));
    if (v != nullptr) alSourcei(v->Source(), AL_DIRECT, 1);
    return v;
  }
  static const int16_t* Render(int32_t frames) {
    return reinterpret_cast<const int16_t*>(Device()->Render(frames));
  }
};

TEST_F(RuntimeSounds, BufferSoundPlaysTheBuffersSamplesFromItsOffsetAndSurvivesAResize) {
  const std::vector<int16_t> samples = Ramp(400, 100);
  const int32_t b = BufferOf(samples);
  const int32_t id = Audio_CreateBufferSound(b, kQueueFormatS16, 48000, 20, 0, kLayoutMono);
  ASSERT_EQ(id, 100000);
  EXPECT_EQ(Buffer_FromIndex(b)->m_refCount, 1);
  EXPECT_FLOAT_EQ(Audio_GetSound(id)->length, 390.0f / 48000.0f);  // bytes 20.. : frames 10..399
  ASSERT_NE(PlayDirect(id), nullptr);

  const int16_t* out = Render(64);
  for (int32_t i : {0, 1, 63}) {
    EXPECT_EQ(out[2 * i], samples[10 + i]) << "left, frame " << i;
    EXPECT_EQ(out[2 * i + 1], samples[10 + i]) << "right, frame " << i;
  }
  // Resizing moves the buffer's bytes; the sound goes on with what it had.
  Buffer_FromIndex(b)->Resize(4);
  out = Render(64);
  EXPECT_EQ(out[0], samples[74]);
  EXPECT_EQ(out[2 * 63], samples[137]);

  EXPECT_EQ(Audio_FreeBufferSound(id), 1);
  EXPECT_EQ(Buffer_FromIndex(b)->m_refCount, 0) << "the reference is given back";
  EXPECT_EQ(Audio_VoiceSourceState(Audio_VoiceAt(0)), AL_STOPPED) << "its voice is hard-stopped";
  EXPECT_EQ(Audio_FreeBufferSound(id), 0);
}

TEST_F(RuntimeSounds, BufferSoundIsSafeWhenItsBufferIsDestroyedWhilePlaying) {
  const std::vector<int16_t> samples = Ramp(300, -500);
  const int32_t b = BufferOf(samples);
  const int32_t id = Audio_CreateBufferSound(b, kQueueFormatS16, 48000, 0, 0, kLayoutMono);
  ASSERT_NE(PlayDirect(id), nullptr);
  Render(32);
  Buffer_Destroy(b);  // the destroy that ignores references (game end, restart)
  const int32_t other = BufferOf(Ramp(10, 0));
  ASSERT_EQ(other, b) << "the slot is reused";
  const int16_t* out = Render(32);
  EXPECT_EQ(out[0], samples[32]);
  EXPECT_EQ(Audio_FreeBufferSound(id), 1);
  EXPECT_EQ(Buffer_FromIndex(other)->m_refCount, 0) << "the new buffer in the slot was never referenced";
}

TEST_F(RuntimeSounds, BufferSoundArgumentsAreCheckedBeforeAnyByteIsRead) {
  struct Case {
    const char* what;
    int32_t kind, bytes, format, rate, offset, length, layout;
    int32_t result;          // 0: a new sound
    const char* message;     // on the console, or the script error
    double seconds;          // the length of a made sound
  };
  // The buffer layer's refusal of the range (0xA003, invalid value), then ours.
  static constexpr const char* kRefused =
      "OpenAL error: 40963 (Audio_CreateBufferSound(2))\n"
      "audio_create_buffer_sound: can't create buffer from this data - please check the parameters\n";
  const Case cases[] = {
      {"stereo 16-bit, rate raised to 8000", buffer_fixed, 16000, 4, 4000, 0, 0, 1, 0, "", 0.5},
      {"rate lowered to 48000", buffer_fixed, 96000, 1, 96000, 0, 0, 0, 0, "", 2.0},
      {"offset 100 to the end", buffer_fixed, 1000, 1, 10000, 100, 0, 0, 0, "", 0.09},
      {"negative offset counts from 0", buffer_fixed, 1000, 1, 10000, -5, 0, 0, 0, "", 0.1},
      {"not enough data", buffer_fixed, 1000, 1, 10000, 100, 950, 0, -1,
       "audio_create_buffer_sound: not enough data in buffer to create sound with offset 100 length 950\n", 0},
      {"offset past the end", buffer_fixed, 1000, 1, 10000, 2000000000, 0, 0, -1,
       "audio_create_buffer_sound: not enough data in buffer to create sound with offset 2000000000 length 0\n", 0},
      {"nothing left after the offset", buffer_fixed, 1000, 1, 10000, 1000, 0, 0, -1, kRefused, 0},
      {"half a frame", buffer_fixed, 1000, 4, 10000, 0, 3, 0, -1, kRefused, 0},
      {"negative length", buffer_fixed, 1000, 1, 10000, 0, -8, 0, -1, kRefused, 0},
      {"grow buffer", buffer_grow, 1000, 1, 10000, 0, 0, 0, -1,
       "audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n", 0},
      {"empty buffer", buffer_fixed, 0, 1, 10000, 0, 0, 0, -1,
       "audio_create_buffer_sound: not queueing data, buffer %d is empty\n", 0},
      {"no such buffer", -1, 0, 1, 10000, 0, 0, 0, -1, "audio_create_buffer_sound: Invalid buffer id: 77\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_console.clear();
    int32_t b = 77;
    if (c.kind >= 0) {
      b = Buffer_New(c.bytes > 0 ? c.bytes : 8, c.kind, 1);
      Buffer_FromIndex(b)->m_usedSize = c.bytes;
    }
    const int32_t id = Audio_CreateBufferSound(b, c.format, c.rate, c.offset, c.length, c.layout);
    char expected[256];
    std::snprintf(expected, sizeof expected, c.message, b);
    EXPECT_EQ(g_console, expected);
    if (c.result == 0) {
      ASSERT_GE(id, kSoundIdBufferBase);
      EXPECT_NEAR(Audio_GetSound(id)->length, c.seconds, 1e-6);
      EXPECT_EQ(Audio_GetSound(id)->sampleRate, c.rate < 8000 ? 8000 : (c.rate > 48000 ? 48000 : c.rate));
      EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    } else {
      EXPECT_EQ(id, -1);
    }
    if (c.kind >= 0) {
      EXPECT_EQ(Buffer_FromIndex(b)->m_refCount, 0);
      Buffer_Destroy(b);
    }
  }
  const int32_t b = Buffer_New(64, buffer_fixed, 1);
  Buffer_FromIndex(b)->m_usedSize = 64;
  EXPECT_EQ(zqtest::ExpectScriptError([b] { Audio_CreateBufferSound(b, 2, 8000, 0, 0, 0); }),
            "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
  EXPECT_EQ(zqtest::ExpectScriptError([b] { Audio_CreateBufferSound(b, 1, 8000, 0, 0, 3); }),
            "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
  EXPECT_EQ(zqtest::ExpectScriptError([] { Audio_CreatePlayQueue(1, 8000, 3); }),
            "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
  EXPECT_EQ(zqtest::ExpectScriptError([] { Audio_CreatePlayQueue(8, 8000, 0); }),
            "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
  EXPECT_TRUE(Audio_BufferSounds().empty() || !Audio_BufferSounds()[0]) << "no slot kept by a refusal";
}

TEST_F(RuntimeSounds, FreedSlotsAreReusedLowestFirst) {
  const int32_t b = BufferOf(Ramp(100, 0));
  EXPECT_EQ(Audio_CreateBufferSound(b, 4, 8000, 0, 0, 0), 100000);
  EXPECT_EQ(Audio_CreateBufferSound(b, 4, 8000, 0, 0, 0), 100001);
  EXPECT_EQ(Buffer_FromIndex(b)->m_refCount, 2);
  EXPECT_EQ(Audio_FreeBufferSound(100000), 1);
  EXPECT_EQ(Audio_CreateBufferSound(b, 4, 8000, 0, 0, 0), 100000);
  EXPECT_EQ(Audio_CreatePlayQueue(4, 500, 0), 200000);
  EXPECT_EQ(Audio_GetSound(200000)->sampleRate, 1000);
  EXPECT_EQ(Audio_CreatePlayQueue(4, 96000, 1), 200001);
  EXPECT_EQ(Audio_GetSound(200001)->sampleRate, 48000);
  EXPECT_EQ(g_console, "create queue 200000\ncreate queue 200001\n");
  EXPECT_EQ(Audio_FreePlayQueue(200000), 1);
  EXPECT_EQ(Audio_FreePlayQueue(200000), 0);
  EXPECT_EQ(Audio_CreatePlayQueue(1, 8000, 0), 200000);
}

TEST_F(RuntimeSounds, ThreeQueuedBuffersPlayInOrderAndRaiseThreeEventsInOrder) {
  const std::vector<int16_t> a = Ramp(50, 1000), b = Ramp(30, 2000), c = Ramp(40, 3000);
  const int32_t ba = BufferOf(a), bb = BufferOf(b), bc = BufferOf(c);
  const int32_t q = Audio_CreatePlayQueue(4, 48000, 0);
  const int32_t voice = Audio_QueueBufferSound(q, ba, 0, 0);
  EXPECT_EQ(voice, 400001);
  EXPECT_EQ(Audio_QueueBufferSound(q, bb, 0, 0), voice);
  EXPECT_EQ(Audio_QueueBufferSound(q, bc, 0, 0), voice);
  EXPECT_EQ(Audio_FreeBufferSound(100001), 0) << "a queued buffer sound belongs to its queue";
  EXPECT_FALSE(Audio_IsPlaying(q)) << "queueing does not start the voice";

  CNoise* v = PlayDirect(q);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->voiceId, 400002u);
  const int16_t* out = Render(60);
  EXPECT_EQ(out[0], a[0]);
  EXPECT_EQ(out[2 * 49], a[49]);
  EXPECT_EQ(out[2 * 50], b[0]) << "the second buffer follows the first without a gap";
  Audio_Tick();
  ASSERT_EQ(g_events.size(), 1u);
  out = Render(60);
  EXPECT_EQ(out[2 * 19], b[29]);
  EXPECT_EQ(out[2 * 20], c[0]);
  Render(60);
  Audio_Tick();
  ASSERT_EQ(g_events.size(), 3u);
  const int32_t order[] = {ba, bb, bc};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_events[i].subtype, kAsyncAudioPlayback);
    EXPECT_EQ(g_events[i].queueId, q);
    EXPECT_EQ(g_events[i].bufferId, order[i]);
    EXPECT_EQ(g_events[i].shutdown, 0.0);
  }
  for (int32_t buffer : order) EXPECT_EQ(Buffer_FromIndex(buffer)->m_refCount, 0);
  for (auto& s : Audio_BufferSounds()) EXPECT_FALSE(s) << "every played buffer sound is freed";

  // Buffers queued after the source ran out play when it starts again.
  const std::vector<int16_t> d = Ramp(20, -3000);
  Audio_QueueBufferSound(q, BufferOf(d), 0, 0);
  ASSERT_NE(PlayDirect(q), nullptr);
  EXPECT_EQ(Render(10)[0], d[0]);
  // ...also when they are queued before the tick has taken the last one off.
  Render(20);
  const std::vector<int16_t> e = Ramp(20, 5000);
  Audio_QueueBufferSound(q, BufferOf(e), 0, 0);
  ASSERT_NE(PlayDirect(q), nullptr);
  EXPECT_EQ(Render(10)[0], e[0]) << "not the finished buffer again";
  EXPECT_EQ(g_events.size(), 4u);
}

TEST_F(RuntimeSounds, FreeingAQueueReportsItsUnplayedBuffersAsShutDown) {
  const int32_t q = Audio_CreatePlayQueue(1, 48000, 0);
  std::vector<int16_t> bytes = Ramp(100, 0);
  const int32_t b1 = BufferOf(bytes), b2 = BufferOf(bytes);
  ASSERT_GT(Audio_QueueBufferSound(q, b1, 0, 0), 0);
  ASSERT_GT(Audio_QueueBufferSound(q, b2, 10, 20), 0);
  EXPECT_EQ(Audio_FreePlayQueue(q), 1);
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].bufferId, b1);
  EXPECT_EQ(g_events[1].bufferId, b2);
  for (const QueueEvent& e : g_events) {
    EXPECT_EQ(e.queueId, q);
    EXPECT_EQ(e.shutdown, 1.0);
  }
  EXPECT_EQ(Buffer_FromIndex(b1)->m_refCount, 0);
  EXPECT_EQ(Audio_GetSound(q), nullptr);
  g_console.clear();
  EXPECT_EQ(Audio_QueueBufferSound(q, b1, 0, 0), -1);
  EXPECT_EQ(g_console, "audio_queue_buffer_sound: Invalid queue id: 200000\n");
  const int32_t q2 = Audio_CreatePlayQueue(1, 48000, 0);
  g_console.clear();
  EXPECT_EQ(Audio_QueueBufferSound(q2, 99, 0, 0), -1);
  EXPECT_EQ(g_console,
            "audio_create_buffer_sound: Invalid buffer id: 99\naudio_queue_buffer_sound: Invalid buffer sound id: -1\n");
}

TEST_F(RuntimeSounds, StopsAndChannelChangesReportQueuedBuffersAndLeaveNoStaleVoice) {
  const int32_t q = Audio_CreatePlayQueue(4, 48000, 0);
  const int32_t b = BufferOf(Ramp(100, 0));
  ASSERT_GT(Audio_QueueBufferSound(q, b, 0, 0), 0);
  Audio_SetChannelCount(16);  // remakes every voice
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].shutdown, 1.0);
  EXPECT_EQ(Buffer_FromIndex(b)->m_refCount, 0);
  EXPECT_GT(Audio_QueueBufferSound(q, b, 0, 0), 0) << "the queue takes a new voice";
  EXPECT_EQ(Audio_FreePlayQueue(q), 1);
  EXPECT_EQ(g_events.size(), 2u);
}

TEST_F(RuntimeSounds, StreamsResolveTheirFileAndDestroyMarksThem) {
  AudioFileHooks files;
  files.bundleFileExists = [](const char* name) { return std::string(name) == "music.ogg"; };
  files.bundlePath = [](char* out, size_t size, const char* name) {
    std::snprintf(out, size, "/game/%s", name);
    return 0;
  };
  files.saveFileExists = [](const char* name) { return std::string(name) == "saved.ogg"; };
  files.savePath = [](char* out, size_t size, const char* name) {
    std::snprintf(out, size, "/save/%s", name);
    return 0;
  };
  Audio_InstallRuntimeSounds(files);
  EXPECT_EQ(Audio_CreateStream("missing.ogg"), -1);
  EXPECT_EQ(g_console, "audio_create_stream : could not file file 'missing.ogg'\n");
  const int32_t music = Audio_CreateStream("music.ogg");
  const int32_t saved = Audio_CreateStream("saved.ogg");
  EXPECT_EQ(music, 300000);
  EXPECT_EQ(saved, 300001);
  const cAudio_Sound* s = Audio_GetSound(music);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->filePath, "/game/music.ogg");
  EXPECT_EQ(s->fileName, "/game/music.ogg");
  EXPECT_TRUE(s->isFileStream && s->isCompressed);
  EXPECT_EQ(Audio_GetSound(saved)->filePath, "/save/saved.ogg");

  g_console.clear();
  EXPECT_EQ(Audio_DestroyStream(299999), -1);
  EXPECT_EQ(g_console, "audio_destroy_stream : Invalid stream id: 299999\n");
  EXPECT_EQ(Audio_DestroyStream(300005), -1);
  EXPECT_EQ(Audio_DestroyStream(music), 1);
  EXPECT_EQ(Audio_GetSound(music), nullptr);
  Audio_Streams()[0].reset();  // what the streaming engine does once no channel plays it
  EXPECT_EQ(Audio_DestroyStream(music), -1);
  EXPECT_EQ(Audio_CreateStream("music.ogg"), 300000);
}

}  // namespace
