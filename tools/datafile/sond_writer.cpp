// The SOND and AUDO chunk writers and the WAVE image maker.
#include "datafile/sond_writer.h"

#include <cstring>

#include "datafile/builder.h"

namespace zqdata {

std::vector<uint8_t> WavImage(const std::vector<int16_t>& samples, int32_t channels, int32_t rate) {
  std::vector<uint8_t> out;
  auto put = [&out](const void* p, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    out.insert(out.end(), bytes, bytes + n);
  };
  auto u32 = [&put](uint32_t v) { put(&v, 4); };
  auto u16 = [&put](uint16_t v) { put(&v, 2); };
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  put("RIFF", 4);
  u32(36 + dataBytes);
  put("WAVE", 4);
  put("fmt ", 4);
  u32(16);
  u16(1);  // PCM
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * 2));
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  put("data", 4);
  u32(dataBytes);
  put(samples.data(), dataBytes);
  return out;
}

namespace detail {

void WriteSounds(Builder& b, const std::vector<SoundDef>& sounds) {
  const uint32_t chunk = b.BeginChunk("SOND");
  b.U32(static_cast<uint32_t>(sounds.size()));
  const uint32_t table = b.Pos();
  b.Zeros(4 * sounds.size());
  for (size_t i = 0; i < sounds.size(); ++i) {
    const SoundDef& s = sounds[i];
    if (s.empty) continue;
    b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
    if (s.name.empty()) b.U32(0); else b.String(s.name);
    b.I32(s.kind);
    b.U32(0);
    if (s.fileName.empty()) b.U32(0); else b.String(s.fileName);
    b.U32(0);
    b.F32(s.volume);
    b.F32(1.0f);
    b.I32(s.group);
    b.I32(s.waveIndex);
  }
  b.EndChunk(chunk);
}

void WriteWaves(Builder& b, const std::vector<WaveDef>& waves) {
  const uint32_t chunk = b.BeginChunk("AUDO");
  b.U32(static_cast<uint32_t>(waves.size()));
  const uint32_t table = b.Pos();
  b.Zeros(4 * waves.size());
  for (size_t i = 0; i < waves.size(); ++i) {
    if (waves[i].empty) continue;
    b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
    b.U32(static_cast<uint32_t>(waves[i].bytes.size()));
    b.Raw(waves[i].bytes.data(), waves[i].bytes.size());
  }
  b.EndChunk(chunk);
}

}  // namespace detail
}  // namespace zqdata
