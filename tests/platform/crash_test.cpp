// The fatal-signal handler, run in child processes: it prints the script
// stack, writes a crash report and ends with exit code 1.
#include "platform/crash.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A script stack shaped like the runtime's: innermost frame first.
struct Frame {
  const Frame* previous;
  const char* name;
  int line;
};
const Frame g_outer{nullptr, "fkl_Script_outer", 12};
const Frame g_anonymous{&g_outer, nullptr, 0};
const Frame g_inner{&g_anonymous, "fkl_Object_oPlayer_Step_0", 40};
const Frame* g_top = &g_inner;

CrashStackWalker FakeStack() {
  CrashStackWalker w;
  w.top = [] { return static_cast<const void*>(g_top); };
  w.previous = [](const void* f) { return static_cast<const void*>(static_cast<const Frame*>(f)->previous); };
  w.name = [](const void* f) { return static_cast<const Frame*>(f)->name; };
  w.line = [](const void* f) { return static_cast<int32_t>(static_cast<const Frame*>(f)->line); };
  return w;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

enum class Fault { RaiseSegv, BadWrite, Abort, DivideByZero };

// Forks a child that installs the handler and faults; returns its wait
// status, with its standard output in stdoutFile.
int RunFaultingChild(Fault fault, const std::string& reportFolder, const std::string& stdoutFile, bool full) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    CrashSettings settings;
    settings.folder = reportFolder.c_str();
    settings.fullDump = full;
    settings.stack = FakeStack();
    Crash_Install(settings);
    switch (fault) {
      case Fault::RaiseSegv: raise(SIGSEGV); break;
      case Fault::BadWrite: {
        // A real fault: a store to a page without access.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
        break;
      }
      case Fault::Abort: std::abort();
      case Fault::DivideByZero: raise(SIGFPE); break;
    }
    _exit(42);  // not reached when the handler works
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

struct CrashTest : ::testing::Test {
  fs::path folder;
  void SetUp() override {
    char pattern[] = "/tmp/zq_crash_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }
};

}  // namespace

TEST_F(CrashTest, FatalSignalPrintsTheScriptStackAndWritesAReport) {
  struct Case {
    Fault fault;
    const char* signal;
  } cases[] = {{Fault::RaiseSegv, "SIGSEGV"},
               {Fault::BadWrite, "SIGSEGV"},
               {Fault::Abort, "SIGABRT"},
               {Fault::DivideByZero, "SIGFPE"}};
  int n = 0;
  for (const Case& c : cases) {
    // A folder that does not exist yet, given without its final separator.
    const fs::path reports = folder / ("reports" + std::to_string(n)) / "deeper";
    const std::string out = (folder / ("stdout" + std::to_string(n++))).string();
    const int status = RunFaultingChild(c.fault, reports.string(), out, false);
    ASSERT_TRUE(WIFEXITED(status)) << c.signal << ": died by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.signal;

    const std::string printed = Read(out);
    EXPECT_NE(printed.find("Exception detected during headless!\nFKL stack frame is!\n"
                           "fkl_Object_oPlayer_Step_0\nfkl_Script_outer\n"
                           "Failing function is\nfkl_Object_oPlayer_Step_0\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Minidump created.\n"), std::string::npos) << printed;

    ASSERT_TRUE(fs::exists(reports)) << c.signal;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(reports)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u) << c.signal;
    EXPECT_EQ(files[0].extension(), ".dmp");
    EXPECT_NE(printed.find("Minidump filepath is " + files[0].string() + ".\n"), std::string::npos) << printed;
    const std::string report = Read(files[0]);
    EXPECT_NE(report.find(c.signal), std::string::npos) << report;
    EXPECT_NE(report.find("fkl_Object_oPlayer_Step_0 (line 40)\nfkl_Script_outer (line 12)\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("native stack:"), std::string::npos);
    EXPECT_EQ(report.find("memory map:"), std::string::npos) << "only full dumps carry the memory map";
  }
}

TEST_F(CrashTest, FullDumpAddsTheMemoryMap) {
  const std::string out = (folder / "stdout").string();
  const int status = RunFaultingChild(Fault::RaiseSegv, (folder / "r").string() + "/", out, true);
  ASSERT_TRUE(WIFEXITED(status));
  for (const auto& e : fs::directory_iterator(folder / "r"))
    EXPECT_NE(Read(e.path()).find("memory map:\n"), std::string::npos);
}

TEST_F(CrashTest, ReportFolderWithOrWithoutSeparatorGivesOnePath) {
  const char* uuid = "0b5e8a34-1d2c-4f6e-9a7b-123456789abc";
  char a[256], b[256], c[256];
  ASSERT_TRUE(Crash_ReportPath("/tmp/dumps", uuid, a, sizeof a));
  ASSERT_TRUE(Crash_ReportPath("/tmp/dumps/", uuid, b, sizeof b));
  EXPECT_STREQ(a, "/tmp/dumps/0b5e8a34-1d2c-4f6e-9a7b-123456789abc.dmp");
  EXPECT_STREQ(a, b);
  ASSERT_TRUE(Crash_ReportPath("", uuid, c, sizeof c));
  EXPECT_STREQ(c, "0b5e8a34-1d2c-4f6e-9a7b-123456789abc.dmp");
  char small[20];
  EXPECT_FALSE(Crash_ReportPath("/tmp/dumps", uuid, small, sizeof small));
}

TEST_F(CrashTest, UuidsAreVersionFourAndNew) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    char u[37];
    Crash_NewUuid(u);
    const std::string s = u;
    ASSERT_EQ(s.size(), 36u);
    EXPECT_EQ(s[8], '-');
    EXPECT_EQ(s[14], '4');
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST_F(CrashTest, RuntimeCheckFailureExitsWithOne) {
  EXPECT_EXIT(Crash_RuntimeCheckFailed(3, "grid.cpp", 77, "zqrunner"), ::testing::ExitedWithCode(1),
              "");
}
