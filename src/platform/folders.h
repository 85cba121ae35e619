// The folders the runner works with and small file-system services: the game
// folder, the save area (under the XDG data folder), the working and
// temporary folders, the program's own file, file-name splitting and folder
// creation and removal. Texts are UTF-8; folders end in '/'.
#pragma once

#include <cstdint>
#include <string>

// --- Paths ------------------------------------------------------------------------

// The absolute form of a name: made against the working folder, '\' taken
// as a separator, "." and ".." resolved by text (never above the root), a
// final separator kept. "" for null.
std::string Path_MakeAbsolute(const char* name);
// The path the system will reach: an absolute path with every symlink of its
// existing part followed ("." and ".." in link targets resolved as the system
// does); the missing rest is appended as it stands. No final separator. ""
// when the links loop.
std::string Path_Canonical(const std::string& absolutePath);
// True when path is folder itself or lies below it: the prefix must end at a
// separator ("/save" holds "/save/a", not "/saveX/a"). Both absolute.
bool Path_IsInside(const std::string& path, const std::string& folder);

// --- Game folder ------------------------------------------------------------------

// Makes the game folder from the game data file's name: its absolute folder
// with a final '/'. Names may use '/' or '\'. Set by the loader once the game
// file is chosen; may be set again (tests, game_change).
void Folders_SetGameFile(const char* gameFile);
// The game folder ("" until set).
const char* GetGameDirectory();

// --- Save area --------------------------------------------------------------------

// The game name from the data file's header and the header flag 0x2000 (the
// roaming folder). Changing either forgets a prefix made before.
void Folders_SetGameName(const char* gameName);
void Folders_SetRoamingSaveArea(bool roaming);
// The save-area prefix "<data folder>/<game name>/", made on first use and
// printed as "SavePrePend = %s\n" on the start-up console. The data folder is
// $XDG_DATA_HOME, else $HOME/.local/share (the roaming flag picks the same
// folder on this platform). Separators in the game name become '_', and the
// names "." and ".." are not used as folders. "" while the game name is empty
// or no data folder is known.
const char* GetSavePrePend();
// Forget the game name, the roaming flag, the prefix and the game folder
// (tests).
void Folders_Reset();

// --- Other folders ----------------------------------------------------------------

// The program's own path ("" when it cannot be read).
const char* GetProgramFileName();
// The current working folder, without a final separator.
std::string GetWorkingDirectory();
// $TMPDIR, else $TEMP, else $TMP, else "/tmp"; read once by the init.
void TempDirectory_Init();
std::string TempDirectory_Get();

// --- File names ---------------------------------------------------------------------

// The text up to the last '\' or '/', including it when withSeparator; ""
// when there is none.
std::string FileName_Directory(const char* name, bool withSeparator);
// The text after the last '\' or '/', or the whole name.
std::string FileName_Name(const char* name);
// The text from the last '.' after the last separator (the dot included), or
// "".
std::string FileName_Extension(const char* name);
// The drive part ("C:" of "C:\a"); "" for names without one, as on every
// name of this platform's own.
std::string FileName_Drive(const char* name);

// --- File system --------------------------------------------------------------------

bool File_Exists(const char* name);       // an existing regular file
bool Directory_Exists(const char* name);  // an existing folder
// Creates the folder and all missing parents; true when it exists
// afterwards. An empty name gives false; a final separator is ignored.
bool Directory_Create(const char* name);
// Removes the folder with everything in it. Symlinks inside are removed, not
// followed. False when anything could not be removed.
bool Directory_Destroy(const char* name);
int File_Rename(const char* oldName, const char* newName);  // 0 on success

// The system's open-file dialog for the game file. SDL2 has no file dialog
// and no dialog library is among the dependencies, so this platform shows
// none: without a hook the result is false. The hook lets tests inject answers.
using OpenDialogHook = bool (*)(std::string* chosen);
void GameFile_SetOpenDialogHook(OpenDialogHook hook);
bool GameFile_OpenDialog(std::string* chosen);

// The smallest power of two not below n; 0 and 1 give 1; 0 when n is above
// 2^31 (no 32-bit power of two is that large).
uint32_t NextPowerOfTwo(uint32_t n);
