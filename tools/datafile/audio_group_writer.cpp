// The AGRP chunk writer and the audio group file.
#include "datafile/audio_group_writer.h"

#include "datafile/builder.h"

namespace zqdata {

namespace detail {

void WriteAudioGroups(Builder& b, const std::vector<std::string>& names) {
  const uint32_t chunk = b.BeginChunk("AGRP");
  b.U32(static_cast<uint32_t>(names.size()));
  const uint32_t table = b.Pos();
  b.Zeros(4 * names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
    b.String(names[i]);
  }
  b.EndChunk(chunk);
}

}  // namespace detail

std::vector<uint8_t> WriteAudioGroupFile(const std::vector<WaveDef>& waves) {
  detail::Builder b;
  b.Raw("FORM", 4);
  b.U32(0);
  detail::WriteWaves(b, waves);
  b.PatchU32(4, b.Pos() - 8);
  return std::move(b.bytes);
}

}  // namespace zqdata
