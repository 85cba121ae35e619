// The wallpaper settings: building the config from its definition, merging
// updates and resets, the two message texts and the built-in.
#include "runner/net/wallpaper_config.h"

#include <json-c/json.h>

#include <cstring>

#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/js_object.h"
#include "runner/script/object.h"
#include "runner/script/rvalue.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/stdlib/json/json.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/event_types.h"

namespace {

constexpr int32_t kConfigEvent = 79;  // other event

struct WallpaperState {
  bool hasConfig = false;
  RValue config{};  // the config struct
  std::string definitionText;
  std::string initialText;
  WallpaperSendFn send = nullptr;
  bool rooted = false;
};
WallpaperState g_state;

void MarkConfig(void*) {
  if (g_state.hasConfig) GC_MarkRootValue(&g_state.config);
}

bool IsStruct(const RValue& v) { return v.Kind() == KIND_STRUCT && v.obj != nullptr; }

// An owned copy of a member; unset when there is none.
RValue Member(ZQObjectBase* object, const char* name) {
  RValue out{};
  out.kind = KIND_UNSET;
  Struct_GetProperty(object, &out, name);
  return out;
}

void Put(ZQObjectBase* object, const char* name, const RValue* value) {
  Variable_SetOnObject(object, Variable_GetOrCreateId(name), ARRAY_INDEX_NONE, value);
}

std::string MessageText(const char* type, const RValue* value) {
  json_object* root = json_object_new_object();
  json_object_object_add(root, "type", json_object_new_string(type));
  json_object_object_add(root, "value", Json_FromValue(value));
  std::string text = Json_ToText(root, 0);
  json_object_put(root);
  return text;
}

void Send(const std::string& text) {
  if (g_state.send != nullptr) g_state.send(text.c_str(), static_cast<int32_t>(text.size()));
}

void RaiseConfigEvent() { PerformEventForAll(EVENT_OTHER, kConfigEvent); }

// Fills target from a definition array; false after reporting the fault.
bool ParseDefinition(ZQObjectBase* target, const RValue* array) {
  RefDynamicArrayOfRValue* elements = array->arr;
  for (int32_t i = 0; elements != nullptr && i < elements->length; ++i) {
    const RValue& element = elements->elements[i];
    if (!IsStruct(element)) {
      Error_Report("Error in DevoDudarizer config definition. Array members should be objects.");
      return false;
    }
    RValue type = Member(element.obj, "type");
    RValue name = Member(element.obj, "name");
    RValue value = Member(element.obj, "value");
    RValue children = Member(element.obj, "children");
    const bool section = type.Kind() == KIND_STRING && std::strcmp(RValue_GetCString(&type), "section") == 0;
    const char* nameText = name.Kind() == KIND_STRING ? RValue_GetCString(&name) : nullptr;
    bool ok = true;
    if (section && children.Kind() != KIND_UNSET) {
      if (children.Kind() != KIND_ARRAY) {
        RValue_Free(&type), RValue_Free(&name), RValue_Free(&value), RValue_Free(&children);
        Error_Report("Error in DevoDudarizer config definition. Expected array in children property in section.");
        return false;
      }
      RValue child{};
      Struct_InitWithObjectPrototype(&child);
      GCRoot root(&child);
      ok = ParseDefinition(child.obj, &children);
      if (ok && nameText != nullptr) Put(target, nameText, &child);
      RValue_Free(&child);
    } else if (nameText != nullptr && value.Kind() != KIND_UNSET) {
      RValue stored{};
      switch (value.Kind()) {
        case KIND_NUMBER:
        case KIND_BOOL: RValue_InitReal(&stored, RValue_AsReal(&value)); break;
        case KIND_STRING:
        case KIND_INT32:
        case KIND_INT64: RValue_InitCopy(&stored, &value); break;
        default: {
          const std::string label = nameText;
          const auto kind = static_cast<int32_t>(value.Kind());
          RValue_Free(&type), RValue_Free(&name), RValue_Free(&value), RValue_Free(&children);
          Error_Report("Error in DevoDudarizer config definition. Unsupported value of property '%s' of kind '%i'.",
                       label.c_str(), kind);
          return false;
        }
      }
      Put(target, nameText, &stored);
      RValue_Free(&stored);
    }
    RValue_Free(&type), RValue_Free(&name), RValue_Free(&value), RValue_Free(&children);
    if (!ok) return false;
  }
  return true;
}

// Merges update into target member by member; false when a member that
// should be a struct in target is not (the merge stops silently). Members
// merged before a stop stay merged.
bool Merge(ZQObjectBase* update, ZQObjectBase* target) {
  const MemberMap* map = update->varMap;
  if (map == nullptr || map->entries == nullptr) return true;
  for (int32_t i = 0; i < map->size; ++i) {
    const MemberMap::Entry& entry = map->entries[i];
    if (entry.hash <= 0 || entry.value == nullptr) continue;
    const RValue& value = *entry.value;
    const char* name = Variable_GetName(entry.key);
    if (name == nullptr) continue;
    RValue stored{};
    switch (value.Kind()) {
      case KIND_NUMBER:
      case KIND_STRING:
      case KIND_INT32:
      case KIND_INT64: RValue_InitCopy(&stored, &value); break;
      case KIND_BOOL: RValue_InitBool(&stored, RValue_AsReal(&value) != 0.0); break;
      case KIND_STRUCT: {
        RValue existing = Member(target, name);
        const bool nested = IsStruct(existing) && value.obj != nullptr;
        const bool ok = nested && Merge(value.obj, existing.obj);
        RValue_Free(&existing);
        if (!ok) return false;
        continue;
      }
      default:
        Error_Report("Error in DevoDudarizer config update. Unsupported value of property '%s' of kind '%i'.", name,
                     static_cast<int32_t>(value.Kind()));
        return false;
    }
    Put(target, name, &stored);
    RValue_Free(&stored);
  }
  return true;
}

}  // namespace

void Wallpaper_SetSender(WallpaperSendFn send) { g_state.send = send; }

void Wallpaper_SetConfig(const RValue* definition) {
  if (definition == nullptr || definition->Kind() != KIND_ARRAY) {
    Error_Report("Error in DevoDudarizer config definition. Expected array.");
    return;
  }
  RValue config{};
  Struct_InitWithObjectPrototype(&config);
  {
    GCRoot root(&config);
    bool ok = false;
    try {
      ok = ParseDefinition(config.obj, definition);
    } catch (...) {
      RValue_Free(&config);
      throw;
    }
    if (!ok) {
      RValue_Free(&config);
      Error_Report("Error parsing DevoDudarizer initial config.");
      return;
    }
  }
  if (!g_state.rooted) {
    GC_AddRootProvider(&MarkConfig, nullptr);
    g_state.rooted = true;
  }
  if (g_state.hasConfig) RValue_Free(&g_state.config);
  g_state.config = config;
  g_state.hasConfig = true;
  g_state.definitionText = MessageText("config_definition", definition);
  json_object* initial = Json_FromValue(&g_state.config);
  g_state.initialText = Json_ToText(initial, 0);
  json_object_put(initial);
  RaiseConfigEvent();
  Send(g_state.definitionText);
  Wallpaper_SendConfig();
}

void Wallpaper_ApplyUpdate(const RValue* value) {
  if (!g_state.hasConfig) return;
  if (value == nullptr || !IsStruct(*value)) {
    Error_Report("Error in DevoDudarizer config update. Expected object as argument.");
    return;
  }
  if (!IsStruct(g_state.config)) return;
  Merge(value->obj, g_state.config.obj);
  RaiseConfigEvent();
}

void Wallpaper_ResetConfig() {
  RValue initial{};
  if (!Json_TextToValue(g_state.initialText.c_str(), &initial)) {
    Error_Report("JSON parse error of DevoDudarizer config update.");
    return;
  }
  {
    GCRoot root(&initial);
    if (g_state.hasConfig && IsStruct(initial)) {
      Merge(initial.obj, g_state.config.obj);
      RaiseConfigEvent();
    } else if (!IsStruct(initial)) {
      RValue_Free(&initial);
      Error_Report("Error in DevoDudarizer config update. Expected object as argument.");
      return;
    }
  }
  RValue_Free(&initial);
  Wallpaper_SendConfig();
}

void Wallpaper_SendConfig() {
  if (g_state.hasConfig) Send(MessageText("config", &g_state.config));
}

void Wallpaper_SendDefinition() {
  if (!g_state.definitionText.empty()) Send(g_state.definitionText);
}

void Wallpaper_HandleMessage(const char* text) {
  RValue message{};
  if (!Json_TextToValue(text, &message)) {
    Error_Report("JSON parse error of packet.");
    return;
  }
  GCRoot root(&message);
  if (!IsStruct(message)) {
    RValue_Free(&message);
    Error_Report("Unsupported structure of packet.");
    return;
  }
  RValue type = Member(message.obj, "type");
  RValue value = Member(message.obj, "value");
  const std::string kind = type.Kind() == KIND_STRING ? RValue_GetCString(&type) : "";
  try {
    if (kind == "config_update") {
      Wallpaper_ApplyUpdate(&value);  // a missing value is not an object
    } else if (kind == "config_reset") {
      Wallpaper_ResetConfig();
    } else if (kind == "connected") {
      if (value.Kind() != KIND_UNSET) Wallpaper_ApplyUpdate(&value);
      Wallpaper_SendDefinition();
      Wallpaper_SendConfig();
    }
  } catch (...) {
    RValue_Free(&type), RValue_Free(&value), RValue_Free(&message);
    throw;
  }
  RValue_Free(&type), RValue_Free(&value), RValue_Free(&message);
}

bool Wallpaper_GetConfig(RValue* out) {
  if (!g_state.hasConfig) return false;
  RValue_InitCopy(out, &g_state.config);
  return true;
}

void Wallpaper_ResetState() {
  if (g_state.hasConfig) RValue_Free(&g_state.config);
  g_state.config = RValue{};
  g_state.hasConfig = false;
  g_state.definitionText.clear();
  g_state.initialText.clear();
  g_state.send = nullptr;
}

ZQ_BUILTIN(F_WallpaperSetConfig) {
  (void)result;
  (void)self;
  (void)other;
  if (!builtin::CountIs(argc, 1, "incorrect number of arguments to %s")) return;
  Wallpaper_SetConfig(&args[0]);
}

void Register_WallpaperFunctions() {
  static const BuiltinDef kRows[] = {
      {"wallpaper_set_config", F_WallpaperSetConfig, 1},
  };
  Builtin_RegisterTable(kRows);
}
