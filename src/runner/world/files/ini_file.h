// INI files: named sections of key/value texts, the runner's own dialect
// (comments with '#' or ';', optional quotes around values, no escapes; the
// writer always quotes values). Sections and keys are kept newest first, so
// when a name occurs twice the one met last in the text wins. Names compare
// byte for byte.
#pragma once

#include <cstdint>

struct IniKey {
  IniKey* next;
  char* key;    // owned
  char* value;  // owned, never null
};

struct IniSection {
  IniSection* next;
  IniKey* keys;  // newest first
  char* name;    // owned, verbatim between the brackets
};

class IniFile {
 public:
  // Named: reads the save area's copy when there is one, else the game
  // folder's; a file neither has gives an empty INI. Always written to the
  // save area.
  IniFile(const char* name, bool loadNow);
  // Unnamed, parsed from a copy of text (null counts as ""); never written.
  explicit IniFile(const char* text);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  IniKey* Find(const char* section, const char* key) const;
  IniSection* FindSection(const char* section) const;
  // Section "SYSTEM_COMMAND" is a command channel: key "INI_FILE_FLUSH" with
  // value "NOW" writes the file; nothing is stored. False for a null section
  // or key.
  bool SetValue(const char* section, const char* key, const char* value);
  bool DeleteKey(const char* section, const char* key);
  bool DeleteSection(const char* section);
  // The INI as text (memory-manager block the caller frees); a dirty named
  // INI is written to the save area first.
  char* ToText();

  const char* Name() const { return name_; }
  IniSection* Sections() const { return sections_; }
  bool Dirty() const { return dirty_; }

 private:
  void Parse(const char* text, int32_t length);
  void SkipBlanks();
  bool ReadSection();
  IniKey* ReadKeyValue();

  char* name_ = nullptr;
  int32_t length_ = 0;
  IniSection* sections_ = nullptr;
  int32_t position_ = 0;
  const char* text_ = nullptr;  // only while parsing
  int32_t line_ = 0;
  bool dirty_ = false;
};

// The named operations on an INI, as the rest of the runner calls them.
IniFile* IniFile_Open(const char* name, bool loadNow);
IniFile* IniFile_FromText(const char* text);
IniKey* IniFile_Find(IniFile* ini, const char* section, const char* key);
IniSection* IniFile_FindSection(IniFile* ini, const char* section);
bool IniFile_SetValue(IniFile* ini, const char* section, const char* key, const char* value);
bool IniFile_DeleteKey(IniFile* ini, const char* section, const char* key);
bool IniFile_DeleteSection(IniFile* ini, const char* section);
char* IniFile_ToText(IniFile* ini);
void IniFile_Destroy(IniFile* ini);

// --- The ini_* built-ins -------------------------------------------------------

// The one INI the built-ins work on; null when none is open.
IniFile* Ini_Current();
// Closes the current INI the way ini_close does (tests, shutdown).
void Ini_CloseCurrent();
// Enters ini_open, ini_open_from_string, ini_close, ini_read_string,
// ini_read_real, ini_write_string, ini_write_real, ini_key_exists,
// ini_section_exists, ini_key_delete and ini_section_delete, in that order.
// The file family's registration calls it at its place.
void Register_IniFunctions();
// The older name, for callers not yet moved to the one naming.
inline void Ini_RegisterBuiltins() { Register_IniFunctions(); }
