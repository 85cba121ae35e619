#include "platform/folders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "runner/core/console.h"

namespace {

std::mutex g_lock;  // guards the folder texts below
std::string g_gameFolder;
std::string g_gameName;
bool g_roaming = false;
std::string g_savePrefix;
bool g_savePrefixMade = false;
std::string g_programFile;
bool g_programFileRead = false;
std::string g_tempFolder;
bool g_tempRead = false;
OpenDialogHook g_openDialogHook = nullptr;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (IsSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string FolderOfData() {
  const char* xdg = getenv("XDG_DATA_HOME");
  // The base directory rules ignore a relative XDG_DATA_HOME.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share";
  return {};
}

// Removes everything inside folder; true when all of it went.
bool EmptyFolder(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool ok = true;
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    std::string path = folder + "/" + entry->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      ok = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      // A folder without write or search rights cannot be emptied; give them.
      if ((st.st_mode & S_IRWXU) != S_IRWXU) chmod(path.c_str(), st.st_mode | S_IRWXU);
      if (!EmptyFolder(path) || rmdir(path.c_str()) != 0) {
        ok = false;
        break;
      }
    } else if (unlink(path.c_str()) != 0) {  // files and symlinks alike; links are not followed
      ok = false;
      break;
    }
  }
  closedir(dir);
  return ok;
}

}  // namespace

// --- Paths ---------------------------------------------------------------------------

std::string Path_MakeAbsolute(const char* name) {
  if (name == nullptr) return {};
  std::string whole;
  if (!IsSeparator(name[0])) {
    whole = GetWorkingDirectory();
    whole += '/';
  }
  whole += name;
  std::vector<std::string> kept;
  for (std::string& part : SplitComponents(whole)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  std::string result;
  for (const std::string& part : kept) {
    result += '/';
    result += part;
  }
  if (result.empty()) return "/";
  size_t length = strlen(name);
  if (length > 0 && IsSeparator(name[length - 1])) result += '/';
  return result;
}

std::string Path_Canonical(const std::string& absolutePath) {
  std::deque<std::string> todo;
  for (std::string& part : SplitComponents(absolutePath)) todo.push_back(std::move(part));
  std::string resolved;  // "" stands for the root
  int hops = 0;
  bool missing = false;  // once a part is missing, the rest cannot be links
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      size_t cut = resolved.rfind('/');
      resolved.erase(cut == std::string::npos ? 0 : cut);
      continue;
    }
    std::string candidate = resolved + "/" + part;
    struct stat st;
    if (missing || lstat(candidate.c_str(), &st) != 0) {
      missing = true;
      resolved = std::move(candidate);
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = std::move(candidate);
      continue;
    }
    if (++hops > 40) return {};
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(candidate.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return {};
    std::string link(target.data(), static_cast<size_t>(n));
    std::vector<std::string> linkParts = SplitComponents(link);
    for (auto it = linkParts.rbegin(); it != linkParts.rend(); ++it) todo.push_front(*it);
    if (!link.empty() && link[0] == '/') resolved.clear();
  }
  return resolved.empty() ? "/" : resolved;
}

bool Path_IsInside(const std::string& path, const std::string& folder) {
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base == "/") return !path.empty() && path[0] == '/';
  if (path.compare(0, base.size(), base) != 0) return false;
  return path.size() == base.size() || path[base.size()] == '/';
}

// --- Game folder and save area ---------------------------------------------------------

void Folders_SetGameFile(const char* gameFile) {
  std::string folder = FileName_Directory(gameFile != nullptr ? gameFile : "", true);
  std::string absolute = Path_MakeAbsolute(folder.empty() ? "." : folder.c_str());
  if (absolute.back() != '/') absolute += '/';
  std::lock_guard<std::mutex> hold(g_lock);
  g_gameFolder = absolute;
}

const char* GetGameDirectory() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_gameFolder.c_str();
}

void Folders_SetGameName(const char* gameName) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_gameName = gameName != nullptr ? gameName : "";
  g_savePrefix.clear();
  g_savePrefixMade = false;
}

void Folders_SetRoamingSaveArea(bool roaming) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_roaming != roaming) {
    g_savePrefix.clear();
    g_savePrefixMade = false;
  }
  g_roaming = roaming;
}

const char* GetSavePrePend() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_savePrefixMade || g_gameName.empty()) return g_savePrefix.c_str();
  std::string base = FolderOfData();
  if (base.empty()) return g_savePrefix.c_str();
  // The game name comes from the data file: it names one folder and never a
  // path, so it cannot lead out of the data folder.
  std::string folderName = g_gameName;
  for (char& c : folderName)
    if (IsSeparator(c)) c = '_';
  if (folderName == "." || folderName == "..") folderName = "_";
  std::string prefix = Path_MakeAbsolute(base.c_str());
  if (prefix.back() != '/') prefix += '/';
  prefix += folderName;
  prefix += '/';
  g_savePrefix = prefix;
  g_savePrefixMade = true;
  StartupConsole().Output("SavePrePend = %s\n", g_savePrefix.c_str());
  return g_savePrefix.c_str();
}

void Folders_Reset() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_gameFolder.clear();
  g_gameName.clear();
  g_roaming = false;
  g_savePrefix.clear();
  g_savePrefixMade = false;
}

// --- Other folders ------------------------------------------------------------------------

const char* GetProgramFileName() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_programFileRead) {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) g_programFile.assign(buffer, static_cast<size_t>(n));
    g_programFileRead = true;
  }
  return g_programFile.c_str();
}

std::string GetWorkingDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

void TempDirectory_Init() {
  std::string folder;
  for (const char* variable : {"TMPDIR", "TEMP", "TMP"}) {
    const char* value = getenv(variable);
    if (value != nullptr && value[0] != '\0') {
      folder = value;
      break;
    }
  }
  if (folder.empty()) folder = "/tmp";
  std::lock_guard<std::mutex> hold(g_lock);
  g_tempFolder = folder;
  g_tempRead = true;
}

std::string TempDirectory_Get() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_tempRead) return g_tempFolder;
  }
  TempDirectory_Init();
  std::lock_guard<std::mutex> hold(g_lock);
  return g_tempFolder;
}

// --- File names ------------------------------------------------------------------------------

std::string FileName_Directory(const char* name, bool withSeparator) {
  if (name == nullptr) return {};
  const char* last = nullptr;
  for (const char* p = name; *p != '\0'; ++p)
    if (IsSeparator(*p)) last = p;
  if (last == nullptr) return {};
  return std::string(name, static_cast<size_t>(last - name) + (withSeparator ? 1 : 0));
}

std::string FileName_Name(const char* name) {
  if (name == nullptr) return {};
  const char* start = name;
  for (const char* p = name; *p != '\0'; ++p)
    if (IsSeparator(*p)) start = p + 1;
  return start;
}

std::string FileName_Extension(const char* name) {
  std::string base = FileName_Name(name);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : base.substr(dot);
}

std::string FileName_Drive(const char* name) {
  if (name == nullptr) return {};
  bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
  if (letter && name[1] == ':') return std::string(name, 2);
  return {};
}

// --- File system ---------------------------------------------------------------------------

bool File_Exists(const char* name) {
  struct stat st;
  return name != nullptr && stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

bool Directory_Exists(const char* name) {
  struct stat st;
  return name != nullptr && name[0] != '\0' && stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Directory_Create(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  std::string folder = name;
  for (char& c : folder)
    if (c == '\\') c = '/';
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder == "/" || Directory_Exists(folder.c_str())) return true;
  std::string parent = FileName_Directory(folder.c_str(), false);
  if (!parent.empty() && parent != folder && !Directory_Create(parent.c_str())) return false;
  if (mkdir(folder.c_str(), 0777) == 0) return true;
  return errno == EEXIST && Directory_Exists(folder.c_str());
}

bool Directory_Destroy(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  std::string folder = name;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st;
  // A symlink to a folder is not followed: only the link would be "emptied".
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (!EmptyFolder(folder)) return false;
  return rmdir(folder.c_str()) == 0;
}

int File_Rename(const char* oldName, const char* newName) {
  if (oldName == nullptr || newName == nullptr) return -1;
  return rename(oldName, newName);
}

void GameFile_SetOpenDialogHook(OpenDialogHook hook) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_openDialogHook = hook;
}

bool GameFile_OpenDialog(std::string* chosen) {
  OpenDialogHook hook;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    hook = g_openDialogHook;
  }
  return hook != nullptr && chosen != nullptr && hook(chosen);
}

uint32_t NextPowerOfTwo(uint32_t n) {
  if (n > 0x80000000u) return 0;  // no 32-bit power of two is that large
  uint32_t power = 1;
  while (power < n) power <<= 1;
  return power;
}
