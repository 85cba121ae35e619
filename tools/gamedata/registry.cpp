// Reading and checking the content registry's tables, and writing the index
// header from them.
#include "gamedata/registry.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "runner/world/events/event_types.h"

namespace gamedata {
namespace {

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

bool ParseInt(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// A C++ identifier, as every name becomes a constant of the index header.
bool IsIdentifier(const std::string& name) {
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

// "Step_2": a known event word and a subtype number.
bool IsEventWord(const std::string& text) {
  const size_t cut = text.rfind('_');
  if (cut == std::string::npos) return false;
  int32_t subtype = 0;
  if (!ParseInt(text.substr(cut + 1), &subtype) || subtype < 0) return false;
  const std::string word = text.substr(0, cut);
  for (int32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
    if (word == Event_Word(type)) return true;
  }
  return false;
}

struct Reader {
  std::string file;
  std::string* error;
  bool Fail(int line, const std::string& what) {
    *error = file + ":" + std::to_string(line) + ": " + what;
    return false;
  }
};

// Data rows: comments (#) and blank lines skipped, the heading row checked.
template <typename Row>
bool ReadRows(Reader& r, const std::string& text, const std::vector<std::string>& heading, Row&& row) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool headed = false;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = Split(line, '\t');
    if (!headed) {
      if (fields != heading) return r.Fail(number, "the heading row is not the expected columns");
      headed = true;
      continue;
    }
    if (fields.size() != heading.size())
      return r.Fail(number, "expected " + std::to_string(heading.size()) + " columns, found " +
                                std::to_string(fields.size()));
    if (!row(number, fields)) return false;
  }
  if (!headed) return r.Fail(number, "no heading row");
  return true;
}

std::string Dash(const std::string& field) { return field == "-" ? std::string() : field; }

bool ParseYesNo(const std::string& text, bool* out) {
  if (text == "yes") *out = true;
  else if (text == "no") *out = false;
  else return false;
  return true;
}

bool ParseOptionalInt(const std::string& text, int32_t fallback, int32_t* out) {
  if (text == "-") {
    *out = fallback;
    return true;
  }
  return ParseInt(text, out);
}

// Rows of one kind sorted by index must be 0, 1, 2, ...
template <typename RowT>
bool Dense(Reader& r, std::vector<RowT>& rows, std::map<const RowT*, int>& lines, const char* what) {
  std::map<int32_t, RowT> byIndex;
  std::map<int32_t, int> lineOf;
  for (RowT& row : rows) {
    if (row.index < 0) return r.Fail(lines[&row], std::string("negative ") + what + " index");
    if (byIndex.count(row.index) != 0)
      return r.Fail(lines[&row], std::string(what) + " index " + std::to_string(row.index) + " is given twice");
    lineOf[row.index] = lines[&row];
    byIndex.emplace(row.index, row);
  }
  int32_t expected = 0;
  for (auto& [index, row] : byIndex) {
    if (index != expected)
      return r.Fail(lineOf[index], std::string(what) + " index " + std::to_string(expected) +
                                       " is missing: indices run from 0 without a gap");
    ++expected;
  }
  rows.clear();
  for (auto& [index, row] : byIndex) rows.push_back(row);
  return true;
}

}  // namespace

namespace {
struct KindNames {
  AssetKind kind;
  const char* word;
  const char* space;
  const char* count;
};
constexpr KindNames kKindNames[] = {
    {AssetKind::Room, "room", "room", "ROOM_COUNT"},
    {AssetKind::Sprite, "sprite", "spr", "SPRITE_COUNT"},
    {AssetKind::Sound, "sound", "snd", "SOUND_COUNT"},
    {AssetKind::Background, "background", "bg", "BACKGROUND_COUNT"},
    {AssetKind::Font, "font", "fnt", "FONT_COUNT"},
    {AssetKind::Path, "path", "path", "PATH_COUNT"},
    {AssetKind::Shader, "shader", "shd", "SHADER_COUNT"},
    {AssetKind::Timeline, "timeline", "tl", "TIMELINE_COUNT"},
    {AssetKind::Sequence, "sequence", "seq", "SEQUENCE_COUNT"},
    {AssetKind::AnimCurve, "animcurve", "curve", "ANIMCURVE_COUNT"},
};
static_assert(std::size(kKindNames) == std::size(kAssetKinds), "every kind has its words");

const KindNames& NamesOf(AssetKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

bool KindOfWord(const std::string& word, AssetKind* out) {
  for (const KindNames& k : kKindNames) {
    if (word == k.word) {
      *out = k.kind;
      return true;
    }
  }
  return false;
}
}  // namespace

const char* AssetKind_Word(AssetKind kind) { return NamesOf(kind).word; }
const char* AssetKind_Namespace(AssetKind kind) { return NamesOf(kind).space; }

std::vector<AssetRow>& Registry::Assets(AssetKind kind) {
  switch (kind) {
    case AssetKind::Room: return rooms;
    case AssetKind::Sprite: return sprites;
    case AssetKind::Sound: return sounds;
    case AssetKind::Background: return backgrounds;
    case AssetKind::Font: return fonts;
    case AssetKind::Path: return paths;
    case AssetKind::Shader: return shaders;
    case AssetKind::Timeline: return timelines;
    case AssetKind::Sequence: return sequences;
    case AssetKind::AnimCurve: return animcurves;
  }
  return rooms;
}

const std::vector<AssetRow>& Registry::Assets(AssetKind kind) const {
  return const_cast<Registry*>(this)->Assets(kind);
}

int32_t Registry::ObjectIndex(const std::string& name) const {
  for (const ObjectRow& row : objects) {
    if (row.name == name) return row.index;
  }
  return -1;
}

int32_t Registry::AssetIndex(AssetKind kind, const std::string& name) const {
  for (const AssetRow& row : Assets(kind)) {
    if (row.name == name) return row.index;
  }
  return -1;
}

bool Registry_Parse(const std::string& objectsText, const std::string& assetsText, Registry* out,
                    std::string* error) {
  Registry reg;
  std::set<std::string> names;  // one name space: asset_get_index finds any kind by name
  std::map<const ObjectRow*, int> objectLines;
  std::map<std::string, int> nameLines;

  Reader objects{"objects.tsv", error};
  std::vector<std::pair<ObjectRow, int>> objectRows;
  if (!ReadRows(objects, objectsText, {"index", "name", "parent", "persistent", "visible", "depth", "sprite", "events"},
                [&](int line, const std::vector<std::string>& f) {
                  ObjectRow row;
                  if (!ParseInt(f[0], &row.index)) return objects.Fail(line, "the index is not a number");
                  row.name = f[1];
                  if (!IsIdentifier(row.name)) return objects.Fail(line, "\"" + row.name + "\" is not a usable name");
                  if (!names.insert(row.name).second) return objects.Fail(line, "the name " + row.name + " is given twice");
                  nameLines[row.name] = line;
                  row.parent = Dash(f[2]);
                  if (!ParseYesNo(f[3], &row.persistent)) return objects.Fail(line, "persistent is not yes or no");
                  if (!ParseYesNo(f[4], &row.visible)) return objects.Fail(line, "visible is not yes or no");
                  if (!ParseInt(f[5], &row.depth)) return objects.Fail(line, "the depth is not a number");
                  row.sprite = Dash(f[6]);
                  if (f[7] != "-") row.events = Words(f[7]);
                  for (const std::string& e : row.events) {
                    if (!IsEventWord(e)) return objects.Fail(line, "\"" + e + "\" is not an event (Create_0, Step_2, ...)");
                  }
                  objectRows.emplace_back(row, line);
                  return true;
                }))
    return false;
  for (auto& [row, line] : objectRows) reg.objects.push_back(row);
  for (size_t i = 0; i < reg.objects.size(); ++i) objectLines[&reg.objects[i]] = objectRows[i].second;
  if (!Dense(objects, reg.objects, objectLines, "object")) return false;
  // The runner adds one internal object after the data file's, and the
  // start-up measures that one too.
  if (static_cast<int32_t>(reg.objects.size()) + 1 >= OBJECT_ID_CUSTOM_START)
    return objects.Fail(0, "the table holds " + std::to_string(reg.objects.size()) +
                               " objects; with the runner's own object after them they must stay below 800, "
                               "so at most 798 fit");

  Reader assets{"assets.tsv", error};
  std::vector<std::pair<AssetRow, int>> assetRows;
  if (!ReadRows(assets, assetsText,
                {"kind", "index", "name", "width", "height", "frames", "xorigin", "yorigin", "contents"},
                [&](int line, const std::vector<std::string>& f) {
                  AssetRow row;
                  if (!KindOfWord(f[0], &row.kind))
                    return assets.Fail(line, "\"" + f[0] + "\" is not a kind (room, sprite, sound, background, font, "
                                             "path, shader, timeline, sequence, animcurve)");
                  if (!ParseInt(f[1], &row.index)) return assets.Fail(line, "the index is not a number");
                  row.name = f[2];
                  if (!IsIdentifier(row.name)) return assets.Fail(line, "\"" + row.name + "\" is not a usable name");
                  if (!names.insert(row.name).second) return assets.Fail(line, "the name " + row.name + " is given twice");
                  if (!ParseOptionalInt(f[3], -1, &row.width) || !ParseOptionalInt(f[4], -1, &row.height))
                    return assets.Fail(line, "the size is not a number");
                  if ((row.width != -1 && row.width <= 0) || (row.height != -1 && row.height <= 0))
                    return assets.Fail(line, "the size must be positive");
                  if (!ParseOptionalInt(f[5], 1, &row.frames) || row.frames < 1)
                    return assets.Fail(line, "frames is not a count of 1 or more");
                  if (!ParseOptionalInt(f[6], 0, &row.xorigin) || !ParseOptionalInt(f[7], 0, &row.yorigin))
                    return assets.Fail(line, "the origin is not a number");
                  if (f[8] != "-") row.contents = Words(f[8]);
                  if (row.kind != AssetKind::Room && !row.contents.empty())
                    return assets.Fail(line, "only rooms have contents");
                  assetRows.emplace_back(row, line);
                  return true;
                }))
    return false;
  for (AssetKind kind : kAssetKinds) {
    std::vector<AssetRow> rows;
    std::vector<int> lines;
    for (auto& [row, line] : assetRows) {
      if (row.kind == kind) {
        rows.push_back(row);
        lines.push_back(line);
      }
    }
    std::map<const AssetRow*, int> lineOf;
    for (size_t i = 0; i < rows.size(); ++i) lineOf[&rows[i]] = lines[i];
    if (!Dense(assets, rows, lineOf, AssetKind_Word(kind))) return false;
    reg.Assets(kind) = rows;
  }

  // Cross references.
  for (const ObjectRow& row : reg.objects) {
    const int line = nameLines[row.name];
    if (!row.parent.empty() && reg.ObjectIndex(row.parent) < 0)
      return objects.Fail(line, "the parent " + row.parent + " is not an object of the table");
    if (!row.sprite.empty() && reg.AssetIndex(AssetKind::Sprite, row.sprite) < 0)
      return objects.Fail(line, "the sprite " + row.sprite + " is not a sprite of the table");
    // A parent chain longer than the table has a cycle.
    const ObjectRow* at = &row;
    for (size_t steps = 0; !at->parent.empty(); ++steps) {
      if (steps > reg.objects.size()) return objects.Fail(line, row.name + " is its own ancestor");
      at = &reg.objects[static_cast<size_t>(reg.ObjectIndex(at->parent))];
    }
  }
  for (const AssetRow& room : reg.rooms) {
    for (const std::string& placed : room.contents) {
      if (reg.ObjectIndex(placed) < 0)
        return assets.Fail(0, "room " + room.name + " places " + placed + ", which is not an object of the table");
      // Parent objects only lend their events and ancestry; none is ever placed.
      if (placed[0] == 'p')
        return assets.Fail(0, "room " + room.name + " places the parent object " + placed);
    }
  }
  *out = std::move(reg);
  return true;
}

bool Registry_Load(const std::string& folder, Registry* out, std::string* error) {
  auto read = [&](const std::string& name, std::string* text) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    if (!in) {
      *error = folder + "/" + name + ": cannot be read";
      return false;
    }
    std::stringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
  };
  std::string objects, assets;
  if (!read("objects.tsv", &objects) || !read("assets.tsv", &assets)) return false;
  return Registry_Parse(objects, assets, out, error);
}

std::string Registry_IndexHeader(const Registry& registry) {
  std::ostringstream h;
  h << "// The game's object and asset indices, made from the content registry\n"
       "// (src/game/registry/) at build time. Code names objects and assets by these\n"
       "// constants, never by number.\n"
       "#pragma once\n\n#include <cstdint>\n\nnamespace game {\n";
  h << "namespace obj {\n";
  for (const ObjectRow& row : registry.objects)
    h << "inline constexpr int32_t " << row.name << " = " << row.index << ";\n";
  h << "}  // namespace obj\n";
  for (AssetKind kind : kAssetKinds) {
    const char* space = AssetKind_Namespace(kind);
    h << "namespace " << space << " {\n";
    for (const AssetRow& row : registry.Assets(kind))
      h << "inline constexpr int32_t " << row.name << " = " << row.index << ";\n";
    h << "}  // namespace " << space << "\n";
  }
  h << "inline constexpr int32_t OBJECT_COUNT = " << registry.objects.size() << ";\n";
  for (AssetKind kind : kAssetKinds)
    h << "inline constexpr int32_t " << NamesOf(kind).count << " = " << registry.Assets(kind).size() << ";\n";
  h << "}  // namespace game\n";
  return h.str();
}

}  // namespace gamedata
