// Test support shared by the physics tests that start the whole runner: a
// save area of their own, a written game started headless with physics
// installed (frames run by hand, without waiting), and the stop that ends the
// run and resets what start-up installed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "runner/core/job_manager.h"
#include "runner/physics/physics_install.h"
#include "runner/physics/physics_world.h"
#include "runner/world/rooms/rooms_fixture.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/runner.h"

namespace physicstest {

// One room of a physics test, gravity 10 down and 10 pixels a metre.
inline zqdata::RoomDef Room(const char* name, bool physics) {
  zqdata::RoomDef room;
  room.name = name;
  room.physics = physics;
  room.gravityX = 0.0f;
  room.gravityY = 10.0f;
  room.pixelsToMetres = 0.1f;
  return room;
}

struct RunnerFixture : RoomsFixture {
  std::filesystem::path folder;
  bool started = false;

  void SetUp() override {
    RoomsFixture::SetUp();
    char pattern[] = "/tmp/zq_physics_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    Folders_Reset();
  }
  void TearDown() override {
    if (started) Stop();
    PhysicsFixtures_Clear();
    unsetenv("XDG_DATA_HOME");
    RoomsFixture::TearDown();
    std::filesystem::remove_all(folder);
  }

  void StartGame(const zqdata::DataFile& file) {
    const std::filesystem::path path = folder / "game.win";
    std::string error;
    ASSERT_TRUE(file.WriteFile(path.string(), &error)) << error;
    Run_Reset();
    Seams_Reset();
    started = true;
    Runner_AddInstaller(&Physics_Install);
    ASSERT_TRUE(Runner_PreInit());
    CommandLine_Options().gameFile = path.string();
    CommandLine_Options().headless = true;
    ASSERT_EQ(Runner_Start(), RUNNER_START_RUNNING);
    ASSERT_NE(Room_Current(), nullptr);
    Run_SetFrameWaitEnabled(false);
  }
  void Stop() {
    Run_GameEnd();
    Runner_EndIO();
    Runner_Shutdown();
    Runner_ClearGameState();
    JobManager_Shutdown();
    Seams_Reset();
    Run_Reset();
    started = false;
    CommandLine_Reset();
    Runner_ResetState();
  }
};

}  // namespace physicstest
