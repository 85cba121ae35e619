// The native library layer on its own: why a file is not a library, the
// definition limits, the alternative file names and the pre-graphics entry.
#include "runner/world/extensions/native_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "runner/core/console.h"

namespace fs = std::filesystem;

namespace {

std::string g_console;
void Capture(const char* text) { g_console += text; }

struct NativeLibraryTest : ::testing::Test {
  fs::path folder;
  void SetUp() override {
    char pattern[] = "/tmp/zq_native_library_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    Folders_SetGameFile((folder / "game.win").c_str());
  }
  void TearDown() override {
    DLL_FreeAll();
    Folders_Reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::string Write(const char* name, std::vector<uint8_t> bytes) {
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
};

// A file of size bytes starting with the given head, the rest zero; little
// endian words placed at offsets.
std::vector<uint8_t> Image(size_t size, std::vector<std::pair<size_t, uint32_t>> words) {
  std::vector<uint8_t> bytes(size, 0);
  for (auto [at, value] : words)
    for (int i = 0; i < 4 && at + i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

TEST_F(NativeLibraryTest, InspectionExplainsWhyAFileIsNoLibrary) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* report;
  };
  const Case cases[] = {
      {"empty.dll", {}, "The file is empty."},
      {"small.dll", Image(64, {{0, 0x5A4D}}), "The file is too small to be a valid DLL."},
      {"elf.dll", Image(100, {{0, 0x464C457F}}),
       "The file is not a valid DLL (expected a 0x5a4d signature, got 0x457f). Looks like a Mac/Linux binary (ELF)."},
      {"macho.dll", Image(100, {{0, 0xFEEDFACF}}),
       "The file is not a valid DLL (expected a 0x5a4d signature, got 0xfacf). Looks like a Mac binary (DyLib)."},
      {"past.dll", Image(65, {{0, 0x5A4D}, {60, 200}}),
       "The file is not a valid DLL (file size of 65B is too small to fit a PE header at reported offset 200)."},
      {"nope.dll", Image(200, {{0, 0x5A4D}, {60, 64}, {64, 0x12345678}}),
       "The file is not a valid DLL (expected PE header at offset 64 to start with 0x00004550, got 0x12345678)."},
      {"x86.dll", Image(200, {{0, 0x5A4D}, {60, 64}, {64, 0x4550}, {68, 0x14C}}),
       "Machine type mismatch - DLL is type 332 (x86/I386), game is type 34404 (x64/AMD64)."},
      {"odd.dll", Image(200, {{0, 0x5A4D}, {60, 64}, {64, 0x4550}, {68, 0x1234}}),
       "Possible machine type mismatch - DLL is type 4660 (Unknown), game is type 34404 (x64/AMD64)."},
      {"x64.dll", Image(200, {{0, 0x5A4D}, {60, 64}, {64, 0x4550}, {68, 0x8664}}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DLL_InspectFile(Write(c.name, c.bytes).c_str()), c.report) << c.name;
  EXPECT_EQ(DLL_InspectFile((folder / "absent.dll").c_str()), "File doesn't exist.");
  EXPECT_EQ(DLL_InspectFile(folder.c_str()), "Path points to a directory, not a file.");
}

TEST_F(NativeLibraryTest, AFailedLoadWritesOneLineWithTheReport) {
  Write("tiny.so", Image(10, {}));
  g_console.clear();
  Console_Settings().textHook = Capture;
  char path[DLL_PATH_BUFFER];
  EXPECT_EQ(DLL_LoadLibrary("tiny.so", "f", true, path, sizeof path), nullptr);
  Console_Settings().textHook = nullptr;
  const std::string captured = g_console;
  EXPECT_EQ(fs::path(path), fs::canonical(folder / "tiny.so"));
  EXPECT_NE(captured.find("LoadLibraryW(\"" + std::string(path) + "\") for function \"f\" failed with error code"),
            std::string::npos)
      << captured;
  EXPECT_NE(captured.find(". The file is too small to be a valid DLL.\n"), std::string::npos) << captured;
}

TEST_F(NativeLibraryTest, DefinitionLimitsAndAlternativeNames) {
  fs::copy_file(ZQ_TEST_EXTENSION_PATH, folder / "libext.so");
  const int32_t numbers[17] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  EXPECT_EQ(DLL_Define("ext.core.so", "ext_add", 0, 17, numbers, 2), -1);
  const int32_t fifthIsText[5] = {2, 2, 2, 2, 1};
  EXPECT_EQ(DLL_Define("ext.core.so", "ext_add", 0, 5, fifthIsText, 2), -1);
  // ext.core.so does not exist: it is retried as libext.so in its folder.
  const int32_t add = DLL_Define("ext.core.so", "ext_add", 0, 2, numbers, 2);
  ASSERT_GE(add, 0);
  // Defining again updates the same entry.
  EXPECT_EQ(DLL_Define("ext.core.so", "ext_add", 0, 2, numbers, 2), add);
  RValue args[2], result;
  RValue_InitReal(&args[0], 1);
  RValue_InitReal(&args[1], 2);
  RValue_InitUndefined(&result);
  DLL_Call(nullptr, nullptr, add, 2, args, &result);
  EXPECT_EQ(result.val, 3.0);
  // "-ext" keeps plain functions from being called.
  DLL_SetCallsSuppressed(true);
  DLL_Call(nullptr, nullptr, add, 2, args, &result);
  DLL_SetCallsSuppressed(false);
  EXPECT_EQ(result.val, 0.0);
  // A name without a '.' is tried under that name only.
  EXPECT_EQ(DLL_Define("ext", "ext_add", 0, 2, numbers, 2), -1);
  // Outside the game folder nothing loads.
  EXPECT_EQ(DLL_Define(ZQ_TEST_EXTENSION_PATH, "ext_add", 0, 2, numbers, 2), -1);
}

TEST_F(NativeLibraryTest, PreGraphicsEntryOfTheFirstExistingFile) {
  fs::copy_file(ZQ_TEST_EXTENSION_PATH, folder / "b.so");
  g_console.clear();
  Console_Settings().textHook = Capture;
  // b.so lacks the entry: the console names the missing function, and the
  // list stops at b.so.
  EXPECT_EQ(Extension_TryLoadFiles("a.so||b.so", "PreGraphicsInitialisation", "arg"), -1);
  EXPECT_EQ(Extension_TryLoadFiles("a.so|c.so", "PreGraphicsInitialisation", "arg"), -1);
  Console_Settings().textHook = nullptr;
  const std::string debug = g_console;
  EXPECT_NE(debug.find("Could not find function \"PreGraphicsInitialisation\""), std::string::npos) << debug;
  EXPECT_NE(debug.find("Failed to initialized extension, tried files: a.so|c.so.\n"), std::string::npos) << debug;
  EXPECT_EQ(Extension_TryLoadFiles("a.so|b.so", "ext_pre", "ann"), 0);
  const int32_t last = DLL_Define("b.so", "ext_pre_argument", 0, 0, nullptr, 1);
  ASSERT_GE(last, 0);
  RValue result;
  RValue_InitUndefined(&result);
  DLL_Call(nullptr, nullptr, last, 0, nullptr, &result);
  EXPECT_STREQ(RValue_GetCString(&result), "ann");
  RValue_Free(&result);
}

}  // namespace
