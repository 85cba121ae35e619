// json_parse and json_stringify, called through the built-in call routine as
// compiled code calls them, beside json-c alone doing the part of the work it
// can do on its own: parsing the text and freeing the tree, and building the
// same tree and writing it. The document is a save file's shape, about
// 170 KB: a header, the player, and a few hundred instances with the same
// member names, numbers, texts, small arrays and nested structs. Every
// variant checks its result so that none can skip its work.
#include <benchmark/benchmark.h>

#include <json-c/json.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/gc.h"
#include "runner/stdlib/json/json.h"
#include "runner/stdlib/stdlib_bench_support.h"

namespace {

constexpr int32_t kInstances = 800;
// Structs made per iteration are garbage afterwards; a collector step every
// so many iterations (not timed) keeps the heap small.
constexpr int kIterationsPerCollection = 16;

struct Indices {
  int32_t parse, stringify;
};

int32_t IndexOf(const char* name) {
  int32_t index = -1;
  Function_FindByName(name, &index);
  return index;
}

const Indices& Runtime() {
  static const Indices indices = [] {
    zqbench::StartLoadedRuntime();
    Register_JsonFunctions();
    return Indices{IndexOf("json_parse"), IndexOf("json_stringify")};
  }();
  return indices;
}

// The save-like document as a json-c tree, built node by node.
json_object* BuildDocument() {
  json_object* root = json_object_new_object();
  json_object_object_add(root, "version", json_object_new_int(7));
  json_object_object_add(root, "room", json_object_new_string("rm_caverns_lower"));
  json_object_object_add(root, "seed", json_object_new_int64(4000000123LL));
  json_object_object_add(root, "playtime", json_object_new_double(12345.625));
  json_object* player = json_object_new_object();
  json_object_object_add(player, "name", json_object_new_string("Ada \"the\" \u00e9claireuse"));
  json_object_object_add(player, "hp", json_object_new_int(87));
  json_object_object_add(player, "x", json_object_new_double(1024.5));
  json_object_object_add(player, "y", json_object_new_double(-96.25));
  json_object* inventory = json_object_new_array();
  for (int i = 0; i < 40; ++i) {
    json_object* item = json_object_new_object();
    json_object_object_add(item, "id", json_object_new_int(1000 + i));
    json_object_object_add(item, "count", json_object_new_int(i % 7));
    json_object_object_add(item, "equipped", json_object_new_boolean(i % 5 == 0));
    json_object_array_add(inventory, item);
  }
  json_object_object_add(player, "inventory", inventory);
  json_object_object_add(root, "player", player);
  json_object* instances = json_object_new_array();
  char text[64];
  for (int i = 0; i < kInstances; ++i) {
    json_object* inst = json_object_new_object();
    json_object_object_add(inst, "id", json_object_new_int(100000 + i));
    std::snprintf(text, sizeof text, "obj_enemy_%d", i % 12);
    json_object_object_add(inst, "object", json_object_new_string(text));
    json_object_object_add(inst, "x", json_object_new_double(i * 16.5));
    json_object_object_add(inst, "y", json_object_new_double(480.0 - i * 0.75));
    json_object_object_add(inst, "hspeed", json_object_new_double((i % 9) * 0.125 - 0.5));
    json_object_object_add(inst, "vspeed", json_object_new_double(0.0));
    json_object_object_add(inst, "hp", json_object_new_int(10 + i % 40));
    json_object_object_add(inst, "visible", json_object_new_boolean(i % 3 != 0));
    json_object_object_add(inst, "state", json_object_new_string(i % 2 == 0 ? "patrol" : "chase"));
    json_object* path = json_object_new_array();
    for (int k = 0; k < 6; ++k) json_object_array_add(path, json_object_new_int(i * 3 + k));
    json_object_object_add(inst, "path", path);
    json_object* vars = json_object_new_object();
    json_object_object_add(vars, "cooldown", json_object_new_double(0.5 * (i % 4)));
    json_object_object_add(vars, "target", json_object_new_int(i % 5 == 0 ? -4 : 100000 + (i + 1) % kInstances));
    json_object_object_add(vars, "alarm", json_object_new_int(-1));
    json_object_object_add(inst, "vars", vars);
    json_object_array_add(instances, inst);
  }
  json_object_object_add(root, "instances", instances);
  return root;
}

const std::string& DocumentText() {
  static const std::string text = [] {
    json_object* tree = BuildDocument();
    std::string t = json_object_to_json_string_ext(tree, JSON_C_TO_STRING_PLAIN);
    json_object_put(tree);
    return t;
  }();
  return text;
}

// The instance count of a parsed document as json-c sees it, and of a
// script value as the parse built it.
size_t TreeInstances(json_object* tree) {
  json_object* instances = nullptr;
  if (!json_object_object_get_ex(tree, "instances", &instances)) return 0;
  return json_object_array_length(instances);
}

RValue Text(const char* text) {
  RValue v;
  RValue_InitString(&v, text);
  v.flags = 0;
  return v;
}

void Finish(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(DocumentText().size()));
  state.counters["doc_bytes"] = static_cast<double>(DocumentText().size());
}

void CollectNow(benchmark::State& state) {
  state.PauseTiming();
  GC_Step(0);
  state.ResumeTiming();
}

void BM_Json_Parse_JsonC(benchmark::State& state) {
  const std::string& text = DocumentText();
  for (auto _ : state) {
    json_object* tree = json_tokener_parse(text.c_str());
    if (TreeInstances(tree) != kInstances) state.SkipWithError("wrong tree");
    json_object_put(tree);
  }
  Finish(state);
}

void BM_Json_Parse_Builtin(benchmark::State& state) {
  const Indices& idx = Runtime();
  RValue text = Text(DocumentText().c_str());
  RValue* args[1] = {&text};
  int n = 0;
  for (auto _ : state) {
    RValue r;
    RValue_InitUndefined(&r);
    Builtin_CallByIndex(nullptr, nullptr, r, 1, idx.parse, args);
    if (r.Kind() != KIND_STRUCT) state.SkipWithError("json_parse gave no struct");
    RValue_Free(&r);
    if (++n % kIterationsPerCollection == 0) CollectNow(state);
  }
  RValue_Free(&text);
  Finish(state);
}

void BM_Json_Stringify_JsonC(benchmark::State& state) {
  const size_t expected = DocumentText().size();
  for (auto _ : state) {
    json_object* tree = BuildDocument();
    const char* out = json_object_to_json_string_ext(tree, JSON_C_TO_STRING_PLAIN);
    if (std::strlen(out) != expected) state.SkipWithError("wrong text");
    json_object_put(tree);
  }
  Finish(state);
}

void BM_Json_Stringify_Builtin(benchmark::State& state) {
  const Indices& idx = Runtime();
  RValue text = Text(DocumentText().c_str());
  RValue* parseArgs[1] = {&text};
  RValue value;
  RValue_InitUndefined(&value);
  Builtin_CallByIndex(nullptr, nullptr, value, 1, idx.parse, parseArgs);
  GCRoot root(&value);
  RValue* args[1] = {&value};
  // Parsed numbers are doubles, which json-c writes as "10.0" where the
  // document had "10": the text is at least as long, and parses to the same
  // instances (checked once, untimed).
  const size_t expected = DocumentText().size();
  bool checked = false;
  for (auto _ : state) {
    RValue r;
    RValue_InitUndefined(&r);
    Builtin_CallByIndex(nullptr, nullptr, r, 1, idx.stringify, args);
    const char* out = r.Kind() == KIND_STRING ? RValue_GetCString(&r) : nullptr;
    if (out == nullptr || std::strlen(out) < expected) state.SkipWithError("wrong text");
    if (!checked && out != nullptr) {
      checked = true;
      json_object* tree = json_tokener_parse(out);
      if (TreeInstances(tree) != kInstances) state.SkipWithError("wrong tree");
      json_object_put(tree);
    }
    RValue_Free(&r);
  }
  RValue_Free(&value);
  RValue_Free(&text);
  Finish(state);
}

BENCHMARK(BM_Json_Parse_JsonC)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Json_Parse_Builtin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Json_Stringify_JsonC)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Json_Stringify_Builtin)->Unit(benchmark::kMicrosecond);

}  // namespace
