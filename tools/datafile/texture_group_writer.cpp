// The TGIN chunk writer.
#include "datafile/texture_group_writer.h"

#include "datafile/builder.h"

namespace zqdata::detail {

namespace {

void TextOrNone(Builder& b, const std::string& text) {
  if (text.empty()) b.U32(0);
  else b.String(text);
}

void List(Builder& b, uint32_t field, const std::vector<int32_t>& entries) {
  b.PatchU32(field, b.Pos());
  b.U32(static_cast<uint32_t>(entries.size()));
  for (int32_t entry : entries) b.I32(entry);
}

}  // namespace

void WriteTextureGroups(Builder& b, const std::vector<TextureGroupDef>& groups) {
  const uint32_t chunk = b.BeginChunk("TGIN");
  b.U32(1);  // version
  b.U32(static_cast<uint32_t>(groups.size()));
  const uint32_t table = b.Pos();
  b.Zeros(4 * groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    const TextureGroupDef& group = groups[i];
    b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
    TextOrNone(b, group.name);
    TextOrNone(b, group.directory);
    TextOrNone(b, group.extension);
    b.I32(group.loadType);
    const uint32_t lists = b.Pos();
    b.Zeros(16);
    List(b, lists, group.pages);
    List(b, lists + 4, group.sprites);
    List(b, lists + 8, group.fonts);
    List(b, lists + 12, group.tilesets);
  }
  b.EndChunk(chunk);
}

}  // namespace zqdata::detail
