// Sync groups on generated Ogg streams, stepped one pass at a time on the
// test's thread while the test device renders: tracks that start together
// stay together, the position advances and follows the longer track, the
// capacity, stop and restart from the first frame, looping and the clipping
// of the mix.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/audio/audio_test_support.h"
#include "runner/audio/ogg_stream.h"
#include "runner/audio/ogg_test_support.h"

namespace {

struct SyncGroupTest : zqtest::AudioFixture {
  void SetUp() override {
    AudioFixture::SetUp();
    COggAudio::SetMainThreadPolling(true);  // every pass runs when the test says so
  }
  void TearDown() override {
    OggSync_Shutdown();
    COggAudio::SetMainThreadPolling(false);
    AudioFixture::TearDown();
  }
  static OggStreamSound Sound(const std::vector<uint8_t>& bytes) {
    OggStreamSound s;
    s.name = "track";
    s.data = bytes.data();
    s.size = static_cast<uint32_t>(bytes.size());
    return s;
  }
  // One pass of every group, then a block of the device.
  static void Step(int32_t frames = 2048) {
    OggSync_Service();
    Device()->Render(frames);
  }
};

TEST_F(SyncGroupTest, TracksStartTogetherAndThePositionFollowsTheLongerOne) {
  const std::vector<uint8_t> shortBytes = zqtest::EncodeOgg(24000), longBytes = zqtest::EncodeOgg(36000);
  const OggStreamSound shortTrack = Sound(shortBytes), longTrack = Sound(longBytes);
  const int32_t slot = COggAudio::CreateSyncGroup(false);
  ASSERT_EQ(slot, 0);
  COggAudio::SyncGroupStart(slot);
  Step();
  EXPECT_FALSE(COggAudio::SyncGroupIsPlaying(slot)) << "no tracks: nothing starts";
  EXPECT_EQ(COggAudio::SyncGroupGetTrackPos(slot), -1.0);
  ASSERT_EQ(COggAudio::PlayInSyncGroup(slot, &shortTrack), 0);
  ASSERT_EQ(COggAudio::PlayInSyncGroup(slot, &longTrack), 1);
  EXPECT_EQ(COggAudio::PlayInSyncGroup(7, &shortTrack), 0) << "no group in that slot";

  COggAudio::SyncGroupStart(slot);
  OggSync_Service();
  ASSERT_TRUE(COggAudio::SyncGroupIsPlaying(slot));
  SOggSyncGroup* g = COggAudio::GetSyncGroup(slot);
  EXPECT_EQ(g->tracks[0]->expected, g->tracks[1]->expected) << "both decoded the same frames";
  EXPECT_GT(g->tracks[0]->expected, 0);
  EXPECT_NEAR(COggAudio::SyncGroupGetTrackPos(slot), 0.0, 1e-6) << "nothing played yet";

  double last = 0.0;
  int advances = 0;
  for (int i = 0; i < 400 && COggAudio::SyncGroupIsPlaying(slot); ++i) {
    Step();
    if (g->tracks[0]->expected < 24000) EXPECT_EQ(g->tracks[0]->expected, g->tracks[1]->expected) << "in step";
    const double at = COggAudio::SyncGroupGetTrackPos(slot);
    if (at > last) ++advances;
    // Until the last, partly filled blocks the position only moves on.
    if (g->tracks[1]->expected < 36000 - 8192) EXPECT_GE(at + 1e-6, last) << "the position never goes back";
    last = at;
  }
  EXPECT_FALSE(COggAudio::SyncGroupIsPlaying(slot)) << "every track ended and its buffers played";
  EXPECT_GT(advances, 5);
  EXPECT_NEAR(COggAudio::SyncGroupGetTrackPos(slot), 36000.0 / 48000.0, 0.01) << "the longer track's end";

  // Stop, then start again: every track from its beginning.
  COggAudio::SyncGroupStart(slot);
  Step();
  ASSERT_TRUE(COggAudio::SyncGroupIsPlaying(slot));
  for (int i = 0; i < 10; ++i) Step();
  COggAudio::SyncGroupPause(slot);
  Step();
  EXPECT_TRUE(COggAudio::SyncGroupIsPaused(slot));
  COggAudio::SyncGroupStop(slot);
  Step();
  EXPECT_FALSE(COggAudio::SyncGroupIsPlaying(slot));
  COggAudio::SyncGroupStart(slot);
  OggSync_Service();
  EXPECT_LT(COggAudio::SyncGroupGetTrackPos(slot), 0.01) << "back at the start";
  COggAudio::DestroySyncGroup(slot);
  EXPECT_EQ(COggAudio::GetSyncGroup(slot), nullptr);
  EXPECT_EQ(COggAudio::CreateSyncGroup(true), 0) << "the emptied slot is reused";
}

TEST_F(SyncGroupTest, LoopingGroupWrapsAndAFullGroupRefusesMore) {
  const std::vector<uint8_t> bytes = zqtest::EncodeOgg(4800);  // a tenth of a second
  const OggStreamSound track = Sound(bytes);
  const int32_t slot = COggAudio::CreateSyncGroup(true);
  SOggSyncGroup* g = COggAudio::GetSyncGroup(slot);
  ASSERT_NE(g, nullptr);
  for (int32_t i = 0; i < g->capacity; ++i) ASSERT_EQ(COggAudio::PlayInSyncGroup(slot, &track), i);
  EXPECT_EQ(COggAudio::PlayInSyncGroup(slot, &track), -1) << "past the capacity";
  EXPECT_EQ(g->trackCount, g->capacity);

  COggAudio::SyncGroupStart(slot);
  for (int i = 0; i < 60; ++i) Step();  // over a second of sound
  EXPECT_TRUE(COggAudio::SyncGroupIsPlaying(slot)) << "a looping group plays on";
  for (int32_t i = 0; i < g->trackCount; ++i) EXPECT_LT(g->tracks[static_cast<size_t>(i)]->expected, 4800);
  EXPECT_EQ(g->underruns, 0);
}

TEST(SyncGroupMix, AddsWithAGainRampAndClipsSymmetrically) {
  const int16_t loud[2] = {32767, -32767};
  int16_t out[2] = {32767, -32767};
  SOggSyncGroup::MixInto(reinterpret_cast<uint8_t*>(out), reinterpret_cast<const uint8_t*>(loud), 4, 1.0f, 1.0f);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32767) << "not -32768";
  const int16_t ramp[4] = {1000, 1000, 1000, 1000};
  int16_t mixed[4] = {0, 0, 0, 10};
  SOggSyncGroup::MixInto(reinterpret_cast<uint8_t*>(mixed), reinterpret_cast<const uint8_t*>(ramp), 8, 0.0f, 1.0f);
  EXPECT_EQ(mixed[0], 0);
  EXPECT_EQ(mixed[1], 250);
  EXPECT_EQ(mixed[2], 500);
  EXPECT_EQ(mixed[3], 760);
}

}  // namespace
