// os_get_info after the runner's start-up with the graphics layer installed:
// the adapter entries and the device pointers come from the GPU device in
// use (the headless start-up without a device is tested with the OS
// built-ins).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "platform/folders.h"
#include "runner/script/test_support.h"
#include "runner/core/main_thread.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/graphics_install.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/error.h"
#include "runner/script/script_api.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/os/os_builtins.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"

namespace fs = std::filesystem;

namespace {

zq::Value CallBuiltin(const char* name, std::vector<zq::Value> args = {}) {
  return zqtest::CallBuiltinByName(name, std::move(args));
}

zq::Value InfoEntry(int32_t map, const char* key) { return CallBuiltin("ds_map_find_value", {map, zq::Value(key)}); }

TEST(OsAdapterStartup, InfoMapNamesTheDeviceInUse) {
  MainThread::Claim();
  char pattern[] = "/tmp/zq_os_adapter_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
  zqdata::DataFile file;
  file.header.gameName = "zq_os_adapter";
  file.header.windowWidth = 64;
  file.header.windowHeight = 64;
  zqdata::RoomDef room;
  room.name = "rAdapter";
  file.rooms.push_back(room);
  file.header.roomOrder = {0};
  std::string error;
  ASSERT_TRUE(file.WriteFile((folder / "game.win").string(), &error)) << error;
  const std::vector<std::string> words = {"zqrunner", "-headless", "-game", (folder / "game.win").string()};
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  ParseCommandLineArgs(static_cast<int>(argv.size()), argv.data());
  Runner_AddInstaller(Graphics_Install);
  ASSERT_TRUE(Runner_PreInit());
  ASSERT_EQ(Runner_Start(), RUNNER_START_RUNNING) << GameFile_LastError();
  ASSERT_NE(GR_D3D_Device, nullptr) << "no GL device on this machine";

  const gpu::AdapterInfo& adapter = GR_D3D_Device->Adapter();
  const int32_t map = CallBuiltin("os_get_info").Int();
  EXPECT_GT(std::string(adapter.description).size(), 0u);
  EXPECT_STREQ(InfoEntry(map, "video_adapter_description").Text(), adapter.description);
  EXPECT_EQ(InfoEntry(map, "video_adapter_vendorid").Real(), adapter.vendorId);
  EXPECT_EQ(InfoEntry(map, "video_adapter_dedicatedvideomemory").Real(),
            static_cast<double>(adapter.dedicatedVideoMemory));
  const zq::Value device = InfoEntry(map, "video_d3d11_device");
  EXPECT_EQ(device.Kind(), KIND_PTR);
  EXPECT_EQ(device.ptr, static_cast<void*>(GR_D3D_Device));
  EXPECT_EQ(InfoEntry(map, "video_d3d11_context").ptr, static_cast<void*>(GR_D3D_Device));
  EXPECT_EQ(InfoEntry(map, "video_d3d11_swapchain").ptr, static_cast<void*>(g_SwapChain));
  EXPECT_EQ(InfoEntry(map, "is64bit").Real(), 1.0);

  Runner_EndIO();
  Run_PostQuit();
  Runner_Shutdown();

  Runner_ClearGameState();
  Runner_ResetState();
  CommandLine_Reset();
  Seams_Reset();
  Error_Hooks() = ErrorHooks{};
  Error_ResetState();
  GameFile_Hooks() = GameFileHooks{};
  Folders_Reset();
  OS_SetAdapterProvider(nullptr);
  GR_D3D_SetDeviceFactory(nullptr);
  unsetenv("XDG_DATA_HOME");
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
