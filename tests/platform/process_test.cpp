// Working-folder unpacking of flattened names, argument splitting and
// process start from an argument vector.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TempFolder {
  fs::path path;
  TempFolder() {
    char pattern[] = "/tmp/zq_process_test_XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // Read-only files do not stop the clean-up.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
};

void Touch(const fs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }

std::string Read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(ProcessUnpackTest, MovesFlattenedNamesInsideTheFolderOnly) {
  TempFolder outside;
  TempFolder t;
  const fs::path& w = t.path;
  Touch(w / "a@b@c.png", "moved");
  Touch(w / "ro@x.txt");
  fs::permissions(w / "ro@x.txt", fs::perms::owner_read, fs::perm_options::replace);
  Touch(w / "..@escape.txt");
  Touch(w / "@lead.txt");
  Touch(w / "trail@");
  Touch(w / "mid@@x.txt");
  Touch(w / ".hidden@x.txt");
  Touch(w / "plain.txt");
  fs::create_directory(w / "dir@x");
  // A symlinked folder on the way must not be followed out of the folder.
  fs::create_directory_symlink(outside.path, w / "link");
  Touch(w / "link@f.txt");
  // An existing file is never replaced.
  fs::create_directory(w / "keep");
  Touch(w / "keep" / "e.txt", "original");
  Touch(w / "keep@e.txt", "newer");
  // A regular file where a folder is wanted.
  Touch(w / "file");
  Touch(w / "file@y.txt");

  EXPECT_EQ(Process_UnpackFlattenedNames(w.c_str()), 1);
  EXPECT_EQ(Read(w / "a" / "b" / "c.png"), "moved");
  EXPECT_FALSE(fs::exists(w / "a@b@c.png"));
  for (const char* stays : {"ro@x.txt", "..@escape.txt", "@lead.txt", "trail@", "mid@@x.txt", ".hidden@x.txt",
                            "link@f.txt", "keep@e.txt", "file@y.txt", "dir@x"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(w / stays))) << stays;
  EXPECT_TRUE(fs::is_empty(outside.path));
  EXPECT_FALSE(fs::exists(w.parent_path() / "escape.txt"));
  EXPECT_EQ(Read(w / "keep" / "e.txt"), "original");
}

TEST(ProcessArgumentsTest, SplitsLikeTheCommandLine) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b", {"a", "b"}},
      {"\"x y\" z;w", {"x y", "z;w"}},
      {"p\"q r\"s", {"pq rs"}},
      {"$(rm -rf /) `id` |cat", {"$(rm", "-rf", "/)", "`id`", "|cat"}},
      {"\xc3\xa9t\xc3\xa9 ok", {"\xc3\xa9t\xc3\xa9", "ok"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Process_SplitArguments(c.text), c.args) << c.text;
  EXPECT_TRUE(Process_SplitArguments(nullptr).empty());

  char out[4];
  const char* rest = Process_NextArgument("abcdef g", out, sizeof out);
  EXPECT_STREQ(out, "abc") << "cut to the buffer";
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(rest, " g") << "the rest of a cut argument is skipped";
}

TEST(ProcessStartTest, RunsAnArgumentVectorWithoutAShell) {
  TempFolder t;
  // Shell syntax in an argument reaches the program as plain text.
  ProcessStartOptions options;
  options.argv = {"touch", "x y; touch pwned", "$(id)"};
  options.workingFolder = t.path.string();
  options.wait = true;
  const ProcessStartResult r = Process_Start(options);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(fs::exists(t.path / "x y; touch pwned"));
  EXPECT_TRUE(fs::exists(t.path / "$(id)"));
  EXPECT_FALSE(fs::exists(t.path / "pwned"));

  struct Case {
    std::vector<std::string> argv;
    int32_t exitCode;
  } cases[] = {{{"false"}, 1}, {{"sh", "-c", "exit 7"}, 7}, {{"sh", "-c", "kill -TERM $$"}, 128 + 15}};
  for (const Case& c : cases) {
    ProcessStartOptions o;
    o.argv = c.argv;
    o.wait = true;
    EXPECT_EQ(Process_Start(o).exitCode, c.exitCode) << c.argv.back();
  }

  ProcessStartOptions missing;
  missing.argv = {"/nonexistent/program"};
  const ProcessStartResult m = Process_Start(missing);
  EXPECT_FALSE(m.started);
  EXPECT_NE(m.error, 0);
  ProcessStartOptions badFolder;
  badFolder.argv = {"true"};
  badFolder.workingFolder = (t.path / "no such folder").string();
  EXPECT_FALSE(Process_Start(badFolder).started);
}

TEST(ProcessStartTest, OutputFileAndPumpWhileWaiting) {
  TempFolder t;
  static int s_pumps = 0;
  ProcessStartOptions o;
  o.argv = {"sh", "-c", "echo out; echo err >&2; sleep 0.2"};
  o.outputFile = (t.path / "log.txt").string();
  o.wait = true;
  o.pump = [] { ++s_pumps; };
  ASSERT_EQ(Process_Start(o).exitCode, 0);
  EXPECT_EQ(Read(t.path / "log.txt"), "out\nerr\n");
  EXPECT_GE(s_pumps, 2) << "the pump runs while the process lives";
}

TEST(ProcessStartTest, GameChangeSplitsItsParameters) {
  TempFolder t;
  EXPECT_TRUE(Command_GameChange("touch", "\"a b\" c;d", t.path.c_str(), true));
  EXPECT_TRUE(fs::exists(t.path / "a b"));
  EXPECT_TRUE(fs::exists(t.path / "c;d"));
  EXPECT_FALSE(Command_GameChange("/nonexistent/game", "", t.path.c_str(), true));
  EXPECT_FALSE(Command_GameChange(nullptr, "", "", false));
}
