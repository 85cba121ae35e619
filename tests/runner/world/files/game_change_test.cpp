// game_change may only start the game's own program or one of its folder.
#include <gtest/gtest.h>

#include <string>

#include "files_fixture.h"
#include "runner/world/files/game_change.h"

namespace {

class GameChangeProgram : public FilesFixture {};

TEST_F(GameChangeProgram, OnlyProgramsOfTheGameFolder) {
  filestest::WriteFile(Game() + "/tools/next.bin", "x");
  filestest::WriteFile(Outside() + "/evil.bin", "x");
  Link(Outside() + "/evil.bin", Game() + "/linked.bin");
  struct {
    const char* program;
    std::string expected;
  } rows[] = {
      {"tools/next.bin", Game() + "/tools/next.bin"},
      {"tools", ""},  // a folder
      {"missing.bin", ""},
      {"../outside/evil.bin", ""},
      {"linked.bin", ""},
      {"/bin/sh", ""},
      {"sh", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(GameChange_ProgramPath(row.program), row.expected) << row.program;
  EXPECT_EQ(GameChange_ProgramPath(""), GetProgramFileName());
  EXPECT_EQ(GameChange_ProgramPath(nullptr), "");
}

}  // namespace
