// The data-file writer. Chunks are laid out in one pass with every string
// reference noted; the string pool is then written as the last chunk and the
// references are patched with the offsets of its texts.
#include "datafile/writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "runner/script/code_link.h"
#include "runner/world/datafile/game_file_format.h"
#include "datafile/builder.h"
#include "datafile/extn_writer.h"

namespace zqdata {

using detail::Builder;

namespace {

bool IsTag(const std::string& tag) {
  if (tag.size() != 4) return false;
  for (char c : tag)
    if (c < 0x20 || c >= 0x7F) return false;
  return true;
}

void WriteHeader(Builder& b, const Header& h) {
  const uint32_t chunk = b.BeginChunk("GEN8");
  const uint32_t start = b.Pos();
  const uint32_t version = h.formatVersion;
  b.U8(h.quiet ? 1 : 0);
  b.U8(h.formatVersion);
  b.Zeros(2);
  b.U32(0);  // a string offset the runner does not read
  b.String(h.configName);
  b.I32(h.lastInstanceId);
  b.I32(h.lastTileId);
  b.I32(h.gameId);
  b.Raw(h.guid.data(), h.guid.size());
  b.String(h.gameName);
  b.I32(h.majorVersion);
  b.I32(h.minorVersion);
  b.I32(h.releaseVersion);
  b.I32(h.buildVersion);
  if (version >= 8) {
    b.I32(h.windowWidth);
    b.I32(h.windowHeight);
    b.U32(h.windowFlags);
    b.Zeros(gamefile::kGen8DisplayName - gamefile::kGen8WindowFlags - 4);
  }
  if (version >= 10) b.String(h.displayName);
  if (version >= 11) b.U64(h.field11);
  if (version >= 12) b.U64(h.featureMask);
  if (version >= 13) b.U32(h.field13);
  if (version >= 14) b.U32(h.field14);
  // The room order: at the end of the fixed fields, except below version 8
  // where it takes the place of the major version and what follows it.
  const uint32_t roomAt = start + gamefile::RoomOrderOffset(version);
  const uint32_t roomEnd = roomAt + 4 + 4 * static_cast<uint32_t>(h.roomOrder.size());
  if (b.Pos() < roomEnd) b.Zeros(roomEnd - b.Pos());
  b.PatchU32(roomAt, static_cast<uint32_t>(h.roomOrder.size()));
  for (size_t i = 0; i < h.roomOrder.size(); ++i)
    b.PatchU32(roomAt + 4 + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(h.roomOrder[i]));
  if (gamefile::HasGameSpeed(version, h.majorVersion)) {
    b.Zeros(gamefile::kGen8GameSpeedReserved);
    b.F32(h.gameSpeed);
  }
  b.EndChunk(chunk);
}

void WriteOptions(Builder& b, const Options& o) {
  const uint32_t chunk = b.BeginChunk("OPTN");
  b.I32(gamefile::kOptionsMarker);
  b.I32(gamefile::kOptionsFormVersion);
  b.U64(o.flags);
  b.I32(o.scale);
  b.U32(o.windowColour);
  b.Zeros(12);
  b.I32(o.vsyncValue);
  b.I32(o.priorityValue);
  b.Zeros(8);
  b.U32(o.loadImageOffset);
  b.I32(o.loadAlpha);
  b.U32(static_cast<uint32_t>(o.constants.size()));
  for (const auto& [name, value] : o.constants) {
    b.String(name);
    b.String(value);
  }
  b.EndChunk(chunk);
}

void WriteScripts(Builder& b, const std::vector<ScriptRecord>& scripts) {
  const uint32_t chunk = b.BeginChunk("SCPT");
  const uint32_t n = static_cast<uint32_t>(scripts.size());
  b.U32(n);
  const uint32_t records = b.Pos() + 4 * n;
  for (uint32_t i = 0; i < n; ++i) b.U32(scripts[i].empty ? 0 : records + gamefile::kScriptRecordSize * i);
  for (const ScriptRecord& record : scripts) {
    b.String(record.name);
    b.I32(record.codeIndex);
  }
  b.EndChunk(chunk);
}

void WriteIndexList(Builder& b, const char* tag, const std::vector<int32_t>& list) {
  const uint32_t chunk = b.BeginChunk(tag);
  b.U32(static_cast<uint32_t>(list.size()));
  for (int32_t index : list) b.I32(index);
  b.EndChunk(chunk);
}

// Absolute offsets of the uses, sorted, each checked against its code entry.
bool UseOffsets(const std::vector<Use>& uses, const std::vector<uint32_t>& codeStarts, const std::vector<CodeEntry>& code,
                uint32_t operandDelta, const std::string& name, std::vector<uint32_t>* out, std::string* error) {
  out->clear();
  for (const Use& use : uses) {
    if (use.entry < 0 || static_cast<size_t>(use.entry) >= code.size()) {
      *error = "reference " + name + ": a use names code entry " + std::to_string(use.entry) + ", which does not exist";
      return false;
    }
    const uint64_t codeBytes = 4 * static_cast<uint64_t>(code[static_cast<size_t>(use.entry)].words.size());
    if (uint64_t{use.byteOffset} + operandDelta + 4 > codeBytes) {
      *error = "reference " + name + ": a use lies outside its code entry";
      return false;
    }
    out->push_back(codeStarts[static_cast<size_t>(use.entry)] + use.byteOffset);
  }
  std::sort(out->begin(), out->end());
  return true;
}

// Writes each use's distance to the next into its word (bits: the width of
// the distance field; the bits above it keep what the code had there).
bool ChainUses(Builder& b, const std::vector<uint32_t>& offsets, uint32_t operandDelta, uint32_t bits,
               std::set<uint32_t>* taken, const std::string& name, std::string* error) {
  const uint32_t fieldMask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
  const uint32_t maxDistance = bits >= 32 ? 0x7FFFFFFFu : (1u << (bits - 1)) - 1;
  for (size_t k = 0; k < offsets.size(); ++k) {
    const uint32_t word = offsets[k] + operandDelta;
    for (uint32_t byte = word; byte < word + 4; ++byte) {
      if (!taken->insert(byte).second) {
        *error = "reference " + name + ": two uses share a code word";
        return false;
      }
    }
    const uint32_t distance = k + 1 < offsets.size() ? offsets[k + 1] - offsets[k] : 0;
    if (distance > maxDistance) {
      *error = "reference " + name + ": two uses lie too far apart for the distance field";
      return false;
    }
    b.PatchU32(word, (b.ReadU32(word) & ~fieldMask) | (distance & fieldMask));
  }
  return true;
}

}  // namespace

bool DataFile::AddScriptsFromTable(std::string* error) {
  if (ScriptTable_Entries() == nullptr) {
    const char* reason = nullptr;
    if (!ScriptTable_Build(&reason)) {
      if (error != nullptr) *error = reason != nullptr ? reason : "the script table cannot be built";
      return false;
    }
  }
  static constexpr char kScript[] = "fkl_Script_";
  static constexpr char kGlobalScript[] = "fkl_GlobalScript_";
  const ScriptTableEntry* entries = ScriptTable_Entries();
  // An asset that declares a function of its own name (a function asset)
  // gives the name to the function: the asset's top-level code runs from the
  // global-init list and takes no record, so no two records share a name.
  std::set<std::string> functionNames;
  for (int32_t i = 0; i < ScriptTable_Count(); ++i) {
    const char* name = entries[i].name;
    if (std::strncmp(name, kScript, sizeof kScript - 1) == 0) functionNames.insert(name + sizeof kScript - 1);
  }
  for (int32_t i = 0; i < ScriptTable_Count(); ++i) {
    const char* name = entries[i].name;
    if (std::strncmp(name, kScript, sizeof kScript - 1) == 0) {
      scripts.push_back({name + sizeof kScript - 1, i, false});
    } else if (std::strncmp(name, kGlobalScript, sizeof kGlobalScript - 1) == 0) {
      const char* asset = name + sizeof kGlobalScript - 1;
      if (functionNames.count(asset) == 0) scripts.push_back({asset, i, false});
      globalInit.push_back(i);
    }
  }
  return true;
}

int32_t DataFile::CodeIndexOf(const char* tableName) {
  if (ScriptTable_Entries() == nullptr && !ScriptTable_Build(nullptr)) return -1;
  return ScriptTable_Find(tableName);
}

bool DataFile::Write(std::vector<uint8_t>* out, std::string* error, Layout* layout) const {
  std::string scratch;
  if (error == nullptr) error = &scratch;
  Layout local;
  if (layout == nullptr) layout = &local;
  *layout = Layout{};
  Builder b;
  b.Raw("FORM", 4);
  b.U32(0);
  auto mark = [&](const char* tag) { layout->chunkOffsets.emplace(tag, b.Pos()); };

  mark("GEN8");
  WriteHeader(b, header);
  if (writeOptions) {
    mark("OPTN");
    WriteOptions(b, options);
  }
  if (!scripts.empty()) {
    mark("SCPT");
    WriteScripts(b, scripts);
  }
  if (!globalInit.empty()) {
    mark("GLOB");
    WriteIndexList(b, "GLOB", globalInit);
  }
  if (!gameEnd.empty()) {
    mark("FKEN");
    WriteIndexList(b, "FKEN", gameEnd);
  }
  if (!extensions.empty()) {
    mark("EXTN");
    detail::WriteExtensions(b, extensions);
  }
  if (!textureGroups.empty()) {
    mark("TGIN");
    detail::WriteTextureGroups(b, textureGroups);
  }
  if (!objects.empty()) {
    mark("OBJT");
    if (!detail::WriteObjects(b, objects, header.formatVersion, error)) return false;
  }
  if (!rooms.empty()) {
    mark("ROOM");
    if (!detail::WriteRooms(b, rooms, error)) return false;
  }
  if (!paths.empty()) {
    mark("PATH");
    if (!detail::WritePaths(b, paths, error)) return false;
  }
  if (!sounds.empty()) {
    mark("SOND");
    detail::WriteSounds(b, sounds);
  }
  if (!audioGroups.empty()) {
    mark("AGRP");
    detail::WriteAudioGroups(b, audioGroups);
  }
  if (!waves.empty()) {
    mark("AUDO");
    detail::WriteWaves(b, waves);
  }
  if (!pageEntries.empty()) mark("TPAG");
  std::vector<uint32_t> entryOffsets;
  if (!detail::WriteTextures(b, pageEntries, texturePages, embeddedImages, writeEmbeddedImages, backgrounds, error,
                             &entryOffsets))
    return false;
  if (!fonts.empty()) mark("FONT");
  if (!detail::WriteFonts(b, fonts, entryOffsets, header.formatVersion, error)) return false;
  if (!sprites.empty()) {
    mark("SPRT");
    if (!detail::WriteSprites(b, sprites, entryOffsets, header.majorVersion, error)) return false;
  }
  if (!animCurves.empty()) {
    mark("ACRV");
    detail::WriteAnimCurves(b, animCurves);
  }
  if (!sequences.empty()) {
    mark("SEQN");
    detail::WriteSequences(b, sequences);
  }
  if (!shaders.empty()) {
    mark("SHDR");
    if (!detail::WriteShaders(b, shaders, error)) return false;
  }
  if (!effects.empty()) {
    mark("FEDS");
    detail::WriteEffects(b, effects);
  }
  if (languages) {
    mark("LANG");
    detail::WriteLanguages(b, *languages);
  }
  for (const RawChunk& raw : extraChunks) {
    if (!IsTag(raw.tag)) {
      *error = "chunk tag \"" + raw.tag + "\" is not four letters";
      return false;
    }
    mark(raw.tag.c_str());
    const uint32_t chunk = b.BeginChunk(raw.tag.c_str());
    b.Raw(raw.payload.data(), raw.payload.size());
    b.EndChunk(chunk);
  }
  if (!features.empty()) {
    mark("FEAT");
    const uint32_t chunk = b.BeginChunk("FEAT");
    b.U32(static_cast<uint32_t>(features.size()));
    for (const std::string& feature : features) b.String(feature);
    b.EndChunk(chunk);
  }

  std::vector<uint32_t> codeStarts;
  if (!code.empty()) {
    mark("CODE");
    const uint32_t chunk = b.BeginChunk("CODE");
    const uint32_t n = static_cast<uint32_t>(code.size());
    b.U32(n);
    const uint32_t table = b.Pos();
    b.Zeros(4 * n);
    for (uint32_t i = 0; i < n; ++i) {
      b.PatchU32(table + 4 * i, b.Pos());
      layout->codeEntryOffsets.push_back(b.Pos());
      b.String(code[i].name);
      b.U32(static_cast<uint32_t>(4 * code[i].words.size()));
      codeStarts.push_back(b.Pos());
      for (uint32_t word : code[i].words) b.U32(word);
    }
    b.EndChunk(chunk);
  }

  const bool format15 = header.formatVersion >= gamefile::kFormatRefsWithCounts;
  std::set<uint32_t> taken;
  std::vector<uint32_t> offsets;
  if (!variables.empty()) {
    mark("VARI");
    const uint32_t chunk = b.BeginChunk("VARI");
    if (format15) {
      b.I32(globalCount);
      b.I32(instanceCount);
      b.I32(variableThird);
    }
    const uint32_t bits = format15 ? gamefile::kVariDistanceBits : gamefile::kVariOldDistanceBits;
    for (const VariableRef& var : variables) {
      if (!UseOffsets(var.uses, codeStarts, code, gamefile::kVariOperandDelta, var.name, &offsets, error) ||
          !ChainUses(b, offsets, gamefile::kVariOperandDelta, bits, &taken, var.name, error))
        return false;
      b.String(var.name);
      if (format15) {
        b.I32(var.instanceKind);
        b.I32(var.variableId);
      }
      b.U32(static_cast<uint32_t>(offsets.size()));
      b.U32(offsets.empty() ? 0 : offsets.front());
    }
    b.EndChunk(chunk);
  }
  if (!functions.empty()) {
    mark("FUNC");
    const uint32_t chunk = b.BeginChunk("FUNC");
    const uint32_t delta = format15 ? 0 : gamefile::kFuncOldOperandDelta;
    if (format15) b.U32(static_cast<uint32_t>(functions.size()));
    for (const FunctionRef& fn : functions) {
      if (!UseOffsets(fn.uses, codeStarts, code, delta, fn.name, &offsets, error) ||
          !ChainUses(b, offsets, delta, 32, &taken, fn.name, error))
        return false;
      b.String(fn.name);
      b.U32(static_cast<uint32_t>(offsets.size()));
      b.U32(offsets.empty() ? 0 : offsets.front());
    }
    if (format15) b.U32(0);  // the code-locals table: no entries
    b.EndChunk(chunk);
  }

  for (const std::string& text : strings) b.PoolIndex(text);
  mark("STRG");
  layout->stringPoolOffset = b.WritePool();
  b.PatchU32(4, b.Pos() - gamefile::kFormHeaderSize);
  *out = std::move(b.bytes);
  return true;
}

bool DataFile::WriteFile(const std::string& path, std::string* error) const {
  std::vector<uint8_t> bytes;
  if (!Write(&bytes, error)) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    if (error != nullptr) *error = "cannot open " + path + " for writing";
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  if (!ok || !closed) {
    if (error != nullptr) *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool DefaultDataFile(DataFile* out, std::string* error) {
  *out = DataFile{};
  return out->AddScriptsFromTable(error);
}

}  // namespace zqdata
