// Arrays (growth, bounds, copy-on-write under the array owner), string
// records, value copy/assign ownership and the temporary arena.
#include <cstring>
#include <string>

#include "runner/core/memory.h"
#include "test_support.h"

using namespace zqtest;

namespace {

struct ArrayTest : ScriptRuntimeFixture {
  // Two stand-in selves whose addresses serve as owner tokens.
  int selfA = 0;
  int selfB = 0;
  int64_t ownerA() const { return ArrayOwner_Of(&selfA); }
  int64_t ownerB() const { return ArrayOwner_Of(&selfB); }

  static void Write(RValue* array, int32_t index, double d) {
    RValue_AssignReal(Array_GetElementForWrite(array, index), d);
  }
  static double Read(RValue* array, int32_t index) { return Array_GetElementForRead(array, index)->val; }
};

TEST_F(ArrayTest, WritingPastTheEndGrowsWithZeros) {
  ArrayOwner_Set(ownerA());
  RValue a = Number(4);  // not an array yet: becomes one
  Write(&a, 5, 1);
  ASSERT_EQ(a.Kind(), KIND_ARRAY);
  EXPECT_EQ(a.arr->length, 6);
  EXPECT_EQ(a.arr->refs, 1);
  EXPECT_EQ(a.arr->owner, ownerA());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a.arr->elements[i].Kind(), KIND_NUMBER);
    EXPECT_EQ(a.arr->elements[i].val, 0.0);
  }
  EXPECT_EQ(Read(&a, 5), 1.0);
  RValue_Free(&a);
}

TEST_F(ArrayTest, CopyOnWriteUnderAnotherOwner) {
  ArrayOwner_Set(ownerA());
  RValue a = Undefined();
  Write(&a, 0, 1);
  Write(&a, 1, 2);
  RValue b = Undefined();
  RValue_Assign(&b, &a);
  ASSERT_EQ(a.arr, b.arr);
  EXPECT_EQ(a.arr->refs, 2);

  // The owner writes through b: one array, both see it.
  Write(&b, 0, 5);
  EXPECT_EQ(a.arr, b.arr);
  EXPECT_EQ(Read(&a, 0), 5.0);

  // Another owner writes through b: b gets its own copy, a is unchanged.
  ArrayOwner_Set(ownerB());
  Write(&b, 0, 9);
  ASSERT_NE(a.arr, b.arr);
  EXPECT_EQ(Read(&a, 0), 5.0);
  EXPECT_EQ(Read(&b, 0), 9.0);
  EXPECT_EQ(Read(&b, 1), 2.0);
  EXPECT_EQ(a.arr->refs, 1);
  EXPECT_EQ(b.arr->refs, 1);
  EXPECT_EQ(b.arr->owner, ownerB());

  // A count of 1 is written in place even by a non-owner.
  RefDynamicArrayOfRValue* before = a.arr;
  Write(&a, 1, 7);
  EXPECT_EQ(a.arr, before);
  EXPECT_EQ(Read(&a, 1), 7.0);
  RValue_Free(&a);
  RValue_Free(&b);
}

TEST_F(ArrayTest, CopyOnWriteSwitchedOffSharesTheArray) {
  ArrayOwner_Set(ownerA());
  RValue a = Undefined();
  Write(&a, 0, 1);
  RValue b = Undefined();
  RValue_InitCopy(&b, &a);
  Array_SetCopyOnWrite(false);
  ArrayOwner_Set(ownerB());
  Write(&b, 0, 3);
  EXPECT_EQ(a.arr, b.arr);
  EXPECT_EQ(Read(&a, 0), 3.0);
  RValue_Free(&a);
  RValue_Free(&b);
}

TEST_F(ArrayTest, StringElementsSurviveTheCloneAndAreReleased) {
  ArrayOwner_Set(ownerA());
  RValue a = Undefined();
  RValue_AssignString(Array_GetElementForWrite(&a, 0), "kept");
  RValue b = Undefined();
  RValue_Assign(&b, &a);
  ArrayOwner_Set(ownerB());
  RValue_AssignString(Array_GetElementForWrite(&b, 0), "changed");
  EXPECT_STREQ(RValue_GetCString(Array_GetElementForRead(&a, 0)), "kept");
  EXPECT_STREQ(RValue_GetCString(Array_GetElementForRead(&b, 0)), "changed");
  EXPECT_EQ(a.arr->elements[0].str->refs, 1);
  RValue_Free(&a);
  RValue_Free(&b);
  // The collector frees both arrays at tear-down; leak checking covers the
  // strings they hold.
}

TEST_F(ArrayTest, ErrorsOnReadAndWrite) {
  RValue a = Undefined();
  for (int i = 0; i < 3; ++i) Write(&a, i, i);
  EXPECT_EQ(ExpectScriptError([&] { Array_GetElementForRead(&a, 3); }),
            "index out of bounds request 3 maximum size is 3");
  EXPECT_EQ(ExpectScriptError([&] { Array_GetElementForRead(&a, -1); }),
            "index out of bounds request -1 maximum size is 3");
  EXPECT_EQ(ExpectScriptError([&] { Array_GetElementForWrite(&a, -1); }), "Array index must be positive");
  EXPECT_EQ(a.arr->length, 3);
  // The one index whose length does not fit an int32 is refused, not wrapped.
  EXPECT_EQ(ExpectScriptError([&] { Array_GetElementForWrite(&a, INT32_MAX); }),
            "Memory allocation failed: Attempting to allocate 34359738368 bytes");
  EXPECT_EQ(a.arr->length, 3);

  RValue n = Number(1);
  EXPECT_EQ(ExpectScriptError([&] { Array_GetElementForRead(&n, 0); }),
            "trying to index variable that is not an array");

  a.arr->arrayFlags |= ARRAY_FLAG_IMMUTABLE;
  EXPECT_EQ(ExpectScriptError([&] { Array_GetElementForWrite(&a, 0); }), "Unable to write to immutable array");
  EXPECT_EQ(Read(&a, 0), 0.0);

  RValue unset = Unset();
  EXPECT_EQ(ExpectScriptError([&] { Array_ElementOrNull(&unset, 0); }), "ARRAY argument is unset");
  EXPECT_EQ(Array_ElementOrNull(&n, 0), nullptr);
  EXPECT_EQ(Array_ElementOrNull(&a, 3), nullptr);
  EXPECT_EQ(Array_ElementOrNull(&a, -1), nullptr);
  EXPECT_EQ(Array_ElementOrNull(&a, 2), &a.arr->elements[2]);
  RValue_Free(&a);
}

TEST_F(ArrayTest, RefusedWritesAreDiscardedWhenReportsReturn) {
  Error_State().errorsSuppressed = true;
  RValue a = Undefined();
  Write(&a, 0, 1);
  a.arr->arrayFlags |= ARRAY_FLAG_IMMUTABLE;
  RValue_AssignString(Array_GetElementForWrite(&a, 0), "ignored");
  RValue_AssignString(Array_GetElementForWrite(&a, -4), "ignored");
  EXPECT_EQ(a.arr->length, 1);
  EXPECT_EQ(Read(&a, 0), 1.0);
  EXPECT_EQ(Array_GetElementForRead(&a, 9)->Kind(), KIND_UNDEFINED);
  EXPECT_TRUE(Error_State().errorWhileSuppressed);
  RValue_Free(&a);
}

TEST_F(ArrayTest, WriteElementBeginPushesTheArrayAsWriteTarget) {
  RValue a = Undefined();
  RValue* element = Array_WriteElementBegin(&a, 2);
  EXPECT_EQ(GC_TopTarget(), a.arr);
  RValue_AssignInt(element, 4);
  GC_PopTargets(1);
  EXPECT_EQ(GC_TopTarget(), nullptr);
  EXPECT_EQ(Read(&a, 2), 4.0);
  RValue_Free(&a);
}

TEST_F(ArrayTest, CloneCopiesARangeAndTakesOverAReference) {
  RValue a = Undefined();
  for (int i = 0; i < 4; ++i) Write(&a, i, 10 + i);
  RValue_Assign(&a, &a);  // same value: no change to the count
  Array_AddRef(a.arr);
  ASSERT_EQ(a.arr->refs, 2);
  RefDynamicArrayOfRValue* clone = Array_Clone(a.arr, ownerB(), 1, 5);
  EXPECT_EQ(a.arr->refs, 1);
  EXPECT_EQ(clone->refs, 1);
  EXPECT_EQ(clone->owner, ownerB());
  ASSERT_EQ(clone->length, 5);
  EXPECT_EQ(clone->elements[0].val, 11.0);
  EXPECT_EQ(clone->elements[2].val, 13.0);
  EXPECT_EQ(clone->elements[3].val, 0.0);  // beyond the source
  EXPECT_EQ(Array_Clone(nullptr, 0, 0, 1), nullptr);

  RefDynamicArrayOfRValue* whole = Array_Clone(clone, 0, 0, 0x7FFFFFFF);
  EXPECT_EQ(whole->length, 5);
  RValue_Free(&a);
}

TEST_F(ArrayTest, ResizeReleasesDroppedElements) {
  RValue a = Undefined();
  RValue_AssignString(Array_GetElementForWrite(&a, 3), "dropped");
  Array_Resize(a.arr, 1);
  EXPECT_EQ(a.arr->length, 1);
  Array_Resize(a.arr, 0);
  EXPECT_EQ(a.arr->elements, nullptr);
  Array_Resize(a.arr, 2);
  EXPECT_EQ(a.arr->elements[1].Kind(), KIND_NUMBER);
  RValue_Free(&a);
}

TEST_F(ArrayTest, CopiesGiveAnUnownedArrayTheCurrentOwner) {
  RValue a = Undefined();
  a.arr = Array_Create();
  a.kind = KIND_ARRAY;
  EXPECT_EQ(a.arr->owner, 0);
  ArrayOwner_Set(ownerA());
  RValue b = Undefined();
  RValue_InitCopy(&b, &a);
  EXPECT_EQ(a.arr->owner, ownerA());
  EXPECT_EQ(a.arr->refs, 2);
  EXPECT_EQ(a.arr->objectKind, OBJECT_KIND_ARRAY);
  EXPECT_GE(a.arr->gcIndex, 0);  // registered with the collector
  RValue_Free(&b);
  EXPECT_EQ(b.Kind(), KIND_UNDEFINED);
  RValue_Free(&b);  // a second release of the same value does nothing
  EXPECT_EQ(a.arr->refs, 1);
  RValue_Free(&a);

  int64_t saved = ArrayOwner_Save();
  ArrayOwner_Set(ownerB());
  ArrayOwner_Restore(saved);
  EXPECT_EQ(ArrayOwner_Get(), ownerA());
}

// --- Strings ---------------------------------------------------------------------

TEST_F(ArrayTest, ConstantStringsAreNeverFreedConcatenationsAre) {
  // A constant text in writable storage: were the runtime to free it or
  // write to it, the sanitizer or the comparison below would notice.
  static char constantText[] = "constant";
  RValue c = Undefined();
  RValue_InitConstString(&c, constantText);
  EXPECT_TRUE(c.str->IsConstant());
  EXPECT_EQ(c.str->length & 0x7fffffff, 8);
  for (int round = 0; round < 3; ++round) {
    RValue copy = Undefined();
    RValue_InitCopy(&copy, &c);
    EXPECT_EQ(c.str->refs, 2);
    RValue_Free(&copy);
  }
  RValue_Free(&c);  // the record goes, the text stays
  EXPECT_STREQ(constantText, "constant");

  RValue a = String("con");
  RValue b = Undefined();
  RValue_InitConstString(&b, "cat");
  RValue joined = Undefined();
  RValue_AddCopy(&joined, &a, &b);
  EXPECT_STREQ(RValue_GetCString(&joined), "concat");
  EXPECT_FALSE(joined.str->IsConstant());
  EXPECT_EQ(joined.str->length, 6);
  RValue_Free(&joined);  // freed with its last reference (leak checking)
  RValue_Free(&a);
  RValue_Free(&b);

  RValue empty = Undefined();
  RValue_InitConstString(&empty, nullptr);
  EXPECT_EQ(empty.str->length, 0);
  EXPECT_EQ(empty.str->text, nullptr);
  RValue_Free(&empty);
}

TEST_F(ArrayTest, StringAssignmentAndSharing) {
  RValue s = String("self");
  RValue_AssignString(&s, RValue_GetCString(&s));  // its own text
  EXPECT_STREQ(RValue_GetCString(&s), "self");

  RValue t = Number(1);
  RValue_SetStringShared(&t, s.str);
  EXPECT_EQ(t.str, s.str);
  EXPECT_EQ(s.str->refs, 2);
  RValue_Assign(&t, &s);  // the same record: must not be freed on the way
  EXPECT_EQ(s.str->refs, 2);
  RValue_AssignNoCheck(&t, &t);
  EXPECT_STREQ(RValue_GetCString(&t), "self");
  RValue_Free(&t);
  EXPECT_EQ(s.str->refs, 1);

  RValue nullText = Undefined();
  RValue_InitString(&nullText, nullptr);
  EXPECT_EQ(nullText.str->text, nullptr);
  EXPECT_EQ(RValue_GetCString(&nullText), nullptr);  // a record without text
  RValue_Free(&nullText);
  RValue_Free(&s);
}

TEST_F(ArrayTest, TextRoutines) {
  EXPECT_EQ(String_Duplicate(nullptr), nullptr);
  EXPECT_EQ(String_Concat(nullptr, nullptr), nullptr);
  char* onlyB = String_Concat(nullptr, "b");
  EXPECT_STREQ(onlyB, "b");
  char* both = String_Concat("a", "b");
  EXPECT_STREQ(both, "ab");
  MemoryManager::Free(onlyB);
  MemoryManager::Free(both);
  EXPECT_STREQ(EmptyString(), "");
  EXPECT_EQ(Text_LengthBounded("abc", 10), 3u);
  const char unterminated[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ(Text_LengthBounded(unterminated, 4), 4u);
}

// --- Temporary arena -------------------------------------------------------------

TEST_F(ArrayTest, TempArenaHandsOutAlignedZeroedBlocksUntilReset) {
  TempArena_Reset();
  auto* first = static_cast<unsigned char*>(TempArena_Alloc(10));
  auto* second = static_cast<unsigned char*>(TempArena_Alloc(24));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 16, 0u);
  EXPECT_GE(second - first, 10);
  std::memset(first, 0xab, 10);
  // A block larger than anything the arena holds comes from a new chunk.
  const size_t big = 1 << 20;
  auto* large = static_cast<unsigned char*>(TempArena_Alloc(big));
  large[big - 1] = 1;
  TempArena_Reset();
  auto* again = static_cast<unsigned char*>(TempArena_Alloc(10));
  EXPECT_EQ(again[0], 0);  // blocks start zeroed even when memory is reused
  // After growth the base chunk holds the large size without a new chunk.
  auto* grown = static_cast<unsigned char*>(TempArena_Alloc(big));
  EXPECT_EQ(grown, again + 16);
  TempArena_Reset();
}

}  // namespace
