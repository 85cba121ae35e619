// The game data file loader over files written by the data-file writer: the
// header, the chunk tables, the binding of names (file references and the
// link record), and the failures the start sequence turns into its endings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/world/datafile/game_file_format.h"
#include "runner/world/datafile/datafile_test_support.h"

namespace {

std::string g_console;
void CaptureConsole(const char* text) { g_console += text; }

struct HookLog {
  int registerRuns = 0;
  int32_t lastInstanceId = 0;
  double gameSpeed = 0;
};
HookLog g_hooks;

uint32_t CodeWord(const zqdata::Layout& layout, int i) {
  uint32_t v = 0;
  std::memcpy(&v, GameFile_Image() + layout.codeEntryOffsets[0] + gamefile::kCodeEntryHeaderSize + 4 * i, 4);
  return v;
}

}  // namespace

TEST_F(DataFileFixture, WrittenFileLoadsAndItsNamesBind) {
  // The compiled code's own reference records, bound through the link.
  VarRef score{"dft_score", -1};
  VarRef linkOnly{"dft_link_only", -1};
  VarRef* variables[] = {&score, &linkOnly, nullptr};
  FuncRef builtin{"dft_builtin", 0};
  FuncRef add{"fkl_Script_dft_add", 0};
  FuncRef* functions[] = {&builtin, &add, nullptr};
  CodeLink link = CodeLink_FromScriptTable(variables, functions, 0, 0);
  GameFile_SetCodeLink(&link);
  g_hooks = HookLog{};
  GameFile_Hooks().registerFunctions = [] { ++g_hooks.registerRuns; };
  GameFile_Hooks().setLastInstanceId = [](int32_t id) { g_hooks.lastInstanceId = id; };
  GameFile_Hooks().setGameSpeed = [](double fps) { g_hooks.gameSpeed = fps; };
  GameFile_Hooks().inAWindow = true;

  zqdata::Layout layout;
  const std::vector<uint8_t> bytes = dft::Write(dft::RichFile(), &layout);
  ASSERT_EQ(Load(bytes), GAMEFILE_OK) << GameFile_LastError();

  const GameFileHeader& h = GameFile_Header();
  EXPECT_TRUE(h.read);
  EXPECT_STREQ(h.gameName, "dft_game");
  EXPECT_STREQ(h.displayName, "DFT Game");
  EXPECT_STREQ(h.configName, "Release");
  EXPECT_EQ(h.gameId, 42);
  EXPECT_EQ(h.windowWidth, 800);
  EXPECT_EQ(h.windowFlags, 0x20u | 0x1000u) << "-inawindow clears full screen";
  EXPECT_TRUE(h.storeServices);
  EXPECT_EQ(h.roomOrder, (std::vector<int32_t>{2, 0, 1}));
  EXPECT_TRUE(GameFile_VersionFlag());
  EXPECT_TRUE(GameFile_Format15());
  EXPECT_EQ(g_hooks.registerRuns, 1);
  EXPECT_EQ(g_hooks.lastInstanceId, 100500);
  EXPECT_EQ(g_hooks.gameSpeed, 50.0);

  // The file's references: every use in the code now holds the id.
  const int32_t scoreId = Variable_FindId("dft_score");
  const int32_t addId = Script_FindIdByName("dft_add");
  ASSERT_GE(scoreId, VARIABLE_ID_SCRIPT_BASE);
  ASSERT_GE(addId, SCRIPT_ID_BASE);
  const uint32_t keptTop = dft::kOperandTop & ~gamefile::kVariIdMask;
  EXPECT_EQ(CodeWord(layout, 1), keptTop | static_cast<uint32_t>(scoreId));
  EXPECT_EQ(CodeWord(layout, 3), keptTop | static_cast<uint32_t>(scoreId));
  EXPECT_EQ(CodeWord(layout, 5), keptTop | static_cast<uint32_t>(builtinVariableIndex));
  EXPECT_EQ(CodeWord(layout, 6), static_cast<uint32_t>(builtinIndex));
  EXPECT_EQ(CodeWord(layout, 7), static_cast<uint32_t>(addId));
  EXPECT_EQ(CodeWord(layout, 0), 0x45000000u) << "instruction words are left alone";

  // The link record: the same names give the same numbers.
  EXPECT_EQ(CodeLink_Active(), &link);
  EXPECT_EQ(score.id, scoreId);
  EXPECT_EQ(linkOnly.id, Variable_FindId("dft_link_only"));
  EXPECT_GE(linkOnly.id, VARIABLE_ID_SCRIPT_BASE);
  EXPECT_EQ(builtin.index, builtinIndex);
  EXPECT_EQ(add.index, addId);

  // The script records name their own compiled functions.
  RValue args[2];
  RValue_InitReal(&args[0], 2.0);
  RValue_InitReal(&args[1], 3.0);
  RValue result;
  RValue_InitReal(&result, 0.0);
  ASSERT_TRUE(Script_Perform(addId, nullptr, nullptr, 2, &result, args));
  EXPECT_EQ(result.val, 5.0);
  const int32_t initIndex = ScriptTable_Find("fkl_GlobalScript_dft_init");
  const std::vector<int32_t>& globalInit = GameFile_GlobalInitScripts();
  EXPECT_NE(std::find(globalInit.begin(), globalInit.end(), initIndex), globalInit.end());
  ASSERT_TRUE(Script_Prepare());
  EXPECT_EQ(dft::g_initRuns, 1);

  // What the other chunks left.
  ASSERT_EQ(Game_Options().constantCount, 1);
  EXPECT_STREQ(Game_Options().constantNames[0], "dft_const");
  ASSERT_EQ(GameFile_Features().size(), 1u);
  EXPECT_STREQ(GameFile_Features()[0], "dft_feature");
  EXPECT_EQ(GameFile_InstanceSlotHint(), 2);
  EXPECT_NE(GC_GlobalObject(), nullptr);
  bool found = false;
  for (int32_t i = 0; i < GameFile_StringCount(); ++i) found |= std::string(GameFile_String(i)) == "dft_game";
  EXPECT_TRUE(found);
}

TEST_F(DataFileFixture, DefaultFileOfTheWriterLoads) {
  zqdata::DataFile file;
  std::string error;
  ASSERT_TRUE(zqdata::DefaultDataFile(&file, &error)) << error;
  ASSERT_EQ(Load(dft::Write(file)), GAMEFILE_OK) << GameFile_LastError();
  EXPECT_STREQ(GameFile_Header().gameName, "zqgame");
  EXPECT_TRUE(GameFile_Header().hasGameSpeed);
  EXPECT_EQ(GameFile_Header().gameSpeed, 60.0f);
  EXPECT_GE(Script_FindIdByName("dft_add"), SCRIPT_ID_BASE);
}

// The header's fields move with the format version; writer and loader agree
// on each layout.
TEST_F(DataFileFixture, HeaderLayoutFollowsTheFormatVersion) {
  for (uint8_t version : {7, 9, 10, 11, 12, 13, 14, 17}) {
    SCOPED_TRACE(static_cast<int>(version));
    zqdata::DataFile file;
    file.writeOptions = false;
    file.header.formatVersion = version;
    file.header.displayName = "Shown";
    file.header.windowWidth = 320;
    file.header.roomOrder = {5, 6};
    file.header.gameSpeed = 30.0f;
    const std::vector<uint8_t> bytes = dft::Write(file);
    GameFile_SetImage(bytes.data(), bytes.size());
    ASSERT_EQ(GameFile_ScanHeader(), GAMEFILE_OK) << GameFile_LastError();
    const GameFileHeader& h = GameFile_Header();
    EXPECT_EQ(h.formatVersion, version);
    EXPECT_EQ(h.roomOrder, (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(h.hasGameSpeed, version >= 14);
    EXPECT_EQ(h.gameSpeed, version >= 14 ? 30.0f : 0.0f);
    EXPECT_STREQ(h.displayName, version >= 10 ? "Shown" : "Made with Forgekit");
    EXPECT_EQ(h.windowWidth, version >= 8 ? 320 : 0);
    EXPECT_EQ(GameFile_Format15(), version >= 15);
  }
}

// Format 14: uncounted FUNC entries patched 4 bytes after each use, 12-byte
// VARI entries with 29-bit distances, and the instruction words renumbered.
TEST_F(DataFileFixture, OlderFormatReferencesAndCodeAreNormalised) {
  zqdata::DataFile file;
  file.header.formatVersion = 14;
  file.code.push_back({"old", {0x51010000u, dft::kOperandTop, 0x41010000u, 0, 0x02000000u, 0x1F000000u}});
  file.variables = {{"dft_score", 0, -1, {{0, 0}}}, {"dft_a", 0, -1, {}}, {"dft_b", 0, -1, {}}};
  file.functions = {{"dft_builtin", {{0, 8}}}};
  zqdata::Layout layout;
  ASSERT_EQ(Load(dft::Write(file, &layout)), GAMEFILE_OK) << GameFile_LastError();

  // 0x51: old number 17 becomes 21, whose second byte takes 0x51 - 16; its
  // operand (type 1, 4 bytes) is skipped.
  EXPECT_EQ(CodeWord(layout, 0), 0x55014100u);
  EXPECT_EQ(CodeWord(layout, 1),
            (dft::kOperandTop & ~gamefile::kVariIdMask) | static_cast<uint32_t>(Variable_FindId("dft_score")));
  EXPECT_EQ(CodeWord(layout, 2), 0x45010000u);
  EXPECT_EQ(CodeWord(layout, 3), static_cast<uint32_t>(builtinIndex));
  EXPECT_EQ(CodeWord(layout, 4), 0x06000000u);
  EXPECT_EQ(CodeWord(layout, 5), 0x1F000000u);
}

TEST_F(DataFileFixture, UnknownChunkFailsTheLoadAfterEveryKnownChunk) {
  Console_Settings().textHook = CaptureConsole;
  g_console.clear();
  zqdata::DataFile file = dft::RichFile();
  file.extraChunks.push_back({"ZZZZ", {1, 2, 3, 4}});
  file.extraChunks.push_back({"YYYY", {}});  // empty: skipped like any empty chunk
  const GameFileStatus status = Load(dft::Write(file));
  EXPECT_EQ(status, GAMEFILE_UNKNOWN_CHUNK);
  EXPECT_EQ(GameFile_ExitCode(status), 1) << "a game that cannot start is a failure";
  EXPECT_NE(g_console.find("unknown Chunk ZZZZ:4\n"), std::string::npos) << g_console;
  EXPECT_EQ(g_console.find("unknown Chunk YYYY"), std::string::npos);
  // The walk went on: the chunks after it were loaded and the link bound.
  EXPECT_GE(Script_FindIdByName("dft_add"), SCRIPT_ID_BASE);
  EXPECT_GE(Variable_FindId("dft_score"), VARIABLE_ID_SCRIPT_BASE);
  EXPECT_NE(CodeLink_Active(), nullptr);
}

TEST_F(DataFileFixture, UnresolvedFunctionNameStopsTheLoad) {
  Console_Settings().textHook = CaptureConsole;
  struct Case {
    const char* name;
    bool inFile;  // a FUNC entry of the file, or a record of the link
  };
  for (const Case& c : {Case{"dft_missing", true}, Case{"dft_missing_link", false}}) {
    SCOPED_TRACE(c.name);
    g_console.clear();
    FuncRef ref{c.name, 0};
    FuncRef* functions[] = {&ref, nullptr};
    CodeLink link = CodeLink_FromScriptTable(nullptr, c.inFile ? nullptr : functions, 0, 0);
    GameFile_SetCodeLink(&link);
    zqdata::DataFile file = dft::RichFile();
    if (c.inFile) file.functions.push_back({c.name, {}});
    const GameFileStatus status = Load(dft::Write(file));
    ASSERT_EQ(status, GAMEFILE_UNRESOLVED_NAME);
    EXPECT_EQ(GameFile_ExitCode(status), 1);
    const std::string message = std::string("Error on load\nUnable to find function ") + c.name + "\n";
    EXPECT_EQ(GameFile_LastError(), message);
    EXPECT_NE(g_console.find(message), std::string::npos);
    GameFile_SetCodeLink(nullptr);
    if (CodeLink* active = CodeLink_Active()) CodeLink_Free(active);
  }
}

TEST_F(DataFileFixture, FormLengthThatDoesNotMatchTheFileFailsTheLoad) {
  std::vector<uint8_t> bytes = dft::Write(dft::RichFile());
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  dft::PutWord(bytes, 4, size - 8 + 4);
  GameFile_SetImage(bytes.data(), bytes.size());
  EXPECT_EQ(GameFile_ScanHeader(), GAMEFILE_DAMAGED);
  char expected[128];
  std::snprintf(expected, sizeof expected, "Error attempting to load wad file with unexpected size %d szFORM %d",
                static_cast<int>(size), static_cast<int>(size - 4));
  EXPECT_EQ(std::string(GameFile_LastError()), expected);
  EXPECT_NE(LoadGameData(), GAMEFILE_OK) << "the chunk pass does not run over an unscanned file";
  EXPECT_EQ(Script_Count(), 0);
}

namespace {
std::vector<uint8_t> g_objtPayload;
bool g_objtResult = true;
bool ObjtLoader(const GameFileChunk& chunk, const DataCursor&) {
  g_objtPayload.assign(chunk.data, chunk.data + chunk.length);
  return g_objtResult;
}
}  // namespace

TEST_F(DataFileFixture, OtherSubsystemsLoadTheirChunksThroughTheTable) {
  EXPECT_FALSE(GameFile_SetChunkLoader("GEN8", ObjtLoader)) << "the loader's own chunks stay its own";
  EXPECT_FALSE(GameFile_SetChunkLoader("ZZZZ", ObjtLoader));
  ASSERT_TRUE(GameFile_SetChunkLoader("OBJT", ObjtLoader));
  zqdata::DataFile file = dft::RichFile();
  file.extraChunks.push_back({"OBJT", {9, 8, 7, 6}});
  g_objtResult = true;
  ASSERT_EQ(Load(dft::Write(file)), GAMEFILE_OK) << GameFile_LastError();
  EXPECT_EQ(g_objtPayload, (std::vector<uint8_t>{9, 8, 7, 6}));
  g_objtResult = false;
  EXPECT_EQ(Load(dft::Write(file)), GAMEFILE_DAMAGED);
  EXPECT_NE(std::string(GameFile_LastError()).find("OBJT"), std::string::npos);
}

TEST_F(DataFileFixture, GameFileIsReadFromDiskWithItsDebugCompanion) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zq_h18_datafile_test";
  std::filesystem::create_directories(folder);
  const std::string game = (folder / "data.win").string();
  std::string error;
  ASSERT_TRUE(dft::RichFile().WriteFile(game, &error)) << error;
  // Companion: DBGI maps code index 1 to debug entry 0 at offset 40.
  std::vector<uint8_t> dbgi(4 * 6, 0);
  const uint32_t words[] = {2, 7, 0, 1, 40, 0};
  std::memcpy(dbgi.data(), words, sizeof words);
  std::vector<uint8_t> companion = dft::Form({{"DBGI", dbgi}, {"INST", {1, 0, 0, 0, 5, 0, 0, 0}}});
  {
    FILE* f = std::fopen((folder / "data.zqdebug").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(companion.data(), 1, companion.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(GameFile_Load(game.c_str()), GAMEFILE_OK) << GameFile_LastError();
  EXPECT_STREQ(GameFile_Name(), game.c_str());
  ASSERT_EQ(GameFile_ScanHeader(), GAMEFILE_OK);
  EXPECT_EQ(LoadGameData(), GAMEFILE_OK) << GameFile_LastError();
  uint32_t left = 0;
  const uint8_t* entry = CodeIndex_Lookup(1, &left);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(left, companion.size() - 40);
  EXPECT_EQ(CodeIndex_Lookup(0), nullptr) << "code index 0 maps to entry 7, which does not exist";
  EXPECT_EQ(CodeIndex_Lookup(2), nullptr);
  EXPECT_EQ(GameFile_DebugInstances(), (std::vector<uint32_t>{5}));

  const std::string missing = (folder / "missing.win").string();
  const GameFileStatus status = GameFile_Load(missing.c_str());
  EXPECT_EQ(status, GAMEFILE_NOT_FOUND);
  EXPECT_EQ(GameFile_ExitCode(status), 1);
  EXPECT_EQ(std::string(GameFile_LastError()), "Unable to find game!!: " + missing);
  std::filesystem::remove_all(folder);
}

TEST(DataFileCompanion, LookupAndDamage) {
  // DBGI: u = 2 entries {1, 0}, v = 2 offsets {24, 28}.
  const uint32_t table[] = {2, 1, 0, 2, 24, 28};
  std::vector<uint8_t> dbgi(sizeof table);
  std::memcpy(dbgi.data(), table, sizeof table);
  std::vector<uint8_t> good = dft::Form({{"DBGI", dbgi}});
  ASSERT_TRUE(GameFile_SetDebugCompanion(good.data(), good.size()));
  uint32_t left = 0;
  const uint8_t* entry = CodeIndex_Lookup(0, &left);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(left, good.size() - 28);
  EXPECT_EQ(CodeIndex_Lookup(-1), nullptr);

  std::vector<uint8_t> badOffset = good;
  dft::PutWord(badOffset, 8 + 8 + 20, 0x7FFFFFFF);  // second offset far outside
  EXPECT_FALSE(GameFile_SetDebugCompanion(badOffset.data(), badOffset.size()));
  EXPECT_EQ(CodeIndex_Lookup(0), nullptr) << "nothing is kept from a damaged companion";
  std::vector<uint8_t> hugeCount = good;
  dft::PutWord(hugeCount, 16, 0x40000000);
  EXPECT_FALSE(GameFile_SetDebugCompanion(hugeCount.data(), hugeCount.size()));
  GameFile_SetDebugCompanion(nullptr, 0);

  char path[64];
  GameFile_DebugCompanionPath("/games/a.b/data.win", path, sizeof path);
  EXPECT_STREQ(path, "/games/a.b/data.zqdebug");
  GameFile_DebugCompanionPath("/games/a.b/data", path, sizeof path);
  EXPECT_STREQ(path, "/games/a.b/data.zqdebug");
}
