// The runner's consoles: printf-style sinks routed to standard output, the
// -output / -debugoutput files, the debugger link and an optional hook.
#pragma once

#include <cstdarg>
#include <cstddef>

class tagIConsole {
 public:
  virtual ~tagIConsole() = default;
  virtual bool IsValid() const { return true; }
  [[gnu::format(printf, 2, 3)]] virtual void Output(const char* format, ...) = 0;
  virtual void OutputV(const char* format, va_list args) = 0;
};

class DummyConsole : public tagIConsole {
 public:
  void Output(const char*, ...) override {}
  void OutputV(const char*, va_list) override {}
};

class TConsole : public tagIConsole {
 public:
  explicit TConsole(bool usesDebugFile) : usesDebugFile_(usesDebugFile) {}
  [[gnu::format(printf, 2, 3)]] void Output(const char* format, ...) override;
  void OutputV(const char* format, va_list args) override;

 private:
  bool usesDebugFile_;
};

// Collects text in memory (long error messages).
class TErrStreamConsole : public tagIConsole {
 public:
  TErrStreamConsole();
  ~TErrStreamConsole() override;
  TErrStreamConsole(const TErrStreamConsole&) = delete;
  TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;
  [[gnu::format(printf, 2, 3)]] void Output(const char* format, ...) override;
  void OutputV(const char* format, va_list args) override;
  const char* GetText() const { return buffer_; }
  size_t Length() const { return length_; }

 private:
  char* buffer_;
  unsigned capacity_;
  size_t length_ = 0;
};

// Output settings, set from the command line and the data file header.
struct ConsoleSettings {
  const char* outputFile = nullptr;       // -output
  const char* debugOutputFile = nullptr;  // -debugoutput
  bool outputDebugString = false;         // -outputdebugstring
  bool newLineEndings = false;            // data file major version >= 2
  bool debuggerActive = false;
  void (*debuggerAppend)(const char* text) = nullptr;
  void (*textHook)(const char* text) = nullptr;
  void (*systemDebugOutput)(const char* text) = nullptr;
};
ConsoleSettings& Console_Settings();

tagIConsole& DebugConsole();
tagIConsole& ReleaseConsole();
tagIConsole& StartupConsole();
// With -debugoutput, the start-up console behaves like the debug console.
void StartupConsole_EnableOutput(bool enable);

[[gnu::format(printf, 1, 2)]] void DebugConsole_Printf(const char* format, ...);
