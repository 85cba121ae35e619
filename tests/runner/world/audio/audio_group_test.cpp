// Streamed sounds and audio groups the way a game reaches them: the runner's
// start-up on a written data file (SOND, AGRP, AUDO) with a group file beside
// it, the built-ins called by name, the real frame loop: a streamed sound on
// a voice, a group load and unload, a sync group. Also the group records'
// progress steps and damaged group files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datafile/audio_group_writer.h"
#include "datafile/writer.h"
#include "runner/audio/al.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/audio_group.h"
#include "runner/audio/end_of_playback.h"
#include "runner/audio/ogg_stream.h"
#include "runner/audio/ogg_test_support.h"
#include "runner/audio/voices.h"
#include "runner/core/main_thread.h"
#include "runner/script/builtins.h"
#include "runner/script/script_api.h"
#include "runner/world/run/headless_start.h"
#include "runner/world/run/main_loop.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kRate = 48000;

std::vector<int32_t>& GroupEvents() {
  static std::vector<int32_t> groups;
  return groups;
}
AudioAsyncEventFn g_realRaise = nullptr;
// Counts the group events on their way into the real event queue.
void CountingRaise(int32_t map, int32_t kind) {
  if (kind == kAsyncSaveLoad) GroupEvents().push_back(kind);
  g_realRaise(map, kind);
}

zq::Value Call(const char* name, std::vector<zq::Value> args = {}) {
  int32_t id = -1;
  const BuiltinFunctionEntry* entry = Function_FindByName(name, &id) ? Builtin_Entry(id) : nullptr;
  zq::Value result;
  if (entry == nullptr) {
    ADD_FAILURE() << name << " is not registered";
    return result;
  }
  entry->function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data());
  return result;
}

// Sound 0 a streamed Ogg music track of group 0 (two seconds); sounds 1..4
// waves of group 1 ("music"), whose waves are in audiogroup1.dat.
zqdata::DataFile AudioGame() {
  zqdata::DataFile file;
  file.header.gameName = "AudioGroupGame";
  zqdata::RoomDef room;
  room.name = "rAudio";
  file.rooms.push_back(room);
  file.header.roomOrder = {0};
  file.sounds.resize(5);
  file.sounds[0] = {"sndMusic", false, 102, "", 1.0f, 0, 0};
  for (int32_t i = 1; i <= 4; ++i)
    file.sounds[static_cast<size_t>(i)] = {"sndGroup" + std::to_string(i), false, 0, "", 1.0f, 1, i - 1};
  file.audioGroups = {"audiogroup_default", "music"};
  file.waves.resize(1);
  file.waves[0].bytes = zqtest::EncodeOgg(2 * kRate, kRate);
  return file;
}

std::vector<uint8_t> GroupFile() {
  std::vector<zqdata::WaveDef> waves(4);
  for (int32_t i = 0; i < 4; ++i)
    waves[static_cast<size_t>(i)].bytes = zqdata::WavImage(std::vector<int16_t>(kRate, 1000), 1, kRate);
  return zqdata::WriteAudioGroupFile(waves);
}

struct AudioStartup : ::testing::Test {
  fs::path folder;
  void SetUp() override {
    MainThread::Claim();
    char pattern[] = "/tmp/zq_audio_groups_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
    std::string error;
    ASSERT_TRUE(AudioGame().WriteFile((folder / "game.win").string(), &error)) << error;
    const std::vector<uint8_t> group = GroupFile();
    std::ofstream(folder / "audiogroup1.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(group.data()), static_cast<std::streamsize>(group.size()));
    zqtest::StartRunnerHeadless((folder / "game.win").string());
    started = true;
    GroupEvents().clear();
    g_realRaise = Audio_AsyncEventHook();
    ASSERT_NE(g_realRaise, nullptr) << "the start-up installs the event queue";
    Audio_SetAsyncEventHook(&CountingRaise);
    Run_SetFrameWaitEnabled(false);
  }
  void TearDown() override {
    Run_SetFrameWaitEnabled(true);
    zqtest::StopRunner(started);
    unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  bool started = false;
};

TEST_F(AudioStartup, StreamedSoundPlaysThroughAVoiceWithLoopPointsWrapping) {
  const double voice = Call("audio_play_sound", {0, 1, true}).Real();
  ASSERT_EQ(voice, 400001.0) << "the first voice";
  EXPECT_EQ(Call("audio_is_playing", {voice}).Real(), 1.0);
  EXPECT_NEAR(Call("audio_sound_length", {0}).Real(), 2.0, 0.01) << "read from the stream";
  Call("audio_sound_loop_start", {voice, 0.1});
  Call("audio_sound_loop_end", {voice, 0.3});
  // The null device mixes on the wall clock: watch the position advance,
  // then wrap back to the loop start, never leaving the loop.
  double last = 0.0, highest = 0.0;
  bool advanced = false, wrapped = false;
  for (int i = 0; i < 800 && !(advanced && wrapped); ++i) {
    MainLoop_Tick();
    usleep(5000);
    const double at = Call("audio_sound_get_track_position", {voice}).Real();
    if (at > last + 1e-4) advanced = true;
    if (advanced && at + 0.05 < last) wrapped = true;
    highest = std::max(highest, at);
    last = at;
  }
  EXPECT_TRUE(advanced) << "the track position advances";
  EXPECT_TRUE(wrapped) << "the loop end wraps to the loop start";
  EXPECT_LT(highest, 0.3 + 0.01) << "nothing plays past the loop end once it is set";

  Call("audio_stop_sound", {voice});
  for (int i = 0; i < 200 && Audio_FindVoice(static_cast<int32_t>(voice)) != nullptr; ++i) {
    MainLoop_Tick();
    usleep(2000);
  }
  EXPECT_EQ(Call("audio_is_playing", {voice}).Real(), 0.0);
  bool released = false;
  for (int i = 0; i < 400 && !released; ++i) {
    MainLoop_Tick();
    usleep(2000);
    released = Audio_VoiceAt(0) != nullptr && !Audio_VoiceAt(0)->isActive;
  }
  EXPECT_TRUE(released) << "the engine hands the stopped stream's voice back";
}

TEST_F(AudioStartup, GroupFileLoadsWithProgressAndOneEventThenGainAndUnload) {
  EXPECT_EQ(Call("audio_play_sound", {1, 1, false}).Real(), -1.0) << "its group is not loaded";
  EXPECT_STREQ(Call("audio_group_name", {1}).Text(), "music");
  EXPECT_EQ(Call("audio_group_load_progress", {1}).Real(), 0.0);
  ASSERT_EQ(Call("audio_group_load", {1}).Real(), 1.0);
  EXPECT_EQ(Call("audio_group_load", {1}).Real(), 0.0) << "already loading";
  std::vector<double> seen;
  for (int i = 0; i < 1000 && Call("audio_group_is_loaded", {1}).Real() == 0.0; ++i) {
    seen.push_back(Call("audio_group_load_progress", {1}).Real());
    MainLoop_Tick();
    usleep(1000);
  }
  ASSERT_EQ(Call("audio_group_is_loaded", {1}).Real(), 1.0);
  for (double p : seen) EXPECT_TRUE(p == 0 || p == 25 || p == 50 || p == 75 || p == 100) << p;
  EXPECT_EQ(Call("audio_group_load_progress", {1}).Real(), 100.0);
  MainLoop_Tick();
  MainLoop_Tick();
  EXPECT_EQ(GroupEvents().size(), 1u) << "one event per load";

  const double voice = Call("audio_play_sound", {2, 1, true}).Real();
  ASSERT_GT(voice, 400000.0) << "a loaded group's sound plays";
  Call("audio_group_set_gain", {1, 0.5, 0});
  EXPECT_EQ(Call("audio_group_get_gain", {1}).Real(), 0.5);
  EXPECT_EQ(Call("audio_group_get_gain", {9}).Real(), 1.0) << "no such group";
  CNoise* v = Audio_FindVoice(static_cast<int32_t>(voice));
  ASSERT_NE(v, nullptr);
  EXPECT_FLOAT_EQ(v->GetEffectiveGain(), 0.5f);
  // The source applies the gain the tick wrote once the device mixed a block.
  float gain = 0.0f;
  for (int i = 0; i < 400 && gain != 0.5f; ++i) {
    MainLoop_Tick();
    usleep(2000);
    alGetSourcef(v->Source(), AL_GAIN, &gain);
  }
  EXPECT_FLOAT_EQ(gain, 0.5f) << "the group's gain reaches its voices";

  ASSERT_EQ(Call("audio_group_unload", {1}).Real(), 1.0);
  MainLoop_Tick();
  EXPECT_EQ(AudioGroups_Get(1)->state, CAudioGroup::UNLOADING) << "its voice is still stopping";
  for (int i = 0; i < 5; ++i) MainLoop_Tick();
  EXPECT_EQ(AudioGroups_Get(1)->state, CAudioGroup::UNLOADED);
  EXPECT_EQ(Call("audio_play_sound", {2, 1, false}).Real(), -1.0) << "unloaded again";
  EXPECT_EQ(Call("audio_group_load", {1}).Real(), 1.0) << "and loadable again";
}

TEST_F(AudioStartup, SyncGroupOfTwoStreamsStartsTogetherAndAdvances) {
  const double group = Call("audio_create_sync_group", {false}).Real();
  ASSERT_EQ(group, 0.0);
  EXPECT_EQ(Call("audio_play_in_sync_group", {group, 0}).Real(), 0.0);
  EXPECT_EQ(Call("audio_play_in_sync_group", {group, 0}).Real(), 1.0);
  EXPECT_EQ(Call("audio_play_in_sync_group", {group, 1}).Real(), -1.0) << "not a streamed sound";
  EXPECT_EQ(Call("audio_play_in_sync_group", {group, 99}).Real(), -1.0) << "no such sound";
  Call("audio_start_sync_group", {group});
  // The group's own thread starts it within a pass or two.
  double first = -1.0, later = -1.0;
  for (int i = 0; i < 800 && later <= first + 0.05; ++i) {
    MainLoop_Tick();
    usleep(2000);
    if (Call("audio_sync_group_is_playing", {group}).Real() != 1.0) continue;
    const double at = Call("audio_sync_group_get_track_pos", {group}).Real();
    if (first < 0.0) first = at;
    later = at;
  }
  ASSERT_GE(first, 0.0) << "the group plays";
  EXPECT_GT(later, first + 0.05) << "its position advances";
  SOggSyncGroup* g = COggAudio::GetSyncGroup(0);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->tracks[0]->inUse && g->tracks[1]->inUse) << "both tracks play";
  Call("audio_pause_sync_group", {group});
  for (int i = 0; i < 400 && Call("audio_sync_group_is_paused", {group}).Real() != 1.0; ++i) usleep(2000);
  EXPECT_EQ(Call("audio_sync_group_is_paused", {group}).Real(), 1.0);
  Call("audio_destroy_sync_group", {group});
  EXPECT_EQ(Call("audio_sync_group_is_playing", {group}).Real(), 0.0);
  EXPECT_EQ(Call("audio_sync_group_get_track_pos", {group}).Real(), -1.0);
}

// --- The group records alone ---------------------------------------------------------------------

struct AudioGroupRecords : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(Audio_Init(AUDIO_OUTPUT_TEST, false));
    AudioGroups_Hooks().readBundleFile = [](const char*, std::vector<uint8_t>* out) {
      *out = File();
      return true;
    };
  }
  void TearDown() override {
    Audio_Shutdown();
    AudioGroups_Hooks() = AudioGroupFileHooks{};
  }
  static std::vector<uint8_t>& File() {
    static std::vector<uint8_t> bytes;
    return bytes;
  }
};

TEST_F(AudioGroupRecords, ProgressStepsAndDamagedGroupFiles) {
  std::vector<SoundAssetEntry> entries(4);
  for (int32_t i = 0; i < 4; ++i) entries[static_cast<size_t>(i)] = {true, "s", 0, "", 1.0f, 1, i};
  Audio_Load(entries);
  AudioGroups_Create(2);
  AudioGroups_AssignSounds();
  CAudioGroup* g = AudioGroups_Get(1);
  ASSERT_EQ(g->soundCount, 4);
  std::vector<int32_t> steps;
  for (int32_t i = 0; i < 4; ++i) {
    g->AddProgress();
    steps.push_back(g->Progress());
  }
  EXPECT_EQ(steps, (std::vector<int32_t>{25, 50, 75, 100}));
  EXPECT_FALSE(AudioGroups_Load(0)) << "group 0 is never loaded";
  EXPECT_TRUE(AudioGroups_IsLoaded(0));
  EXPECT_EQ(AudioGroups_LoadProgress(0), 100.0);

  std::vector<zqdata::WaveDef> waves(1);
  waves[0].bytes = zqdata::WavImage({1, 2, 3}, 1, 8000);
  const std::vector<uint8_t> good = zqdata::WriteAudioGroupFile(waves);
  std::vector<uint8_t> zeroSize = good;
  std::memset(zeroSize.data() + 12, 0, 4);
  std::vector<uint8_t> badEntry = good;
  const uint32_t huge = 0x7FFFFFF0u;
  std::memcpy(badEntry.data() + 20, &huge, 4);
  std::vector<uint8_t> wrongTag = good;
  std::memcpy(wrongTag.data() + 8, "AUDX", 4);
  std::vector<uint8_t> shortFile = good;
  shortFile.resize(10);
  for (const std::vector<uint8_t>* bytes : {&zeroSize, &badEntry, &wrongTag, &shortFile}) {
    File() = *bytes;
    EXPECT_FALSE(AudioGroups_Load(1));
    EXPECT_EQ(g->state, CAudioGroup::UNLOADED);
  }
  File() = good;
  EXPECT_TRUE(AudioGroups_Load(1));
  EXPECT_STREQ(AudioGroups_GetName(7), "<undefined>");
}

}  // namespace
