// The writer's view of sound assets (the SOND chunk) and of the embedded
// waves they play (the AUDO chunk), and a RIFF WAVE image maker for fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqdata {

struct SoundDef {
  std::string name;
  bool empty = false;  // written as a 0 offset: the index has no sound
  // 0 (or 101): a wave of the AUDO table; 1..100 streamed from fileName;
  // 102 Ogg data decoded while playing; 103 Ogg data decoded at load.
  int32_t kind = 0;
  std::string fileName;  // written as offset 0 when empty
  float volume = 1.0f;
  int32_t group = 0;
  int32_t waveIndex = 0;  // entry of the AUDO table
};

struct WaveDef {
  bool empty = false;  // written as a 0 offset
  std::vector<uint8_t> bytes;
};

// A RIFF WAVE image of PCM samples (interleaved when stereo).
std::vector<uint8_t> WavImage(const std::vector<int16_t>& samples, int32_t channels, int32_t rate);

namespace detail {
class Builder;
// SOND: u32 count, count u32 entry offsets (0: none); 36-byte entries of
// name, kind, 0, file name, 0, volume, 0, group, wave index.
void WriteSounds(Builder& b, const std::vector<SoundDef>& sounds);
// AUDO: u32 count, count u32 offsets; each entry a u32 length and the bytes.
void WriteWaves(Builder& b, const std::vector<WaveDef>& waves);
}  // namespace detail

}  // namespace zqdata
