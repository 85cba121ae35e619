// json_encode, json_decode, json_stringify and json_parse.
#include <json-c/json.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/object.h"
#include "runner/script/script_api.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/json/json.h"

namespace {

// The text of a string value, null for a string without text.
const char* StringTextOrNull(const RValue* v) {
  if (v->Kind() != KIND_STRING || v->str == nullptr) return nullptr;
  return v->str->text;
}

bool IsMethodValue(const RValue* v) {
  return v->Kind() == KIND_STRUCT && v->obj != nullptr && v->obj->objectKind == OBJECT_KIND_METHOD;
}

// json_decode's wrapping of texts that are not a JSON object.
std::string WrapAsDefaultString(const std::string& text) { return "{ \"default\" : \"" + text + "\" }"; }

std::string TrimmedOf(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

// --- The reviver of json_parse ------------------------------------------------------------------
// Every value of the parsed tree goes bottom-up through reviver(key, value)
// and is replaced by its result. The walk follows what the tree holds when it
// gets there (the reviver may change members not yet visited), never deeper
// than the parser's limit.
class Reviver {
 public:
  Reviver(const RValue& callee, CInstance* self, CInstance* other) : callee_(callee), self_(self), other_(other) {}

  zq::Value Call(const zq::Value& key, const zq::Value& value) {
    zq::Value out;
    RValue* argv[2] = {const_cast<zq::Value*>(&key), const_cast<zq::Value*>(&value)};
    Method_Call(self_, other_, out, 2, callee_, argv);
    return out;
  }

  void Walk(zq::Value& value, int depth) {
    if (depth >= kJsonMaxDepth) return;
    if (value.IsArray()) {
      RefDynamicArrayOfRValue* arr = value.arr;
      for (int32_t i = 0; i < arr->length; ++i) {
        zq::Value element(arr->elements[i]);
        Walk(element, depth + 1);
        zq::Value revived = Call(zq::Value(static_cast<double>(i)), element);
        if (i < arr->length) {
          RValue_Assign(&arr->elements[i], &revived);
          if (revived.Kind() == KIND_STRUCT || revived.Kind() == KIND_ARRAY)
            if (revived.obj != nullptr) GC_RecordReference(arr, revived.obj);
        }
      }
    } else if (value.IsStruct() && value.obj->objectKind == OBJECT_KIND_STRUCT) {
      ZQObjectBase* object = value.obj;
      std::vector<int32_t> ids;
      if (object->varMap != nullptr)
        for (int32_t i = 0; i < object->varMap->size; ++i) {
          const MemberMap::Entry& e = object->varMap->entries[i];
          if (e.hash != 0 && e.value != nullptr && e.value->Kind() != KIND_UNSET) ids.push_back(e.key);
        }
      for (int32_t id : ids) {
        const char* name = Variable_GetName(id);
        if (name == nullptr) continue;
        zq::Value member;
        if (!Variable_GetFromObject(object, id, ARRAY_INDEX_NONE, &member, false, false)) continue;
        Walk(member, depth + 1);
        zq::Value revived = Call(zq::Value(name), member);
        Variable_SetOnObject(object, id, ARRAY_INDEX_NONE, &revived);
      }
    }
  }

 private:
  const RValue& callee_;
  CInstance* self_;
  CInstance* other_;
};

}  // namespace

ZQ_BUILTIN(F_JsonEncode) {
  // Registered for any argument count: no map at all names no map.
  if (argc < 1) {
    builtin::ReplaceString(result, "");
    return;
  }
  const int32_t index = Arg_GetInt32(args, 0);
  const bool pretty = argc >= 2 && Arg_GetBool(args, 1);
  std::string text;
  {
    std::lock_guard<Mutex> lock(Ds_Mutex());
    CDS_Map* map = Ds_Tables().maps.Get(index);
    if (map != nullptr) {
      json_object* tree = Json_FromMap(map);
      text = Json_ToText(tree, pretty ? JSON_C_TO_STRING_PRETTY : JSON_C_TO_STRING_PLAIN);
      json_object_put(tree);
    }
  }
  builtin::ReplaceString(result, text.c_str());
}

ZQ_BUILTIN(F_JsonDecode) {
  std::string text;
  if (argc < 1) {
    builtin::ReplaceReal(result, -1);
    return;
  }
  if (args[0].Kind() == KIND_STRING) {
    const char* t = StringTextOrNull(&args[0]);
    if (t == nullptr) {
      builtin::ReplaceReal(result, -1);
      return;
    }
    text = t;
  } else {
    char buffer[512];
    snprintf(buffer, sizeof buffer, "{ \"default\" : \"%.2f\" }", RValue_ToReal(&args[0]));
    text = buffer;
  }
  if (text.size() > 2 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    text.erase(0, 3);

  const std::string trimmed = TrimmedOf(text);
  const bool isObject = !trimmed.empty() && trimmed.front() == '{' && trimmed.back() == '}';
  if (!isObject) {
    if (!trimmed.empty() && trimmed.front() == '[' && trimmed.back() == ']')
      text = "{ \"default\" : " + text + " }";
    else
      text = WrapAsDefaultString(text);
  }
  json_object* tree = nullptr;
  bool parsed = Json_Parse(text.c_str(), text.size(), &tree);
  if (!parsed) {
    const std::string wrapped = WrapAsDefaultString(text);
    parsed = Json_Parse(wrapped.c_str(), wrapped.size(), &tree);
  }
  // A wrapped text always has an object at the top; a text that was one
  // already may still parse to something else only if it is not JSON.
  int32_t handle = -1;
  if (parsed) handle = Json_ToNewMap(tree);
  json_object_put(tree);
  builtin::ReplaceReal(result, handle);
}

ZQ_BUILTIN(F_JsonStringify) {
  if (!builtin::CountIn(argc, 1, -1, " expects a parameter", "json_stringify")) return;
  const bool pretty = argc >= 2 && Arg_GetBool(args, 1);
  json_object* tree = Json_FromValue(&args[0]);
  // json-c's own text goes straight into the result, copied once.
  const char* text = tree != nullptr ? json_object_to_json_string_ext(tree, pretty ? JSON_C_TO_STRING_PRETTY : JSON_C_TO_STRING_PLAIN) : nullptr;
  builtin::ReplaceString(result, text != nullptr ? text : "null");
  json_object_put(tree);
}

ZQ_BUILTIN(F_JsonParse) {
  if (argc < 1 || args[0].Kind() != KIND_STRING) {
    Error_Report("json_parse : expects a string argument");
    return;
  }
  RValue_Free(result);
  RValue_InitUndefined(result);
  result->flags = 0;
  const char* text = StringTextOrNull(&args[0]);
  if (text == nullptr) return;
  json_object* tree = nullptr;
  if (!Json_Parse(text, strlen(text), &tree)) {
    Error_Report("JSON parse error");
    return;
  }
  zq::Value value;
  Json_ToValue(tree, &value);
  json_object_put(tree);
  if (argc >= 2 && IsMethodValue(&args[1])) {
    GCRoot root(&value);
    Reviver reviver(args[1], self, other);
    reviver.Walk(value, 0);
    value = reviver.Call(zq::Value(""), value);
  }
  RValue_Free(result);
  *result = value;
  RValue_InitUndefined(&value);
}

namespace {
const BuiltinDef kJsonFunctions[] = {
    {"json_encode", F_JsonEncode, -1},
    {"json_decode", F_JsonDecode, 1},
    {"json_stringify", F_JsonStringify, -1},
    {"json_parse", F_JsonParse, 1},
};
}  // namespace

void Register_JsonFunctions() { Builtin_RegisterTable(kJsonFunctions); }
