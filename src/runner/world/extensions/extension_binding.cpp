// Extension function binding, calls by id and the lifecycle passes.
#include "runner/world/extensions/extension_binding.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/error.h"
#include "runner/script/instance.h"
#include "runner/script/script.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/extensions/extension_packages.h"
#include "runner/world/extensions/native_library.h"
#include "runner/world/extensions/runner_interface.h"
#include "runner/world/options/game_options.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/seams.h"

bool EXTN_Load(const GameFileChunk& chunk, const DataCursor& image);

namespace {

int32_t g_highestId = 0;
std::vector<int32_t> g_nativeIndex;
std::vector<int32_t> g_callKind;

constexpr const char kUnboundFolder[] = "QuillonGames";

bool IsScriptSide(const std::string& fileName) {
  const size_t dot = fileName.find_last_of('.');
  return dot != std::string::npos && fileName.compare(dot + 1, 3, "fkl") == 0;
}

// The Linux name of the native initialisation entry (docs/platform.md):
// void ZQExtensionInitialise(const ZQRunnerInterface*, uint64_t size). A
// library may return a bool or a double instead; the result is ignored.
void CallInitialiseEntry(const std::string& fileName) {
  const int32_t index = DLL_Define(fileName.c_str(), "ZQExtensionInitialise", 0, 0, nullptr, 2);
  if (index < 0) return;
  void* entry = DLL_EntryOf(index);
  if (entry == nullptr) return;
  ZQRunnerInterface table;
  RunnerInterface_Fill(&table);
  reinterpret_cast<void (*)(const ZQRunnerInterface*, uint64_t)>(entry)(&table, sizeof(ZQRunnerInterface));
}

bool RunPass(bool initialise) {
  for (int32_t p = 0; p < Extension_PackageCount(); ++p) {
    const CExtensionPackage* package = Extension_GetPackage(p);
    if (package == nullptr) continue;
    for (const CExtensionFile& file : package->files) {
      const std::string& name = initialise ? file.initName : file.finalName;
      if (name.empty()) continue;
      // A bare instance at (0, 0) in no list serves as self and other.
      std::unique_ptr<CInstance> instance(new CInstance(0.0f, 0.0f, 0, 0, false));
      const std::string scriptName = "fkl_Script_" + name;
      const int32_t script = Script_FindIndexByName(scriptName.c_str());
      if (script >= 0) {
        RValue result;
        RValue_InitUndefined(&result);
        const bool ran = Script_Perform(script, instance.get(), instance.get(), 0, &result, nullptr);
        RValue_Free(&result);
        // A script's own runtime error reaches the caller as an exception.
        if (!ran) return false;
        continue;
      }
      const CExtensionFunction* function = package->FindFunction(name.c_str());
      if (function == nullptr) {
        char message[1024];
        std::snprintf(message, sizeof message, initialise ? "Could not locate initialization function %s"
                                                         : "Could not locate finalization function %s",
                      name.c_str());
        Error_Report("%s", message);
        return false;
      }
      if (Extension_CallKind(function->id) == 0) {
        RValue result;
        RValue_InitUndefined(&result);
        DLL_Call(instance.get(), instance.get(), Extension_NativeIndex(function->id), 0, nullptr, &result);
        RValue_Free(&result);
      }
    }
  }
  return true;
}

void CallNative(CInstance* self, CInstance* other, int32_t index, int argc, RValue* args, RValue* result) {
  DLL_Call(self, other, index, argc, args, result);
}

void PreGraphicsInit(const char* file, const char* argument) {
  Extension_TryLoadFiles(file, "PreGraphicsInitialisation", argument);
}

}  // namespace

void Extension_DefineFunctions() {
  DLL_SetCallsSuppressed(CommandLine_Options().extensionsDisabled);
  g_highestId = 0;
  for (int32_t p = 0; p < Extension_PackageCount(); ++p) {
    const CExtensionPackage* package = Extension_GetPackage(p);
    if (package == nullptr || package->folderName == kUnboundFolder) continue;
    for (const CExtensionFile& file : package->files)
      for (const CExtensionFunction& function : file.functions)
        if (function.id > g_highestId) g_highestId = function.id;
  }
  g_nativeIndex.assign(static_cast<size_t>(g_highestId) + 1, -1);
  g_callKind.assign(static_cast<size_t>(g_highestId) + 1, -1);
  for (int32_t p = 0; p < Extension_PackageCount(); ++p) {
    const CExtensionPackage* package = Extension_GetPackage(p);
    if (package == nullptr || package->folderName == kUnboundFolder) continue;
    for (const CExtensionFile& file : package->files) {
      if (file.fileName.empty() || IsScriptSide(file.fileName)) continue;
      for (const CExtensionFunction& function : file.functions) {
        int32_t kinds[DLL_MAX_ARGUMENTS] = {};
        for (int32_t i = 0; i < DLL_MAX_ARGUMENTS; ++i) kinds[i] = function.ArgumentKind(i) == 1 ? 1 : 2;
        const int32_t index =
            DLL_Define(file.fileName.c_str(), function.externalName.c_str(), function.callingKind == 12 ? 0 : 1,
                       function.argumentCount, kinds, function.returnKind == 1 ? 1 : 2);
        // Negative ids are never reached by a call: they stay out of the tables.
        if (function.id < 0) continue;
        g_nativeIndex[static_cast<size_t>(function.id)] = index;
        g_callKind[static_cast<size_t>(function.id)] = 0;
      }
      CallInitialiseEntry(file.fileName);
    }
  }
}

bool Extension_Call(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result) {
  if (id < 0 || id > g_highestId || static_cast<size_t>(id) >= g_callKind.size()) return false;
  if (g_callKind[static_cast<size_t>(id)] != 0) return false;
  DLL_Call(self, other, g_nativeIndex[static_cast<size_t>(id)], argc, args, result);
  return true;
}

bool Extension_CallFunctionId(CInstance* self, CInstance* other, int32_t functionId, int32_t argc, RValue* args,
                              RValue* result) {
  return Extension_Call(self, other, functionId - FUNCTION_ID_EXTENSION_BASE, argc, args, result);
}

bool Extension_Initialize() { return RunPass(true); }
bool Extension_Finalize() { return RunPass(false); }

int32_t Extension_HighestId() { return g_highestId; }

int32_t Extension_CallKind(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= g_callKind.size()) return -1;
  return g_callKind[static_cast<size_t>(id)];
}

int32_t Extension_NativeIndex(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= g_nativeIndex.size()) return -1;
  return g_nativeIndex[static_cast<size_t>(id)];
}

void Extensions_Install() {
  GameFile_SetChunkLoader("EXTN", &EXTN_Load);
  Function_SetExtensionLookup(&Extension_FindFunction);
  ExtensionCallHooks& hooks = Extension_CallHooks();
  hooks.callKind = &Extension_CallKind;
  hooks.nativeIndex = &Extension_NativeIndex;
  hooks.dllCall = &CallNative;
  NetworkSeam& seam = Seam_Network();
  seam.extensionsInit = &Extension_Initialize;
  seam.extensionsFinal = &Extension_Finalize;
  PreGraphics_SetInitHook(&PreGraphicsInit);
}

void Extension_ResetBindings() {
  g_highestId = 0;
  g_nativeIndex.clear();
  g_callKind.clear();
}
