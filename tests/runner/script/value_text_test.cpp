// Text form, kind names, hash keys and the serialized form of values.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runner/core/crc32.h"
#include "runner/script/value_stream.h"
#include "byte_vector_stream.h"
#include "test_support.h"

using namespace zqtest;

namespace {

using zqtest::ByteSink;
using zqtest::ByteSource;

struct ValueTextTest : ScriptRuntimeFixture {
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    Crc32_InitTable();
    savedHook_ = RValue_GetStructToString();
  }
  void TearDown() override {
    RValue_SetStructToString(savedHook_);
    ScriptRuntimeFixture::TearDown();
  }
  StructToStringFn savedHook_ = nullptr;
};

// An array value built from the given elements, whose references it takes
// over.
RValue MakeArray(std::vector<RValue> elements) {
  RValue v = Undefined();
  for (size_t i = 0; i < elements.size(); ++i) {
    RValue_Assign(Array_GetElementForWrite(&v, static_cast<int32_t>(i)), &elements[i]);
    RValue_Free(&elements[i]);
  }
  if (elements.empty()) {
    v.arr = Array_Create();
    v.kind = KIND_ARRAY;
  }
  return v;
}

TEST_F(ValueTextTest, TextFormByKind) {
  int cell = 0;
  char pointerText[64];
  std::snprintf(pointerText, sizeof pointerText, "%p", static_cast<void*>(&cell));
  RValue nullString = Undefined();
  nullString.kind = KIND_STRING;
  RValue vec3 = Undefined();
  vec3.kind = KIND_VEC3;

  struct Case {
    RValue value;
    std::string text;
  };
  std::vector<Case> cases = {
      {Number(3), "3"},
      {Number(3.14159), "3.14"},
      {Number(-0.5), "-0.50"},
      {Number(1e20), "100000000000000000000.00"},
      {Number(-9007199254740993.0), "-9007199254740992"},
      {Number(std::nan("")), "NaN"},
      {Number(std::numeric_limits<double>::infinity()), "inf"},
      {Number(-std::numeric_limits<double>::infinity()), "-inf"},
      {Int32(-5), "-5"},
      {Int64(INT64_MIN), "-9223372036854775808"},
      {Bool(1), "1"},
      {Bool(0), "0"},
      {Bool(std::nan("")), "1"},
      {Ref(42), "ref 42"},
      {Undefined(), "undefined"},
      {Ptr(nullptr), "null"},
      {Ptr(&cell), pointerText},
      {String("plain"), "plain"},
      {nullString, ""},
      {vec3, ""},
      {MakeArray({Number(1), String("a"), Number(2.5)}), "[ 1,\"a\",2.50 ]"},
      {MakeArray({MakeArray({Int32(1)}), MakeArray({})}), "[ [ 1 ],[  ] ]"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(TextOf(c.value), c.text) << "kind " << c.value.Kind();
    RValue_Free(&c.value);
  }
}

TEST_F(ValueTextTest, TextAppendsAndGrowsTheBuffer) {
  char* buffer = static_cast<char*>(MemoryManager::Alloc(4));
  std::memcpy(buffer, "ab", 3);
  char* cursor = buffer + 2;
  int capacity = 4;
  RValue s = String("0123456789");
  RValue_AppendText(&cursor, &buffer, &capacity, &s);
  RValue n = Number(7);
  RValue_AppendText(&cursor, &buffer, &capacity, &n);
  EXPECT_STREQ(buffer, "ab01234567897");
  EXPECT_EQ(cursor, buffer + 13);
  EXPECT_GE(capacity, 14);
  RValue_Free(&s);
  MemoryManager::Free(buffer);
}

TEST_F(ValueTextTest, RecursiveArrayPrintsWarningOnlyForTheCycle) {
  RValue a = MakeArray({Number(1)});
  RValue_Assign(Array_GetElementForWrite(&a, 1), &a);  // a[1] = a
  EXPECT_EQ(TextOf(a), "[ 1,\"Warning: recursive array found\" ]");

  // The same array twice side by side is not a cycle.
  RValue inner = MakeArray({Int32(2)});
  RValue second = Undefined();
  RValue_InitCopy(&second, &inner);
  RValue pair = MakeArray({inner, second});
  EXPECT_EQ(TextOf(pair), "[ [ 2 ],[ 2 ] ]");

  // A null array prints the warning too.
  RValue nullArray = Undefined();
  nullArray.kind = KIND_ARRAY;
  EXPECT_EQ(TextOf(nullArray), "\"Warning: recursive array found\"");
  RValue_Free(&a);
  RValue_Free(&pair);
}

TEST_F(ValueTextTest, UnsetIsAnErrorAndLeavesTheGuardUsable) {
  RValue holder = MakeArray({Number(1), Unset()});
  EXPECT_EQ(ExpectScriptError([&] { TextOf(holder); }), "STRING argument is unset");
  // A fresh top-level print is not treated as nested (no quotes) and the
  // array that was being printed is not taken for a cycle.
  RValue s = String("x");
  EXPECT_EQ(TextOf(s), "x");
  RValue_AssignInt(Array_GetElementForWrite(&holder, 1), 2);
  EXPECT_EQ(TextOf(holder), "[ 1,2 ]");
  RValue_Free(&s);
  RValue_Free(&holder);
}

// A stand-in for the object layer's toString: prints the member "self".
bool PrintSelfMember(ZQObjectBase* object, RValue* out) {
  RValue* member = object->FindMemberByName("self");
  if (member == nullptr) return false;
  std::string text = "{ " + TextOf(*member) + " }";
  RValue_InitString(out, text.c_str());
  return true;
}

TEST_F(ValueTextTest, StructTextGoesThroughTheHookWithTheGuardAround) {
  RValue s = Undefined();
  RValue_InitNewStruct(&s);
  RValue_SetStructToString(nullptr);
  EXPECT_EQ(TextOf(s), "<struct>");

  RValue_SetStructToString(PrintSelfMember);
  RValue plain = Undefined();
  RValue_InitNewStruct(&plain);
  EXPECT_EQ(TextOf(plain), "");  // no callable toString: nothing

  s.obj->SetMember("self", &s);  // refers to itself
  EXPECT_EQ(TextOf(s), "{ \"Warning: recursive struct found\" }");

  RValue list = MakeArray({String("q")});
  plain.obj->SetMember("self", &list);
  EXPECT_EQ(TextOf(plain), "{ [ \"q\" ] }");
  RValue_Free(&list);

  RValue nullStruct = Undefined();
  nullStruct.kind = KIND_STRUCT;
  EXPECT_EQ(TextOf(nullStruct), "null");
}

TEST_F(ValueTextTest, KindNames) {
  RValue method = Undefined();
  RValue_InitNewStruct(&method);
  RValue structValue = Undefined();
  RValue_InitNewStruct(&structValue);
  method.obj->objectKind = OBJECT_KIND_METHOD;
  const char* expected[] = {"number", "string", "array", "ptr",      "vec3", "undefined", "struct",   "int32",
                            "vec4",   "vec44",  "int64", "accessor", "null", "bool",      "iterator", "ref"};
  for (uint32_t kind = 0; kind < 16; ++kind) {
    RValue v = kind == KIND_STRUCT ? structValue : Undefined();
    v.kind = kind;
    EXPECT_STREQ(RValue_KindName(&v), expected[kind]) << kind;
  }
  EXPECT_STREQ(RValue_KindName(&method), "method");
  RValue unset = Unset();
  EXPECT_STREQ(RValue_KindName(&unset), "unknown");
  RValue odd = Undefined();
  odd.kind = 16;
  EXPECT_STREQ(RValue_KindName(&odd), "unknown");
}

TEST_F(ValueTextTest, HashKeys) {
  RValue check = String("123456789");
  RValue nullString = Undefined();
  nullString.kind = KIND_STRING;
  RValue arr = MakeArray({Number(1)});
  RValue nullArray = Undefined();
  nullArray.kind = KIND_ARRAY;

  EXPECT_EQ(RValue_HashKey(&check), 0x340BC6D9u);  // CRC-32 without final inversion
  EXPECT_EQ(RValue_HashKey(&nullString), 0u);
  RValue n = Number(3.9);
  EXPECT_EQ(RValue_HashKey(&n), 3u);
  n = Number(-3.9);
  EXPECT_EQ(RValue_HashKey(&n), static_cast<uint32_t>(-3));
  n = Number(1e12);
  EXPECT_EQ(RValue_HashKey(&n), 0x80000000u);
  EXPECT_EQ(RValue_HashKey(&arr), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arr.arr->elements)));
  EXPECT_EQ(RValue_HashKey(&nullArray), 0u);
  RValue u = Undefined();
  EXPECT_EQ(RValue_HashKey(&u), 1u);
  RValue i64 = Int64(0x1234567800000009LL);
  EXPECT_EQ(RValue_HashKey(&i64), 9u);
  RValue unset = Unset();
  EXPECT_EQ(ExpectScriptError([&] { RValue_HashKey(&unset); }), "HASH argument is unset");
  RValue_Free(&check);
  RValue_Free(&arr);
}

// --- Serialized form ----------------------------------------------------------------


void PutI32(std::vector<uint8_t>& bytes, int32_t v) {
  const auto* b = reinterpret_cast<const uint8_t*>(&v);
  bytes.insert(bytes.end(), b, b + 4);
}

TEST_F(ValueTextTest, SerializedFormRoundTrips) {
  RValue nested = MakeArray({Ref(5), Int64(-2)});
  RValue structValue = Undefined();
  RValue_InitNewStruct(&structValue);
  RValue nullArray = Undefined();
  nullArray.kind = KIND_ARRAY;
  RValue original = MakeArray({Number(1.5), String("hi"), Int32(-7), Int64(INT64_MIN), Bool(1), Undefined(), nested,
                               structValue, nullArray, Unset()});

  ByteSink sink;
  ASSERT_TRUE(RValue_WriteToBuffer(&original, &sink));
  ByteSource source(sink.bytes, true);
  RValue read = String("old contents are released");
  ASSERT_TRUE(RValue_ReadFromBuffer(&read, &source));
  EXPECT_EQ(source.Remaining(), 0);

  ASSERT_EQ(read.Kind(), KIND_ARRAY);
  ASSERT_EQ(read.arr->length, 10);
  RValue* e = read.arr->elements;
  EXPECT_EQ(e[0].Kind(), KIND_NUMBER);
  EXPECT_EQ(e[0].val, 1.5);
  EXPECT_STREQ(RValue_GetCString(&e[1]), "hi");
  EXPECT_EQ(e[2].Kind(), KIND_INT32);
  EXPECT_EQ(e[2].v32, -7);
  EXPECT_EQ(e[3].v64, INT64_MIN);
  EXPECT_EQ(e[4].Kind(), KIND_BOOL);
  EXPECT_EQ(e[5].Kind(), KIND_UNDEFINED);
  EXPECT_EQ(TextOf(e[6]), "[ ref 5,-2 ]");
  EXPECT_EQ(e[7].Kind(), KIND_UNDEFINED);  // a struct has no stored payload
  EXPECT_EQ(e[8].Kind(), KIND_ARRAY);      // a null array comes back empty
  EXPECT_EQ(e[8].arr->length, 0);
  EXPECT_EQ(e[9].Kind(), KIND_UNSET);
  RValue_Free(&original);
  RValue_Free(&read);
}

TEST_F(ValueTextTest, WritingACycleFails) {
  RValue a = MakeArray({Number(1)});
  RValue_Assign(Array_GetElementForWrite(&a, 1), &a);
  ByteSink sink;
  EXPECT_FALSE(RValue_WriteToBuffer(&a, &sink));
  RValue_Free(&a);
}

TEST_F(ValueTextTest, MalformedInputFailsCleanly) {
  std::vector<uint8_t> good;
  {
    RValue v = MakeArray({String("abc"), Number(2)});
    ByteSink sink;
    RValue_WriteToBuffer(&v, &sink);
    good = sink.bytes;
    RValue_Free(&v);
  }
  std::vector<uint8_t> negativeCount;
  PutI32(negativeCount, KIND_ARRAY);
  PutI32(negativeCount, -1);
  std::vector<uint8_t> hugeCount;
  PutI32(hugeCount, KIND_ARRAY);
  PutI32(hugeCount, 0x7fffffff);
  PutI32(hugeCount, KIND_UNDEFINED);
  std::vector<uint8_t> unknownKind;
  PutI32(unknownKind, 99);
  std::vector<uint8_t> highBitsKind;
  PutI32(highBitsKind, 0x01000001);
  std::vector<uint8_t> unterminatedString;
  PutI32(unterminatedString, KIND_STRING);
  unterminatedString.push_back('a');
  std::vector<uint8_t> tooDeep;
  for (int i = 0; i <= RVALUE_SERIAL_MAX_DEPTH + 1; ++i) {
    PutI32(tooDeep, KIND_ARRAY);
    PutI32(tooDeep, 1);
  }
  PutI32(tooDeep, KIND_UNDEFINED);
  std::vector<uint8_t> truncated(good.begin(), good.end() - 3);

  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"negative count", negativeCount},
      {"count beyond the data", hugeCount},
      {"unknown kind", unknownKind},
      {"kind with high bits", highBitsKind},
      {"unterminated string", unterminatedString},
      {"nesting too deep", tooDeep},
      {"truncated element", truncated},
  };
  for (bool knowsSize : {true, false}) {
    for (const Case& c : cases) {
      ByteSource source(c.bytes, knowsSize);
      RValue v = String("held before");
      EXPECT_FALSE(RValue_ReadFromBuffer(&v, &source)) << c.label << (knowsSize ? "" : " (size unknown)");
      EXPECT_EQ(v.Kind(), KIND_UNDEFINED) << c.label;
      RValue_Free(&v);
    }
  }

  // Nesting right at the limit still reads.
  std::vector<uint8_t> deepest;
  for (int i = 0; i < RVALUE_SERIAL_MAX_DEPTH; ++i) {
    PutI32(deepest, KIND_ARRAY);
    PutI32(deepest, 1);
  }
  PutI32(deepest, KIND_UNDEFINED);
  ByteSource source(deepest, true);
  RValue v = Undefined();
  EXPECT_TRUE(RValue_ReadFromBuffer(&v, &source));
  RValue_Free(&v);
}

}  // namespace
