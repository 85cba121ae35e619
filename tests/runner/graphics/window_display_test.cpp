// The runner on a real X display: a virtual one (Xvfb) keeps its screen in
// an XWD file, so the window's pixels can be read as a screenshot. The room
// has a background layer, a tilemap on a tile set and placed instances
// whose Draw events draw rectangles. The test
// starts Xvfb, runs this binary again as a child on that display (the
// child's runner opens its window through SDL's X11 driver, which one
// process cannot switch to from the offscreen driver the other tests use),
// and the child reads its window from the screen after a few frames of the
// main loop.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "graphics_runner_fixture.h"
#include "runner/graphics/window.h"
#include "runner/script/code_link.h"
#include "runner/script/instance.h"
#include "runner/world/events/event_types.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kScreenEnv = "ZQ_TEST_XVFB_SCREEN";
constexpr uint32_t kLayerColour = 0xFF2060C0u;  // ABGR: red 0xC0, green 0x60, blue 0x20
constexpr uint32_t kTileTexel = 0xFF00FF00u;    // ABGR: green
constexpr double kBoxColour = 0x0000FF;         // draw colour: red
constexpr const char* kBoxDraw = "fkl_Object_oBox_Draw_0";

// The boxes' Draw event: a 20 x 20 rectangle at the instance, drawn by the
// built-in's name as compiled game code calls it.
void BoxDraw(CInstance* self, CInstance*) {
  gfxtest::Call("draw_set_colour", {kBoxColour});
  gfxtest::Call("draw_rectangle", {self->x, self->y, self->x + 19, self->y + 19, 0});
}

std::string FindProgram(const char* name) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!log.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for a child; -1 when it did not end in time (it is killed then).
int WaitExit(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A pixel of the XWD screen file Xvfb keeps with -fbdir, as 0xRRGGBB; -1
// when the file cannot be read there.
int64_t ScreenPixel(const std::string& file, int32_t x, int32_t y) {
  std::ifstream in(file, std::ios::binary);
  uint8_t header[100];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return -1;
  auto field = [&](int i) {
    const uint8_t* p = header + 4 * i;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  };
  const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
  const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
  const uint32_t redMask = field(14), greenMask = field(15), blueMask = field(16);
  if (bitsPerPixel != 32 || x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height) return -1;
  in.seekg(headerSize + colours * 12 + uint64_t(y) * bytesPerLine + uint64_t(x) * 4);
  uint8_t b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) return -1;
  const uint32_t word = byteOrder == 0 ? (b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24))
                                       : ((uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
  auto channel = [&](uint32_t mask) {
    if (mask == 0) return 0u;
    return (word & mask) >> __builtin_ctz(mask);
  };
  return (int64_t(channel(redMask)) << 16) | (channel(greenMask) << 8) | channel(blueMask);
}

TEST(WindowOnDisplay, ScreenshotShowsTheRoom) {
  const std::string xvfb = FindProgram("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb; scripts/deps installs it)";
  char pattern[] = "/tmp/zq_xvfb_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;

  // Xvfb picks a free display and writes its number to the pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  const pid_t server = Spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "480x360x24", "-fbdir",
                              folder.string(), "-nolisten", "tcp", "-br", "-noreset"},
                             env, (folder / "xvfb.log").string());
  close(fds[1]);
  ASSERT_GT(server, 0);
  std::string display;
  pollfd p{fds[0], POLLIN, 0};
  char buffer[32];
  while (poll(&p, 1, 20000) > 0) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    display.append(buffer, static_cast<size_t>(n));
    if (display.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();

  int result = -2;
  std::string childLog;
  if (!display.empty()) {
    std::vector<std::string> childEnv;
    for (const std::string& e : env) {
      if (e.rfind("DISPLAY=", 0) != 0 && e.rfind("SDL_VIDEODRIVER=", 0) != 0) childEnv.push_back(e);
    }
    childEnv.push_back("DISPLAY=:" + display);
    childEnv.push_back("SDL_VIDEODRIVER=x11");
    childEnv.push_back(std::string(kScreenEnv) + "=" + (folder / "Xvfb_screen0").string());
    const std::string log = (folder / "child.log").string();
    const pid_t child = Spawn({"/proc/self/exe", "--gtest_filter=WindowOnDisplayChild.*"}, childEnv, log);
    if (child > 0) result = WaitExit(child, std::chrono::seconds(240));
    std::ifstream in(log);
    childLog.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  kill(server, SIGTERM);
  WaitExit(server, std::chrono::seconds(10));
  std::error_code ec;
  fs::remove_all(folder, ec);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  EXPECT_EQ(result, 0) << childLog;
  EXPECT_NE(childLog.find("[       OK ] WindowOnDisplayChild"), std::string::npos) << childLog;
}

// The child half: the runner opens its window on the display it was given.
class WindowOnDisplayChild : public gfxtest::RunnerStarted {
 protected:
  void SetUp() override {
    const char* screen = getenv(kScreenEnv);
    if (!screen) GTEST_SKIP() << "runs as the child of WindowOnDisplay.ScreenshotShowsTheRoom";
    screen_ = screen;
    headless_ = false;
    ScriptTable_Build(nullptr);
    if (ScriptTable_Find(kBoxDraw) < 0) {
      ScriptTable_Register(kBoxDraw, &BoxDraw);
      const char* error = nullptr;
      ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
    }
    gfxtest::RunnerStarted::SetUp();
  }
  void PrepareGame(zqdata::DataFile& file, const fs::path&) override {
    file.header.windowWidth = 160;
    file.header.windowHeight = 120;
    zqdata::RoomDef& room = file.rooms[0];
    room.width = 160;
    room.height = 120;
    room.generation = 2;
    zqdata::RoomLayerDef background;
    background.name = "Background";
    background.id = 1;
    background.type = gamefile::RoomLayerType::Background;
    background.depth = 100;
    background.bgColour = kLayerColour;
    room.layers.push_back(background);

    // A 16 x 16 tile set on a 32 x 16 page: tile 0 is left empty, tile 1 is
    // green; one cell of the tilemap shows tile 1 at (16, 80).
    zqdata::TexturePageDef page;
    std::vector<uint32_t> texels(32 * 16, 0);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 16; x < 32; ++x) texels[size_t(y) * 32 + x] = kTileTexel;
    page.blob = zqdata::RawImageBlob(32, 16, texels);
    page.width = 32;
    page.height = 16;
    file.texturePages = {page};
    zqdata::TPageEntryDef entry;
    entry.width = entry.targetWidth = entry.fullWidth = 32;
    entry.height = entry.targetHeight = entry.fullHeight = 16;
    file.pageEntries = {entry};
    zqdata::BackgroundDef tileset;
    tileset.name = "tsGreen";
    tileset.pageEntry = 0;
    tileset.tileWidth = tileset.tileHeight = 16;
    tileset.tileColumns = 2;
    tileset.frames = {0, 1};
    file.backgrounds = {tileset};
    zqdata::RoomLayerDef tiles;
    tiles.name = "Tiles";
    tiles.id = 2;
    tiles.type = gamefile::RoomLayerType::Tiles;
    tiles.depth = 50;
    tiles.tileset = 0;
    tiles.tilesWide = 10;
    tiles.tilesHigh = 8;
    tiles.cells.assign(80, 0);
    tiles.cells[1 + 5 * 10] = 1;
    room.layers.push_back(tiles);

    // Two placed boxes whose Draw event draws them.
    zqdata::ObjectDef box;
    box.name = "oBox";
    box.events.push_back({EVENT_DRAW, 0, -1});
    file.objects.push_back(box);
    room.instances.push_back({100, 10, 0, 100001});
    room.instances.push_back({40, 30, 0, 100002});
    zqdata::RoomLayerDef instances;
    instances.name = "Instances";
    instances.id = 3;
    instances.type = gamefile::RoomLayerType::Instances;
    instances.instanceIds = {100001, 100002};
    room.layers.push_back(instances);
  }
  std::string screen_;
};

TEST_F(WindowOnDisplayChild, Screenshot) {
  ASSERT_NE(Window_Handle(), nullptr) << "no window on the X display";
  const int32_t x = Window_GetClientScreenX(), y = Window_GetClientScreenY();
  const int64_t expected = 0xC06020;
  // The frames of the main loop until the window shows them.
  Run_Start();
  int64_t seen = -1;
  for (int frame = 0; frame < 120 && seen != expected; ++frame) {
    Run_ProcessMessages();
    MainLoop_Tick();
    seen = ScreenPixel(screen_, x + 80, y + 60);
  }
  EXPECT_EQ(seen, expected) << "window at " << x << "," << y;
  for (const auto& [px, py] : {std::pair{0, 0}, std::pair{159, 0}, std::pair{0, 119}, std::pair{159, 119}})
    EXPECT_EQ(ScreenPixel(screen_, x + px, y + py), expected) << px << "," << py;
  // The tilemap's cell over the background, and each placed box.
  EXPECT_EQ(ScreenPixel(screen_, x + 24, y + 88), 0x00FF00) << "tile";
  EXPECT_EQ(ScreenPixel(screen_, x + 8, y + 88), expected) << "the empty cell beside it";
  EXPECT_EQ(ScreenPixel(screen_, x + 110, y + 20), 0xFF0000) << "box at (100, 10)";
  EXPECT_EQ(ScreenPixel(screen_, x + 50, y + 40), 0xFF0000) << "box at (40, 30)";
  // Outside the window the screen stays black.
  if (x > 0) EXPECT_EQ(ScreenPixel(screen_, x - 1, y + 60), 0);
  EXPECT_EQ(ScreenPixel(screen_, x + 80, y + 121), 0);
}

}  // namespace
