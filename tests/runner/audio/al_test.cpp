// The source and buffer layer: ids and their reuse, parameter ranges and the
// errors they give, buffer data and queues, device strings, the WAV reader;
// and how the advance follows loops, queues and listener masks.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>
#include <string>

#include "audio_test_support.h"
#include "runner/audio/voices.h"

namespace zqtest {
namespace {

using AlTest = AudioFixture;

TEST_F(AlTest, IdsStartAtOneAndADeletedSourceComesBackWithItsSettings) {
  // The engine's start made one source per voice first.
  const uint32_t first = static_cast<uint32_t>(Audio_SourceCount()) + 1;
  ASSERT_EQ(first, 129u);
  uint32_t s[3] = {};
  alGenSources(3, s);
  EXPECT_EQ(s[0], first);
  EXPECT_EQ(s[2], first + 2);
  uint32_t b = 0;
  alGenBuffers(1, &b);
  EXPECT_EQ(b, 1u);

  alSourcef(s[2], AL_GAIN, 0.25f);
  alSourcei(s[2], AL_LOOPING, 1);
  alDeleteSources(1, &s[2]);
  int32_t looping = -1;
  alGetSourcei(s[2], AL_LOOPING, &looping);
  EXPECT_EQ(alGetError(), AL_INVALID_NAME) << "a deleted id is unknown to the getters";
  uint32_t again = 0;
  alGenSources(1, &again);
  EXPECT_EQ(again, first + 2);
  alGetSourcei(again, AL_LOOPING, &looping);
  EXPECT_EQ(looping, 1);
  EXPECT_EQ(AL_FindSource(alcGetCurrentContext(), again)->gain, 0.25f);
  uint32_t fresh = 0;
  alGenSources(1, &fresh);
  EXPECT_EQ(fresh, first + 3) << "the free list is empty again";
}

TEST_F(AlTest, SourceParametersCheckTheirRanges) {
  struct Case {
    const char* what;
    int32_t param;
    float value;
    int32_t error;
    float stored;  // read back with alGetSourcef
  } cases[] = {
      {"pitch 0 is kept just above 0", AL_PITCH, 0.0f, AL_NO_ERROR, 0.001f},
      {"pitch below 0", AL_PITCH, -1.0f, AL_INVALID_VALUE, 1.0f},
      {"pitch 2", AL_PITCH, 2.0f, AL_NO_ERROR, 2.0f},
      {"inner cone past 360", AL_CONE_INNER_ANGLE, 400.0f, AL_INVALID_VALUE, 360.0f},
      {"outer cone gain above 1", AL_CONE_OUTER_GAIN, 1.5f, AL_INVALID_VALUE, 0.0f},
      {"max gain 0.5", AL_MAX_GAIN, 0.5f, AL_NO_ERROR, 0.5f},
      {"negative rolloff", AL_ROLLOFF_FACTOR, -0.1f, AL_INVALID_VALUE, 1.0f},
      {"doppler factor above 1", AL_SOURCE_DOPPLER_FACTOR, 2.0f, AL_INVALID_VALUE, 1.0f},
  };
  for (const Case& c : cases) {
    uint32_t s = 0;
    alGenSources(1, &s);
    alSourcef(s, c.param, c.value);
    EXPECT_EQ(alGetError(), c.error) << c.what;
    float got = -1.0f;
    alGetSourcef(s, c.param, &got);
    EXPECT_EQ(got, c.stored) << c.what;
  }

  uint32_t s = 0;
  alGenSources(1, &s);
  alSourcef(s, AL_POSITION, 1.0f);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM) << "a vector parameter through alSourcef";
  alSourcei(s, AL_LOOPING, 2);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alSource3f(s, AL_GAIN, 0, 0, 0);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  alGetSourcef(s, AL_GAIN, nullptr);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  float f = 0.0f;
  alGetSourcef(999, AL_GAIN, &f);
  EXPECT_EQ(alGetError(), AL_INVALID_NAME);
  alSourcef(999, AL_GAIN, -5.0f);
  EXPECT_EQ(alGetError(), AL_NO_ERROR) << "setters on an unknown id report nothing";
}

TEST_F(AlTest, AppliedGainFollowsTheSetGainOnlyAfterABlock) {
  std::vector<int16_t> tone(1000, 1000);
  const uint32_t s = Play(AL_FORMAT_MONO16, tone.data(), 2000);
  Device()->Render(16);
  alSourcef(s, AL_GAIN, 0.5f);
  float gain = 0.0f;
  alGetSourcef(s, AL_GAIN, &gain);
  EXPECT_EQ(gain, 1.0f);
  Device()->Render(16);
  alGetSourcef(s, AL_GAIN, &gain);
  EXPECT_EQ(gain, 0.5f);
}

TEST_F(AlTest, AttachingABufferNeedsAStoppedSourceAndRewindsIt) {
  std::vector<int16_t> tone(1000, 1000);
  const uint32_t s = Play(AL_FORMAT_MONO16, tone.data(), 2000);
  Device()->Render(100);
  uint32_t other = 0;
  alGenBuffers(1, &other);
  alBufferData(other, AL_FORMAT_MONO16, tone.data(), 2000, 48000);
  alSourcei(s, AL_BUFFER, static_cast<int32_t>(other));
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE) << "playing";

  alSourceStop(s);
  int32_t offset = -1;
  alGetSourcei(s, AL_SAMPLE_OFFSET, &offset);
  EXPECT_EQ(offset, 0) << "a stopped source reports no position";
  EXPECT_EQ(AL_FindSource(alcGetCurrentContext(), s)->offset, 100u) << "though it keeps it";
  alSourcei(s, AL_BUFFER, static_cast<int32_t>(other));
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_EQ(AL_FindSource(alcGetCurrentContext(), s)->offset, 0u);
  alSourcei(s, AL_BUFFER, 777);
  EXPECT_EQ(alGetError(), AL_NO_ERROR) << "an unknown buffer detaches silently";
  int32_t attached = -1;
  alGetSourcei(s, AL_BUFFER, &attached);
  EXPECT_EQ(attached, 0);
}

TEST_F(AlTest, BufferDataChecksIdSizeAndFormat) {
  uint32_t b = 0;
  alGenBuffers(1, &b);
  static const uint8_t bytes[64] = {};
  struct Case {
    const char* what;
    uint32_t id;
    int32_t format;
    int32_t size;
    int32_t error;
  } cases[] = {
      {"16-bit mono, odd byte count", b, AL_FORMAT_MONO16, 33, AL_INVALID_VALUE},
      {"16-bit stereo, not whole frames", b, AL_FORMAT_STEREO16, 34, AL_INVALID_VALUE},
      {"a layout buffers do not take", b, AL_FORMAT_QUAD16, 64, AL_INVALID_ENUM},
      {"size 0", b, AL_FORMAT_MONO16, 0, AL_INVALID_VALUE},
      {"an unknown buffer", 99, AL_FORMAT_MONO16, 32, AL_INVALID_VALUE},
      {"id 0", 0, AL_FORMAT_MONO16, 32, AL_INVALID_VALUE},
      {"stereo doubles", b, AL_FORMAT_STEREO_DOUBLE, 64, AL_NO_ERROR},
      {"16-bit stereo", b, AL_FORMAT_STEREO16, 64, AL_NO_ERROR},
  };
  for (const Case& c : cases) {
    alBufferData(c.id, c.format, bytes, c.size, 22050);
    EXPECT_EQ(alGetError(), c.error) << c.what;
  }
  const ALbuffer* record = AL_FindBuffer(alcGetCurrentContext(), b);
  EXPECT_EQ(record->frameCount, 16u);
  EXPECT_EQ(record->loopStart, 0u);
  EXPECT_EQ(record->loopEnd, 16u);
  EXPECT_EQ(record->data, bytes) << "referenced, not copied";
  const std::pair<int32_t, int32_t> reads[] = {{AL_FREQUENCY, 22050}, {AL_BITS, 16}, {AL_CHANNELS, 2}, {AL_SIZE, 64}};
  for (const auto& [param, expected] : reads) {
    int32_t v = 0;
    alGetBufferi(b, param, &v);
    EXPECT_EQ(v, expected) << std::hex << param;
  }
  int32_t v = 0;
  alGetBufferi(b, AL_PITCH, &v);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  alGetBufferi(b + 1, AL_SIZE, &v);
  EXPECT_EQ(alGetError(), AL_INVALID_NAME);
  EXPECT_TRUE(alIsBuffer(b));
  EXPECT_FALSE(alIsBuffer(0));
  alDeleteBuffers(1, &b);
  EXPECT_FALSE(alIsBuffer(b));
}

TEST_F(AlTest, UnqueueNeedsThatManyProcessedBuffers) {
  std::vector<float> ramp(90);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 100.0f;
  uint32_t buffers[3] = {};
  alGenBuffers(3, buffers);
  for (int i = 0; i < 3; ++i) alBufferData(buffers[i], AL_FORMAT_MONO_FLOAT32, ramp.data() + 30 * i, 120, 48000);
  uint32_t s = 0;
  alGenSources(1, &s);
  const uint32_t withUnknown[] = {buffers[0], 0, 555, buffers[1], buffers[2]};
  alSourceQueueBuffers(s, 5, withUnknown);
  int32_t queued = 0, processed = 0;
  alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(queued, 3) << "0 and unknown ids are skipped";
  alSourcei(s, AL_DIRECT, 1);
  alSourcePlay(s);
  Device()->Render(40);  // past the first buffer's end
  alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
  EXPECT_EQ(processed, 1);

  uint32_t out[2] = {};
  alSourceUnqueueBuffers(s, 2, out);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(queued, 3) << "nothing removed";
  alSourceUnqueueBuffers(s, 1, out);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_EQ(out[0], buffers[0]);
  alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
  alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
  EXPECT_EQ(queued, 2);
  EXPECT_EQ(processed, 0);
}

TEST_F(AlTest, DeviceStrings) {
  ALCdevice_struct* device = alcGetCurrentContext()->device;
  EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "ZQOpenAL Device");
  EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
  EXPECT_EQ(alcGetString(device, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr) << "no name of a given device";
  EXPECT_EQ(alcGetString(device, 0x1234), nullptr);
  int32_t samples = -1;
  alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &samples);
  EXPECT_EQ(samples, 0) << "an output device has nothing captured";
}

// --- WAV images -------------------------------------------------------------------------------------

void Put16(std::string& s, uint32_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8); }
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }
std::string Chunk(const char* tag, const std::string& body, uint32_t declared = 0xFFFFFFFF) {
  std::string s(tag, 4);
  Put32(s, declared == 0xFFFFFFFF ? static_cast<uint32_t>(body.size()) : declared);
  s += body;
  if (body.size() % 2 == 1) s += '\0';
  return s;
}
std::string Fmt(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, size_t extra = 0) {
  std::string s;
  Put16(s, tag), Put16(s, channels), Put32(s, rate), Put32(s, rate * channels * bits / 8);
  Put16(s, channels * bits / 8), Put16(s, bits);
  return s + std::string(extra, '\x7f');
}
std::string Riff(const std::string& chunks) {
  std::string s = "RIFF";
  Put32(s, static_cast<uint32_t>(4 + chunks.size()));
  return s + "WAVE" + chunks;
}

TEST_F(AlTest, WavReaderFollowsTheChunks) {
  const std::string samples(8, '\x10');  // 4 frames of 16-bit mono, 2 of stereo
  struct Case {
    const char* what;
    std::string image;
    int32_t channels;  // 0: no buffer
    int32_t bits;
    int32_t rate;
  } cases[] = {
      {"fmt then data", Riff(Chunk("fmt ", Fmt(1, 1, 22050, 16)) + Chunk("data", samples)), 1, 16, 22050},
      {"a 22-byte fmt chunk", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16, 6)) + Chunk("data", samples)), 2, 16, 44100},
      {"an odd chunk and its pad byte first",
       Riff(Chunk("LIST", "abc") + Chunk("fmt ", Fmt(1, 2, 8000, 8)) + Chunk("data", samples)), 2, 8, 8000},
      {"data before fmt", Riff(Chunk("data", samples) + Chunk("fmt ", Fmt(1, 1, 22050, 16))), 0, 0, 0},
      {"not PCM", Riff(Chunk("fmt ", Fmt(3, 1, 22050, 32)) + Chunk("data", samples)), 0, 0, 0},
      {"a short fmt chunk", Riff(Chunk("fmt ", Fmt(1, 1, 22050, 16).substr(0, 14)) + Chunk("data", samples)), 0, 0, 0},
      {"data larger than the image", Riff(Chunk("fmt ", Fmt(1, 1, 22050, 16)) + Chunk("data", samples, 9000)), 0, 0, 0},
      {"24-bit samples", Riff(Chunk("fmt ", Fmt(1, 1, 22050, 24)) + Chunk("data", std::string(6, 'x'))), 0, 0, 0},
      {"no data chunk", Riff(Chunk("fmt ", Fmt(1, 1, 22050, 16))), 0, 0, 0},
      {"not a WAVE", "RIFX" + Riff(Chunk("fmt ", Fmt(1, 1, 22050, 16))).substr(4), 0, 0, 0},
  };
  for (const Case& c : cases) {
    const uint32_t id = AL_CreateBufferFromWAV(c.image.data(), static_cast<int32_t>(c.image.size()));
    if (c.channels == 0) {
      EXPECT_EQ(id, 0u) << c.what;
      continue;
    }
    ASSERT_NE(id, 0u) << c.what;
    int32_t channels = 0, bits = 0, rate = 0, size = 0;
    alGetBufferi(id, AL_CHANNELS, &channels);
    alGetBufferi(id, AL_BITS, &bits);
    alGetBufferi(id, AL_FREQUENCY, &rate);
    alGetBufferi(id, AL_SIZE, &size);
    EXPECT_EQ(channels, c.channels) << c.what;
    EXPECT_EQ(bits, c.bits) << c.what;
    EXPECT_EQ(rate, c.rate) << c.what;
    EXPECT_EQ(size, 8) << c.what;
  }
}

// --- Advancing through loops and queues -----------------------------------------------------------

// A mono float buffer whose frame i holds i / 1000, played direct (gain 1 in
// both output channels), so each output sample names the frame it came from.
struct AdvanceTest : AudioFixture {
  void SetUp() override {
    Device_SetTestFormat(AL_FORMAT_STEREO_FLOAT32, 48000);
    AudioFixture::SetUp();
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f;
  }
  static int32_t FrameAt(const float* out, int32_t i) { return static_cast<int32_t>(std::lround(out[i * 2] * 1000.0f)); }
  static int32_t Offset(uint32_t s) {
    int32_t v = -1;
    alGetSourcei(s, AL_SAMPLE_OFFSET, &v);
    return v;
  }
  std::vector<float> ramp = std::vector<float>(200);
};

TEST_F(AdvanceTest, LoopingWrapsAtTheLoopEndOnceInTheMixAndInThePosition) {
  uint32_t b = 0, s = 0;
  alGenBuffers(1, &b);
  alBufferData(b, AL_FORMAT_MONO_FLOAT32, ramp.data(), 100 * 4, 48000);
  alGenSources(1, &s);
  alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
  alSourcei(s, AL_LOOPING, 1);
  alSourcei(s, AL_DIRECT, 1);
  alSourced(s, AL_LOOP_START_SECONDS, 10.5 / 48000);  // frame 10
  alSourced(s, AL_LOOP_END_SECONDS, 50.5 / 48000);    // frame 50
  alSourcef(s, AL_SAMPLE_OFFSET, 45.0f);
  alSourcePlay(s);
  const float* out = reinterpret_cast<const float*>(Device()->Render(10));
  const int32_t expected[] = {45, 46, 47, 48, 49, 10, 11, 12, 13, 14};
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(FrameAt(out, i), expected[i]) << "output frame " << i;
  EXPECT_EQ(Offset(s), 15);
  Device()->Render(40 * 5 + 3);  // five whole loops and 3 frames
  EXPECT_EQ(Offset(s), 18);
  EXPECT_EQ(State(s), AL_PLAYING);
}

TEST_F(AdvanceTest, QueuedBuffersPlayInTurnAndCountAsProcessed) {
  uint32_t buffers[3] = {}, s = 0;
  alGenBuffers(3, buffers);
  for (int i = 0; i < 3; ++i) alBufferData(buffers[i], AL_FORMAT_MONO_FLOAT32, ramp.data() + 30 * i, 30 * 4, 48000);
  alGenSources(1, &s);
  alSourceQueueBuffers(s, 3, buffers);
  alSourcei(s, AL_DIRECT, 1);
  alSourcePlay(s);
  const float* out = reinterpret_cast<const float*>(Device()->Render(64));
  for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(FrameAt(out, i), i) << "seamless across the buffers, frame " << i;
  int32_t processed = 0;
  alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
  EXPECT_EQ(processed, 2);
  EXPECT_EQ(Offset(s), 4) << "4 frames into the third buffer";
  out = reinterpret_cast<const float*>(Device()->Render(64));
  EXPECT_EQ(FrameAt(out, 24), 88);
  EXPECT_EQ(out[25 * 2], 0.0f) << "the frame whose move runs out of data is not mixed";
  EXPECT_EQ(State(s), AL_STOPPED);
  alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
  EXPECT_EQ(processed, 3);
}

TEST_F(AdvanceTest, AnInaudibleSourceStillEndsOnTime) {
  uint32_t b = 0, s = 0;
  alGenBuffers(1, &b);
  alBufferData(b, AL_FORMAT_MONO_FLOAT32, ramp.data(), 100 * 4, 48000);
  alGenSources(1, &s);
  alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
  alcSetPlayListenerMask(2);
  alSourcePlay(s);
  const float* out = reinterpret_cast<const float*>(Device()->Render(64));
  EXPECT_EQ(out[20 * 2], 0.0f) << "mask 2 on a device listening to 1";
  EXPECT_EQ(State(s), AL_PLAYING);
  Device()->Render(64);
  EXPECT_EQ(State(s), AL_STOPPED);
}

TEST_F(AdvanceTest, ALateStartBeginsThatManyFramesIntoTheBlock) {
  Mixer_SetLastMixTimestamp(5000000);
  Audio_SetTickTimestamp(5000000 + 1000);  // 1 ms later: 48 frames
  uint32_t b = 0, s = 0;
  alGenBuffers(1, &b);
  alBufferData(b, AL_FORMAT_MONO_FLOAT32, ramp.data() + 1, 100 * 4, 48000);
  alGenSources(1, &s);
  alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
  alSourcei(s, AL_DIRECT, 1);
  alSourcePlay(s);
  const float* out = reinterpret_cast<const float*>(Device()->Render(64));
  EXPECT_EQ(out[47 * 2], 0.0f);
  EXPECT_EQ(FrameAt(out, 48), 1) << "the first frame";
  EXPECT_EQ(FrameAt(out, 63), 16);
  EXPECT_EQ(Offset(s), 16) << "moved on by the 16 frames mixed";
}

TEST_F(AlTest, SixteenBitOutputClampsAndTruncates) {
  const float loud[] = {1.5f, -1.5f, 0.25f, -0.00002f};
  uint32_t b = 0, s = 0;
  alGenBuffers(1, &b);
  alBufferData(b, AL_FORMAT_MONO_FLOAT32, loud, sizeof loud, 48000);
  alGenSources(1, &s);
  alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
  alSourcei(s, AL_DIRECT, 1);
  alSourcePlay(s);
  const auto* out = reinterpret_cast<const int16_t*>(Device()->Render(4));
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[2], -32768);
  EXPECT_EQ(out[4], 8192);
  EXPECT_EQ(out[6], 0) << "-0.65 truncates towards 0";
}

TEST(AudioOutput, BusBuffersDoNotReallocateForAnotherShapeOfTheSameSize) {
  AudioBuffer buffer;
  buffer.Resize(8, 1024);
  const float* storage = buffer.Data();
  buffer.Resize(2, 1600);
  buffer.Resize(8, 1024);
  buffer.Resize(1, 4096);
  EXPECT_EQ(buffer.Data(), storage);
  EXPECT_EQ(buffer.Channels(), 1);
  EXPECT_EQ(buffer.Frames(), 4096);
  EXPECT_EQ(buffer.Get(0, 4095), 0.0f);
}

// The WAV reader's fuzz body on a small wave image (the seed), its
// truncations and every word of its header set to values that reach past
// the image or wrap: refused, or a buffer of at most the image's bytes.
TEST_F(AlTest, WavFuzzSeedTruncationsAndMutations) {
  std::vector<uint8_t> seed(44 + 16, 0);
  auto put32 = [&seed](size_t at, uint32_t v) { std::memcpy(seed.data() + at, &v, 4); };
  auto put16 = [&seed](size_t at, uint16_t v) { std::memcpy(seed.data() + at, &v, 2); };
  std::memcpy(seed.data(), "RIFF", 4);
  put32(4, static_cast<uint32_t>(seed.size() - 8));
  std::memcpy(seed.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, 8000);
  put32(28, 16000);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(seed.data() + 36, "data", 4);
  put32(40, 16);
  if (const char* dir = std::getenv("ZQ_FUZZ_CORPUS_DIR")) {
    std::ofstream(std::string(dir) + "/wav_seed", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  auto check = [](const std::vector<uint8_t>& b) {
    const uint32_t buffer = AL_CreateBufferFromWAV(b.data(), static_cast<int32_t>(b.size()));
    alGetError();
    if (buffer == 0) return false;
    int32_t size = 0;
    alGetBufferi(buffer, AL_SIZE, &size);
    EXPECT_LE(size, static_cast<int32_t>(b.size()));
    alDeleteBuffers(1, &buffer);
    return true;
  };
  ASSERT_TRUE(check(seed));
  int refused = 0;
  for (size_t n = 0; n < seed.size(); ++n)
    if (!check(std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n)))) ++refused;
  const uint32_t values[] = {0u, 1u, 3u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFF8u};
  for (size_t at = 4; at + 4 <= 44; at += 2) {
    for (uint32_t v : values) {
      std::vector<uint8_t> b = seed;
      std::memcpy(b.data() + at, &v, 4);
      if (!check(b)) ++refused;
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace zqtest
