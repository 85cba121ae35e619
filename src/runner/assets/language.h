// The language table: text entries by key, one column of texts per
// language, read from the data file's LANG chunk at load and kept for the
// whole run. The texts are not copied: they stay in the data-file image. No
// built-in reads the table back yet. Main thread only.
#pragma once

#include <cstdint>

class DataCursor;

struct LanguageColumn {
  const char* name = nullptr;     // null for a 0 field
  const char* region = nullptr;
  const char** texts = nullptr;   // entryCount texts in key order; null entries for 0 fields
};

struct LanguageTable {
  int32_t entryCount = 0;
  int32_t languageCount = 0;
  const char** keys = nullptr;         // entryCount keys; null entries for 0 fields
  LanguageColumn* languages = nullptr;  // languageCount columns
  int32_t current = -1;                // -1 before a chunk with entries is read
};
const LanguageTable& Language_Table();

// Reads the LANG payload of `size` bytes at image offset `payload` into the
// table, replacing what it held; text fields are offsets of texts of the
// image. A chunk whose language or
// entry count is 0 or less leaves an empty table. False, with the table
// empty and the fault noted for the load's failure text, when a field lies
// outside the chunk, a text field names no text of the file, or the table
// would build more than the load allows.
bool Language_LoadChunk(const DataCursor& image, uint32_t payload, uint32_t size);
// Empties the table (the next load, game end).
void Language_Free();

// Registers the LANG chunk reader and the table's reset before each load.
void Language_InstallLoader();
