// Native libraries of extensions and of external_define: loading (confined
// to the game folder), the diagnosis of a library that does not load, and
// the table of defined native functions with their calls through libffi.
//
// Symbol forms on Linux (docs/platform.md): a function is found under its
// own name, then under "_<name>_<argument bytes>" (the stand-in of the
// decorated form), then under the C++ name of
// void <name>(RValue&, CInstance*, CInstance*, int, RValue*), which is
// called like a built-in.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runner/script/rvalue.h"

class CInstance;

constexpr int32_t DLL_MAX_ARGUMENTS = 16;
constexpr size_t DLL_PATH_BUFFER = 1024;

// How a defined function was found.
enum DllResolution : int32_t {
  DLL_RESOLVED_PLAIN = 0,
  DLL_RESOLVED_DECORATED = 1,
  DLL_RESOLVED_NATIVE = 2,  // built-in shape: (result, self, other, argc, args)
};

// --- Loading --------------------------------------------------------------------------------------
// The path a library name loads from, or "" (with why in *error) when it
// lies outside the game folder or no game folder is set. Names are taken
// relative to the game folder; ".." parts are refused; the path with its
// symlinks followed must still lie inside the game folder. The save area is
// never searched: a library there could have been written by anyone.
std::string DLL_ResolveLibraryPath(const char* library, std::string* error);
// Loads the library; null on failure, with one output-console line that
// explains why. The resolved path goes to pathOut (cut to pathSize). With
// reuse, a library the function table already holds under the same path is
// not loaded again. A name with a '.' that does not load is retried in its
// own folder as lib<base>.so, <base>_x64.so, lib<base>_x64.so, <base>_arm.so,
// lib<base>_arm.so, <base>_arm64.so, lib<base>_arm64.so (base: the file
// name up to its first '.').
void* DLL_LoadLibrary(const char* library, const char* functionName, bool reuse, char* pathOut, size_t pathSize);
// Why the file cannot be a library, or "" when nothing wrong is found
// (reads the executable header of a Windows library).
std::string DLL_InspectFile(const char* path);
const char* DLL_MachineName(uint32_t machine);
constexpr uint32_t DLL_GAME_MACHINE = 0x8664;
// Pre-graphics initialisation: the first existing file of the '|' list is
// loaded and its entry called with argument (one text); 0 when it was
// called, -1 otherwise.
int32_t Extension_TryLoadFiles(const char* list, const char* entryName, const char* argument);

// --- Defined functions ------------------------------------------------------------------------------
// Defines a function of a library: its index, or -1 (with a debug-console
// line) for more than 16 arguments, a text among more than 4 arguments, a
// library that does not load or a symbol that is not found. Defining the
// same path and symbol again updates the kinds of the existing entry. A
// symbol whose name contains "RegisterCallbacks" is called at once with the
// addresses of Async_CreateEventWithMap, DsMap_CreateWith, DsMap_AddReal
// and DsMap_AddString. argumentKinds may be null (no kinds: a missing symbol
// is then not reported).
int32_t DLL_Define(const char* library, const char* symbol, int32_t callType, int32_t argumentCount,
                   const int32_t* argumentKinds, int32_t resultKind);
// result becomes the function's result: a number (0 for an index that is
// not defined, a freed library, a count that differs from the definition or
// while calls are suppressed) or a text copy. Built-in shaped functions get
// the values as they are and write the result themselves.
void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue* result);
// Unloads the library whose name or resolved path is given; its functions
// then give 0.
void DLL_Free(const char* library);
// "-ext": plain and decorated functions give 0 without being called.
void DLL_SetCallsSuppressed(bool suppressed);
// How a defined function was resolved; -1 for an index that is not defined.
int32_t DLL_ResolutionOf(int32_t index);
// The entry address of a defined function (null when not defined or freed).
void* DLL_EntryOf(int32_t index);
int32_t DLL_FunctionCount();
// Forgets every function and unloads every library (shut-down, tests).
void DLL_FreeAll();
