// The extension package table, its lookups and the workers behind the
// extension_* built-ins.
#include "runner/world/extensions/extension_packages.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/js_object.h"
#include "runner/script/object.h"
#include "runner/stdlib/buffer/base64.h"

namespace {

std::vector<std::unique_ptr<CExtensionPackage>> g_packages;

// The text of ExtensionOption_GetString, kept until the next call.
RValue g_lastText = {};

void SetUndefined(RValue* result) {
  RValue_Free(result);
  RValue_InitUndefined(result);
}

}  // namespace

// --- Records ---

void CExtensionOption::Decode(RValue* out) const {
  // Three bytes per four characters, plus room for a partial group and the
  // terminating zero; zero-filled so the text always ends.
  const size_t size = value.size() * 3 / 4 + 4;
  auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(size));
  Base64_Decode(value.c_str(), static_cast<int32_t>(size), block, true);
  const char* text = reinterpret_cast<const char*>(block);
  switch (kind) {
    case EXTENSION_OPTION_BOOL:
      RValue_InitBool(out, std::strcmp(text, "True") == 0);
      break;
    case EXTENSION_OPTION_NUMBER:
      // Stored as single precision: 0.1 reads back as 0.100000001490116...
      RValue_InitReal(out, static_cast<double>(std::strtof(text, nullptr)));
      break;
    case EXTENSION_OPTION_STRING:
      RValue_InitString(out, text);
      break;
    default:
      RValue_InitUndefined(out);
      break;
  }
  MemoryManager::Free(block);
}

CExtensionOption& CExtensionPackage::AddOption(const char* optionName, const char* base64Value, int32_t kind) {
  CExtensionOption& option = options.emplace_back();
  option.name = optionName != nullptr ? optionName : "";
  option.value = base64Value != nullptr ? base64Value : "";
  option.kind = kind;
  return option;
}

const CExtensionOption* CExtensionPackage::FindOption(const char* optionName) const {
  if (optionName == nullptr) return nullptr;
  for (const CExtensionOption& option : options)
    if (!option.name.empty() && option.name == optionName) return &option;
  return nullptr;
}

const CExtensionFunction* CExtensionPackage::FindFunction(const char* functionName) const {
  if (functionName == nullptr) return nullptr;
  for (const CExtensionFile& file : files)
    for (const CExtensionFunction& function : file.functions)
      if (function.name == functionName) return &function;
  return nullptr;
}

// --- The table ---

void Extension_ResetTable(int32_t count) {
  g_packages.clear();
  g_packages.resize(count > 0 ? static_cast<size_t>(count) : 0);
}

CExtensionPackage* Extension_SetPackage(int32_t index, const char* name, const char* version) {
  if (index < 0 || static_cast<size_t>(index) >= g_packages.size()) return nullptr;
  auto package = std::make_unique<CExtensionPackage>();
  package->name = name != nullptr ? name : "";
  package->version = version != nullptr ? version : "";
  g_packages[static_cast<size_t>(index)] = std::move(package);
  return g_packages[static_cast<size_t>(index)].get();
}

int32_t Extension_PackageCount() { return static_cast<int32_t>(g_packages.size()); }

CExtensionPackage* Extension_GetPackage(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_packages.size()) return nullptr;
  return g_packages[static_cast<size_t>(index)].get();
}

void Extension_FreeAll() {
  g_packages.clear();
  g_packages.shrink_to_fit();
  RValue_Free(&g_lastText);
  RValue_InitUndefined(&g_lastText);
}

int32_t Extension_FindPackage(const char* name) {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < g_packages.size(); ++i)
    if (g_packages[i] != nullptr && g_packages[i]->name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t Extension_FindFunction(const char* name) {
  for (const auto& package : g_packages) {
    if (package == nullptr) continue;
    const CExtensionFunction* function = package->FindFunction(name);
    if (function != nullptr && function->id >= 0) return function->id;
  }
  return -1;
}

// --- Workers ---

void Extension_GetVersion(int32_t index, RValue* result) {
  SetUndefined(result);
  if (const CExtensionPackage* package = Extension_GetPackage(index))
    RValue_InitString(result, package->version.c_str());
}

void Extension_GetOptionCount(int32_t index, RValue* result) {
  SetUndefined(result);
  if (const CExtensionPackage* package = Extension_GetPackage(index))
    RValue_InitReal(result, static_cast<double>(package->options.size()));
}

void Extension_GetOptionNames(int32_t index, RValue* result) {
  SetUndefined(result);
  const CExtensionPackage* package = Extension_GetPackage(index);
  if (package == nullptr) return;
  result->v64 = 0;
  result->arr = Array_Create();
  result->flags = 0;
  result->kind = KIND_ARRAY;
  const auto count = static_cast<int32_t>(package->options.size());
  Array_Resize(result->arr, count);
  for (int32_t i = 0; i < count; ++i)
    RValue_AssignString(&result->arr->elements[i], package->options[static_cast<size_t>(i)].name.c_str());
}

void Extension_GetOptions(int32_t index, RValue* result) {
  SetUndefined(result);
  const CExtensionPackage* package = Extension_GetPackage(index);
  if (package == nullptr) return;
  Struct_InitAsPlainObject(result);
  for (const CExtensionOption& option : package->options) {
    if (option.name.empty()) continue;
    // Looked up again by name: of two options sharing a name, the first wins.
    RValue value;
    RValue_InitUndefined(&value);
    package->FindOption(option.name.c_str())->Decode(&value);
    result->obj->SetMember(option.name.c_str(), &value);
    RValue_Free(&value);
  }
}

void Extension_GetOptionValue(int32_t index, const char* optionName, RValue* result) {
  SetUndefined(result);
  const CExtensionPackage* package = Extension_GetPackage(index);
  if (package == nullptr) return;
  if (const CExtensionOption* option = package->FindOption(optionName)) option->Decode(result);
}

void ExtensionOption_Get(RValue* out, const char* extension, const char* option) {
  Extension_GetOptionValue(Extension_FindPackage(extension), option, out);
}

double ExtensionOption_GetReal(const char* extension, const char* option) {
  RValue value;
  RValue_InitUndefined(&value);
  ExtensionOption_Get(&value, extension, option);
  // A text or a missing option has no number.
  const double number = value.Kind() == KIND_NUMBER || value.Kind() == KIND_BOOL ? value.val : 0.0;
  RValue_Free(&value);
  return number;
}

const char* ExtensionOption_GetString(const char* extension, const char* option) {
  ExtensionOption_Get(&g_lastText, extension, option);
  return Arg_GetString(&g_lastText, 0);
}

// --- Built-ins ---

// Each checks its own count: the registry does not, and a missing name would
// otherwise be read past the caller's values. They name themselves, as they
// are also called straight from C++.
namespace {
constexpr char kOneArgument[] = "() - requires one argument to be passed in";
constexpr char kTwoArguments[] = "() - requires two arguments to be passed in";
}  // namespace

ZQ_BUILTIN(F_ExtensionExists) {
  if (!builtin::CountIs(argc, 1, kOneArgument, "extension_exists")) return;
  builtin::SetReal(result, Extension_FindPackage(Arg_GetString(args, 0)) >= 0 ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_ExtensionGetVersion) {
  if (!builtin::CountIs(argc, 1, kOneArgument, "extension_get_version")) return;
  Extension_GetVersion(Extension_FindPackage(Arg_GetString(args, 0)), result);
}

ZQ_BUILTIN(F_ExtensionGetOptions) {
  if (!builtin::CountIs(argc, 1, kOneArgument, "extension_get_options")) return;
  Extension_GetOptions(Extension_FindPackage(Arg_GetString(args, 0)), result);
}

ZQ_BUILTIN(F_ExtensionGetOptionCount) {
  if (!builtin::CountIs(argc, 1, kOneArgument, "extension_get_option_count")) return;
  Extension_GetOptionCount(Extension_FindPackage(Arg_GetString(args, 0)), result);
}

ZQ_BUILTIN(F_ExtensionGetOptionNames) {
  if (!builtin::CountIs(argc, 1, kOneArgument, "extension_get_option_names")) return;
  Extension_GetOptionNames(Extension_FindPackage(Arg_GetString(args, 0)), result);
}

ZQ_BUILTIN(F_ExtensionGetOptionValue) {
  if (!builtin::CountIs(argc, 2, kTwoArguments, "extension_get_option_value")) return;
  const int32_t index = Extension_FindPackage(Arg_GetString(args, 0));
  Extension_GetOptionValue(index, Arg_GetString(args, 1), result);
}

namespace {
const BuiltinDef kExtensionFunctions[] = {
    {"extension_exists", F_ExtensionExists, 1},
    {"extension_get_version", F_ExtensionGetVersion, 1},
    {"extension_get_options", F_ExtensionGetOptions, 1},
    {"extension_get_option_count", F_ExtensionGetOptionCount, 1},
    {"extension_get_option_names", F_ExtensionGetOptionNames, 1},
    {"extension_get_option_value", F_ExtensionGetOptionValue, 2},
};
}  // namespace

void Register_ExtensionFunctions() { Builtin_RegisterTable(kExtensionFunctions); }
