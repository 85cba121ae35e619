// Line tables, the instruction dump, the code words the debugger may patch
// and the code-data reply.
#include "runner/net/debugger_code.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "runner/core/console.h"
#include "runner/core/crc32.h"
#include "runner/net/debugger_packet.h"
#include "runner/script/breakpoints.h"
#include "runner/script/builtins.h"
#include "runner/script/code.h"
#include "runner/script/event_context.h"
#include "runner/script/script.h"
#include "runner/script/variable_names.h"
#include "runner/script/world_seam.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/event_types.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/room.h"

namespace {

// --- Source line tables ---

struct LineMark {
  int32_t position;  // characters
  int32_t line;
  int32_t name;  // index into names, -1 none
};

struct SourceLines {
  size_t textBytes = 0;
  uint32_t crc = 0;  // a text freed and another made at its address must not reuse the table
  int32_t characters = 0;
  std::vector<LineMark> marks;
  std::vector<std::string> names;
};

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Reads "#line NAME N" at p (just after a newline): the name and N.
bool ReadLineDirective(const char* p, std::string* name, int32_t* number) {
  if (std::strncmp(p, "#line ", 6) != 0) return false;
  p += 6;
  const char* start = p;
  while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
  *name = std::string(start, p);
  while (*p == ' ' || *p == '\t') ++p;
  long n = 0;
  bool digits = false;
  while (*p >= '0' && *p <= '9' && n < 100000000) {
    n = n * 10 + (*p++ - '0');
    digits = true;
  }
  *number = digits ? static_cast<int32_t>(n) : 1;
  return true;
}

void BuildLines(const char* text, SourceLines* out) {
  out->marks.clear();
  out->names.clear();
  out->marks.push_back({0, 1, -1});
  int32_t line = 1;
  int32_t name = -1;
  int32_t position = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (IsContinuation(static_cast<unsigned char>(*p))) continue;
    if (*p == '\n') {
      out->marks.push_back({position, line + 1, name});
      ++line;
      // A directive renumbers the lines after its own.
      std::string directiveName;
      int32_t number = 0;
      if (ReadLineDirective(p + 1, &directiveName, &number)) {
        out->names.push_back(directiveName);
        name = static_cast<int32_t>(out->names.size()) - 1;
        line = number - 1;
      }
    }
    ++position;
  }
  out->characters = position;
  out->marks.push_back({position, line, -1});
}

std::unordered_map<const char*, SourceLines>& LineCache() {
  static std::unordered_map<const char*, SourceLines> cache;
  return cache;
}

const SourceLines& LinesOf(const char* text) {
  SourceLines& lines = LineCache()[text];
  const size_t bytes = std::strlen(text);
  const uint32_t crc = Crc32_Compute(text, static_cast<ptrdiff_t>(bytes));
  if (lines.marks.empty() || lines.textBytes != bytes || lines.crc != crc) {
    lines.textBytes = bytes;
    lines.crc = crc;
    BuildLines(text, &lines);
  }
  return lines;
}

char g_sourceLine[256];

// --- Code words ---

// Words that were written (the rest read as 0), by address.
std::unordered_map<uint64_t, uint32_t> g_words;
int32_t g_codeCount = 0;
std::unordered_map<const CCode*, int32_t> g_codePositions;
// The first code position of each compiled function, and every position of
// each function name (one function may back several code objects).
std::unordered_map<const ScriptTableEntry*, int32_t> g_entryPositions;
std::unordered_map<std::string, std::vector<int32_t>> g_namePositions;

int32_t PositionOfCode(const CCode* code) {
  if (code == nullptr) return -1;
  auto it = g_codePositions.find(code);
  return it == g_codePositions.end() ? -1 : it->second;
}

int32_t PositionOfEntry(const ScriptTableEntry* entry) {
  if (entry == nullptr) return -1;
  auto it = g_entryPositions.find(entry);
  return it == g_entryPositions.end() ? -1 : it->second;
}

void WriteCodeRef(DebugReply& reply, const CCode* code) {
  const int32_t position = PositionOfCode(code);
  reply.U32(static_cast<uint32_t>(position));
  reply.U64(DebugCode_WordAddress(position));
}

// --- The instruction dump ---

const char* OpcodeName(uint32_t opcode, int16_t operand) {
  switch (opcode) {
    case 0x05: return "popv";
    case 0x07: return "conv";
    case 0x08: return "mul";
    case 0x09: return "div";
    case 0x0A: return "rem";
    case 0x0B: return "mod";
    case 0x0C: return "add";
    case 0x0D: return "sub";
    case 0x0E: return "and";
    case 0x0F: return "or";
    case 0x10: return "xor";
    case 0x11: return "neg";
    case 0x12: return "not";
    case 0x13: return "shl";
    case 0x14: return "shr";
    case 0x15: return "set";
    case 0x45: return "pop";
    case 0x80: return "pushv";
    case 0x84: return "push.i";
    case 0x86: return "dup";
    case 0x99: return "call";
    case 0x9C: return "ret";
    case 0x9D: return "exit";
    case 0x9E: return "popz";
    case 0xB6: return "b";
    case 0xB7: return "bt";
    case 0xB8: return "bf";
    case 0xBA: return "pushenv";
    case 0xBB: return "popenv";
    case 0xC0: return "push";
    case 0xC1: return "push.l";
    case 0xC2: return "push.g";
    case 0xC3: return "push.b";
    case 0xD9: return "call";
    case 0xFF:
      switch (operand) {
        case -9: return "restorearef";
        case -8: return "savearef";
        case -7: return "setstatic";
        case -6: return "isstaticok";
        case -5: return "setowner";
        case -4: return "pushac";
        case -3: return "popaf";
        case -2: return "pushaf";
        case -1: return "chkindex";
        default: return "break";
      }
    default: return "unknown";
  }
}

const char* TypeSuffix(uint32_t code) {
  static const char* const kSuffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                            ".~", ".u", "",   "",   "",   "",   "",   ".e"};
  return kSuffixes[code & 0xF];
}

void PadTo(std::string& line, size_t column) {
  if (line.size() < column) line.append(column - line.size(), ' ');
}

template <typename T>
T ReadAt(const uint8_t* code, uint32_t at) {
  T v;
  std::memcpy(&v, code + at, sizeof v);
  return v;
}

void AppendOperand(std::string& line, uint32_t opcode, uint32_t lowType, int16_t operand, const uint8_t* extra) {
  char text[512];
  text[0] = '\0';
  switch (lowType) {
    case 0: std::snprintf(text, sizeof text, "%f", ReadAt<double>(extra, 0)); break;
    case 1: std::snprintf(text, sizeof text, "%f", static_cast<double>(ReadAt<float>(extra, 0))); break;
    case 2: {
      const int32_t v = ReadAt<int32_t>(extra, 0);
      const char* name = nullptr;
      if (opcode == 0xD9 && v >= 0 && v < 100000 && v < Builtin_Count()) Builtin_GetEntry(v, &name, nullptr, nullptr);
      if (name != nullptr)
        std::snprintf(text, sizeof text, "%s", name);
      else
        std::snprintf(text, sizeof text, "%d", v);
      break;
    }
    case 3: std::snprintf(text, sizeof text, "%lld", static_cast<long long>(ReadAt<int64_t>(extra, 0))); break;
    case 4: std::snprintf(text, sizeof text, "%s", ReadAt<int32_t>(extra, 0) == 1 ? "true" : "false"); break;
    case 5: {
      const uint32_t v = ReadAt<uint32_t>(extra, 0);
      const char* name = (v & (1u << 29)) != 0 ? Variable_GetName(static_cast<int32_t>(v & 0x7FFFFFF)) : nullptr;
      std::snprintf(text, sizeof text, "$%s$", name != nullptr ? name : "unknown");
      break;
    }
    case 6: {
      const char* s = GameFile_String(ReadAt<int32_t>(extra, 0));
      std::snprintf(text, sizeof text, "\"%s\"", s != nullptr ? s : "");
      break;
    }
    case 7: std::snprintf(text, sizeof text, "\"#%d\"", operand); break;  // a watch's own constant
    case 15: std::snprintf(text, sizeof text, "%d", operand); break;
    default: break;
  }
  line += text;
}

}  // namespace

// --- Line tables ---

const DebugLineEntry* Debug_FindLineInfo(const DebugLineEntry* table, uint32_t sizeBytes, uint32_t offset) {
  if (table == nullptr) return nullptr;
  const DebugLineEntry* found = nullptr;
  for (uint32_t i = 0; i < sizeBytes / 8; ++i) {
    if (table[i].codeOffset > offset) break;
    found = &table[i];
  }
  return found;
}

int32_t Debug_GetLineForPosition(const DebugLineEntry* entry, const char* text, std::string* sourceName) {
  if (entry == nullptr || text == nullptr) return -1;
  const SourceLines& lines = LinesOf(text);
  const int64_t p = entry->sourcePosition;
  // The mark whose range [position, next position) holds p.
  auto next = std::upper_bound(lines.marks.begin(), lines.marks.end(), p,
                               [](int64_t v, const LineMark& m) { return v < m.position; });
  if (next == lines.marks.begin() || next == lines.marks.end()) return -1;
  const LineMark& mark = *(next - 1);
  if (sourceName != nullptr) *sourceName = mark.name >= 0 ? lines.names[mark.name] : std::string();
  return mark.line;
}

const char* Debug_GetSourceLine(const DebugLineEntry* entry, const char* text) {
  if (entry == nullptr || text == nullptr) return "<unknown source line>";
  const SourceLines& lines = LinesOf(text);
  const int32_t last = lines.characters - 1;
  const int32_t limit = std::min<int64_t>(entry->sourcePosition, last) < 0
                            ? 0
                            : static_cast<int32_t>(std::min<int64_t>(entry->sourcePosition, last));
  const char* lineStart = text;
  int32_t characters = 0;
  const char* p = text;
  for (; *p != '\0' && characters < limit; ++p) {
    if (IsContinuation(static_cast<unsigned char>(*p))) continue;
    ++characters;
    if (*p == '\n') lineStart = p + 1;
  }
  size_t n = 0;
  while (lineStart[n] != '\0' && lineStart[n] != '\n' && n < sizeof g_sourceLine - 1) ++n;
  std::memcpy(g_sourceLine, lineStart, n);
  g_sourceLine[n] = '\0';
  return g_sourceLine;
}

int32_t GameData_TypeSize(uint32_t typeCode) {
  switch (typeCode & 0xF) {
    case 0:
    case 3: return 8;
    case 1:
    case 2:
    case 4:
    case 5:
    case 6: return 4;
    default: return 0;
  }
}

// --- The instruction dump ---

uint32_t Debug_DumpInstruction(const uint8_t* code, uint32_t size, uint32_t offset, tagIConsole& console) {
  if (offset >= size || size - offset < 4) return size;
  const uint32_t word = ReadAt<uint32_t>(code, offset);
  const uint32_t opcode = word >> 24;
  const uint32_t types = (word >> 16) & 0xFF;
  const uint32_t lowType = types & 0xF;
  const auto operand = static_cast<int16_t>(word & 0xFFFF);
  const uint32_t extraSize = (opcode & 0x40) != 0 ? static_cast<uint32_t>(GameData_TypeSize(lowType)) : 0;
  const bool complete = extraSize <= size - offset - 4;
  const uint32_t shown = complete ? 4 + extraSize : size - offset;

  char piece[64];
  std::snprintf(piece, sizeof piece, "[%08x] %08x : ",
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code + offset)), offset);
  std::string line = piece;
  for (uint32_t i = 0; i < shown; ++i) {
    std::snprintf(piece, sizeof piece, "%02x", code[offset + i]);
    line += piece;
  }
  PadTo(line, 36);
  line += OpcodeName(opcode, operand);
  if ((opcode & 0xA0) == 0x80) {
    line += TypeSuffix(lowType);
  } else if ((opcode & 0xA0) == 0) {
    line += TypeSuffix(lowType);
    line += TypeSuffix(types >> 4);
  }
  PadTo(line, 46);
  if (opcode == 0x84) {
    std::snprintf(piece, sizeof piece, "%d", operand);
    line += piece;
  } else if ((opcode & 0x40) != 0) {
    if (complete) AppendOperand(line, opcode, lowType, operand, code + offset + 4);
  } else if ((opcode & 0x20) != 0) {
    // A signed 23-bit count of words from this instruction.
    int32_t delta = static_cast<int32_t>(word & 0x7FFFFF);
    if ((delta & 0x400000) != 0) delta -= 0x800000;
    std::snprintf(piece, sizeof piece, "0x%08x", static_cast<uint32_t>(static_cast<int64_t>(offset) + 4LL * delta));
    line += piece;
  }
  console.Output("%s\n", line.c_str());
  return complete ? offset + 4 + extraSize : size;
}

void Debug_DumpCode(const char* name, const uint8_t* code, uint32_t size, tagIConsole& console) {
  console.Output("Code %s (%u bytes)\n", name != nullptr ? name : "<null>", size);
  for (uint32_t at = 0; at < size;) at = Debug_DumpInstruction(code, size, at, console);
}

// --- Code words ---

void DebugCode_RebuildWords() {
  // Breakpoints name words of the old table: forget them before it goes.
  Breakpoints_Reset();
  g_codeCount = std::max(0, Code_Count());
  g_words.clear();
  g_codePositions.clear();
  g_entryPositions.clear();
  g_namePositions.clear();
  for (int32_t i = 0; i < g_codeCount; ++i) {
    const CCode* code = Code_ByIndex(i);
    if (code == nullptr) continue;
    g_codePositions.emplace(code, i);
    if (code->entry != nullptr) {
      g_entryPositions.emplace(code->entry, i);
      if (code->entry->name != nullptr) g_namePositions[code->entry->name].push_back(i);
    }
  }
}

uint64_t DebugCode_LineAddress(int32_t position, int32_t line) {
  if (position < 0 || position >= g_codeCount || line < 0 || line >= kDebugCodeLines) return 0;
  return kDebugCodeBase + (static_cast<uint64_t>(position) * kDebugCodeLines + static_cast<uint64_t>(line)) * 4;
}

uint64_t DebugCode_WordAddress(int32_t position) { return DebugCode_LineAddress(position, 0); }

bool DebugCode_Locate(uint64_t address, int32_t* position, int32_t* line) {
  if (address < kDebugCodeBase || (address - kDebugCodeBase) % 4 != 0) return false;
  const uint64_t word = (address - kDebugCodeBase) / 4;
  if (word / kDebugCodeLines >= static_cast<uint64_t>(g_codeCount)) return false;
  if (position != nullptr) *position = static_cast<int32_t>(word / kDebugCodeLines);
  if (line != nullptr) *line = static_cast<int32_t>(word % kDebugCodeLines);
  return true;
}

int32_t DebugCode_PositionOf(uint64_t address) {
  int32_t position = -1;
  return DebugCode_Locate(address, &position, nullptr) ? position : -1;
}

uint32_t* DebugCode_FindWord(uint64_t address) {
  if (!DebugCode_Locate(address, nullptr, nullptr)) return nullptr;
  return &g_words[address];  // node-based: the pointer stays valid as words are added
}

uint32_t DebugCode_ReadWord(int32_t position, int32_t line) {
  const uint64_t address = DebugCode_LineAddress(position, line);
  if (address == 0) return 0;
  auto it = g_words.find(address);
  return it == g_words.end() ? 0 : it->second;
}

const std::vector<int32_t>* DebugCode_PositionsOfFunction(const char* name) {
  if (name == nullptr) return nullptr;
  auto it = g_namePositions.find(name);
  return it == g_namePositions.end() ? nullptr : &it->second;
}

int32_t DebugCode_WordCount() { return g_codeCount; }

// --- The code-data reply ---

void Debug_WriteCodeData(DebugReply& reply) {
  DebugCode_RebuildWords();
  reply.U32(0x5645525F);  // VER_
  reply.U32(17);
  reply.U32(0);

  reply.U32(0x434F4445);  // CODE
  const int32_t codeCount = DebugCode_WordCount();
  size_t at = reply.Position();
  reply.U32(0);
  uint32_t listed = 0;
  for (int32_t i = 0; i < codeCount; ++i) {
    const CCode* code = Code_ByIndex(i);
    if (code == nullptr) continue;
    reply.U32(static_cast<uint32_t>(i));
    reply.String(code->name);
    ++listed;
  }
  reply.PatchU32(at, listed);
  DebugConsole().Output("%d code buffers added (%d)\n", static_cast<int32_t>(listed),
                        static_cast<int32_t>(reply.Position()));

  reply.U32(0x4F424A5F);  // OBJ_
  at = reply.Position();
  reply.U32(0);
  uint32_t objects = 0;
  for (int32_t index = 0; index < Object_Count(); ++index) {
    CObject* object = Object_Get(index);
    if (object == nullptr) continue;
    ++objects;
    reply.U32(static_cast<uint32_t>(index));
    reply.U32(object->flags);
    reply.S32(object->spriteIndex);
    reply.S32(object->parentIndex);
    reply.S32(object->maskIndex);
    reply.F32(object->depth);
    reply.String(object->name);
    // Events grouped by type, in subtype order (the event map's own order is
    // its hash order).
    std::vector<std::pair<int32_t, const CEvent*>> byType[EVENT_TYPE_COUNT];
    if (object->data != nullptr) {
      const EventMap& events = object->data->events;
      for (int32_t s = 0; s < events.Capacity(); ++s) {
        const EventMap::Entry& e = events.Slot(s);
        if (e.hash == 0 || e.event == nullptr) continue;
        const int32_t type = EventKey_Type(e.key);
        if (type < 0 || type >= EVENT_TYPE_COUNT) continue;
        byType[type].emplace_back(static_cast<int32_t>(static_cast<uint32_t>(e.key)), e.event);
      }
    }
    for (auto& list : byType) {
      std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      reply.U32(static_cast<uint32_t>(list.size()));
      for (const auto& [subtype, event] : list) {
        reply.S32(subtype);
        WriteCodeRef(reply, event->code);
        reply.String(event->code != nullptr ? event->code->name : nullptr);
      }
    }
  }
  reply.PatchU32(at, objects);

  reply.U32(0x53435254);  // SCRT
  at = reply.Position();
  reply.U32(0);
  uint32_t scripts = 0;
  for (int32_t i = 0; i < Script_Count(); ++i) {
    const CScript* script = Script_ByIndex(i);
    if (script == nullptr) continue;
    ++scripts;
    // The code object that runs the script's function, not its place in
    // the script table.
    const int32_t position = PositionOfEntry(script->entry);
    if (position < 0) {
      reply.U32(0xFFFFFFFFu);
    } else {
      reply.U32(static_cast<uint32_t>(position));
      reply.U64(DebugCode_WordAddress(position));
      reply.U64(DebugCode_WordAddress(position) + 4ull * kDebugCodeLines);
    }
    reply.String(script->name);
  }
  reply.PatchU32(at, scripts);

  reply.U32(0x46554E43);  // FUNC
  const int32_t builtins = Builtin_Count();
  reply.U32(static_cast<uint32_t>(builtins));
  for (int32_t i = 0; i < builtins; ++i) {
    const char* name = nullptr;
    Builtin_GetEntry(i, &name, nullptr, nullptr);
    reply.String(name);
  }
  at = reply.Position();
  reply.S32(0);
  int32_t named = 0;
  for (int32_t i = 0; i < Script_Count(); ++i) {
    const CScript* script = Script_ByIndex(i);
    if (script == nullptr || script->name == nullptr || script->name[0] == '\0') continue;
    reply.S32(100000 + i);
    reply.String(script->name);
    ++named;
  }
  reply.PatchU32(at, static_cast<uint32_t>(named));

  reply.U32(0x43434F44);  // CCOD
  const int32_t rooms = Room_Count();
  reply.U32(static_cast<uint32_t>(std::max(0, rooms)));
  for (int32_t i = 0; i < rooms; ++i) {
    CRoom* room = Room_Get(i);
    reply.String(room != nullptr ? room->name : nullptr);
    if (room == nullptr || room->creationCode == nullptr) {
      reply.U32(0xFFFFFFFFu);
    } else {
      WriteCodeRef(reply, room->creationCode);
    }
    at = reply.Position();
    reply.U32(0);
    uint32_t creations = 0;
    if (room != nullptr && room->roomData != nullptr) {
      for (const RoomInstanceEntry& placed : room->roomData->instances) {
        const CCode* code = Code_ByIndex(placed.creationCode);
        if (code == nullptr) continue;
        reply.U32(static_cast<uint32_t>(placed.creationCode));
        reply.U64(DebugCode_WordAddress(placed.creationCode));
        reply.String(code->name);
        reply.U32(static_cast<uint32_t>(placed.id));
        ++creations;
      }
    }
    reply.PatchU32(at, creations);
  }

  // Time lines, through the time-line code's hooks (none installed: no
  // time lines).
  reply.U32(0x544D4C4E);  // TMLN
  const TimelineHooks& timelines = Event_TimelineHooks();
  const int32_t timelineCount =
      timelines.count != nullptr && timelines.moment != nullptr ? std::max(0, timelines.count()) : 0;
  reply.U32(static_cast<uint32_t>(timelineCount));
  for (int32_t t = 0; t < timelineCount; ++t) {
    reply.String(TimeLine_GetName(t));
    at = reply.Position();
    reply.U32(0);
    uint32_t moments = 0;
    uintptr_t value = 0;
    int32_t time = 0;
    for (int32_t m = 0; m < kDebugTimelineMomentLimit && timelines.moment(t, m, &value, &time); ++m) {
      // Bit 0: a script by index; otherwise the moment's event.
      int32_t position = -1;
      if ((value & 1u) != 0) {
        const CScript* script = Script_ByIndex(static_cast<int32_t>(value >> 1));
        position = script != nullptr ? PositionOfEntry(script->entry) : -1;
      } else if (value != 0) {
        position = PositionOfCode(reinterpret_cast<const CEvent*>(value)->code);
      }
      reply.S32(time);
      reply.U32(static_cast<uint32_t>(position));
      reply.U64(DebugCode_WordAddress(position));
      ++moments;
    }
    reply.PatchU32(at, moments);
  }
}
