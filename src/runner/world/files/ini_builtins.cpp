// The ini_* built-ins: one current INI file shared by all of them.
#include <cstdio>
#include <cstdlib>

#include "runner/core/memory.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/rvalue.h"
#include "runner/stdlib/string/string_support.h"
#include "runner/world/files/ini_file.h"

namespace {

IniFile* g_current = nullptr;

// ToText of the current INI (writing it when dirty), then destroyed; "" when
// none is open. The caller frees the text.
char* CloseCurrent() {
  if (g_current == nullptr) return MemoryManager::StrDup("");
  char* text = g_current->ToText();
  delete g_current;
  g_current = nullptr;
  return text;
}

ZQ_BUILTIN(F_IniOpen) {
  (void)result;
  if (argc < 1) return;
  const char* name = Arg_GetString(args, 0);
  if (name == nullptr || name[0] == '\0') return;
  MemoryManager::Free(CloseCurrent());
  g_current = new IniFile(name, true);
}

ZQ_BUILTIN(F_IniOpenFromString) {
  (void)result;
  const char* text = argc >= 1 && args[0].Kind() != KIND_UNDEFINED ? Arg_GetString(args, 0) : "";
  MemoryManager::Free(CloseCurrent());
  g_current = new IniFile(text);
}

ZQ_BUILTIN(F_IniClose) {
  (void)argc;
  (void)args;
  char* text = CloseCurrent();
  String_SetResult(result, text);
  MemoryManager::Free(text);
}

ZQ_BUILTIN(F_IniReadString) {
  const char* fallback = argc >= 3 ? Arg_GetString(args, 2) : "";
  if (g_current == nullptr) {
    String_SetResult(result, fallback);
    Error_Report("Trying to read from undefined INI file");
    return;
  }
  IniKey* key = g_current->Find(Arg_GetString(args, 0), Arg_GetString(args, 1));
  String_SetResult(result, key != nullptr ? key->value : fallback);
}

ZQ_BUILTIN(F_IniReadReal) {
  double fallback = argc >= 3 ? Arg_GetReal(args, 2) : 0.0;
  RValue_AssignReal(result, fallback);
  if (g_current == nullptr) {
    Error_Report("Trying to read from undefined INI file");
    return;
  }
  IniKey* key = g_current->Find(Arg_GetString(args, 0), Arg_GetString(args, 1));
  if (key != nullptr) RValue_AssignReal(result, atof(key->value));
}

ZQ_BUILTIN(F_IniWriteString) {
  (void)result;
  (void)argc;
  if (g_current == nullptr) {
    Error_Report("Trying to write to undefined INI file");
    return;
  }
  g_current->SetValue(Arg_GetString(args, 0), Arg_GetString(args, 1), Arg_GetString(args, 2));
}

ZQ_BUILTIN(F_IniWriteReal) {
  (void)result;
  (void)argc;
  if (g_current == nullptr) {
    Error_Report("Trying to write to undefined INI file");
    return;
  }
  char text[512];
  snprintf(text, sizeof text, "%f", Arg_GetReal(args, 2));
  g_current->SetValue(Arg_GetString(args, 0), Arg_GetString(args, 1), text);
}

void SetIniBool(RValue* result, bool value) {
  result->val = value ? 1.0 : 0.0;
  result->flags = 0;
  result->kind = KIND_BOOL;
}

ZQ_BUILTIN(F_IniKeyExists) {
  (void)argc;
  SetIniBool(result, false);
  if (g_current == nullptr) {
    Error_Report("Trying to read from undefined INI file");
    return;
  }
  SetIniBool(result, g_current->Find(Arg_GetString(args, 0), Arg_GetString(args, 1)) != nullptr);
}

ZQ_BUILTIN(F_IniSectionExists) {
  (void)argc;
  SetIniBool(result, false);
  if (g_current == nullptr) {
    Error_Report("Trying to read from undefined INI file");
    return;
  }
  SetIniBool(result, g_current->FindSection(Arg_GetString(args, 0)) != nullptr);
}

ZQ_BUILTIN(F_IniKeyDelete) {
  (void)result;
  (void)argc;
  if (g_current == nullptr) {
    Error_Report("Trying to change undefined INI file");
    return;
  }
  g_current->DeleteKey(Arg_GetString(args, 0), Arg_GetString(args, 1));
}

ZQ_BUILTIN(F_IniSectionDelete) {
  (void)result;
  (void)argc;
  if (g_current == nullptr) {
    Error_Report("Trying to change undefined INI file");
    return;
  }
  g_current->DeleteSection(Arg_GetString(args, 0));
}

}  // namespace

IniFile* Ini_Current() { return g_current; }

void Ini_CloseCurrent() { MemoryManager::Free(CloseCurrent()); }

namespace {
const BuiltinDef kIniFunctions[] = {
    {"ini_open_from_string", F_IniOpenFromString, 1},
    {"ini_open", F_IniOpen, 1},
    {"ini_close", F_IniClose, 0},
    {"ini_read_string", F_IniReadString, 3},
    {"ini_read_real", F_IniReadReal, 3},
    {"ini_write_string", F_IniWriteString, 3},
    {"ini_write_real", F_IniWriteReal, 3},
    {"ini_key_exists", F_IniKeyExists, 2},
    {"ini_section_exists", F_IniSectionExists, 1},
    {"ini_key_delete", F_IniKeyDelete, 2},
    {"ini_section_delete", F_IniSectionDelete, 1},
};
}  // namespace

void Register_IniFunctions() { Builtin_RegisterTable(kIniFunctions); }
