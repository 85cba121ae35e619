// Script vertex formats as a game reaches them (the runner started on a
// written data file, the vertex_format_* built-ins called by name): element
// layout, semantic indices, ids, the builder's misuse messages and deletion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics_runner_fixture.h"
#include "runner/graphics/vertex_format.h"

namespace {

using gfxtest::Call;
using gfxtest::ErrorOf;

class VertexFormats : public gfxtest::RunnerStarted {
 protected:
  // Begins, runs the adders by name, ends; the new format.
  const VertexFormat* Build(const std::vector<const char*>& adders) {
    Call("vertex_format_begin");
    for (const char* name : adders) Call(name);
    const int32_t id = static_cast<int32_t>(Call("vertex_format_end").Real());
    const VertexFormat* f = VertexFormat_Find(id);
    EXPECT_NE(f, nullptr);
    return f;
  }
};

TEST_F(VertexFormats, ElementsGetOffsetsStrideAndMasks) {
  struct Case {
    const char* what;
    std::vector<const char*> adders;
    std::vector<uint32_t> offsets;
    uint32_t stride, elementMask, usageMask;
  };
  const Case cases[] = {
      {"2D position, colour, texcoord",
       {"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"},
       {0, 8, 12}, 20, 7, 0x16},
      {"3D position, normal, colour, texcoord (aliases)",
       {"vertex_format_add_position_3d", "vertex_format_add_normal", "vertex_format_add_color",
        "vertex_format_add_textcoord"},
       {0, 12, 24, 28}, 36, 15, 0x1E},
      {"empty", {}, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VertexFormat* f = Build(c.adders);
    if (!f) continue;
    std::vector<uint32_t> offsets;
    for (const VertexElement& e : f->elements) offsets.push_back(e.offset);
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(f->stride, c.stride);
    EXPECT_EQ(f->elementMask, c.elementMask);
    EXPECT_EQ(f->usageMask, c.usageMask);
    EXPECT_EQ(f->descs.size(), c.offsets.size());
  }
}

TEST_F(VertexFormats, BlendUsagesCountOnAsTexcoordsAndIdsIncrease) {
  Call("vertex_format_begin");
  Call("vertex_format_add_position");
  Call("vertex_format_add_texcoord");
  Call("vertex_format_add_texcoord");
  Call("vertex_format_add_custom", {int{VT_FLOAT4}, int{VU_BLENDWEIGHT}});
  Call("vertex_format_add_custom", {int{VT_UBYTE4}, int{VU_BLENDINDICES}});
  const int32_t first = static_cast<int32_t>(Call("vertex_format_end").Real());
  EXPECT_EQ(first & 0xFF000000, 0x1000000);
  const VertexFormat* f = VertexFormat_Find(first);
  ASSERT_NE(f, nullptr);
  std::vector<uint32_t> indices, usages;
  for (const VertexElementDesc& d : f->descs) {
    indices.push_back(d.semanticIndex);
    usages.push_back(d.usage);
  }
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 1, 2, 3}));
  EXPECT_EQ(usages, (std::vector<uint32_t>{VU_POSITION, VU_TEXCOORD, VU_TEXCOORD, VU_TEXCOORD, VU_TEXCOORD}));
  const std::vector<gpu::InputElement> layout = VertexFormat_InputElements(*f);
  ASSERT_EQ(layout.size(), 5u);
  EXPECT_STREQ(layout[4].semantic, "TEXCOORD");
  EXPECT_EQ(layout[4].format, gpu::Format::RGBA8Uint);
  EXPECT_EQ(layout[4].offset, 40u);

  Call("vertex_format_begin");
  Call("vertex_format_add_colour");
  EXPECT_EQ(Call("vertex_format_end").Real(), first + 1.0);
}

TEST_F(VertexFormats, MisuseReportsAndLeavesTheBuilderAsItWas) {
  // With no format under construction.
  struct Case {
    const char* name;
    std::vector<zq::Value> args;
    const char* message;
  };
  const Case idle[] = {
      {"vertex_format_end", {}, "vertex_format_end(): Can't end format, you haven't started one yet."},
      {"vertex_format_add_position", {}, "vertex_format_add_position(): haven't started a new format."},
      {"vertex_format_add_color", {}, "vertex_format_add_colour(): haven't started a new format."},
      {"vertex_format_add_texcoord", {}, "vertex_format_add_textcoord(): haven't started a new format."},
      {"vertex_format_add_custom", {7, 99}, "vertex_format_add_custom(): illegal types"},
      {"vertex_format_add_custom", {1, 15}, "vertex_format_add_custom(): illegal usage"},
      {"vertex_format_add_custom", {1, 1}, "vertex_format_add_custom(): haven't started a new format."},
      {"vertex_format_begin", {1}, "vertex_format_begin(): Illegal argument count"},
  };
  for (const Case& c : idle) EXPECT_NE(ErrorOf(c.name, c.args).find(c.message), std::string::npos) << c.message;
  EXPECT_EQ(VertexFormat_Count(), 0);

  Call("vertex_format_begin");
  EXPECT_NE(ErrorOf("vertex_format_begin").find("Can't start a new format, still creating another one."),
            std::string::npos);
  for (int i = 0; i < 32; ++i) Call("vertex_format_add_position");
  EXPECT_NE(ErrorOf("vertex_format_add_position").find("vertex_format_add_position(): Too many elements"),
            std::string::npos);
  // The custom adder has no limit: the 33rd element has no bit.
  Call("vertex_format_add_custom", {int{VT_FLOAT1}, int{VU_FOG}});
  const VertexFormat* f = VertexFormat_Find(static_cast<int32_t>(Call("vertex_format_end").Real()));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->elementCount, 33);
  EXPECT_EQ(f->elements.back().bit, 0u);
  EXPECT_EQ(f->elementMask, 0xFFFFFFFFu);
  EXPECT_EQ(f->stride, 32u * 8 + 4);
}

TEST_F(VertexFormats, DeleteForgetsTheFormatAndIgnoresUnknownIds) {
  const VertexFormat* f = Build({"vertex_format_add_position", "vertex_format_add_colour"});
  ASSERT_NE(f, nullptr);
  const int32_t id = f->id;
  // The same bucket (id + 128) holds another format that stays.
  for (int i = 0; i < 128; ++i) Build({"vertex_format_add_colour"});
  const int32_t neighbour = id + 128;
  ASSERT_NE(VertexFormat_Find(neighbour), nullptr);
  zqtest::ExpectNoScriptError([&] { Call("vertex_format_delete", {id + 100000}); });
  Call("vertex_format_delete", {id});
  EXPECT_EQ(VertexFormat_Find(id), nullptr);
  EXPECT_NE(VertexFormat_Find(neighbour), nullptr);
  EXPECT_EQ(VertexFormat_Count(), 128);
}

}  // namespace
