// Effect descriptions, the description map, fx structs, the layers' effects
// with their step and room calls, and the temporary surface pool (see
// effects.h).
#include "runner/graphics/effects.h"

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>

#include "runner/core/console.h"
#include "runner/core/hash.h"
#include "runner/core/zq_assert.h"
#include "runner/graphics/filter_host.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/surfaces.h"
#include "runner/script/array.h"
#include "runner/script/calls.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/js_object.h"
#include "runner/script/script.h"
#include "runner/script/world_seam.h"
#include "runner/stdlib/array/array_builtins.h"
#include "runner/stdlib/json/json.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/layers/layer_internal.h"
#include "runner/world/layers/layers.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/room.h"

EffectsManager g_EffectsManager;

namespace {

constexpr const char* kSingleLayerMember = "fkAffectsSingleLayerOnly";

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// --- Description parsing ---------------------------------------------------------------------

std::string TextOf(json_object* node) {
  if (node == nullptr) return {};
  const char* text = json_object_get_string(node);
  return text != nullptr ? text : "";
}

json_object* Member(json_object* object, const char* key) {
  json_object* out = nullptr;
  return json_object_object_get_ex(object, key, &out) ? out : nullptr;
}

int32_t ParamTypeOf(json_object* node) {
  if (node == nullptr || !json_object_is_type(node, json_type_string)) return EFFECT_PARAM_NONE;
  const char* t = json_object_get_string(node);
  if (std::strcmp(t, "float") == 0) return EFFECT_PARAM_FLOAT;
  if (std::strcmp(t, "int") == 0) return EFFECT_PARAM_INT;
  if (std::strcmp(t, "bool") == 0) return EFFECT_PARAM_BOOL;
  if (std::strcmp(t, "sampler") == 0) return EFFECT_PARAM_SAMPLER;
  return EFFECT_PARAM_NONE;
}

// One value of the block: converted for the parameter type; with convert
// false (min/max of bools and samplers) only the slot is kept.
void PutValue(EffectValueBlock* block, int32_t type, size_t at, json_object* node, bool convert) {
  switch (type) {
    case EFFECT_PARAM_FLOAT:
      if (convert) block->floats[at] = static_cast<float>(json_object_get_double(node));
      break;
    case EFFECT_PARAM_INT:
      if (convert) block->ints[at] = json_object_get_int(node);
      break;
    case EFFECT_PARAM_BOOL:
      if (convert) block->ints[at] = json_object_get_boolean(node) ? 1 : 0;
      break;
    case EFFECT_PARAM_SAMPLER:
      if (convert) block->texts[at] = TextOf(node);
      break;
    default: break;
  }
}

void SizeBlock(EffectValueBlock* block, int32_t type, size_t count) {
  block->present = true;
  if (type == EFFECT_PARAM_FLOAT) block->floats.assign(count, 0.0f);
  if (type == EFFECT_PARAM_INT || type == EFFECT_PARAM_BOOL) block->ints.assign(count, 0);
  if (type == EFFECT_PARAM_SAMPLER) block->texts.assign(count, std::string());
}

// The value size of a type: a type of size 0 has no values to keep.
bool HasValues(int32_t type) { return type != EFFECT_PARAM_NONE; }

// Fills a block from an array node (first min(count, length) values) or,
// for a single value of a scalar parameter, from that value.
void ReadBlock(EffectValueBlock* block, const EffectParameterInfo& p, json_object* arrayNode, json_object* scalarNode,
               bool convert) {
  const int32_t count = p.Count();
  if (arrayNode != nullptr) {
    SizeBlock(block, p.type, HasValues(p.type) && count > 0 ? static_cast<size_t>(count) : 0);
    const size_t length = json_object_array_length(arrayNode);
    const size_t n = std::min(static_cast<size_t>(count > 0 ? count : 0), length);
    for (size_t i = 0; i < n; ++i) PutValue(block, p.type, i, json_object_array_get_idx(arrayNode, i), convert);
    return;
  }
  if (scalarNode != nullptr && p.elements == 1 && p.arraySize == 0) {
    SizeBlock(block, p.type, HasValues(p.type) ? 1 : 0);
    if (HasValues(p.type)) PutValue(block, p.type, 0, scalarNode, convert);
  }
}

bool IsArray(json_object* node) { return node != nullptr && json_object_is_type(node, json_type_array); }

void ParseParameter(EffectParameterInfo* p, json_object* node) {
  p->name = TextOf(Member(node, "name"));
  p->displayName = TextOf(Member(node, "displayname"));
  p->type = ParamTypeOf(Member(node, "type"));
  json_object* elements = Member(node, "elements");
  json_object* arraySize = Member(node, "arraysize");
  p->elements = elements != nullptr ? json_object_get_int(elements) : 0;
  p->arraySize = arraySize != nullptr ? json_object_get_int(arraySize) : 0;
  // A count no description needs: keeps hostile texts from allocating
  // without bound.
  if (p->elements < 0 || p->elements > 65536) p->elements = 0;
  if (p->arraySize < 0 || p->arraySize > 65536) p->arraySize = 0;
  if (static_cast<int64_t>(p->elements) * (p->arraySize > 1 ? p->arraySize : 1) > (1 << 20)) p->arraySize = 0;

  json_object* defaults = Member(node, "defaults");
  json_object* single = Member(node, "default");
  json_object* arrayNode = IsArray(defaults) ? defaults : (IsArray(single) ? single : nullptr);
  json_object* scalarNode = single != nullptr ? single : defaults;
  ReadBlock(&p->defaults, *p, arrayNode, arrayNode ? nullptr : scalarNode, true);

  const bool numeric = p->type == EFFECT_PARAM_FLOAT || p->type == EFFECT_PARAM_INT;
  for (auto [key, block] : {std::pair{"min", &p->min}, std::pair{"max", &p->max}}) {
    json_object* bound = Member(node, key);
    ReadBlock(block, *p, IsArray(bound) ? bound : nullptr, IsArray(bound) ? nullptr : bound, numeric);
  }

  if (p->type == EFFECT_PARAM_SAMPLER) {
    const std::string options = TextOf(Member(node, "options"));
    size_t start = 0;
    while (start <= options.size()) {
      size_t end = options.find('|', start);
      if (end == std::string::npos) end = options.size();
      const std::string word = options.substr(start, end - start);
      if (word == "repeat") p->repeat = true;
      if (word == "filter") p->filter = true;
      start = end + 1;
    }
  }
}

}  // namespace

const EffectParameterInfo* EffectInfo::FindParameter(const char* parameter) const {
  if (parameter == nullptr) return nullptr;
  for (const EffectParameterInfo& p : parameters)
    if (!p.name.empty() && p.name == parameter) return &p;
  return nullptr;
}

void EffectInfo_ParseDescription(EffectInfo* info, const char* text) {
  *info = EffectInfo{};
  json_object* tree = nullptr;
  if (text == nullptr || !Json_Parse(text, std::strlen(text), &tree) || tree == nullptr) {
    if (tree != nullptr) json_object_put(tree);
    Error_Report("JSON parse error");
    return;
  }
  if (!json_object_is_type(tree, json_type_object)) {
    json_object_put(tree);
    return;
  }
  info->name = TextOf(Member(tree, "name"));
  info->displayName = TextOf(Member(tree, "displayname"));
  json_object* type = Member(tree, "type");
  if (type != nullptr && json_object_is_type(type, json_type_string)) {
    const char* t = json_object_get_string(type);
    if (std::strcmp(t, "filter") == 0) info->type = EFFECT_TYPE_FILTER;
    if (std::strcmp(t, "effect") == 0) info->type = EFFECT_TYPE_SCRIPT;
  }
  info->targetName = info->type == EFFECT_TYPE_SCRIPT ? info->name : info->name + "_shader";
  json_object* params = Member(tree, "parameters");
  if (IsArray(params)) {
    const size_t n = json_object_array_length(params);
    info->parameters.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      json_object* node = json_object_array_get_idx(params, i);
      if (node == nullptr || !json_object_is_type(node, json_type_object)) {
        DebugConsole().Output("Malformed parameter in filter/effect %s\n", info->name.c_str());
        continue;
      }
      info->parameters.emplace_back();
      ParseParameter(&info->parameters.back(), node);
    }
  }
  json_object_put(tree);
}

// --- The description map -----------------------------------------------------------------------

EffectDescriptionMap::EffectDescriptionMap() { Clear(); }

EffectDescriptionMap::~EffectDescriptionMap() {
  for (int32_t i = 0; i < capacity_; ++i) {
    delete slots_[i].value;
    std::free(slots_[i].key);
  }
  delete[] slots_;
}  // retired_ goes with the map

void EffectDescriptionMap::Clear() {
  if (slots_ != nullptr) {
    for (int32_t i = 0; i < capacity_; ++i) {
      if (slots_[i].value != nullptr) retired_.emplace_back(slots_[i].value);
      std::free(slots_[i].key);
    }
    delete[] slots_;
  }
  capacity_ = 128;
  slots_ = new Slot[capacity_];
  count_ = 0;
  threshold_ = static_cast<int32_t>(capacity_ * 0.6);
}

EffectInfo* EffectDescriptionMap::Find(const char* key) const {
  if (key == nullptr) return nullptr;
  const uint32_t hash = Hash_CString(key);
  const uint32_t mask = static_cast<uint32_t>(capacity_ - 1);
  uint32_t slot = hash & mask;
  for (uint32_t d = 0;; ++d) {
    const Slot& s = slots_[slot];
    if (s.hash == 0) return nullptr;
    const uint32_t residentDistance = (static_cast<uint32_t>(capacity_) + slot - (s.hash & mask)) & mask;
    if (residentDistance < d) return nullptr;
    if (s.hash == hash && std::strcmp(s.key, key) == 0) return s.value;
    slot = (slot + 1) & mask;
  }
}

void EffectDescriptionMap::Grow() {
  Slot* old = slots_;
  const int32_t oldCapacity = capacity_;
  capacity_ *= 2;
  slots_ = new Slot[capacity_];
  threshold_ = static_cast<int32_t>(capacity_ * 0.6);
  const int32_t count = count_;
  count_ = 0;
  const uint32_t mask = static_cast<uint32_t>(capacity_ - 1);
  for (int32_t i = 0; i < oldCapacity; ++i) {
    if (old[i].hash == 0) continue;
    Slot carried = old[i];
    uint32_t slot = carried.hash & mask;
    for (uint32_t d = 0;; ++d) {
      Slot& s = slots_[slot];
      if (s.hash == 0) {
        s = carried;
        break;
      }
      const uint32_t r = (static_cast<uint32_t>(capacity_) + slot - (s.hash & mask)) & mask;
      if (r < d) {
        std::swap(s, carried);
        d = r;
      }
      slot = (slot + 1) & mask;
    }
  }
  count_ = count;
  delete[] old;
}

EffectInfo* EffectDescriptionMap::Insert(const char* key, std::unique_ptr<EffectInfo> value) {
  ZQ_ASSERT(key != nullptr, "an effect description needs a name");
  if (count_ > threshold_) Grow();
  ++count_;
  EffectInfo* const inserted = value.release();
  Slot carried{inserted, strdup(key), Hash_CString(key)};
  if (carried.hash == 0) carried.hash = 1;  // never looks empty
  const uint32_t mask = static_cast<uint32_t>(capacity_ - 1);
  uint32_t slot = carried.hash & mask;
  for (uint32_t d = 0;; ++d) {
    Slot& s = slots_[slot];
    if (s.hash == 0) {
      s = carried;
      return inserted;
    }
    const uint32_t r = (static_cast<uint32_t>(capacity_) + slot - (s.hash & mask)) & mask;
    if (r < d) {
      std::swap(s, carried);
      d = r;
    } else if (r == d && s.hash == carried.hash && std::strcmp(s.key, carried.key) == 0) {
      retired_.emplace_back(s.value);
      std::free(s.key);
      s = carried;
      --count_;
      return inserted;
    }
    slot = (slot + 1) & mask;
  }
}

// --- Effect instances ----------------------------------------------------------------------------

namespace {

int32_t g_serial = 0;

// Sets the host's member for a parameter from raw values (see
// EffectInstance::SetParameterFromData).
void SetHostMember(ZQObjectBase* host, const char* name, int32_t type, int32_t count, const void* data) {
  RValue value{};
  RValue_InitUndefined(&value);
  host->SetMember(name, &value);  // the old value goes first
  auto one = [&](RValue* out, int32_t i) {
    switch (type) {
      case EFFECT_PARAM_FLOAT: RValue_InitReal(out, static_cast<const float*>(data)[i]); break;
      case EFFECT_PARAM_INT: RValue_InitInt(out, static_cast<const int32_t*>(data)[i]); break;
      case EFFECT_PARAM_BOOL: RValue_InitInt(out, static_cast<const int32_t*>(data)[i] != 0 ? 1 : 0); break;
      case EFFECT_PARAM_SAMPLER: {
        const char* text = static_cast<const char* const*>(data)[i];
        RValue_InitInt(out, Effects_SpriteHooks().findByName != nullptr && text != nullptr
                                ? Effects_SpriteHooks().findByName(text)
                                : -1);
        break;
      }
      default: RValue_InitInt(out, 0); break;
    }
  };
  if (count < 2) {
    if (type == EFFECT_PARAM_NONE || count < 1 || data == nullptr) return;
    one(&value, 0);
    host->SetMember(name, &value);
    return;
  }
  RValue array{};
  RefDynamicArrayOfRValue* elements = ArrayValue_MakeResultArray(&array);
  Array_Resize(elements, count);
  for (int32_t i = 0; i < count; ++i) {
    if (data == nullptr || type == EFFECT_PARAM_NONE) RValue_InitInt(&elements->elements[i], 0);
    else one(&elements->elements[i], i);
  }
  host->SetMember(name, &array);
  RValue_Free(&array);
}

}  // namespace

EffectSpriteHooks& Effects_SpriteHooks() {
  static EffectSpriteHooks hooks;
  return hooks;
}

EffectInstance::EffectInstance(ZQObjectBase* h, const EffectInfo* d) : ZQObjectBase(0, KIND_UNSET) {
  GC_Register(this);
  objectKind = OBJECT_KIND_EFFECT_INSTANCE;
  host = h;
  if (host != nullptr) GC_RecordReference(this, host);
  description = d;
  serial = ++g_serial;
  if (g_serial == 2147483647) g_serial = -1;  // the value after 2147483647 is 0
  lastStepFrame = -1;
}

EffectInstance::~EffectInstance() = default;

bool EffectInstance::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  if (host != nullptr) GC_QueueMark(host, false);
  return true;
}

void EffectInstance::FreeWithContext(SlotReleaseContext* context) { ZQObjectBase::FreeWithContext(context); }

void EffectInstance::ClearWeakRefs() {
  host = nullptr;
  ZQObjectBase::ClearWeakRefs();
}

void EffectInstance::ApplyDefaults() {
  if (host == nullptr || description == nullptr) return;
  for (const EffectParameterInfo& p : description->parameters) {
    if (p.name.empty() || !p.defaults.present) continue;
    const int32_t count = p.Count();
    std::vector<const char*> texts;
    const void* data = nullptr;
    int32_t available = 0;
    switch (p.type) {
      case EFFECT_PARAM_FLOAT:
        data = p.defaults.floats.data();
        available = static_cast<int32_t>(p.defaults.floats.size());
        break;
      case EFFECT_PARAM_INT:
      case EFFECT_PARAM_BOOL:
        data = p.defaults.ints.data();
        available = static_cast<int32_t>(p.defaults.ints.size());
        break;
      case EFFECT_PARAM_SAMPLER:
        for (const std::string& t : p.defaults.texts) texts.push_back(t.c_str());
        data = texts.data();
        available = static_cast<int32_t>(texts.size());
        break;
      default: break;
    }
    // A scalar default of a one-value parameter, or the full block.
    SetParameterFromData(p.name.c_str(), p.type, std::min(count, std::max(available, p.type == 0 ? count : 0)),
                         data);
  }
}

void EffectInstance::SetParameterFromData(const char* name, int32_t type, int32_t count, const void* data) {
  if (host == nullptr || name == nullptr) return;
  SetHostMember(host, name, type, count, data);
}

RValue* EffectInstance::GetParameter(const char* name) {
  if (host == nullptr || description == nullptr || description->FindParameter(name) == nullptr) return nullptr;
  return host->FindMemberByName(name);
}

bool EffectInstance::SetParameter(const char* name, const RValue& value) {
  if (host == nullptr || description == nullptr || description->FindParameter(name) == nullptr) return false;
  host->SetMember(name, &value);
  return true;
}

bool EffectInstance::SetParameters(ZQObjectBase* values) {
  if (host == nullptr || description == nullptr || description->parameters.empty() || values == nullptr)
    return false;
  for (const EffectParameterInfo& p : description->parameters) {
    if (p.name.empty()) continue;
    RValue* member = values->FindMemberByName(p.name.c_str());
    if (member != nullptr && member->Kind() != KIND_UNSET) host->SetMember(p.name.c_str(), member);
  }
  return true;
}

ZQObjectBase* EffectInstance::GetParameters() {
  if (host == nullptr || description == nullptr || description->parameters.empty()) return nullptr;
  RValue out{};
  RValue_InitNewStruct(&out);
  ZQObjectBase* result = out.obj;
  result->className = "EffectParameterObject";
  for (const EffectParameterInfo& p : description->parameters) {
    if (p.name.empty()) continue;
    RValue* member = host->FindMemberByName(p.name.c_str());
    if (member != nullptr && member->Kind() != KIND_UNSET) result->SetMember(p.name.c_str(), member);
  }
  return result;
}

void EffectInstance::GetParameterNames(RValue* result) {
  if (host == nullptr || description == nullptr || description->parameters.empty()) return;
  RefDynamicArrayOfRValue* names = ArrayValue_MakeResultArray(result);
  Array_Resize(names, static_cast<int32_t>(description->parameters.size()));
  for (size_t i = 0; i < description->parameters.size(); ++i)
    RValue_InitString(&names->elements[i], description->parameters[i].name.c_str());
}

RValue* EffectInstance::GetSingleLayer(const char* member) {
  return host != nullptr ? host->FindMemberByName(member) : nullptr;
}

bool Value_IsFXStruct(const RValue& value) {
  return value.Kind() == KIND_STRUCT && value.obj != nullptr && value.obj->objectKind == OBJECT_KIND_EFFECT_INSTANCE;
}

EffectInstance* Value_GetFXEffect(const RValue& value) {
  return Value_IsFXStruct(value) ? static_cast<EffectInstance*>(value.obj) : nullptr;
}

ZQObjectBase* Value_GetFXInstance(const RValue& value) {
  EffectInstance* fx = Value_GetFXEffect(value);
  return fx != nullptr ? fx->host : nullptr;
}

void Layer_SetEffect(CLayer* layer, const RValue& value) {
  ZQ_ASSERT(layer != nullptr, "Layer_SetEffect needs a layer");
  if (value.Kind() == KIND_STRUCT) Layer_EnsureGCProxy(layer);
  GC_PushTarget(layer->gcProxy);
  RValue_FreePayload(&layer->effect);
  layer->effect.v64 = value.v64;
  layer->effect.flags = value.flags;
  layer->effect.kind = value.kind;
  RValue_CopyPayload(&layer->effect, &value);
  GC_PopTargets(1);
}

bool Struct_CallNamedMethod(ZQObjectBase* object, const char* name, int argc, RValue* args) {
  if (object == nullptr) return false;
  RValue* member = object->FindMemberByName(name);
  if (member == nullptr || member->Kind() != KIND_STRUCT || member->obj == nullptr ||
      member->obj->objectKind != OBJECT_KIND_METHOD)
    return false;
  RValue callee = *member;  // the member may be replaced during the call
  RValue result{};
  RValue_InitUnset(&result);
  CInstance* self = Object_AsSelf(object);
  Method_CallWithArgs(self, self, &result, callee.obj, argc, args);
  RValue_Free(&result);
  return true;
}

namespace {

RValue FxValue(EffectInstance* fx) {
  RValue v{};
  v.obj = fx;
  v.flags = 0;
  v.kind = KIND_STRUCT;
  return v;
}

// Calls the host's method on every effect layer of the room.
template <typename Fn>
void ForEachEffectLayer(CRoom* room, Fn&& fn) {
  if (room == nullptr) return;
  // Copy: a method may change the list.
  std::vector<int32_t> ids(room->effectLayerIds, room->effectLayerIds + room->effectLayerCount);
  for (int32_t id : ids) {
    CLayer* layer = Layer_FindById(room, id);
    if (layer != nullptr) fn(layer);
  }
}

}  // namespace

void Room_CallLayerEffectMethod(const char* name, CRoom* room, bool visibleOnly) {
  if (room == nullptr) room = Room_Current();
  ForEachEffectLayer(room, [&](CLayer* layer) {
    if (visibleOnly && !layer->visible) return;
    if (ZQObjectBase* host = Value_GetFXInstance(layer->effect)) Struct_CallNamedMethod(host, name, 0, nullptr);
  });
}

// --- The manager ---------------------------------------------------------------------------------

bool EffectsManager::LoadFromChunk(const DataCursor& image, uint32_t offset, uint32_t length) {
  uint32_t count = 0;
  if (!image.Contains(offset, length) || length < 8 || !image.U32(offset + 4, &count) ||
      !image.ContainsArray(offset + 8, count, 4) || 8 + uint64_t{count} * 4 > length)
    return false;
  // A NUL-terminated text inside the image, or null.
  auto text = [&](uint32_t at) -> const char* {
    if (at == 0 || at >= image.Size()) return nullptr;
    const void* end = std::memchr(image.Base() + at, 0, image.Size() - at);
    return end != nullptr ? reinterpret_cast<const char*>(image.Base() + at) : nullptr;
  };
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t entry = 0, nameAt = 0, descriptionAt = 0;
    image.U32(offset + 8 + 4 * i, &entry);
    if (entry == 0 || !image.U32(entry, &nameAt) || !image.U32(entry + 4, &descriptionAt)) {
      DebugConsole().Output("Damaged FEDS chunk: entry %u leaves the file\n", i);
      continue;
    }
    const char* name = text(nameAt);
    const char* description = text(descriptionAt);
    if (name == nullptr) {
      DebugConsole().Output("Damaged FEDS chunk: entry %u has no name\n", i);
      continue;
    }
    auto info = std::make_unique<EffectInfo>();
    EffectInfo_ParseDescription(info.get(), description != nullptr ? description : "");
    map_.Insert(name, std::move(info));
  }
  return true;
}

EffectInfo* EffectsManager::GetEffectInfo(const char* name) {
  ZQ_ASSERT(name != nullptr, "GetEffectInfo needs a name");
  if (EffectInfo* found = map_.Find(name)) return found;
  if (ZQObjectBase* global = GC_GlobalObject()) {
    const std::string infoName = std::string(name) + "_info";
    if (RValue* held = global->FindMemberByName(infoName.c_str()); held != nullptr && held->Kind() != KIND_UNSET) {
      const char* text = RValue_GetCString(held);
      if (text == nullptr) text = "";
      DebugConsole().Output("Info string found for filter/effect \"%s\":\n%s\n", name, text);
      auto info = std::make_unique<EffectInfo>();
      EffectInfo_ParseDescription(info.get(), text);
      return map_.Insert(name, std::move(info));
    }
  }
  auto info = std::make_unique<EffectInfo>();
  info->name = info->displayName = name;
  if (StartsWith(name, "effect_") || StartsWith(name, "_effect_")) {
    info->type = EFFECT_TYPE_SCRIPT;
    info->targetName = name;
  } else {
    info->type = EFFECT_TYPE_FILTER;
    info->targetName = std::string(name) + "_shader";
  }
  return map_.Insert(name, std::move(info));
}

namespace {

// The "@@Dispose@@" of a script effect's struct: its "cleanup" method.
ZQ_BUILTIN(F_ScriptEffectDispose) {
  (void)result;
  (void)other;
  (void)argc;
  (void)args;
  if (self != nullptr) Struct_CallNamedMethod(Self_AsObject(self), "cleanup", 0, nullptr);
}

}  // namespace

EffectInstance* EffectsManager::CreateInstance(const char* name) {
  if (name == nullptr) return nullptr;
  const EffectInfo* info = GetEffectInfo(name);
  ZQObjectBase* host = nullptr;
  switch (info->type) {
    case EFFECT_TYPE_SCRIPT: {
      const int32_t script = Script_FindIdByName(info->targetName.c_str());
      if (script < 0) return nullptr;
      RValue made{};
      RValue_InitUnset(&made);
      RValue arg{};
      RValue_InitInt(&arg, script);
      RValue* argv[1] = {&arg};
      (void)argv;
      F_JS_NewFKLObject(&made, constructorSelf_, nullptr, 1, &arg);
      if (made.Kind() != KIND_STRUCT || made.obj == nullptr) {
        RValue_Free(&made);
        return nullptr;
      }
      host = made.obj;
      ZQObjectBase* dispose = Function_CreateNative(&F_ScriptEffectDispose, 0, false);
      host->SetMemberObject("@@Dispose@@", dispose);
      RValue_Free(&made);
      break;
    }
    case EFFECT_TYPE_FILTER: {
      int32_t shader = -1;
      for (int32_t i = 0; i < Shader_Count(); ++i) {
        const char* shaderName = Shader_GetName(i);
        if (Shader_Exists(i) && shaderName != nullptr && info->targetName == shaderName) {
          shader = i;
          break;
        }
      }
      if (shader < 0) return nullptr;
      host = new FilterHost(shader, info);
      break;
    }
    default: return nullptr;
  }
  auto* fx = new EffectInstance(host, info);
  fx->ApplyDefaults();
  host->SetMemberInt(kSingleLayerMember, 0);
  return fx;
}

void EffectsManager::Init() {
  if (initialised_) return;
  if (constructorSelf_ != nullptr) GC_RemoveFromGlobalContainer(constructorSelf_);
  constructorSelf_ = new CInstance(0.0f, 0.0f, 0, Object_InternalIndex(), false);
  GC_AddToGlobalContainer(constructorSelf_);
  for (int32_t r = 0; r < Room_Count(); ++r) {
    CRoom* room = Room_Get(r);
    if (room == nullptr || room->layers == nullptr) continue;
    for (CLayer* layer = room->layers->head; layer != nullptr; layer = layer->next) {
      const char* name = layer->name != nullptr ? layer->name : "";
      if (layer->initialEffectInfo == nullptr && (StartsWith(name, "effect_") || StartsWith(name, "filter_")))
        GetEffectInfo(("_" + std::string(name)).c_str());
      CreateLayerEffect(room, layer);
    }
  }
  initialised_ = true;
}

void EffectsManager::CreateLayerEffect(CRoom* room, CLayer* layer) {
  if (const LayerEffectInfo* record = layer->initialEffectInfo) {
    EffectInstance* fx = CreateInstance(record->type);
    if (fx == nullptr) return;
    Layer_SetEffect(layer, FxValue(fx));
    room->AddFxLayerId(layer->id);
    for (int32_t i = 0; i < record->paramCount; ++i) {
      const LayerEffectParam& p = record->params[i];
      if (p.kind == 4) {
        fx->SetParameterFromData(p.name, EFFECT_PARAM_SAMPLER, p.count, p.texts);
      } else {
        // The record's numbers and colours are floats; the description says
        // how the host keeps them.
        const EffectParameterInfo* info = fx->description->FindParameter(p.name);
        const int32_t type = info != nullptr ? info->type : EFFECT_PARAM_FLOAT;
        if (type == EFFECT_PARAM_INT || type == EFFECT_PARAM_BOOL) {
          std::vector<int32_t> ints(static_cast<size_t>(p.count > 0 ? p.count : 0));
          for (int32_t k = 0; k < p.count; ++k) ints[k] = static_cast<int32_t>(p.floats[k]);
          fx->SetParameterFromData(p.name, type, p.count, ints.data());
        } else {
          fx->SetParameterFromData(p.name, EFFECT_PARAM_FLOAT, p.count, p.floats);
        }
      }
    }
    fx->host->SetMemberInt(kSingleLayerMember, record->affectsSingleLayerOnly ? 1 : 0);
    return;
  }
  const char* name = layer->name != nullptr ? layer->name : "";
  if (!(StartsWith(name, "effect_") || StartsWith(name, "filter_")) || layer->effect.Kind() != KIND_UNDEFINED) return;
  EffectInstance* fx = CreateInstance(("_" + std::string(name)).c_str());
  if (fx == nullptr) return;
  Layer_SetEffect(layer, FxValue(fx));
  room->AddFxLayerId(layer->id);
  fx->host->SetMemberInt(kSingleLayerMember, 0);
}

void EffectsManager::Step(CRoom* room) {
  if (room == nullptr) room = Room_Current();
  if (room == nullptr) return;
  ForEachEffectLayer(room, [&](CLayer* layer) {
    layer->effectEnabled = layer->effectEnabledRequested;
    EffectInstance* fx = Value_GetFXEffect(layer->effect);
    if (!layer->visible || !layer->effectEnabled || fx == nullptr || fx->lastStepFrame == frameCount_) return;
    Struct_CallNamedMethod(fx->host, "step", 0, nullptr);
    fx->lastStepFrame = frameCount_;
  });
  for (size_t i = 0; i < pool_.size();) {
    const TempSurface& t = pool_[i];
    const bool keep = (t.inUse || frameCount_ - t.frameReleased <= 1) && Surface_Exists(t.surface);
    if (keep) {
      ++i;
      continue;
    }
    if (Surface_Exists(t.surface)) Surface_Free(t.surface, false);
    pool_[i] = pool_.back();
    pool_.pop_back();
  }
  ++frameCount_;
}

int32_t EffectsManager::AcquireTempSurface(int32_t width, int32_t height) {
  for (TempSurface& t : pool_) {
    if (!t.inUse && t.width == width && t.height == height && Surface_Exists(t.surface)) {
      t.inUse = true;
      return t.surface;
    }
  }
  const int32_t surface = Surface_CreateWithID(width, height, -1, 6);
  pool_.push_back({width, height, surface, -1, true});
  return surface;
}

void EffectsManager::ReleaseTempSurface(int32_t surface) {
  for (TempSurface& t : pool_) {
    if (t.surface != surface) continue;
    if (t.inUse) {
      t.inUse = false;
      t.frameReleased = frameCount_;
    } else {
      DebugConsole().Output("Trying to release temp surface %d which isn't in use\n", surface);
    }
  }
}

void EffectsManager::Reset() {
  for (int32_t r = 0; r < Room_Count(); ++r) {
    CRoom* room = Room_Get(r);
    if (room == nullptr) continue;
    ForEachEffectLayer(room, [&](CLayer* layer) {
      GC_PushTarget(layer->gcProxy);
      RValue_FreePayload(&layer->effect);
      layer->effect = Layer_UndefinedValue();
      GC_PopTargets(1);
    });
    room->ClearFxLayerIds();
  }
  if (constructorSelf_ != nullptr) GC_RemoveFromGlobalContainer(constructorSelf_);
  constructorSelf_ = nullptr;
  for (const TempSurface& t : pool_)
    if (Surface_Exists(t.surface)) Surface_Free(t.surface, false);
  pool_.clear();
  initialised_ = false;
}

void EffectsManager::ResetAll() {
  Reset();
  map_.Clear();
  frameCount_ = 0;
}

// --- The layer pass's calls ----------------------------------------------------------------------

namespace {

void CallLayerMethod(CLayer* layer, const char* method) {
  if (layer == nullptr || !layer->visible || !layer->effectEnabled) return;
  ZQObjectBase* host = Value_GetFXInstance(layer->effect);
  if (host == nullptr) return;
  RValue id{};
  RValue_InitInt(&id, layer->id);
  Struct_CallNamedMethod(host, method, 1, &id);
}

}  // namespace

void Effects_LayerBegin(CLayer* layer) { CallLayerMethod(layer, "layer_begin"); }
void Effects_LayerEnd(CLayer* layer) { CallLayerMethod(layer, "layer_end"); }
