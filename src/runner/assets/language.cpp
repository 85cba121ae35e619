// The LANG chunk reader and the language table (see language.h). The file
// is untrusted: every field must lie inside the chunk and every text field
// must name a text of the file; what the table builds is charged to the
// load's budget first.
#include "runner/assets/language.h"

#include <string>

#include "runner/core/console.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"

namespace {

LanguageTable g_table;

// Payload positions: a word not read, the language count, the entry count,
// then the keys and one column per language (name, region, texts).
constexpr uint32_t kLanguageCount = 4, kEntryCount = 8, kKeys = 12;

bool Refuse(const std::string& why) {
  DebugConsole().Output("Damaged LANG chunk: %s\n", why.c_str());
  GameFile_NoteChunkFault("%s", why.c_str());
  Language_Free();
  return false;
}

// The text a field names: null for 0; false when it names no text.
bool Text(const DataCursor& image, uint32_t at, const char** out) {
  uint32_t offset = 0;
  image.U32(at, &offset);
  *out = offset == 0 ? nullptr : image.String(offset);
  return offset == 0 || *out != nullptr;
}

bool LANG_Load(const GameFileChunk& chunk, const DataCursor& image) {
  return Language_LoadChunk(image, chunk.offset, chunk.length);
}

}  // namespace

const LanguageTable& Language_Table() { return g_table; }

void Language_Free() {
  if (g_table.languages != nullptr)
    for (int32_t i = 0; i < g_table.languageCount; ++i) delete[] g_table.languages[i].texts;
  delete[] g_table.languages;
  delete[] g_table.keys;
  g_table = LanguageTable{};
}

bool Language_LoadChunk(const DataCursor& image, uint32_t payload, uint32_t size) {
  Language_Free();
  int32_t languages = 0, entries = 0;
  if (!image.Contains(payload, size) || size < kKeys || !image.I32(payload + kLanguageCount, &languages) ||
      !image.I32(payload + kEntryCount, &entries))
    return Refuse("its counts lie outside the chunk");
  if (languages <= 0 || entries <= 0) return true;  // no table: both counts 0, no current language
  const uint64_t n = static_cast<uint64_t>(entries), l = static_cast<uint64_t>(languages);
  const uint64_t fieldBytes = kKeys + 4 * n + 4 * (n + 2) * l;
  if (fieldBytes > size)
    return Refuse(std::to_string(languages) + " languages of " + std::to_string(entries) +
                  " entries do not fit the chunk");
  if (!GameFile_Charge(n * sizeof(char*) + l * (sizeof(LanguageColumn) + n * sizeof(char*))))
    return Refuse("it builds more than the file's size allows");
  g_table.keys = new const char*[n]();
  g_table.entryCount = entries;
  for (uint32_t j = 0; j < n; ++j)
    if (!Text(image, payload + kKeys + 4 * j, &g_table.keys[j]))
      return Refuse("the key of entry " + std::to_string(j) + " is not a text of the file");
  g_table.languages = new LanguageColumn[l]();
  g_table.languageCount = languages;
  for (uint32_t i = 0; i < l; ++i) {
    LanguageColumn& column = g_table.languages[i];
    const uint32_t at = payload + kKeys + static_cast<uint32_t>(4 * n + 4 * (n + 2) * i);
    if (!Text(image, at, &column.name) || !Text(image, at + 4, &column.region))
      return Refuse("the name or region of language " + std::to_string(i) + " is not a text of the file");
    column.texts = new const char*[n]();
    for (uint32_t j = 0; j < n; ++j)
      if (!Text(image, at + 8 + 4 * j, &column.texts[j]))
        return Refuse("the text of entry " + std::to_string(j) + " of language " + std::to_string(i) +
                      " is not a text of the file");
  }
  g_table.current = 0;
  return true;
}

void Language_InstallLoader() {
  GameFile_SetChunkLoader("LANG", &LANG_Load);
  GameFile_AddResetTables(&Language_Free);
}
