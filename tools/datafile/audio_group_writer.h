// The writer's audio tables: the embedded waves (AUDO), the audio-group
// names (AGRP) and the audio group files "audiogroup<n>.dat".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqdata {

// One wave entry: its bytes (a RIFF WAVE image or an Ogg Vorbis stream);
// an absent entry is written as a 0 offset.
struct WaveDef {
  bool empty = false;
  std::vector<uint8_t> bytes;
};

// A whole audio group file: form header, one AUDO chunk holding the waves,
// offsets counted from the start of the file.
std::vector<uint8_t> WriteAudioGroupFile(const std::vector<WaveDef>& waves);

namespace detail {
class Builder;
// AUDO: u32 count, count u32 entry offsets; entry: u32 length, the bytes.
void WriteWaves(Builder& b, const std::vector<WaveDef>& waves);
// AGRP: u32 count, count u32 entry offsets; entry: the group name.
void WriteAudioGroups(Builder& b, const std::vector<std::string>& names);
}  // namespace detail

}  // namespace zqdata
