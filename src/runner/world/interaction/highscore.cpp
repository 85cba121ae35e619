#include "runner/world/interaction/highscore.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "runner/core/memory.h"
#include "runner/world/files/load_save.h"

namespace {

struct Entry {
  std::optional<std::string> name;  // none: the place was stored without a name
  int32_t score = 0;
};

struct Table {
  std::array<Entry, HIGHSCORE_PLACES> places;
  bool changed = false;
  Table() {
    for (Entry& e : places) e.name = std::string(kHighscoreDefaultName);
  }
};

Table g_table;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void Highscore_Clear() {
  for (Entry& e : g_table.places) {
    e.name = std::string(kHighscoreDefaultName);
    e.score = 0;
  }
}

void HighScore_Insert(const char* name, int32_t score) {
  auto& places = g_table.places;
  for (int32_t i = 0; i < HIGHSCORE_PLACES; ++i) {
    if (places[static_cast<size_t>(i)].score >= score) continue;
    for (int32_t j = HIGHSCORE_PLACES - 1; j > i; --j) places[static_cast<size_t>(j)] = places[static_cast<size_t>(j - 1)];
    places[static_cast<size_t>(i)] = Entry{std::string(name != nullptr ? name : ""), score};
    g_table.changed = true;
    return;
  }
}

const char* Highscore_GetName(int32_t place) {
  if (place < 1 || place > HIGHSCORE_PLACES) return nullptr;
  const Entry& e = g_table.places[static_cast<size_t>(place - 1)];
  return e.name ? e.name->c_str() : nullptr;
}

int32_t Highscore_GetValue(int32_t place) {
  if (place < 1 || place > HIGHSCORE_PLACES) return 0;
  return g_table.places[static_cast<size_t>(place - 1)].score;
}

bool Highscore_Changed() { return g_table.changed; }

std::vector<uint8_t> Highscore_ToBytes() {
  std::vector<uint8_t> out = {'H', 'I', 'S', 'C'};
  PutU32(out, 0);  // the total size, filled in below
  for (const Entry& e : g_table.places) {
    if (!e.name) {
      PutU32(out, 0);
      PutU32(out, 0);
      continue;
    }
    const std::string& name = *e.name;
    PutU32(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    while (out.size() % 4 != 0) out.push_back(0xF0);  // the header is 8 bytes, so this pads the name
    PutU32(out, static_cast<uint32_t>(e.score));
  }
  const uint32_t total = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (8 * i));
  return out;
}

void Highscore_FromBytes(const uint8_t* data, size_t size) {
  g_table.changed = false;
  if (data == nullptr || size < 8 || std::memcmp(data, "HISC", 4) != 0 || GetU32(data + 4) > size) return;
  size_t at = 8;
  for (Entry& e : g_table.places) {
    if (size - at < 4) return;
    const int32_t length = static_cast<int32_t>(GetU32(data + at));
    if (length < 0 || length > HIGHSCORE_MAX_NAME) return;
    const size_t padded = (static_cast<size_t>(length) + 3) & ~size_t{3};
    if (size - at - 4 < padded + 4) return;  // the record runs past the data
    at += 4;
    if (length > 0)
      e.name = std::string(reinterpret_cast<const char*>(data + at), static_cast<size_t>(length));
    else
      e.name.reset();
    at += padded;
    e.score = static_cast<int32_t>(GetU32(data + at));
    at += 4;
  }
}

void Highscore_Load() {
  int32_t size = 0;
  uint8_t* data = LoadSave_ReadSaveFile(kHighscoreFileName, &size);
  if (data == nullptr) {
    g_table.changed = false;
    return;
  }
  Highscore_FromBytes(data, static_cast<size_t>(size));
  MemoryManager::Free(data);
}

void HighScore_Save() {
  if (!g_table.changed) return;
  const std::vector<uint8_t> bytes = Highscore_ToBytes();
  LoadSave_WriteSaveFile(kHighscoreFileName, bytes.data(), bytes.size());
  g_table.changed = false;
}

void Highscore_Reset() { g_table = Table{}; }
