// The runner's crash handler reads the script runtime's own stack-trace
// chain: a fault in a child shows the compiled functions that were running.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runner/script/stack_trace.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/fatal.h"

namespace fs = std::filesystem;

TEST(RunnerCrashTest, FaultShowsTheScriptStackOfTheRuntime) {
  char pattern[] = "/tmp/zq_runner_crash_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  const std::string out = (folder / "stdout.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    CommandLine_Options().minidumpDir = (folder / "dumps").string();
    Runner_InstallCrashHandler();
    StackFrame outer, inner;
    StackTrace_Push(&outer, "fkl_Script_scr_spawn", 3);
    StackTrace_Push(&inner, "fkl_Object_oDirector_Alarm_0", 17);
    raise(SIGSEGV);
    _exit(42);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(out);
  std::stringstream printed;
  printed << in.rdbuf();
  EXPECT_NE(printed.str().find("FKL stack frame is!\nfkl_Object_oDirector_Alarm_0\nfkl_Script_scr_spawn\n"),
            std::string::npos)
      << printed.str();
  int reports = 0;
  for (const auto& e : fs::directory_iterator(folder / "dumps")) {
    ++reports;
    EXPECT_EQ(e.path().extension(), ".dmp");
  }
  EXPECT_EQ(reports, 1);
  fs::remove_all(folder);
}
