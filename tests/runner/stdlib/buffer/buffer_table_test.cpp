// The handle table behind every buffer: slot reuse, growth, reservation and
// the ways other code puts buffers into it and takes them out.
#include "runner/stdlib/buffer/buffer_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "runner/script/test_support.h"

namespace {

struct BufferTableTest : ScriptRuntimeFixture {
  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    Buffers_Reset();
  }
  void TearDown() override {
    Buffers_Reset();
    ScriptRuntimeFixture::TearDown();
  }
};

TEST_F(BufferTableTest, SlotsAreReusedLowestFirstAndTheTableDoubles) {
  EXPECT_EQ(Buffer_TableLength(), 0);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(Buffer_New(4, buffer_grow, 1), i);
  EXPECT_EQ(Buffer_TableLength(), 32);
  EXPECT_EQ(Buffer_New(4, buffer_grow, 1), 32);
  EXPECT_EQ(Buffer_TableLength(), 64);

  EXPECT_TRUE(Buffer_Destroy(20));
  EXPECT_TRUE(Buffer_Destroy(5));
  EXPECT_FALSE(Buffer_Destroy(5));
  EXPECT_EQ(Buffer_FromIndex(5), nullptr);
  int32_t highest = 0;
  int32_t length = 0;
  EXPECT_EQ(Buffer_CountLive(&highest, &length), 31);
  EXPECT_EQ(highest, 32);
  EXPECT_EQ(length, 64);
  EXPECT_EQ(Buffer_New(1, buffer_fixed, 1), 5);
  EXPECT_EQ(Buffer_New(1, buffer_fixed, 1), 20);

  Buffer_DestroyAll();
  EXPECT_EQ(Buffer_CountLive(&highest, &length), 0);
  EXPECT_EQ(highest, -1);
  EXPECT_EQ(length, 64);
  EXPECT_EQ(Buffer_New(1, buffer_fixed, 1), 0);
}

TEST_F(BufferTableTest, OutOfRangeAndReservedSlotsHoldNoBuffer) {
  EXPECT_EQ(Buffer_FromIndex(-1), nullptr);
  EXPECT_EQ(Buffer_FromIndex(0), nullptr);
  const int32_t reserved = Buffer_AllocSlot();
  EXPECT_EQ(Buffer_FromIndex(reserved), nullptr);
  EXPECT_FALSE(Buffer_Destroy(reserved));
  // A reserved slot is not handed out twice.
  EXPECT_EQ(Buffer_New(2, buffer_grow, 1), reserved + 1);
  auto* mine = new Buffer_Standard(8, buffer_wrap, 1);
  Buffer_SetSlot(reserved, mine);
  EXPECT_EQ(Buffer_FromIndex(reserved), mine);

  const int32_t dropped = Buffer_AllocSlot();
  Buffer_ReleaseSlot(dropped);
  EXPECT_EQ(Buffer_AllocSlot(), dropped);
}

TEST_F(BufferTableTest, NewMakesTheClassOfEachKind) {
  for (int32_t kind : {buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer}) {
    IBuffer* b = Buffer_FromIndex(Buffer_New(16, kind, 4));
    ASSERT_NE(b, nullptr) << kind;
    EXPECT_EQ(b->m_kind, kind);
    EXPECT_EQ(b->m_size, 16);
    EXPECT_EQ(dynamic_cast<Buffer_Fast*>(b) != nullptr, kind == buffer_fast);
  }
  const int32_t before = Buffer_TableLength();
  int32_t live = Buffer_CountLive(nullptr, nullptr);
  EXPECT_EQ(zqtest::ExpectScriptError([] { Buffer_New(16, 5, 1); }),
            "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
  EXPECT_EQ(Buffer_CountLive(nullptr, nullptr), live);
  EXPECT_EQ(Buffer_TableLength(), before);
}

TEST_F(BufferTableTest, CreateFromMemoryAdoptsOrCopies) {
  auto* block = static_cast<uint8_t*>(std::malloc(6));
  std::memcpy(block, "abcdef", 6);
  IBuffer* adopted = Buffer_FromIndex(Buffer_CreateFromMemory(block, 6, true, buffer_grow, 1));
  ASSERT_NE(adopted, nullptr);
  EXPECT_EQ(adopted->m_pData, block);
  EXPECT_EQ(adopted->m_usedSize, 6);
  EXPECT_EQ(adopted->m_position, 0);

  const uint8_t kept[3] = {7, 8, 9};
  IBuffer* copied =
      Buffer_FromIndex(Buffer_CreateFromMemory(const_cast<uint8_t*>(kept), 3, false, buffer_fast, 1));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied->m_pData, kept);
  EXPECT_EQ(std::memcmp(copied->m_pData, kept, 3), 0);
  EXPECT_EQ(copied->m_usedSize, 3);
  EXPECT_EQ(copied->m_position, 3);
}

TEST_F(BufferTableTest, WritesByHandle) {
  const int32_t b = Buffer_New(2, buffer_fixed, 1);
  RValue v = zqtest::Number(0x1234);
  EXPECT_EQ(Buffer_WriteValue(b, buffer_u16, &v), 0);
  EXPECT_EQ(Buffer_WriteValue(b, buffer_u16, &v), BUFFER_NO_ROOM);
  EXPECT_EQ(Buffer_FromIndex(b)->m_pData[0], 0x34);
  const uint8_t bytes[2] = {1, 2};
  const int32_t g = Buffer_New(0, buffer_grow, 1);
  EXPECT_EQ(Buffer_WriteBytesByIndex(g, bytes, 2), 0);
  EXPECT_EQ(Buffer_FromIndex(g)->m_usedSize, 2);

  EXPECT_EQ(zqtest::ExpectScriptError([&] { Buffer_WriteValue(9, buffer_u8, &v); }), "Illegal Buffer Index 9");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Buffer_WriteBytesByIndex(-4, bytes, 2); }),
            "Illegal Buffer Index -4");
  Error_State().errorsSuppressed = true;
  EXPECT_EQ(Buffer_WriteValue(9, buffer_u8, &v), -1);
  Error_State().errorsSuppressed = false;
}

// The in-place read must agree with the buffer's Read in value, kind and
// position wherever it takes a read, and leave everything else alone.
TEST_F(BufferTableTest, InPlaceReadsMatchReadAndDeclineTheRest) {
  const int32_t types[] = {buffer_u8,  buffer_s8,  buffer_u16, buffer_s16,  buffer_u32, buffer_s32,
                           buffer_f16, buffer_f32, buffer_f64, buffer_bool, buffer_u64};
  for (int32_t type : types) {
    const int32_t width = Buffer_TypeSize(type);
    IBuffer* b = Buffer_FromIndex(Buffer_New(2 * width, buffer_fixed, width));
    for (int32_t i = 0; i < 2 * width; ++i) b->m_pData[i] = static_cast<uint8_t>(0xF0 + i);  // sign bits set
    for (int32_t at : {0, width}) {
      RValue fast = zqtest::Number(0), slow = zqtest::Number(0);
      b->Seek(buffer_seek_start, at);
      ASSERT_TRUE(Buffer_ReadInPlace(b, type, &fast)) << type;
      const int32_t after = b->m_position;
      b->Seek(buffer_seek_start, at);
      b->Read(type, &slow);
      EXPECT_EQ(fast.Kind(), slow.Kind()) << type;
      EXPECT_EQ(fast.v64, slow.v64) << type;
      EXPECT_EQ(after, b->m_position) << type;
    }
  }

  struct Decline {
    int32_t kind, size, alignment, position, type;
  } cases[] = {
      {buffer_wrap, 8, 1, 0, buffer_u8},     // wraps
      {buffer_fast, 8, 1, 0, buffer_u8},     // its own Read
      {buffer_fixed, 8, 4, 1, buffer_u8},    // off the alignment grid
      {buffer_fixed, 8, 1, 6, buffer_u32},   // runs past the end
      {buffer_grow, 8, 1, 0, buffer_string}, // not a fixed-size type
      {buffer_fixed, 8, 1, 0, 99},
  };
  for (const Decline& c : cases) {
    IBuffer* b = Buffer_FromIndex(Buffer_New(c.size, c.kind, c.alignment));
    b->m_position = c.position;
    RValue r = zqtest::Number(5);
    EXPECT_FALSE(Buffer_ReadInPlace(b, c.type, &r)) << c.kind << "/" << c.type;
    EXPECT_EQ(b->m_position, c.position);
    EXPECT_EQ(r.val, 5);
  }
}

}  // namespace
