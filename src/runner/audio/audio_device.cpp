// The output devices (sound card, null, test), the capture device, its ring
// buffer and packet conversion.
#include "runner/audio/audio_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/audio/audio_stream.h"
#include "runner/audio/al.h"
#include "runner/audio/mixer.h"
#include "runner/core/console.h"

namespace {

int32_t g_testFormat = AL_FORMAT_STEREO16;
int32_t g_testFrequency = 48000;

int32_t FrameBytes(const ALCdevice_struct* d) {
  return FormatChannels(d->format) * FormatBytesPerSample(d->format);
}

}  // namespace

ALCdevice_struct::~ALCdevice_struct() { std::free(blockBuffer); }

void Device_MixBlock(ALCdevice_struct* device, void* out, int32_t frames) {
  Mixer_RenderBlock(device, out, frames, true);
  Mixer_AdvanceSources(device, frames);
}

int32_t Device_FormatFor(bool isFloat, int32_t bitsPerSample, int32_t channels) {
  auto pick = [channels](int32_t c2, int32_t c4, int32_t c6, int32_t c7, int32_t c8, int32_t other) {
    switch (channels) {
      case 2: return c2;
      case 4: return c4;
      case 6: return c6;
      case 7: return c7;
      case 8: return c8;
      default: return other;
    }
  };
  if (isFloat) return pick(0x10011, 0x1206, 0x120C, 0x120F, 0x1212, 0x10010);
  if (bitsPerSample == 16) return pick(0x1103, 0x1205, 0x120B, 0x120E, 0x1211, 0x1101);
  if (bitsPerSample == 8) return pick(0x1102, 0x1204, 0x120A, 0x120D, 0x1210, 0x1100);
  return 0x10011;
}

void Device_SetTestFormat(int32_t format, int32_t frequency) {
  g_testFormat = format;
  g_testFrequency = frequency;
}

// --- Null device -----------------------------------------------------------------------------------

namespace {

int NullThread(ThreadRecord* record) {
  auto* d = static_cast<ALCdevice_null*>(record->data);
  const int32_t block = d->updateSize;
  d->blockBuffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(FrameBytes(d)) * block, 1));
  int64_t start = Timing_Microseconds();
  while (!Thread_StopRequested(record)) {
    int64_t due = (Timing_Microseconds() - start) * d->frequency / 1000000;
    if (due < block) {
      Timing_Sleep(1000, false);
      continue;
    }
    while (due >= block) {
      Device_MixBlock(d, d->blockBuffer, block);
      start += static_cast<int64_t>(block) * 1000000 / d->frequency;
      due -= block;
    }
  }
  return 0;
}

}  // namespace

ALCdevice_null::~ALCdevice_null() {
  Thread_RequestStop(&thread);
  Thread_WaitForExit(&thread);
}

void ALCdevice_null::StartMixThread() { Thread_Start(&thread, NullThread, this, "ALCdevice_null thread", 1); }

void ALCdevice_null::StopMixThread() { Thread_RequestStop(&thread); }

// --- Sound card ------------------------------------------------------------------------------------

namespace {

void OutputCallback(void* user, uint8_t* data, int32_t bytes) {
  auto* d = static_cast<ALCdevice_sdl*>(user);
  const int32_t frameBytes = FrameBytes(d);
  if (!d->mixing.load() || frameBytes <= 0) {
    std::memset(data, 0, static_cast<size_t>(bytes));
    return;
  }
  // 8-bit output is left as the mixer leaves it; start from silence.
  if (FormatBytesPerSample(d->format) == 1) std::memset(data, 128, static_cast<size_t>(bytes));
  Device_MixBlock(d, data, bytes / frameBytes);
}

}  // namespace

ALCdevice_sdl::ALCdevice_sdl() : stream(std::make_unique<AudioStream>()) {}

ALCdevice_sdl::~ALCdevice_sdl() {
  mixing = false;
  stream->Close();  // waits for a running callback
}

void ALCdevice_sdl::OpenPlayback(const char*) {
  AudioStreamFormat wanted;
  wanted.frequency = 48000;
  wanted.channels = 2;
  wanted.bitsPerSample = 32;
  wanted.isFloat = true;
  wanted.bufferFrames = 1024;
  if (!stream->Open(false, nullptr, wanted, &OutputCallback, this)) {
    AL_SetError(AL_INVALID_VALUE);
    return;
  }
  const AudioStreamFormat& got = stream->Format();
  frequency = got.frequency;
  channelCount = got.channels;
  format = Device_FormatFor(got.isFloat, got.bitsPerSample, got.channels);
  if (FormatChannels(format) != got.channels || (!got.isFloat && got.bitsPerSample != 16)) {
    // A layout the mixer cannot write (3 or 5 channels, 32-bit integers).
    stream->Close();
    AL_SetError(AL_INVALID_VALUE);
  }
}

void ALCdevice_sdl::Pause() { stream->Stop(); }
void ALCdevice_sdl::Resume() { stream->Start(); }
void ALCdevice_sdl::StartMixThread() { mixing = true; }
void ALCdevice_sdl::StopMixThread() { mixing = false; }

// --- Test device ------------------------------------------------------------------------------------

ALCdevice_test::ALCdevice_test(int32_t fmt, int32_t freq) {
  format = fmt != 0 ? fmt : g_testFormat;
  frequency = freq != 0 ? freq : g_testFrequency;
  channelCount = FormatChannels(format);
}

const uint8_t* ALCdevice_test::Render(int32_t frames) {
  output.assign(static_cast<size_t>(FrameBytes(this)) * frames, 0);
  Device_MixBlock(this, output.data(), frames);
  return output.data();
}

// --- Ring buffer ------------------------------------------------------------------------------------

RingBuffer::RingBuffer(int64_t size) : data_(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1))), size_(size) {}
RingBuffer::~RingBuffer() { Release(); }

void RingBuffer::Release() {
  std::lock_guard<Mutex> lock(lock_);
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  read_ = write_ = 0;
}

int32_t RingBuffer::Available() {
  std::lock_guard<Mutex> lock(lock_);
  if (size_ == 0) return 0;
  return static_cast<int32_t>((size_ + write_ - read_) % size_);
}

int32_t RingBuffer::Read(void* dest, int32_t n) {
  std::lock_guard<Mutex> lock(lock_);
  if (size_ == 0 || n <= 0) return 0;
  const int64_t waiting = (size_ + write_ - read_) % size_;
  const int64_t k = std::min<int64_t>(n, waiting);
  auto* out = static_cast<uint8_t*>(dest);
  const int64_t first = std::min<int64_t>(k, size_ - read_);
  std::memcpy(out, data_ + read_, static_cast<size_t>(first));
  std::memcpy(out + first, data_, static_cast<size_t>(k - first));
  read_ = static_cast<uint32_t>((read_ + k) % size_);
  return static_cast<int32_t>(k);
}

int32_t RingBuffer::Write(const void* src, int32_t n) {
  std::lock_guard<Mutex> lock(lock_);
  if (size_ == 0 || n <= 0) return 0;
  const int64_t space = (size_ + read_ - write_ - 1) % size_;
  const int64_t k = std::min<int64_t>(n, space);
  if (k <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(src);
  const int64_t first = std::min<int64_t>(k, size_ - write_);
  std::memcpy(data_ + write_, in, static_cast<size_t>(first));
  std::memcpy(data_, in + first, static_cast<size_t>(k - first));
  write_ = static_cast<uint32_t>((write_ + k) % size_);
  return static_cast<int32_t>(k);
}

// --- Capture ---------------------------------------------------------------------------------------

int32_t Capture_ConvertPacket(const void* data, int32_t frames, int32_t channels, int32_t bits, int32_t rate,
                              int16_t* out) {
  constexpr int32_t kCapacity = 2048;
  if (channels == 1 && bits == 16) {
    const int32_t n = std::min(frames, kCapacity);
    std::memcpy(out, data, static_cast<size_t>(n) * 2);
    return n;
  }
  if (bits != 32 || (channels != 1 && channels != 2)) {
    DebugConsole().Output("Unhandled input format : %d channels, %d bits per sample\n", channels, bits);
    return frames;
  }
  const auto* in = static_cast<const float*>(data);
  const int32_t step = static_cast<int32_t>(static_cast<double>(rate) / 16000.0 * 16384.0);
  int64_t position = 0;
  int64_t fraction = 0;
  int32_t written = 0;
  while (position < frames) {
    if (written == kCapacity) return 0;  // the packet is dropped whole
    const float v = channels == 1 ? in[position] * 32767.0f
                                  : (in[position * 2] * 32767.0f + in[position * 2 + 1] * 32767.0f) * 0.5f;
    out[written++] = static_cast<int16_t>(v);
    fraction += step;
    position += fraction >> 14;
    fraction &= 16383;
  }
  return written;
}

namespace {

void CaptureCallback(void* user, uint8_t* data, int32_t bytes) {
  auto* d = static_cast<ALCdevice_capture*>(user);
  const int32_t frameBytes = d->captureChannels * d->captureBits / 8;
  if (frameBytes <= 0) return;
  int32_t frames = bytes / frameBytes;
  // Packets larger than the staging buffer go through in pieces.
  const int32_t perPiece = static_cast<int32_t>(sizeof(d->staging)) / frameBytes;
  while (frames > 0) {
    const int32_t n = std::min(frames, perPiece);
    d->TakePacket(data, n);
    data += static_cast<size_t>(n) * frameBytes;
    frames -= n;
  }
}

std::vector<std::string> g_captureNames;
char g_captureList[1024];

}  // namespace

ALCdevice_capture::ALCdevice_capture() : stream(std::make_unique<AudioStream>()) {}

ALCdevice_capture::~ALCdevice_capture() {
  stream->Close();
  ring.reset();
}

void ALCdevice_capture::TakePacket(const void* data, int32_t frames) {
  const size_t bytes = static_cast<size_t>(frames) * captureChannels * captureBits / 8;
  if (!capturing.load() || bytes > sizeof(staging)) {
    // The whole packet reads as silence (stereo packets are 8 bytes a frame).
    std::memset(staging, 0, std::min(sizeof(staging), std::max(bytes, static_cast<size_t>(frames) * 4)));
  } else {
    std::memcpy(staging, data, bytes);
  }
  const int32_t count = Capture_ConvertPacket(staging, frames, captureChannels, captureBits, captureRate, converted);
  if (ring) ring->Write(converted, std::min(count, 2048) * 2);
}

void ALCdevice_capture::OpenCapture(int32_t rate, int32_t bytes) {
  AudioStreamFormat wanted;
  wanted.frequency = rate;
  wanted.channels = 1;
  wanted.bitsPerSample = 32;
  wanted.isFloat = true;
  wanted.bufferFrames = 512;
  if (!stream->Open(true, name.c_str(), wanted, &CaptureCallback, this)) {
    DebugConsole().Output("m_pDevice->Activate failed with return 0x%08x\n", 0x80004005u);
    return;
  }
  const AudioStreamFormat& got = stream->Format();
  captureRate = got.frequency;
  captureChannels = got.channels;
  captureBits = got.bitsPerSample;
  ring = std::make_unique<RingBuffer>(static_cast<int64_t>(bytes) * 2);
  stream->Start();
}

void ALCdevice_capture::CloseCapture() {
  stream->Close();
}

void ALCdevice_capture::StartCapture() { capturing = true; }
void ALCdevice_capture::StopCapture() { capturing = false; }

int32_t ALCdevice_capture::CaptureSamples(void* dest, int32_t samples) {
  return ring ? ring->Read(dest, samples * 2) : 0;
}

int32_t ALCdevice_capture::AvailableSamples() { return ring ? ring->Available() / 2 : 0; }

const char* CaptureDevice_ListNames() {
  std::memset(g_captureList, 0, sizeof(g_captureList));
  g_captureNames = AudioStream_CaptureNames();
  size_t used = 0;
  for (size_t i = 0; i < g_captureNames.size(); ++i) {
    const std::string& n = g_captureNames[i];
    if (used + n.size() + 1 >= sizeof(g_captureList)) {
      DebugConsole().Output("out of space for device string %d\n", static_cast<int32_t>(i));
      break;
    }
    std::memcpy(g_captureList + used, n.c_str(), n.size() + 1);
    used += n.size() + 1;
  }
  return g_captureList;
}

ALCdevice_struct* CaptureDevice_OpenByName(const char* name) {
  const std::string wanted = name != nullptr ? name : "";
  if (std::find(g_captureNames.begin(), g_captureNames.end(), wanted) == g_captureNames.end()) {
    DebugConsole().Output("could not find device %s\n", wanted.c_str());
    return nullptr;
  }
  auto* d = new ALCdevice_capture();
  d->name = wanted;
  d->OpenCapture(16000, 32000);
  if (!d->stream->IsOpen() || !d->ring) {
    delete d;
    return nullptr;
  }
  return d;
}
