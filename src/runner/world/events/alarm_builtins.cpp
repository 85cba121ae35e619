// alarm_get / alarm_set, gc_collect / gc_enable, and external_define /
// external_call / external_free over dlopen and dlsym.
#include "runner/world/events/alarm_builtins.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"

// --- Alarms and the collector --------------------------------------------------------------------

ZQ_BUILTIN(F_AlarmGet) {
  builtin::FixedArgs<1> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  CInstance* instance = Object_AsInstance(Self_AsObject(self));
  builtin::SetReal(result, instance != nullptr ? instance->GetAlarm(index) : -1);
}

ZQ_BUILTIN(F_AlarmSet) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  const int32_t value = Arg_GetInt32(a.get(), 1);
  if (CInstance* instance = Object_AsInstance(Self_AsObject(self))) instance->SetAlarm(index, value);
}

ZQ_BUILTIN(F_GcCollect) { GC_RequestCollect(); }

ZQ_BUILTIN(F_GcEnable) {
  builtin::FixedArgs<1> a(args, argc);
  GC_Enable(Arg_GetBool(a.get(), 0));
}

// --- Native library functions -------------------------------------------------------------------

namespace {

struct DllLibrary {
  std::string path;
  void* handle = nullptr;
};

struct DllFunction {
  std::string library;  // the name as the script gave it (external_free matches it)
  std::string path;
  void* symbol = nullptr;
  int32_t argumentCount = 0;
  uint32_t stringMask = 0;  // bit i: argument i is a string
  bool resultIsString = false;
  bool live = false;
};

std::vector<DllLibrary> g_libraries;
std::vector<DllFunction> g_functions;

void* LoadLibraryAt(const std::string& path) {
  for (const DllLibrary& library : g_libraries)
    if (library.path == path) return library.handle;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) g_libraries.push_back({path, handle});
  return handle;
}

void UnloadUnused() {
  for (size_t i = 0; i < g_libraries.size();) {
    bool used = false;
    for (const DllFunction& f : g_functions) used = used || (f.live && f.path == g_libraries[i].path);
    if (used) {
      ++i;
      continue;
    }
    dlclose(g_libraries[i].handle);
    g_libraries.erase(g_libraries.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Calls fn with N arguments of the defined kinds. Strings occur only with
// four arguments or fewer, so only those counts expand every mix of kinds.
template <typename R, int N, bool Mixed, typename... Done>
R CallWith(void* fn, uint32_t mask, const double* numbers, const char* const* texts, Done... done) {
  if constexpr (sizeof...(Done) == N) {
    return reinterpret_cast<R (*)(Done...)>(fn)(done...);
  } else {
    constexpr int i = sizeof...(Done);
    if constexpr (Mixed) {
      if ((mask & (1u << i)) != 0) return CallWith<R, N, Mixed>(fn, mask, numbers, texts, done..., texts[i]);
    }
    return CallWith<R, N, Mixed>(fn, mask, numbers, texts, done..., numbers[i]);
  }
}

template <typename R, int N>
R CallCount(void* fn, uint32_t mask, const double* numbers, const char* const* texts) {
  if constexpr (N <= 4) {
    return CallWith<R, N, true>(fn, mask, numbers, texts);
  } else {
    return CallWith<R, N, false>(fn, mask, numbers, texts);
  }
}

template <typename R, int... N>
R CallAny(int count, void* fn, uint32_t mask, const double* numbers, const char* const* texts,
          std::integer_sequence<int, N...>) {
  using Fn = R (*)(void*, uint32_t, const double*, const char* const*);
  static constexpr Fn kTable[] = {&CallCount<R, N>...};
  return kTable[count](fn, mask, numbers, texts);
}

}  // namespace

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
  const std::string absolute = name[0] == '/' ? Path_MakeAbsolute(name.c_str()) : Path_MakeAbsolute((gameFolder + name).c_str());
  const std::string folder = Path_Canonical(Path_MakeAbsolute(gameFolder.c_str()));
  if (!Path_IsInside(absolute, Path_MakeAbsolute(gameFolder.c_str())) && !Path_IsInside(absolute, folder))
    return refuse("the library lies outside the game folder");
  const std::string real = Path_Canonical(absolute);
  if (real.empty() || folder.empty() || !Path_IsInside(real, folder))
    return refuse("the library leads outside the game folder");
  return real;
}

int32_t DLL_Define(const char* library, const char* function, int32_t, int32_t argumentCount,
                   const bool* argumentIsString, bool resultIsString) {
  if (argumentCount < 0 || argumentCount > DLL_MAX_ARGUMENTS || function == nullptr) return -1;
  std::string why;
  const std::string path = DLL_ResolveLibraryPath(library, &why);
  if (path.empty()) {
    Error_Report("external_define :: cannot load \"%s\": %s", library != nullptr ? library : "", why.c_str());
    return -1;
  }
  void* handle = LoadLibraryAt(path);
  if (handle == nullptr) return -1;
  void* symbol = dlsym(handle, function);
  if (symbol == nullptr) {
    UnloadUnused();
    return -1;
  }
  DllFunction f;
  f.library = library;
  f.path = path;
  f.symbol = symbol;
  f.argumentCount = argumentCount;
  for (int32_t i = 0; i < argumentCount; ++i)
    if (argumentIsString[i]) f.stringMask |= 1u << i;
  f.resultIsString = resultIsString;
  f.live = true;
  g_functions.push_back(f);
  return static_cast<int32_t>(g_functions.size()) - 1;
}

void DLL_Call(int32_t id, int32_t argc, const RValue* args, RValue* result) {
  if (id < 0 || static_cast<size_t>(id) >= g_functions.size() || !g_functions[static_cast<size_t>(id)].live) {
    Error_Report("external_call :: function %d is not defined", id);
    return;
  }
  const DllFunction& f = g_functions[static_cast<size_t>(id)];
  double numbers[DLL_MAX_ARGUMENTS] = {};
  const char* texts[DLL_MAX_ARGUMENTS] = {};
  for (int32_t i = 0; i < f.argumentCount; ++i) {
    // Missing arguments are passed as 0 or "" rather than read past the call.
    if (i >= argc) {
      texts[i] = "";
      continue;
    }
    if ((f.stringMask & (1u << i)) != 0) {
      const char* text = RValue_GetCString(&args[i]);
      texts[i] = text != nullptr ? text : "";
    } else {
      numbers[i] = RValue_ToReal(&args[i]);
    }
  }
  auto counts = std::make_integer_sequence<int, DLL_MAX_ARGUMENTS + 1>{};
  if (f.resultIsString) {
    const char* text = CallAny<const char*>(f.argumentCount, f.symbol, f.stringMask, numbers, texts, counts);
    RValue_Free(result);
    result->flags = 0;
    RValue_InitString(result, text != nullptr ? text : "");
  } else {
    const double value = CallAny<double>(f.argumentCount, f.symbol, f.stringMask, numbers, texts, counts);
    builtin::SetReal(result, value);
  }
}

void DLL_Free(const char* library) {
  if (library == nullptr) return;
  for (DllFunction& f : g_functions)
    if (f.live && f.library == library) f.live = false;
  UnloadUnused();
}

void DLL_FreeAll() {
  g_functions.clear();
  UnloadUnused();
}

ZQ_BUILTIN(F_ExternalDefine) {
  builtin::SetReal(result, -1);
  if (!builtin::CountIn(argc, 5, -1, "Wrong number of arguments to %s()", "external_define")) return;
  const int32_t count = Arg_GetInt32(args, 4);
  if (!builtin::CountIs(argc, count + 5, "Wrong number of arguments to %s()", "external_define")) return;
  if (count > DLL_MAX_ARGUMENTS) {
    Error_Report("DLL functions can have at most 16 arguments");
    return;
  }
  bool isString[DLL_MAX_ARGUMENTS] = {};
  for (int32_t i = 0; i < count; ++i) isString[i] = Arg_GetInt32(args, 5 + i) != 0;
  if (count > 4) {
    for (int32_t i = 0; i < count; ++i) {
      if (isString[i]) {
        Error_Report("DLL functions with more than 4 arguments cannot have string arguments");
        return;
      }
    }
  }
  const char* library = Arg_GetString(args, 0);
  const char* function = Arg_GetString(args, 1);
  const int32_t convention = Arg_GetInt32(args, 2);
  const bool resultIsString = Arg_GetInt32(args, 3) == 1;
  const int32_t id = DLL_Define(library, function, convention, count, isString, resultIsString);
  if (id == -1) Error_Report("Error defining an external function.");
  builtin::SetReal(result, id);
}

ZQ_BUILTIN(F_ExternalCall) {
  const int32_t id = argc > 0 ? Arg_GetInt32(args, 0) : -1;
  if (id < 0) {
    builtin::SetReal(result, -1);
    return;
  }
  DLL_Call(id, argc - 1, args + 1, result);
}

ZQ_BUILTIN(F_ExternalFree) {
  builtin::FixedArgs<1> a(args, argc);
  DLL_Free(Arg_GetString(a.get(), 0));
}

// --- Registration -------------------------------------------------------------------------------

namespace {
const BuiltinDef kAlarmFunctions[] = {
    {"alarm_set", F_AlarmSet, 2},
    {"alarm_get", F_AlarmGet, 1},
};
}  // namespace

void Register_AlarmFunctions() { Builtin_RegisterTable(kAlarmFunctions); }

namespace {
const BuiltinDef kExternalFunctions[] = {
    {"external_define", F_ExternalDefine, -1},
    {"external_call", F_ExternalCall, -1},
    {"external_free", F_ExternalFree, 1},
};
}  // namespace

void Register_ExternalFunctions() { Builtin_RegisterTable(kExternalFunctions); }

namespace {
const BuiltinDef kCollectorSwitchFunctions[] = {
    {"gc_collect", F_GcCollect, 0},
    {"gc_enable", F_GcEnable, 1},
};
}  // namespace

void Register_CollectorSwitchFunctions() { Builtin_RegisterTable(kCollectorSwitchFunctions); }
