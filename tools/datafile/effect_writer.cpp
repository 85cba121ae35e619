// The FEDS chunk writer.
#include "datafile/effect_writer.h"

#include "datafile/builder.h"

namespace zqdata::detail {

void WriteEffects(Builder& b, const std::vector<EffectDescriptionDef>& effects) {
  const uint32_t chunk = b.BeginChunk("FEDS");
  b.U32(0);
  const uint32_t n = static_cast<uint32_t>(effects.size());
  b.U32(n);
  const uint32_t table = b.Pos();
  b.Zeros(4 * n);
  for (uint32_t i = 0; i < n; ++i) {
    b.PatchU32(table + 4 * i, b.Pos());
    b.String(effects[i].name);
    b.String(effects[i].description);
  }
  b.EndChunk(chunk);
}

}  // namespace zqdata::detail
