// The built zqrunner run as a child process (argument vector, own working
// folder) on fixture data files written by the data-file writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

// The runner binary of this build: $ZQRUNNER, else src/zqrunner beside the
// tests folder of this binary.
std::string RunnerPath() {
  if (const char* env = std::getenv("ZQRUNNER")) return env;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "src" / "zqrunner").string();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct RunnerProcessTest : ::testing::Test {
  fs::path folder;

  void SetUp() override {
    char pattern[] = "/tmp/zq_runner_process_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    ASSERT_TRUE(fs::exists(RunnerPath())) << "build the zqrunner target first: " << RunnerPath();
    // The runner draws through OpenGL on Mesa, offscreen; Mesa leaks a few
    // bytes, which would turn the runner's exit code into the sanitizer's.
    // The runner inherits these; this test process has read its own already.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(folder); }

  void WriteGame(const std::string& name) {
    zqdata::DataFile file;
    file.header.gameName = "zq_process_test";
    std::string error;
    ASSERT_TRUE(file.WriteFile((folder / name).string(), &error)) << error;
  }

  int32_t Run(std::vector<std::string> args) {
    ProcessStartOptions options;
    options.argv.push_back(RunnerPath());
    for (std::string& a : args) options.argv.push_back(std::move(a));
    options.workingFolder = folder.string();
    options.wait = true;
    options.outputFile = (folder / "output.txt").string();
    const ProcessStartResult r = Process_Start(options);
    EXPECT_TRUE(r.started) << "error " << r.error;
    return r.exitCode;
  }
};

// Checks that every label occurs in text, each after the one before.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& labels) {
  size_t at = 0;
  for (const std::string& label : labels) {
    const size_t found = text.find(label, at);
    ASSERT_NE(found, std::string::npos) << "\"" << label << "\" missing after offset " << at << " in:\n" << text;
    at = found + label.size();
  }
}

}  // namespace

TEST_F(RunnerProcessTest, HeadlessRunPrintsTheStartStepsInOrder) {
  WriteGame("game.win");
  std::ofstream(folder / "sprites@hero.png") << "x";  // a flattened name in the working folder
  EXPECT_EQ(Run({"-headless", "-game", "game.win", "-debugoutput", "log.txt"}), 0);
  const std::string log = ReadFile(folder / "log.txt");
  ExpectInOrder(log, {"Create Error Form\n",
                      "*     Quillon Games Runner v2023.6(0)[r137]    *\n",
                      "RunnerLoadGame: " + (folder / "game.win").string() + "\n",
                      "Get Resolution\n",
                      "InitFKLFunctions\n",
                      // Loading the high scores may print the save-area prefix on its first use.
                      "HighScore..",
                      "Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..Time.."
                      "DS..Sound..Physics..Gamepad..Buffers..Networking..Shaders..Quillon..Multiplayer..Fini\n",
                      "Create Window\n",
                      "Init Graphics\n",
                      "IO Init\n",
                      "Process Messages\n",
                      "Splash!\n",
                      "Start Frame\n",
                      "Part Create Textures\n",
                      "Debug Init Remote Interface\n",
                      "VM Init\n",
                      "Create Load Form\n",
                      "Do The Work\n",
                      "LoadGameData()\n"});
  EXPECT_EQ(log.find("Failed to load the game"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder / "sprites" / "hero.png"));
}

TEST_F(RunnerProcessTest, HeadlessWithoutAGameFileExitsWithOne) {
  EXPECT_EQ(Run({"-headless", "-game", "missing.win"}), 1);
  EXPECT_NE(ReadFile(folder / "output.txt").find("Unable to find game!!: " + (folder / "missing.win").string()),
            std::string::npos);
  EXPECT_EQ(Run({"-headless"}), 1) << "no data.win beside the program and no -game";
}

TEST_F(RunnerProcessTest, DamagedGameFileStopsTheStartWithItsReason) {
  const char bad[] = "FORM\x10\0\0\0GEN8";  // a FORM longer than the file
  std::ofstream(folder / "bad.win", std::ios::binary).write(bad, sizeof bad - 1);
  EXPECT_EQ(Run({"-headless", "-game", "bad.win", "-debugoutput", "log.txt"}), 1)
      << "a failed load is a failure a launcher can see";
  const std::string log = ReadFile(folder / "log.txt");
  EXPECT_NE(log.find("Failed to load the game\n"), std::string::npos);
  EXPECT_NE(log.find("Error attempting to load wad file with unexpected size 12 szFORM 16"), std::string::npos)
      << "the header scan's reason survives to the failed load:\n"
      << log;
}

// "-exit" chains a second game into the same process.
TEST_F(RunnerProcessTest, ExitOptionChainsTheNextGame) {
  WriteGame("first.win");
  WriteGame("second.win");
  EXPECT_EQ(Run({"-headless", "-game", "first.win", "-exit", "second.win", "-debugoutput", "log.txt"}), 0);
  ExpectInOrder(ReadFile(folder / "log.txt"),
                {"RunnerLoadGame: " + (folder / "first.win").string(), "LoadGameData()",
                 "RunnerLoadGame: " + (folder / "second.win").string(), "LoadGameData()"});
}
