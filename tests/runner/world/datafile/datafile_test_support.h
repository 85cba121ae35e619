// Fixture of the data-file loader tests: a small compiled "game" (a script,
// a global-init script, an object event, a built-in and a built-in
// variable), data files written for it by the data-file writer, and a reset
// of every piece of global state a load touches.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "platform/folders.h"
#include "runner/core/console.h"
#include "runner/core/main_thread.h"
#include "runner/script/builtins.h"
#include "runner/script/code.h"
#include "runner/script/code_link.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/rvalue.h"
#include "runner/script/script.h"
#include "runner/script/variable_names.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/options/game_options.h"

namespace dft {

inline int g_initRuns = 0;
inline int g_builtinCalls = 0;

inline RValue& Add(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  double sum = 0;
  for (int i = 0; i < argc; ++i) sum += args[i]->val;
  RValue_InitReal(&result, sum);
  return result;
}
inline RValue& Init(CInstance*, CInstance*, RValue& result, int, RValue**) {
  ++g_initRuns;
  return result;
}
inline void Create(CInstance*, CInstance*) {}
inline void Builtin(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  ++g_builtinCalls;
  RValue_InitReal(result, 1.0);
}

// Registers the fixture game's compiled functions once and builds the table
// (other tests of the binary may have registered functions of their own).
inline void EnsureScriptTable() {
  ScriptTable_Build(nullptr);
  if (ScriptTable_Find("fkl_Script_dft_add") >= 0) return;
  ScriptTable_Register("fkl_Script_dft_add", &Add);
  ScriptTable_Register("fkl_GlobalScript_dft_init", &Init);
  ScriptTable_Register("fkl_Object_oDft_Create_0", &Create);
  const char* error = nullptr;
  ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
}

// A code word layout for the reference chains: instruction, operand, ...
constexpr uint32_t kOperandTop = 0xA0000000u;  // top bits a variable operand keeps

// A data file of format 17 that uses every chunk the loader reads itself.
inline zqdata::DataFile RichFile() {
  zqdata::DataFile file;
  file.header.gameName = "dft_game";
  file.header.displayName = "DFT Game";
  file.header.configName = "Release";
  file.header.gameId = 42;
  file.header.lastInstanceId = 100500;
  file.header.lastTileId = 10000020;
  file.header.windowWidth = 800;
  file.header.windowHeight = 600;
  file.header.windowFlags = 0x1 | 0x20 | 0x1000;
  file.header.roomOrder = {2, 0, 1};
  file.header.gameSpeed = 50.0f;
  file.options.constants = {{"@@SleepMargin", "4"}, {"dft_const", "seven"}};
  std::string error;
  EXPECT_TRUE(file.AddScriptsFromTable(&error)) << error;
  // Words 1, 3 and 5 are variable operands (uses at bytes 0, 8, 16); words 6
  // and 7 are function uses.
  file.code.push_back({"dft_code", {0x45000000u, kOperandTop, 0x45000000u, kOperandTop, 0x45000000u, kOperandTop, 0, 0}});
  file.variables.push_back({"dft_score", 0, -1, {{0, 0}, {0, 8}}});
  file.variables.push_back({"dft_bvar", 0, -1, {{0, 16}}});
  file.functions.push_back({"dft_builtin", {{0, 24}}});
  file.functions.push_back({"fkl_Script_dft_add", {{0, 28}}});
  file.features = {"dft_feature"};
  return file;
}

inline std::vector<uint8_t> Write(const zqdata::DataFile& file, zqdata::Layout* layout = nullptr) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(file.Write(&bytes, &error, layout)) << error;
  return bytes;
}

inline uint32_t WordAt(const std::vector<uint8_t>& bytes, uint32_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}
inline void PutWord(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t v) { std::memcpy(bytes.data() + offset, &v, 4); }

// A container made by hand, for headers the writer would never produce.
inline std::vector<uint8_t> Form(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
  std::vector<uint8_t> out = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
  for (const auto& [tag, payload] : chunks) {
    out.insert(out.end(), tag.begin(), tag.end());
    const uint32_t n = static_cast<uint32_t>(payload.size());
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
    out.insert(out.end(), payload.begin(), payload.end());
  }
  PutWord(out, 4, static_cast<uint32_t>(out.size() - 8));
  return out;
}

// Mutations of a seed file for the fuzz replays: a small fixed generator,
// so every run makes the same ones.
struct Lcg {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
};

inline std::vector<uint8_t> Mutate(const std::vector<uint8_t>& seed, Lcg& rng) {
  std::vector<uint8_t> b = seed;
  static const uint32_t kWords[] = {0, 1, 4, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF0u, 0x40000000, 12, 20};
  const int edits = 1 + static_cast<int>(rng.Below(4));
  for (int e = 0; e < edits && b.size() >= 8; ++e) {
    const uint32_t at = rng.Below(static_cast<uint32_t>(b.size() - 4)) & ~3u;
    switch (rng.Below(6)) {
      case 0:
        b[at + rng.Below(4)] ^= static_cast<uint8_t>(1u << rng.Below(8));
        break;
      case 1:
        dft::PutWord(b, at, kWords[rng.Below(sizeof kWords / sizeof kWords[0])]);
        break;
      case 2:  // an offset that points somewhere inside the file
        dft::PutWord(b, at, rng.Below(static_cast<uint32_t>(b.size())));
        break;
      case 3:
        b.resize(8 + rng.Below(static_cast<uint32_t>(b.size() - 8)));
        break;
      case 4: {  // a word shifted by a small step, as a near-miss offset or count
        dft::PutWord(b, at, dft::WordAt(b, at) + rng.Below(16) - 8);
        break;
      }
      default:
        b.insert(b.begin() + at, rng.Below(12), static_cast<uint8_t>(rng.Next()));
        break;
    }
  }
  // Mostly keep the container consistent, so the mutations reach the chunks.
  if (b.size() >= 8 && rng.Below(8) != 0) dft::PutWord(b, 4, static_cast<uint32_t>(b.size() - 8));
  return b;
}

}  // namespace dft

struct DataFileFixture : ::testing::Test {
  int32_t builtinIndex = -1;
  int32_t builtinVariableIndex = -1;

  void SetUp() override {
    MainThread::Claim();
    Error_ResetState();
    Reset();
    Variable_Names_Init(0, 0);
    dft::EnsureScriptTable();
    ScriptRuntime_InstallHooks();
    Builtin_Register("dft_builtin", &dft::Builtin, 0);
    Function_FindByName("dft_builtin", &builtinIndex);
    builtinVariableIndex = BuiltinVariable_Register("dft_bvar");
    dft::g_initRuns = 0;
    dft::g_builtinCalls = 0;
  }
  void TearDown() override {
    Reset();
    Error_ResetState();
  }

  static void Reset() {
    GameFile_Free();
    GameFile_SetCodeLink(nullptr);
    GameFile_Hooks() = GameFileHooks{};
    GameFile_Hooks().startCollectorThread = false;
    GameFile_ClearChunkLoaders();
    if (CodeLink* link = CodeLink_Active()) CodeLink_Free(link);
    Script_Clear();
    Code_FreeTable();
    Options_Shutdown();
    GC_FreeAll();
    Variable_Names_Free();
    Builtin_ClearAll();
    BuiltinVariable_ClearAll();
    Folders_Reset();
    Console_Settings().newLineEndings = false;
    Console_Settings().textHook = nullptr;
  }

  // Both passes over bytes, as the start sequence runs them.
  static GameFileStatus Load(const std::vector<uint8_t>& bytes) {
    GameFile_SetImage(bytes.data(), bytes.size());
    const GameFileStatus status = GameFile_ScanHeader();
    return status == GAMEFILE_OK ? LoadGameData() : status;
  }
};
