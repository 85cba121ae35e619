// Typed reads have an inline path for fixed-size values and a general one;
// whichever path a read takes, the value, the result code and the position
// afterwards must be the same.
#include <gtest/gtest.h>

#include <memory>

#include "runner/script/test_support.h"
#include "runner/stdlib/buffer/ibuffer.h"

namespace {

struct BufferReadPathsTest : ScriptRuntimeFixture {};

std::unique_ptr<IBuffer> Patterned(int32_t size, int32_t kind, int32_t alignment) {
  std::unique_ptr<IBuffer> b;
  if (kind == buffer_fast) {
    b = std::make_unique<Buffer_Fast>(size, kind, alignment);
  } else {
    b = std::make_unique<Buffer_Standard>(size, kind, alignment);
  }
  // Bytes that make every type's value distinct, with high bits set so that
  // sign extension shows.
  for (int32_t i = 0; i < size; ++i) b->m_pData[i] = static_cast<uint8_t>(0x9d * (i + 1) + 0x41);
  return b;
}

TEST_F(BufferReadPathsTest, ReadMatchesTheGeneralReadEverywhere) {
  const int32_t kinds[] = {buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer};
  const int32_t types[] = {-1, 0, buffer_u8, buffer_s8, buffer_u16, buffer_s16, buffer_u32, buffer_s32, buffer_f16,
                           buffer_f32, buffer_f64, buffer_bool, buffer_string, buffer_u64, buffer_text, 14};
  constexpr int32_t kSize = 11;  // no type's width divides it: the last value never fits exactly
  int inlineReads = 0;
  for (int32_t kind : kinds) {
    for (int32_t alignment : {1, 2, 8}) {
      for (int32_t type : types) {
        for (int32_t start = 0; start <= kSize + 1; ++start) {
          for (int32_t phase : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " alignment " << alignment << " type " << type
                                            << " start " << start << " phase " << phase);
            auto viaRead = Patterned(kSize, kind, alignment);
            auto viaGeneral = Patterned(kSize, kind, alignment);
            for (IBuffer* b : {viaRead.get(), viaGeneral.get()}) {
              b->m_position = start;
              b->m_alignPhase = kind == buffer_wrap ? phase : 0;
            }
            // Results that hold a string: both paths must release it (the
            // leak checker sees a miss).
            RValue a, g;
            RValue_InitString(&a, "old");
            RValue_InitString(&g, "old");
            a.flags = g.flags = 6;  // flags a read keeps or clears the same way on both paths
            const int32_t position = viaRead->m_position;
            RValue probe;
            RValue_InitString(&probe, "kept");
            if (viaRead->ReadFixedInline(type, &probe)) {
              ++inlineReads;
              viaRead->m_position = position;  // read again below through Read
            } else {
              EXPECT_EQ(probe.Kind(), uint32_t{KIND_STRING}) << "a refused inline read leaves the result";
              EXPECT_EQ(viaRead->m_position, position);
            }
            RValue_Free(&probe);

            const int32_t codeRead = viaRead->Read(type, &a);
            const int32_t codeGeneral = viaGeneral->ReadValue(type, &g);
            EXPECT_EQ(codeRead, codeGeneral);
            EXPECT_EQ(a.Kind(), g.Kind());
            EXPECT_EQ(a.flags, g.flags);
            if (a.Kind() == KIND_STRING) {
              EXPECT_STREQ(RValue_GetCString(&a), RValue_GetCString(&g));
            } else {
              EXPECT_EQ(a.v64, g.v64);
            }
            EXPECT_EQ(viaRead->m_position, viaGeneral->m_position);
            EXPECT_EQ(viaRead->m_alignPhase, viaGeneral->m_alignPhase);
            RValue_Free(&a);
            RValue_Free(&g);
          }
        }
      }
    }
  }
  // The inline path carries the common reads; without it the test compares
  // the general read with itself.
  EXPECT_GT(inlineReads, 300);
}

}  // namespace
