// The LANG chunk writer.
#include "datafile/language_writer.h"

#include "datafile/builder.h"

namespace zqdata::detail {

namespace {
void Text(Builder& b, const LanguageText& text) {
  if (text) b.String(*text);
  else b.U32(0);
}
}  // namespace

void WriteLanguages(Builder& b, const LanguageTableDef& table) {
  const uint32_t chunk = b.BeginChunk("LANG");
  b.U32(0);
  b.I32(table.languageCount.value_or(static_cast<int32_t>(table.languages.size())));
  b.I32(table.entryCount.value_or(static_cast<int32_t>(table.keys.size())));
  for (const LanguageText& key : table.keys) Text(b, key);
  for (const LanguageDef& language : table.languages) {
    Text(b, language.name);
    Text(b, language.region);
    for (size_t j = 0; j < table.keys.size(); ++j) Text(b, j < language.texts.size() ? language.texts[j] : LanguageText{});
  }
  b.EndChunk(chunk);
}

}  // namespace zqdata::detail
