// Effect descriptions from their JSON texts, the description map's growth
// and replacement, default descriptions by name, and the FEDS chunk as the
// writer lays it out and the reader takes it back (with damaged lists).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "runner/core/console.h"
#include "runner/graphics/effects.h"
#include "runner/script/error.h"
#include "runner/world/datafile/data_cursor.h"

namespace {

EffectInfo Parse(const char* text) {
  EffectInfo info;
  EffectInfo_ParseDescription(&info, text);
  return info;
}

TEST(EffectDescription, HeadFieldsAndTypes) {
  struct Case {
    const char* text;
    const char* name;
    int32_t type;
    const char* target;
  } cases[] = {
      {R"({"name":"blur","displayname":"Blur","type":"filter"})", "blur", EFFECT_TYPE_FILTER, "blur_shader"},
      {R"({"name":"wave","type":"effect"})", "wave", EFFECT_TYPE_SCRIPT, "wave"},
      {R"({"name":"odd","type":"Filter"})", "odd", EFFECT_TYPE_NONE, "odd_shader"},  // case-sensitive
      {R"({"name":"bare"})", "bare", EFFECT_TYPE_NONE, "bare_shader"},
      {R"({"type":"filter"})", "", EFFECT_TYPE_FILTER, "_shader"},  // no name: still well formed
      {R"([1, 2])", "", EFFECT_TYPE_NONE, ""},                       // not an object: empty
  };
  for (const Case& c : cases) {
    const EffectInfo info = Parse(c.text);
    EXPECT_EQ(info.name, c.name) << c.text;
    EXPECT_EQ(info.type, c.type) << c.text;
    EXPECT_EQ(info.targetName, c.target) << c.text;
  }
  EXPECT_EQ(Parse(R"({"name":"blur","displayname":"Blur"})").displayName, "Blur");
}

TEST(EffectDescription, TextThatDoesNotParseReportsAndStaysEmpty) {
  static std::string shown;
  shown.clear();
  Error_Hooks().showDialog = [](const char* text, bool) {
    shown += text;
    return 0;
  };
  EffectInfo info;
  info.name = "left over";
  EffectInfo_ParseDescription(&info, "{\"name\": ");
  Error_Hooks().showDialog = nullptr;
  Error_ResetState();
  EXPECT_NE(shown.find("JSON parse error"), std::string::npos) << shown;
  EXPECT_EQ(info.type, EFFECT_TYPE_NONE);
  EXPECT_TRUE(info.name.empty());
  EXPECT_TRUE(info.parameters.empty());
}

TEST(EffectDescription, ParametersWithDefaultsBoundsAndOptions) {
  const EffectInfo info = Parse(R"({"name":"fx","type":"filter","parameters":[
      {"name":"tint","type":"float","elements":4,"defaults":[0.5,0.25,1,0.75],"min":[0,0,0,0],"max":1},
      {"name":"strength","type":"float","elements":1,"default":2.5,"min":0,"max":10},
      "not an object",
      {"name":"steps","type":"int","elements":1,"arraysize":3,"defaults":[4,5]},
      {"name":"on","type":"bool","elements":1,"default":true},
      {"name":"tex","type":"sampler","elements":1,"default":"sprNoise","options":"repeat|filter"},
      {"name":"clamped","type":"sampler","elements":1,"options":"nearest"},
      {"name":"what","type":"vec9","elements":2}
  ]})");
  ASSERT_EQ(info.parameters.size(), 7u);  // the string element is skipped

  const EffectParameterInfo& tint = info.parameters[0];
  EXPECT_EQ(tint.type, EFFECT_PARAM_FLOAT);
  EXPECT_EQ(tint.Count(), 4);
  EXPECT_EQ(tint.defaults.floats, (std::vector<float>{0.5f, 0.25f, 1.0f, 0.75f}));
  EXPECT_EQ(tint.min.floats, (std::vector<float>{0, 0, 0, 0}));
  // A scalar max of a 4-element parameter is not a one-value block.
  EXPECT_FALSE(tint.max.present);

  const EffectParameterInfo& strength = info.parameters[1];
  EXPECT_EQ(strength.defaults.floats, std::vector<float>{2.5f});
  EXPECT_EQ(strength.max.floats, std::vector<float>{10.0f});

  const EffectParameterInfo& steps = info.parameters[2];
  EXPECT_EQ(steps.type, EFFECT_PARAM_INT);
  EXPECT_EQ(steps.Count(), 3);
  EXPECT_EQ(steps.defaults.ints, (std::vector<int32_t>{4, 5, 0}));  // the rest stays zero

  EXPECT_EQ(info.parameters[3].type, EFFECT_PARAM_BOOL);
  EXPECT_EQ(info.parameters[3].defaults.ints, std::vector<int32_t>{1});

  const EffectParameterInfo& tex = info.parameters[4];
  EXPECT_EQ(tex.type, EFFECT_PARAM_SAMPLER);
  EXPECT_EQ(tex.defaults.texts, std::vector<std::string>{"sprNoise"});
  EXPECT_TRUE(tex.repeat);
  EXPECT_TRUE(tex.filter);
  EXPECT_FALSE(info.parameters[5].repeat);
  EXPECT_FALSE(info.parameters[5].filter);
  EXPECT_FALSE(info.parameters[5].defaults.present);

  EXPECT_EQ(info.parameters[6].type, EFFECT_PARAM_NONE);
  EXPECT_EQ(info.FindParameter("strength"), &info.parameters[1]);
  EXPECT_EQ(info.FindParameter("nothing"), nullptr);
}

TEST(EffectDescription, MalformedParameterIsNamedOnTheConsole) {
  static std::string console;
  console.clear();
  Console_Settings().textHook = [](const char* text) { console += text; };
  Parse(R"({"name":"glow","parameters":[3]})");
  Console_Settings().textHook = nullptr;
  EXPECT_NE(console.find("Malformed parameter in filter/effect glow\n"), std::string::npos) << console;
}

TEST(EffectDescription, HostileCountsDoNotAllocateWithoutBound) {
  const EffectInfo info =
      Parse(R"({"name":"big","parameters":[{"name":"p","type":"float","elements":65536,"arraysize":65536,"defaults":[1]}]})");
  ASSERT_EQ(info.parameters.size(), 1u);
  EXPECT_LE(info.parameters[0].Count(), 1 << 20);
  EXPECT_EQ(info.parameters[0].defaults.floats.size(), static_cast<size_t>(info.parameters[0].Count()));
}

std::unique_ptr<EffectInfo> Named(const std::string& name) {
  auto info = std::make_unique<EffectInfo>();
  info->name = name;
  return info;
}

TEST(EffectDescriptionMap, GrowsOnTheInsertAfterSeventySevenAndKeepsEveryEntry) {
  EffectDescriptionMap map;
  EXPECT_EQ(map.Capacity(), 128);
  for (int i = 0; i < 77; ++i) map.Insert(("fx" + std::to_string(i)).c_str(), Named("fx" + std::to_string(i)));
  EXPECT_EQ(map.Count(), 77);
  EXPECT_EQ(map.Capacity(), 128);
  map.Insert("fx77", Named("fx77"));
  EXPECT_EQ(map.Capacity(), 256);
  for (int i = 0; i < 300; ++i) {
    const std::string key = "fx" + std::to_string(i);
    if (i >= 78) map.Insert(key.c_str(), Named(key));
  }
  EXPECT_EQ(map.Count(), 300);
  for (int i = 0; i < 300; ++i) {
    const std::string key = "fx" + std::to_string(i);
    const EffectInfo* found = map.Find(key.c_str());
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(found->name, key);
  }
  EXPECT_EQ(map.Find("fx300"), nullptr);
  EXPECT_EQ(map.Find("FX1"), nullptr);  // whole, case-sensitive texts
}

TEST(EffectDescriptionMap, InsertingAnExistingKeyReplacesWithoutCounting) {
  EffectDescriptionMap map;
  const EffectInfo* first = map.Insert("blur", Named("first"));
  map.Insert("glow", Named("glow"));
  const EffectInfo* second = map.Insert("blur", Named("second"));
  EXPECT_EQ(map.Count(), 2);
  EXPECT_EQ(map.Find("blur"), second);
  EXPECT_EQ(map.Find("blur")->name, "second");
  // The replaced description stays readable for fx structs made from it.
  EXPECT_EQ(first->name, "first");
}

TEST(EffectsManagerDescriptions, DefaultsByNamePrefix) {
  EffectsManager manager;
  struct Case {
    const char* name;
    int32_t type;
    const char* target;
  } cases[] = {
      {"effect_ripple", EFFECT_TYPE_SCRIPT, "effect_ripple"},
      {"_effect_layer", EFFECT_TYPE_SCRIPT, "_effect_layer"},
      {"_filter_layer", EFFECT_TYPE_FILTER, "_filter_layer_shader"},
      {"sepia", EFFECT_TYPE_FILTER, "sepia_shader"},
  };
  for (const Case& c : cases) {
    const EffectInfo* info = manager.GetEffectInfo(c.name);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->type, c.type) << c.name;
    EXPECT_EQ(info->targetName, c.target) << c.name;
    EXPECT_EQ(info->displayName, c.name);
    EXPECT_TRUE(info->parameters.empty());
    EXPECT_EQ(manager.GetEffectInfo(c.name), info) << "made once";
  }
  EXPECT_EQ(manager.Descriptions().Count(), 4);
  EXPECT_EQ(manager.CreateInstance(nullptr), nullptr);
}

// The FEDS chunk of a written file, found by its tag.
struct WrittenChunk {
  std::vector<uint8_t> image;
  uint32_t offset = 0, length = 0;
};
WrittenChunk WriteFeds(const std::vector<zqdata::EffectDescriptionDef>& effects) {
  zqdata::DataFile file;
  file.header.gameName = "fx";
  file.effects = effects;
  WrittenChunk out;
  std::string error;
  EXPECT_TRUE(file.Write(&out.image, &error)) << error;
  for (uint32_t at = 8; at + 8 <= out.image.size();) {
    uint32_t length = 0;
    std::memcpy(&length, &out.image[at + 4], 4);
    if (std::memcmp(&out.image[at], "FEDS", 4) == 0) {
      out.offset = at + 8;
      out.length = length;
      break;
    }
    at += 8 + length;
  }
  EXPECT_NE(out.offset, 0u) << "no FEDS chunk";
  return out;
}

TEST(EffectsChunk, WrittenDescriptionsReadBack) {
  const WrittenChunk chunk = WriteFeds({
      {"blur", R"({"name":"blur","type":"filter","parameters":[{"name":"radius","type":"float","elements":1,"default":3}]})"},
      {"wobble", R"({"name":"wobble","type":"effect"})"},
  });
  EffectsManager manager;
  ASSERT_TRUE(manager.LoadFromChunk(DataCursor(chunk.image.data(), uint32_t(chunk.image.size())), chunk.offset,
                                    chunk.length));
  EXPECT_EQ(manager.Descriptions().Count(), 2);
  const EffectInfo* blur = manager.Descriptions().Find("blur");
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(blur->type, EFFECT_TYPE_FILTER);
  ASSERT_EQ(blur->parameters.size(), 1u);
  EXPECT_EQ(blur->parameters[0].defaults.floats, std::vector<float>{3.0f});
  ASSERT_NE(manager.Descriptions().Find("wobble"), nullptr);
  EXPECT_EQ(manager.Descriptions().Find("wobble")->type, EFFECT_TYPE_SCRIPT);
}

TEST(EffectsChunk, DamagedListsAreRefusedAndDamagedEntriesSkipped) {
  WrittenChunk chunk = WriteFeds({{"a", R"({"name":"a"})"}, {"b", R"({"name":"b"})"}});
  const DataCursor image(chunk.image.data(), uint32_t(chunk.image.size()));
  EffectsManager manager;
  // A count past the chunk's end.
  std::vector<uint8_t> bad = chunk.image;
  const uint32_t huge = 0x40000000u;
  std::memcpy(&bad[chunk.offset + 4], &huge, 4);
  EXPECT_FALSE(manager.LoadFromChunk(DataCursor(bad.data(), uint32_t(bad.size())), chunk.offset, chunk.length));
  // A chunk shorter than its head.
  EXPECT_FALSE(manager.LoadFromChunk(image, chunk.offset, 4));
  EXPECT_EQ(manager.Descriptions().Count(), 0);
  // Entry 0 pointing outside the file, entry 1 intact.
  bad = chunk.image;
  const uint32_t outside = uint32_t(bad.size()) - 2;
  std::memcpy(&bad[chunk.offset + 8], &outside, 4);
  EXPECT_TRUE(manager.LoadFromChunk(DataCursor(bad.data(), uint32_t(bad.size())), chunk.offset, chunk.length));
  EXPECT_EQ(manager.Descriptions().Count(), 1);
  EXPECT_NE(manager.Descriptions().Find("b"), nullptr);
}

}  // namespace
