// The EXTN chunk writer. Records are written after their offset tables and
// patched in, the way the other chunk writers lay out lists.
#include "datafile/extn_writer.h"

#include "datafile/builder.h"
#include "datafile/writer.h"

namespace zqdata::detail {

namespace {

void Text(Builder& b, const std::string& text) {
  if (text.empty())
    b.U32(0);
  else
    b.String(text);
}

uint32_t Table(Builder& b, size_t count) {
  b.U32(static_cast<uint32_t>(count));
  const uint32_t table = b.Pos();
  b.Zeros(4 * count);
  return table;
}

void WriteFile(Builder& b, const ExtensionFileDef& file) {
  Text(b, file.fileName);
  Text(b, file.finalName);
  Text(b, file.initName);
  b.I32(file.kind);
  const uint32_t table = Table(b, file.functions.size());
  for (size_t k = 0; k < file.functions.size(); ++k) {
    const ExtensionFunctionDef& f = file.functions[k];
    b.PatchU32(table + 4 * static_cast<uint32_t>(k), b.Pos());
    Text(b, f.name);
    b.I32(f.id);
    b.I32(f.callingKind);
    b.I32(f.returnKind);
    Text(b, f.externalName);
    b.U32(static_cast<uint32_t>(f.argumentKinds.size()));
    for (int32_t kind : f.argumentKinds) b.I32(kind);
  }
}

}  // namespace

void WriteExtensions(Builder& b, const std::vector<ExtensionDef>& extensions) {
  const uint32_t chunk = b.BeginChunk("EXTN");
  const uint32_t packages = Table(b, extensions.size());
  for (size_t i = 0; i < extensions.size(); ++i) {
    const ExtensionDef& e = extensions[i];
    if (e.empty) continue;
    b.PatchU32(packages + 4 * static_cast<uint32_t>(i), b.Pos());
    Text(b, e.folderName);
    Text(b, e.name);
    Text(b, e.version);
    b.U32(0);  // the spare text
    const uint32_t listsAt = b.Pos();
    b.Zeros(8);
    b.PatchU32(listsAt, b.Pos());
    const uint32_t files = Table(b, e.files.size());
    for (size_t k = 0; k < e.files.size(); ++k) {
      b.PatchU32(files + 4 * static_cast<uint32_t>(k), b.Pos());
      WriteFile(b, e.files[k]);
    }
    b.PatchU32(listsAt + 4, b.Pos());
    const uint32_t options = Table(b, e.options.size());
    for (size_t k = 0; k < e.options.size(); ++k) {
      const ExtensionOptionDef& o = e.options[k];
      b.PatchU32(options + 4 * static_cast<uint32_t>(k), b.Pos());
      Text(b, o.name);
      Text(b, o.base64Value);
      b.I32(o.kind);
    }
  }
  b.EndChunk(chunk);
}

}  // namespace zqdata::detail
