// The file_text_* and file_bin_* built-ins and the File family's
// registration.
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/rvalue.h"
#include "runner/stdlib/string/string_support.h"
#include "runner/world/files/file_handles.h"

namespace {

using builtin::FixedArgs;
using builtin::SetBool;
using builtin::SetReal;

void ReportNoSlot() { Error_Report("Cannot open another file (maximum exceeded)."); }

// The path a name is read from: the save area's copy hides the game
// folder's; "" when neither has the file.
std::string ExistingPath(const char* name) {
  if (LoadSave_SaveFileExists(name)) return LoadSave_SavePath(name);
  if (LoadSave_BundleFileExists(name)) return LoadSave_BundlePath(name);
  return {};
}

// --- Text files -------------------------------------------------------------------

void FailedText(const std::string& name) { DebugConsole().Output("ERROR!!! :: Failed to open file: %s\n", name.c_str()); }

// The file name argument and a free text slot; false (with the result -1)
// when no slot is free.
bool BeginTextOpen(RValue* result, RValue* args, int32_t argc, std::string* name, int32_t* handle) {
  FixedArgs<1> a(args, argc);
  SetReal(result, -1);
  *name = Arg_GetString(a.get(), 0);
  *handle = TextFile_FindFree();
  if (*handle >= 0) return true;
  ReportNoSlot();
  return false;
}

// Hands the opened file to the slot and the slot to the script.
void FillTextSlot(RValue* result, int32_t handle, const std::string& name, LoadSaveFile* file, int32_t state) {
  TextFileSlot* slot = TextFile_Slot(handle);
  slot->name = name;
  slot->file = file;
  slot->state = state;
  SetReal(result, handle);
}

ZQ_BUILTIN(F_FileTextOpenRead) {
  std::string name;
  int32_t handle = -1;
  if (!BeginTextOpen(result, args, argc, &name, &handle)) return;
  const std::string resolved = ExistingPath(name.c_str());
  if (resolved.empty()) return FailedText(name);
  LoadSaveFile* file = FileHandles_Open(resolved, nullptr, true, false, true);
  if (file == nullptr) return FailedText(resolved);
  FillTextSlot(result, handle, resolved, file, TEXTFILE_READ);
}

ZQ_BUILTIN(F_FileTextOpenWrite) {
  std::string name;
  int32_t handle = -1;
  if (!BeginTextOpen(result, args, argc, &name, &handle)) return;
  const std::string resolved = LoadSave_SavePath(name.c_str());
  if (resolved.empty()) return FailedText(name);
  Directory_CreateForFile(resolved.c_str());
  FillTextSlot(result, handle, resolved, FileHandles_Open(resolved, name.c_str(), false, false, false),
               TEXTFILE_WRITE);
}

ZQ_BUILTIN(F_FileTextOpenAppend) {
  std::string name;
  int32_t handle = -1;
  if (!BeginTextOpen(result, args, argc, &name, &handle)) return;
  const std::string resolved = LoadSave_SavePath(name.c_str());
  if (resolved.empty()) return FailedText(name);
  // Appending to a file only the game folder has starts from a copy of it in
  // the save area; the game folder's copy is never changed.
  if (!LoadSave_FileExists(resolved.c_str()) && LoadSave_BundleFileExists(name.c_str())) {
    int32_t size = 0;
    uint8_t* block = LoadSave_ReadBundleFile(name.c_str(), &size);
    if (block != nullptr) {
      LoadSave_WriteSaveFile(name.c_str(), block, static_cast<size_t>(size));
      MemoryManager::Free(block);
    }
  }
  Directory_CreateForFile(resolved.c_str());
  // An existing file that cannot be read is not replaced by an empty one.
  const bool exists = LoadSave_FileExists(resolved.c_str());
  LoadSaveFile* file = FileHandles_Open(resolved, name.c_str(), exists, true, false);
  if (file == nullptr) return FailedText(resolved);
  FillTextSlot(result, handle, resolved, file, TEXTFILE_WRITE);
}

ZQ_BUILTIN(F_FileTextOpenFromString) {
  SetReal(result, -1);
  if (argc < 1 || args[0].Kind() != KIND_STRING) {
    DebugConsole().Output("ERROR!!! :: wrong type for filename\n");
    return;
  }
  const char* text = Arg_GetString(args, 0);
  int32_t handle = TextFile_FindFree();
  if (handle < 0) return ReportNoSlot();
  FillTextSlot(result, handle, "FileFromString", FileHandles_FromBytes(text, strlen(text)), TEXTFILE_READ);
}

ZQ_BUILTIN(F_FileTextClose) {
  (void)result;
  FixedArgs<1> a(args, argc);
  TextFileSlot* slot = TextFile_Slot(Arg_GetInt32(a.get(), 0));
  if (slot == nullptr) return Error_Report("Trying to close text file that has not been opened.");
  if (slot->state == TEXTFILE_FREE) return;
  slot->name.clear();
  LoadSave_fclose(slot->file);
  slot->file = nullptr;
  slot->state = TEXTFILE_FREE;
}

// The file of the text slot the first argument names, when it is open in
// the given state; otherwise the error and null.
LoadSaveFile* OpenTextFile(RValue* args, int32_t argc, int32_t state, const char* message) {
  FixedArgs<1> a(args, argc);
  TextFileSlot* slot = TextFile_Slot(Arg_GetInt32(a.get(), 0));
  if (slot == nullptr || slot->state != state) {
    Error_Report("%s", message);
    return nullptr;
  }
  return slot->file;
}
LoadSaveFile* ReadFile(RValue* args, int32_t argc) {
  return OpenTextFile(args, argc, TEXTFILE_READ, "File is not opened for reading.");
}
LoadSaveFile* WriteFile(RValue* args, int32_t argc) {
  return OpenTextFile(args, argc, TEXTFILE_WRITE, "File not opened for writing.");
}

ZQ_BUILTIN(F_FileTextReadString) {
  String_SetResult(result, "");
  LoadSaveFile* file = ReadFile(args, argc);
  if (file == nullptr) return;
  std::string line;
  while (!LoadSaveFile_Eof(file)) {
    uint8_t c = file->data[file->position];
    if (c == '\r' || c == '\n') break;  // the line end stays for readln
    line += static_cast<char>(LoadSaveFile_GetChar(file));
  }
  String_SetResult(result, line.data(), line.size());
}

ZQ_BUILTIN(F_FileTextReadln) {
  String_SetResult(result, "");
  LoadSaveFile* file = ReadFile(args, argc);
  if (file == nullptr) return;
  std::string line;
  while (!LoadSaveFile_Eof(file)) {
    char c = static_cast<char>(LoadSaveFile_GetChar(file));
    line += c;
    if (c == '\n') break;
  }
  String_SetResult(result, line.data(), line.size());
}

ZQ_BUILTIN(F_FileTextReadReal) {
  SetReal(result, 0);
  LoadSaveFile* file = ReadFile(args, argc);
  if (file == nullptr) return;
  double value = 0;
  LoadSaveFile_ReadReal(file, &value);
  SetReal(result, value);
}

ZQ_BUILTIN(F_FileTextEof) {
  SetBool(result, true);
  LoadSaveFile* file = ReadFile(args, argc);
  if (file != nullptr) SetBool(result, LoadSaveFile_Eof(file));
}

ZQ_BUILTIN(F_FileTextEoln) {
  SetBool(result, true);
  LoadSaveFile* file = ReadFile(args, argc);
  if (file != nullptr) SetBool(result, LoadSaveFile_Eoln(file));
}

ZQ_BUILTIN(F_FileTextWriteString) {
  (void)result;
  FixedArgs<2> a(args, argc);
  LoadSaveFile* file = WriteFile(a.get(), 2);
  if (file == nullptr) return;
  LoadSaveFile_WriteText(file, Arg_GetString(a.get(), 1));
}

ZQ_BUILTIN(F_FileTextWriteReal) {
  (void)result;
  FixedArgs<2> a(args, argc);
  LoadSaveFile* file = WriteFile(a.get(), 2);
  if (file == nullptr) return;
  char text[64];
  snprintf(text, sizeof text, "%g ", Arg_GetReal(a.get(), 1));
  LoadSaveFile_WriteText(file, text);
}

ZQ_BUILTIN(F_FileTextWriteln) {
  (void)result;
  LoadSaveFile* file = WriteFile(args, argc);
  if (file != nullptr) LoadSaveFile_WriteText(file, "\n");
}

// --- Binary files -----------------------------------------------------------------

ZQ_BUILTIN(F_FileBinOpen) {
  FixedArgs<2> a(args, argc);
  SetReal(result, -1);
  const std::string name = Arg_GetString(a.get(), 0);
  const int32_t mode = Arg_GetInt32(a.get(), 1);
  int32_t handle = BinFile_FindFree();
  if (handle < 0) return ReportNoSlot();
  std::string resolved = ExistingPath(name.c_str());
  if (resolved.empty()) resolved = LoadSave_SavePath(name.c_str());  // a new file
  LoadSaveFile* file = nullptr;
  if (mode == 0) {
    if (!resolved.empty()) file = FileHandles_Open(resolved, nullptr, true, false, false);
  } else {
    // Written files always land in the save area, also when read from the
    // game folder.
    const std::string target = LoadSave_SavePath(name.c_str());
    if (!target.empty()) {
      Directory_CreateForFile(target.c_str());
      const bool load = mode != 1 && LoadSave_FileExists(resolved.c_str());
      file = FileHandles_Open(resolved, name.c_str(), load, false, false);
    }
  }
  if (file == nullptr) {
    DebugConsole().Output("Error opening binary file %s\n", name.c_str());
    return;
  }
  BinFileSlot* slot = BinFile_Slot(handle);
  slot->inUse = true;
  slot->name = resolved;
  slot->given = name;
  slot->mode = mode;
  slot->file = file;
  SetReal(result, handle);
}

BinFileSlot* OpenBinSlot(RValue* args, int32_t argc, const char* message) {
  FixedArgs<1> a(args, argc);
  BinFileSlot* slot = BinFile_Slot(Arg_GetInt32(a.get(), 0));
  if (slot == nullptr || !slot->inUse) {
    Error_Report("%s", message);
    return nullptr;
  }
  return slot;
}

ZQ_BUILTIN(F_FileBinRewrite) {
  (void)result;
  BinFileSlot* slot = OpenBinSlot(args, argc, "Trying to rewrite unopened file.");
  if (slot == nullptr) return;
  LoadSave_fclose(slot->file);
  const std::string target = LoadSave_SavePath(slot->given.c_str());
  if (!target.empty()) Directory_CreateForFile(target.c_str());
  slot->file = FileHandles_Open(slot->name, slot->given.c_str(), false, false, false);
  slot->mode = 1;
}

ZQ_BUILTIN(F_FileBinClose) {
  (void)result;
  BinFileSlot* slot = OpenBinSlot(args, argc, "Trying to close unopened file.");
  if (slot == nullptr) return;
  LoadSave_fclose(slot->file);
  *slot = BinFileSlot{};
}

ZQ_BUILTIN(F_FileBinPosition) {
  SetReal(result, 0);
  BinFileSlot* slot = OpenBinSlot(args, argc, "File is not opened.");
  if (slot != nullptr) SetReal(result, LoadSaveFile_Tell(slot->file));
}

ZQ_BUILTIN(F_FileBinSize) {
  SetReal(result, 0);
  BinFileSlot* slot = OpenBinSlot(args, argc, "File is not opened.");
  if (slot == nullptr) return;
  int32_t position = LoadSaveFile_Tell(slot->file);
  int32_t size = LoadSaveFile_Seek(slot->file, 0, 2);
  LoadSaveFile_Seek(slot->file, position, 0);
  SetReal(result, size);
}

ZQ_BUILTIN(F_FileBinSeek) {
  (void)result;
  FixedArgs<2> a(args, argc);
  BinFileSlot* slot = OpenBinSlot(a.get(), 2, "File is not opened.");
  if (slot != nullptr) LoadSaveFile_Seek(slot->file, Arg_GetInt32(a.get(), 1), 0);
}

ZQ_BUILTIN(F_FileBinReadByte) {
  SetReal(result, 0);
  BinFileSlot* slot = OpenBinSlot(args, argc, "File is not opened.");
  if (slot == nullptr) return;
  uint8_t byte = 0;
  if ((slot->mode == 0 || slot->mode == 2) && LoadSaveFile_Read(&byte, 1, 1, slot->file) == 1) {
    SetReal(result, byte);
    return;
  }
  Error_Report("Error reading byte.");
}

ZQ_BUILTIN(F_FileBinWriteByte) {
  (void)result;
  FixedArgs<2> a(args, argc);
  BinFileSlot* slot = OpenBinSlot(a.get(), 2, "File is not opened.");
  if (slot == nullptr) return;
  const uint8_t byte = static_cast<uint8_t>(static_cast<uint64_t>(Arg_GetInt64(a.get(), 1)) & 0xFF);
  if (slot->mode == 1 || slot->mode == 2) LoadSaveFile_Write(&byte, 1, 1, slot->file);
}

}  // namespace

namespace {
const BuiltinDef kFileFunctions[] = {
    {"file_bin_open", F_FileBinOpen, 2},
    {"file_bin_rewrite", F_FileBinRewrite, 1},
    {"file_bin_close", F_FileBinClose, 1},
    {"file_bin_position", F_FileBinPosition, 1},
    {"file_bin_size", F_FileBinSize, 1},
    {"file_bin_seek", F_FileBinSeek, 2},
    {"file_bin_read_byte", F_FileBinReadByte, 1},
    {"file_bin_write_byte", F_FileBinWriteByte, 2},
    {"file_text_open_from_string", F_FileTextOpenFromString, 1},
    {"file_text_open_read", F_FileTextOpenRead, 1},
    {"file_text_open_write", F_FileTextOpenWrite, 1},
    {"file_text_open_append", F_FileTextOpenAppend, 1},
    {"file_text_close", F_FileTextClose, 1},
    {"file_text_read_string", F_FileTextReadString, 1},
    {"file_text_read_real", F_FileTextReadReal, 1},
    {"file_text_readln", F_FileTextReadln, 1},
    {"file_text_eof", F_FileTextEof, 1},
    {"file_text_eoln", F_FileTextEoln, 1},
    {"file_text_write_string", F_FileTextWriteString, 2},
    {"file_text_write_real", F_FileTextWriteReal, 2},
    {"file_text_writeln", F_FileTextWriteln, 1},
};
}  // namespace

void Register_FileFunctions() {
  File_ClearTables();
  Builtin_RegisterTable(kFileFunctions);
  Register_FileSystemFunctions();
}
