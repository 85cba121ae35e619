// The debug companion file <game>.zqdebug: the same container as the game
// file, with the code-index -> debug-entry table (DBGI) and the debugger's
// script and instance tables.
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/core/console.h"
#include "runner/core/zq_assert.h"
#include "runner/world/datafile/game_file_format.h"
#include "runner/world/datafile/game_file_internal.h"

using namespace gamefile_detail;

void GameFile_DebugCompanionPath(const char* gameFile, char* out, size_t outSize) {
  ZQ_ASSERT(out != nullptr && outSize > 0, "a buffer for the companion path");
  out[0] = '\0';
  if (gameFile == nullptr || gameFile[0] == '\0') return;
  std::string path = gameFile;
  // Only a '.' in the file's own name starts its extension.
  const size_t separator = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) path.resize(dot);
  path += ".zqdebug";
  if (path.size() >= outSize) return;
  std::memcpy(out, path.c_str(), path.size() + 1);
}

namespace {

bool ReadTable(ChunkReader& reader, std::vector<uint32_t>* out) {
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) return false;
  out->resize(count);
  for (uint32_t i = 0; i < count; ++i) (*out)[i] = reader.U32();
  return reader.Ok();
}

void ForgetCompanion(LoaderState& s) {
  s.companion.clear();
  s.debugIndex.clear();
  s.debugEntries.clear();
  s.debugScripts.clear();
  s.debugInstances.clear();
}

}  // namespace

bool GameFile_SetDebugCompanion(const void* bytes, size_t size) {
  LoaderState& s = State();
  ForgetCompanion(s);
  if (bytes == nullptr || size < gamefile::kFormHeaderSize || size > 0x7FFFFFFFu) return false;
  s.companion.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  const DataCursor image(s.companion.data(), static_cast<uint32_t>(size));
  uint32_t formLength = 0;
  image.U32(4, &formLength);
  if (std::memcmp(s.companion.data(), "FORM", 4) != 0 || formLength != size - gamefile::kFormHeaderSize) {
    ForgetCompanion(s);
    return false;
  }
  bool ok = true;
  uint32_t pos = gamefile::kFormHeaderSize;
  while (ok && pos < size) {
    uint32_t length = 0;
    if (!image.U32(pos + 4, &length) || !image.Contains(pos + gamefile::kChunkHeaderSize, length)) {
      ok = false;
      break;
    }
    char tag[5];
    std::memcpy(tag, s.companion.data() + pos, 4);
    tag[4] = '\0';
    for (int i = 0; i < 4; ++i)
      if (tag[i] < 0x20 || tag[i] >= 0x7F) tag[i] = '?';
    StartupConsole().Output("Process Chunk: %s   %d\n", tag, static_cast<int32_t>(length));
    ChunkReader reader(image, pos + gamefile::kChunkHeaderSize, length);
    if (length != 0 && std::strcmp(tag, "DBGI") == 0) {
      ok = ReadTable(reader, &s.debugIndex) && ReadTable(reader, &s.debugEntries);
    } else if (length != 0 && std::strcmp(tag, "SCPT") == 0) {
      ok = ReadTable(reader, &s.debugScripts);
    } else if (length != 0 && std::strcmp(tag, "INST") == 0) {
      ok = ReadTable(reader, &s.debugInstances);
    }
    pos += gamefile::kChunkHeaderSize + length;
  }
  for (uint32_t offset : s.debugEntries)
    if (offset >= size) ok = false;
  if (!ok) ForgetCompanion(s);
  return ok;
}

const uint8_t* CodeIndex_Lookup(int32_t codeIndex, uint32_t* bytesLeft) {
  const LoaderState& s = State();
  if (codeIndex < 0 || static_cast<size_t>(codeIndex) >= s.debugIndex.size()) return nullptr;
  const uint32_t entry = s.debugIndex[static_cast<size_t>(codeIndex)];
  if (entry >= s.debugEntries.size()) return nullptr;
  const uint32_t offset = s.debugEntries[entry];
  if (bytesLeft != nullptr) *bytesLeft = static_cast<uint32_t>(s.companion.size()) - offset;
  return s.companion.data() + offset;
}

const std::vector<uint32_t>& GameFile_DebugScripts() { return State().debugScripts; }
const std::vector<uint32_t>& GameFile_DebugInstances() { return State().debugInstances; }

const std::vector<uint8_t>& GameFile_DebugCompanionImage() { return State().companion; }
