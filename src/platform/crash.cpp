#include "platform/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr int kFolderSize = 4096;
constexpr int kMaxFrames = 4096;  // a damaged chain cannot keep the handler walking

struct CrashState {
  bool installed = false;
  bool fullDump = false;
  CrashStackWalker stack;
  char folder[kFolderSize] = {};
  struct sigaction previous[kSignalCount] = {};
  bool altStackSet = false;
};
CrashState g_state;
std::atomic<bool> g_handling{false};
std::atomic<pid_t> g_handlingThread{0};
// The handler's own stack: a fault from a blown stack still has room to run.
alignas(16) unsigned char g_altStack[64 * 1024];

// --- Async-signal-safe output ----------------------------------------------------------------
// A fixed buffer that is filled piece by piece and written in one call.
class Line {
 public:
  Line& Text(const char* s) {
    if (s == nullptr) s = "(null)";
    while (*s != '\0' && n_ < sizeof buf_) buf_[n_++] = *s++;
    return *this;
  }
  Line& Dec(int64_t v) {
    char digits[24];
    int k = 0;
    const bool negative = v < 0;
    uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
      digits[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (negative) Text("-");
    while (k > 0 && n_ < sizeof buf_) buf_[n_++] = digits[--k];
    return *this;
  }
  Line& Hex(uint64_t v, int width) {
    static const char kDigits[] = "0123456789abcdef";
    char digits[16];
    int k = 0;
    do {
      digits[k++] = kDigits[v & 15];
      v >>= 4;
    } while (v != 0);
    while (k < width && k < 16) digits[k++] = '0';
    while (k > 0 && n_ < sizeof buf_) buf_[n_++] = digits[--k];
    return *this;
  }
  void WriteTo(int fd) const {
    size_t done = 0;
    while (done < n_) {
      const ssize_t w = write(fd, buf_ + done, n_ - done);
      if (w <= 0) {
        if (w < 0 && errno == EINTR) continue;
        return;
      }
      done += static_cast<size_t>(w);
    }
  }

 private:
  char buf_[1024];
  size_t n_ = 0;
};

void Out(int fd, const char* text) { Line().Text(text).WriteTo(fd); }

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// Creates every folder of path (a writable copy is made on the stack).
void MakeFolders(const char* path) {
  char copy[kFolderSize];
  size_t n = 0;
  for (; path[n] != '\0' && n + 1 < sizeof copy; ++n) copy[n] = path[n];
  copy[n] = '\0';
  for (size_t i = 1; i <= n; ++i) {
    if (copy[i] == '/' || copy[i] == '\\' || copy[i] == '\0') {
      const char saved = copy[i];
      copy[i] = '\0';
      mkdir(copy, 0777);
      copy[i] = saved;
    }
  }
}

void WriteScriptStack(int fd, bool withLines) {
  const CrashStackWalker& w = g_state.stack;
  if (w.top == nullptr || w.previous == nullptr || w.name == nullptr) return;
  int count = 0;
  for (const void* f = w.top(); f != nullptr && count < kMaxFrames; f = w.previous(f), ++count) {
    const char* name = w.name(f);
    if (name == nullptr) continue;
    Line line;
    line.Text(name);
    if (withLines && w.line != nullptr) line.Text(" (line ").Dec(w.line(f)).Text(")");
    line.Text("\n").WriteTo(fd);
  }
}

void CopyFile(const char* from, int fd) {
  const int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buf[4096];
  ssize_t r;
  while ((r = read(in, buf, sizeof buf)) > 0) {
    if (write(fd, buf, static_cast<size_t>(r)) != r) break;
  }
  close(in);
}

// The stand-in for a minidump: a text report of the fault, the script stack
// and the native backtrace.
void CreateCrashReport(int sig, const siginfo_t* info, void* context) {
  (void)context;
  char uuid[37];
  Crash_NewUuid(uuid);
  Out(STDOUT_FILENO, "CreateMiniDump called...\n");
  Line().Text("minidump - ").Text(uuid).Text("\n").WriteTo(STDOUT_FILENO);

  char path[kFolderSize + 64];
  if (!Crash_ReportPath(g_state.folder, uuid, path, static_cast<int32_t>(sizeof path))) {
    Out(STDOUT_FILENO, "CreateFile failed. Error: path too long \n");
    return;
  }
  if (g_state.folder[0] != '\0') MakeFolders(g_state.folder);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    Line().Text("CreateFile ").Text(path).Text(" failed. Error: ").Dec(errno).Text(" \n").WriteTo(STDOUT_FILENO);
    return;
  }
  Line().Text("ZQ crash report\n").WriteTo(fd);
  Line()
      .Text("signal: ")
      .Text(SignalName(sig))
      .Text(" (")
      .Dec(sig)
      .Text(") code ")
      .Dec(info ? info->si_code : 0)
      .Text("\naddress: 0x")
      .Hex(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16)
      .Text("\npid: ")
      .Dec(getpid())
      .Text("\n\nscript stack:\n")
      .WriteTo(fd);
  WriteScriptStack(fd, true);
  Out(fd, "\nnative stack:\n");
  void* frames[128];
  const int n = backtrace(frames, 128);
  backtrace_symbols_fd(frames, n, fd);
  if (g_state.fullDump) {
    Out(fd, "\nmemory map:\n");
    CopyFile("/proc/self/maps", fd);
  }
  close(fd);
  Out(STDOUT_FILENO, "Minidump created.\n");
  Line().Text("Minidump filepath is ").Text(path).Text(".\n").WriteTo(STDOUT_FILENO);
}

void FatalSignalHandler(int sig, siginfo_t* info, void* context) {
  // A second fault (another thread, or this handler) waits for the first to
  // end the process.
  if (g_handling.exchange(true)) {
    if (g_handlingThread.load() == gettid()) _exit(1);  // the handler itself faulted
    for (;;) pause();
  }
  g_handlingThread.store(gettid());
  Out(STDOUT_FILENO, "\nException detected during headless!\nFKL stack frame is!\n");
  WriteScriptStack(STDOUT_FILENO, false);
  const CrashStackWalker& w = g_state.stack;
  if (w.top != nullptr && w.name != nullptr) {
    const void* top = w.top();
    if (top != nullptr && w.name(top) != nullptr) {
      Line().Text("Failing function is\n").Text(w.name(top)).Text("\n").WriteTo(STDOUT_FILENO);
    }
  }
  CreateCrashReport(sig, info, context);
  Line()
      .Text("Exception happened code=")
      .Hex(static_cast<uint32_t>(sig), 8)
      .Text(" address=0x")
      .Hex(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 1)
      .Text("\n")
      .WriteTo(STDOUT_FILENO);
  _exit(1);
}

}  // namespace

void Crash_NewUuid(char out[37]) {
  unsigned char b[16] = {};
  ssize_t got = getrandom(b, sizeof b, GRND_NONBLOCK);
  if (got != static_cast<ssize_t>(sizeof b)) {
    // No entropy yet: the time and the process still make the name unique
    // enough for one report.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t mix[2] = {static_cast<uint64_t>(ts.tv_sec) * 1000000007u ^ static_cast<uint64_t>(ts.tv_nsec),
                       static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^ reinterpret_cast<uintptr_t>(&ts)};
    std::memcpy(b, mix, sizeof b);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char kDigits[] = "0123456789abcdef";
  int k = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[k++] = '-';
    out[k++] = kDigits[b[i] >> 4];
    out[k++] = kDigits[b[i] & 15];
  }
  out[k] = '\0';
}

bool Crash_ReportPath(const char* folder, const char* uuid, char* out, int32_t size) {
  if (out == nullptr || size <= 0) return false;
  if (folder == nullptr) folder = "";
  const size_t folderLength = std::strlen(folder);
  const size_t uuidLength = std::strlen(uuid);
  const bool needsSeparator = folderLength > 0 && folder[folderLength - 1] != '/' && folder[folderLength - 1] != '\\';
  const size_t total = folderLength + (needsSeparator ? 1 : 0) + uuidLength + 4;
  if (total + 1 > static_cast<size_t>(size)) return false;
  char* p = out;
  std::memcpy(p, folder, folderLength);
  p += folderLength;
  if (needsSeparator) *p++ = '/';
  std::memcpy(p, uuid, uuidLength);
  p += uuidLength;
  std::memcpy(p, ".dmp", 5);
  return true;
}

void Crash_SetFolder(const char* folder) {
  if (folder == nullptr) folder = "";
  std::strncpy(g_state.folder, folder, kFolderSize - 1);
  g_state.folder[kFolderSize - 1] = '\0';
}

void Crash_Install(const CrashSettings& settings) {
  Crash_SetFolder(settings.folder);
  g_state.fullDump = settings.fullDump;
  g_state.stack = settings.stack;
  if (g_state.installed) return;
  // Loads the unwinder now: the first backtrace call may allocate.
  void* warm[4];
  backtrace(warm, 4);
  stack_t alt{};
  alt.ss_sp = g_altStack;
  alt.ss_size = sizeof g_altStack;
  g_state.altStackSet = sigaltstack(&alt, nullptr) == 0;
  struct sigaction action {};
  action.sa_sigaction = FatalSignalHandler;
  sigemptyset(&action.sa_mask);
  // A fault inside the handler takes the system's default path.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_state.previous[i]);
  g_state.installed = true;
}

void Crash_Uninstall() {
  if (!g_state.installed) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_state.previous[i], nullptr);
  g_state.installed = false;
}

bool Crash_Installed() { return g_state.installed; }

void Crash_RuntimeCheckFailed(int32_t errorType, const char* file, int32_t line, const char* module) {
  std::printf("Error type %d at %s line %d in %s", errorType, file ? file : "", line, module ? module : "");
  std::fflush(stdout);
  _exit(1);
}
