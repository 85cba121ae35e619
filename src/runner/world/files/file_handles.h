// The text and binary file handle tables behind the file_text_* and
// file_bin_* built-ins, and the registration of the File family.
//
// A handle is a slot index, 1 to 31 (slot 0 is never handed out), holding an
// in-memory file (LoadSaveFile): reads and writes work on memory and a file
// opened for writing reaches the save area only when it is closed. Every
// name a script gives goes through the read or write resolution exactly
// once; an in-memory file is written back through the write resolution of
// the script's own name, so the data lands where that name resolves even
// when the save area lies below the working folder.
#pragma once

#include <cstdint>
#include <string>

#include "runner/world/files/load_save.h"

constexpr int32_t FILE_HANDLE_SLOTS = 32;  // handles 1..31

enum TextFileState : int32_t {
  TEXTFILE_FREE = 0,
  TEXTFILE_READ = 1,
  TEXTFILE_WRITE = 2,  // write or append
};

struct TextFileSlot {
  int32_t state = TEXTFILE_FREE;
  std::string name;  // the resolved path, or "FileFromString"
  LoadSaveFile* file = nullptr;
};

struct BinFileSlot {
  bool inUse = false;
  std::string name;   // the resolved path
  std::string given;  // the script's name: write-back and rewrite target
  int32_t mode = 0;   // 0 read, 1 write, 2 read and write
  LoadSaveFile* file = nullptr;
};

// The slot of a handle, or null outside 1..31.
TextFileSlot* TextFile_Slot(int32_t handle);
BinFileSlot* BinFile_Slot(int32_t handle);

// The first free handle from 1 up; -1 when all 31 are taken. Reports no
// error (the built-ins do). A binary slot found still holding a file is
// closed (written back) first.
int32_t TextFile_FindFree();
int32_t BinFile_FindFree();

// Makes an in-memory file from an already resolved path without resolving
// it again. With load, the file's bytes are read from resolvedPath (null
// when it cannot be read); without, the file starts empty. writeBackName,
// when not null, is the script's name that the file is written back to on
// close (through the write resolution); null for a read-only file. With
// append the position starts at the end; with skipBom a leading UTF-8
// byte-order mark is stepped over.
LoadSaveFile* FileHandles_Open(const std::string& resolvedPath, const char* writeBackName, bool load, bool append,
                               bool skipBom);
// An in-memory file holding a copy of the bytes, never written back.
LoadSaveFile* FileHandles_FromBytes(const void* bytes, size_t size);

// Frees every slot of both tables without writing anything back (the
// family's registration and tests).
void File_ClearTables();
// Shutdown: closes every open binary file, writing back the written ones.
// Open text files are left (their writes are lost unless closed).
void File_CloseAll();

// The File family in its registration order: the binary and text file
// built-ins, then the file system, file name and process built-ins. Clears
// both tables first. The INI, HTTP, JSON and zip built-ins follow in the
// family (their own registrations), and load_csv closes it.
void Register_FileFunctions();
// file_exists ... environment_get_variable (called by Register_FileFunctions).
void Register_FileSystemFunctions();
// load_csv, the family's last built-in.
void Register_LoadCsvFunctions();
// The older name, for callers not yet moved to the one naming.
inline void Register_LoadCsvFunction() { Register_LoadCsvFunctions(); }

// The file search list of file_find_first / file_find_next (tests).
void FileFind_Close();
