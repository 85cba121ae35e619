// The writer's audio-group names (AGRP) and the audio group files
// "audiogroup<n>.dat" (their AUDO chunk is the main file's wave table).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/sond_writer.h"

namespace zqdata {

// A whole audio group file: form header, one AUDO chunk holding the waves,
// offsets counted from the start of the file.
std::vector<uint8_t> WriteAudioGroupFile(const std::vector<WaveDef>& waves);

namespace detail {
class Builder;
// AGRP: u32 count, count u32 entry offsets; entry: the group name.
void WriteAudioGroups(Builder& b, const std::vector<std::string>& names);
}  // namespace detail

}  // namespace zqdata
