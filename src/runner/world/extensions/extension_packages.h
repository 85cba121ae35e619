// The extension packages the game ships with: one process-wide table of
// packages, each with a name, a version text and named options whose values
// are stored base64-encoded with a kind (boolean, number or text). The
// data-file loader fills the table once at start-up (tests fill it directly);
// the extension_* built-ins and the native extension interface read it.
//
// Each package also lists its files (native libraries or script-side files)
// and the functions each file exports; extension_binding.h binds them.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"

enum ExtensionOptionKind : int32_t {
  EXTENSION_OPTION_BOOL = 0,
  EXTENSION_OPTION_NUMBER = 1,
  EXTENSION_OPTION_STRING = 2,
};

struct CExtensionOption {
  std::string name;   // empty: an option without a name, which lookups pass over
  std::string value;  // base64 text as stored
  int32_t kind = EXTENSION_OPTION_BOOL;  // any other value reads as undefined

  // out (holding nothing owned) becomes the decoded value: a bool (true only
  // for exactly "True"), a number (the float the text starts with, widened;
  // 0 when it starts with none), a new string, or undefined for another kind.
  void Decode(RValue* out) const;
};

constexpr int32_t EXTENSION_MAX_STORED_KINDS = 16;

struct CExtensionFunction {
  std::string name;          // what scripts call
  std::string externalName;  // the library's symbol
  int32_t id = 0;            // scripts see 500000 + id
  int32_t callingKind = 0;
  int32_t argumentCount = -1;  // as declared, also above 16 (binding refuses it)
  int32_t argumentKinds[EXTENSION_MAX_STORED_KINDS] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  int32_t returnKind = 2;  // 1 text, 2 number
  // Kind of argument i: 1 text, 2 number; 2 past the stored kinds.
  int32_t ArgumentKind(int32_t i) const { return i >= 0 && i < EXTENSION_MAX_STORED_KINDS ? argumentKinds[i] : 2; }
};

struct CExtensionFile {
  std::string fileName;
  std::string finalName;  // finalisation function, may be empty
  std::string initName;   // initialisation function, may be empty
  int32_t kind = 0;       // kept, not used
  std::vector<CExtensionFunction> functions;
};

struct CExtensionPackage {
  std::string folderName;  // "QuillonGames": never bound to native code
  std::string name;
  std::string version;
  std::string spare;  // kept, not read
  std::vector<CExtensionFile> files;      // in declaration order
  std::vector<CExtensionOption> options;  // in declaration order

  CExtensionOption& AddOption(const char* optionName, const char* base64Value, int32_t kind);
  // The first option of that exact name, or null.
  const CExtensionOption* FindOption(const char* optionName) const;
  // The first function of that exact name over the files in order, or null.
  const CExtensionFunction* FindFunction(const char* functionName) const;
};

// --- The package table ---
// Empties the table and gives it count empty slots.
void Extension_ResetTable(int32_t count);
// Fills slot index (inside the table) with a new package and returns it;
// null for an index outside the table.
CExtensionPackage* Extension_SetPackage(int32_t index, const char* name, const char* version);
int32_t Extension_PackageCount();
CExtensionPackage* Extension_GetPackage(int32_t index);  // null: outside or empty
// Frees every package and leaves an empty table (shut-down, tests).
void Extension_FreeAll();

// Index of the first filled slot whose name equals name byte for byte, or -1.
int32_t Extension_FindPackage(const char* name);
// The id of the first function of that name (packages in order) whose id is
// not negative, or -1. Scripts see it as 500000 + id.
int32_t Extension_FindFunction(const char* name);

// Workers of the extension_* built-ins. Each takes an index from
// Extension_FindPackage; an index outside the table (or an empty slot) makes
// the result undefined. result is released first.
void Extension_GetVersion(int32_t index, RValue* result);
void Extension_GetOptionCount(int32_t index, RValue* result);
void Extension_GetOptionNames(int32_t index, RValue* result);
void Extension_GetOptions(int32_t index, RValue* result);
// Undefined also when the package has no option of that name.
void Extension_GetOptionValue(int32_t index, const char* optionName, RValue* result);

// Option readers of the native extension interface: the value of an option
// of the package named extension (undefined when either is missing) as a
// value (out released first), a number, or a text (owned by the caller's
// copy: valid until the next call of ExtensionOption_GetString).
void ExtensionOption_Get(RValue* out, const char* extension, const char* option);
double ExtensionOption_GetReal(const char* extension, const char* option);
const char* ExtensionOption_GetString(const char* extension, const char* option);

class CInstance;
ZQ_BUILTIN(F_ExtensionExists);
ZQ_BUILTIN(F_ExtensionGetVersion);
ZQ_BUILTIN(F_ExtensionGetOptions);
ZQ_BUILTIN(F_ExtensionGetOptionCount);
ZQ_BUILTIN(F_ExtensionGetOptionNames);
ZQ_BUILTIN(F_ExtensionGetOptionValue);

// extension_exists (1), extension_get_version (1), extension_get_options (1),
// extension_get_option_count (1), extension_get_option_names (1),
// extension_get_option_value (2).
void Register_ExtensionFunctions();
