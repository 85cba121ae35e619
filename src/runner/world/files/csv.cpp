#include "runner/world/files/csv.h"

#include <string>
#include <string_view>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/world/files/load_save.h"

namespace {

// Records end at "\r\n", "\n\r", "\n" or "\r"; a last record without an
// end counts. A line end inside a quoted field belongs to the field (a
// spreadsheet's multi-line cell), so the quoting rules of SplitFields are
// followed here too: a quote at a field's start opens it, "" stays inside,
// a quote before a comma or a line end closes it.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  size_t i = 0;
  bool quoted = false;
  bool atFieldStart = true;
  auto isLineEnd = [&](size_t at) { return at < text.size() && (text[at] == '\r' || text[at] == '\n'); };
  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          i += 2;
          continue;
        }
        if (i + 1 == text.size() || text[i + 1] == ',' || isLineEnd(i + 1)) quoted = false;
      }
      ++i;
      continue;
    }
    if (c != '\r' && c != '\n') {
      if (atFieldStart && c == '"') quoted = true;
      atFieldStart = c == ',';
      ++i;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    char pair = c == '\r' ? '\n' : '\r';
    i += (i + 1 < text.size() && text[i + 1] == pair) ? 2 : 1;
    start = i;
    atFieldStart = true;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The fields of one line: a field that starts with a double quote is quoted
// up to a quote followed by a comma or the line end; "" inside it is one
// quote; a stray quote is dropped.
std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  std::string field;
  size_t i = 0;
  bool quoted = false;
  bool atFieldStart = true;
  while (i < line.size()) {
    char c = line[i];
    if (atFieldStart) {
      atFieldStart = false;
      if (c == '"') {
        quoted = true;
        ++i;
        continue;
      }
    }
    if (quoted) {
      if (c == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        if (i + 1 == line.size() || line[i + 1] == ',') quoted = false;
        ++i;
        continue;
      }
      field += c;
      ++i;
      continue;
    }
    if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
      atFieldStart = true;
    } else if (c != '"') {
      field += c;
    }
    ++i;
  }
  fields.push_back(std::move(field));
  return fields;
}

}  // namespace

int32_t Command_LoadCsv(const char* name) {
  int32_t size = 0;
  uint8_t* block = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size) : LoadSave_ReadBundleFile(name, &size);
  if (block == nullptr) return -1;
  if (size <= 0) {
    MemoryManager::Free(block);
    return -1;
  }
  std::string_view text(reinterpret_cast<const char*>(block), static_cast<size_t>(size));
  std::vector<std::string_view> lines = SplitLines(text);
  int64_t columns = lines.empty() ? 1 : static_cast<int64_t>(SplitFields(lines[0]).size());
  int64_t rows = static_cast<int64_t>(lines.size());
  if (rows == 0 || columns * rows > CSV_MAX_CELLS) {
    if (rows > 0) DebugConsole().Output("load_csv: %s is too large for a grid\n", name);
    MemoryManager::Free(block);
    return -1;
  }
  DsMutex_Lock();
  int32_t index = DsGrid_Create(static_cast<int32_t>(columns), static_cast<int32_t>(rows));
  CDS_Grid* grid = Ds_Tables().grids.Get(index);
  if (grid == nullptr) {
    DsMutex_Unlock();
    MemoryManager::Free(block);
    return -1;
  }
  for (int64_t y = 0; y < rows; ++y) {
    std::vector<std::string> fields = SplitFields(lines[static_cast<size_t>(y)]);
    for (size_t x = 0; x < fields.size() && static_cast<int64_t>(x) < columns; ++x) {
      RValue* cell = grid->Cell(static_cast<int32_t>(x), static_cast<int32_t>(y));
      if (cell != nullptr) RValue_AssignString(cell, fields[x].c_str());
    }
  }
  DsMutex_Unlock();
  MemoryManager::Free(block);
  return index;
}
