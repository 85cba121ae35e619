#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/folders.h"
#include "runner/core/console.h"

extern char** environ;

namespace {

constexpr size_t kFlattenedNameLimit = 2048;

bool IsSeparator(unsigned char c) { return c < '!'; }

// Splits "a@b@c" into its parts; false when a part is empty, "." or "..",
// which could leave the folder or name no file.
bool SplitFlattenedName(const char* name, std::vector<std::string>* parts) {
  parts->clear();
  std::string part;
  for (const char* p = name;; ++p) {
    if (*p == '@' || *p == '\0') {
      if (part.empty() || part == "." || part == "..") return false;
      parts->push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  return parts->size() >= 2;
}

// Moves one file of the folder (dirFd) into its unflattened place. Every
// folder on the way is made and then opened without following a symlink, so
// the move stays under the folder.
bool MoveFlattened(int dirFd, const char* name, const std::vector<std::string>& parts) {
  int current = dup(dirFd);
  if (current < 0) return false;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* folder = parts[i].c_str();
    if (mkdirat(current, folder, 0777) != 0 && errno != EEXIST) {
      close(current);
      return false;
    }
    const int next = openat(current, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(current);
    if (next < 0) return false;
    current = next;
  }
  const char* leaf = parts.back().c_str();
  // Never replace a file that is there already.
  int result = renameat2(dirFd, name, current, leaf, RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace form: link (fails on an existing
    // name), then drop the old name.
    result = linkat(dirFd, name, current, leaf, 0);
    if (result == 0) unlinkat(dirFd, name, 0);
  }
  close(current);
  return result == 0;
}

// Processes we started without waiting, reaped as they end.
std::mutex g_childLock;
std::vector<pid_t> g_children;

void ReapChildren() {
  std::lock_guard<std::mutex> lock(g_childLock);
  for (size_t i = 0; i < g_children.size();) {
    int status = 0;
    const pid_t r = waitpid(g_children[i], &status, WNOHANG);
    if (r == g_children[i] || (r < 0 && errno == ECHILD)) {
      g_children[i] = g_children.back();
      g_children.pop_back();
    } else {
      ++i;
    }
  }
}

int32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int32_t Process_UnpackFlattenedNames(const char* folder) {
  if (folder == nullptr || folder[0] == '\0') folder = ".";
  const int dirFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  const int listFd = dup(dirFd);
  DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    if (listFd >= 0) close(listFd);
    close(dirFd);
    return 0;
  }
  // The names are collected first: moving entries while listing them is
  // unspecified.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' || std::strchr(name, '@') == nullptr) continue;  // hidden, or nothing to do
    if (std::strlen(name) >= kFlattenedNameLimit) continue;
    struct stat st {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;       // folders, links, devices
    if ((st.st_mode & S_IWUSR) == 0) continue;  // read-only
    names.emplace_back(name);
  }
  closedir(dir);

  int32_t moved = 0;
  std::vector<std::string> parts;
  for (const std::string& name : names) {
    if (!SplitFlattenedName(name.c_str(), &parts)) continue;
    if (MoveFlattened(dirFd, name.c_str(), parts)) ++moved;
  }
  close(dirFd);
  return moved;
}

const char* Process_NextArgument(const char* text, char* out, size_t size) {
  if (size > 0) out[0] = '\0';
  if (text == nullptr) return nullptr;
  const char* p = text;
  while (*p != '\0' && IsSeparator(static_cast<unsigned char>(*p))) ++p;
  if (*p == '\0') return nullptr;
  size_t n = 0;
  bool quoted = false;
  for (; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && IsSeparator(c)) break;
    if (n + 1 < size) out[n++] = static_cast<char>(c);
  }
  if (size > 0) out[n] = '\0';
  return p;
}

std::vector<std::string> Process_SplitArguments(const char* text) {
  std::vector<std::string> args;
  std::vector<char> buffer(text ? std::strlen(text) + 1 : 1);
  for (const char* p = text; (p = Process_NextArgument(p, buffer.data(), buffer.size())) != nullptr;)
    args.emplace_back(buffer.data());
  return args;
}

ProcessStartResult Process_Start(const ProcessStartOptions& options) {
  ProcessStartResult result;
  ReapChildren();
  if (options.argv.empty() || options.argv[0].empty()) {
    result.error = ENOENT;
    return result;
  }
  std::vector<char*> argv;
  argv.reserve(options.argv.size() + 1);
  for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.outputFile.empty()) {
    // Opened before the change of folder, so a relative name is ours.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  if (!options.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    result.error = error;
    return result;
  }
  result.started = true;
  if (!options.wait) {
    std::lock_guard<std::mutex> lock(g_childLock);
    g_children.push_back(pid);
    return result;
  }
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      result.exitCode = ExitCodeOf(status);
      break;
    }
    if (r < 0 && errno != EINTR) break;
    if (options.pump) options.pump();
    const timespec pause{0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return result;
}

bool Command_GameChange(const char* program, const char* parameters, const char* workingFolder, bool wait,
                        void (*pump)()) {
  if (program == nullptr) return false;
  ProcessStartOptions options;
  std::string folder = workingFolder ? workingFolder : "";
  if (program[0] == '\0') {
    const char* self = GetProgramFileName();
    if (self == nullptr || self[0] == '\0' || std::strlen(self) > 1023) return false;
    options.argv.emplace_back(self);
    // The folder is taken relative to the current one.
    std::string cwd = GetWorkingDirectory();
    if (!folder.empty() && folder[0] != '/') folder = cwd + "/" + folder;
    else if (folder.empty()) folder = cwd;
    DebugConsole().Output("Setting workingdir to %s\n", folder.c_str());
  } else {
    options.argv.emplace_back(program);
  }
  for (std::string& a : Process_SplitArguments(parameters)) options.argv.push_back(std::move(a));
  options.workingFolder = folder;
  options.wait = wait;
  options.pump = pump;
  const ProcessStartResult r = Process_Start(options);
  if (!r.started) {
    DebugConsole().Output("CreateProcess() failed with error code: 0x%x\n", static_cast<unsigned>(r.error));
    return false;
  }
  return true;
}
