#include "runner/core/console.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "runner/core/memory.h"

namespace {
constexpr size_t kConsoleLineSize = 4096;
constexpr size_t kErrStreamScratchSize = 16 * 1024;
constexpr unsigned kErrStreamInitialCapacity = 102400;

ConsoleSettings g_settings;
std::atomic<bool> g_startupOutputEnabled{false};

// Appends one line to a log file. The file is opened and closed per line so
// that a crash never loses buffered output and other processes may tail it.
void AppendToFile(const char* path, const char* text) {
  FILE* file = std::fopen(path, "a+");
  if (!file) return;  // an unopenable file is skipped for this line
  std::fputs(text, file);
  std::fclose(file);
}

// Standard output gets single line feeds in the newer line-ending mode, even
// where the text carries Windows pairs.
void WriteStdoutCollapsingPairs(const char* text) {
  char out[kConsoleLineSize];
  size_t n = 0;
  for (const char* p = text; *p;) {
    if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
      out[n++] = '\n';
      p += 2;
    } else {
      out[n++] = *p++;
    }
  }
  std::fwrite(out, 1, n, stdout);
}

// Start-up step names go nowhere unless -debugoutput asked for them; then
// they take the debug console's road.
class StartupConsoleImpl : public tagIConsole {
 public:
  void Output(const char* format, ...) override {
    if (!g_startupOutputEnabled.load(std::memory_order_relaxed)) return;
    va_list args;
    va_start(args, format);
    DebugConsole().OutputV(format, args);
    va_end(args);
  }
  void OutputV(const char* format, va_list args) override {
    if (!g_startupOutputEnabled.load(std::memory_order_relaxed)) return;
    DebugConsole().OutputV(format, args);
  }
};

// The console objects outlive every static destructor that might still log.
template <typename T>
class Immortal {
 public:
  template <typename... Args>
  explicit Immortal(Args... args) {
    new (storage_) T(args...);
  }
  T& Get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};
}  // namespace

// --- TConsole --------------------------------------------------------------

void TConsole::Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  OutputV(format, args);
  va_end(args);
}

void TConsole::OutputV(const char* format, va_list args) {
  if (!format) return;
  const ConsoleSettings& s = g_settings;

  if (!s.newLineEndings) {
    // The older mode prints the full text straight away, without the cut.
    va_list direct;
    va_copy(direct, args);
    std::vprintf(format, direct);
    va_end(direct);
  }

  char text[kConsoleLineSize];
  va_list formatted;
  va_copy(formatted, args);
  int n = std::vsnprintf(text, sizeof text, format, formatted);
  va_end(formatted);
  if (n < 0) text[0] = '\0';

  if (s.debuggerActive && s.debuggerAppend) s.debuggerAppend(text);
  if (s.textHook) s.textHook(text);
  if (s.outputDebugString) {
    if (s.systemDebugOutput) {
      s.systemDebugOutput(text);
    } else {
      std::fputs(text, stderr);
    }
  }

  if (usesDebugFile_) {
    if (s.debugOutputFile) AppendToFile(s.debugOutputFile, text);
  } else {
    if (s.outputFile) AppendToFile(s.outputFile, text);
  }

  if (s.newLineEndings) WriteStdoutCollapsingPairs(text);
  std::fflush(stdout);
}

// --- TErrStreamConsole -----------------------------------------------------

TErrStreamConsole::TErrStreamConsole()
    : buffer_(static_cast<char*>(MemoryManager::Alloc(kErrStreamInitialCapacity))),
      capacity_(kErrStreamInitialCapacity) {
  buffer_[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole() { MemoryManager::Free(buffer_); }

void TErrStreamConsole::Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  OutputV(format, args);
  va_end(args);
}

void TErrStreamConsole::OutputV(const char* format, va_list args) {
  if (!format) return;
  // One scratch area per thread, so a report composed off the main thread
  // cannot garble one being composed on it.
  thread_local char scratch[kErrStreamScratchSize];
  int n = std::vsnprintf(scratch, sizeof scratch, format, args);
  if (n <= 0) return;
  size_t added = std::strlen(scratch);  // the cut length when the text was longer

  if (length_ + added + 2 >= capacity_) {
    uint64_t grown = static_cast<uint64_t>(capacity_) + added + 1024;
    if (grown > 0xFFFFFFFFu) return;  // the 32-bit capacity cannot hold more
    capacity_ = static_cast<unsigned>(grown);
    buffer_ = static_cast<char*>(MemoryManager::ReAlloc(buffer_, capacity_));
  }
  std::memcpy(buffer_ + length_, scratch, added + 1);
  length_ += added;
}

// --- Console objects and settings -------------------------------------------

ConsoleSettings& Console_Settings() { return g_settings; }

tagIConsole& DebugConsole() {
  static Immortal<TConsole> console(true);
  return console.Get();
}

tagIConsole& ReleaseConsole() {
  static Immortal<TConsole> console(false);
  return console.Get();
}

tagIConsole& StartupConsole() {
  static Immortal<StartupConsoleImpl> console;
  return console.Get();
}

void StartupConsole_EnableOutput(bool enable) { g_startupOutputEnabled.store(enable, std::memory_order_relaxed); }

void DebugConsole_Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DebugConsole().OutputV(format, args);
  va_end(args);
}
