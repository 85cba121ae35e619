// File system, file name and process built-ins. Every name goes through the
// read and write resolutions, so a script sees one merged view (the save
// area first, then the game folder) and changes only the save area.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/folders.h"
#include "platform/machine_id.h"
#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/rvalue.h"
#include "runner/stdlib/string/string_support.h"
#include "runner/world/files/csv.h"
#include "runner/world/files/file_handles.h"
#include "runner/world/files/load_save.h"
#include "runner/world/run/command_line.h"

namespace {

using builtin::FixedArgs;
using builtin::SetBool;
using builtin::SetReal;

constexpr int32_t kAttrReadOnly = 1;
constexpr int32_t kAttrHidden = 2;
constexpr int32_t kAttrFolder = 16;
constexpr int32_t kAttrArchive = 32;
constexpr int32_t kAttrMask = 0x37;

void SetText(RValue* result, const std::string& text) { String_SetResult(result, text.data(), text.size()); }

// A name argument, or false when it is missing (not passed or undefined).
bool NameArg(RValue* args, int32_t argc, int index, std::string* out) {
  if (argc <= index || args[index].Kind() == KIND_UNDEFINED) return false;
  *out = Arg_GetString(args, index);
  return true;
}

std::string TextArg(RValue* args, int32_t argc, int index) {
  std::string text;
  NameArg(args, argc, index, &text);
  return text;
}

// Where an existing file of that name is: the save area's copy first; "".
std::string ExistingFilePath(const char* name) {
  if (LoadSave_SaveFileExists(name)) return LoadSave_SavePath(name);
  if (LoadSave_BundleFileExists(name)) return LoadSave_BundlePath(name);
  return {};
}

// The attribute bits this platform can tell: read-only (no owner write
// bit), hidden (a leading '.'), folder, and archive for every plain file, as
// the system the games were written for sets it on files it creates.
int32_t AttributesOf(const struct stat& st, const char* leaf) {
  int32_t bits = S_ISDIR(st.st_mode) ? kAttrFolder : kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) bits |= kAttrReadOnly;
  if (leaf[0] == '.') bits |= kAttrHidden;
  return bits;
}

// -1 when the path names nothing.
int32_t AttributesOfPath(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return -1;
  return AttributesOf(st, FileName_Name(path.c_str()).c_str());
}

// --- File search ---------------------------------------------------------------------

struct FindList {
  bool active = false;
  int32_t index = 0;
  std::vector<std::string> names;
};
FindList g_find;

char Folded(char c) { return static_cast<char>(tolower(static_cast<unsigned char>(c))); }

// '*' any run of characters, '?' one character; letters compare without
// case, as the games' masks were written for a system that does. "*.*"
// means every name, dotted or not.
bool WildMatch(const char* pattern, const char* name) {
  if (strcmp(pattern, "*.*") == 0) pattern = "*";
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern != '\0' && Folded(*pattern) == Folded(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool Wanted(int32_t attributes, int32_t bits) {
  const int32_t a = attributes & kAttrMask;
  if ((a & kAttrFolder) != 0) return (bits & kAttrFolder) != 0;
  if (bits == 0 || bits == kAttrFolder) return true;
  return (a & bits) != 0;
}

void ListMatches(const char* resolved, int32_t bits, std::unordered_set<std::string>* seen) {
  if (resolved[0] == '\0') return;
  std::string folder = FileName_Directory(resolved, false);
  if (folder.empty()) folder = "/";
  const std::string pattern = FileName_Name(resolved);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const char* leaf = entry->d_name;
    if (strcmp(leaf, ".") == 0 || strcmp(leaf, "..") == 0) continue;
    if (!WildMatch(pattern.c_str(), leaf)) continue;
    struct stat st;
    const std::string path = folder == "/" ? "/" + std::string(leaf) : folder + "/" + leaf;
    if (stat(path.c_str(), &st) != 0) continue;  // a dangling link names nothing
    if (!Wanted(AttributesOf(st, leaf), bits)) continue;
    if (!seen->insert(leaf).second) continue;
    g_find.names.emplace_back(leaf);
  }
  closedir(dir);
}

ZQ_BUILTIN(F_FileFindFirst) {
  FixedArgs<2> a(args, argc);
  String_SetResult(result, "");
  const std::string mask = Arg_GetString(a.get(), 0);
  const int32_t bits = Arg_GetInt32(a.get(), 1);
  FileFind_Close();
  char savePath[1024];
  char bundlePath[1024];
  LoadSave_GetSavePath(savePath, sizeof savePath, mask.c_str());
  LoadSave_GetBundlePath(bundlePath, sizeof bundlePath, mask.c_str());
  std::unordered_set<std::string> seen;
  ListMatches(savePath, bits, &seen);
  ListMatches(bundlePath, bits, &seen);
  if (g_find.names.empty()) return;
  g_find.active = true;
  g_find.index = 0;
  SetText(result, g_find.names[0]);
}

ZQ_BUILTIN(F_FileFindNext) {
  (void)argc;
  (void)args;
  String_SetResult(result, "");
  if (!g_find.active) return;
  if (g_find.index < static_cast<int32_t>(g_find.names.size())) ++g_find.index;
  if (g_find.index < static_cast<int32_t>(g_find.names.size())) SetText(result, g_find.names[static_cast<size_t>(g_find.index)]);
}

ZQ_BUILTIN(F_FileFindClose) {
  (void)result;
  (void)argc;
  (void)args;
  FileFind_Close();
}

// --- Files and folders ----------------------------------------------------------------

ZQ_BUILTIN(F_FileExists) {
  FixedArgs<1> a(args, argc);
  const std::string name = Arg_GetString(a.get(), 0);
  SetBool(result, LoadSave_BundleFileExists(name.c_str()) || LoadSave_SaveFileExists(name.c_str()));
}

ZQ_BUILTIN(F_FileDelete) {
  FixedArgs<1> a(args, argc);
  const std::string name = Arg_GetString(a.get(), 0);
  // Files only the game folder has are never deleted.
  SetBool(result, LoadSave_SaveFileExists(name.c_str()) && LoadSave_DeleteSaveFile(name.c_str()));
}

ZQ_BUILTIN(F_FileRename) {
  FixedArgs<2> a(args, argc);
  const std::string from = Arg_GetString(a.get(), 0);
  const std::string to = Arg_GetString(a.get(), 1);
  SetBool(result, false);
  if (!LoadSave_SaveFileExists(from.c_str())) return;
  const std::string oldPath = LoadSave_SavePath(from.c_str());
  const std::string newPath = LoadSave_SavePath(to.c_str());
  if (oldPath.empty() || newPath.empty()) return;
  SetBool(result, File_Rename(oldPath.c_str(), newPath.c_str()) == 0);
}

ZQ_BUILTIN(F_FileCopy) {
  FixedArgs<2> a(args, argc);
  SetReal(result, -1);
  const std::string src = Arg_GetString(a.get(), 0);
  const std::string dst = Arg_GetString(a.get(), 1);
  const std::string from = ExistingFilePath(src.c_str());
  const std::string to = LoadSave_SavePath(dst.c_str());
  if (!to.empty()) Directory_CreateForFile(to.c_str());
  // The source is read whole before the destination is opened, so copying a
  // file onto itself cannot empty it.
  int32_t size = 0;
  uint8_t* block = from.empty() ? nullptr : LoadSave_ReadWholeFile(from.c_str(), &size);
  if (block == nullptr) block = LoadSave_ReadBundleFile(src.c_str(), &size);
  if (block == nullptr) {
    DebugConsole().Output("Unable to open source file %s\n", src.c_str());
    return;
  }
  FILE* out = to.empty() ? nullptr : File_FOpenUTF8(to.c_str(), "wb");
  if (out == nullptr) {
    MemoryManager::Free(block);
    DebugConsole().Output("Unable to open destination file %s\n", dst.c_str());
    return;
  }
  const size_t written = size > 0 ? fwrite(block, 1, static_cast<size_t>(size), out) : 0;
  const bool closed = fclose(out) == 0;
  MemoryManager::Free(block);
  if (written == static_cast<size_t>(size) && closed) SetReal(result, 0);
}

ZQ_BUILTIN(F_FileAttributes) {
  FixedArgs<2> a(args, argc);
  const std::string name = Arg_GetString(a.get(), 0);
  const int32_t bits = Arg_GetInt32(a.get(), 1);
  int32_t attributes = AttributesOfPath(LoadSave_SavePath(name.c_str()));
  if (attributes < 0) attributes = AttributesOfPath(LoadSave_BundlePath(name.c_str()));
  SetReal(result, attributes < 0 ? 0 : (attributes & kAttrMask) & bits);
}

ZQ_BUILTIN(F_DirectoryExists) {
  FixedArgs<1> a(args, argc);
  const std::string name = Arg_GetString(a.get(), 0);
  const std::string save = LoadSave_SavePath(name.c_str());
  bool exists = !save.empty() && Directory_Exists(save.c_str());
  if (!exists) {
    const std::string bundle = LoadSave_BundlePath(name.c_str());
    exists = !bundle.empty() && Directory_Exists(bundle.c_str());
  }
  SetBool(result, exists);
}

ZQ_BUILTIN(F_DirectoryCreate) {
  FixedArgs<1> a(args, argc);
  const std::string name = Arg_GetString(a.get(), 0);
  const std::string path = LoadSave_SavePath(name.c_str());
  SetBool(result, !path.empty() && Directory_Create(path.c_str()));
}

ZQ_BUILTIN(F_DirectoryDestroy) {
  (void)result;
  FixedArgs<1> a(args, argc);
  const std::string name = Arg_GetString(a.get(), 0);
  const std::string path = LoadSave_SavePath(name.c_str());
  // Symlinks inside are removed, never followed.
  if (!path.empty()) Directory_Destroy(path.c_str());
}

// --- File names ---------------------------------------------------------------------

ZQ_BUILTIN(F_FilenameName) {
  String_SetResult(result, "");
  std::string name;
  if (NameArg(args, argc, 0, &name)) SetText(result, FileName_Name(name.c_str()));
}

ZQ_BUILTIN(F_FilenameDrive) {
  String_SetResult(result, "");
  std::string name;
  if (NameArg(args, argc, 0, &name)) SetText(result, FileName_Drive(name.c_str()));
}

ZQ_BUILTIN(F_FilenameExt) {
  String_SetResult(result, "");
  std::string name;
  if (NameArg(args, argc, 0, &name)) SetText(result, FileName_Extension(name.c_str()));
}

// The folder of name with its final separator; a bare file name is looked
// up (save area first) and the folder it was found in is given; "" when it
// is found nowhere.
std::string FolderOf(const std::string& name) {
  std::string folder = FileName_Directory(name.c_str(), true);
  if (!folder.empty()) return folder;
  const std::string found = ExistingFilePath(name.c_str());
  return found.empty() ? std::string() : FileName_Directory(found.c_str(), true);
}

ZQ_BUILTIN(F_FilenameDir) {
  String_SetResult(result, "");
  std::string name;
  if (!NameArg(args, argc, 0, &name)) return Error_Report("null string passed to filename_dir");
  std::string folder = FolderOf(name);
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  SetText(result, folder);
}

ZQ_BUILTIN(F_FilenamePath) {
  String_SetResult(result, "");
  std::string name;
  if (!NameArg(args, argc, 0, &name)) return Error_Report("null string passed to filename_path");
  if (name.empty()) return;
  std::string folder = FolderOf(name);
  if (folder.empty()) return;
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  SetText(result, folder);
}

ZQ_BUILTIN(F_FilenameChangeExt) {
  String_SetResult(result, "");
  std::string name;
  if (!NameArg(args, argc, 0, &name)) return;
  const std::string ext = TextArg(args, argc, 1);
  // Only a dot of the file name itself starts its extension: a dotted
  // folder name is kept whole.
  const size_t leaf = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && (leaf == std::string::npos || dot > leaf)) {
    SetText(result, name.substr(0, dot) + ext);
  } else if (!ext.empty() && ext[0] != '.') {
    SetText(result, name + "." + ext);
  } else {
    SetText(result, name + ext);
  }
}

// --- Process --------------------------------------------------------------------------

ZQ_BUILTIN(F_ParameterCount) {
  (void)argc;
  (void)args;
  SetReal(result, Parameter_Count());
}

ZQ_BUILTIN(F_ParameterString) {
  FixedArgs<1> a(args, argc);
  String_SetResult(result, "");
  const char* word = Parameter_String(Arg_GetInt32(a.get(), 0));
  if (word != nullptr) String_SetResult(result, word);
}

ZQ_BUILTIN(F_EnvironmentGetVariable) {
  FixedArgs<1> a(args, argc);
  String_SetResult(result, "");
  const std::string name = Arg_GetString(a.get(), 0);
  char* value = OS_GetEnv(name.c_str());
  if (value == nullptr) return;
  String_SetResult(result, value);
  MemoryManager::Free(value);
}

ZQ_BUILTIN(F_LoadCsv) {
  SetReal(result, -1);
  if (argc < 1 || args[0].Kind() != KIND_STRING) return Error_Report("load_csv - parameter should be a filename");
  const std::string name = Arg_GetString(args, 0);
  SetReal(result, Command_LoadCsv(name.c_str()));
}

}  // namespace

void FileFind_Close() { g_find = FindList{}; }

namespace {
const BuiltinDef kFileSystemFunctions[] = {
    {"file_exists", F_FileExists, 1},
    {"file_delete", F_FileDelete, 1},
    {"file_rename", F_FileRename, 2},
    {"file_copy", F_FileCopy, 2},
    {"directory_exists", F_DirectoryExists, 1},
    {"directory_create", F_DirectoryCreate, 1},
    {"directory_destroy", F_DirectoryDestroy, 1},
    {"file_find_first", F_FileFindFirst, 2},
    {"file_find_next", F_FileFindNext, 0},
    {"file_find_close", F_FileFindClose, 0},
    {"file_attributes", F_FileAttributes, 2},
    {"filename_name", F_FilenameName, 1},
    {"filename_path", F_FilenamePath, 1},
    {"filename_dir", F_FilenameDir, 1},
    {"filename_drive", F_FilenameDrive, 1},
    {"filename_ext", F_FilenameExt, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2},
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", F_ParameterString, 1},
    {"environment_get_variable", F_EnvironmentGetVariable, 1},
};
}  // namespace

void Register_FileSystemFunctions() { Builtin_RegisterTable(kFileSystemFunctions); }

void Register_LoadCsvFunctions() { Builtin_Register("load_csv", F_LoadCsv, 1); }
