// The gpu_* built-ins as a game reaches them (the runner started on a data
// file, each built-in called by name): set/get round trips on the render
// state block, the messages of wrong counts and arrays, the state map and
// the state stack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics_runner_fixture.h"
#include "runner/graphics/render_state.h"

namespace {

using gfxtest::Array;
using gfxtest::Call;
using gfxtest::ErrorOf;
using gfxtest::Reals;

using Values = std::vector<double>;

// A result as numbers: the elements of an array, or the one number.
Values Numbers(const zq::Value& v) { return v.IsArray() ? Reals(v) : Values{v.Real()}; }

class GpuBuiltins : public gfxtest::RunnerStarted {};

struct Snapshot {
  uint32_t render[RS_COUNT];
  uint32_t sampler[kRenderStateSamplers][SS_COUNT];
  bool operator==(const Snapshot& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};
Snapshot Take() {
  Snapshot s{};
  for (int32_t id = 0; id < RS_COUNT; ++id) s.render[id] = RenderStates().GetRenderState(id);
  for (int32_t k = 0; k < kRenderStateSamplers; ++k) {
    for (int32_t st = 0; st < SS_COUNT; ++st) s.sampler[k][st] = RenderStates().GetSamplerState(k, st);
  }
  return s;
}

TEST_F(GpuBuiltins, SettersAndGettersRoundTrip) {
  struct Step {
    const char* set;
    std::vector<zq::Value> args;
    const char* get;
    std::vector<zq::Value> getArgs;
    Values want;
  };
  const Step steps[] = {
      {"gpu_set_blendmode", {1}, "gpu_get_blendmode", {}, {1}},
      {"gpu_set_blendmode", {1}, "gpu_get_blendmode_ext", {}, {5, 2}},
      {"gpu_set_blendmode", {3}, "gpu_get_blendmode_ext_sepalpha", {}, {1, 4, 1, 4}},
      {"gpu_set_blendmode", {7}, "gpu_get_blendmode", {}, {0}},
      {"gpu_set_blendmode", {7}, "gpu_get_blendmode_ext", {}, {5, 6}},
      {"gpu_set_blendmode_ext_sepalpha", {5, 6, 5, 2}, "gpu_get_blendmode", {}, {-1}},
      {"gpu_set_blendmode_ext_sepalpha", {Array({5, 6, 5, 2})}, "gpu_get_blendmode_destalpha", {}, {2}},
      {"gpu_set_blendmode_ext", {Array({1, 4, 99})}, "gpu_get_blendmode", {}, {3}},
      {"gpu_set_blendmode_ext", {5, 4}, "gpu_get_blendmode", {}, {2}},
      {"gpu_set_blendmode_ext", {5, 4}, "gpu_get_blendmode_srcalpha", {}, {5}},
      {"gpu_set_blendenable", {2}, "gpu_get_blendenable", {}, {1}},
      {"gpu_set_colourwriteenable", {true, false, true, false}, "gpu_get_colourwriteenable", {}, {1, 0, 1, 0}},
      {"gpu_set_colorwriteenable", {Array({0, 1, 0, 1})}, "gpu_get_colorwriteenable", {}, {0, 1, 0, 1}},
      {"gpu_set_fog", {true, 0x0000FF, 10, 300}, "gpu_get_fog", {}, {1, 4278190335.0, 10, 300}},
      // Fog off keeps the colour and range.
      {"gpu_set_fog", {Array({0, 0xFFFFFF, 1, 2})}, "gpu_get_fog", {}, {0, 4278190335.0, 10, 300}},
      {"gpu_set_ztestenable", {2}, "gpu_get_ztestenable", {}, {1}},
      {"gpu_set_zwriteenable", {false}, "gpu_get_zwriteenable", {}, {0}},
      {"gpu_set_zfunc", {3}, "gpu_get_zfunc", {}, {3}},
      {"gpu_set_cullmode", {2}, "gpu_get_cullmode", {}, {2}},
      {"gpu_set_alphatestenable", {true}, "gpu_get_alphatestenable", {}, {1}},
      {"gpu_set_alphatestref", {300}, "gpu_get_alphatestref", {}, {300}},
      {"gpu_set_texfilter", {false}, "gpu_get_texfilter", {}, {0}},
      {"gpu_set_tex_filter_ext", {3, true}, "gpu_get_texfilter_ext", {3}, {1}},
      {"gpu_set_tex_filter_ext", {3, true}, "gpu_get_tex_filter", {}, {0}},
      {"gpu_set_texrepeat", {true}, "gpu_get_texrepeat", {}, {1}},
      {"gpu_set_tex_repeat_ext", {6, false}, "gpu_get_tex_repeat_ext", {6}, {0}},
      {"gpu_set_tex_mip_bias_ext", {2, 1.5}, "gpu_get_tex_mip_bias_ext", {2}, {1.5}},
      {"gpu_set_tex_min_mip", {0.25}, "gpu_get_tex_min_mip_ext", {7}, {0.25}},
      {"gpu_set_tex_max_mip", {4}, "gpu_get_tex_max_mip", {}, {4}},
      {"gpu_set_tex_max_aniso_ext", {1, 8}, "gpu_get_tex_max_aniso_ext", {1}, {8}},
      {"gpu_set_tex_mip_enable", {2}, "gpu_get_tex_mip_enable", {}, {2}},
      {"gpu_set_tex_mip_filter_ext", {4, 2}, "gpu_get_tex_mip_filter_ext", {4}, {2}},
      // A stage outside 0..7 reads the initial result, without a message.
      {"gpu_set_tex_mip_bias", {1}, "gpu_get_tex_mip_bias_ext", {8}, {-1}},
      {"gpu_set_texfilter", {true}, "gpu_get_texfilter_ext", {-1}, {0}},
  };
  for (const Step& step : steps) {
    Call(step.set, step.args);
    EXPECT_EQ(Numbers(Call(step.get, step.getArgs)), step.want) << step.set << " then " << step.get;
  }
  EXPECT_EQ(console_, "");
  // What the table cannot show: the stored values behind the getters.
  EXPECT_EQ(RenderStates().GetRenderState(RS_ZTESTENABLE), 2u) << "an Int argument is stored unchanged";
  Call("gpu_set_zwriteenable", {2});
  EXPECT_EQ(RenderStates().GetRenderState(RS_ZWRITEENABLE), 1u) << "a Bool argument is stored as 1";
  EXPECT_EQ(RenderStates().GetRenderState(RS_COLORWRITEENABLE), 10u);
  Call("gpu_set_blendmode_ext_sepalpha", {5, 6, 5, 2});
  EXPECT_EQ(RenderStates().GetRenderState(RS_SEPALPHAENABLE), 1u);
  Call("gpu_set_blendmode", {0});
  EXPECT_EQ(RenderStates().GetRenderState(RS_SEPALPHAENABLE), 0u);
  for (int32_t s = 0; s < kRenderStateSamplers; ++s) {
    EXPECT_EQ(RenderStates().GetSamplerState(s, SS_ADDRESSV), s == 6 ? 1u : 0u) << "sampler " << s;
  }
}

TEST_F(GpuBuiltins, AnisotropyOutOfRangeOnlyPrintsItsLine) {
  Call("gpu_set_tex_max_aniso", {4});
  const Snapshot before = Take();
  Call("gpu_set_tex_max_aniso", {0});
  EXPECT_EQ(console_, "gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
  console_.clear();
  Call("gpu_set_tex_max_aniso_ext", {9, 4});
  EXPECT_EQ(console_, "") << "a bad stage is silent";
  Call("gpu_set_tex_max_aniso_ext", {9, 40});
  EXPECT_EQ(console_, "gpu_set_tex_max_aniso() - value must be between 1 and 16\n") << "the value is tested first";
  EXPECT_TRUE(Take() == before);
  EXPECT_EQ(Call("gpu_get_tex_max_aniso_ext", {7}).Real(), 4.0);
}

TEST_F(GpuBuiltins, MisuseReportsTheMessageAndChangesNothing) {
  struct Row {
    const char* name;
    std::vector<zq::Value> args;
    const char* message;
  };
  const Row rows[] = {
      {"gpu_get_alphatestenable", {1}, "gpu_get_alphatestenable() - shouldn't take any arguments"},
      {"gpu_get_blendmode", {1}, "gpu_get_blendmode() - shouldn't take any arguments"},
      {"gpu_get_colourwriteenable", {1}, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
      {"gpu_set_zwriteenable", {}, "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\false parameter)"},
      {"gpu_set_alphatestref", {1, 2},
       "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
      {"gpu_set_cullmode", {}, "gpu_set_cullmode() - should be passed a single parameter"},
      {"gpu_set_blendmode_ext", {1, 2, 3}, "gpu_set_blendmode_ext() - should be passed two parameters"},
      {"gpu_set_blendmode_ext", {Array({1})}, "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
      {"gpu_set_blendmode_ext", {5}, "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
      {"gpu_set_blendmode_ext_sepalpha", {Array({1, 2, 3, 4, 5})},
       "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)"},
      {"gpu_set_colourwriteenable", {Array({1, 1, 1})}, "gpu_set_colourwriteenable() - invalid array (must be 4 values)"},
      {"gpu_set_colorwriteenable", {1, 1}, "gpu_set_colourwriteenable() - should be passed four parameters"},
      {"gpu_set_fog", {1, 2}, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"},
      {"gpu_get_tex_max_aniso", {1}, "gpu_get_texmaxaniso() - shouldn't take any parameters"},
      {"gpu_get_tex_filter_ext", {}, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
      {"gpu_get_tex_min_mip_ext", {},
       "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
      {"gpu_set_tex_repeat_ext", {1}, "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
      {"gpu_set_tex_mip_bias", {}, "gpu_set_texmipbias() - should be passed a single parameter"},
      {"gpu_set_state", {}, "gpu_set_state() - wrong number of arguments - should take ds_map"},
      {"gpu_set_state", {9999}, "gpu_set_state() - ds_map index is invalid"},
  };
  const Snapshot before = Take();
  for (const Row& row : rows) EXPECT_EQ(ErrorOf(row.name, row.args), row.message) << row.name;
  EXPECT_TRUE(Take() == before);
}

TEST_F(GpuBuiltins, StateMapRoundTripsAndSetsNamedStatesOnly) {
  Call("gpu_set_fog", {true, 0x00FF00, 2.5, 64});
  Call("gpu_set_tex_mip_bias_ext", {3, -0.75});
  const Snapshot saved = Take();
  const zq::Value map = Call("gpu_get_state");
  EXPECT_EQ(Call("ds_map_size", {map}).Real(), 98.0);
  EXPECT_EQ(Call("ds_map_find_value", {map, zq::Value("fogstart")}).Real(), 2.5);
  EXPECT_EQ(Call("ds_map_find_value", {map, zq::Value("mipbias3")}).Real(), -0.75);
  EXPECT_EQ(Call("ds_map_find_value", {map, zq::Value("fogcolor")}).Real(), static_cast<double>(0xFF00FF00u));

  Call("gpu_set_blendmode", {1});
  Call("gpu_set_fog", {false, 0, 0, 0});
  Call("gpu_set_texrepeat", {false});
  Call("gpu_set_tex_mip_bias", {2});
  EXPECT_FALSE(Take() == saved);
  Call("gpu_set_state", {map});
  EXPECT_TRUE(Take() == saved) << "the unchanged map restores every state";

  // Only the named states change; a sampler key without a number is sampler 0.
  const zq::Value partial = Call("ds_map_create");
  Call("ds_map_add", {partial, zq::Value("maxaniso5"), 4});
  Call("ds_map_add", {partial, zq::Value("maxaniso"), 7});
  Call("ds_map_add", {partial, zq::Value("notastate"), 1});
  Call("gpu_set_state", {partial});
  for (int32_t s = 0; s < kRenderStateSamplers; ++s) {
    const uint32_t want = s == 5 ? 4u : (s == 0 ? 7u : saved.sampler[s][SS_MAXANISO]);
    EXPECT_EQ(RenderStates().GetSamplerState(s, SS_MAXANISO), want) << "sampler " << s;
  }
}

TEST_F(GpuBuiltins, PushAndPopRestoreStates) {
  Call("gpu_set_cullmode", {0});
  Call("gpu_push_state");
  Call("gpu_set_cullmode", {1});
  Call("gpu_set_blendmode", {1});
  Call("gpu_pop_state");
  EXPECT_EQ(Call("gpu_get_cullmode").Real(), 0.0);
  EXPECT_EQ(Call("gpu_get_blendmode").Real(), 0.0);
  Call("gpu_pop_state");
  EXPECT_EQ(console_, "Attempting to drop below bottom of GPU state stack\n");
}

}  // namespace
