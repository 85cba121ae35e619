// The body of the JSON fuzz target, shared by fuzz/json_parse_fuzz.cpp and
// the test that replays a corpus through it.
#include <json-c/json.h>

#include <string>

#include "runner/script/rvalue.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/json/json.h"

namespace {

std::string TextOfValue(const RValue* v) {
  json_object* tree = Json_FromValue(v);
  std::string text = Json_ToText(tree, JSON_C_TO_STRING_PLAIN);
  json_object_put(tree);
  return text;
}

// Both texts parse and describe the same tree (member order aside).
bool SameJson(const std::string& a, const std::string& b) {
  json_object* ta = nullptr;
  json_object* tb = nullptr;
  const bool parsed = Json_Parse(a.c_str(), a.size(), &ta) && Json_Parse(b.c_str(), b.size(), &tb);
  const bool same = parsed && json_object_equal(ta, tb) != 0;
  json_object_put(ta);
  json_object_put(tb);
  return same;
}

// Text -> script value -> text: what is written must parse again, and from
// the second round on nothing may change (the first two may normalise: an
// integer becomes a number, then a double; NaN a string).
bool ScriptRound(const std::string& text, std::string* out) {
  RValue value;
  if (!Json_TextToValue(text.c_str(), &value)) return false;
  *out = TextOfValue(&value);
  RValue_Free(&value);
  return true;
}

bool ScriptRoundTrip(json_object* tree) {
  RValue value;
  Json_ToValue(tree, &value);
  const std::string first = TextOfValue(&value);
  RValue_Free(&value);
  std::string second, third;
  return ScriptRound(first, &second) && ScriptRound(second, &third) && SameJson(second, third);
}

// Object -> map -> text, the same way.
bool MapRound(const std::string& text, std::string* out) {
  const int32_t map = Json_TextToMap(text.c_str(), -1);
  if (map < 0) return false;
  Json_MapToText(map, out);
  DsMap_DestroyIndex(map);
  return true;
}

bool MapRoundTrip(json_object* tree) {
  if (json_object_get_type(tree) != json_type_object) return true;
  const int32_t map = Json_ToNewMap(tree);
  std::string first;
  Json_MapToText(map, &first);
  DsMap_DestroyIndex(map);
  std::string second, third;
  return MapRound(first, &second) && MapRound(second, &third) && SameJson(second, third);
}

}  // namespace

int JsonFuzz_OneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  json_object* tree = nullptr;
  bool ok = true;
  if (Json_Parse(text.c_str(), text.size(), &tree)) {
    ok = ScriptRoundTrip(tree) && MapRoundTrip(tree);
    json_object_put(tree);
  }

  // json_decode takes any text and never reports.
  RValue arg, result;
  RValue_InitString(&arg, text.c_str());
  arg.flags = 0;
  RValue_InitUndefined(&result);
  F_JsonDecode(&result, nullptr, nullptr, 1, &arg);
  if (result.Kind() == KIND_NUMBER && result.val >= 0) DsMap_DestroyIndex(static_cast<int32_t>(result.val));
  RValue_Free(&result);
  RValue_Free(&arg);
  return ok ? 0 : -1;
}
