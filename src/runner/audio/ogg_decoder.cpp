// The vorbisfile decoder over memory and files, whole-sound decoding and the
// decoder's error texts.
#include "runner/audio/ogg_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/audio/al.h"
#include "runner/core/console.h"

const char* Ogg_ErrorText(int32_t code) {
  switch (code) {
    case -1: return "The call returned a 'false' status.";
    case -3:
      return "There was an interruption in the data (one of: garbage between pages, loss of sync followed by "
             "recapture, or a corrupt page)";
    case -128: return "A read from media returned an error.";
    case -129: return "Internal logic fault; indicates a bug or heap/stack corruption.";
    case -130: return "The bitstream makes use of a feature not implemented in this library version.";
    case -131: return "Invalid argument value.";
    case -132: return "Bitstream/page/packet is not Vorbis data.";
    case -133: return "Invalid Vorbis bitstream header.";
    case -134: return "Vorbis version mismatch.";
    case -135: return "Packet data submitted to vorbis_synthesis is not audio data.";
    case -136: return "Invalid packet submitted to vorbis_synthesis.";
    case -137: return "Invalid stream section supplied to libvorbis/libvorbisfile, or the requested link is corrupt.";
    case -138: return "Bitstream is not seekable.";
    default: return "Unknown return/error code.";
  }
}

size_t OggDecoder::MemoryRead(void* dest, size_t size, size_t count, void* source) {
  auto* m = static_cast<Memory*>(source);
  if (size == 0 || m->position >= m->size) return 0;
  const size_t left = m->size - m->position;
  const size_t items = std::min(count, left / size);
  std::memcpy(dest, m->data + m->position, items * size);
  m->position += static_cast<uint32_t>(items * size);
  return items;
}

int OggDecoder::MemorySeek(void* source, ogg_int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(source);
  int64_t target = 0;
  if (whence == SEEK_SET) target = offset;
  else if (whence == SEEK_CUR) target = static_cast<int64_t>(m->position) + offset;
  else if (whence == SEEK_END) target = static_cast<int64_t>(m->size) + offset;
  else return -1;
  if (target < 0) return -1;
  if (target > static_cast<int64_t>(m->size)) {
    m->position = m->size;
    return -1;
  }
  m->position = static_cast<uint32_t>(target);
  return 0;
}

long OggDecoder::MemoryTell(void* source) { return static_cast<long>(static_cast<Memory*>(source)->position); }

namespace {
int MemoryClose(void*) { return 0; }
}  // namespace

int32_t OggDecoder::AfterOpen() {
  const vorbis_info* info = ov_info(&file_, -1);
  if (info == nullptr || info->channels <= 0 || info->rate <= 0) {
    ov_clear(&file_);
    return OV_EBADHEADER;
  }
  open_ = true;
  channels_ = info->channels;
  rate_ = static_cast<int32_t>(info->rate);
  return 0;
}

int32_t OggDecoder::OpenMemory(const uint8_t* data, uint32_t size) {
  Clear();
  if (data == nullptr || size == 0) return OV_EREAD;
  memory_ = Memory{data, size, 0};
  const ov_callbacks callbacks{&OggDecoder::MemoryRead, &OggDecoder::MemorySeek, &MemoryClose,
                               &OggDecoder::MemoryTell};
  const int result = ov_open_callbacks(&memory_, &file_, nullptr, 0, callbacks);
  if (result != 0) return result;  // vorbisfile has cleared the state itself
  return AfterOpen();
}

int32_t OggDecoder::OpenFile(const char* path) {
  Clear();
  if (path == nullptr) return -1;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return -1;
  // On success the decoder closes f with ov_clear; a failed open leaves it ours.
  const int result = ov_open(f, &file_, nullptr, 0);
  if (result != 0) {
    std::fclose(f);
    return result;
  }
  return AfterOpen();
}

void OggDecoder::Clear() {
  if (open_) ov_clear(&file_);
  open_ = false;
  channels_ = 0;
  rate_ = 0;
}

int64_t OggDecoder::PcmTotal() { return open_ ? ov_pcm_total(&file_, -1) : OV_EINVAL; }

int64_t OggDecoder::TimeTotalMs() {
  if (!open_) return OV_EINVAL;
  const double seconds = ov_time_total(&file_, -1);
  return seconds < 0 ? static_cast<int64_t>(seconds) : static_cast<int64_t>(seconds * 1000.0);
}

int32_t OggDecoder::Read16(void* dest, int32_t bytes) {
  if (!open_) return OV_EINVAL;
  int section = 0;
  return static_cast<int32_t>(ov_read(&file_, static_cast<char*>(dest), bytes, 0, 2, 1, &section));
}

int32_t OggDecoder::PcmSeek(int64_t frame) { return open_ ? ov_pcm_seek(&file_, frame) : OV_EINVAL; }
int32_t OggDecoder::TimeSeekMs(int64_t ms) { return open_ ? ov_time_seek(&file_, static_cast<double>(ms) / 1000.0) : OV_EINVAL; }
int32_t OggDecoder::RawSeekEnd() {
  if (!open_) return OV_EINVAL;
  // vorbisfile's raw seek to the last byte restarts the last page, which
  // still decodes: a seek to the last frame leaves nothing to read.
  const int64_t total = ov_pcm_total(&file_, -1);
  if (total >= 0) return ov_pcm_seek(&file_, total);
  return ov_raw_seek(&file_, ov_raw_total(&file_, -1));
}
int64_t OggDecoder::PcmTell() { return open_ ? ov_pcm_tell(&file_) : OV_EINVAL; }

uint32_t DecompressOgg(const uint8_t* data, uint32_t size, const char* name) {
  if (data == nullptr || size == 0) return 0;
  const char* label = name != nullptr ? name : "";
  DebugConsole().Output("Decoding ogg %s ...\n", label);
  OggDecoder decoder;
  if (const int32_t result = decoder.OpenMemory(data, size); result != 0) {
    DebugConsole().Output("Error %d opening ogg stream for %s\n", result, label);
    return 0;
  }
  if (decoder.Channels() > 2) {
    DebugConsole().Output("Error %d opening ogg stream for %s\n", OV_EIMPL, label);
    return 0;
  }
  const int64_t frames = decoder.PcmTotal();
  const int64_t expected = frames > 0 ? frames * 2 * decoder.Channels() : 0;
  if (expected <= 0 || expected > INT32_MAX) {
    DebugConsole().Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n",
                          static_cast<int32_t>(std::min<int64_t>(expected, INT32_MAX)), label);
    return 0;
  }
  // The total comes from the stream's last page, which a damaged file can
  // make up: the samples grow with what really decodes, up to that total.
  std::vector<uint8_t> samples;
  samples.reserve(static_cast<size_t>(std::min<int64_t>(expected, int64_t{16} << 20)));
  uint8_t block[16384];
  while (static_cast<int64_t>(samples.size()) < expected) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(sizeof(block), expected - static_cast<int64_t>(samples.size())));
    const int32_t got = decoder.Read16(block, want);
    if (got < 0) {
      DebugConsole().Output("ov_read error: %d\n", got);
      break;
    }
    if (got == 0) break;
    samples.insert(samples.end(), block, block + got);
  }
  if (static_cast<int64_t>(samples.size()) < expected)
    DebugConsole().Output("Ogg unexpected decompressed size: %d (expected: %d)\n", static_cast<int32_t>(samples.size()),
                          static_cast<int32_t>(expected));
  if (samples.empty()) return 0;
  auto* owned = static_cast<uint8_t*>(std::malloc(samples.size()));
  if (owned == nullptr) return 0;
  std::memcpy(owned, samples.data(), samples.size());
  uint32_t buffer = 0;
  alGenBuffers(1, &buffer);
  if (buffer == 0) {
    std::free(owned);
    return 0;
  }
  alBufferData(buffer, decoder.Channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, owned,
               static_cast<int32_t>(samples.size()), decoder.Rate());
  if (alGetError() != AL_NO_ERROR) {
    DebugConsole().Output("DecompressOgg: alBufferData\n");
    alDeleteBuffers(1, &buffer);
    std::free(owned);
    return 0;
  }
  alBufferTakeOwnership(buffer);
  return buffer;
}

bool Ogg_ReadStreamInfo(const uint8_t* data, uint32_t size, const char* path, OggStreamInfo* info) {
  OggDecoder decoder;
  const int32_t result = data != nullptr ? decoder.OpenMemory(data, size) : decoder.OpenFile(path);
  if (result != 0) return false;
  const int64_t total = decoder.PcmTotal();
  info->sampleRate = decoder.Rate();
  info->channels = decoder.Channels();
  info->totalSamples = total > 0 ? total : 0;
  info->length = total > 0 ? static_cast<float>(static_cast<double>(total) / decoder.Rate()) : 0.0f;
  return true;
}

bool Ogg_CheckBytes(const uint8_t* data, uint32_t size, int64_t limit) {
  OggDecoder decoder;
  if (decoder.OpenMemory(data, size) != 0) return false;
  decoder.PcmTotal();
  decoder.TimeTotalMs();
  uint8_t block[4096];
  int64_t read = 0;
  while (read < limit) {
    const int32_t got = decoder.Read16(block, sizeof block);
    if (got <= 0) break;
    read += got;
  }
  if (decoder.PcmSeek(0) == 0) decoder.Read16(block, sizeof block);
  return true;
}
