// Audio groups the way scripts reach them: a data file with AGRP and AUDO
// chunks, a group file from the writer, the built-ins by name, the tick.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "datafile/audio_group_writer.h"
#include "runner/audio/al.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/audio_group.h"
#include "runner/audio/end_of_playback.h"
#include "runner/script/test_support.h"

namespace {

std::vector<uint8_t>& GroupFile() {
  static std::vector<uint8_t> bytes;
  return bytes;
}
std::vector<std::pair<int32_t, int32_t>>& Events() {
  static std::vector<std::pair<int32_t, int32_t>> events;
  return events;
}

std::vector<uint8_t> Wav(int32_t frames) {
  std::vector<uint8_t> w(44 + static_cast<size_t>(frames) * 2, 0);
  auto put32 = [&w](size_t at, uint32_t v) { std::memcpy(w.data() + at, &v, 4); };
  auto put16 = [&w](size_t at, uint16_t v) { std::memcpy(w.data() + at, &v, 2); };
  std::memcpy(w.data(), "RIFF", 4);
  put32(4, static_cast<uint32_t>(w.size() - 8));
  std::memcpy(w.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, 22050);
  put32(28, 44100);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(w.data() + 36, "data", 4);
  put32(40, static_cast<uint32_t>(frames) * 2);
  return w;
}

struct AudioGroupTest : zqtest::ScriptRuntimeFixture {
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    ASSERT_TRUE(Audio_Init(AUDIO_OUTPUT_TEST, false));
    Register_AudioGroupFunctions();
    Events().clear();
    Audio_SetAsyncEventHook([](int32_t map, int32_t kind) { Events().emplace_back(map, kind); });
    AudioGroups_Hooks().readBundleFile = [](const char* name, std::vector<uint8_t>* out) {
      if (std::string(name) != "audiogroup1.dat") return false;
      *out = GroupFile();
      return true;
    };
  }
  void TearDown() override {
    Audio_Shutdown();
    AudioGroups_Hooks() = AudioGroupHooks{};
    Audio_SetAsyncEventHook(nullptr);
    ScriptRuntimeFixture::TearDown();
  }
  static double Call(const char* name, int32_t id) {
    RValue r = zqtest::CallBuiltinByName(name, {zqtest::Number(id)});
    return r.real;
  }
};

TEST_F(AudioGroupTest, WrittenGroupFileLoadsWithProgressAndOneEvent) {
  std::vector<zqdata::WaveDef> waves(4);
  for (int32_t i = 0; i < 4; ++i) waves[static_cast<size_t>(i)].bytes = Wav(100 * (i + 1));
  GroupFile() = zqdata::WriteAudioGroupFile(waves);
  AudioGroups_Create(2);
  AudioGroups_Get(1)->SetName("music");
  std::vector<AudioGroupSound> sounds;
  for (int32_t i = 0; i < 4; ++i) sounds.push_back({i, 1, i, AUDIO_STORAGE_WAVE, "s"});
  AudioGroups_AssignSounds(sounds);

  EXPECT_EQ(Call("audio_group_load", 0), 0.0) << "group 0 is always loaded";
  EXPECT_EQ(Call("audio_group_is_loaded", 0), 1.0);
  EXPECT_EQ(Call("audio_group_load_progress", 0), 100.0);
  ASSERT_EQ(Call("audio_group_load", 1), 1.0);
  EXPECT_EQ(Call("audio_group_load", 1), 0.0) << "already loading";
  AudioGroups_Update();  // may run before the thread is done
  for (int32_t i = 0; i < 1000 && !AudioGroups_IsLoaded(1); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    AudioGroups_Update();
  }
  ASSERT_TRUE(AudioGroups_IsLoaded(1));
  AudioGroups_Update();
  ASSERT_EQ(Events().size(), 1u) << "one event per load";
  EXPECT_EQ(Events()[0].second, kAsyncSaveLoad);
  EXPECT_EQ(Call("audio_group_load_progress", 1), 100.0);
  const std::vector<AudioPreparedSound>& prepared = AudioGroups_Get(1)->preparedSounds;
  ASSERT_EQ(prepared.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    int32_t size = 0;
    alGetBufferi(prepared[i].alBuffer, AL_SIZE, &size);
    EXPECT_EQ(size, 200 * static_cast<int32_t>(i + 1)) << "sound " << i << " has its own wave";
  }
  EXPECT_EQ(Call("audio_group_unload", 1), 1.0);
  AudioGroups_Update();
  EXPECT_EQ(AudioGroups_Get(1)->state, CAudioGroup::UNLOADED);
}

TEST_F(AudioGroupTest, ProgressStepsAndDamagedGroupFiles) {
  AudioGroups_Create(2);
  std::vector<AudioGroupSound> sounds;
  for (int32_t i = 0; i < 4; ++i) sounds.push_back({i, 1, i, AUDIO_STORAGE_WAVE, "s"});
  AudioGroups_AssignSounds(sounds);
  CAudioGroup* g = AudioGroups_Get(1);
  std::vector<int32_t> steps;
  for (int32_t i = 0; i < 4; ++i) {
    g->AddProgress();
    steps.push_back(g->Progress());
  }
  EXPECT_EQ(steps, (std::vector<int32_t>{25, 50, 75, 100}));
  g->prepared = 0;

  std::vector<zqdata::WaveDef> waves(1);
  waves[0].bytes = Wav(10);
  const std::vector<uint8_t> good = zqdata::WriteAudioGroupFile(waves);
  std::vector<uint8_t> zeroSize = good;
  std::memset(zeroSize.data() + 12, 0, 4);
  std::vector<uint8_t> badEntry = good;
  const uint32_t huge = 0x7FFFFFF0u;
  std::memcpy(badEntry.data() + 20, &huge, 4);
  std::vector<uint8_t> wrongTag = good;
  std::memcpy(wrongTag.data() + 8, "AUDX", 4);
  for (const std::vector<uint8_t>* bytes : {&zeroSize, &badEntry, &wrongTag}) {
    GroupFile() = *bytes;
    EXPECT_FALSE(AudioGroups_Load(1));
    EXPECT_EQ(g->state, CAudioGroup::UNLOADED);
  }
  GroupFile().resize(10);
  EXPECT_FALSE(AudioGroups_Load(1)) << "shorter than its header";
  EXPECT_STREQ(AudioGroups_GetName(7), "<undefined>");
}

}  // namespace
