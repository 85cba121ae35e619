// The UTF-8 helpers: encoding and decoding, counting, comparison, white
// space, case mapping, and pushing onto arrays.
#include "runner/stdlib/string/utf8.h"

#include <locale.h>

#include <clocale>
#include <cstring>
#include <cwctype>
#include <string>

#include "runner/script/array.h"
#include "runner/script/gc.h"
#include "runner/script/test_support.h"

namespace {

TEST(Utf8Test, EncodeAndDecodeAgreeAtEveryLengthBoundary) {
  struct Case {
    uint32_t cp;
    const char* bytes;
  };
  const Case cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    char buffer[8] = {};
    char* cursor = buffer;
    UTF8_EncodeChar(&cursor, c.cp);
    EXPECT_EQ(std::string(buffer, cursor), c.bytes) << std::hex << c.cp;
    const char* read = buffer;
    EXPECT_EQ(UTF8_DecodeChar(&read), c.cp);
    EXPECT_EQ(read, cursor) << "the cursor moves past the whole character";
    EXPECT_EQ(UTF8_PeekChar(buffer), c.cp);
  }
}

TEST(Utf8Test, DecodingStopsAtTheEndOfACutCharacter) {
  // The lead byte promises four bytes; only two follow before the end.
  const char text[] = "\xF0\x9F";
  const char* cursor = text;
  UTF8_DecodeChar(&cursor);
  EXPECT_EQ(cursor, text + 2);
  EXPECT_EQ(UTF8_DecodeChar(&cursor), 0u) << "the terminator reads as 0";
  EXPECT_EQ(cursor, text + 2) << "and does not move";
  // Continuation bytes give their low six bits whatever their top bits are.
  EXPECT_EQ(UTF8_PeekChar("\xC3\x29"), (0x03u << 6) | 0x29u);
}

TEST(Utf8Test, LengthCountsNonContinuationBytesAtAnyAlignment) {
  const std::string pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xBF"};
  std::string text;
  int expected = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string& piece = pieces[(i * 7) % 6];
    text += piece;
    for (unsigned char b : piece) expected += (b & 0xC0) != 0x80;
    // Every start offset exercises the bytes before and after the aligned words.
    for (size_t start = 0; start < 9 && start < text.size(); ++start) {
      int naive = 0;
      for (size_t k = start; k < text.size(); ++k) naive += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
      ASSERT_EQ(UTF8_Length(text.c_str() + start), naive) << "length " << text.size() << " from " << start;
    }
  }
  EXPECT_EQ(UTF8_Length(text.c_str()), expected);
  EXPECT_EQ(UTF8_Length(nullptr), 0);
  EXPECT_EQ(UTF8_Length(""), 0);
}

TEST(Utf8Test, ComparisonsFoldCaseOnlyWhenAsked) {
  EXPECT_EQ(UTF8_CompareNoCase("H\xC3\x89llo", "h\xC3\xA9LLO"), 0);  // HÉllo, héLLO
  EXPECT_EQ(UTF8_CompareNoCase("abc", "abd"), 'c' - 'd');
  EXPECT_EQ(UTF8_CompareNoCase("ab", "abc"), -'c');
  EXPECT_EQ(UTF8_CompareNoCase("B", "a"), 'B' - 'a') << "the raw code points, not the folded ones";
  EXPECT_EQ(UTF8_CompareN("abcX", "abcY", 3), 0);
  EXPECT_EQ(UTF8_CompareN("abcX", "abcY", 4), 'X' - 'Y');
  EXPECT_EQ(UTF8_CompareN("ab", "ab", 10), 0);
  EXPECT_EQ(UTF8_CompareN("xa", "xb", 0), 0) << "n of 1 or less compares the first character";
  EXPECT_EQ(UTF8_CompareN("a", "b", -3), 'a' - 'b');
  EXPECT_EQ(UTF8_CompareN("\xC3\xA9", "\xC3\x89", 1), 0xE9 - 0xC9);
}

TEST(Utf8Test, FindLastOfStepsBackOverWholeCharacters) {
  const char* path = "dir/sub\\f\xC3\xA9.txt";
  EXPECT_EQ(UTF8_FindLastOf(path, '/', '\\'), path + 7);
  EXPECT_EQ(UTF8_FindLastOf(path, '/', '/'), path + 3);
  EXPECT_EQ(UTF8_FindLastOf(path, ':', ':'), nullptr);
  EXPECT_EQ(UTF8_FindLastOf("", '/', '/'), nullptr);
  // Continuation bytes alone at the start never move the scan before it.
  const char* tail = "\x80\x80/";
  EXPECT_EQ(UTF8_FindLastOf(tail, '/', '/'), tail + 2);
  const char* lone = "\x80\x80";
  EXPECT_EQ(UTF8_FindLastOf(lone, '/', '\\'), nullptr);
}

TEST(Utf8Test, WhiteSpaceIsTheListedSetAndNeverTheTerminator) {
  const uint32_t spaces[] = {0x09,   0x0A,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x180E, 0x2000,
                             0x200D, 0x2028, 0x2029, 0x202F, 0x205F, 0x2060, 0x3000, 0xFEFF};
  for (uint32_t c : spaces) {
    char buffer[8] = {};
    char* cursor = buffer;
    UTF8_EncodeChar(&cursor, c);
    EXPECT_TRUE(Text_IsWhitespace(buffer)) << std::hex << c;
  }
  const uint32_t others[] = {0x00, 0x08, 0x0E, 0x41, 0x84, 0x1FFF, 0x200E, 0x3001, 0xFEFE};
  for (uint32_t c : others) EXPECT_FALSE(Unicode_IsWhitespace(c)) << std::hex << c;
  EXPECT_FALSE(Text_IsWhitespace(""));
}

// The tables hold the simple case mappings of the Basic Multilingual Plane;
// where the C library has a UTF-8 locale its mappings must agree everywhere
// (looked up through a locale object: the process locale stays as it is).
TEST(Utf8Test, CaseTablesMatchTheUnicodeSimpleMappings) {
  EXPECT_EQ(Unicode_ToLower(0xC9), 0xE9u);
  EXPECT_EQ(Unicode_ToUpper(0x3C2), 0x3A3u);  // final sigma
  EXPECT_EQ(Unicode_ToLower(0x130), 0x69u);
  EXPECT_EQ(Unicode_ToLower(0x1C5), 0x1C6u);  // title case: both upper and lower
  EXPECT_EQ(Unicode_ToUpper(0x1C5), 0x1C4u);
  EXPECT_EQ(Unicode_ToLower(0x10400), 0x10400u) << "above U+FFFF nothing maps";
  EXPECT_EQ(Unicode_ToUpper(0xDF), 0xDFu);

  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no C.UTF-8 locale to compare with";
  int differences = 0;
  for (uint32_t c = 0; c < 0x10000; ++c) {
    const auto w = static_cast<wint_t>(c);
    const uint32_t lower = iswupper_l(w, utf8) ? static_cast<uint32_t>(towlower_l(w, utf8)) : c;
    const uint32_t upper = iswlower_l(w, utf8) ? static_cast<uint32_t>(towupper_l(w, utf8)) : c;
    if (Unicode_ToLower(c) != lower || Unicode_ToUpper(c) != upper) {
      if (++differences < 5) ADD_FAILURE() << "U+" << std::hex << c;
    }
  }
  freelocale(utf8);
  EXPECT_EQ(differences, 0);
}

struct ArrayPushTest : ScriptRuntimeFixture {};

TEST_F(ArrayPushTest, PushAppendsACountedCopyEvenOfTheArraysOwnElement) {
  RValue array;
  array.flags = 0;
  array.v64 = 0;
  array.arr = Array_Create();
  array.kind = KIND_ARRAY;
  RValue text = zqtest::String("pushed");
  RValue_ArrayPush(&array, &text);
  EXPECT_EQ(text.str->refs, 2) << "the element holds its own reference";
  // The element pushed again: the resize moves the store the item lives in.
  for (int i = 0; i < 40; ++i) RValue_ArrayPush(&array, &array.arr->elements[0]);
  ASSERT_EQ(array.arr->length, 41);
  EXPECT_EQ(text.str->refs, 42);
  EXPECT_STREQ(RValue_GetCString(&array.arr->elements[40]), "pushed");
  // Anything but an array value is left alone.
  RValue number = zqtest::Number(1);
  RValue_ArrayPush(&number, &text);
  EXPECT_EQ(number.Kind(), KIND_NUMBER);
  EXPECT_EQ(text.str->refs, 42);
  RValue_Free(&array);
  RValue_Free(&text);
}

}  // namespace
