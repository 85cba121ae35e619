// Damaged data files: each fails the load with a clear text, without
// touching memory outside the image (the tests run under AddressSanitizer),
// looping, or sizing an allocation from a count the file cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "runner/world/datafile/datafile_test_support.h"
#include "runner/world/datafile/game_file_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Damage {
  const char* name;
  std::function<Bytes()> make;
  const char* expect;  // part of GameFile_LastError()
  GameFileStatus status = GAMEFILE_DAMAGED;
};

struct Rich {
  Bytes bytes;
  zqdata::Layout layout;
  uint32_t Payload(const char* tag) const { return layout.chunkOffsets.at(tag) + gamefile::kChunkHeaderSize; }
  uint32_t Code() const { return layout.codeEntryOffsets[0] + gamefile::kCodeEntryHeaderSize; }
  // VARI (format 17): 12-byte head, 20-byte entries; FUNC: count, 12-byte entries.
  uint32_t VariEntry(int i) const { return Payload("VARI") + 12 + 20 * i; }
  uint32_t FuncEntry(int i) const { return Payload("FUNC") + 4 + 12 * i; }
};

Rich MakeRich(const zqdata::DataFile& file = dft::RichFile()) {
  Rich rich;
  rich.bytes = dft::Write(file, &rich.layout);
  return rich;
}

// A format-14 file whose CODE chunk holds two old-style entries.
zqdata::DataFile OldCodeFile() {
  zqdata::DataFile file;
  file.header.formatVersion = 14;
  file.code.push_back({"a", {0x01000000u, 0x02000000u, 0x03000000u}});
  file.code.push_back({"b", {0x01000000u, 0x02000000u, 0x40000000u}});  // operand of 8 bytes, none there
  return file;
}

Bytes WithWord(Bytes bytes, uint32_t offset, uint32_t value) {
  dft::PutWord(bytes, offset, value);
  return bytes;
}

std::vector<Damage> Cases() {
  return {
      {"truncated", [] { Bytes b = MakeRich().bytes; b.resize(b.size() - 10); return b; }, "unexpected size"},
      {"truncated with its FORM length fixed",
       [] {
         Bytes b = MakeRich().bytes;
         b.resize(b.size() - 10);
         return WithWord(b, 4, static_cast<uint32_t>(b.size() - 8));
       },
       "runs past the end of the file"},
      {"trailing bytes shorter than a chunk header",
       [] {
         Bytes b = MakeRich().bytes;
         b.resize(b.size() + 3);
         return WithWord(b, 4, static_cast<uint32_t>(b.size() - 8));
       },
       "chunk header"},
      {"empty", [] { return Bytes{}; }, "No game data file", GAMEFILE_NO_IMAGE},
      {"only the FORM word", [] { return Bytes{'F', 'O', 'R', 'M'}; }, "FORM header"},
      {"not a FORM", [] { Bytes b = MakeRich().bytes; b[0] = 'X'; return b; }, "FORM header"},
      {"chunk length near 4 GiB",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.layout.chunkOffsets.at("OPTN") + 4, 0xFFFFFFF0u); },
       "runs past the end of the file"},
      {"duplicate chunk",
       [] {
         zqdata::DataFile file = dft::RichFile();
         file.extraChunks.push_back({"SCPT", {0, 0, 0, 0}});
         return MakeRich(file).bytes;
       },
       "appears twice"},
      // Header.
      {"header cut short", [] { return dft::Form({{"GEN8", Bytes(20, 0)}}); }, "GEN8 header is too short"},
      {"header game name outside the file",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.Payload("GEN8") + gamefile::kGen8GameName, 0xFFFFFFF0u); },
       "GEN8 name"},
      {"header room count huge",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.Payload("GEN8") + 128, 0x40000000u); },
       "GEN8 header (format version 17) is too short"},
      {"header game speed not a number",
       [] {
         Rich r = MakeRich();
         return WithWord(r.bytes, r.Payload("GEN8") + gamefile::GameSpeedOffset(3), 0x7FC00000u);
       },
       "game speed"},
      // String table.
      {"string count huge", [] { Rich r = MakeRich(); return WithWord(r.bytes, r.layout.stringPoolOffset, 0x7FFFFFFF); },
       "string count of STRG"},
      {"string entry outside the file",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.layout.stringPoolOffset + 4, 0xFFFFFFF0u); },
       "string 0 of STRG"},
      {"string length past its text",
       [] {
         Rich r = MakeRich();
         const uint32_t entry = dft::WordAt(r.bytes, r.layout.stringPoolOffset + 4);
         return WithWord(r.bytes, entry, 0x7FFFFFF0u);
       },
       "not a valid string"},
      // Scripts and script lists.
      {"script count huge", [] { Rich r = MakeRich(); return WithWord(r.bytes, r.Payload("SCPT"), 0x7FFFFFFF); },
       "script count of SCPT"},
      {"script record outside the file",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.Payload("SCPT") + 4, 0xFFFFFFFCu); },
       "script record 0 lies outside"},
      {"script name at a bad offset",
       [] {
         Rich r = MakeRich();
         return WithWord(r.bytes, dft::WordAt(r.bytes, r.Payload("SCPT") + 4), 3);
       },
       "script record 0 has a bad name"},
      {"script code index past the program",
       [] {
         Rich r = MakeRich();
         return WithWord(r.bytes, dft::WordAt(r.bytes, r.Payload("SCPT") + 4) + 4, 1000000);
       },
       "compiled functions"},
      {"global-init count huge", [] { Rich r = MakeRich(); return WithWord(r.bytes, r.Payload("GLOB"), 0x40000000); },
       "count of GLOB"},
      {"feature name outside the file",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.Payload("FEAT") + 4, 0xFFFFFFF0u); }, "feature 0"},
      {"options constant count huge",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.Payload("OPTN") + 60, 0x7FFFFFFF); }, "OPTN"},
      // Variable references.
      {"variable slot counts huge", [] { Rich r = MakeRich(); return WithWord(r.bytes, r.Payload("VARI"), 0x7FFFFFFF); },
       "instance slots"},
      {"variable use chain standing still",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.Code() + 4, dft::kOperandTop); }, "does not go forward"},
      {"variable use chain going back",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.Code() + 4, dft::kOperandTop | 0x0FFFFFF8u); },
       "does not go forward"},
      {"variable use chain leaving the code",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.Code() + 4, dft::kOperandTop | 0x07FFFFF0u); },
       "leaves the code"},
      {"variable first use outside the code",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.VariEntry(0) + 16, 8); }, "lies outside the code"},
      {"variable use count huge",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.VariEntry(0) + 12, 0x40000000); },
       "more than its code can hold"},
      {"variable name outside the file",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.VariEntry(1), 0xFFFFFFF0u); },
       "variable reference 1 has a bad name"},
      // Function references.
      {"function count huge", [] { Rich r = MakeRich(); return WithWord(r.bytes, r.Payload("FUNC"), 0x7FFFFFFF); },
       "entry count of FUNC"},
      {"function chains sharing a word",
       [] {
         Rich r = MakeRich();
         return WithWord(r.bytes, r.FuncEntry(1) + 8, dft::WordAt(r.bytes, r.FuncEntry(0) + 8));
       },
       "overlaps another use"},
      {"function chain looping onto itself",
       [] {
         Rich r = MakeRich();
         Bytes b = WithWord(r.bytes, r.FuncEntry(0) + 4, 2);  // two uses; the first's distance is its own word
         return WithWord(b, r.Code() + 24, 0);
       },
       "does not go forward"},
      {"function chain into a variable's operand",
       [] {
         Rich r = MakeRich();
         Bytes b = WithWord(r.bytes, r.FuncEntry(0) + 4, 2);
         return WithWord(b, r.Code() + 24, static_cast<uint32_t>(-20));  // back to word 1
       },
       "does not go forward"},
      {"function use in the header",
       [] { Rich r = MakeRich(); return WithWord(r.bytes, r.FuncEntry(0) + 8, 0); }, "lies outside the code"},
      // Code.
      {"code entry count huge", [] { Rich r = MakeRich(); return WithWord(r.bytes, r.Payload("CODE"), 0x7FFFFFFF); },
       "entry count of CODE"},
      {"old code entry outside the chunk",
       [] {
         Rich r = MakeRich(OldCodeFile());
         return WithWord(r.bytes, r.Payload("CODE") + 4, 0xFFFFFFF0u);
       },
       "code entry 0 lies outside"},
      {"old code entry length past the chunk",
       [] {
         Rich r = MakeRich(OldCodeFile());
         return WithWord(r.bytes, r.layout.codeEntryOffsets[0] + 4, 0x7FFFFFFF);
       },
       "code entry 0 lies outside"},
      {"old code entries sharing their code",
       [] {
         Rich r = MakeRich(OldCodeFile());
         const uint32_t first = r.layout.codeEntryOffsets[0];
         // Entry 0 made to cover the rest of the chunk, entry 1 pointed at it.
         const uint32_t end = r.Payload("CODE") + dft::WordAt(r.bytes, r.layout.chunkOffsets.at("CODE") + 4);
         Bytes b = WithWord(r.bytes, first + 4, (end - first - 8) & ~3u);
         b = WithWord(b, r.layout.codeEntryOffsets[1] + 16, 0);  // no operand flag in what it now covers
         return WithWord(b, r.Payload("CODE") + 8, first);
       },
       "code entries overlap"},
      {"old code operand past its entry", [] { return MakeRich(OldCodeFile()).bytes; }, "operand of code entry 1"},
  };
}

}  // namespace

TEST_F(DataFileFixture, DamagedFilesFailCleanly) {
  for (const Damage& d : Cases()) {
    SCOPED_TRACE(d.name);
    const Bytes bytes = d.make();
    EXPECT_EQ(Load(bytes), d.status);
    EXPECT_NE(std::string(GameFile_LastError()).find(d.expect), std::string::npos) << GameFile_LastError();
    Reset();
    MainThread::Claim();
    Variable_Names_Init(0, 0);
    ScriptRuntime_InstallHooks();
    Builtin_Register("dft_builtin", &dft::Builtin, 0);
    BuiltinVariable_Register("dft_bvar");
  }
}

// The untouched files of the table load, so each failure above comes from
// its damage.
TEST_F(DataFileFixture, UndamagedFilesOfTheTableLoad) {
  EXPECT_EQ(Load(MakeRich().bytes), GAMEFILE_OK) << GameFile_LastError();
  zqdata::DataFile old = OldCodeFile();
  old.code[1].words.back() = 0x03000000u;
  Reset();
  Variable_Names_Init(0, 0);
  EXPECT_EQ(Load(MakeRich(old).bytes), GAMEFILE_OK) << GameFile_LastError();
}
