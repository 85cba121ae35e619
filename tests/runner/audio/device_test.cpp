// The output devices as the runner opens them, the capture ring buffer and
// packet conversion.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio_test_support.h"

namespace zqtest {
namespace {

struct SoundCardTest : ScriptRuntimeFixture {
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // CTest sets it too
  }
  void TearDown() override {
    Audio_Shutdown();
    ScriptRuntimeFixture::TearDown();
  }
};

TEST_F(SoundCardTest, OneSecondSoundFinishesInAboutOneSecondOnTheDummyDriver) {
  ASSERT_TRUE(Audio_Init(AUDIO_OUTPUT_PLATFORM, false));
  ALCdevice_struct* device = alcGetCurrentContext()->device;
  ASSERT_NE(dynamic_cast<ALCdevice_sdl*>(device), nullptr) << "the sound card opened, no fallback";
  std::vector<int16_t> tone = Sine16(440.0, 48000);
  const auto start = std::chrono::steady_clock::now();
  const uint32_t s = AudioFixture::Play(AL_FORMAT_MONO16, tone.data(), static_cast<int32_t>(tone.size() * 2));
  while (AudioFixture::State(s) == AL_PLAYING &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(AudioFixture::State(s), AL_STOPPED);
  EXPECT_GT(seconds, 0.8);
  EXPECT_LT(seconds, 2.5);
}

TEST_F(SoundCardTest, NullDeviceKeepsSourcesMovingOnTheWallClock) {
  ASSERT_TRUE(Audio_Init(AUDIO_OUTPUT_NULL, false));
  std::vector<int16_t> tone(4800, 1000);  // 0.1 s
  const auto start = std::chrono::steady_clock::now();
  const uint32_t s = AudioFixture::Play(AL_FORMAT_MONO16, tone.data(), static_cast<int32_t>(tone.size() * 2));
  while (AudioFixture::State(s) == AL_PLAYING &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(AudioFixture::State(s), AL_STOPPED);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
}

TEST(AudioCapture, RingBufferKeepsOneByteFree) {
  RingBuffer ring(64000);
  char ten[10];
  EXPECT_EQ(ring.Read(ten, 10), 0);
  std::vector<uint8_t> block(70000, 7);
  EXPECT_EQ(ring.Write(block.data(), 70000), 63999);
  EXPECT_EQ(ring.Available(), 63999);
  EXPECT_EQ(ring.Read(block.data(), 100), 100);
  EXPECT_EQ(ring.Write(block.data(), 200), 100) << "wraps into the freed bytes";
}

TEST(AudioCapture, PacketsBecome16BitMonoAt16000Hz) {
  std::vector<float> mono(480, 0.5f);
  int16_t out[2048];
  EXPECT_EQ(Capture_ConvertPacket(mono.data(), 480, 1, 32, 48000, out), 160) << "every third sample";
  EXPECT_EQ(out[0], static_cast<int16_t>(0.5f * 32767.0f));
  std::vector<float> stereo(2 * 480, 0.0f);
  for (size_t i = 0; i < stereo.size(); i += 2) stereo[i] = 1.0f;
  EXPECT_EQ(Capture_ConvertPacket(stereo.data(), 480, 2, 32, 48000, out), 160);
  EXPECT_EQ(out[5], static_cast<int16_t>(32767.0f * 0.5f)) << "the average of the channels";
  std::vector<float> huge(2049, 0.1f);
  EXPECT_EQ(Capture_ConvertPacket(huge.data(), 2049, 1, 32, 16000, out), 0) << "too long: dropped whole";
}

}  // namespace
}  // namespace zqtest
