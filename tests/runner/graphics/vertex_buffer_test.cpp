// Script vertex buffers as a game reaches them (the runner started on a
// written data file, the vertex_* and buffer_* built-ins called by name):
// writing against the format, the state machine of end, freeze and submit,
// the batch split of large buffers, byte-buffer copies and release mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics_runner_fixture.h"
#include "runner/graphics/vertex_buffer.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/graphics/vertex_format.h"
#include "runner/world/run/fatal.h"

namespace {

using gfxtest::Call;
using gfxtest::ErrorOf;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

class VertexBuffers : public gfxtest::RunnerStarted {
 protected:
  void TearDown() override {
    Runner_SetReleaseMode(true);
    gfxtest::RunnerStarted::TearDown();
  }

  int32_t Format(const std::vector<const char*>& adders) {
    Call("vertex_format_begin");
    for (const char* name : adders) Call(name);
    return static_cast<int32_t>(Call("vertex_format_end").Real());
  }
  int32_t PosColourUv() {
    return Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"});
  }
  int32_t NewBuffer() { return static_cast<int32_t>(Call("vertex_create_buffer").Real()); }
  // A buffer of n 2D position + colour vertices, ended.
  int32_t PositionColourBuffer(int32_t format, int32_t n) {
    const int32_t vb = NewBuffer();
    Call("vertex_begin", {vb, format});
    for (int32_t i = 0; i < n; ++i) {
      Call("vertex_position", {vb, i, i + 0.5});
      Call("vertex_colour", {vb, 0x123456, 1.0});
    }
    Call("vertex_end", {vb});
    return vb;
  }
  template <typename T>
  T At(int32_t vb, uint32_t offset) {
    T v{};
    const VertexBuffer* b = VertexBuffer_Get(vb);
    EXPECT_TRUE(b && b->data && offset + sizeof(T) <= b->capacity);
    if (b && b->data && offset + sizeof(T) <= b->capacity) std::memcpy(&v, b->data + offset, sizeof(T));
    return v;
  }
};

TEST_F(VertexBuffers, WritersFillWholeVerticesAtTheFormatsOffsets) {
  const int32_t fmt = PosColourUv();
  const int32_t vb = NewBuffer();
  Call("vertex_begin", {vb, fmt});
  // Out of order: the colour before the position warns once and still lands
  // at offset 8.
  Call("vertex_colour", {vb, 0x0000FF, 0.5});
  EXPECT_EQ(Call("vertex_get_number", {vb}).Real(), 0.0);
  Call("vertex_position", {vb, 3.5, -2});
  Call("vertex_texcoord", {vb, 0.25, 0.75});
  EXPECT_EQ(Call("vertex_get_number", {vb}).Real(), 1.0);
  EXPECT_NE(console_.find("warning - vertex_colour - vertex buffer is being filled out of order"), std::string::npos);
  EXPECT_EQ(console_.find("out of order", console_.find("out of order") + 1), std::string::npos) << console_;
  EXPECT_EQ(At<float>(vb, 0), 3.5f);
  EXPECT_EQ(At<float>(vb, 4), -2.0f);
  EXPECT_EQ(At<uint32_t>(vb, 8), 0x7F0000FFu);
  EXPECT_EQ(At<float>(vb, 16), 0.75f);

  Call("vertex_position", {vb, 1, 1});
  struct Case {
    const char* name;
    std::vector<zq::Value> args;
    const char* message;
  };
  const Case bad[] = {
      {"vertex_position", {vb, 2, 2}, "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
      {"vertex_colour", {vb + 1, 1, 1}, "VERTEX BUILDER: Illegal vertex buffer specified."},
      {"vertex_float3", {vb, 1, 2, 3}, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
      {"vertex_normal", {vb, 1, 2, 3}, "Vertex format does not contain selected type."},
      {"vertex_colour", {vb, 1}, "VERTEX BUILDER: Illegal argument count"},
      {"vertex_end", {vb}, "Must finish writing vertex before end."},
  };
  for (const Case& c : bad) EXPECT_TRUE(Contains(ErrorOf(c.name, c.args), c.message)) << c.message;
  // Still open after the refused end; the vertex completes (vertex_float2
  // takes the one float2 not yet written, the texcoord) and ends.
  Call("vertex_argb", {vb, static_cast<double>(0x80FF0000u)});
  Call("vertex_float2", {vb, 0, 0});
  Call("vertex_end", {vb});
  EXPECT_EQ(Call("vertex_get_number", {vb}).Real(), 2.0);
  EXPECT_EQ(At<uint32_t>(vb, 28), 0x80FF0000u);
  EXPECT_TRUE(Contains(ErrorOf("vertex_position", {vb, 0, 0}), "Must use vertex_begin() before writing to buffer"));
}

TEST_F(VertexBuffers, ColourAlphaIsTruncatedAndClamped) {
  const int32_t fmt = Format({"vertex_format_add_colour"});
  const int32_t vb = NewBuffer();
  Call("vertex_begin", {vb, fmt});
  const struct {
    double alpha;
    uint32_t byte;
  } cases[] = {{1.5, 255}, {-0.2, 0}, {0.999, 254}, {1.0, 255}, {0.0, 0}};
  for (const auto& c : cases) Call("vertex_colour", {vb, 0xABCDEF, c.alpha});
  Call("vertex_end", {vb});
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(At<uint32_t>(vb, static_cast<uint32_t>(i * 4)), (cases[i].byte << 24) | 0xABCDEFu) << cases[i].alpha;
}

TEST_F(VertexBuffers, EndFreezeAndSubmitFollowTheBuffersState) {
  const int32_t fmt = Format({"vertex_format_add_position", "vertex_format_add_colour"});
  const int32_t vb = PositionColourBuffer(fmt, 3);
  // A second end forgets the contents format.
  Call("vertex_end", {vb});
  EXPECT_TRUE(Contains(ErrorOf("vertex_submit", {vb, PR_TRIANGLELIST, -1}),
                       "vertex_submit: Must finish with vertex_end() before submitting."));

  const int32_t good = PositionColourBuffer(fmt, 3);
  zqtest::ExpectNoScriptError([&] { Call("vertex_submit", {good, PR_TRIANGLEFAN, -1}); });
  Call("vertex_begin", {good, fmt});
  EXPECT_TRUE(Contains(ErrorOf("vertex_freeze", {good}), "vertex_freeze: must end the vertex builder first"));
  Call("vertex_end", {good});
  EXPECT_EQ(Call("vertex_freeze", {good}).Real(), -1.0);  // no vertices: no GPU buffer
  EXPECT_EQ(Call("vertex_get_buffer_size", {good}).Real(), 32768.0);

  const int32_t frozen = PositionColourBuffer(fmt, 3);
  EXPECT_EQ(Call("vertex_freeze", {frozen}).Real(), 0.0);
  EXPECT_EQ(VertexBuffer_Get(frozen)->data, nullptr);
  EXPECT_EQ(Call("vertex_get_number", {frozen}).Real(), 3.0);
  EXPECT_EQ(Call("vertex_get_buffer_size", {frozen}).Real(), 32768.0);
  struct Case {
    const char* name;
    std::vector<zq::Value> args;
    const char* message;
  };
  const Case bad[] = {
      {"vertex_submit", {frozen, PR_TRIANGLEFAN, -1}, "vertex_submit: Primitive type error."},
      {"vertex_submit", {good, 7, -1}, "vertex_submit: Primitive type error."},
      {"vertex_submit", {good, 0, -1}, "vertex_submit: Primitive type error."},
      {"vertex_submit", {999, 4, -1}, "vertex_submit: Illegal vertex buffer specified."},
      {"vertex_submit", {good, 4}, "vertex_submit: Illegal argument count"},
      {"vertex_freeze", {frozen}, "vertex_freeze: Illegal vertex buffer specified."},
      {"vertex_begin", {frozen, fmt}, "Illegal vertex buffer specified"},
      {"vertex_begin", {good, fmt + 1000}, "Illegal vertex format specified"},
      {"vertex_position", {frozen, 1, 1}, "VERTEX BUILDER: Illegal vertex buffer specified."},
      {"vertex_get_number", {-1}, "vertex_get_number: specified vertex buffer doesn't exists"},
      {"vertex_get_buffer_size", {999}, "Vertex Buffer index is out of range"},
      {"vertex_delete_buffer", {999}, "vertex_delete_buffer: Invalid vertex buffer specified"},
      {"vertex_create_buffer", {1}, "vertex_create_buffer: Illegal argument count"},
  };
  for (const Case& c : bad) EXPECT_TRUE(Contains(ErrorOf(c.name, c.args), c.message)) << c.name << ": " << c.message;
  zqtest::ExpectNoScriptError([&] { Call("vertex_submit", {frozen, PR_TRIANGLELIST, -1}); });

  // Delete answers -1 and frees the slot for the next buffer.
  EXPECT_EQ(Call("vertex_delete_buffer", {frozen}).Real(), -1.0);
  EXPECT_EQ(VertexBuffer_Get(frozen), nullptr);
  EXPECT_EQ(NewBuffer(), frozen);
  EXPECT_EQ(Call("vertex_get_buffer_size", {static_cast<int32_t>(Call("vertex_create_buffer_ext", {10}).Real())}).Real(),
            256.0);
}

TEST_F(VertexBuffers, WithoutAShaderTheFormatNeedsPositionAndColour) {
  const int32_t fmt = Format({"vertex_format_add_position", "vertex_format_add_texcoord"});
  const int32_t vb = NewBuffer();
  Call("vertex_begin", {vb, fmt});
  Call("vertex_position", {vb, 0, 0});
  Call("vertex_texcoord", {vb, 0, 0});
  Call("vertex_end", {vb});
  EXPECT_TRUE(Contains(ErrorOf("vertex_submit", {vb, PR_POINTLIST, -1}),
                       "vertex format not supported by fixed function emulation (at a minimum you need position and "
                       "colour)"));
  // A format deleted after the buffer ended cannot be drawn.
  Call("vertex_format_delete", {fmt});
  EXPECT_TRUE(Contains(ErrorOf("vertex_submit", {vb, PR_POINTLIST, -1}), "vertex_submit: vertex format invalid"));
}

TEST_F(VertexBuffers, LargeListsSplitAtTheBatchLimitAndStripsDoNot) {
  // 24-byte vertices: 0x90000 / 24 = 24576, cut to 16384, then to a whole
  // number of triangles: 16383 + 3617.
  Call("vertex_format_begin");
  Call("vertex_format_add_position_3d");
  Call("vertex_format_add_colour");
  Call("vertex_format_add_texcoord");
  const int32_t fmt24 = static_cast<int32_t>(Call("vertex_format_end").Real());
  ASSERT_EQ(VertexFormat_Find(fmt24)->stride, 24u);
  const int32_t vb = NewBuffer();
  Runner_SetReleaseMode(false);  // the fast writers fill it quickly
  Call("vertex_begin", {vb, fmt24});
  for (int32_t i = 0; i < 20000; ++i) {
    Vertex_Position3D(vb, 1, 2, 0);
    Vertex_Colour(vb, 0xFFFFFF, 1.0f);
    Call("vertex_texcoord", {vb, 0, 0});
  }
  Call("vertex_end", {vb});
  Runner_SetReleaseMode(true);
  ASSERT_EQ(Call("vertex_get_number", {vb}).Real(), 20000.0);

  VertexBuilder_Flush();
  const uint64_t before = VertexBuilder_Stats().allocations;
  Call("vertex_submit", {vb, PR_TRIANGLELIST, -1});
  EXPECT_EQ(VertexBuilder_Stats().allocations - before, 2u);
  EXPECT_EQ(VertexBuilder_BatchCount(), 20000);  // 16383 + 3617 continue one batch
  VertexBuilder_Flush();

  console_.clear();
  Call("vertex_submit", {vb, PR_TRIANGLESTRIP, -1});
  EXPECT_EQ(VertexBuilder_Stats().allocations - before, 2u);
  EXPECT_NE(console_.find("vertex_submit()::size exceeds maximum allowable size\n"), std::string::npos);

  // Points split at 16384 exactly.
  Call("vertex_submit", {vb, PR_POINTLIST, -1});
  EXPECT_EQ(VertexBuilder_Stats().allocations - before, 4u);
}

TEST_F(VertexBuffers, ByteBuffersConvertBothWays) {
  Call("vertex_format_begin");
  Call("vertex_format_add_position_3d");
  Call("vertex_format_add_colour");
  Call("vertex_format_add_custom", {int{VT_FLOAT2}, int{VU_TEXCOORD}});
  const int32_t fmt24 = static_cast<int32_t>(Call("vertex_format_end").Real());
  const int32_t bytes = static_cast<int32_t>(Call("buffer_create", {128, 1, 1}).Real());
  for (int32_t i = 0; i < 25; ++i) Call("buffer_write", {bytes, 5 /* u32 */, i + 1});  // 100 used bytes
  const int32_t vb = static_cast<int32_t>(Call("vertex_create_buffer_from_buffer", {bytes, fmt24}).Real());
  ASSERT_GE(vb, 0);
  const VertexBuffer* b = VertexBuffer_Get(vb);
  EXPECT_EQ(b->vertexCount, 4);
  EXPECT_EQ(b->length, 100u);
  EXPECT_EQ(b->capacity, 256u);
  EXPECT_EQ(b->contentsFormat, fmt24);
  EXPECT_EQ(At<uint32_t>(vb, 96), 25u);

  // _ext reads from the offset; what the byte buffer cannot supply is zero.
  const int32_t ext = static_cast<int32_t>(Call("vertex_create_buffer_from_buffer_ext", {bytes, fmt24, 120, 1}).Real());
  ASSERT_GE(ext, 0);
  EXPECT_EQ(VertexBuffer_Get(ext)->capacity, 24u);
  EXPECT_EQ(At<uint32_t>(ext, 4), 0u);
  EXPECT_TRUE(Contains(ErrorOf("vertex_create_buffer_from_buffer_ext", {bytes, fmt24, 0, -5}), "could not create"));

  // Back to bytes: vertices 1..3 of the buffer.
  const int32_t back = static_cast<int32_t>(Call("buffer_create_from_vertex_buffer_ext", {vb, 1, 1, 1, 10}).Real());
  ASSERT_GE(back, 0);
  EXPECT_EQ(Call("buffer_get_size", {back}).Real(), 72.0);
  EXPECT_EQ(Call("buffer_peek", {back, 0, 5}).Real(), 7.0);  // the 7th word of the source
  const int32_t dest = static_cast<int32_t>(Call("buffer_create", {8, 1, 1}).Real());
  Call("buffer_copy_from_vertex_buffer", {vb, 3, 1, dest, 4});
  EXPECT_EQ(Call("buffer_get_size", {dest}).Real(), 28.0);  // grown
  EXPECT_EQ(Call("buffer_peek", {dest, 4, 5}).Real(), 19.0);

  struct Case {
    const char* name;
    std::vector<zq::Value> args;
    const char* message;
  };
  const Case bad[] = {
      {"buffer_create_from_vertex_buffer", {999, 1, 1}, "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."},
      {"buffer_create_from_vertex_buffer", {vb, 1, 0}, "buffer_create_from_vertex_buffer: Illegal alignment size"},
      {"buffer_create_from_vertex_buffer", {NewBuffer(), 1, 1}, "Can't create buffer from empty vertex buffer."},
      {"buffer_create_from_vertex_buffer_ext", {vb, 1, 1, 4, 1}, "Specified start vertex out of range."},
      {"buffer_create_from_vertex_buffer_ext", {vb, 1, 1, 0, 0}, "Specified number of verts invalid."},
      {"buffer_copy_from_vertex_buffer", {vb, 0, 1, 999, 0}, "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
      {"vertex_create_buffer_from_buffer", {999, fmt24}, "vertex_create_buffer_from_buffer: specified buffer doesn't exists"},
      {"vertex_create_buffer_from_buffer", {bytes, 5}, "specified vertex format doesn't exist"},
  };
  for (const Case& c : bad) EXPECT_TRUE(Contains(ErrorOf(c.name, c.args), c.message)) << c.message;
  Call("vertex_freeze", {vb});
  EXPECT_TRUE(Contains(ErrorOf("buffer_create_from_vertex_buffer", {vb, 1, 1}), "Can't create buffer from frozen vertex buffer."));
}

TEST_F(VertexBuffers, ReleaseModeSwapsInTheFastWritersAndBack) {
  const int32_t fmt = Format({"vertex_format_add_position", "vertex_format_add_colour"});
  const int32_t vb = NewBuffer();
  Runner_SetReleaseMode(false);
  Call("vertex_begin", {vb, fmt});
  // The fast writers only append: no order or count checks.
  Call("vertex_colour", {vb, 0x00FF00, 1});
  Call("vertex_position", {vb, 5, 6});
  EXPECT_EQ(Call("vertex_get_number", {vb}).Real(), 1.0);
  EXPECT_EQ(At<uint32_t>(vb, 0), 0xFF00FF00u);
  EXPECT_EQ(At<float>(vb, 4), 5.0f);
  Call("vertex_end", {vb});
  // Nothing is written to a buffer that is not open or is frozen.
  Call("vertex_position", {vb, 1, 1});
  Call("vertex_float4", {vb, 1, 2, 3, 4});
  EXPECT_EQ(VertexBuffer_Get(vb)->length, 12u);
  EXPECT_EQ(Call("vertex_freeze", {vb}).Real(), 0.0);
  Call("vertex_position", {vb, 1, 1});
  Call("vertex_submit", {vb, PR_TRIANGLEFAN, -1});
  EXPECT_EQ(Call("vertex_freeze", {vb}).Real(), -1.0);

  Runner_SetReleaseMode(true);
  EXPECT_TRUE(Contains(ErrorOf("vertex_position", {vb, 1, 1}), "VERTEX BUILDER: Illegal vertex buffer specified."));
}

TEST_F(VertexBuffers, WritersOfADeletedFormatWriteNothing) {
  const int32_t fmt = Format({"vertex_format_add_position", "vertex_format_add_colour"});
  const int32_t vb = NewBuffer();
  Call("vertex_begin", {vb, fmt});
  Call("vertex_format_delete", {fmt});
  EXPECT_TRUE(Contains(ErrorOf("vertex_position", {vb, 1, 1}), "VERTEX BUILDER: vertex format invalid\n\n"));
  Vertex_Position(vb, 1, 1);
  EXPECT_EQ(VertexBuffer_Get(vb)->length, 0u);
}

}  // namespace
