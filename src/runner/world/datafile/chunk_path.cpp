// The PATH chunk loader. The file is untrusted: every offset and count is
// checked against the image, so a damaged record fails the load and leaves
// no paths behind instead of reading outside the image. Many entries may
// name one record: each path's points and computed points are charged to
// the load's budget before they are made, and the paths are held by owners
// until the whole table is handed over.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runner/core/console.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/motion/path.h"

namespace path_detail {
void SetTable(std::vector<CPath*> paths, std::vector<std::string> names);
}

namespace {

constexpr uint32_t kPointsAt = 20;
constexpr uint32_t kPointSize = 12;
constexpr uint32_t kMaxPrecision = 8;

bool Damaged(const char* what, uint32_t index) {
  DebugConsole().Output("Damaged PATH chunk: path %u: %s\n", index, what);
  GameFile_NoteChunkFault("path %u: %s", index, what);
  return false;
}

bool ReadPath(const DataCursor& image, uint32_t record, uint32_t index, CPath* path, std::string* name) {
  uint32_t nameAt = 0, kind = 0, closed = 0, precision = 0, count = 0;
  if (!image.U32(record, &nameAt) || !image.U32(record + 4, &kind) || !image.U32(record + 8, &closed) ||
      !image.U32(record + 12, &precision) || !image.U32(record + 16, &count))
    return Damaged("its record lies outside the file", index);
  if (nameAt != 0) {
    const char* text = image.String(nameAt);
    if (text == nullptr) return Damaged("its name is not a text of the file", index);
    *name = text;
  }
  // The header read above puts record + 20 inside the image; the points are
  // checked as a whole so that 12 N cannot wrap.
  if (!image.ContainsArray(record + kPointsAt, count, kPointSize))
    return Damaged("its points lie outside the file", index);
  if (!GameFile_Charge(sizeof(CPath) + name->size() + sizeof(PathPoint) * static_cast<uint64_t>(count)))
    return Damaged("it builds more than the file's size allows", index);
  std::vector<PathPoint> points(count);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t at = record + kPointsAt + kPointSize * k;
    image.F32(at, &points[k].x);
    image.F32(at + 4, &points[k].y);
    image.F32(at + 8, &points[k].speed);
  }
  // The subdivision depth doubles the points per level: a file cannot ask
  // for more than scripts can.
  if (precision > kMaxPrecision) precision = kMaxPrecision;
  const uint32_t pathKind = kind == 1 ? CPath::KIND_SMOOTH : CPath::KIND_STRAIGHT;
  if (!GameFile_Charge(sizeof(PathComputedPoint) * CPath::ComputedCount(pathKind, closed != 0, precision, points)))
    return Damaged("it builds more than the file's size allows", index);
  path->Load(pathKind, closed != 0, precision, std::move(points));
  return true;
}

}  // namespace

bool PATH_Load(const GameFileChunk& chunk, const DataCursor& image) {
  ChunkReader reader(image, chunk.offset, chunk.length);
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) {
    path_detail::SetTable({}, {});
    return Damaged("the path count is larger than the chunk", 0);
  }
  std::vector<std::unique_ptr<CPath>> owned(count);
  std::vector<std::string> names(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = reader.U32();
    if (record == 0) continue;
    owned[i] = std::make_unique<CPath>();
    if (!ReadPath(image, record, i, owned[i].get(), &names[i])) {
      path_detail::SetTable({}, {});
      return false;
    }
  }
  std::vector<CPath*> paths(count, nullptr);
  for (uint32_t i = 0; i < count; ++i) paths[i] = owned[i].release();
  path_detail::SetTable(std::move(paths), std::move(names));
  return true;
}
