#include "runner/stdlib/json/json.h"

#include <json-c/json.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/script/gc.h"
#include "runner/script/js_object.h"
#include "runner/script/object.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"

namespace {

constexpr char kNanText[] = "@@nan$$";
constexpr char kInfinityText[] = "@@infinity$$";
constexpr char kMinusInfinityText[] = "@@-infinity$$";
constexpr char kInt64Prefix[] = "@i64@";
constexpr char kInt64Suffix[] = "$i64$";
constexpr size_t kInt64AffixLength = 5;

// Prototype chains are short; a longer one is treated as ending there.
constexpr int kMaxPrototypeWalk = 64;

void SetUndefined(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = KIND_UNDEFINED;
}
void SetNumber(RValue* v, double d) {
  v->val = d;
  v->flags = 0;
  v->kind = KIND_NUMBER;
}
void SetInt64(RValue* v, int64_t i) {
  v->v64 = i;
  v->flags = 0;
  v->kind = KIND_INT64;
}
void SetNullPointer(RValue* v) {
  v->ptr = nullptr;
  v->flags = 0;
  v->kind = KIND_PTR;
}
void SetString(RValue* v, const char* text) {
  RValue_InitString(v, text != nullptr ? text : "");
  v->flags = 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The special string encodings; false for an ordinary string. A 64-bit
// encoding whose middle is not 1 to 16 hexadecimal digits stays a string.
bool DecodeSpecial(const char* s, size_t length, RValue* out) {
  if (length == 0 || s[0] != '@') return false;
  if (strcmp(s, kNanText) == 0) {
    SetNumber(out, std::nan(""));
    return true;
  }
  if (strcmp(s, kInfinityText) == 0) {
    SetNumber(out, HUGE_VAL);
    return true;
  }
  if (strcmp(s, kMinusInfinityText) == 0) {
    SetNumber(out, -HUGE_VAL);
    return true;
  }
  if (length > 2 * kInt64AffixLength && memcmp(s, kInt64Prefix, kInt64AffixLength) == 0 &&
      memcmp(s + length - kInt64AffixLength, kInt64Suffix, kInt64AffixLength) == 0) {
    const size_t digits = length - 2 * kInt64AffixLength;
    if (digits > 16) return false;
    uint64_t bits = 0;
    for (size_t i = 0; i < digits; ++i) {
      const int d = HexDigit(s[kInt64AffixLength + i]);
      if (d < 0) return false;
      bits = (bits << 4) | static_cast<uint64_t>(d);
    }
    SetInt64(out, static_cast<int64_t>(bits));
    return true;
  }
  return false;
}

void StringNodeToValue(json_object* node, RValue* out) {
  const char* s = json_object_get_string(node);
  const int length = json_object_get_string_len(node);
  // Text stops at a zero byte: the runtime's strings are zero-terminated.
  const size_t textLength = s != nullptr ? strnlen(s, static_cast<size_t>(std::max(length, 0))) : 0;
  if (s != nullptr && DecodeSpecial(s, textLength, out)) return;
  SetString(out, s);
}

// An int64 the way both encoders write it: a JSON integer inside the 32-bit
// range (its extremes excluded), a double when the double holds it exactly,
// else the 64-bit string encoding.
json_object* Int64Node(int64_t v) {
  if (v > INT32_MIN && v < INT32_MAX) return json_object_new_int(static_cast<int32_t>(v));
  const double d = static_cast<double>(v);
  // Compared in the double domain first: 2^63 has no int64 to convert back to.
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == v)
    return json_object_new_double(d);
  char text[64];
  snprintf(text, sizeof text, "@i64@%" PRIx64 "$i64$", static_cast<uint64_t>(v));
  return json_object_new_string(text);
}

json_object* NumberNode(double d) {
  if (std::isnan(d)) return json_object_new_string(kNanText);
  if (std::isinf(d)) return json_object_new_string(d > 0 ? kInfinityText : kMinusInfinityText);
  return json_object_new_double(d);
}

// The handle a marked value carries.
int32_t MarkedHandle(const RValue* v) {
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
      return Double_ToInt32Saturating(v->val);
    case KIND_INT32:
      return v->v32;
    case KIND_INT64:
    case KIND_REF:
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v->v64)));
    default:
      return -1;
  }
}

// A snapshot of a container's values, each with its own reference: encoding
// may run script code (property getters), which may change the container.
struct ValueSnapshot {
  std::vector<RValue> values;
  ~ValueSnapshot() {
    for (RValue& v : values) RValue_Free(&v);
  }
  void Add(const RValue* v) {
    RValue copy;
    RValue_InitCopy(&copy, v);
    values.push_back(copy);
  }
};

std::string KeyText(const RValue* key) {
  if (key->Kind() == KIND_STRING) {
    const char* t = RValue_GetCString(key);
    return t != nullptr ? t : "";
  }
  struct Buffer {
    char* start = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    ~Buffer() { MemoryManager::Free(start); }
  } buffer;
  RValue plain = *key;
  plain.kind = key->Kind();  // marks are not part of the text
  RValue_AppendText(&buffer.cursor, &buffer.start, &buffer.capacity, &plain);
  return buffer.start != nullptr ? buffer.start : "";
}

// Encoding with the path set: the containers, arrays and structs between the
// top value and the one being converted. One met again on its path, or one
// whose contents would nest deeper than the parser reads back, is written as
// null, so every text written parses again.
class Encoder {
 public:
  json_object* Value(const RValue* v) {
    const uint32_t kind = v->kind;
    if ((kind & DS_MARK_MAP) != 0) {
      CDS_Map* map = Ds_Tables().maps.Get(MarkedHandle(v));
      return map != nullptr ? Map(map) : nullptr;
    }
    if ((kind & DS_MARK_LIST) != 0) {
      CDS_List* list = Ds_Tables().lists.Get(MarkedHandle(v));
      return list != nullptr ? List(list) : nullptr;
    }
    switch (v->Kind()) {
      case KIND_NUMBER:
        return NumberNode(v->val);
      case KIND_STRING: {
        const char* t = RValue_GetCString(v);
        return json_object_new_string(t != nullptr ? t : "");
      }
      case KIND_ARRAY:
        return Array(v->arr);
      case KIND_PTR: {
        if (v->ptr == nullptr) return nullptr;
        char text[32];
        snprintf(text, sizeof text, "%p", v->ptr);
        return json_object_new_string(text);
      }
      case KIND_STRUCT:
        return v->obj != nullptr ? Struct(v->obj) : nullptr;
      case KIND_INT32:
        return json_object_new_int(v->v32);
      case KIND_REF:
        return json_object_new_int(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v->v64))));
      case KIND_INT64:
        return Int64Node(v->v64);
      case KIND_BOOL:
        return json_object_new_boolean(v->val != 0.0 ? 1 : 0);  // NaN != 0: true
      default:
        return nullptr;  // undefined, vectors, accessor, null, iterator
    }
  }

  json_object* Map(CDS_Map* map) {
    if (!Enter(map, map->Size() == 0)) return nullptr;
    ValueSnapshot keys, values;
    for (int32_t b = 0; b <= map->hash.mask; ++b) {
      for (const ChainedHash::Node* n = map->hash.buckets[b].first; n != nullptr; n = n->next) {
        const auto* pair = static_cast<const DsPair*>(n->data);
        keys.Add(&pair->key);
        values.Add(&pair->value);
      }
    }
    json_object* object = json_object_new_object();
    for (size_t i = 0; i < keys.values.size(); ++i) {
      const std::string key = KeyText(&keys.values[i]);
      json_object_object_add(object, key.c_str(), Value(&values.values[i]));
    }
    Leave(map);
    return object;
  }

  json_object* List(CDS_List* list) {
    if (!Enter(list, list->Size() == 0)) return nullptr;
    ValueSnapshot values;
    for (int32_t i = 0; i < list->count; ++i) values.Add(&list->store[i]);
    json_object* array = json_object_new_array();
    for (RValue& v : values.values) json_object_array_add(array, Value(&v));
    Leave(list);
    return array;
  }

  json_object* Array(RefDynamicArrayOfRValue* arr) {
    if (arr == nullptr) return json_object_new_array();
    if (!Enter(arr, arr->length <= 0)) return nullptr;
    json_object* array = json_object_new_array();
    // Length and store are read afresh: a getter met on the way may resize.
    for (int32_t i = 0; i < arr->length; ++i) {
      RValue element;
      RValue_InitCopy(&element, &arr->elements[i]);
      json_object_array_add(array, Value(&element));
      RValue_Free(&element);
    }
    Leave(arr);
    return array;
  }

  json_object* Struct(ZQObjectBase* object) {
    GCRoot root(object);
    // The member ids first, from the struct and then up its prototypes, each
    // object's members in slot order; values are read afterwards, as a
    // script reads them, since a getter may change the slots.
    std::vector<int32_t> ids;
    int depth = 0;
    for (ZQObjectBase* o = object; o != nullptr && depth < kMaxPrototypeWalk; o = o->prototype, ++depth) {
      if (o->slots != nullptr) {
        for (uint32_t i = 0; i < o->slotCapacity; ++i)
          if (Listed(&o->slots[i])) ids.push_back(static_cast<int32_t>(i));
      }
      if (o->varMap != nullptr) {
        for (int32_t i = 0; i < o->varMap->size; ++i) {
          const MemberMap::Entry& e = o->varMap->entries[i];
          if (e.hash != 0 && e.value != nullptr && Listed(e.value)) ids.push_back(e.key);
        }
      }
    }
    if (!Enter(object, ids.empty())) return nullptr;
    json_object* result = json_object_new_object();
    for (int32_t id : ids) {
      const char* name = Variable_GetName(id);
      if (name == nullptr) continue;
      RValue member;
      SetUndefined(&member);
      Variable_GetFromObject(object, id, ARRAY_INDEX_NONE, &member, false, false);
      if (member.Kind() != KIND_UNSET) json_object_object_add(result, name, Value(&member));
      RValue_Free(&member);
    }
    Leave(object);
    return result;
  }

 private:
  // Unset members and methods are not written.
  static bool Listed(const RValue* slot) {
    const uint32_t k = slot->Kind();
    if (k == KIND_UNSET) return false;
    return !(k == KIND_STRUCT && slot->obj != nullptr && slot->obj->objectKind == OBJECT_KIND_METHOD);
  }

  // json-c counts every value inside a container as one level deeper, so a
  // container at the last level the parser takes must be written empty.
  bool Enter(const void* p, bool empty) {
    const size_t depth = path_.size();
    if (depth >= static_cast<size_t>(kJsonMaxDepth)) return false;
    if (depth == static_cast<size_t>(kJsonMaxDepth) - 1 && !empty) return false;
    auto at = std::lower_bound(path_.begin(), path_.end(), p);
    if (at != path_.end() && *at == p) return false;
    path_.insert(at, p);
    return true;
  }
  void Leave(const void* p) {
    auto at = std::lower_bound(path_.begin(), path_.end(), p);
    if (at != path_.end() && *at == p) path_.erase(at);
  }

  std::vector<const void*> path_;  // sorted
};

// --- Decoding into containers ------------------------------------------------------------------

// A member or element as a container value: nested objects and arrays become
// new marked containers.
void NodeToContainerValue(json_object* node, RValue* out, bool inArray) {
  switch (json_object_get_type(node)) {
    case json_type_null:
      if (inArray)
        SetUndefined(out);
      else
        SetNullPointer(out);
      return;
    case json_type_object:
      SetNumber(out, Json_ToNewMap(node));
      out->kind |= DS_MARK_MAP;
      return;
    case json_type_array:
      SetNumber(out, Json_ToNewList(node));
      out->kind |= DS_MARK_LIST;
      return;
    default:
      Json_ScalarToValue(node, out);
      return;
  }
}

// --- Decoding for scripts --------------------------------------------------------------------

void StoreElement(RefDynamicArrayOfRValue* arr, int32_t index, RValue* value) {
  RValue* slot = &arr->elements[index];
  RValue_Free(slot);
  *slot = *value;
  if (Ds_IsCollectable(value) && value->obj != nullptr) GC_RecordReference(arr, value->obj);
  SetUndefined(value);
}

}  // namespace

// --- Text ----------------------------------------------------------------------------------------

bool Json_Parse(const char* text, size_t length, json_object** out) {
  *out = nullptr;
  if (text == nullptr) return false;
  const size_t n = strnlen(text, length);
  if (n >= static_cast<size_t>(INT_MAX)) return false;
  json_tokener* tok = json_tokener_new_ex(kJsonMaxDepth);
  if (tok == nullptr) return false;
  // The text is read where it is. A tokener still waiting at its end is fed
  // one zero byte, which tells it the input ends there (a trailing number
  // is complete).
  json_object* tree = json_tokener_parse_ex(tok, text, static_cast<int>(n));
  if (tree == nullptr && json_tokener_get_error(tok) == json_tokener_continue)
    tree = json_tokener_parse_ex(tok, "", 1);
  const bool ok = json_tokener_get_error(tok) == json_tokener_success;
  json_tokener_free(tok);
  if (!ok) {
    json_object_put(tree);
    return false;
  }
  *out = tree;
  return true;
}

std::string Json_ToText(json_object* tree, int flags) {
  if (tree == nullptr) return "null";
  const char* text = json_object_to_json_string_ext(tree, flags);
  return text != nullptr ? text : "null";
}

// --- Encoding ------------------------------------------------------------------------------------

json_object* Json_FromMap(CDS_Map* map) {
  if (map == nullptr) return nullptr;
  std::lock_guard<Mutex> lock(Ds_Mutex());
  Encoder encoder;
  return encoder.Map(map);
}

json_object* Json_FromValue(const RValue* value) {
  if (value == nullptr) return nullptr;
  std::lock_guard<Mutex> lock(Ds_Mutex());
  Encoder encoder;
  return encoder.Value(value);
}

// --- Decoding into containers --------------------------------------------------------------------

int32_t Json_ToNewMap(json_object* object) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  auto* map = new CDS_Map();
  const int32_t handle = Ds_Tables().maps.Create(map);
  Json_FillMap(object, map);
  return handle;
}

void Json_FillMap(json_object* object, CDS_Map* map) {
  if (map == nullptr || json_object_get_type(object) != json_type_object) return;
  std::lock_guard<Mutex> lock(Ds_Mutex());
  // json-c's member order.
  for (lh_entry* e = json_object_get_object(object)->head; e != nullptr; e = e->next) {
    RValue key, value;
    SetString(&key, static_cast<const char*>(e->k));
    NodeToContainerValue(static_cast<json_object*>(const_cast<void*>(e->v)), &value, false);
    if (!map->Add(&key, &value)) Ds_DestroyMarked(&value);  // the first value of a key stays
    RValue_Free(&key);
    RValue_Free(&value);
  }
}

int32_t Json_ToNewList(json_object* array) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  auto* list = new CDS_List();
  const int32_t handle = Ds_Tables().lists.Create(list);
  Json_FillList(array, list);
  return handle;
}

void Json_FillList(json_object* array, CDS_List* list) {
  if (list == nullptr || json_object_get_type(array) != json_type_array) return;
  std::lock_guard<Mutex> lock(Ds_Mutex());
  const size_t n = json_object_array_length(array);
  for (size_t i = 0; i < n; ++i) {
    RValue value;
    NodeToContainerValue(json_object_array_get_idx(array, i), &value, true);
    list->Add(&value);
    RValue_Free(&value);
  }
}

void Json_ScalarToValue(json_object* node, RValue* out) {
  switch (json_object_get_type(node)) {
    case json_type_boolean:
      SetNumber(out, json_object_get_boolean(node) ? 1.0 : 0.0);
      return;
    case json_type_double:
      SetNumber(out, json_object_get_double(node));
      return;
    case json_type_int:
      SetNumber(out, json_object_get_int(node));  // json-c clamps to 32 bits
      return;
    case json_type_string:
      StringNodeToValue(node, out);
      return;
    default:
      SetUndefined(out);
      return;
  }
}

// --- Decoding for scripts ------------------------------------------------------------------------

namespace {

// Decoding for scripts with the member names' variable ids looked up once
// per distinct name: a save file repeats the same few names thousands of
// times. The names are json-c's, alive as long as the tree.
class ValueDecoder {
 public:
  void Value(json_object* node, RValue* out);

 private:
  int32_t IdOf(const char* name) {
    auto [at, added] = ids_.try_emplace(std::string_view(name), -1);
    if (added) at->second = Variable_GetOrCreateId(name);
    return at->second;
  }
  std::unordered_map<std::string_view, int32_t> ids_;
};

void ValueDecoder::Value(json_object* node, RValue* out) {
  switch (json_object_get_type(node)) {
    case json_type_null:
      SetNullPointer(out);
      return;
    case json_type_boolean:
      SetNumber(out, json_object_get_boolean(node) ? 1.0 : 0.0);
      return;
    case json_type_double:
      SetNumber(out, json_object_get_double(node));
      return;
    case json_type_int: {
      const int64_t v = json_object_get_int64(node);
      if (v > INT32_MAX || v < -INT32_MAX)
        SetInt64(out, v);
      else
        SetNumber(out, static_cast<double>(v));
      return;
    }
    case json_type_string:
      StringNodeToValue(node, out);
      return;
    case json_type_object: {
      Struct_InitWithObjectPrototype(out);
      out->flags = 0;
      ZQObjectBase* object = out->obj;
      object->className = kJsonStructTypeName;
      GCRoot root(out);
      for (lh_entry* e = json_object_get_object(node)->head; e != nullptr; e = e->next) {
        RValue member;
        Value(static_cast<json_object*>(const_cast<void*>(e->v)), &member);
        Variable_SetOnObject(object, IdOf(static_cast<const char*>(e->k)), ARRAY_INDEX_NONE, &member);
        RValue_Free(&member);
      }
      return;
    }
    case json_type_array: {
      const size_t n = json_object_array_length(node);
      RefDynamicArrayOfRValue* arr = Array_Create();
      out->arr = arr;
      out->flags = 0;
      out->kind = KIND_ARRAY;
      GCRoot root(out);
      // A json-c array cannot outgrow its text, which the parser bounds.
      const int32_t count = n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
      if (count > 0) Array_Resize(arr, count);
      for (int32_t i = count - 1; i >= 0; --i) {
        RValue element;
        Value(json_object_array_get_idx(node, static_cast<size_t>(i)), &element);
        StoreElement(arr, i, &element);
      }
      return;
    }
  }
  SetUndefined(out);
}

}  // namespace

void Json_ToValue(json_object* node, RValue* out) {
  ValueDecoder decoder;
  decoder.Value(node, out);
}

// --- Whole texts ---------------------------------------------------------------------------------

void Json_MapToText(int32_t mapIndex, std::string* text) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  CDS_Map* map = Ds_Tables().maps.Get(mapIndex);
  if (map == nullptr) {
    *text = "{ }";
    return;
  }
  json_object* tree = Json_FromMap(map);
  *text = Json_ToText(tree, JSON_C_TO_STRING_SPACED);
  json_object_put(tree);
}

int32_t Json_TextToMap(const char* text, int32_t mapIndex) {
  json_object* tree = nullptr;
  if (text == nullptr || !Json_Parse(text, strlen(text), &tree)) return -1;
  int32_t result = -1;
  if (json_object_get_type(tree) == json_type_object) {
    if (mapIndex < 0) {
      result = Json_ToNewMap(tree);
    } else {
      std::lock_guard<Mutex> lock(Ds_Mutex());
      Json_FillMap(tree, Ds_Tables().maps.Get(mapIndex));
    }
  }
  json_object_put(tree);
  return result;
}

bool Json_TextToValue(const char* text, RValue* out) {
  SetUndefined(out);
  if (text == nullptr) return true;
  json_object* tree = nullptr;
  if (!Json_Parse(text, strlen(text), &tree)) return false;
  Json_ToValue(tree, out);
  json_object_put(tree);
  return true;
}
