// The file layer: save and bundle areas, the read allow list, whole-file reads
// and writes, and the in-memory files behind the text and binary file built-ins.
#include "runner/world/files/load_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/folders.h"
#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/core/zq_assert.h"
#include "runner/stdlib/buffer/buffer_builtins.h"
#include "runner/stdlib/string/utf8.h"
#include "runner/world/options/game_options.h"

namespace {

std::mutex g_listLock;  // entries are appended from the main thread and by extensions
FileAllowList g_readList;
FileAllowList g_writeList;
std::string g_startupFolder;
bool g_startupFolderSet = false;

std::string Lowered(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const char* cursor = text.c_str();
  while (*cursor != '\0') {
    uint32_t c = UTF8_DecodeChar(&cursor);
    if (c == 0) break;
    char encoded[8];
    char* end = encoded;
    UTF8_EncodeChar(&end, Unicode_ToLower(c));
    out.append(encoded, static_cast<size_t>(end - encoded));
  }
  return out;
}

std::string WithoutFinalSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool EntryHits(const FileAllowEntry* entry, const std::string& pathLower, const std::string& path) {
  if (entry->isFolder == 0) return Lowered(entry->path) == pathLower;
  std::string folder = WithoutFinalSeparator(entry->path);
  if (!Path_IsInside(pathLower, Lowered(folder))) return false;
  // A symlink below the folder must not lead out of it.
  std::string real = Path_Canonical(path);
  std::string realFolder = Path_Canonical(folder);
  return !real.empty() && !realFolder.empty() && Path_IsInside(Lowered(real), Lowered(realFolder));
}

bool ListMatch(const FileAllowList& list, const char* path, bool foldersOnly) {
  if (path == nullptr || path[0] == '\0') return false;
  std::string whole = path;
  std::string lower = Lowered(whole);
  std::lock_guard<std::mutex> hold(g_listLock);
  for (const FileAllowEntry* entry = list.head; entry != nullptr; entry = entry->next) {
    if (foldersOnly && entry->isFolder == 0) continue;
    if (EntryHits(entry, lower, whole)) return true;
  }
  return false;
}

// The game folder without its final separator; the working folder stands in
// until the loader has made it.
std::string GameFolder() {
  const char* folder = GetGameDirectory();
  if (folder[0] == '\0') return GetWorkingDirectory();
  return WithoutFinalSeparator(folder);
}

std::string SaveFolder() { return WithoutFinalSeparator(GetSavePrePend()); }

// path relative to folder (path lies inside folder), without a leading
// separator.
std::string RelativeTo(const std::string& path, const std::string& folder) {
  std::string base = WithoutFinalSeparator(folder);
  size_t skip = base == "/" ? 1 : base.size();
  if (skip < path.size() && path[skip] == '/') ++skip;
  return skip < path.size() ? path.substr(skip) : std::string();
}

std::string Join(const std::string& folder, const std::string& relative) {
  if (relative.empty()) return folder + "/";
  return folder == "/" ? "/" + relative : folder + "/" + relative;
}

// A result mapped into root must still lie inside it with symlinks followed.
bool StaysInside(const std::string& result, const std::string& root) {
  std::string real = Path_Canonical(result);
  std::string realRoot = Path_Canonical(root);
  return !real.empty() && !realRoot.empty() && Path_IsInside(real, realRoot);
}

bool UnrestrictedNames() { return Game_Options().unrestrictedFileNames; }

int CopyOut(char* out, size_t outSize, const std::string& result) {
  if (out == nullptr || outSize == 0) return 0;
  if (result.size() >= outSize) {  // a path that does not fit is refused
    out[0] = '\0';
    return 0;
  }
  memcpy(out, result.c_str(), result.size() + 1);
  return 0;
}

void Buffer_GrowTo(LoadSaveFile* file, int32_t newSize) {
  if (newSize <= file->size) return;
  file->data = static_cast<uint8_t*>(MemoryManager::ReAlloc(file->data, static_cast<size_t>(newSize)));
  memset(file->data + file->size, 0, static_cast<size_t>(newSize - file->size));
  file->size = newSize;
}

void Buffer_RaiseUsed(LoadSaveFile* file, int64_t end) {
  int64_t used = std::max<int64_t>(file->usedSize, end);
  file->usedSize = static_cast<int32_t>(std::min<int64_t>(used, file->size));
}

LoadSaveFile* NewFile(const uint8_t* bytes, int32_t size) {
  auto* file = static_cast<LoadSaveFile*>(MemoryManager::Alloc(sizeof(LoadSaveFile)));
  new (file) LoadSaveFile();
  if (size > 0) {
    file->data = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(size)));
    memcpy(file->data, bytes, static_cast<size_t>(size));
    file->size = size;
    file->usedSize = size;
  }
  return file;
}

bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
         c == '.' || c == '(' || c == ')' || c == '_';
}

}  // namespace

// --- Allow lists -------------------------------------------------------------------

FileAllowList& FileAllowList_Read() { return g_readList; }
FileAllowList& FileAllowList_Write() { return g_writeList; }

bool FileAllowList_Match(const FileAllowList& list, const char* path) { return ListMatch(list, path, false); }

bool FileAllowList_MatchPrefix(const FileAllowList& list, const char* path) { return ListMatch(list, path, true); }

bool FileAllowList_Add(FileAllowList& list, const char* path, bool isFolder) {
  if (path == nullptr || path[0] == '\0') return false;
  std::string absolute = Path_MakeAbsolute(path);
  if (isFolder) {
    absolute = WithoutFinalSeparator(absolute);
    if (absolute != "/") absolute += '/';
  } else {
    absolute = WithoutFinalSeparator(absolute);
  }
  if (FileAllowList_Match(list, absolute.c_str())) return false;
  auto* entry = static_cast<FileAllowEntry*>(MemoryManager::Alloc(sizeof(FileAllowEntry)));
  entry->path = MemoryManager::StrDup(absolute.c_str());
  entry->isFolder = isFolder ? 1 : 0;
  std::lock_guard<std::mutex> hold(g_listLock);
  entry->next = list.head;
  list.head = entry;
  return true;
}

bool FileAllowList_AddScriptFolder(const char* folder) {
  if (folder == nullptr || folder[0] == '\0') return false;
  std::string granted = LoadSave_SavePath(folder);
  if (granted.empty()) return false;
  FileAllowList_Add(g_writeList, granted.c_str(), true);
  return true;
}

void FileAllowList_ClearAll() {
  std::lock_guard<std::mutex> hold(g_listLock);
  for (FileAllowList* list : {&g_readList, &g_writeList}) {
    FileAllowEntry* entry = list->head;
    while (entry != nullptr) {
      FileAllowEntry* next = entry->next;
      MemoryManager::Free(entry->path);
      MemoryManager::Free(entry);
      entry = next;
    }
    list->head = nullptr;
  }
}

// --- Resolution ------------------------------------------------------------------------

void LoadSave_SetStartupGameFileFolder(const char* gameFileAsGiven) {
  if (g_startupFolderSet || gameFileAsGiven == nullptr) return;
  g_startupFolderSet = true;
  std::string folder = FileName_Directory(gameFileAsGiven, true);
  // No folder, or only a leading separator: nothing to match against.
  if (folder.size() <= 1) return;
  g_startupFolder = WithoutFinalSeparator(Path_MakeAbsolute(folder.c_str()));
}

const char* LoadSave_StartupGameFileFolder() { return g_startupFolder.c_str(); }

void LoadSave_ResetStartupGameFileFolder() {
  g_startupFolder.clear();
  g_startupFolderSet = false;
}

std::string LoadSave_AbsolutePath(const char* name) { return Path_MakeAbsolute(name); }

std::string LoadSave_BundlePath(const char* name) {
  if (name == nullptr || name[0] == '\0') return {};
  std::string full = Path_MakeAbsolute(name);
  std::string working = GetWorkingDirectory();
  std::string game = GameFolder();
  std::string result;
  if (Path_IsInside(full, working)) {
    result = Path_IsInside(full, game) ? full : Join(game, RelativeTo(full, working));
  } else if (!g_startupFolder.empty() && Path_IsInside(full, g_startupFolder)) {
    result = Join(game, RelativeTo(full, g_startupFolder));
  } else if (UnrestrictedNames() || FileAllowList_Match(g_readList, full.c_str())) {
    return full;
  } else {
    return {};
  }
  return StaysInside(result, game) ? result : std::string();
}

std::string LoadSave_SavePath(const char* name) {
  if (name == nullptr || name[0] == '\0') return {};
  std::string full = Path_MakeAbsolute(name);
  bool allowed = FileAllowList_Match(g_writeList, full.c_str());
  std::string save = SaveFolder();
  std::string working = GetWorkingDirectory();
  std::string result;
  // Without a save area nothing can be mapped into it: a name is then only
  // written where the user or the options allowed it.
  bool mapped = true;
  if (save.empty()) {
    mapped = false;
  } else if (Path_IsInside(full, working)) {
    result = Join(save, RelativeTo(full, working));
  } else if (!g_startupFolder.empty() && Path_IsInside(full, g_startupFolder)) {
    result = Join(save, RelativeTo(full, g_startupFolder));
  } else if (Path_IsInside(full, save)) {
    result = full;
  } else {
    mapped = false;
  }
  if (!mapped) {
    if (UnrestrictedNames() || allowed) return full;
    DebugConsole().Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
    return {};
  }
  if (!StaysInside(result, save)) {
    DebugConsole().Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
    return {};
  }
  if (allowed) DebugConsole().Output("Warning! Save location - redirected to: '%s'\n", result.c_str());
  return result;
}

int LoadSave_GetBundlePath(char* out, size_t outSize, const char* name) {
  if (out != nullptr && outSize > 0) out[0] = '\0';
  if (name == nullptr) return -1;
  return CopyOut(out, outSize, LoadSave_BundlePath(name));
}

int LoadSave_GetSavePath(char* out, size_t outSize, const char* name) {
  if (out != nullptr && outSize > 0) out[0] = '\0';
  if (name == nullptr || name[0] == '\0') return -1;
  return CopyOut(out, outSize, LoadSave_SavePath(name));
}

// --- Whole files -------------------------------------------------------------------------

FILE* File_FOpenUTF8(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr || path[0] == '\0') return nullptr;
  return fopen(path, mode);
}

// Only regular files are opened for reading: opening a FIFO or a device
// could block or never end.
static bool IsRegularFile(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool LoadSave_FileExists(const char* path) {
  if (!IsRegularFile(path)) return false;
  FILE* file = File_FOpenUTF8(path, "rb");
  if (file == nullptr) return false;
  struct stat st;
  bool regular = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
  fclose(file);
  return regular;
}

bool LoadSave_BundleFileExists(const char* name) {
  char path[2048];
  LoadSave_GetBundlePath(path, sizeof path, name);
  return LoadSave_FileExists(path);
}

bool LoadSave_SaveFileExists(const char* name) {
  char path[2048];
  LoadSave_GetSavePath(path, sizeof path, name);
  return LoadSave_FileExists(path);
}

uint8_t* LoadSave_ReadWholeFile(const char* path, int32_t* sizeOut) {
  if (!IsRegularFile(path)) return nullptr;
  FILE* file = File_FOpenUTF8(path, "rb");
  if (file == nullptr) return nullptr;
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size >= INT32_MAX) {
    fclose(file);
    return nullptr;
  }
  setvbuf(file, nullptr, _IOFBF, 32 * 1024);
  size_t size = static_cast<size_t>(st.st_size);
  auto* block = static_cast<uint8_t*>(MemoryManager::AllocUncleared(size + 1));
  size_t read = fread(block, 1, size, file);
  fclose(file);
  // A file that shrank while being read keeps what was there.
  block[read] = 0;
  if (sizeOut != nullptr) *sizeOut = static_cast<int32_t>(read);
  return block;
}

uint8_t* LoadSave_ReadBundleFile(const char* name, int32_t* sizeOut) {
  char path[2048];
  LoadSave_GetBundlePath(path, sizeof path, name);
  return LoadSave_ReadWholeFile(path, sizeOut);
}

uint8_t* LoadSave_ReadSaveFile(const char* name, int32_t* sizeOut) {
  char path[2048];
  LoadSave_GetSavePath(path, sizeof path, name);
  return LoadSave_ReadWholeFile(path, sizeOut);
}

void Directory_CreateForFile(const char* path) {
  if (path == nullptr) return;
  std::string folder = FileName_Directory(path, false);
  if (!folder.empty()) Directory_Create(folder.c_str());
}

bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t size) {
  char path[2048];
  LoadSave_GetSavePath(path, sizeof path, name);
  if (path[0] == '\0') return false;
  Directory_CreateForFile(path);
  FILE* file = File_FOpenUTF8(path, "wb");
  if (file == nullptr) return false;
  size_t written = size > 0 && data != nullptr ? fwrite(data, 1, size, file) : 0;
  bool closed = fclose(file) == 0;
  return closed && (written == size || data == nullptr);
}

bool LoadSave_DeleteSaveFile(const char* name) {
  char path[2048];
  LoadSave_GetSavePath(path, sizeof path, name);
  return path[0] != '\0' && unlink(path) == 0;
}

// --- In-memory files ----------------------------------------------------------------------

LoadSaveFile* LoadSave_fopen(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  bool read = strchr(mode, 'r') != nullptr || strchr(mode, 'a') != nullptr;
  bool write = strchr(mode, 'w') != nullptr || strchr(mode, 'a') != nullptr || strchr(mode, '+') != nullptr;
  bool append = strchr(mode, 'a') != nullptr;
  bool text = strchr(mode, 't') != nullptr;
  LoadSaveFile* file = nullptr;
  if (read) {
    int32_t size = 0;
    uint8_t* block = LoadSave_ReadBundleFile(name, &size);
    if (block == nullptr) block = LoadSave_ReadSaveFile(name, &size);
    if (block != nullptr) {
      file = NewFile(block, size);
      MemoryManager::Free(block);
      if (text && size >= 3 && file->data[0] == 0xEF && file->data[1] == 0xBB && file->data[2] == 0xBF)
        file->position = 3;
    }
  }
  if (write) {
    if (file != nullptr) {
      if (append) file->position = file->size;
    } else {
      file = NewFile(nullptr, 0);
    }
    file->path = MemoryManager::StrDup(name);
    file->writeBack = true;
  }
  if (file != nullptr) file->text = text;
  return file;
}

void LoadSave_fclose(LoadSaveFile* file) {
  if (file == nullptr) return;
  if (file->writeBack && file->path != nullptr) LoadSave_WriteSaveFile(file->path, file->data, static_cast<size_t>(file->usedSize));
  MemoryManager::Free(file->path);
  MemoryManager::Free(file->data);
  file->~LoadSaveFile();
  MemoryManager::Free(file);
}

int32_t LoadSaveFile_Read(void* dst, size_t size, size_t count, LoadSaveFile* file) {
  ZQ_ASSERT(file != nullptr && dst != nullptr, "an open file and a place to read into");
  if (size == 0 || count == 0) return 0;
  if (file->position >= file->size) return 0;
  size_t wanted = size > SIZE_MAX / count ? SIZE_MAX : size * count;
  size_t available = static_cast<size_t>(file->size - file->position);
  size_t n = wanted < available ? wanted : available;
  memcpy(dst, file->data + file->position, n);
  file->position += static_cast<int32_t>(n);
  return static_cast<int32_t>(n);
}

int32_t LoadSaveFile_Write(const void* src, size_t size, size_t count, LoadSaveFile* file) {
  ZQ_ASSERT(file != nullptr && src != nullptr, "an open file and the bytes to write");
  if (size == 0 || count == 0) {
    Buffer_RaiseUsed(file, file->position);
    return 0;
  }
  if (size > static_cast<size_t>(INT32_MAX) / count) return 0;
  int64_t bytes = static_cast<int64_t>(size * count);
  int64_t end = static_cast<int64_t>(file->position) + bytes;
  if (end > INT32_MAX) return 0;  // sizes are 32-bit
  Buffer_GrowTo(file, static_cast<int32_t>(end));
  memcpy(file->data + file->position, src, static_cast<size_t>(bytes));
  file->position = static_cast<int32_t>(end);
  Buffer_RaiseUsed(file, end);
  return static_cast<int32_t>(bytes);
}

int32_t LoadSaveFile_WriteText(LoadSaveFile* file, const char* text) {
  ZQ_ASSERT(file != nullptr, "an open file to write to");
  if (text == nullptr || text[0] == '\0') return 0;
  size_t length = strlen(text);
  size_t bare = 0;
  for (size_t i = 0; i < length; ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare;
  if (bare == 0) return LoadSaveFile_Write(text, 1, length, file);
  std::vector<char> copy;
  copy.reserve(length + bare);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) copy.push_back('\r');
    copy.push_back(text[i]);
  }
  return LoadSaveFile_Write(copy.data(), 1, copy.size(), file);
}

uint8_t LoadSaveFile_GetChar(LoadSaveFile* file) {
  ZQ_ASSERT(file != nullptr, "an open file to read from");
  if (file->position >= file->size) {
    LoadSaveFile_Seek(file, 1, 1);
    return 0xFF;
  }
  return file->data[file->position++];
}

int32_t LoadSaveFile_ReadReal(LoadSaveFile* file, double* out) {
  ZQ_ASSERT(file != nullptr, "an open file to read from");
  while (file->position < file->size) {
    uint8_t c = file->data[file->position];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') break;
    ++file->position;
  }
  // strtod needs a terminated text: copy only the run of bytes that can take
  // part in a number.
  std::string run;
  for (int32_t p = file->position; p < file->size && IsNumberChar(static_cast<char>(file->data[p])); ++p)
    run += static_cast<char>(file->data[p]);
  char* end = nullptr;
  double value = strtod(run.c_str(), &end);
  int32_t used = static_cast<int32_t>(end - run.c_str());
  if (out != nullptr) *out = used > 0 ? value : 0.0;
  file->position += used;
  return used;
}

int32_t LoadSaveFile_Seek(LoadSaveFile* file, int32_t offset, int32_t origin) {
  ZQ_ASSERT(file != nullptr, "an open file to seek in");
  int64_t p = file->position;
  switch (origin) {
    case 0: p = std::max<int64_t>(offset, 0); break;
    case 1: p = std::max<int64_t>(static_cast<int64_t>(file->position) + offset, 0); break;
    case 2: p = file->size - std::min<int64_t>(std::max<int64_t>(offset, 0), file->size); break;
    default: break;
  }
  file->position = static_cast<int32_t>(std::min<int64_t>(p, INT32_MAX));
  return file->position;
}

int32_t LoadSaveFile_Tell(LoadSaveFile* file) {
  ZQ_ASSERT(file != nullptr, "an open file");
  return file->position;
}

bool LoadSaveFile_Eof(LoadSaveFile* file) {
  ZQ_ASSERT(file != nullptr, "an open file");
  return file->position >= file->size;
}

bool LoadSaveFile_Eoln(LoadSaveFile* file) {
  if (LoadSaveFile_Eof(file)) return true;
  uint8_t c = file->data[file->position];
  return c == '\r' || c == '\n';
}

// --- Below this layer -------------------------------------------------------------

namespace {

uint8_t* ReadSaveThenBundle(const char* name, int32_t* sizeOut) {
  if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, sizeOut);
  if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, sizeOut);
  return nullptr;
}

void FreeBlock(uint8_t* block) { MemoryManager::Free(block); }

bool WriteSave(const char* name, const void* data, int32_t size) {
  return LoadSave_WriteSaveFile(name, data, size > 0 ? static_cast<size_t>(size) : 0);
}

}  // namespace

void Files_Install() {
  BufferFileHooks hooks;
  hooks.readFile = &ReadSaveThenBundle;
  hooks.readSaveFile = &LoadSave_ReadSaveFile;
  hooks.freeFile = &FreeBlock;
  hooks.writeFile = &WriteSave;
  Buffer_SetFileHooks(hooks);
}
