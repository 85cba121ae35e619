// Buffer sounds and play queues after the real start-up, through the
// built-ins by name: three queued buffers reach an object's "audio playback"
// event in order, and the argument errors are the scripts' errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "runner/world/run/listener_game.h"
#include "headless_start.h"
#include "runner/audio/al.h"
#include "runner/audio/voices.h"
#include "runner/core/main_thread.h"
#include "runner/script/builtins.h"
#include "runner/script/exception.h"
#include "runner/script/script.h"
#include "runner/script/script_api.h"
#include "runner/script/test_support.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/world/events/event_types.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/stages/stages.h"

namespace fs = std::filesystem;

namespace {

zq::Value Call(const char* name, std::vector<zq::Value> args = {}) {
  return zqtest::CallBuiltinByName(name, std::move(args));
}

struct QueueEvent {
  double queueId, bufferId, shutdown;
};
std::vector<QueueEvent> g_events;
void QueueEventHandler(CInstance*, CInstance*) {
  const int32_t map = Async_LoadValue();
  auto find = [map](const char* key) { return Call("ds_map_find_value", {map, zq::Value(key)}).Real(); };
  g_events.push_back({find("queue_id"), find("buffer_id"), find("queue_shutdown")});
}
constexpr const char* kHandlerName = "fkl_Object_oQueueListener_Other_74";

void EnsureGameFunctions() {
  ScriptTable_Build(nullptr);
  if (ScriptTable_Find(kHandlerName) >= 0) return;
  ScriptTable_Register(kHandlerName, &QueueEventHandler);
  const char* error = nullptr;
  ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
}

struct PlayQueueStartup : ::testing::Test {
  fs::path folder;

  void SetUp() override {
    MainThread::Claim();
    char pattern[] = "/tmp/zq_play_queue_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    EnsureGameFunctions();
    zqdata::DataFile file = zqtest::ListenerGame("zq_play_queue", "oQueueListener", "rQueue", EVENT_OTHER, EVENT_ASYNC_AUDIO_PLAYBACK);
    std::string error;
    ASSERT_TRUE(file.WriteFile((folder / "game.win").string(), &error)) << error;
    g_events.clear();
    zqtest::StartRunnerHeadless((folder / "game.win").string());
  }
  void TearDown() override {
    zqtest::StopRunner();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // A fixed buffer holding frames of 16-bit samples.
  static int32_t SampleBuffer(int32_t frames) {
    const int32_t b = Call("buffer_create", {frames * 2, 0, 1}).Int();
    std::vector<int16_t> samples(static_cast<size_t>(frames), 1200);
    Buffer_FromIndex(b)->WriteData(samples.data(), 2, frames);
    return b;
  }
};

TEST_F(PlayQueueStartup, ThreeQueuedBuffersRaiseThreeQueueEventsInOrder) {
  const int32_t buffers[] = {SampleBuffer(480), SampleBuffer(240), SampleBuffer(480)};  // 10, 5, 10 ms
  const double q = Call("audio_create_play_queue", {4, 48000, 0}).Real();
  ASSERT_EQ(q, 200000.0);
  for (int32_t b : buffers) EXPECT_EQ(Call("audio_queue_sound", {q, b, 0, 0}).Real(), 400001.0);
  const double voice = Call("audio_play_sound", {q, 1, false}).Real();
  EXPECT_EQ(voice, 400002.0);
  EXPECT_EQ(zqtest::ExpectScriptError([b = buffers[0]] { Call("buffer_delete", {b}); }),
            "Cannot delete buffer, it's in use by 1 others");

  // The null device mixes on the wall clock; wait for the source to run out.
  int32_t state = AL_PLAYING;
  for (int i = 0; i < 500 && state == AL_PLAYING; ++i) {
    usleep(10000);
    state = Audio_VoiceSourceState(Audio_FindVoice(static_cast<int32_t>(voice)));
  }
  ASSERT_EQ(state, AL_STOPPED);
  Run_SetFrameWaitEnabled(false);
  MainLoop_Tick();
  MainLoop_Tick();
  Run_SetFrameWaitEnabled(true);
  ASSERT_EQ(g_events.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_events[i].queueId, q);
    EXPECT_EQ(g_events[i].bufferId, buffers[i]);
    EXPECT_EQ(g_events[i].shutdown, 0.0);
  }
  Call("buffer_delete", {buffers[0]});  // played: the queue let it go
  EXPECT_EQ(Buffer_FromIndex(buffers[0]), nullptr);
  EXPECT_EQ(Call("audio_free_play_queue", {q}).Real(), 1.0);
}

TEST_F(PlayQueueStartup, BufferSoundBuiltinsReportBadArguments) {
  const int32_t b = SampleBuffer(100);
  const double id = Call("audio_create_buffer_sound", {b, 4, 48000, 0, 0, 0}).Real();
  EXPECT_EQ(id, 100000.0);
  EXPECT_NEAR(Call("audio_sound_length", {id}).Real(), 100.0 / 48000.0, 1e-7);
  EXPECT_EQ(Call("audio_create_buffer_sound", {b, 4, 48000, 100, 150, 0}).Real(), -1.0);
  EXPECT_EQ(Call("audio_create_buffer_sound", {12345, 4, 48000, 0, 0, 0}).Real(), -1.0);
  EXPECT_EQ(zqtest::ExpectScriptError([b] { Call("audio_create_buffer_sound", {b, 5, 48000, 0, 0, 0}); }),
            "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
  EXPECT_EQ(zqtest::ExpectScriptError([b] { Call("audio_create_buffer_sound", {b, 1, 48000, 0, 0, 7}); }),
            "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
  EXPECT_EQ(zqtest::ExpectScriptError([] { Call("audio_create_play_queue", {3, 8000, 0}); }),
            "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
  EXPECT_EQ(Call("audio_free_buffer_sound", {id}).Real(), 1.0);
  EXPECT_EQ(Call("audio_free_buffer_sound", {id}).Real(), 0.0);
  EXPECT_EQ(Call("audio_create_stream", {zq::Value("no_such.ogg")}).Real(), -1.0);
  EXPECT_EQ(Call("audio_destroy_stream", {299999}).Real(), -1.0);
  Call("buffer_delete", {b});
  EXPECT_EQ(Buffer_FromIndex(b), nullptr) << "free gave the reference back";
}

}  // namespace
