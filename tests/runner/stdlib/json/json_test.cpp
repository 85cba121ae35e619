// JSON: the special encodings, script values both ways (with a reviver), the
// container conversions of json_encode / json_decode, errors, the depth
// limit, and a replay of the fuzz body.
#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/script_api.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds_test_support.h"
#include "runner/stdlib/json/json.h"

namespace {

using zq::Value;

Value Call(BuiltinFunction f, std::vector<Value> args) {
  Value result;
  f(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data());
  return result;
}
Value Str(const char* text) { return Value(text); }
std::string Stringify(const Value& v) { return Call(F_JsonStringify, {v}).Text(); }
Value Parse(const std::string& text) { return Call(F_JsonParse, {Str(text.c_str())}); }

Value Member(const Value& s, const char* name) {
  Value out;
  RValue* slot = s.Object()->FindMemberByName(name);
  if (slot != nullptr) out = *slot;
  return out;
}
Value Element(const Value& a, int32_t i) { return Value(a.arr->elements[i]); }

// Whether two JSON texts describe the same tree (member order aside).
bool SameJson(const std::string& a, const std::string& b) {
  json_object* ta = json_tokener_parse(a.c_str());
  json_object* tb = json_tokener_parse(b.c_str());
  const bool same = ta != nullptr && tb != nullptr && json_object_equal(ta, tb);
  json_object_put(ta);
  json_object_put(tb);
  return same;
}

Value ArrayOf(std::vector<Value> items) {
  Value a = Value::NewArray();
  Array_Resize(a.arr, static_cast<int32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) RValue_Assign(&a.arr->elements[i], &items[i]);
  return a;
}

struct Json : DsFixture {};

// --- Special encodings ---------------------------------------------------------------------------

TEST_F(Json, SpecialEncodingsRoundTripThroughStringifyAndParse) {
  struct Case {
    Value value;
    const char* text;
  };
  const Case cases[] = {
      {Value(std::nan("")), "\"@@nan$$\""},
      {Value(HUGE_VAL), "\"@@infinity$$\""},
      {Value(-HUGE_VAL), "\"@@-infinity$$\""},
      {Value(static_cast<int64_t>((1LL << 53) + 1)), "\"@i64@20000000000001$i64$\""},
      {Value(static_cast<int64_t>(INT64_MIN + 1)), "\"@i64@8000000000000001$i64$\""},
      {Value(static_cast<int64_t>(-((1LL << 53) + 1))), "\"@i64@ffdfffffffffffff$i64$\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Stringify(c.value), c.text);
    Value back = Parse(c.text);
    if (c.value.kind == KIND_INT64) {
      ASSERT_EQ(back.kind, KIND_INT64);
      EXPECT_EQ(back.v64, c.value.v64);
    } else {
      ASSERT_EQ(back.kind, KIND_NUMBER);
      EXPECT_TRUE(std::isnan(c.value.val) ? std::isnan(back.val) : back.val == c.value.val);
    }
  }
}

TEST_F(Json, Int64IsAnIntegerOrADoubleWhenThatHoldsItExactly) {
  EXPECT_EQ(Stringify(Value(int64_t{7})), "7");
  EXPECT_EQ(Stringify(Value(int64_t{-2147483647})), "-2147483647");
  // The 32-bit extremes themselves go the double way.
  EXPECT_TRUE(SameJson(Stringify(Value(int64_t{INT32_MAX})), "2147483647.0"));
  EXPECT_TRUE(SameJson(Stringify(Value(int64_t{1} << 53)), "9007199254740992.0"));
  // 2^63 - 1 is not a double: its nearest double would be 2^63.
  EXPECT_EQ(Stringify(Value(int64_t{INT64_MAX})), "\"@i64@7fffffffffffffff$i64$\"");
}

TEST_F(Json, NearMissesOfTheEncodingsStayStrings) {
  for (const char* text : {"\"@@nan\"", "\"@@nan$\"", "\"@i64@$i64$\"", "\"@i64@xyz$i64$\"",
                           "\"@i64@11111111111111111$i64$\"", "\"@@Infinity$$\""}) {
    SCOPED_TRACE(text);
    Value v = Parse(text);
    ASSERT_EQ(v.kind, KIND_STRING);
    EXPECT_EQ(std::string("\"") + v.Text() + "\"", text);
  }
}

TEST_F(Json, UndefinedAndNull) {
  EXPECT_EQ(Stringify(Value()), "null");
  Value n = Parse("null");
  EXPECT_EQ(n.kind, KIND_PTR);
  EXPECT_EQ(n.ptr, nullptr);
  // A null element decodes to undefined in a list and to a null pointer as a
  // map member; both write back as null.
  Value map = Call(F_JsonDecode, {Str("{\"m\":null,\"l\":[null]}")});
  ASSERT_GE(map.Real(), 0);
  CDS_Map* m = DsMap_Get(map.Int());
  Val key = Val::Str("m");
  EXPECT_EQ(m->Find(key.p())->value.kind, KIND_PTR);
  Val lkey = Val::Str("l");
  CDS_List* l = Ds_Tables().lists.Get(static_cast<int32_t>(m->Find(lkey.p())->value.val));
  EXPECT_EQ(l->GetItem(0)->kind, KIND_UNDEFINED);
  EXPECT_TRUE(SameJson(Call(F_JsonEncode, {map}).Text(), "{\"m\":null,\"l\":[null]}"));
}

// --- Script values ---------------------------------------------------------------------------------

TEST_F(Json, NestedStructsAndArraysParseAndWriteBack) {
  const char* text = "{\"a\":1,\"b\":[1,\"x\",{\"c\":true}],\"n\":null,\"big\":3000000000,\"neg\":-2147483648}";
  Value v = Parse(text);
  ASSERT_TRUE(v.IsStruct());
  EXPECT_STREQ(v.Object()->className, "___struct___");
  EXPECT_EQ(Member(v, "a").kind, KIND_NUMBER);
  Value b = Member(v, "b");
  ASSERT_TRUE(b.IsArray());
  ASSERT_EQ(b.arr->length, 3);
  EXPECT_STREQ(Element(b, 1).Text(), "x");
  Value inner = Element(b, 2);
  ASSERT_TRUE(inner.IsStruct());
  EXPECT_STREQ(inner.Object()->className, "___struct___");
  Value c = Member(inner, "c");
  EXPECT_EQ(c.kind, KIND_NUMBER);  // true is the number 1, not a bool
  EXPECT_EQ(c.val, 1.0);
  EXPECT_EQ(Member(v, "n").kind, KIND_PTR);
  Value big = Member(v, "big");
  ASSERT_EQ(big.kind, KIND_INT64);
  EXPECT_EQ(big.v64, 3000000000LL);
  EXPECT_EQ(Member(v, "neg").kind, KIND_INT64);

  // Written back, numbers are doubles and int64s outside the 32-bit range
  // doubles too; the tree is otherwise the same.
  EXPECT_TRUE(SameJson(Stringify(v),
                       "{\"a\":1.0,\"b\":[1.0,\"x\",{\"c\":1.0}],\"n\":null,\"big\":3000000000.0,"
                       "\"neg\":-2147483648.0}"));
}

// The text is read where it lies, up to the length given: a value running to
// the very end (a bare number) is complete, and what lies past the length is
// never read.
TEST_F(Json, TextIsReadInPlaceUpToItsLength) {
  struct Case {
    const char* text;
    size_t length;
    const char* tree;  // json-c's plain text of the result; null: no JSON
  };
  const Case cases[] = {
      {"12", 2, "12"},        {"12345", 2, "12"},   {"[1,2]xyz", 5, "[1,2]"}, {"{}", 2, "{}"},
      {" 7 ", 3, "7"},        {"-2.5", 4, "-2.5"},  {"-", 1, nullptr},        {"\"ab\"", 3, nullptr},
      {"", 0, nullptr},       {"[1,2]", 3, nullptr}, {"true", 3, nullptr},     {"null", 4, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " / " << c.length);
    json_object* tree = nullptr;
    const bool ok = Json_Parse(c.text, c.length, &tree);
    if (c.tree == nullptr) {
      EXPECT_FALSE(ok);
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(Json_ToText(tree, JSON_C_TO_STRING_PLAIN), c.tree);
    }
    json_object_put(tree);
  }
}

TEST_F(Json, EscapesDuplicatesEmptiesBigIntsAndSharedNames) {
  Value v = Parse(
      "{\"s\":\"caf\\u00e9 \\ud83d\\ude00\\n\",\"d\":1,\"d\":2,\"e\":{},\"a\":[],"
      "\"big\":9007199254740993,\"min\":-9223372036854775808,"
      "\"list\":[{\"x\":1,\"xy\":2},{\"xy\":3,\"x\":4},{}]}");
  ASSERT_TRUE(v.IsStruct());
  EXPECT_STREQ(Member(v, "s").Text(), "caf\xc3\xa9 \xf0\x9f\x98\x80\n");
  EXPECT_EQ(Member(v, "d").val, 2.0);  // the last of a repeated name
  ASSERT_TRUE(Member(v, "e").IsStruct());
  ASSERT_TRUE(Member(v, "a").IsArray());
  EXPECT_EQ(Member(v, "a").arr->length, 0);
  Value big = Member(v, "big");
  ASSERT_EQ(big.kind, KIND_INT64);
  EXPECT_EQ(big.v64, 9007199254740993LL);
  EXPECT_EQ(Member(v, "min").v64, INT64_MIN);
  // The same names in other objects, in another order, name the same members.
  Value list = Member(v, "list");
  ASSERT_EQ(list.arr->length, 3);
  EXPECT_EQ(Member(Element(list, 0), "x").val, 1.0);
  EXPECT_EQ(Member(Element(list, 0), "xy").val, 2.0);
  EXPECT_EQ(Member(Element(list, 1), "x").val, 4.0);
  EXPECT_EQ(Member(Element(list, 1), "xy").val, 3.0);
  EXPECT_EQ(Element(list, 2).Object()->FindMemberByName("x"), nullptr);

  // Written back: the 64-bit integer no double holds travels in its string
  // encoding; a second round trip changes nothing.
  const std::string text = Stringify(v);
  EXPECT_TRUE(SameJson(text,
                       "{\"s\":\"caf\\u00e9 \\ud83d\\ude00\\n\",\"d\":2.0,\"e\":{},\"a\":[],"
                       "\"big\":\"@i64@20000000000001$i64$\",\"min\":-9223372036854775808.0,"
                       "\"list\":[{\"x\":1.0,\"xy\":2.0},{\"xy\":3.0,\"x\":4.0},{}]}"))
      << text;
  EXPECT_EQ(Stringify(Parse(text)), text);
}

RValue& MethodReturningSeven(CInstance*, CInstance*, RValue& result, int, RValue**) {
  RValue_Free(&result);
  RValue_InitReal(&result, 7);
  return result;
}

TEST_F(Json, StructMethodsAreSkippedAndCyclesEndInNull) {
  Value s = Value::NewStruct();
  Value one(1.0);
  s.Object()->SetMember("a", &one);
  Value method = zq::MakeMethod(MethodReturningSeven);
  s.Object()->SetMember("m", &method);
  EXPECT_EQ(Stringify(s), "{\"a\":1.0}");

  Value a = ArrayOf({Value(1.0), Value(2.0)});
  RValue_Assign(&a.arr->elements[1], &a);  // the array holds itself
  EXPECT_EQ(Stringify(a), "[1.0,null]");
}

TEST_F(Json, PrettyFlagChangesOnlyTheLayout) {
  Value v = Parse("{\"k\":[1,2]}");
  const std::string plain = Call(F_JsonStringify, {v}).Text();
  const std::string pretty = Call(F_JsonStringify, {v, Value(true)}).Text();
  EXPECT_EQ(plain.find('\n'), std::string::npos);
  EXPECT_NE(pretty.find('\n'), std::string::npos);
  EXPECT_TRUE(SameJson(plain, pretty));
}

// The reviver doubles every number and records the keys in call order.
std::vector<std::string>& RevivedKeys() {
  static std::vector<std::string> keys;
  return keys;
}
RValue& DoubleNumbers(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  EXPECT_EQ(argc, 2);
  const RValue* key = args[0];
  RevivedKeys().push_back(key->Kind() == KIND_STRING ? std::string("'") + RValue_GetCString(key) + "'"
                                                     : std::to_string(static_cast<int>(key->val)));
  RValue_Free(&result);
  if (args[1]->kind == KIND_NUMBER)
    RValue_InitReal(&result, args[1]->val * 2);
  else
    RValue_InitCopy(&result, args[1]);
  return result;
}

TEST_F(Json, ParseWithAReviverReplacesValuesBottomUp) {
  RevivedKeys().clear();
  Value reviver = zq::MakeMethod(DoubleNumbers);
  Value v = Call(F_JsonParse, {Str("{\"b\":[2,3],\"s\":{\"n\":5}}"), reviver});
  ASSERT_TRUE(v.IsStruct());
  Value b = Member(v, "b");
  ASSERT_TRUE(b.IsArray());
  EXPECT_EQ(Element(b, 0).val, 4.0);
  EXPECT_EQ(Element(b, 1).val, 6.0);
  EXPECT_EQ(Member(Member(v, "s"), "n").val, 10.0);

  // Children before their holder, the whole result last under "".
  const std::vector<std::string>& keys = RevivedKeys();
  ASSERT_EQ(keys.size(), 6u);
  auto at = [&](const std::string& k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
  EXPECT_LT(at("0"), at("'b'"));
  EXPECT_LT(at("1"), at("'b'"));
  EXPECT_LT(at("'n'"), at("'s'"));
  EXPECT_EQ(keys.back(), "''");

  // A second argument that is not a method is ignored.
  Value plain = Call(F_JsonParse, {Str("[2]"), Value(1.0)});
  EXPECT_EQ(Element(plain, 0).val, 2.0);
}

TEST_F(Json, ParseAndStringifyErrors) {
  EXPECT_EQ(zqtest::ExpectScriptError([] { Call(F_JsonParse, {Value(5.0)}); }),
            "json_parse : expects a string argument");
  for (const char* bad : {"", "{bad", "[1,", "{\"a\":}", "tru"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(zqtest::ExpectScriptError([&] { Parse(bad); }), "JSON parse error");
  }
  EXPECT_EQ(zqtest::ExpectScriptError([] { Call(F_JsonStringify, {}); }), "json_stringify expects a parameter");
  RValue out;
  EXPECT_FALSE(Json_TextToValue("{", &out));
  EXPECT_TRUE(Json_TextToValue(nullptr, &out));
  EXPECT_EQ(out.kind, KIND_UNDEFINED);
}

// --- Depth -------------------------------------------------------------------------------------------

std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(Json, NestingDeeperThanTheLimitFailsCleanly) {
  // The deepest text that parses writes back unchanged.
  EXPECT_EQ(Stringify(Parse(Nested(kJsonMaxDepth))), Nested(kJsonMaxDepth));
  EXPECT_EQ(zqtest::ExpectScriptError([] { Parse(Nested(kJsonMaxDepth + 1)); }), "JSON parse error");
  EXPECT_EQ(zqtest::ExpectScriptError([] { Parse(Nested(100000)); }), "JSON parse error");
  // json_decode wraps an array one level deeper: still a clean -1.
  EXPECT_EQ(Call(F_JsonDecode, {Str(Nested(kJsonMaxDepth + 1).c_str())}).Real(), -1);

  // Values nested deeper than a text can carry are cut to null, so what is
  // written always parses again.
  Value deep = Value::NewArray();
  for (int i = 0; i < 300; ++i) deep = ArrayOf({deep});
  const std::string text = Stringify(deep);
  EXPECT_NE(text.find("null"), std::string::npos);
  EXPECT_TRUE(Parse(text).IsArray());
}

// --- Containers ----------------------------------------------------------------------------------

const DsPair* Pair(CDS_Map* m, const char* key) {
  Val k = Val::Str(key);
  return m->Find(k.p());
}

TEST_F(Json, DecodeMakesMarkedNestedContainersAndEncodeWritesThemBack) {
  const char* text = "{\"a\":[1,{\"b\":\"@@infinity$$\"}],\"d\":true,\"i\":\"@i64@20000000000001$i64$\"}";
  Value handle = Call(F_JsonDecode, {Str(text)});
  CDS_Map* top = DsMap_Get(handle.Int());
  ASSERT_NE(top, nullptr);
  const RValue a = Pair(top, "a")->value;
  ASSERT_EQ(a.kind & ~KIND_MASK, DS_MARK_LIST);
  CDS_List* list = Ds_Tables().lists.Get(static_cast<int32_t>(a.val));
  ASSERT_EQ(list->Size(), 2);
  ASSERT_EQ(list->GetItem(1)->kind & ~KIND_MASK, DS_MARK_MAP);
  CDS_Map* inner = DsMap_Get(static_cast<int32_t>(list->GetItem(1)->val));
  EXPECT_EQ(Pair(inner, "b")->value.val, HUGE_VAL);
  EXPECT_EQ(Pair(top, "d")->value.kind, KIND_NUMBER);
  EXPECT_EQ(Pair(top, "i")->value.kind, KIND_INT64);

  const std::string encoded = Call(F_JsonEncode, {handle}).Text();
  EXPECT_TRUE(SameJson(encoded, "{\"a\":[1.0,{\"b\":\"@@infinity$$\"}],\"d\":1.0,\"i\":\"@i64@20000000000001$i64$\"}"))
      << encoded;
  // Destroying the top map takes the nested ones with it.
  DsMap_DestroyIndex(handle.Int());
  EXPECT_EQ(Ds_Tables().lists.Get(static_cast<int32_t>(a.val)), nullptr);
}

TEST_F(Json, DecodeWrapsWhatIsNotAnObject) {
  struct Case {
    Value arg;
    const char* defaultText;  // null: "default" holds a list
  };
  Case cases[] = {{Str("hello"), "hello"}, {Value(5.0), "5.00"}, {Str("  [1,2] "), nullptr}};
  for (Case& c : cases) {
    CDS_Map* m = DsMap_Get(Call(F_JsonDecode, {c.arg}).Int());
    ASSERT_NE(m, nullptr);
    const RValue& v = Pair(m, "default")->value;
    if (c.defaultText != nullptr)
      EXPECT_EQ(TextOf(&v), c.defaultText);
    else
      EXPECT_EQ(v.kind & ~KIND_MASK, DS_MARK_LIST);
  }
  // A byte-order mark is skipped.
  CDS_Map* bom = DsMap_Get(Call(F_JsonDecode, {Str("\xEF\xBB\xBF{\"k\":2}")}).Int());
  EXPECT_EQ(Pair(bom, "k")->value.val, 2.0);
  // A string value without text gives -1.
  Value empty;
  empty.kind = KIND_STRING;
  empty.str = nullptr;
  EXPECT_EQ(Call(F_JsonDecode, {empty}).Real(), -1);
}

TEST_F(Json, EncodeWritesAMapMetAgainOnItsPathAsNull) {
  auto* top = new CDS_Map();
  auto* child = new CDS_Map();
  const int32_t t = Ds_Tables().maps.Create(top);
  const int32_t c = Ds_Tables().maps.Create(child);
  Val a = Val::Str("a"), b = Val::Str("b"), back = Val::Str("back"), gone = Val::Str("gone");
  Val toChild = Val::Marked(c, DS_MARK_MAP), toTop = Val::Marked(t, DS_MARK_MAP);
  Val toNothing = Val::Marked(99, DS_MARK_LIST);
  top->Add(a.p(), toChild.p());
  top->Add(b.p(), toChild.p());  // a sibling, not on the same path
  child->Add(back.p(), toTop.p());
  child->Add(gone.p(), toNothing.p());
  const std::string text = Call(F_JsonEncode, {Value(static_cast<double>(t))}).Text();
  EXPECT_TRUE(SameJson(text, "{\"a\":{\"back\":null,\"gone\":null},\"b\":{\"back\":null,\"gone\":null}}")) << text;

  EXPECT_EQ(Call(F_JsonEncode, {Value(57.0)}).Text(), std::string());
  EXPECT_EQ(Call(F_JsonEncode, {}).Text(), std::string());
  EXPECT_EQ(Call(F_JsonEncode, {Value(-1.0)}).Text(), std::string());
}

TEST_F(Json, TextToMapFillsOrMakesAMap) {
  EXPECT_EQ(Json_TextToMap("[1]", -1), -1);
  EXPECT_EQ(Json_TextToMap("nope", -1), -1);
  const int32_t made = Json_TextToMap("{\"x\":1}", -1);
  ASSERT_GE(made, 0);
  EXPECT_EQ(Json_TextToMap("{\"y\":2,\"x\":5}", made), -1);
  CDS_Map* m = DsMap_Get(made);
  EXPECT_EQ(m->Size(), 2);
  EXPECT_EQ(Pair(m, "x")->value.val, 1.0);  // the first value of a key stays
  std::string text;
  Json_MapToText(made, &text);
  EXPECT_TRUE(SameJson(text, "{\"x\":1.0,\"y\":2.0}"));
  Json_MapToText(1000, &text);
  EXPECT_EQ(text, "{ }");
}

// --- Fuzz replay --------------------------------------------------------------------------------

TEST_F(Json, FuzzBodyHoldsOnSeedsAndMutations) {
  std::vector<std::string> seeds = {
      "{}", "[]", "null", "true", "-0", "1e400", "3000000000", "18446744073709551615",
      "{\"a\":[1,2,{\"b\":null}],\"c\":\"@@nan$$\"}", "[\"@i64@ffffffffffffffff$i64$\",\"@@-infinity$$\"]",
      "{\"\":1,\"dup\":1,\"dup\":2}", "\"\\u0000x\"", "[1.5,-2.25e-300,\"\\ud83d\\ude00\"]",
      Nested(kJsonMaxDepth), Nested(kJsonMaxDepth + 1), "{\"k\":" + Nested(60) + "}", "\xEF\xBB\xBF{\"x\":1}",
  };
  for (const std::string& s : seeds) {
    SCOPED_TRACE(s.substr(0, 60));
    EXPECT_EQ(JsonFuzz_OneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0);
  }
  const std::string alphabet = "{}[]\",:0123456789.eE+-truefalsnl@$i64\\u ";
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int run = 0; run < 3000; ++run) {
    std::string s = seeds[next() % seeds.size()];
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = s.empty() ? 0 : next() % (s.size() + 1);
      switch (next() % 3) {
        case 0:
          s.insert(at, 1, alphabet[next() % alphabet.size()]);
          break;
        case 1:
          if (at < s.size()) s.erase(at, 1);
          break;
        default:
          if (at < s.size()) s[at] = static_cast<char>(next() & 0xFF);
          break;
      }
    }
    ASSERT_EQ(JsonFuzz_OneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0) << s;
  }
}

}  // namespace
