// The PATH chunk writer.
#include "datafile/path_writer.h"

#include "datafile/builder.h"

namespace zqdata::detail {

bool WritePaths(Builder& b, const std::vector<PathDef>& paths, std::string* error) {
  (void)error;  // every path fits the layout
  const uint32_t chunk = b.BeginChunk("PATH");
  b.U32(static_cast<uint32_t>(paths.size()));
  const uint32_t table = b.Pos();
  b.Zeros(4 * paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    const PathDef& path = paths[i];
    if (path.empty) continue;
    b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
    if (path.name.empty())
      b.U32(0);
    else
      b.String(path.name);
    b.U32(path.smooth ? 1 : 0);
    b.U32(path.closed ? 1 : 0);
    b.I32(path.precision);
    b.U32(static_cast<uint32_t>(path.points.size()));
    for (const PathPointDef& p : path.points) {
      b.F32(p.x);
      b.F32(p.y);
      b.F32(p.speed);
    }
  }
  b.EndChunk(chunk);
  return true;
}

}  // namespace zqdata::detail
