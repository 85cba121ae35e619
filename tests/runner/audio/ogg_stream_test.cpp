// Streaming of generated Ogg Vorbis files: refills with loop points that
// wrap, the track position across wraps, the end of a short stream, start
// positions past the end, damaged streams, whole-sound decoding and the
// bounds of the in-memory reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "runner/audio/audio_test_support.h"
#include "runner/audio/ogg_decoder.h"
#include "runner/audio/ogg_stream.h"
#include "runner/audio/ogg_test_support.h"
#include "runner/core/console.h"

namespace {

std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}
void Capture(const char* text) { Lines().emplace_back(text); }

std::vector<int32_t>& Released() {
  static std::vector<int32_t> slots;
  return slots;
}

struct OggStreamTest : zqtest::AudioFixture {
  void SetUp() override {
    AudioFixture::SetUp();
    Lines().clear();
    Released().clear();
    savedHook_ = Console_Settings().textHook;
    Console_Settings().textHook = &Capture;
    alGenSources(2, sources_);
    // The workers tick when the test says so: every step below is exact.
    COggAudio::SetMainThreadPolling(true);
    COggAudio::Init(1, {sources_[0], sources_[1]});
    COggAudio::SetReleaseVoiceHook([](int32_t slot) { Released().push_back(slot); });
  }
  void TearDown() override {
    COggAudio::Shutdown();
    COggAudio::SetReleaseVoiceHook(nullptr);
    COggAudio::SetMainThreadPolling(false);
    Console_Settings().textHook = savedHook_;
    AudioFixture::TearDown();
  }
  OggStreamSound Sound(const std::vector<uint8_t>& bytes) {
    OggStreamSound s;
    s.name = "snd";
    s.data = bytes.data();
    s.size = static_cast<uint32_t>(bytes.size());
    return s;
  }
  static bool Printed(const std::string& prefix) {
    for (const std::string& l : Lines())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  uint32_t sources_[2] = {};
  void (*savedHook_)(const char*) = nullptr;
};

TEST_F(OggStreamTest, LoopPointsWrapTheDecoderAndTheTrackPosition) {
  constexpr int32_t kRate = 48000;
  const std::vector<uint8_t> bytes = zqtest::EncodeOgg(3 * kRate, kRate);
  ASSERT_FALSE(bytes.empty());
  const OggStreamSound sound = Sound(bytes);
  OggPlayRequest request;
  request.sound = &sound;
  request.looping = true;
  request.loopStart = 1.0;
  request.loopEnd = 2.0;
  ASSERT_EQ(COggAudio::PlaySound(0, request), 0);
  COggAudio::PollNow();

  SOggChannel* channel = COggAudio::GetChannel(0);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->state, SOggChannel::STATE_PLAYING_LOOPED);
  EXPECT_EQ(channel->loopStart, kRate);
  EXPECT_EQ(channel->loopEnd, 2 * kRate);
  ASSERT_EQ(channel->markers.size(), 2u) << "two halves queued";
  EXPECT_EQ(channel->markers[0].front().pcm, 0);
  EXPECT_EQ(channel->markers[1].front().pcm, 8192) << "16384 bytes of mono 16-bit per half";

  // Play about four seconds, refilling after every block, and watch where
  // the source is in the stream.
  std::vector<double> positions;
  bool sawWrapMarker = false;
  for (int32_t block = 0; block < 4 * kRate / 1024; ++block) {
    Device()->Render(1024);
    COggAudio::PollNow();
    for (const std::vector<OggMarker>& list : channel->markers)
      for (size_t k = 1; k < list.size(); ++k)
        if (list[k].pcm == kRate) sawWrapMarker = true;
    positions.push_back(COggAudio::GetTrackPosition(0));
  }
  EXPECT_TRUE(sawWrapMarker) << "a wrap adds a marker at the loop start";
  EXPECT_TRUE(COggAudio::IsInUse(0)) << "a looping stream never drains";
  int32_t wraps = 0;
  for (size_t i = 1; i < positions.size(); ++i) {
    ASSERT_GE(positions[i], 0.0);
    ASSERT_LT(positions[i], 2.0) << "never past the loop end";
    if (positions[i] < positions[i - 1]) {
      ++wraps;
      EXPECT_GE(positions[i - 1], 1.9);
      EXPECT_LT(positions[i], 1.1) << "back to just past the loop start";
      if (i > 1) {
        EXPECT_GE(positions[i], 1.0);
      }
    } else {
      EXPECT_NEAR(positions[i] - positions[i - 1], 1024.0 / kRate, 1e-3) << "advances by one block at " << i;
    }
  }
  EXPECT_GE(wraps, 2) << "about four seconds hold at least two wraps";

  COggAudio::Stop(0);
  COggAudio::PollNow();
  EXPECT_FALSE(COggAudio::IsInUse(0));
  EXPECT_EQ(channel->state, SOggChannel::STATE_IDLE);
  EXPECT_EQ(Released(), std::vector<int32_t>{0}) << "the voice is released once";
}

TEST_F(OggStreamTest, ShortStreamQueuesOneBufferAndEndsWhenItIsPlayed) {
  const std::vector<uint8_t> bytes = zqtest::EncodeOgg(2000);
  const OggStreamSound sound = Sound(bytes);
  OggPlayRequest request;
  request.sound = &sound;
  ASSERT_EQ(COggAudio::PlaySound(1, request), 1);
  COggAudio::PollNow();
  int32_t queued = 0;
  alGetSourcei(sources_[1], AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(queued, 1);
  EXPECT_TRUE(COggAudio::IsInUse(1));
  for (int32_t i = 0; i < 4 && COggAudio::IsInUse(1); ++i) {
    Device()->Render(1024);
    COggAudio::PollNow();
  }
  EXPECT_FALSE(COggAudio::IsInUse(1)) << "drained once its one buffer was played";
  COggAudio::PollNow();
  EXPECT_EQ(Released(), std::vector<int32_t>{1});
}

TEST_F(OggStreamTest, StartPastTheEndClosesAtOnceAndPausedStartStaysPaused) {
  const std::vector<uint8_t> bytes = zqtest::EncodeOgg(48000);
  const OggStreamSound sound = Sound(bytes);
  OggPlayRequest late;
  late.sound = &sound;
  late.startOffset = 5.0;
  COggAudio::PlaySound(0, late);
  OggPlayRequest paused;
  paused.sound = &sound;
  paused.startOffset = 0.5;
  COggAudio::PlaySound(1, paused);
  COggAudio::Pause(1);  // before the thread started it
  COggAudio::PollNow();
  EXPECT_FALSE(COggAudio::IsInUse(0)) << "nothing to decode past the end";
  EXPECT_EQ(State(sources_[1]), AL_PAUSED);
  EXPECT_NEAR(COggAudio::GetTrackPosition(1), 0.5, 0.001);
  COggAudio::Resume(1, 1);
  EXPECT_EQ(State(sources_[1]), AL_PLAYING);
  // A seek restarts the stream in place.
  COggAudio::SetPosition(1, 0.25);
  COggAudio::PollNow();
  EXPECT_NEAR(COggAudio::GetTrackPosition(1), 0.25, 0.001);
}

TEST_F(OggStreamTest, DamagedStreamsAreRefusedCleanly) {
  const std::vector<uint8_t> good = zqtest::EncodeOgg(4000);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);
  std::vector<uint8_t> garbage(good.size(), 0x5A);
  std::vector<uint8_t> corrupt = good;
  for (size_t i = corrupt.size() / 2; i < corrupt.size(); i += 7) corrupt[i] ^= 0xFF;

  for (const std::vector<uint8_t>* bytes : {&truncated, &garbage}) {
    OggDecoder decoder;
    EXPECT_LT(decoder.OpenMemory(bytes->data(), static_cast<uint32_t>(bytes->size())), 0);
    EXPECT_EQ(DecompressOgg(bytes->data(), static_cast<uint32_t>(bytes->size()), "bad"), 0u);
  }
  // Damage past the headers: whatever decodes is kept, and nothing is read
  // outside the bytes.
  const uint32_t partial = DecompressOgg(corrupt.data(), static_cast<uint32_t>(corrupt.size()), "corrupt");
  if (partial != 0) alDeleteBuffers(1, &partial);

  const OggStreamSound sound = Sound(garbage);
  OggPlayRequest request;
  request.sound = &sound;
  COggAudio::PlaySound(0, request);
  COggAudio::PollNow();  // opens and fails
  COggAudio::PollNow();  // prints the worker's error text
  EXPECT_FALSE(COggAudio::IsInUse(0));
  EXPECT_TRUE(Printed("Error (thread index 0): "));
  EXPECT_TRUE(Printed("ov_open_callbacks returned -132 -> Bitstream/page/packet is not Vorbis data."));

  OggStreamSound missing;
  missing.name = "music";
  missing.isFileStream = true;
  request.sound = &missing;
  EXPECT_EQ(COggAudio::PlaySound(0, request), -1);
  EXPECT_TRUE(Printed("COggAudio::PlaySound- could not find audio file for sound music"));
}

TEST_F(OggStreamTest, WholeSoundDecodingAndStreamInfo) {
  const std::vector<uint8_t> stereo = zqtest::EncodeOgg(1000, 44100, 2);
  const uint32_t buffer = DecompressOgg(stereo.data(), static_cast<uint32_t>(stereo.size()), "s");
  ASSERT_NE(buffer, 0u);
  int32_t size = 0, channels = 0, rate = 0;
  alGetBufferi(buffer, AL_SIZE, &size);
  alGetBufferi(buffer, AL_CHANNELS, &channels);
  alGetBufferi(buffer, AL_FREQUENCY, &rate);
  EXPECT_EQ(size, 4000) << "1000 stereo 16-bit frames";
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 44100);
  alDeleteBuffers(1, &buffer);

  OggStreamInfo info;
  ASSERT_TRUE(Ogg_ReadStreamInfo(stereo.data(), static_cast<uint32_t>(stereo.size()), nullptr, &info));
  EXPECT_EQ(info.totalSamples, 1000);
  EXPECT_EQ(info.channels, 2);
  EXPECT_NEAR(info.length, 1000.0 / 44100.0, 1e-6);
  EXPECT_FALSE(Ogg_ReadStreamInfo(nullptr, 0, "/nonexistent/x.ogg", &info));
}

TEST(OggMemory, ReadsAndSeeksStayInsideTheBytes) {
  const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  OggDecoder::Memory m{bytes, 10, 0};
  uint8_t out[16] = {};
  EXPECT_EQ(OggDecoder::MemoryRead(out, 1, 16, &m), 10u) << "only what is there";
  EXPECT_EQ(OggDecoder::MemoryRead(out, 1, 4, &m), 0u);
  struct Case {
    int64_t offset;
    int whence;
    int result;
    long position;
  };
  for (const Case& c : {Case{3, SEEK_SET, 0, 3}, Case{2, SEEK_CUR, 0, 5}, Case{-4, SEEK_END, 0, 6},
                        Case{11, SEEK_SET, -1, 10}, Case{-1, SEEK_SET, -1, 10}, Case{5, SEEK_END, -1, 10}}) {
    EXPECT_EQ(OggDecoder::MemorySeek(&m, c.offset, c.whence), c.result) << c.offset << " " << c.whence;
    EXPECT_EQ(OggDecoder::MemoryTell(&m), c.position);
  }
  m.position = 8;
  EXPECT_EQ(OggDecoder::MemoryRead(out, 4, 2, &m), 0u) << "no partial item";
  EXPECT_STREQ(Ogg_ErrorText(-999), "Unknown return/error code.");
}

// The decoder's fuzz body on a generated stream (the seed), its truncations
// and bytes flipped through its pages: damaged streams are refused or decode
// within their bytes.
TEST(OggFuzz, SeedTruncationsAndFlippedBytes) {
  const std::vector<uint8_t> seed = zqtest::EncodeOgg(4800);
  if (const char* dir = std::getenv("ZQ_FUZZ_CORPUS_DIR")) {
    std::ofstream(std::string(dir) + "/ogg_seed", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  ASSERT_TRUE(Ogg_CheckBytes(seed.data(), static_cast<uint32_t>(seed.size()), 1 << 20));
  int refused = 0;
  for (size_t n = 0; n < seed.size(); n += 97) {
    const std::vector<uint8_t> cut(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n));
    if (!Ogg_CheckBytes(cut.data(), static_cast<uint32_t>(cut.size()), 1 << 20)) ++refused;
  }
  for (size_t at = 0; at < seed.size(); at += 53) {
    std::vector<uint8_t> b = seed;
    b[at] ^= 0xA5;
    if (!Ogg_CheckBytes(b.data(), static_cast<uint32_t>(b.size()), 1 << 20)) ++refused;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
