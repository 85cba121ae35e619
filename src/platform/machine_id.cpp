#include "platform/machine_id.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "runner/core/memory.h"

namespace {

std::mutex g_lock;
std::string g_machineIdPath;  // "" : the system files
bool g_localeOverridden = false;
std::string g_localeOverride;
char g_language[16];
char g_region[16];

// The first line of a machine-id file, when it holds only hex digits and
// dashes (anything else is not a machine id).
bool ReadMachineId(const char* path, std::string* out) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[1024];
  size_t n = fread(buffer, 1, sizeof buffer - 1, file);
  fclose(file);
  buffer[n] = '\0';
  std::string id;
  for (size_t i = 0; i < n && buffer[i] != '\n' && buffer[i] != '\r'; ++i) {
    unsigned char c = static_cast<unsigned char>(buffer[i]);
    if (!isxdigit(c) && c != '-') return false;
    id += static_cast<char>(c);
  }
  if (id.empty()) return false;
  *out = id;
  return true;
}

std::string CurrentLocale() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_localeOverridden) return g_localeOverride;
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

// "en_US.UTF-8@euro" -> language "en", region "US"; "C" and "POSIX" carry
// neither.
void SplitLocale(const std::string& locale, std::string* language, std::string* region) {
  language->clear();
  region->clear();
  if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) return;
  size_t i = 0;
  while (i < locale.size() && isalpha(static_cast<unsigned char>(locale[i]))) *language += locale[i++];
  if (i < locale.size() && (locale[i] == '_' || locale[i] == '-')) {
    ++i;
    while (i < locale.size() && isalnum(static_cast<unsigned char>(locale[i]))) *region += locale[i++];
  }
}

void CopyCode(char (&buffer)[16], const std::string& text) {
  snprintf(buffer, sizeof buffer, "%s", text.c_str());
}

}  // namespace

void OS_GetMachineGuid(char** out) {
  if (out == nullptr) return;
  std::string path;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    path = g_machineIdPath;
  }
  std::string id;
  bool found = path.empty() ? ReadMachineId("/etc/machine-id", &id) || ReadMachineId("/var/lib/dbus/machine-id", &id)
                            : ReadMachineId(path.c_str(), &id);
  *out = MemoryManager::StrDup(found ? id.c_str() : "NOT SUPPORTED");
}

const char* OS_GetLanguageCode() {
  std::string language, region;
  SplitLocale(CurrentLocale(), &language, &region);
  if (language.empty()) language = "en";
  CopyCode(g_language, language);
  return g_language;
}

const char* OS_GetRegionCode() {
  std::string language, region;
  SplitLocale(CurrentLocale(), &language, &region);
  if (language.empty()) region = "US";
  CopyCode(g_region, region);
  return g_region;
}

double OS_GetVersionNumber() {
  utsname names;
  if (uname(&names) != 0) return -1;
  unsigned major = 0, minor = 0;
  if (sscanf(names.release, "%u.%u", &major, &minor) != 2 || major > 0x7fff || minor > 0xffff) return -1;
  return static_cast<double>(major) * 65536.0 + minor;
}

char* OS_GetEnv(const char* name) {
  if (name == nullptr) return nullptr;
  const char* value = getenv(name);
  return value != nullptr ? MemoryManager::StrDup(value) : nullptr;
}

void OS_SetMachineIdPath(const char* path) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_machineIdPath = path != nullptr ? path : "";
}

void OS_SetLocaleOverride(const char* locale) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_localeOverridden = locale != nullptr;
  g_localeOverride = locale != nullptr ? locale : "";
}
