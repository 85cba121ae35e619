// The containers' text form: exact bytes of the current version, reading of
// the older versions, and refusal of damaged or hostile texts.
#include <string>

#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds/ds_priority.h"
#include "runner/stdlib/ds/ds_stack_queue.h"
#include "runner/stdlib/ds/ds_text.h"
#include "runner/stdlib/stream/cstream.h"
#include "runner/stdlib/ds_test_support.h"

namespace {
using DsText = DsFixture;

// 1, "a", undefined as version 303.
const char kListHex[] =
    "2F010000"
    "03000000"
    "00000000000000000000F03F"
    "010000000100000061"
    "05000000";
// { "A": 1 } as version 403.
const char kMapHex[] =
    "93010000"
    "01000000"
    "010000000100000041"
    "00000000000000000000F03F";

TEST_F(DsText, ListWritesTheExactBytesAndReadsThemBack) {
  CDS_List list;
  Val one = Val::Num(1), a = Val::Str("a"), undef;
  list.Add(one.p());
  list.Add(a.p());
  list.Add(undef.p());
  char* text = nullptr;
  list.Write(&text);
  EXPECT_EQ(TakeText(text), kListHex);

  CDS_List back;
  ASSERT_TRUE(back.Read(kListHex, false));
  ASSERT_EQ(back.Size(), 3);
  EXPECT_EQ(back.GetItem(0)->kind, KIND_NUMBER);
  EXPECT_EQ(back.GetItem(0)->val, 1.0);
  EXPECT_EQ(TextOf(back.GetItem(1)), "a");
  EXPECT_EQ(back.GetItem(2)->kind, KIND_UNDEFINED);
  back.Write(&text);
  EXPECT_EQ(TakeText(text), kListHex);

  // Lower-case digits are read as well.
  std::string lower = kListHex;
  for (char& c : lower) c = static_cast<char>(tolower(c));
  CDS_List fromLower;
  ASSERT_TRUE(fromLower.Read(lower.c_str(), false));
  EXPECT_EQ(fromLower.Size(), 3);
}

TEST_F(DsText, MapColonTextAndStreamAgree) {
  CDS_Map colon;
  ASSERT_TRUE(colon.Read("1:41:3FF0000000000000"));
  Val key = Val::Str("A");
  DsPair* pair = colon.Find(key.p());
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->value.kind, KIND_NUMBER);
  EXPECT_EQ(pair->value.val, 1.0);
  char* text = nullptr;
  colon.Write(&text);
  EXPECT_EQ(TakeText(text), kMapHex);

  CDS_Map stream;
  ASSERT_TRUE(stream.Read(kMapHex));
  ASSERT_EQ(stream.Size(), 1);
  EXPECT_EQ(stream.Find(key.p())->value.val, 1.0);

  // Several entries, number keys and string values, all four flags.
  CDS_Map many;
  ASSERT_TRUE(many.Read("0:4000000000000000:4008000000000000,3:6B:76,2:3FF0000000000000:"));
  EXPECT_EQ(many.Size(), 3);
  Val two = Val::Num(2), k = Val::Str("k"), one = Val::Num(1);
  EXPECT_EQ(many.Find(two.p())->value.val, 3.0);
  EXPECT_EQ(TextOf(&many.Find(k.p())->value), "v");
  EXPECT_EQ(TextOf(&many.Find(one.p())->value), "");
}

TEST_F(DsText, MarksAreDroppedAndUnsupportedKindsStayAligned) {
  CDS_List list;
  Val marked = Val::Marked(5, DS_MARK_MAP), s, after = Val::Num(2);
  RValue_InitNewStruct(s.p());
  list.Add(marked.p());
  list.Add(s.p());
  list.Add(after.p());
  char* text = nullptr;
  list.Write(&text);
  const std::string hex = TakeText(text);
  EXPECT_EQ(hex,
            "2F010000"
            "03000000"
            "000000000000000000001440"
            "06000000"
            "000000000000000000000040");
  EXPECT_EQ(CountLines("Attempting to WriteValue for unsupported type 6\n"), 1);

  CDS_List back;
  ASSERT_TRUE(back.Read(hex.c_str(), false));
  ASSERT_EQ(back.Size(), 3);
  EXPECT_EQ(back.GetItem(0)->kind, KIND_NUMBER);  // no mark survives
  EXPECT_EQ(back.GetItem(1)->kind, KIND_UNDEFINED);
  EXPECT_EQ(back.GetItem(2)->val, 2.0);
  EXPECT_EQ(CountLines("Attempting to ReadValue for unsupported type 6\n"), 1);
}

TEST_F(DsText, GridWritesColumnByColumn) {
  // Cells hold their own x*10+y, so the order of the stream shows.
  CDS_Grid grid(2, 3);
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 3; ++y) {
      Val v = Val::I32(x * 10 + y);
      grid.SetCell(0, DS_GRID_SET, x, y, v.p());
    }
  char* text = nullptr;
  grid.Write(&text);
  const std::string hex = TakeText(text);
  std::string expected = "5B020000" "02000000" "03000000";
  for (int v : {0, 1, 2, 10, 11, 12}) {
    char cell[32];
    snprintf(cell, sizeof cell, "07000000%02X000000", v);
    expected += cell;
  }
  EXPECT_EQ(hex, expected);

  CDS_Grid back(0, 0);
  ASSERT_TRUE(back.Read(hex.c_str(), false));
  ASSERT_EQ(back.width, 2);
  ASSERT_EQ(back.height, 3);
  EXPECT_EQ(back.Cell(1, 2)->v32, 12);
  EXPECT_EQ(back.Cell(0, 1)->v32, 1);
}

TEST_F(DsText, QueueStackAndPriorityRoundTrip) {
  CDS_Queue queue;
  for (int i = 1; i <= 3; ++i) {
    Val v = Val::Num(i);
    queue.Enqueue(v.p());
  }
  Val out;
  ASSERT_TRUE(queue.Dequeue(out.p()));
  char* text = nullptr;
  queue.Write(&text);
  const std::string qhex = TakeText(text);
  CDS_Queue qback;
  ASSERT_TRUE(qback.Read(qhex.c_str(), false));
  EXPECT_EQ(qback.Size(), 2);
  ASSERT_TRUE(qback.Dequeue(out.p()));
  EXPECT_EQ(out.v.val, 2.0);
  ASSERT_TRUE(qback.Dequeue(out.p()));
  EXPECT_EQ(out.v.val, 3.0);
  EXPECT_FALSE(qback.Dequeue(out.p()));

  CDS_Stack stack;
  Val a = Val::Str("bottom"), b = Val::I32(-7);
  stack.Push(a.p());
  stack.Push(b.p());
  stack.Write(&text);
  CDS_Stack sback;
  ASSERT_TRUE(sback.Read(TakeText(text).c_str(), false));
  ASSERT_TRUE(sback.Pop(out.p()));
  EXPECT_EQ(out.v.kind, KIND_INT32);
  EXPECT_EQ(out.v.v32, -7);
  ASSERT_TRUE(sback.Pop(out.p()));
  EXPECT_EQ(TextOf(out.p()), "bottom");

  CDS_Priority prio;
  Val x = Val::Str("x"), y = Val::Str("y"), p1 = Val::Num(1), p9 = Val::Num(9);
  prio.Add(x.p(), p1.p());
  prio.Add(y.p(), p9.p());
  prio.Write(&text);
  CDS_Priority pback;
  ASSERT_TRUE(pback.Read(TakeText(text).c_str(), false));
  EXPECT_EQ(TextOf(pback.FindMax()), "y");
  EXPECT_EQ(TextOf(pback.FindMin()), "x");
}

TEST_F(DsText, NestedArraysRoundTrip) {
  // [ [1, "s"], 0 ]
  Val arr;
  Array_GetElementForWrite(arr.p(), 1);
  RValue* inner = Array_GetElementForWrite(arr.p(), 0);
  RValue* e0 = Array_GetElementForWrite(inner, 0);
  RValue_AssignReal(e0, 1);
  RValue* e1 = Array_GetElementForWrite(inner, 1);
  RValue_AssignString(e1, "s");
  CDS_List list;
  list.Add(arr.p());
  char* text = nullptr;
  list.Write(&text);
  const std::string hex = TakeText(text);
  CDS_List back;
  ASSERT_TRUE(back.Read(hex.c_str(), false));
  const RValue* got = back.GetItem(0);
  ASSERT_EQ(got->kind, KIND_ARRAY);
  ASSERT_EQ(got->arr->length, 2);
  const RValue& row = got->arr->elements[0];
  ASSERT_EQ(row.kind, KIND_ARRAY);
  ASSERT_EQ(row.arr->length, 2);
  EXPECT_EQ(row.arr->elements[0].val, 1.0);
  EXPECT_EQ(TextOf(&row.arr->elements[1]), "s");
  back.Write(&text);
  EXPECT_EQ(TakeText(text), hex);

  // An array holding itself twice is written once, its inner uses empty.
  Val self;
  RValue* first = Array_GetElementForWrite(self.p(), 1);
  RValue_Assign(first, self.p());
  RValue_Assign(Array_GetElementForWrite(self.p(), 0), self.p());
  CDS_List cyclic;
  cyclic.Add(self.p());
  cyclic.Write(&text);
  EXPECT_EQ(TakeText(text), "2F010000" "01000000" "02000000" "02000000" "0200000000000000" "0200000000000000");
}

TEST_F(DsText, OlderVersionsAndLegacyMode) {
  // 302: a one-row array is a plain array; two rows give an array of rows.
  CDS_List v302;
  ASSERT_TRUE(v302.Read("2E010000" "02000000"
                        "02000000" "01000000" "01000000" "00000000000000000000F03F"
                        "02000000" "02000000" "00000000" "01000000" "00000000000000000000F03F",
                        false));
  ASSERT_EQ(v302.Size(), 2);
  EXPECT_EQ(v302.GetItem(0)->arr->length, 1);
  EXPECT_EQ(v302.GetItem(0)->arr->elements[0].val, 1.0);
  ASSERT_EQ(v302.GetItem(1)->arr->length, 2);
  EXPECT_EQ(v302.GetItem(1)->arr->elements[0].arr->length, 0);
  EXPECT_EQ(v302.GetItem(1)->arr->elements[1].arr->length, 1);

  // 301: one row is still an array of rows; other kinds carry no payload.
  CDS_List v301;
  ASSERT_TRUE(v301.Read("2D010000" "02000000"
                        "02000000" "01000000" "01000000" "00000000000000000000F03F"
                        "07000000",
                        false));
  ASSERT_EQ(v301.Size(), 2);
  ASSERT_EQ(v301.GetItem(0)->arr->length, 1);
  EXPECT_EQ(v301.GetItem(0)->arr->elements[0].arr->elements[0].val, 1.0);
  EXPECT_EQ(v301.GetItem(1)->kind, KIND_INT32);
  EXPECT_EQ(v301.GetItem(1)->v32, 0);

  // Legacy: whatever the kind, a double and a text follow; the text is kept.
  CDS_Stack legacy;
  ASSERT_TRUE(legacy.Read("67000000" "01000000" "00000000" "0000000000000000" "02000000" "6869", true));
  Val out;
  ASSERT_TRUE(legacy.Pop(out.p()));
  EXPECT_EQ(TextOf(out.p()), "hi");
}

std::string NestedArrays(int depth) {
  std::string hex = "2F010000" "01000000";
  for (int i = 0; i < depth; ++i) hex += "02000000" "01000000";
  hex += "05000000";
  return hex;
}

TEST_F(DsText, DamagedTextsAreRefusedAndTheListKept) {
  const std::string deep = NestedArrays(100000);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"short version", "2F01"},
      {"other container's version", "67000000" "00000000"},
      {"version 304", "30010000" "00000000"},
      {"missing count", "2F010000"},
      {"count beyond the data", "2F010000" "02000000" "05000000"},
      {"huge count", "2F010000" "FFFFFF7F" "05000000"},
      {"negative count", "2F010000" "FFFFFFFF"},
      {"cut double", "2F010000" "01000000" "00000000" "0000F03F"},
      {"string longer than the data", "2F010000" "01000000" "01000000" "FFFFFF7F" "6161"},
      {"negative string length", "2F010000" "01000000" "01000000" "FEFFFFFF" "6161"},
      {"huge array count", "2F010000" "01000000" "02000000" "FFFFFF7F"},
      {"bad hex cuts the stream", "2F010000" "01000000" "0000ZZ00000000000000F03F"},
      {"odd digit at the end", "2F010000" "01000000" "0500000"},
      {"arrays nested without end", deep},
  };
  for (const auto& c : cases) {
    CDS_List list;
    Val keep = Val::Str("kept");
    list.Add(keep.p());
    EXPECT_FALSE(list.Read(c.text.c_str(), false)) << c.what;
    ASSERT_EQ(list.Size(), 1) << c.what;
    EXPECT_EQ(TextOf(list.GetItem(0)), "kept") << c.what;
  }
  CDS_List list;
  EXPECT_FALSE(list.Read(nullptr, false));
}

TEST_F(DsText, DamagedTextsOfTheOtherContainers) {
  CDS_Queue queue;
  Val one = Val::Num(1);
  queue.Enqueue(one.p());
  // head after tail, tail beyond capacity, huge capacity
  for (const char* text : {"CB000000" "00000000" "01000000" "01000000" "05000000",
                           "CB000000" "02000000" "00000000" "01000000" "05000000",
                           "CB000000" "00000000" "00000000" "FFFFFF7F"}) {
    EXPECT_FALSE(queue.Read(text, false)) << text;
    EXPECT_EQ(queue.Size(), 1) << text;
  }

  CDS_Grid grid(1, 1);
  EXPECT_FALSE(grid.Read("5B020000" "FFFFFF7F" "FFFFFF7F" "05000000", false));
  EXPECT_FALSE(grid.Read("5B020000" "02000000", false));
  EXPECT_EQ(grid.width, 1);
  EXPECT_EQ(grid.height, 1);

  CDS_Priority prio;
  EXPECT_FALSE(prio.Read("F7010000" "FFFFFF3F", false));
  EXPECT_EQ(prio.Size(), 0);

  // Maps are cleared first and stay empty when the text is refused.
  const char* badMaps[] = {
      "9301",                                     // short
      "93010000" "FFFFFF7F",                      // huge pair count
      "93010000" "01000000" "05000000",           // key without value
      "1:4:3FF0000000000000",                     // odd hex string
      "1:41:3ff0000000000000",                    // lower case in colon text
      "4:41:3FF0000000000000",                    // no such flag
      "1:41:3FF00000000000000",                   // 17 digits
      "1:41",                                     // no value
      "1:41:3FF0000000000000:00",                 // a third field
      "0::3FF0000000000000",                      // empty number
      "x",                                        // too short
  };
  for (const char* text : badMaps) {
    CDS_Map map;
    Val k = Val::Str("k");
    map.Add(k.p(), one.p());
    EXPECT_FALSE(map.Read(text)) << text;
    EXPECT_EQ(map.Size(), 0) << text;
  }
}

TEST_F(DsText, StreamPrimitives) {
  CStream s(0);
  s.WriteInt32(-2);
  s.WriteDouble(0.5);
  s.WriteInt64(0x0102030405060708LL);
  s.WriteString("hey");
  s.WriteString(nullptr);
  char* hex = s.ToHex();
  EXPECT_EQ(std::string(hex), "FEFFFFFF" "000000000000E03F" "0807060504030201" "03000000" "686579" "00000000");
  CStream r(0);
  r.FromHex(hex);
  MemoryManager::Free(hex);
  EXPECT_EQ(r.ReadInt32(), -2);
  EXPECT_EQ(r.ReadDouble(), 0.5);
  EXPECT_EQ(r.ReadInt64(), 0x0102030405060708LL);
  char* text = r.ReadString();
  EXPECT_STREQ(text, "hey");
  MemoryManager::Free(text);
  EXPECT_EQ(r.ReadString(), nullptr);
  EXPECT_FALSE(r.overrun);
  EXPECT_EQ(r.ReadInt32(), 0);  // past the end
  EXPECT_TRUE(r.overrun);
  CStream empty(0);
  EXPECT_EQ(empty.ToHex(), nullptr);
}
}  // namespace
