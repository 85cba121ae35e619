// JSON for scripts, on json-c's tree: json_encode / json_decode convert ds
// maps and lists (nested containers travel as marked handles), json_stringify
// / json_parse convert script values (structs, arrays, numbers, strings).
//
// Values JSON cannot hold travel as strings: "@@nan$$", "@@infinity$$",
// "@@-infinity$$" and "@i64@<hex>$i64$" for a 64-bit integer that neither a
// 32-bit JSON integer nor a double can carry exactly.
//
// JSON texts are untrusted: the parser refuses nesting deeper than
// kJsonMaxDepth, and every conversion recurses at most that deep (a value
// nested deeper is written as null), so no input reaches a stack overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"

class CInstance;
class CDS_Map;
class CDS_List;
struct json_object;

constexpr int kJsonMaxDepth = 128;

// The type name of every struct json_parse makes.
constexpr const char* kJsonStructTypeName = "___struct___";

// --- Text ----------------------------------------------------------------------------------
// Parses text (length bytes; stops at a zero byte) with the depth limit into
// *tree (null for the JSON null); false when it is not JSON. The caller puts
// the tree with json_object_put.
bool Json_Parse(const char* text, size_t length, json_object** tree);
// json-c's text of a tree: flags 0 plain, 1 spaced, 2 pretty; null is "null".
std::string Json_ToText(json_object* tree, int flags);

// --- Encoding (each call starts with an empty path) -----------------------------------------
// A JSON object of the map's pairs in bucket order (under "DsMutex").
json_object* Json_FromMap(CDS_Map* map);
// The node of one value; null for none (written as null).
json_object* Json_FromValue(const RValue* value);

// --- Decoding into containers (under "DsMutex") ------------------------------------------------
int32_t Json_ToNewMap(json_object* object);
void Json_FillMap(json_object* object, CDS_Map* map);
int32_t Json_ToNewList(json_object* array);
void Json_FillList(json_object* array, CDS_List* list);
// A scalar node (boolean, double, integer, string) as a container value;
// out holds nothing owned on entry.
void Json_ScalarToValue(json_object* node, RValue* out);

// --- Decoding for scripts ------------------------------------------------------------------
// out holds nothing owned on entry.
void Json_ToValue(json_object* node, RValue* out);

// --- Whole texts -----------------------------------------------------------------------------
// The map written with the spaced format into *text; "{ }" when the index
// names no map.
void Json_MapToText(int32_t mapIndex, std::string* text);
// Parses text into a new map (mapIndex < 0: returns its index) or into the
// existing map mapIndex (returns -1). -1 also when the text does not parse or
// is not a JSON object.
int32_t Json_TextToMap(const char* text, int32_t mapIndex);
// json_parse without the error report: a null text gives undefined and true,
// a text that does not parse false. out holds nothing owned on entry.
bool Json_TextToValue(const char* text, RValue* out);

// --- Built-ins ---------------------------------------------------------------------------------
ZQ_BUILTIN(F_JsonEncode);     // json_encode(map, [pretty])
ZQ_BUILTIN(F_JsonDecode);     // json_decode(text)
ZQ_BUILTIN(F_JsonStringify);  // json_stringify(value, [pretty])
// json_parse(text, [reviver]): with a callable second argument, every value
// of the result is passed bottom-up through reviver(key, value) (key: member
// name, element index, or "" for the whole result) and replaced by what it
// returns.
ZQ_BUILTIN(F_JsonParse);
// json_encode, json_decode, json_stringify, json_parse (the file family's
// JSON rows).
void Register_JsonFunctions();

// The body of the json_parse fuzz target: parses the bytes, converts the tree
// both ways, and checks that the text written from the converted value parses
// again to the same text. 0, or -1 when that check fails.
int JsonFuzz_OneInput(const uint8_t* data, size_t size);
