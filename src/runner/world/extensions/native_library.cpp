// Loading native libraries from the game folder, explaining a failed load,
// and defining and calling their functions through libffi.
#include "runner/world/extensions/native_library.h"

#include <dlfcn.h>
#include <ffi.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/world/events/event_dispatch.h"

namespace {

using NativeFunction = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

struct DllEntry {
  std::string path;  // resolved
  std::string name;  // as the caller gave the library
  void* module = nullptr;
  std::string symbol;
  void* entry = nullptr;
  int32_t resolution = DLL_RESOLVED_PLAIN;
  int32_t argumentCount = 0;
  bool argumentIsText[DLL_MAX_ARGUMENTS] = {};
  bool resultIsText = false;
  ffi_cif cif = {};
  ffi_type* types[DLL_MAX_ARGUMENTS] = {};
  bool cifReady = false;
};

// Entries are reached by index and hold their own ffi_cif: kept by pointer
// so growing the table never moves a prepared call description.
std::vector<std::unique_ptr<DllEntry>> g_entries;
bool g_suppressed = false;
std::string g_lastInspectedPath;
std::string g_lastReport;

void CopyPath(const std::string& path, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  std::snprintf(out, size, "%s", path.c_str());
}

std::string FilePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void* TryAlternatives(const std::string& path) {
  const std::string file = FilePart(path);
  const size_t dot = file.find('.');
  if (dot == std::string::npos) return nullptr;
  const std::string base = file.substr(0, dot);
  const std::string folder = path.substr(0, path.size() - file.size());
  static const char* const kForms[] = {"lib%s.so",     "%s_x64.so",     "lib%s_x64.so", "%s_arm.so",
                                       "lib%s_arm.so", "%s_arm64.so", "lib%s_arm64.so"};
  for (const char* form : kForms) {
    char name[1024];
    std::snprintf(name, sizeof name, form, base.c_str());
    // Only files inside the library's own folder: no search of the system's
    // library paths, so nothing outside the game folder can answer.
    const std::string candidate = folder + name;
    if (!File_Exists(candidate.c_str())) continue;
    if (void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  }
  return nullptr;
}

bool ReadAt(FILE* file, long offset, void* out, size_t n) {
  return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(out, 1, n, file) == n;
}

uint16_t Le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
uint32_t Le32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

std::string InspectOpen(FILE* file, uint64_t size) {
  char text[256];
  if (size == 0) return "The file is empty.";
  if (size <= 64) return "The file is too small to be a valid DLL.";
  uint8_t head[4] = {};
  if (!ReadAt(file, 0, head, 2)) return "Couldn't check the PE signature for the file.";
  const uint16_t magic = Le16(head);
  if (magic != 0x5A4D) {
    std::snprintf(text, sizeof text, "The file is not a valid DLL (expected a 0x5a4d signature, got 0x%04x).", magic);
    std::string report = text;
    uint8_t next[2] = {};
    if (ReadAt(file, 2, next, 2)) {
      const uint16_t second = Le16(next);
      if (magic == 0x457F && second == 0x464C) report += " Looks like a Mac/Linux binary (ELF).";
      else if ((magic == 0xFACE || magic == 0xFACF) && second == 0xFEED) report += " Looks like a Mac binary (DyLib).";
      else if (magic == 0xFECA && second == 0xBEBA) report += " Looks like a Mac binary (DyLib).";
    }
    return report;
  }
  uint8_t word[4] = {};
  if (!ReadAt(file, 60, word, 4)) return "Couldn't read the PE offset from the file.";
  const uint32_t offset = Le32(word);
  if (static_cast<uint64_t>(offset) + 18 >= size || !ReadAt(file, offset, word, 4)) {
    std::snprintf(text, sizeof text,
                  "The file is not a valid DLL (file size of %lluB is too small to fit a PE header at reported offset "
                  "%u).",
                  static_cast<unsigned long long>(size), offset);
    return text;
  }
  const uint32_t pe = Le32(word);
  if (pe != 0x00004550) {
    std::snprintf(text, sizeof text,
                  "The file is not a valid DLL (expected PE header at offset %u to start with 0x00004550, got 0x%08x).",
                  offset, pe);
    return text;
  }
  uint8_t machineBytes[2] = {};
  if (!ReadAt(file, static_cast<long>(offset) + 4, machineBytes, 2)) return "Couldn't check the PE signature for the file.";
  const uint16_t machine = Le16(machineBytes);
  if (machine == DLL_GAME_MACHINE) return "";
  const bool known = machine == 0x14C || machine == 0x200 || machine == 0x8664 || machine == 0xAA64;
  std::snprintf(text, sizeof text, "%s mismatch - DLL is type %u (%s), game is type %u (%s).",
                known ? "Machine type" : "Possible machine type", machine, DLL_MachineName(machine), DLL_GAME_MACHINE,
                DLL_MachineName(DLL_GAME_MACHINE));
  return text;
}

int32_t ArgumentBytes(const DllEntry& e) {
  int32_t bytes = 0;
  for (int32_t i = 0; i < e.argumentCount; ++i) bytes += e.argumentIsText[i] ? 4 : 8;
  return bytes;
}

// The three forms, first match wins.
bool Resolve(DllEntry* e, bool reportMissing) {
  if ((e->entry = dlsym(e->module, e->symbol.c_str())) != nullptr) {
    e->resolution = DLL_RESOLVED_PLAIN;
    return true;
  }
  char name[1024];
  std::snprintf(name, sizeof name, "_%s_%d", e->symbol.c_str(), ArgumentBytes(*e));
  if ((e->entry = dlsym(e->module, name)) != nullptr) {
    e->resolution = DLL_RESOLVED_DECORATED;
    return true;
  }
  std::snprintf(name, sizeof name, "_Z%zu%sR6RValueP9CInstanceS2_iPS_", e->symbol.size(), e->symbol.c_str());
  if ((e->entry = dlsym(e->module, name)) != nullptr) {
    e->resolution = DLL_RESOLVED_NATIVE;
    return true;
  }
  if (reportMissing) {
    char kinds[512] = "";
    size_t used = 0;
    for (int32_t i = 0; i < e->argumentCount && used < sizeof kinds; ++i)
      used += static_cast<size_t>(std::snprintf(kinds + used, sizeof kinds - used, "%s%d", i > 0 ? ", " : "",
                                                e->argumentIsText[i] ? 1 : 2));
    ReleaseConsole().Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", e->symbol.c_str(),
                            e->path.c_str(), kinds);
  }
  return false;
}

bool PrepareCall(DllEntry* e) {
  for (int32_t i = 0; i < e->argumentCount; ++i) e->types[i] = e->argumentIsText[i] ? &ffi_type_pointer : &ffi_type_double;
  e->cifReady = ffi_prep_cif(&e->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(e->argumentCount),
                             e->resultIsText ? &ffi_type_pointer : &ffi_type_double, e->types) == FFI_OK;
  return e->cifReady;
}

void SetNumber(RValue* result, double value) {
  RValue_Free(result);
  result->flags = 0;
  RValue_InitReal(result, value);
}

}  // namespace

// --- Loading ----------------------------------------------------------------------------------------

std::string DLL_ResolveLibraryPath(const char* library, std::string* error) {
  auto refuse = [error](const char* why) {
    if (error != nullptr) *error = why;
    return std::string();
  };
  const std::string gameFolder = GetGameDirectory();
  if (gameFolder.empty()) return refuse("no game folder is set");
  if (library == nullptr || library[0] == '\0') return refuse("the library name is empty");
  // ".." anywhere as a path part is refused outright, whatever it resolves to.
  std::string name(library);
  for (char& c : name)
    if (c == '\\') c = '/';
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return refuse("the library name holds \"..\"");
    start = end + 1;
  }
  const std::string absolute =
      name[0] == '/' ? Path_MakeAbsolute(name.c_str()) : Path_MakeAbsolute((gameFolder + name).c_str());
  const std::string folder = Path_Canonical(Path_MakeAbsolute(gameFolder.c_str()));
  if (!Path_IsInside(absolute, Path_MakeAbsolute(gameFolder.c_str())) && !Path_IsInside(absolute, folder))
    return refuse("the library lies outside the game folder");
  // A file that does not exist yet keeps its absolute path, so the failure
  // report can say so; one that exists must not lead outside.
  struct stat info;
  if (lstat(absolute.c_str(), &info) != 0) return absolute;
  const std::string real = Path_Canonical(absolute);
  if (real.empty() || folder.empty() || !Path_IsInside(real, folder))
    return refuse("the library leads outside the game folder");
  return real;
}

void* DLL_LoadLibrary(const char* library, const char* functionName, bool reuse, char* pathOut, size_t pathSize) {
  std::string why;
  const std::string path = DLL_ResolveLibraryPath(library, &why);
  CopyPath(path, pathOut, pathSize);
  if (path.empty()) {
    ReleaseConsole().Output("LoadLibraryW(\"%s\") for function \"%s\" failed: %s\n", library != nullptr ? library : "",
                            functionName != nullptr ? functionName : "", why.c_str());
    return nullptr;
  }
  if (reuse) {
    void* found = nullptr;
    bool any = false;
    for (const auto& e : g_entries)
      if (e->path == path) {
        found = e->module;
        any = true;
      }
    if (any && found != nullptr) return found;
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* loaderText = module == nullptr ? dlerror() : nullptr;
  std::string message = loaderText != nullptr ? loaderText : "";
  if (module == nullptr) module = TryAlternatives(path);
  if (module != nullptr) return module;

  if (path != g_lastInspectedPath) {
    g_lastInspectedPath = path;
    g_lastReport = DLL_InspectFile(path.c_str());
  }
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  ReleaseConsole().Output("LoadLibraryW(\"%s\") for function \"%s\" failed with error code %d (\"%s\")%s%s\n",
                          path.c_str(), functionName != nullptr ? functionName : "", 126,
                          message.empty() ? "?" : message.c_str(), g_lastReport.empty() ? "" : ". ",
                          g_lastReport.c_str());
  return nullptr;
}

std::string DLL_InspectFile(const char* path) {
  struct stat info;
  if (path == nullptr || stat(path, &info) != 0) return "File doesn't exist.";
  if (S_ISDIR(info.st_mode)) return "Path points to a directory, not a file.";
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return "Couldn't open the file for inspection.";
  const std::string report = InspectOpen(file, static_cast<uint64_t>(info.st_size));
  std::fclose(file);
  return report;
}

const char* DLL_MachineName(uint32_t machine) {
  struct Name {
    uint32_t value;
    const char* name;
  };
  static const Name kNames[] = {
      {0x0001, "TARGET_HOST"}, {0x014C, "x86/I386"}, {0x0162, "R3000"},     {0x0166, "R4000"},
      {0x0168, "R10000"},      {0x0169, "WCEMIPSV2"}, {0x0184, "ALPHA"},    {0x01A2, "SH3"},
      {0x01A3, "SH3DSP"},      {0x01A4, "SH3E"},     {0x01A6, "SH4"},       {0x01A8, "SH5"},
      {0x01C0, "ARM"},         {0x01C2, "THUMB"},    {0x01C4, "ARMNT"},     {0x01D3, "AM33"},
      {0x01F0, "POWERPC"},     {0x01F1, "POWERPCFP"}, {0x0200, "IA64"},     {0x0266, "MIPS16"},
      {0x0284, "ALPHA64"},     {0x0366, "MIPSFPU"},  {0x0466, "MIPSFPU16"}, {0x0520, "TRICORE"},
      {0x0CEF, "CEF"},         {0x0EBC, "EBC"},      {0x8664, "x64/AMD64"}, {0x9041, "M32R"},
      {0xAA64, "ARM64"},       {0xC0EE, "CEE"},
  };
  for (const Name& n : kNames)
    if (n.value == machine) return n.name;
  return "Unknown";
}

int32_t Extension_TryLoadFiles(const char* list, const char* entryName, const char* argument) {
  const std::string all = list != nullptr ? list : "";
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('|', start);
    if (end == std::string::npos) end = all.size();
    const std::string piece = all.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const std::string path = DLL_ResolveLibraryPath(piece.c_str(), nullptr);
    if (path.empty() || !File_Exists(path.c_str())) continue;
    char resolved[DLL_PATH_BUFFER];
    void* module = DLL_LoadLibrary(piece.c_str(), entryName, false, resolved, sizeof resolved);
    if (module == nullptr) return -1;
    DllEntry e;
    e.path = resolved;
    e.module = module;
    e.symbol = entryName != nullptr ? entryName : "";
    e.argumentCount = 1;
    e.argumentIsText[0] = true;
    if (!Resolve(&e, true)) return -1;
    const char* text = argument != nullptr ? argument : "";
    if (e.resolution == DLL_RESOLVED_NATIVE) {
      RValue result, value;
      RValue_InitUndefined(&result);
      RValue_InitString(&value, text);
      reinterpret_cast<NativeFunction>(e.entry)(result, nullptr, nullptr, 1, &value);
      RValue_Free(&value);
      RValue_Free(&result);
    } else {
      reinterpret_cast<double (*)(const char*)>(e.entry)(text);
    }
    return 0;
  }
  DebugConsole().Output("Failed to initialized extension, tried files: %s.\n", all.c_str());
  return -1;
}

// --- Defined functions --------------------------------------------------------------------------------

int32_t DLL_Define(const char* library, const char* symbol, int32_t, int32_t argumentCount,
                   const int32_t* argumentKinds, int32_t resultKind) {
  const char* name = symbol != nullptr ? symbol : "";
  if (argumentCount > DLL_MAX_ARGUMENTS) {
    DebugConsole().Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n", name,
                          argumentCount);
    return -1;
  }
  if (argumentCount < 0) argumentCount = 0;
  bool texts[DLL_MAX_ARGUMENTS] = {};
  bool anyText = false;
  for (int32_t i = 0; i < argumentCount; ++i) {
    texts[i] = argumentKinds != nullptr && argumentKinds[i] == 1;
    anyText = anyText || texts[i];
  }
  if (argumentCount > 4 && anyText) {
    DebugConsole().Output("ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
                          name);
    return -1;
  }
  char path[DLL_PATH_BUFFER];
  void* module = DLL_LoadLibrary(library, name, true, path, sizeof path);
  if (module == nullptr) return -1;

  int32_t index = -1;
  for (size_t i = 0; i < g_entries.size(); ++i)
    if (g_entries[i]->path == path && g_entries[i]->symbol == name) index = static_cast<int32_t>(i);
  DllEntry* e = nullptr;
  if (index >= 0) {
    e = g_entries[static_cast<size_t>(index)].get();
  } else {
    auto fresh = std::make_unique<DllEntry>();
    fresh->path = path;
    fresh->name = library != nullptr ? library : "";
    fresh->module = module;
    fresh->symbol = name;
    fresh->argumentCount = argumentCount;
    std::copy(texts, texts + DLL_MAX_ARGUMENTS, fresh->argumentIsText);
    if (!Resolve(fresh.get(), argumentKinds != nullptr)) {
      // A library no entry holds was loaded for this definition alone.
      bool held = false;
      for (const auto& other : g_entries) held = held || other->module == module;
      if (!held) dlclose(module);
      return -1;
    }
    g_entries.push_back(std::move(fresh));
    index = static_cast<int32_t>(g_entries.size()) - 1;
    e = g_entries.back().get();
  }
  if (e->module == nullptr) e->module = module;  // defined again after a free
  e->argumentCount = argumentCount;
  std::copy(texts, texts + DLL_MAX_ARGUMENTS, e->argumentIsText);
  e->resultIsText = resultKind == 1;
  if (e->resolution != DLL_RESOLVED_NATIVE && !PrepareCall(e)) return -1;
  if (std::strstr(name, "RegisterCallbacks") != nullptr && e->resolution != DLL_RESOLVED_NATIVE) {
    using Register = void (*)(void*, void*, void*, void*);
    reinterpret_cast<Register>(e->entry)(reinterpret_cast<void*>(&Async_CreateEventWithMap),
                                         reinterpret_cast<void*>(&DsMap_CreateWith),
                                         reinterpret_cast<void*>(&DsMap_AddReal),
                                         reinterpret_cast<void*>(&DsMap_AddString));
  }
  return index;
}

void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue* result) {
  SetNumber(result, 0.0);
  if (index < 0 || static_cast<size_t>(index) >= g_entries.size()) return;
  DllEntry& e = *g_entries[static_cast<size_t>(index)];
  if (e.module == nullptr || e.entry == nullptr) return;
  if (e.resolution == DLL_RESOLVED_NATIVE) {
    reinterpret_cast<NativeFunction>(e.entry)(*result, self, other, argc, args);
    return;
  }
  if (argc != e.argumentCount || !e.cifReady) return;
  double numbers[DLL_MAX_ARGUMENTS] = {};
  const void* pointers[DLL_MAX_ARGUMENTS] = {};
  void* values[DLL_MAX_ARGUMENTS] = {};
  for (int32_t i = 0; i < argc; ++i) {
    const RValue& a = args[i];
    switch (a.Kind()) {
      case KIND_NUMBER:
      case KIND_INT32:
      case KIND_INT64:
      case KIND_BOOL:
      case KIND_REF:
        numbers[i] = RValue_ToReal(&a);
        break;
      case KIND_STRING:
        pointers[i] = RValue_GetCString(&a);
        break;
      case KIND_PTR:
        pointers[i] = a.ptr;
        break;
      default:
        break;
    }
    values[i] = e.argumentIsText[i] ? static_cast<void*>(&pointers[i]) : static_cast<void*>(&numbers[i]);
  }
  if (g_suppressed) return;
  if (e.resultIsText) {
    const char* text = nullptr;
    ffi_call(&e.cif, FFI_FN(e.entry), &text, values);
    RValue_Free(result);
    result->flags = 0;
    if (text != nullptr) RValue_InitString(result, text);
    else RValue_InitString(result, "");
  } else {
    double value = 0.0;
    ffi_call(&e.cif, FFI_FN(e.entry), &value, values);
    SetNumber(result, value);
  }
}

void DLL_Free(const char* library) {
  if (library == nullptr) return;
  void* released = nullptr;
  for (auto& e : g_entries) {
    if (e->module == nullptr || (e->path != library && e->name != library)) continue;
    if (released == nullptr) {
      released = e->module;
      dlclose(e->module);
    }
    e->module = nullptr;
  }
}

void DLL_SetCallsSuppressed(bool suppressed) { g_suppressed = suppressed; }

int32_t DLL_ResolutionOf(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_entries.size()) return -1;
  return g_entries[static_cast<size_t>(index)]->resolution;
}

void* DLL_EntryOf(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_entries.size()) return nullptr;
  const DllEntry& e = *g_entries[static_cast<size_t>(index)];
  return e.module != nullptr ? e.entry : nullptr;
}

int32_t DLL_FunctionCount() { return static_cast<int32_t>(g_entries.size()); }

void DLL_FreeAll() {
  for (auto& e : g_entries) {
    if (e->module == nullptr) continue;
    void* module = e->module;
    for (auto& other : g_entries)
      if (other->module == module) other->module = nullptr;
    dlclose(module);
  }
  g_entries.clear();
  g_lastInspectedPath.clear();
  g_lastReport.clear();
}
