// The string built-ins, called through the built-in table the way compiled
// code calls them (so the argument getters name the running built-in).
#include <clocale>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runner/core/memory.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/gc.h"
#include "runner/script/script_link_fixture.h"
#include "runner/stdlib/builtin_families.h"
#include "runner/stdlib/math/math_registration.h"

namespace {

// The string family's rows in registration order, with argument counts.
struct Row {
  const char* name;
  BuiltinFunction function;
  int32_t argumentCount;
};
const Row kStringRows[] = {
    {"string", F_String, -1},
    {"string_format", F_StringFormat, 3},
    {"string_length", F_StringLength, 1},
    {"string_pos", F_StringPos, 2},
    {"string_pos_ext", F_StringPosExt, 3},
    {"string_last_pos", F_StringLastPos, 2},
    {"string_last_pos_ext", F_StringLastPosExt, 3},
    {"string_copy", F_StringCopy, 3},
    {"string_char_at", F_StringCharAt, 2},
    {"string_ord_at", F_StringOrdAt, 2},
    {"string_byte_length", F_StringByteLength, 1},
    {"string_byte_at", F_StringByteAt, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3},
    {"string_delete", F_StringDelete, 3},
    {"string_insert", F_StringInsert, 3},
    {"string_lower", F_StringLower, 1},
    {"string_upper", F_StringUpper, 1},
    {"string_repeat", F_StringRepeat, 2},
    {"string_letters", F_StringLetters, 1},
    {"string_digits", F_StringDigits, 1},
    {"string_lettersdigits", F_StringLettersDigits, 1},
    {"string_replace", F_StringReplace, 3},
    {"string_replace_all", F_StringReplaceAll, 3},
    {"string_count", F_StringCount, 2},
    {"string_hash_to_newline", F_StringHashToNewline, 1},
    {"string_ext", F_StringExt, 2},
    {"string_trim_start", F_StringTrimStart, 1},
    {"string_trim_end", F_StringTrimEnd, 1},
    {"string_trim", F_StringTrim, 1},
    {"string_starts_with", F_StringStartsWith, 2},
    {"string_ends_with", F_StringEndsWith, 2},
    {"string_split", F_StringSplit, -1},
    {"string_split_ext", F_StringSplitExt, -1},
    {"string_join", F_StringJoin, -1},
    {"string_join_ext", F_StringJoinExt, -1},
    {"string_concat", F_StringConcat, -1},
    {"string_concat_ext", F_StringConcatExt, -1},
    {"string_foreach", F_StringForeach, -1},
};

// A value that owns its payload.
struct Value {
  RValue v;
  Value() { Init(); }
  Value(const char* text) {  // NOLINT: tests pass texts and numbers inline
    Init();
    RValue_InitString(&v, text);
  }
  Value(const std::string& text) : Value(text.c_str()) {}  // NOLINT
  Value(double d) {                                        // NOLINT
    Init();
    RValue_InitReal(&v, d);
  }
  Value(int i) : Value(static_cast<double>(i)) {}  // NOLINT
  Value(const Value& o) {
    Init();
    RValue_InitCopy(&v, &o.v);
  }
  Value& operator=(const Value& o) {
    RValue_Assign(&v, &o.v);
    return *this;
  }
  ~Value() { RValue_Free(&v); }

  static Value Unset() {
    Value x;
    RValue_InitUnset(&x.v);
    return x;
  }
  static Value Bool(bool b) {
    Value x;
    RValue_InitBool(&x.v, b);
    return x;
  }
  static Value Array(const std::vector<Value>& items) {
    Value x;
    x.v.arr = Array_Create();
    x.v.kind = KIND_ARRAY;
    Array_Resize(x.v.arr, static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) RValue_InitCopy(&x.v.arr->elements[i], &items[i].v);
    return x;
  }

  uint32_t Kind() const { return v.Kind(); }
  std::string Text() const {
    EXPECT_EQ(Kind(), KIND_STRING) << "not a string";
    const char* t = RValue_GetCString(&v);
    return t != nullptr ? t : "";
  }
  double Number() const {
    EXPECT_EQ(Kind(), KIND_NUMBER) << "not a number";
    return v.val;
  }
  // The texts of an array of strings.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    EXPECT_EQ(Kind(), KIND_ARRAY);
    if (Kind() != KIND_ARRAY || v.arr == nullptr) return out;
    for (int32_t i = 0; i < v.arr->length; ++i) {
      const char* t = RValue_GetCString(&v.arr->elements[i]);
      out.push_back(v.arr->elements[i].Kind() == KIND_STRING && t != nullptr ? t : "<not a string>");
    }
    return out;
  }

 private:
  void Init() {
    v.flags = 0;
    RValue_InitUndefined(&v);
  }
};

using Strings = std::vector<std::string>;

class StringBuiltinTest : public ScriptLinkFixture {
 protected:
  void SetUp() override {
    ScriptLinkFixture::SetUp();
    for (const Row& row : kStringRows) Builtin_Register(row.name, row.function, row.argumentCount);
  }
  void TearDown() override {
    TempArena_Reset();
    ScriptLinkFixture::TearDown();
  }

  // Calls the named built-in with images of args, as compiled code does.
  static Value Call(const char* name, std::vector<Value> args) {
    int32_t index = -1;
    EXPECT_TRUE(Function_FindByName(name, &index)) << name;
    std::vector<RValue*> pointers;
    for (Value& a : args) pointers.push_back(&a.v);
    Value result;
    Builtin_CallByIndex(nullptr, nullptr, result.v, static_cast<int>(args.size()), index, pointers.data());
    return result;
  }
  static std::string Error(const char* name, std::vector<Value> args) {
    return zqtest::ExpectScriptError([&] { Call(name, std::move(args)); });
  }
};

// --- Registration -------------------------------------------------------------------------------

TEST_F(StringBuiltinTest, TheMathFamilyEntersTheStringRowsInOrderWithTheirCounts) {
  Builtin_ClearAll();
  Register_MathFunctions();
  int32_t previous = -1;
  for (const Row& row : kStringRows) {
    int32_t index = -1;
    ASSERT_TRUE(Function_FindByName(row.name, &index)) << row.name;
    const BuiltinFunctionEntry* entry = Builtin_Entry(index);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->function, row.function) << row.name;
    EXPECT_EQ(entry->argumentCount, row.argumentCount) << row.name;
    EXPECT_GT(index, previous) << row.name << " is out of order";
    previous = index;
  }
  // Each name once: 38 string rows, each with its own function.
  int rows = 0;
  for (int32_t i = 0; i < Builtin_Count(); ++i) {
    for (const Row& row : kStringRows) rows += std::strcmp(Builtin_Entry(i)->name, row.name) == 0 ? 1 : 0;
  }
  EXPECT_EQ(rows, 38);
  // The rows between string_length and string_foreach are the string rows alone.
  int32_t first = -1;
  int32_t last = -1;
  Function_FindByName("string_length", &first);
  Function_FindByName("string_foreach", &last);
  EXPECT_EQ(last - first + 1, 36);
}

// --- Characters and bytes -----------------------------------------------------------------------

TEST_F(StringBuiltinTest, PositionsCountCharactersFromOneAndBytesSeparately) {
  const char* hello = "h\xC3\xA9llo";  // héllo: é takes two bytes
  EXPECT_EQ(Call("string_length", {hello}).Number(), 5);
  EXPECT_EQ(Call("string_byte_length", {hello}).Number(), 6);
  EXPECT_EQ(Call("string_copy", {hello, 2, 3}).Text(), "\xC3\xA9ll");
  EXPECT_EQ(Call("string_char_at", {hello, 2}).Text(), "\xC3\xA9");
  EXPECT_EQ(Call("string_ord_at", {hello, 2}).Number(), 0xE9);
  EXPECT_EQ(Call("string_byte_at", {hello, 3}).Number(), 0xA9);
  EXPECT_EQ(Call("string_pos", {"l", hello}).Number(), 3);
  EXPECT_EQ(Call("string_delete", {hello, 2, 1}).Text(), "hllo");
  EXPECT_EQ(Call("string_insert", {"X", hello, 3}).Text(), "h\xC3\xA9Xllo");
  // Four-byte characters count once too.
  EXPECT_EQ(Call("string_length", {"a\xF0\x9F\x98\x80"
                                   "b"})
                .Number(),
            3);
  EXPECT_EQ(Call("string_char_at", {"a\xF0\x9F\x98\x80"
                                    "b",
                                    3})
                .Text(),
            "b");
  EXPECT_EQ(Call("string_ord_at", {"\xF0\x9F\x98\x80", 1}).Number(), 0x1F600);
}

TEST_F(StringBuiltinTest, ReadingOutsideTheTextGivesTheEdgeResults) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    double number;  // used when text is null
    const char* text;
  };
  const Case cases[] = {
      {"string_char_at", {"abc", 0}, 0, "a"},
      {"string_char_at", {"abc", -5}, 0, "a"},
      {"string_char_at", {"abc", 4}, 0, ""},
      {"string_char_at", {"", 1}, 0, ""},
      {"string_ord_at", {"abc", 4}, 0, nullptr},
      {"string_ord_at", {"abc", 5}, -1, nullptr},
      {"string_ord_at", {"abc", 0}, 'a', nullptr},
      {"string_ord_at", {"", 1}, 0, nullptr},
      {"string_ord_at", {"", 2}, -1, nullptr},
      {"string_byte_at", {"abc", 0}, 'a', nullptr},
      {"string_byte_at", {"abc", 99}, 'c', nullptr},
      {"string_byte_at", {"", 1}, 0, nullptr},
      {"string_byte_at", {"", -1}, 0, nullptr},
      {"string_copy", {"abc", 0, 1}, 0, "a"},
      {"string_copy", {"abc", 2, -1}, 0, ""},
      {"string_copy", {"abc", 2, 99}, 0, "bc"},
      {"string_copy", {"abc", 4, 1}, 0, ""},
      {"string_delete", {"abc", 0, 1}, 0, "abc"},
      {"string_delete", {"abc", 2, 0}, 0, "abc"},
      {"string_delete", {"abc", 4, 1}, 0, "abc"},
      {"string_delete", {"abc", 2, 99}, 0, "a"},
      {"string_insert", {"X", "abc", 0}, 0, "Xabc"},
      {"string_insert", {"X", "abc", 99}, 0, "abcX"},
      {"string_repeat", {"ab", 3}, 0, "ababab"},
      {"string_repeat", {"ab", 0}, 0, ""},
      {"string_repeat", {"ab", -2}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + zqtest::TextOf(c.args[0].v) + " " + zqtest::TextOf(c.args[1].v));
    const Value r = Call(c.name, c.args);
    if (c.text != nullptr) {
      EXPECT_EQ(r.Text(), c.text);
    } else {
      EXPECT_EQ(r.Number(), c.number);
    }
  }
}

TEST_F(StringBuiltinTest, SetByteAtWorksOnACopyAndRefusesPositionsOutsideTheText) {
  const Value text("abc");
  EXPECT_EQ(Call("string_set_byte_at", {text, 2, 0x178}).Text(), "axc");  // the low 8 bits
  EXPECT_EQ(text.Text(), "abc");
  const Value cut = Call("string_set_byte_at", {"abc", 2, 0});
  EXPECT_EQ(cut.Text(), "a");
  EXPECT_EQ(cut.v.str->length, 1) << "the record's length follows the new end";
  for (int pos : {0, 4, -1}) {
    EXPECT_EQ(Error("string_set_byte_at", {"abc", pos, 65}), "string_set_byte_at : index beyond end of string");
  }
}

// --- Searching ----------------------------------------------------------------------------------

TEST_F(StringBuiltinTest, SearchesMatchAtCharacterStarts) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    double expected;
  };
  const Case cases[] = {
      {"string_pos", {"b", "abcb"}, 2},
      {"string_pos", {"", "abc"}, 1},
      {"string_pos", {"x", "abc"}, 0},
      {"string_pos", {"abcd", "abc"}, 0},
      // The second byte of é is not a character start: no match inside it.
      {"string_pos", {"\xA9", "h\xC3\xA9"}, 0},
      {"string_pos_ext", {"b", "abcb", 3}, 4},
      {"string_pos_ext", {"b", "abcb", 2}, 2},
      {"string_pos_ext", {"b", "abcb", 0}, 2},
      {"string_pos_ext", {"b", "abcb", -1}, 0},
      {"string_pos_ext", {"b", "abcb", 9}, 0},
      {"string_last_pos", {"b", "abcb"}, 4},
      {"string_last_pos", {"b", ""}, 0},
      {"string_last_pos", {"", "abc"}, 3},
      {"string_last_pos", {"aa", "aaa"}, 2},
      {"string_last_pos_ext", {"b", "abcb", 3}, 2},
      {"string_last_pos_ext", {"b", "abcb", 99}, 4},
      {"string_last_pos_ext", {"b", "abcb", 0}, 0},
      {"string_last_pos_ext", {"b", "abcb", -3}, 0},
      {"string_last_pos_ext", {"l", "h\xC3\xA9llo", 4}, 4},
      {"string_count", {"aa", "aaa"}, 2},
      {"string_count", {"", "abc"}, 3},
      {"string_count", {"", "h\xC3\xA9"}, 2},
      {"string_count", {"x", "abc"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " '" + zqtest::TextOf(c.args[0].v) + "' in '" + zqtest::TextOf(c.args[1].v) +
                 "'");
    EXPECT_EQ(Call(c.name, c.args).Number(), c.expected);
  }
  struct Affix {
    const char* name;
    const char* text;
    const char* affix;
    bool expected;
  };
  const Affix affixes[] = {
      {"string_starts_with", "abc", "ab", true},  {"string_starts_with", "abc", "", true},
      {"string_starts_with", "ab", "abc", false}, {"string_starts_with", "abc", "b", false},
      {"string_ends_with", "abc", "bc", true},    {"string_ends_with", "abc", "", true},
      {"string_ends_with", "bc", "abc", false},   {"string_ends_with", "abc", "b", false},
  };
  for (const Affix& a : affixes) {
    const Value r = Call(a.name, {a.text, a.affix});
    ASSERT_EQ(r.Kind(), KIND_BOOL) << a.name;
    EXPECT_EQ(r.v.val != 0, a.expected) << a.name << " " << a.text << " " << a.affix;
  }
}

// Long texts take the word-at-a-time paths over ASCII runs; their results
// must match a plain character-by-character model of the same searches.
TEST_F(StringBuiltinTest, LongMixedTextsAgreeWithACharacterByCharacterModel) {
  std::string text;
  for (int i = 0; i < 6; ++i) {
    text += std::string(static_cast<size_t>(i * 3), ' ') +
            "the quick, brown fox;\xC3\xBC"
            "ber quick den Zaun \xF0\x9D\x84\x9E,";
  }
  std::vector<size_t> starts;  // character starts of well-formed text
  for (size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(at);
  }
  ASSERT_EQ(Call("string_length", {text}).Number(), static_cast<double>(starts.size()));
  for (size_t k = 0; k < starts.size(); k += 7) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    ASSERT_EQ(Call("string_char_at", {text, static_cast<int>(k + 1)}).Text(), text.substr(starts[k], end - starts[k]))
        << k;
  }
  for (const char* sub : {"quick", ",", "\xC3\xBC", "n", "Zaun \xF0\x9D\x84\x9E,t", "q", "x;"}) {
    SCOPED_TRACE(sub);
    const std::string s = sub;
    std::vector<size_t> matches;  // character indices where sub begins
    for (size_t k = 0; k < starts.size(); ++k) {
      if (text.compare(starts[k], s.size(), s) == 0) matches.push_back(k);
    }
    EXPECT_EQ(Call("string_pos", {sub, text}).Number(), matches.empty() ? 0.0 : matches.front() + 1.0);
    EXPECT_EQ(Call("string_last_pos", {sub, text}).Number(), matches.empty() ? 0.0 : matches.back() + 1.0);
    EXPECT_EQ(Call("string_count", {sub, text}).Number(), static_cast<double>(matches.size()));
    if (matches.size() > 1) {
      EXPECT_EQ(Call("string_pos_ext", {sub, text, static_cast<int>(matches[0] + 2)}).Number(), matches[1] + 1.0);
    }
    // Non-overlapping matches, left to right, for replace and split.
    std::string replaced;
    Strings pieces;
    size_t copied = 0;
    for (size_t k : matches) {
      if (starts[k] < copied) continue;
      replaced += text.substr(copied, starts[k] - copied) + "<>";
      pieces.push_back(text.substr(copied, starts[k] - copied));
      copied = starts[k] + s.size();
    }
    replaced += text.substr(copied);
    pieces.push_back(text.substr(copied));
    EXPECT_EQ(Call("string_replace_all", {text, sub, "<>"}).Text(), replaced);
    EXPECT_EQ(Call("string_split", {text, sub}).Texts(), pieces);
  }
}

// --- Building -----------------------------------------------------------------------------------

TEST_F(StringBuiltinTest, ReplaceNeverOverlapsNorSearchesWhatItInserted) {
  EXPECT_EQ(Call("string_replace", {"aaa", "a", "b"}).Text(), "baa");
  EXPECT_EQ(Call("string_replace_all", {"aaa", "aa", "b"}).Text(), "ba");
  EXPECT_EQ(Call("string_replace_all", {"abab", "ab", "abab"}).Text(), "abababab");
  EXPECT_EQ(Call("string_replace_all", {"abc", "", "x"}).Text(), "abc");
  EXPECT_EQ(Call("string_replace_all", {"abc", "x", "y"}).Text(), "abc");
  EXPECT_EQ(Call("string_replace_all", {"h\xC3\xA9-\xC3\xA9", "\xC3\xA9", "e"}).Text(), "he-e");
  // Output past the first 256 bytes grows and ends at its exact size.
  const std::string many(300, 'a');
  const Value big = Call("string_replace_all", {many, "a", "bc"});
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "bc";
  EXPECT_EQ(big.Text(), expected);
  EXPECT_EQ(MemoryManager::GetSize(big.v.str->text), 601u);
}

TEST_F(StringBuiltinTest, FiltersKeepOnlyAsciiLettersAndDigits) {
  const char* mixed = "a1-\xC3\xA9Z9 \xE2\x82\xAC_b";
  EXPECT_EQ(Call("string_letters", {mixed}).Text(), "aZb");
  EXPECT_EQ(Call("string_digits", {mixed}).Text(), "19");
  EXPECT_EQ(Call("string_lettersdigits", {mixed}).Text(), "a1Z9b");
}

TEST_F(StringBuiltinTest, HashToNewlineTurnsHashesIntoLineBreaksUnlessEscaped) {
  EXPECT_EQ(Call("string_hash_to_newline", {"a#b\\#c"}).Text(), "a\r\nb#c");
  EXPECT_EQ(Call("string_hash_to_newline", {"##\\"}).Text(), "\r\n\r\n\\");
  EXPECT_EQ(Call("string_hash_to_newline", {"\\x"}).Text(), "\\x");
}

// --- Case conversion ------------------------------------------------------------------------------

TEST_F(StringBuiltinTest, CaseConversionMapsUnicodeLettersWithoutTouchingTheLocale) {
  const std::string localeBefore = std::setlocale(LC_ALL, nullptr);
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"Hello, World 42", "hello, world 42", "HELLO, WORLD 42"},
      {"\xC3\x80\xC3\xA9\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE", "\xC3\x80\xC3\x89\xC3\x8E"},  // ÀéÎ
      {"\xCE\xA3\xCE\xB1\xCF\x82", "\xCF\x83\xCE\xB1\xCF\x82", "\xCE\xA3\xCE\x91\xCE\xA3"},  // Σας
      {"\xD0\x94\xD0\xBE\xD0\xBC", "\xD0\xB4\xD0\xBE\xD0\xBC", "\xD0\x94\xD0\x9E\xD0\x9C"},  // Дом
      {"Stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "STRA\xC3\x9F"
       "E"},  // ß has no simple upper case
      // Mappings that change the byte length: İ (2 bytes) lowers to i, Ⱥ
      // (2 bytes) lowers to ⱥ (3 bytes).
      {"\xC4\xB0", "i", "\xC4\xB0"},
      {"\xC8\xBA", "\xE2\xB1\xA5", "\xC8\xBA"},
      // Above U+FFFF characters are copied unchanged (𐐀).
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\x80", "\xF0\x90\x90\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call("string_lower", {c.text}).Text(), c.lower) << c.text;
    EXPECT_EQ(Call("string_upper", {c.text}).Text(), c.upper) << c.text;
  }
  EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), localeBefore);
}

// --- Text form and formatting -------------------------------------------------------------------

TEST_F(StringBuiltinTest, StringGivesTheTextFormAndStringFormatFixedNotation) {
  EXPECT_EQ(Call("string", {2.5}).Text(), "2.50");
  EXPECT_EQ(Call("string", {3}).Text(), "3");
  EXPECT_EQ(Call("string", {-0.5}).Text(), "-0.50");
  EXPECT_EQ(Call("string", {"text"}).Text(), "text");
  EXPECT_EQ(Call("string", {Value::Bool(true)}).Text(), "1");
  EXPECT_EQ(Call("string", {Value()}).Text(), "undefined");
  EXPECT_EQ(Call("string", {Value::Array({1, "a", 2.5})}).Text(), "[ 1,\"a\",2.50 ]");

  EXPECT_EQ(Call("string_format", {2.5, 0, 1}).Text(), "2.5");
  EXPECT_EQ(Call("string_format", {2.5, 0, 2}).Text(), "2.50");
  EXPECT_EQ(Call("string_format", {3.14159, 4, 2}).Text(), "   3.14");
  EXPECT_EQ(Call("string_format", {2, 3, 0}).Text(), "  2");
  EXPECT_EQ(Call("string_format", {-2.5, -4, -1}).Text(), "-2") << "negative sizes read as 0";
  EXPECT_EQ(Call("string_format", {"as is", 9, 9}).Text(), "as is");
  // A width past the limit is cut instead of asking for gigabytes.
  EXPECT_EQ(Call("string_format", {1, 2000000000, 0}).Text().size(), 1u << 20);
}

TEST_F(StringBuiltinTest, PlaceholdersTakeTheFurtherArgumentsAndUnknownOnesStay) {
  struct Case {
    std::vector<Value> args;
    const char* expected;
  };
  const Case cases[] = {
      {{"{1}-{0}-{2}", "x", "y"}, "y-x-{2}"},
      {{"{0}{0}", 7}, "77"},
      {{"{0}", "{0}"}, "{0}"},  // inserted text is not scanned again
      {{"{00}{01}{0", "x"}, "{00}{01}{0"},
      {{"{{0}}", 2.5}, "{2.50}"},
      {{"no braces", 1}, "no braces"},
      {{"{10}{1}", 0, "b", 2, 3, 4, 5, 6, 7, 8, 9, "ten"}, "tenb"},
      {{"{99999999999}", 1}, "{99999999999}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call("string", c.args).Text(), c.expected) << zqtest::TextOf(c.args[0].v);
  // The first argument must be a string to be a format.
  EXPECT_EQ(Call("string", {5, "x"}).Text(), "5");

  EXPECT_EQ(Call("string_ext", {"{1}+{0}={2}", Value::Array({1, 2})}).Text(), "2+1={2}");
  EXPECT_EQ(Call("string_ext", {"{0}", Value::Array({})}).Text(), "{0}");
  EXPECT_EQ(Error("string_ext", {5, Value::Array({})}), "string_ext :: argument 0 is not a string");
  EXPECT_EQ(Error("string_ext", {"{0}", 5}), "string_ext :: argument 1 is not an array");
}

// --- Split, trim, join ---------------------------------------------------------------------------

TEST_F(StringBuiltinTest, SplitKeepsEmptyPiecesUnlessAskedAndStopsAtTheLimit) {
  struct Case {
    std::vector<Value> args;
    Strings expected;
  };
  const Case cases[] = {
      {{"a,,b,", ","}, {"a", "", "b", ""}},
      {{"a,,b,", ",", Value::Bool(true)}, {"a", "b"}},
      {{"a,,b,", ",", Value::Bool(false), 1}, {"a", ",b,"}},
      {{",", ","}, {"", ""}},
      {{"", ","}, {""}},
      {{"", ",", Value::Bool(true)}, {}},
      {{"a--b-c", "--"}, {"a", "b-c"}},
      {{"x\xC3\xA9y\xC3\xA9", "\xC3\xA9"}, {"x", "y", ""}},
      {{"abc", ",", Value::Bool(false), 0}, {"abc"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call("string_split", c.args).Texts(), c.expected) << zqtest::TextOf(c.args[0].v);
  }
  // An empty separator or a limit of 0 or less gives the first argument itself.
  const Value five = Call("string_split", {5, ""});
  ASSERT_EQ(five.Kind(), KIND_ARRAY);
  ASSERT_EQ(five.v.arr->length, 1);
  EXPECT_EQ(five.v.arr->elements[0].Kind(), KIND_NUMBER);
  EXPECT_EQ(five.v.arr->elements[0].val, 5);
  const Value inner = Value::Array({1});
  const Value nested = Call("string_split", {inner, ",", Value::Bool(false), -1});
  ASSERT_EQ(nested.v.arr->length, 1);
  EXPECT_EQ(nested.v.arr->elements[0].arr, inner.v.arr) << "the value itself, not its text";
  EXPECT_EQ(nested.v.arr->owner, ArrayOwner_Get());
}

TEST_F(StringBuiltinTest, SplitExtTriesEachDelimiterInArrayOrder) {
  const Value delimiters = Value::Array({", ", ",", ";", ""});
  EXPECT_EQ(Call("string_split_ext", {"a, b,c;d", delimiters}).Texts(), (Strings{"a", "b", "c", "d"}));
  EXPECT_EQ(Call("string_split_ext", {"a,;b", delimiters, Value::Bool(true)}).Texts(), (Strings{"a", "b"}));
  EXPECT_EQ(Call("string_split_ext", {"a,b;c", delimiters, Value::Bool(false), 1}).Texts(), (Strings{"a", "b;c"}));
  EXPECT_EQ(Call("string_split_ext", {"a,b", Value::Array({})}).Texts(), (Strings{"a,b"}));
  EXPECT_EQ(Call("string_split_ext", {"a,b", Value::Array({""})}).Texts(), (Strings{"a,b"}));
  // A delimiter longer than what remains never matches at the end.
  EXPECT_EQ(Call("string_split_ext", {"ab", Value::Array({"bcd", "b"})}).Texts(), (Strings{"a", ""}));
  // Refused: the result stays the empty array.
  EXPECT_EQ(Error("string_split_ext", {"a,b", ","}), "string_split_ext :: argument 1 is not an array");
}

TEST_F(StringBuiltinTest, TrimRemovesWhiteSpaceOrTheGivenAffixes) {
  const char* spaced = "  \xE3\x80\x80text\t ";  // two spaces, U+3000, text, tab, space
  EXPECT_EQ(Call("string_trim", {spaced}).Text(), "text");
  EXPECT_EQ(Call("string_trim_start", {spaced}).Text(), "text\t ");
  EXPECT_EQ(Call("string_trim_end", {spaced}).Text(), "  \xE3\x80\x80text");
  EXPECT_EQ(Call("string_trim", {" \xC2\xA0\xE2\x80\x8B "}).Text(), "");
  EXPECT_EQ(Call("string_trim", {"\xC2\xA0"
                                 "a b\xE2\x80\xA8"})
                .Text(),
            "a b");

  EXPECT_EQ(Call("string_trim_start", {"xxabc", Value::Array({"x"})}).Text(), "abc");
  EXPECT_EQ(Call("string_trim_end", {"abc", Value::Array({""})}).Text(), "abc");
  // After each removal the search starts over with the first element.
  EXPECT_EQ(Call("string_trim_start", {"abababc", Value::Array({"b", "a"})}).Text(), "c");
  EXPECT_EQ(Call("string_trim", {"<<x>>", Value::Array({"<", ">"})}).Text(), "x");
  EXPECT_EQ(Call("string_trim", {"aaa", Value::Array({"a"})}).Text(), "");

  EXPECT_EQ(Error("string_trim", {}), "string_trim :: function expects either 1 or 2 arguments");
  EXPECT_EQ(Error("string_trim_start", {"a", Value::Array({}), 1}),
            "string_trim_start:: function expects either 1 or 2 arguments");
  EXPECT_EQ(Error("string_trim_end", {}), "string_trim_end :: function expects either 1 or 2 arguments");
  EXPECT_EQ(Error("string_trim", {"a", Value::Array({"a", 1})}),
            "string_trim :: argument1 should be an array of strings");
  EXPECT_EQ(Error("string_trim_start", {"a", Value::Array({1})}),
            "string_trim_start :: argument1 should be an array of strings");
  EXPECT_EQ(Error("string_trim_end", {"a", Value::Array({1})}),
            "string_trim_end :: argument1 should be an array of strings");
  EXPECT_EQ(Error("string_trim", {"a", "b"}), "string_trim :: argument 1 is not an array");
}

TEST_F(StringBuiltinTest, JoinAndConcatTakeTextsOfAnyKindAndArrayRanges) {
  EXPECT_EQ(Call("string_join", {", ", 1, "b"}).Text(), "1, b");
  EXPECT_EQ(Call("string_join", {", "}).Text(), "");
  EXPECT_EQ(Call("string_join", {"-", "only"}).Text(), "only");
  EXPECT_EQ(Call("string_concat", {"a", 1, 2.5, Value()}).Text(), "a12.50undefined");
  EXPECT_EQ(Error("string_concat", {}), "string_concat :: needs at least 1 argument to operate on");

  const Value list = Value::Array({1, 2, 3});
  struct Case {
    std::vector<Value> extra;  // offset and length
    const char* joined;
  };
  const Case cases[] = {
      {{}, "1-2-3"},    {{1}, "2-3"}, {{-1, -2}, "3-2"}, {{1, -5}, "2-1"},
      {{-9, 2}, "1-2"}, {{9}, ""},    {{3, -2}, "3-2"},  // a backward walk from one past the end starts at the last
                                                         // element
      {{0, 0}, ""},
  };
  for (const Case& c : cases) {
    std::vector<Value> join = {"-", list};
    std::vector<Value> concat = {list};
    join.insert(join.end(), c.extra.begin(), c.extra.end());
    concat.insert(concat.end(), c.extra.begin(), c.extra.end());
    std::string plain = c.joined;
    std::erase(plain, '-');
    EXPECT_EQ(Call("string_join_ext", join).Text(), c.joined) << c.extra.size() << " extra arguments";
    EXPECT_EQ(Call("string_concat_ext", concat).Text(), plain) << c.extra.size() << " extra arguments";
  }
  EXPECT_EQ(Call("string_join_ext", {"-"}).Text(), "");
  EXPECT_EQ(Error("string_join_ext", {"-", 5}), "string_build_ext :: argument 1 is not an array");
  EXPECT_EQ(Error("string_concat_ext", {5}), "string_build_ext :: argument 0 is not an array");
}

// --- Walking --------------------------------------------------------------------------------------

std::vector<std::pair<std::string, double>> g_visits;
RValue* g_dropOnCall = nullptr;  // released by the callback, as a script reassigning it would

RValue& RecordVisit(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  if (g_dropOnCall != nullptr) {
    RValue_Free(g_dropOnCall);
    RValue_InitUndefined(g_dropOnCall);
  }
  if (argc == 2) g_visits.emplace_back(RValue_GetCString(args[0]), args[1]->val);
  RValue_AssignString(&result, "ignored");
  return result;
}

RValue& ThrowOnSecond(CInstance*, CInstance*, RValue& result, int, RValue** args) {
  if (args[1]->val == 2) Error_Report("stop");
  return result;
}

TEST_F(StringBuiltinTest, ForeachCallsTheFunctionWithEachCharacterAndPosition) {
  Value method;
  RValue_InitMethod(&method.v, RecordVisit, nullptr);
  using Visits = std::vector<std::pair<std::string, double>>;
  struct Case {
    std::vector<Value> extra;
    Visits expected;
  };
  const Case cases[] = {
      {{}, {{"a", 1}, {"\xC3\xA9", 2}, {"c", 3}}},
      {{-1, -2}, {{"c", 3}, {"\xC3\xA9", 2}}},
      {{2}, {{"\xC3\xA9", 2}, {"c", 3}}},
      {{0, 1}, {{"a", 1}}},
      {{3, -9}, {{"c", 3}, {"\xC3\xA9", 2}, {"a", 1}}},
      {{9, -1}, {{"c", 3}}},
      {{9, 1}, {}},
      {{-9, 2}, {{"a", 1}, {"\xC3\xA9", 2}}},
  };
  for (const Case& c : cases) {
    g_visits.clear();
    std::vector<Value> args = {
        "a\xC3\xA9"
        "c",
        method};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Value r = Call("string_foreach", args);
    EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
    EXPECT_EQ(g_visits, c.expected) << c.extra.size() << " extra arguments";
  }
  EXPECT_EQ(Error("string_foreach", {"abc", "not callable"}),
            "string_foreach :: argument 1 is neither a method or a function");
}

TEST_F(StringBuiltinTest, ForeachSurvivesACallbackThatDropsTheTextOrThrows) {
  Value method;
  RValue_InitMethod(&method.v, RecordVisit, nullptr);
  // The only reference to the walked text is dropped by the first call.
  Value variable(std::string(40, 'q') + "end");
  g_dropOnCall = &variable.v;
  g_visits.clear();
  const RValue image = variable.v;
  {
    Value imageArg;
    Builtin_SetCurrentName("string_foreach");
    RValue args[2] = {image, method.v};
    F_StringForeach(&imageArg.v, nullptr, nullptr, 2, args);
  }
  g_dropOnCall = nullptr;
  ASSERT_EQ(g_visits.size(), 43u);
  EXPECT_EQ(g_visits.back(), (std::pair<std::string, double>{"d", 43}));

  Value thrower;
  RValue_InitMethod(&thrower.v, ThrowOnSecond, nullptr);
  const int32_t roots = GC_StackRootCount();
  EXPECT_EQ(Error("string_foreach", {"abc", thrower}), "stop");
  EXPECT_EQ(GC_StackRootCount(), roots) << "the method's root is popped on the way out";
}

// --- Argument handling and safety --------------------------------------------------------------

TEST_F(StringBuiltinTest, WrongArgumentsReportTheGettersMessages) {
  EXPECT_EQ(Error("string_length", {Value::Unset()}),
            "string_length argument 1 incorrect type (unknown) expecting a String (ZQGS)");
  EXPECT_EQ(Error("string_char_at", {"abc", Value()}),
            "string_char_at argument 2 incorrect type (undefined) expecting a Number (ZQGI32)");
  EXPECT_EQ(Error("string_concat", {"a", "b", Value::Unset()}),
            "string_concat argument 3 incorrect type (unknown) expecting a String (ZQGS)");
  EXPECT_EQ(Error("string_pos", {Value::Unset(), "abc"}),
            "string_pos argument 1 incorrect type (unknown) expecting a String (ZQGS)");
  EXPECT_EQ(Error("string_format", {1, Value(), 1}),
            "string_format argument 2 incorrect type (undefined) expecting a Number (ZQGI32)");
  EXPECT_EQ(Error("string_split", {"a", ",", Value::Unset()}),
            "string_split argument 3 incorrect type (unknown) expecting a Boolean (ZQGB)");
  // Texts of numbers and the like are their text forms.
  EXPECT_EQ(Call("string_length", {12.5}).Number(), 5);
  EXPECT_EQ(Call("string_pos", {5, 12345}).Number(), 5);
  // Too few arguments leave the result undefined without reading past them.
  EXPECT_EQ(Call("string_char_at", {"abc"}).Kind(), KIND_UNDEFINED);
  EXPECT_EQ(Call("string_replace_all", {"abc", "b"}).Kind(), KIND_UNDEFINED);
}

// Malformed UTF-8 in exact-size heap blocks: a lead byte that promises more
// bytes than the text has must never make a reader run past the end
// (AddressSanitizer reports any such read).
TEST_F(StringBuiltinTest, MalformedTextNeverReadsPastItsEnd) {
  const char* texts[] = {"\xF0",
                         "a\xE2\x82",
                         "\xC3",
                         "\x80\x80",
                         "ab\xF0\x9F",
                         "\xE2\xFF"
                         "a",
                         "\xF8\xF8\xF8"};
  for (const char* t : texts) {
    SCOPED_TRACE(testing::PrintToString(std::string(t)));
    const Value text(t);
    const auto walked = static_cast<int>(Call("string_count", {"", text}).Number());
    // The characters read one by one add up to the whole text.
    std::string rebuilt;
    for (int pos = 1; pos <= walked + 2; ++pos) {
      rebuilt += Call("string_char_at", {text, pos}).Text();
      Call("string_ord_at", {text, pos});
      Call("string_byte_at", {text, pos});
      Call("string_copy", {text, pos, 2});
      Call("string_delete", {text, pos, 2});
      Call("string_insert", {"x", text, pos});
      Call("string_pos_ext", {"\x82", text, pos});
      Call("string_last_pos_ext", {"a", text, pos});
    }
    EXPECT_EQ(rebuilt, t);
    Call("string_length", {text});
    Call("string_lower", {text});
    Call("string_upper", {text});
    Call("string_trim", {text});
    Call("string_letters", {text});
    Call("string_split", {text, "\x9F"});
    Call("string_split_ext", {text, Value::Array({"\x82", "a"})});
    Call("string_replace_all", {text, "\x82", "y"});
    Call("string_hash_to_newline", {text});
    Call("string_count", {"\xE2", text});
  }
}

// A struct's text form runs script code, which may drop the only reference
// to another argument's string. The built-in must still read that string.
RValue* g_released = nullptr;
bool ReleasingToString(ZQObjectBase*, RValue* out) {
  if (g_released != nullptr) {
    RValue_Free(g_released);
    RValue_InitUndefined(g_released);
  }
  RValue_InitString(out, "S");
  return true;
}

TEST_F(StringBuiltinTest, TextsStayReadableWhileAStructsTextFormRunsCode) {
  const StructToStringFn saved = RValue_GetStructToString();
  RValue_SetStructToString(ReleasingToString);
  Value structValue;
  RValue_InitNewStruct(&structValue.v);
  const std::string text = std::string(50, 't');
  for (const char* name : {"string_concat", "string_join"}) {
    Value variable(text);
    g_released = &variable.v;
    const RValue image = variable.v;  // the argument holds no reference of its own
    int32_t index = -1;
    Function_FindByName(name, &index);
    Value sep("+");
    RValue* args[] = {&sep.v, const_cast<RValue*>(&image), &structValue.v};
    Value result;
    Builtin_CallByIndex(nullptr, nullptr, result.v, 3, index, args);
    const std::string expected = std::strcmp(name, "string_join") == 0 ? text + "+S" : "+" + text + "S";
    EXPECT_EQ(result.Text(), expected) << name;
    g_released = nullptr;
  }
  RValue_SetStructToString(saved);
}

}  // namespace
