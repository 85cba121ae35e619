// The reference chunks: VARI and FUNC bind names and patch every use of a
// name in the code, and CODE normalises the instruction words of older
// formats.
//
// A use chain is a linked list through the code: the first use's offset is
// in the entry and every use holds the distance to the next. A file controls
// both, so each chain is checked whole before anything is patched: every use
// lies inside the CODE chunk, every step goes forward (a chain cannot loop),
// and no two uses - of one chain or of two - share a byte of the code (which
// also bounds the whole walk by the size of the code).
#include <cstring>
#include <vector>

#include "runner/script/builtins.h"
#include "runner/script/variable_names.h"
#include "runner/world/datafile/game_file_format.h"
#include "runner/world/datafile/game_file_internal.h"

namespace gamefile_detail {

namespace {

struct RefEntry {
  const char* name;
  uint32_t useCount;
  uint32_t firstUse;
  size_t firstWord;  // index of its first word in the collected words
};

// The distance field of a use word: all 32 bits of a function use, the low
// 28 (29 in older formats) sign-extended bits of a variable use.
int32_t DistanceOf(uint32_t word, uint32_t bits) {
  if (bits >= 32) return static_cast<int32_t>(word);
  const uint32_t shift = 32 - bits;
  return static_cast<int32_t>(word << shift) >> shift;
}

// Walks one chain without changing anything, appending the offsets of the
// words it would patch.
GameFileStatus CheckChain(LoaderState& s, const char* what, const char* name, uint32_t useCount, uint32_t firstUse,
                          uint32_t operandDelta, uint32_t distanceBits, std::vector<uint32_t>* words) {
  if (useCount == 0) return GAMEFILE_OK;
  const uint32_t start = s.codeStart;
  const uint32_t end = s.codeEnd;
  if (end == start)
    return Fail(GAMEFILE_DAMAGED, "Damaged game data file: %s %s has %u uses but the file has no code", what, name,
                useCount);
  if (useCount > (end - start) / 4)
    return Fail(GAMEFILE_DAMAGED, "Damaged game data file: %s %s has %u uses, more than its code can hold", what, name,
                useCount);
  uint32_t pos = firstUse;
  for (uint32_t k = 0; k < useCount; ++k) {
    if (pos < start || pos > end || operandDelta > end - pos || 4 > end - pos - operandDelta)
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: use %u of %s %s (at %u) lies outside the code", k, what,
                  name, pos);
    const uint32_t word = pos + operandDelta;
    for (uint32_t b = 0; b < 4; ++b) {
      const size_t bit = word - start + b;
      if (s.patched[bit])
        return Fail(GAMEFILE_DAMAGED, "Damaged game data file: use %u of %s %s (at %u) overlaps another use", k, what,
                    name, pos);
      s.patched[bit] = true;
    }
    words->push_back(word);
    if (k + 1 == useCount) break;
    uint32_t value = 0;
    s.cursor.U32(word, &value);
    const int32_t distance = DistanceOf(value, distanceBits);
    if (distance <= 0)
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the use chain of %s %s does not go forward at use %u", what,
                  name, k);
    if (static_cast<uint32_t>(distance) > end - pos)
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the use chain of %s %s leaves the code at use %u", what,
                  name, k);
    pos += static_cast<uint32_t>(distance);
  }
  return GAMEFILE_OK;
}

void WriteWord(LoaderState& s, uint32_t offset, uint32_t value) { std::memcpy(s.image.data() + offset, &value, 4); }

uint32_t ReadWord(const LoaderState& s, uint32_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, s.image.data() + offset, 4);
  return value;
}

}  // namespace

// --- VARI ----------------------------------------------------------------------------------------

GameFileStatus VARI_Load(const GameFileChunk& chunk) {
  LoaderState& s = State();
  if (chunk.length < gamefile::kVariMinimumSize) {
    Variable_Names_Init(0, 0);
    s.varisLoaded = true;
    return GAMEFILE_OK;
  }
  ChunkReader reader(s.cursor, chunk.offset, chunk.length);
  const bool format15 = s.format15;
  uint32_t globals = 0, instances = 0;
  uint32_t entrySize = gamefile::kVariOldEntrySize;
  if (format15) {
    globals = reader.U32();
    instances = reader.U32();
    reader.U32();  // handed to the variable table; the compiled code has no use for it
    if (globals > kMaxSlotCount || instances > kMaxSlotCount)
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: VARI declares %u global and %u instance slots", globals,
                  instances);
    entrySize = gamefile::kVariEntrySize;
  }
  if (reader.Remaining() % entrySize != 0)
    return Fail(GAMEFILE_DAMAGED, "Damaged game data file: VARI holds %u bytes that are not whole entries",
                reader.Remaining());
  const uint32_t count = reader.Remaining() / entrySize;
  const uint32_t distanceBits = format15 ? gamefile::kVariDistanceBits : gamefile::kVariOldDistanceBits;

  std::vector<RefEntry> entries;
  std::vector<uint32_t> words;
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t nameOffset = reader.U32();
    if (format15) {
      reader.I32();  // instance kind
      reader.I32();  // variable id: the name decides the id here
    }
    RefEntry entry{s.cursor.String(nameOffset), reader.U32(), reader.U32(), words.size()};
    if (entry.name == nullptr)
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: variable reference %u has a bad name", i);
    if (GameFileStatus status = CheckChain(s, "variable", entry.name, entry.useCount, entry.firstUse,
                                           gamefile::kVariOperandDelta, distanceBits, &words);
        status != GAMEFILE_OK)
      return status;
    entries.push_back(entry);
  }

  Variable_Names_Init(static_cast<int32_t>(globals), static_cast<int32_t>(count));
  s.instanceSlotHint = instances == 0 ? 2 : static_cast<int32_t>(instances);
  for (const RefEntry& entry : entries) {
    const int32_t id = format15 ? Variable_GlobalId(entry.name) : Variable_Lookup(entry.name);
    if (id < 0) return Unresolved("variable", entry.name);
    for (uint32_t k = 0; k < entry.useCount; ++k) {
      const uint32_t at = words[entry.firstWord + k];
      WriteWord(s, at, (ReadWord(s, at) & ~gamefile::kVariIdMask) | (static_cast<uint32_t>(id) & gamefile::kVariIdMask));
    }
  }
  s.varisLoaded = true;
  return GAMEFILE_OK;
}

// --- FUNC ----------------------------------------------------------------------------------------

GameFileStatus FUNC_Load(const GameFileChunk& chunk) {
  LoaderState& s = State();
  ChunkReader reader(s.cursor, chunk.offset, chunk.length);
  uint32_t count = 0;
  if (s.format15) {
    count = reader.Count(gamefile::kFuncEntrySize);
    if (!reader.Ok()) return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the entry count of FUNC is too large");
    // The code-locals table that follows has no use with compiled code.
  } else {
    if (chunk.length % gamefile::kFuncEntrySize != 0)
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: FUNC holds %u bytes that are not whole entries",
                  chunk.length);
    count = chunk.length / gamefile::kFuncEntrySize;
  }
  const uint32_t delta = s.format15 ? 0 : gamefile::kFuncOldOperandDelta;

  std::vector<RefEntry> entries;
  std::vector<uint32_t> words;
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t nameOffset = reader.U32();
    RefEntry entry{s.cursor.String(nameOffset), reader.U32(), reader.U32(), words.size()};
    if (entry.name == nullptr)
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: function reference %u has a bad name", i);
    if (GameFileStatus status = CheckChain(s, "function", entry.name, entry.useCount, entry.firstUse, delta, 32, &words);
        status != GAMEFILE_OK)
      return status;
    entries.push_back(entry);
  }

  for (const RefEntry& entry : entries) {
    int32_t id = -1;
    if (!Function_FindByName(entry.name, &id)) return Unresolved("function", entry.name);
    for (uint32_t k = 0; k < entry.useCount; ++k) WriteWord(s, words[entry.firstWord + k], static_cast<uint32_t>(id));
  }
  return GAMEFILE_OK;
}

// --- CODE ----------------------------------------------------------------------------------------

namespace {

// Instruction numbers of the older bytecode, by their low 5 bits.
constexpr uint8_t kOpcodeMap[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                    20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};

uint32_t OperandSize(uint32_t word) {
  switch ((word >> 16) & 0xFF) {
    case 0:
    case 3:
      return 8;
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

GameFileStatus CODE_Normalise(const GameFileChunk& chunk) {
  LoaderState& s = State();
  if (s.format15) return GAMEFILE_OK;
  ChunkReader reader(s.cursor, chunk.offset, chunk.length);
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the entry count of CODE is too large");
  // Entries may not share code: the total walked stays within the chunk.
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = reader.U32();
    uint32_t length = 0;
    if (entry < chunk.offset || entry > s.codeEnd || gamefile::kCodeEntryHeaderSize > s.codeEnd - entry ||
        !s.cursor.U32(entry + 4, &length) || length > s.codeEnd - entry - gamefile::kCodeEntryHeaderSize)
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: code entry %u lies outside the CODE chunk", i);
    total += length;
    if (total > chunk.length)
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: code entries overlap (entry %u)", i);
    uint32_t pos = entry + gamefile::kCodeEntryHeaderSize;
    const uint32_t end = pos + length;
    while (end - pos >= 4) {
      const uint32_t word = ReadWord(s, pos);
      const uint32_t oldTop = word >> 24;
      const uint32_t mapped = kOpcodeMap[oldTop & 0x1F];
      uint32_t updated = (word & 0x00FFFFFFu) | (((oldTop & 0xE0u) | mapped) << 24);
      if (mapped == 21) updated = (updated & ~0x0000FF00u) | (((oldTop - 16) & 0xFFu) << 8);
      WriteWord(s, pos, updated);
      pos += 4;
      if ((oldTop & 0x40) != 0) {
        const uint32_t operand = OperandSize(word);
        if (operand > end - pos)
          return Fail(GAMEFILE_DAMAGED, "Damaged game data file: an operand of code entry %u runs past its end", i);
        pos += operand;
      }
    }
  }
  return GAMEFILE_OK;
}

}  // namespace gamefile_detail
