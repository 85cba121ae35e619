// Recording from the capture device of SDL's dummy driver: its callbacks are
// paused and the test hands the device its samples, so the events are exact.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "runner/audio/audio_test_support.h"
#include "runner/audio/end_of_playback.h"
#include "runner/audio/recording.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "platform/audio/audio_stream.h"

namespace {

struct RecordingEvent {
  int32_t map, buffer, kind;
};
std::vector<RecordingEvent>& Events() {
  static std::vector<RecordingEvent> events;
  return events;
}

struct RecordingTest : zqtest::AudioFixture {
  void SetUp() override {
    AudioFixture::SetUp();
    Events().clear();
    Audio_SetAsyncBufferEventHook(
        [](int32_t map, int32_t buffer, int32_t kind) { Events().push_back({map, buffer, kind}); });
  }
  void TearDown() override {
    for (const RecordingEvent& e : Events()) Buffer_Destroy(e.buffer);  // as the event queue does
    Audio_ShutdownRecordings();
    Audio_SetAsyncBufferEventHook(nullptr);
    AudioFixture::TearDown();
  }
  // The recording's device with its endpoint paused: only Feed adds sound.
  static ALCdevice_capture* Quiet(int32_t slot) {
    auto* d = static_cast<ALCdevice_capture*>(Audio_RecordingDevice(slot));
    d->stream->Stop();
    std::vector<uint8_t> drain(64000);
    d->CaptureSamples(drain.data(), d->AvailableSamples());
    return d;
  }
};

TEST_F(RecordingTest, MoreThanATenthOfASecondBecomesOneBufferEvent) {
  EXPECT_EQ(Audio_StartRecording(0), -1) << "no device list yet";
  ASSERT_GE(Audio_GetRecorderCount(), 1);
  const int32_t slot = Audio_StartRecording(0);
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(Audio_StartRecording(0), -1) << "already recording";
  ALCdevice_capture* d = Quiet(slot);
  d->captureChannels = 1;
  d->captureBits = 16;

  std::vector<int16_t> samples(1600);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7);
  d->TakePacket(samples.data(), 1600);
  Audio_PollRecordings();
  EXPECT_TRUE(Events().empty()) << "exactly 0.1 s waits";

  const int16_t one = 42;
  d->TakePacket(&one, 1);
  Audio_PollRecordings();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].kind, kAsyncAudioRecording);
  IBuffer* found = Buffer_FromIndex(Events()[0].buffer);
  ASSERT_NE(found, nullptr) << "the event carries its buffer";
  EXPECT_EQ(found->m_usedSize, 1601 * 2) << "a buffer of all 1601 samples";
  const auto* got = reinterpret_cast<const int16_t*>(found->m_pData);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1599], static_cast<int16_t>(1599 * 7));
  EXPECT_EQ(got[1600], 42);
  Audio_PollRecordings();
  EXPECT_EQ(Events().size(), 1u) << "the samples were taken";

  EXPECT_EQ(Audio_StopRecording(slot), 0);
  EXPECT_EQ(Audio_StopRecording(slot), -1);
  EXPECT_EQ(Audio_StartRecording(0), 0) << "the slot is reused";
  EXPECT_EQ(Audio_GetRecorderInfo(Audio_GetRecorderCount()), -1) << "no longer attached";
  EXPECT_EQ(Audio_GetRecorderInfo(-1), -1);
  EXPECT_GE(Audio_GetRecorderInfo(0), 0);
}

}  // namespace
