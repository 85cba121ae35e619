// File name resolution and whole-file access. Every file name that a script
// or the runner opens passes through one of two resolvers first:
//  - the read resolution maps a name into the game folder (the bundle);
//  - the write resolution maps a name into the save area.
// A name outside both is refused unless the user picked it in a file dialog
// (the allow lists), or the game's options lift the restriction.
//
// Names are UTF-8; both '/' and '\' separate folders (games written for
// Windows use '\'); results use '/'. The absolute form of a name is made
// against the working folder and its "." and ".." parts are resolved by text,
// so the result never holds "..". A result inside the game folder or the
// save area must still lie inside it once symlinks are followed; a symlink
// that leads out is refused. Folder prefixes match only at a separator
// boundary: "/save" contains "/save/a" but not "/saveX/a".
//
// Until the game folder is made (Folders_SetGameFile), the working folder
// stands in for it. Without a save area (no game name yet) no name is mapped
// into one: writes then go only where an allow list or the unrestricted
// option permits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// --- Allow lists --------------------------------------------------------------

struct FileAllowEntry {
  FileAllowEntry* next;
  char* path;       // owned absolute path; folder entries end in '/'
  uint8_t isFolder; // 1: everything below the folder; 0: exactly this file
};

struct FileAllowList {
  FileAllowEntry* head = nullptr;  // newest first
};

FileAllowList& FileAllowList_Read();
FileAllowList& FileAllowList_Write();

// A hit compares case-insensitively (each UTF-8 code point lower-cased):
// a file entry equals the whole path; a folder entry is a prefix of it at a
// separator boundary and, with symlinks followed, the path stays inside it.
bool FileAllowList_Match(const FileAllowList& list, const char* path);
bool FileAllowList_MatchPrefix(const FileAllowList& list, const char* path);  // folder entries only
// Adds an entry for a path the user picked in a dialog or that the extension
// interface allows: the path is made absolute first. Nothing is added when
// the path is empty or already allowed. True when an entry was added.
bool FileAllowList_Add(FileAllowList& list, const char* path, bool isFolder);
// The form scripts reach (the async save group's "temprloc" folder): the
// folder goes through the write resolution first, so a script can only add a
// folder the write resolution already grants. True when the folder is
// allowed afterwards.
bool FileAllowList_AddScriptFolder(const char* folder);
// Empties both lists (tests; the runner never removes entries).
void FileAllowList_ClearAll();

// --- Resolution -------------------------------------------------------------

// The start-up game-file folder: the folder part of the game file's name as
// first given (with its final separator), set once; "" when the name has no
// folder or its only separator is the first character.
void LoadSave_SetStartupGameFileFolder(const char* gameFileAsGiven);
const char* LoadSave_StartupGameFileFolder();
void LoadSave_ResetStartupGameFileFolder();  // tests

// The absolute form: made against the working folder, separators as '/',
// "." and ".." resolved by text (never above the root). "" for null.
std::string LoadSave_AbsolutePath(const char* name);

// Write the read or write resolution of name into out (at most outSize bytes
// with the terminator). An empty out means refused; a result that does not
// fit is refused too. Read: -1 for a null name, else 0. Write: -1 for a null
// or empty name, else 0. A refused write prints
// "Error! not allowing file operation with filename '%s'.\n".
int LoadSave_GetBundlePath(char* out, size_t outSize, const char* name);
int LoadSave_GetSavePath(char* out, size_t outSize, const char* name);
std::string LoadSave_BundlePath(const char* name);
std::string LoadSave_SavePath(const char* name);

// --- Whole files ----------------------------------------------------------------

// True when path opens for binary reading (no resolution); a folder is not a
// file.
bool LoadSave_FileExists(const char* path);
bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_SaveFileExists(const char* name);
// A memory-manager block of size + 1 bytes (the data and a 0 byte), or null.
// sizeOut receives the size when given and the file was read. Files of 2 GiB
// or more are not read.
uint8_t* LoadSave_ReadWholeFile(const char* path, int32_t* sizeOut);
uint8_t* LoadSave_ReadBundleFile(const char* name, int32_t* sizeOut);
uint8_t* LoadSave_ReadSaveFile(const char* name, int32_t* sizeOut);
// Creates the folders of the write resolution and writes the file whole.
bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t size);
bool LoadSave_DeleteSaveFile(const char* name);
// stdio stream of path (no resolution).
FILE* File_FOpenUTF8(const char* path, const char* mode);
// Creates the folders that a file path needs (cut at its last separator).
void Directory_CreateForFile(const char* path);

// --- In-memory files ------------------------------------------------------------

// A file read whole into a grow buffer, worked on in memory and written back
// whole on close (to the write resolution of its name).
struct LoadSaveFile {
  uint8_t* data = nullptr;  // memory-manager block of `size` bytes
  int32_t size = 0;         // the buffer's size
  int32_t usedSize = 0;     // the end of the data written or loaded
  int32_t position = 0;
  bool text = false;        // the mode held 't'
  char* path = nullptr;     // the name as given; null: never written back
  bool writeBack = false;
};

// Null when the file cannot be read (and the mode does not write).
LoadSaveFile* LoadSave_fopen(const char* name, const char* mode);
// Writes back and frees; a null file is let be, as with free.
void LoadSave_fclose(LoadSaveFile* file);
// The calls below take an open file (never null); a null text writes nothing.
// size x count bytes at the position; the bytes moved.
int32_t LoadSaveFile_Read(void* dst, size_t size, size_t count, LoadSaveFile* file);
int32_t LoadSaveFile_Write(const void* src, size_t size, size_t count, LoadSaveFile* file);
// Writes text with each bare line feed made "\r\n"; the bytes written.
int32_t LoadSaveFile_WriteText(LoadSaveFile* file, const char* text);
uint8_t LoadSaveFile_GetChar(LoadSaveFile* file);  // 0xFF past the end
int32_t LoadSaveFile_ReadReal(LoadSaveFile* file, double* out);
int32_t LoadSaveFile_Seek(LoadSaveFile* file, int32_t offset, int32_t origin);
int32_t LoadSaveFile_Tell(LoadSaveFile* file);
bool LoadSaveFile_Eof(LoadSaveFile* file);
bool LoadSaveFile_Eoln(LoadSaveFile* file);

// --- Below this layer -------------------------------------------------------------

// Connects the libraries below the file layer (the buffer built-ins and the
// secure maps) to it: reads look in the save area first, then in the game's
// own files; writes go to the save area.
void Files_Install();
