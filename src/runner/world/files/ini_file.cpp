#include "runner/world/files/ini_file.h"

#include <climits>
#include <cstring>
#include <string>

#include "runner/core/memory.h"
#include "runner/world/files/load_save.h"

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';'; }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

char* CopyRange(const char* start, size_t length) {
  auto* text = static_cast<char*>(MemoryManager::Alloc(length + 1));
  if (length > 0) memcpy(text, start, length);
  text[length] = '\0';
  return text;
}

IniKey* NewKey(char* key, char* value) {
  auto* entry = static_cast<IniKey*>(MemoryManager::Alloc(sizeof(IniKey)));
  entry->next = nullptr;
  entry->key = key;
  entry->value = value;
  return entry;
}

void FreeKeys(IniKey* key) {
  while (key != nullptr) {
    IniKey* next = key->next;
    MemoryManager::Free(key->key);
    MemoryManager::Free(key->value);
    MemoryManager::Free(key);
    key = next;
  }
}

void FreeSection(IniSection* section) {
  FreeKeys(section->keys);
  MemoryManager::Free(section->name);
  MemoryManager::Free(section);
}

}  // namespace

IniFile::IniFile(const char* name, bool /*loadNow*/) {
  if (name == nullptr) return;
  name_ = MemoryManager::StrDup(name);
  int32_t size = 0;
  uint8_t* block = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size) : LoadSave_ReadBundleFile(name, &size);
  if (block == nullptr) return;
  Parse(reinterpret_cast<const char*>(block), size);
  MemoryManager::Free(block);
}

IniFile::IniFile(const char* text) {
  if (text == nullptr) text = "";
  size_t length = strlen(text);
  if (length > static_cast<size_t>(INT32_MAX)) return;
  // The parser reads from its own copy, which it gives up when done.
  char* copy = CopyRange(text, length);
  Parse(copy, static_cast<int32_t>(length));
  MemoryManager::Free(copy);
}

IniFile::~IniFile() {
  IniSection* section = sections_;
  while (section != nullptr) {
    IniSection* next = section->next;
    FreeSection(section);
    section = next;
  }
  MemoryManager::Free(name_);
}

void IniFile::SkipBlanks() {
  while (position_ < length_ && IsBlank(text_[position_])) {
    char c = text_[position_];
    if (c == '#' || c == ';') {
      while (position_ < length_ && !IsLineEnd(text_[position_])) ++position_;
      ++line_;
      if (position_ < length_ && text_[position_] == '\r') ++position_;
      if (position_ < length_ && text_[position_] == '\n') ++position_;
      continue;
    }
    if (c == '\n') ++line_;
    ++position_;
  }
}

bool IniFile::ReadSection() {
  // position_ is on the '['.
  int32_t start = position_ + 1;
  int32_t end = start;
  while (end < length_ && text_[end] != ']') ++end;
  if (end >= length_) {
    position_ = length_;
    return false;
  }
  auto* section = static_cast<IniSection*>(MemoryManager::Alloc(sizeof(IniSection)));
  section->keys = nullptr;
  section->name = CopyRange(text_ + start, static_cast<size_t>(end - start));
  section->next = sections_;
  sections_ = section;
  position_ = end + 1;
  return true;
}

IniKey* IniFile::ReadKeyValue() {
  SkipBlanks();
  if (position_ >= length_ || text_[position_] == '[') return nullptr;
  int32_t start = position_;
  int32_t equals = start;
  while (equals < length_ && text_[equals] != '=') ++equals;
  if (equals >= length_) {
    position_ = length_;
    return nullptr;
  }
  int32_t keyEnd = equals;
  while (keyEnd > start && IsBlank(text_[keyEnd - 1])) --keyEnd;

  position_ = equals + 1;
  int32_t valueSearch = position_;
  SkipBlanks();
  for (int32_t p = valueSearch; p < position_; ++p)
    if (IsLineEnd(text_[p])) return nullptr;  // nothing but blanks or a comment after '='

  int32_t valueStart = position_;
  int32_t valueEnd = position_;
  if (position_ < length_ && (text_[position_] == '"' || text_[position_] == '\'')) {
    char quote = text_[position_];
    valueStart = position_ + 1;
    valueEnd = valueStart;
    while (valueEnd < length_ && text_[valueEnd] != quote && !IsLineEnd(text_[valueEnd])) ++valueEnd;
    position_ = valueEnd;
    if (position_ < length_ && text_[position_] == quote) {
      while (position_ < length_ && !IsLineEnd(text_[position_])) ++position_;
    }
  } else {
    while (valueEnd < length_ && !IsLineEnd(text_[valueEnd]) && text_[valueEnd] != '#' && text_[valueEnd] != ';')
      ++valueEnd;
    position_ = valueEnd;
    while (valueEnd > valueStart && (text_[valueEnd - 1] == ' ' || text_[valueEnd - 1] == '\t')) --valueEnd;
  }
  return NewKey(CopyRange(text_ + start, static_cast<size_t>(keyEnd - start)),
                CopyRange(text_ + valueStart, static_cast<size_t>(valueEnd - valueStart)));
}

void IniFile::Parse(const char* text, int32_t length) {
  text_ = text;
  length_ = length;
  position_ = 0;
  line_ = 0;
  if (length_ > 2 && static_cast<unsigned char>(text_[0]) == 0xEF && static_cast<unsigned char>(text_[1]) == 0xBB &&
      static_cast<unsigned char>(text_[2]) == 0xBF)
    position_ = 3;
  SkipBlanks();
  while (position_ < length_ && text_[position_] != '[') ++position_;
  if (position_ < length_ && ReadSection()) {
    while (position_ < length_) {
      int32_t before = position_;
      IniKey* key = ReadKeyValue();
      if (key != nullptr) {
        key->next = sections_->keys;
        sections_->keys = key;
        continue;
      }
      if (position_ < length_ && text_[position_] == '[') {
        if (!ReadSection()) break;
        continue;
      }
      // A dropped pair has moved on; anything else means the text is done.
      if (position_ == before) break;
    }
  }
  text_ = nullptr;
  length_ = 0;
  position_ = 0;
}

IniSection* IniFile::FindSection(const char* section) const {
  if (section == nullptr) return nullptr;
  for (IniSection* s = sections_; s != nullptr; s = s->next)
    if (strcmp(s->name, section) == 0) return s;
  return nullptr;
}

IniKey* IniFile::Find(const char* section, const char* key) const {
  if (section == nullptr || key == nullptr) return nullptr;
  for (IniSection* s = sections_; s != nullptr; s = s->next) {
    if (strcmp(s->name, section) != 0) continue;
    for (IniKey* k = s->keys; k != nullptr; k = k->next)
      if (strcmp(k->key, key) == 0) return k;
  }
  return nullptr;
}

bool IniFile::SetValue(const char* section, const char* key, const char* value) {
  dirty_ = true;
  if (section != nullptr && strcmp(section, "SYSTEM_COMMAND") == 0) {
    if (key != nullptr && strcmp(key, "INI_FILE_FLUSH") == 0 && value != nullptr && strcmp(value, "NOW") == 0)
      MemoryManager::Free(ToText());
    return true;
  }
  if (section == nullptr || key == nullptr) return false;
  IniKey* entry = Find(section, key);
  if (entry == nullptr) {
    IniSection* s = FindSection(section);
    if (s == nullptr) {
      s = static_cast<IniSection*>(MemoryManager::Alloc(sizeof(IniSection)));
      s->keys = nullptr;
      s->name = MemoryManager::StrDup(section);
      s->next = sections_;
      sections_ = s;
    }
    entry = NewKey(MemoryManager::StrDup(key), nullptr);
    entry->next = s->keys;
    s->keys = entry;
  }
  MemoryManager::Free(entry->value);
  entry->value = MemoryManager::StrDup(value != nullptr ? value : "");
  return true;
}

bool IniFile::DeleteKey(const char* section, const char* key) {
  dirty_ = true;
  IniSection* s = FindSection(section);
  if (s == nullptr || key == nullptr) return false;
  for (IniKey** link = &s->keys; *link != nullptr; link = &(*link)->next) {
    if (strcmp((*link)->key, key) != 0) continue;
    IniKey* gone = *link;
    *link = gone->next;
    gone->next = nullptr;
    FreeKeys(gone);
    return true;
  }
  return false;
}

bool IniFile::DeleteSection(const char* section) {
  dirty_ = true;
  if (section == nullptr) return false;
  for (IniSection** link = &sections_; *link != nullptr; link = &(*link)->next) {
    if (strcmp((*link)->name, section) != 0) continue;
    IniSection* gone = *link;
    *link = gone->next;
    FreeSection(gone);
    return true;
  }
  return false;
}

char* IniFile::ToText() {
  std::string text;
  for (IniSection* s = sections_; s != nullptr; s = s->next) {
    text += '[';
    text += s->name;
    text += "]\r\n";
    for (IniKey* k = s->keys; k != nullptr; k = k->next) {
      text += k->key;
      text += "=\"";
      text += k->value;
      text += "\"\r\n";
    }
  }
  if (dirty_ && name_ != nullptr) {
    LoadSave_WriteSaveFile(name_, text.data(), text.size());
    dirty_ = false;
  }
  return CopyRange(text.data(), text.size());
}

IniFile* IniFile_Open(const char* name, bool loadNow) { return new IniFile(name, loadNow); }
IniFile* IniFile_FromText(const char* text) { return new IniFile(text); }
IniKey* IniFile_Find(IniFile* ini, const char* section, const char* key) { return ini ? ini->Find(section, key) : nullptr; }
IniSection* IniFile_FindSection(IniFile* ini, const char* section) { return ini ? ini->FindSection(section) : nullptr; }
bool IniFile_SetValue(IniFile* ini, const char* section, const char* key, const char* value) {
  return ini != nullptr && ini->SetValue(section, key, value);
}
bool IniFile_DeleteKey(IniFile* ini, const char* section, const char* key) { return ini != nullptr && ini->DeleteKey(section, key); }
bool IniFile_DeleteSection(IniFile* ini, const char* section) { return ini != nullptr && ini->DeleteSection(section); }
char* IniFile_ToText(IniFile* ini) { return ini != nullptr ? ini->ToText() : nullptr; }
void IniFile_Destroy(IniFile* ini) { delete ini; }
