// The EXTN chunk loader: the extension packages with their files, exported
// functions and options. The file is untrusted: every offset and count is
// checked against the image and charged to the load's budget, and the table
// is published only when the whole chunk has been read.
#include <memory>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/extensions/extension_binding.h"
#include "runner/world/extensions/extension_packages.h"

namespace {

bool Damaged(const char* what, uint32_t index) {
  DebugConsole().Output("Damaged EXTN chunk: package %u: %s\n", index, what);
  GameFile_NoteChunkFault("package %u: %s", index, what);
  return false;
}

// A text offset of 0 is no text.
bool Text(const DataCursor& image, uint32_t at, std::string* out) {
  uint32_t offset = 0;
  if (!image.U32(at, &offset)) return false;
  if (offset == 0) return true;
  const char* text = image.String(offset);
  if (text == nullptr) return false;
  *out = text;
  return GameFile_Charge(out->size());
}

// A count at `at` followed by that many 4-byte offsets inside the image.
bool List(const DataCursor& image, uint32_t at, uint32_t* count) {
  return image.U32(at, count) && image.ContainsArray(at + 4, *count, 4);
}

bool ReadFunction(const DataCursor& image, uint32_t at, CExtensionFunction* f) {
  uint32_t id = 0, calling = 0, returns = 0, count = 0;
  if (!Text(image, at, &f->name) || !image.U32(at + 4, &id) || !image.U32(at + 8, &calling) ||
      !image.U32(at + 12, &returns) || !Text(image, at + 16, &f->externalName) || !image.U32(at + 20, &count))
    return false;
  f->id = static_cast<int32_t>(id);
  f->callingKind = static_cast<int32_t>(calling);
  f->returnKind = static_cast<int32_t>(returns);
  f->argumentCount = static_cast<int32_t>(count);
  for (uint32_t i = 0; i < count && i < EXTENSION_MAX_STORED_KINDS; ++i) {
    uint32_t kind = 0;
    if (!image.U32(at + 24 + 4 * i, &kind)) return false;
    f->argumentKinds[i] = static_cast<int32_t>(kind);
  }
  return true;
}

bool ReadFile(const DataCursor& image, uint32_t at, CExtensionFile* file) {
  uint32_t kind = 0, count = 0;
  if (!Text(image, at, &file->fileName) || !Text(image, at + 4, &file->finalName) ||
      !Text(image, at + 8, &file->initName) || !image.U32(at + 12, &kind) || !List(image, at + 16, &count))
    return false;
  file->kind = static_cast<int32_t>(kind);
  if (!GameFile_Charge(sizeof(CExtensionFunction) * static_cast<uint64_t>(count))) return false;
  file->functions.resize(count);
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t record = 0;
    image.U32(at + 20 + 4 * k, &record);
    if (!ReadFunction(image, record, &file->functions[k])) return false;
  }
  return true;
}

bool ReadPackage(const DataCursor& image, uint32_t at, CExtensionPackage* package) {
  uint32_t filesAt = 0, optionsAt = 0, fileCount = 0, optionCount = 0;
  if (!Text(image, at, &package->folderName) || !Text(image, at + 4, &package->name) ||
      !Text(image, at + 8, &package->version) || !Text(image, at + 12, &package->spare) ||
      !image.U32(at + 16, &filesAt) || !image.U32(at + 20, &optionsAt) || !List(image, filesAt, &fileCount) ||
      !List(image, optionsAt, &optionCount))
    return false;
  if (!GameFile_Charge(sizeof(CExtensionFile) * static_cast<uint64_t>(fileCount) +
                       sizeof(CExtensionOption) * static_cast<uint64_t>(optionCount)))
    return false;
  package->files.resize(fileCount);
  for (uint32_t k = 0; k < fileCount; ++k) {
    uint32_t record = 0;
    image.U32(filesAt + 4 + 4 * k, &record);
    if (record != 0 && !ReadFile(image, record, &package->files[k])) return false;
  }
  package->options.resize(optionCount);
  for (uint32_t k = 0; k < optionCount; ++k) {
    uint32_t record = 0, kind = 0;
    image.U32(optionsAt + 4 + 4 * k, &record);
    if (record == 0) continue;
    CExtensionOption& option = package->options[k];
    if (!Text(image, record, &option.name) || !Text(image, record + 4, &option.value) ||
        !image.U32(record + 8, &kind))
      return false;
    option.kind = static_cast<int32_t>(kind);
  }
  return true;
}

}  // namespace

bool EXTN_Load(const GameFileChunk& chunk, const DataCursor& image) {
  ChunkReader reader(image, chunk.offset, chunk.length);
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) return Damaged("the package count is larger than the chunk", 0);
  if (!GameFile_Charge(sizeof(CExtensionPackage) * static_cast<uint64_t>(count)))
    return Damaged("it builds more than the file's size allows", 0);
  std::vector<std::unique_ptr<CExtensionPackage>> packages(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = reader.U32();
    if (record == 0) continue;
    packages[i] = std::make_unique<CExtensionPackage>();
    if (!ReadPackage(image, record, packages[i].get())) return Damaged("its records lie outside the file", i);
  }
  Extension_ResetTable(static_cast<int32_t>(count));
  for (uint32_t i = 0; i < count; ++i)
    if (packages[i] != nullptr)
      *Extension_SetPackage(static_cast<int32_t>(i), nullptr, nullptr) = std::move(*packages[i]);
  Extension_DefineFunctions();
  return true;
}
