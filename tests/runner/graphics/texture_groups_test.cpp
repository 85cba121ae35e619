// Texture groups and their loading: the TGIN chunk read through the runner's
// start-up, external page files loaded on job threads while the page draws
// with the fallback, failed and whole-group loads, unloading, and the
// texture-group built-ins called by name.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>

#include "graphics_runner_fixture.h"
#include "image_fixtures.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/texture_draw.h"
#include "runner/graphics/texture_groups.h"
#include "runner/graphics/texture_load_manager.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"

namespace {

using gfxtest::Call;
using gfxtest::Reals;

// --- Building the pages of a data file ---

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + 4);
}
void Put16(std::vector<uint8_t>& b, int16_t v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + 2);
}

// A "RAW " image blob of one colour (RGBA bytes in a word, red lowest).
std::vector<uint8_t> RawImage(int32_t width, int32_t height, uint32_t colour) {
  std::vector<uint8_t> b = {'R', 'A', 'W', ' '};
  Put32(b, static_cast<uint32_t>(width));
  Put32(b, static_cast<uint32_t>(height));
  Put32(b, 0);  // 32-bit pixels
  for (int32_t i = 0; i < width * height; ++i) Put32(b, colour);
  return b;
}

struct PageDef {
  std::vector<uint8_t> blob;  // empty: the page lives in an external file
  int16_t width = 1, height = 1;
  int32_t numberInGroup = 0;
  uint32_t flags = 0;  // bit 0: the texture scale may shrink the page
};

// TXTR, TPAG and EMBI as written chunks. Their records name each other by
// file offsets, known only once the file is laid out: offsets are written
// relative to their chunk and fixed up after a first layout pass (the payload
// sizes do not change, so neither does the layout).
class PageChunks {
 public:
  // entryPages: pages that get a page entry of their own (entries 1, 2, ...).
  explicit PageChunks(std::vector<int32_t> entryPages) : entryPagesExtra_(std::move(entryPages)) {}

  void Build(zqdata::DataFile& file, const std::vector<PageDef>& pages, int32_t fallbackPage) {
    std::vector<uint8_t>& txtr = Chunk(file, "TXTR");
    Put32(txtr, static_cast<uint32_t>(pages.size()));
    const uint32_t table = static_cast<uint32_t>(txtr.size());
    for (size_t i = 0; i < pages.size(); ++i) Put32(txtr, 0);
    std::vector<uint32_t> blobFields;
    for (size_t i = 0; i < pages.size(); ++i) {
      Offset("TXTR", table + 4 * static_cast<uint32_t>(i), "TXTR", static_cast<uint32_t>(txtr.size()));
      Put32(txtr, pages[i].flags);
      Put32(txtr, 0);  // mip limit
      Put32(txtr, static_cast<uint32_t>(pages[i].blob.size()));
      Put32(txtr, static_cast<uint32_t>(pages[i].width));
      Put32(txtr, static_cast<uint32_t>(pages[i].height));
      Put32(txtr, static_cast<uint32_t>(pages[i].numberInGroup));
      blobFields.push_back(static_cast<uint32_t>(txtr.size()));
      Put32(txtr, 0);  // blob offset
    }
    for (size_t i = 0; i < pages.size(); ++i) {
      if (pages[i].blob.empty()) continue;
      Offset("TXTR", blobFields[i], "TXTR", static_cast<uint32_t>(txtr.size()));
      txtr.insert(txtr.end(), pages[i].blob.begin(), pages[i].blob.end());
      while (txtr.size() % 4) txtr.push_back(0);
    }
    // Page entries covering whole pages: entry 0 the fallback page, then
    // one per listed page.
    std::vector<int32_t> entryPages = {fallbackPage};
    entryPages.insert(entryPages.end(), entryPagesExtra_.begin(), entryPagesExtra_.end());
    std::vector<uint8_t>& tpag = Chunk(file, "TPAG");
    Put32(tpag, static_cast<uint32_t>(entryPages.size()));
    const uint32_t entryTable = static_cast<uint32_t>(tpag.size());
    for (size_t i = 0; i < entryPages.size(); ++i) Put32(tpag, 0);
    for (size_t i = 0; i < entryPages.size(); ++i) {
      Offset("TPAG", entryTable + 4 * static_cast<uint32_t>(i), "TPAG", static_cast<uint32_t>(tpag.size()));
      const PageDef& page = pages[static_cast<size_t>(entryPages[i])];
      for (int16_t v : {int16_t{0}, int16_t{0}, page.width, page.height, int16_t{0}, int16_t{0}, page.width, page.height,
                        page.width, page.height, static_cast<int16_t>(entryPages[i])})
        Put16(tpag, v);
      tpag.resize(tpag.size() + 2);
    }
    // The embedded fallback image, named by a text of its own.
    std::vector<uint8_t>& embi = Chunk(file, "EMBI");
    Put32(embi, 1);  // version
    Put32(embi, 1);  // count
    Offset("EMBI", 8, "EMBI", 20);
    Put32(embi, 0);
    Offset("EMBI", 12, "TPAG", 4 + 4 * static_cast<uint32_t>(entryPages.size()));
    Put32(embi, 0);
    const char name[] = "fallbacktexture";
    Put32(embi, sizeof name - 1);
    embi.insert(embi.end(), name, name + sizeof name);
    while (embi.size() % 4) embi.push_back(0);
  }

  // After the first layout: every offset field becomes a file offset.
  void FixOffsets(zqdata::DataFile& file) {
    std::vector<uint8_t> bytes;
    zqdata::Layout layout;
    std::string error;
    ASSERT_TRUE(file.Write(&bytes, &error, &layout)) << error;
    for (const Fix& fix : fixes_) {
      const uint32_t target = layout.chunkOffsets.at(fix.targetChunk) + 8 + fix.local;
      std::memcpy(Chunk(file, fix.chunk.c_str()).data() + fix.at, &target, 4);
    }
  }

 private:
  struct Fix {
    std::string chunk;
    uint32_t at;
    std::string targetChunk;
    uint32_t local;
  };

  static std::vector<uint8_t>& Chunk(zqdata::DataFile& file, const char* tag) {
    for (zqdata::RawChunk& raw : file.extraChunks)
      if (raw.tag == tag) return raw.payload;
    file.extraChunks.push_back({tag, {}});
    return file.extraChunks.back().payload;
  }
  void Offset(const char* chunk, uint32_t at, const char* targetChunk, uint32_t local) {
    fixes_.push_back({chunk, at, targetChunk, local});
  }

  std::vector<int32_t> entryPagesExtra_;
  std::vector<Fix> fixes_;
};

constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;

// Pages of the test game.
enum Page : int32_t {
  kFallbackPage = 0,   // in the data file, the embedded fallback image
  kLevelPage0 = 1,     // group "level" (one page at a time): level_0.raw
  kLevelPage1 = 2,     //   level_1.raw
  kMissingPage = 3,    // group "missing": its file is never written
  kInFilePage = 4,     // group "infile": a blob in the data file
  kAlwaysPage = 5,     // group "__ZQ__always": loads even with implicit loading off
  kPngPage = 6,        // group "decoded" (no extension): decoded_0, a PNG
  kQoiPage = 7,        //   decoded_1, the runner's own page format
  kBrokenPngPage = 8,  //   decoded_2, a PNG cut short
  kWholePage0 = 9,     // group "whole" (loaded as a whole): whole/whole_<n>.raw
};
constexpr int32_t kWholePages = 8;
constexpr int32_t kGifPage = kWholePage0 + kWholePages;  // group "decoded": decoded_3, a GIF
constexpr int32_t kJpegPage = kGifPage + 1;              //   decoded_4, a grey JPEG
constexpr int32_t kScaledPage = kJpegPage + 1;           // a 4 × 4 PNG in the file, the scale allowed
constexpr int32_t kFullSizePage = kScaledPage + 1;       // the same keeping its full size
constexpr int32_t kPageCount = kFullSizePage + 1;
constexpr uint32_t kGrey = 0xFF404040u;
constexpr uint32_t kBlue = 0xFFFF0000u;

std::vector<uint8_t> Solid(int32_t width, int32_t height, uint32_t colour) {
  std::vector<uint8_t> rgba;
  for (int32_t i = 0; i < width * height; ++i) Put32(rgba, colour);
  return rgba;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class TextureGroupsTest : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path& folder) override {
    std::vector<PageDef> pages(kPageCount);
    pages[kFallbackPage] = {RawImage(2, 2, kRed), 2, 2, 0};
    pages[kLevelPage0] = {{}, 4, 4, 0};
    pages[kLevelPage1] = {{}, 4, 4, 1};
    pages[kMissingPage] = {{}, 4, 4, 0};
    pages[kInFilePage] = {RawImage(2, 2, kGreen), 2, 2, 0};
    pages[kAlwaysPage] = {{}, 4, 4, 0};
    for (int32_t n = 0; n < kWholePages; ++n) pages[kWholePage0 + n] = {{}, 4, 4, n};
    for (int32_t n = 0; n < 3; ++n) pages[kPngPage + n] = {{}, 4, 4, n};
    pages[kGifPage] = {{}, 4, 4, 3};
    pages[kJpegPage] = {{}, 4, 4, 4};
    const std::vector<uint8_t> green = Solid(4, 4, kGreen);
    pages[kScaledPage] = {fixtures::EncodePngRgba(green.data(), 4, 4), 4, 4, 0, 1};
    pages[kFullSizePage] = {fixtures::EncodePngRgba(green.data(), 4, 4), 4, 4, 0, 0};
    PageChunks chunks({kLevelPage0, kPngPage, kQoiPage, kGifPage, kJpegPage});
    chunks.Build(file, pages, kFallbackPage);

    WriteFile(folder / "level_0.raw", RawImage(4, 4, kGreen));
    WriteFile(folder / "level_1.raw", RawImage(4, 2, kGreen));
    WriteFile(folder / "__ZQ__always_0.raw", RawImage(4, 4, kGreen));
    const std::vector<uint8_t> blue = Solid(4, 4, kBlue);
    std::vector<uint8_t> png = fixtures::EncodePngRgba(blue.data(), 4, 4);
    WriteFile(folder / "decoded_0", png);
    WriteFile(folder / "decoded_1", fixtures::EncodeQoi(blue.data(), 4, 4));
    png.resize(png.size() / 2);
    WriteFile(folder / "decoded_2", png);
    fixtures::GifSpec gif;
    gif.screenWidth = gif.width = gif.screenHeight = gif.height = 4;
    gif.colours = {{0, 0, 0}, {0, 0, 255}};
    WriteFile(folder / "decoded_3", fixtures::EncodeGif(gif, std::vector<uint8_t>(16, 1)));
    const std::vector<uint8_t> grey(16, 0x40);
    WriteFile(folder / "decoded_4", fixtures::EncodeJpeg(grey.data(), 4, 4, 1, 100));
    for (int32_t n = 0; n < kWholePages; ++n)
      WriteFile(folder / "whole" / ("whole_" + std::to_string(n) + ".raw"), RawImage(4, 4, kGreen));

    std::vector<int32_t> whole;
    for (int32_t n = 0; n < kWholePages; ++n) whole.push_back(kWholePage0 + n);
    file.textureGroups = {
        {"level", "", ".raw", 2, {kLevelPage0, kLevelPage1}, {3, 4}, {1}, {}},
        {"missing", "", ".raw", 2, {kMissingPage}, {}, {}, {}},
        {"infile", "", "", 0, {kInFilePage}, {}, {}, {}},
        {"__ZQ__always", "", ".raw", 2, {kAlwaysPage}, {}, {}, {}},
        {"whole", "whole", ".raw", 1, whole, {}, {}, {}},
        {"empty", "", "", 2, {}, {}, {}, {}},
        {"decoded", "", "", 2, {kPngPage, kQoiPage, kBrokenPngPage, kGifPage, kJpegPage}, {}, {}, {}},
    };
    chunks.FixOffsets(file);
  }

  static int32_t Id(int32_t page) { return Texture_IdOfPage(page); }
  static TexturePage* Entry(int32_t page) { return Texture_GetIfValid(Id(page)); }
  static int32_t GroupIndex(const char* name) {
    int32_t index = -1;
    TextureGroup_FindByName(name, &index);
    return index;
  }

  // Runs frames until done() holds; false when it never did. Loads run on
  // job threads, so the wait is bounded generously rather than timed.
  template <typename Done>
  static bool TickUntil(Done done, int32_t maxFrames = 1200) {
    for (int32_t i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      MainLoop_Tick();
    }
    return done();
  }
  // The colour a page entry draws at the screen's top-left pixel, drawn as a
  // sprite frame is (through its page entry) in a frame of its own.
  static uint32_t DrawnColour(TPageEntry* tpe) {
    GR_D3D_StartFrame();
    Draw_Clear(0);
    EXPECT_TRUE(GR_Texture_DrawSimpleTPE(tpe, 0.0f, 0.0f));
    VertexBuilder_Flush();
    int32_t format = -1;
    uint8_t* block = GR_Screen_ReadRect(0, 0, 1, 1, &format);
    uint32_t colour = 0;
    if (block) std::memcpy(&colour, block, 4);
    delete[] block;
    GR_D3D_EndFrame();
    return colour;
  }
  static bool NoRequestsPending() {
    return TextureLoadManager::PendingTextureRequests() == 0 && TextureLoadManager::PendingGroupRequests() == 0;
  }
};

// --- Unit cases ---

TEST(TextureLoadRequestIds, CountUpFromZeroAndWrapAfterTheLargestInt) {
  int32_t counter = 0;
  EXPECT_EQ(RequestId_Next(&counter), 0);
  EXPECT_EQ(RequestId_Next(&counter), 1);
  counter = INT32_MAX;
  EXPECT_EQ(RequestId_Next(&counter), INT32_MAX);
  EXPECT_EQ(RequestId_Next(&counter), 0);
}

// --- Through the runner's start-up on a written data file ---

TEST_F(TextureGroupsTest, GroupsComeFromTheDataFileWithTheirPagesAsTextureIds) {
  ASSERT_EQ(TextureGroup_Count(), 7);
  EXPECT_EQ(Reals(Call("texturegroup_get_textures", {zq::Value("level")})),
            (std::vector<double>{double(Id(kLevelPage0)), double(Id(kLevelPage1))}));
  EXPECT_EQ(Reals(Call("texturegroup_get_sprites", {zq::Value("level")})), (std::vector<double>{3, 4}));
  EXPECT_EQ(Reals(Call("texturegroup_get_fonts", {zq::Value("level")})), (std::vector<double>{1}));
  EXPECT_TRUE(Reals(Call("texturegroup_get_tilesets", {zq::Value("nope")})).empty()) << "an empty array, not -1";
  EXPECT_EQ(gfxtest::ErrorOf("texturegroup_get_sprites", {}),
            "texturegroup_get_sprites() - needs the name of the texture group");

  ASSERT_NE(Entry(kLevelPage0), nullptr);
  EXPECT_EQ(Entry(kLevelPage0)->group, GroupIndex("level"));
  EXPECT_EQ(Entry(kAlwaysPage)->alwaysLoadable, 1);
  EXPECT_EQ(Entry(kLevelPage0)->alwaysLoadable, 0);
  EXPECT_EQ(Entry(kFallbackPage)->group, -1);

  // Pages in the data file start loaded; external ones do not.
  EXPECT_EQ(Call("texturegroup_get_status", {zq::Value("infile")}).Real(), 2);
  EXPECT_EQ(Call("texturegroup_get_status", {zq::Value("level")}).Real(), 0);
  EXPECT_EQ(Call("texturegroup_get_status", {zq::Value("nope")}).Real(), -1);
}

TEST_F(TextureGroupsTest, PageFileNamesFollowTheGroup) {
  const struct {
    int32_t page;
    const char* name;
  } cases[] = {
      {kLevelPage1, "level_1.raw"},
      {kWholePage0 + 3, "whole/whole_3.raw"},
      {kFallbackPage, "texture_0.zqtex"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextureLoadManager_PageFileName(Entry(c.page)), c.name) << c.page;
}

TEST_F(TextureGroupsTest, AnExternalPageDrawsTheFallbackFirstAndItselfWithinAFewFrames) {
  const TexturePage* fallback = Entry(kFallbackPage);
  ASSERT_NE(fallback, nullptr);
  TPageEntry* tpe = TPageEntry_Get(1);
  ASSERT_NE(tpe, nullptr);
  ASSERT_EQ(tpe->texture, Id(kLevelPage0));
  EXPECT_EQ(DrawnColour(tpe), kRed) << "the fallback stands in";
  TexturePage* page = Texture_GetIfValid(Id(kLevelPage0));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->borrowed, 1);
  EXPECT_EQ(page->gpuTexture, fallback->gpuTexture);
  EXPECT_EQ(TextureLoadManager::PendingTextureRequests(), 1);
  // Asking again while the load runs starts no second request.
  Texture_Get(Id(kLevelPage0), false, false, false, true);
  EXPECT_EQ(TextureLoadManager::PendingTextureRequests(), 1);

  ASSERT_TRUE(TickUntil([&] { return TexturePage_HasOwnTexture(page); }));
  EXPECT_NE(page->gpuTexture, fallback->gpuTexture);
  EXPECT_EQ(page->gpuTexture->textureId, Id(kLevelPage0));
  EXPECT_EQ(page->width, 4);
  EXPECT_EQ(page->loadFailed, 0);
  EXPECT_EQ(Texture_Get(Id(kLevelPage0), false, false, false, true), page);
  EXPECT_EQ(DrawnColour(tpe), kGreen);
  // Loads from a draw prefetch: the page is uploaded before first use.
  ASSERT_TRUE(TickUntil(NoRequestsPending));
  EXPECT_EQ(Call("texture_is_ready", {zq::Value(double(Id(kLevelPage0)))}).Real(), 1);
  EXPECT_EQ(Call("texture_is_ready", {zq::Value("level")}).Real(), 0) << "its second page is not loaded";
  EXPECT_EQ(Call("texturegroup_get_status", {zq::Value("level")}).Real(), 0);
}

TEST_F(TextureGroupsTest, PagesAreDecodedOnJobsAndAnUndecodablePageFails) {
  TPageEntry* png = TPageEntry_Get(2);
  TPageEntry* qoi = TPageEntry_Get(3);
  TPageEntry* gif = TPageEntry_Get(4);
  TPageEntry* jpeg = TPageEntry_Get(5);
  ASSERT_TRUE(png && qoi && gif && jpeg);
  for (TPageEntry* tpe : {png, qoi, gif, jpeg}) EXPECT_EQ(DrawnColour(tpe), kRed) << "the fallback stands in";
  TexturePage* broken = Texture_Get(Id(kBrokenPngPage), false, false, false, true);
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(TextureLoadManager::PendingTextureRequests(), 5);
  ASSERT_TRUE(TickUntil(NoRequestsPending));
  EXPECT_EQ(DrawnColour(png), kBlue);
  EXPECT_EQ(DrawnColour(qoi), kBlue);
  EXPECT_EQ(DrawnColour(gif), kBlue);
  EXPECT_EQ(DrawnColour(jpeg), kGrey);
  // Only the decode job finds the damage (the blob's header reads well).
  EXPECT_EQ(broken->loadFailed, -1);
  EXPECT_FALSE(TexturePage_HasOwnTexture(broken));
  EXPECT_EQ(TextureGroup_FindByName("decoded")->failed, 1);
}

TEST_F(TextureGroupsTest, PagesWhoseRecordAllowsItAreDecodedSmallerByTheTextureScale) {
  Call("texture_global_scale", {zq::Value(2.0)});
  const struct {
    int32_t page;
    uint32_t side;
  } cases[] = {{kScaledPage, 2}, {kFullSizePage, 4}};
  for (const auto& c : cases) {
    TexturePage* page = Texture_Get(Id(c.page), false, false, false, true);
    ASSERT_TRUE(page && page->gpuTexture) << c.page;
    EXPECT_EQ(page->width, 4) << "the page keeps its size for drawing";
    GR_Texture_Prefetch(page->gpuTexture);
    ASSERT_NE(page->gpuTexture->device, nullptr) << c.page;
    EXPECT_EQ(page->gpuTexture->device->desc.width, c.side) << c.page;
    EXPECT_EQ(page->gpuTexture->device->desc.height, c.side) << c.page;
  }
}

TEST_F(TextureGroupsTest, AMissingPageFileMarksThePageAndItsGroupFailed) {
  TexturePage* page = Texture_Get(Id(kMissingPage), false, false, false, true);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->borrowed, 1);
  ASSERT_TRUE(TickUntil(NoRequestsPending));
  EXPECT_EQ(page->loadFailed, -1);
  EXPECT_EQ(page->borrowed, 1) << "it keeps drawing with the fallback";
  const TextureGroup* group = TextureGroup_FindByName("missing");
  EXPECT_EQ(group->failed, 1);
  EXPECT_EQ(Call("texturegroup_get_status", {zq::Value("missing")}).Real(), 0);

  TextureLoadManager::SetAsynchronous(false);
  EXPECT_EQ(Call("texturegroup_load", {zq::Value("missing")}).Real(), -1);
  EXPECT_EQ(TextureLoadManager::PendingGroupRequests(), 0) << "a synchronous request ends";
}

TEST_F(TextureGroupsTest, AWholeGroupLoadsEveryPageOnJobThreads) {
  ASSERT_NE(Texture_Get(Id(kWholePage0 + 2), false, false, false, true), nullptr);
  EXPECT_EQ(TextureLoadManager::PendingGroupRequests(), 1);
  EXPECT_EQ(Call("texturegroup_get_status", {zq::Value("whole")}).Real(), 1) << "loading";
  // The main thread keeps asking while the workers read.
  ASSERT_TRUE(TickUntil([&] {
    Texture_Get(Id(kWholePage0), false, false, false, true);
    return NoRequestsPending();
  }));
  for (int32_t n = 0; n < kWholePages; ++n) EXPECT_TRUE(TexturePage_HasOwnTexture(Entry(kWholePage0 + n))) << n;
  EXPECT_EQ(Call("texturegroup_get_status", {zq::Value("whole")}).Real(), 3) << "fetched";
  EXPECT_EQ(Call("texture_is_ready", {zq::Value("whole")}).Real(), 1);
}

TEST_F(TextureGroupsTest, LoadAndUnloadByName) {
  EXPECT_EQ(Call("texturegroup_load", {zq::Value("level")}).Real(), -1) << "queued while loading asynchronously";
  EXPECT_EQ(Call("texturegroup_load", {zq::Value("level")}).Real(), -1) << "a request is pending";
  EXPECT_EQ(TextureLoadManager::PendingGroupRequests(), 1);
  ASSERT_TRUE(TickUntil(NoRequestsPending));
  EXPECT_EQ(Call("texturegroup_get_status", {zq::Value("level")}).Real(), 3);
  EXPECT_EQ(Call("texturegroup_load", {zq::Value("level")}).Real(), -1) << "already loaded";

  EXPECT_EQ(Call("texturegroup_unload", {zq::Value("level")}).Real(), 0);
  for (int32_t p : {kLevelPage0, kLevelPage1}) {
    ASSERT_NE(Entry(p), nullptr) << "data-file pages stay valid";
    EXPECT_FALSE(TexturePage_HasOwnTexture(Entry(p)));
  }
  EXPECT_EQ(Call("texturegroup_get_status", {zq::Value("level")}).Real(), 0);

  TextureLoadManager::SetAsynchronous(false);
  EXPECT_EQ(Call("texturegroup_load", {zq::Value("level"), zq::Value(false)}).Real(), 0);
  EXPECT_TRUE(TexturePage_HasOwnTexture(Entry(kLevelPage1)));
  EXPECT_EQ(Entry(kLevelPage1)->height, 2) << "the size comes from the file";

  console_.clear();
  EXPECT_EQ(Call("texturegroup_unload", {zq::Value("infile")}).Real(), -1);
  EXPECT_NE(console_.find("TextureLoadManager::UnloadGroup(): Texture group infile is in WAD and can't be unloaded\n"),
            std::string::npos);
  EXPECT_TRUE(TexturePage_HasOwnTexture(Entry(kInFilePage)));
  EXPECT_EQ(Call("texturegroup_load", {zq::Value(3.0)}).Real(), -1) << "a number names no group";
}

TEST_F(TextureGroupsTest, FlushPrefetchAndReadiness) {
  TextureLoadManager::SetAsynchronous(false);
  ASSERT_EQ(Call("texturegroup_load", {zq::Value("level")}).Real(), 0);
  const zq::Value id(double(Id(kLevelPage0)));
  EXPECT_EQ(Call("texture_is_ready", {id}).Real(), 1);
  Call("texture_flush", {id});
  EXPECT_EQ(Call("texture_is_ready", {id}).Real(), 0) << "its device copy is gone";
  EXPECT_TRUE(TexturePage_HasOwnTexture(Entry(kLevelPage0))) << "the page keeps its source";
  Call("texture_prefetch", {zq::Value("level")});
  EXPECT_EQ(Call("texture_is_ready", {id}).Real(), 1);
  Call("texture_flush", {zq::Value("level")});
  EXPECT_EQ(Call("texture_is_ready", {zq::Value("level")}).Real(), 0);
  Call("texture_prefetch", {id});
  EXPECT_EQ(Call("texture_is_ready", {id}).Real(), 1);

  EXPECT_EQ(Call("texture_is_ready", {zq::Value("empty")}).Real(), 1) << "a group with no pages";
  console_.clear();
  EXPECT_EQ(Call("texture_is_ready", {zq::Value("nope")}).Real(), 0);
  Call("texture_flush", {zq::Value("nope")});
  EXPECT_NE(console_.find("texture_is_ready(): Texture group nope not found\n"), std::string::npos);
  EXPECT_NE(console_.find("texture_flush(): Texture group nope not found\n"), std::string::npos);
}

TEST_F(TextureGroupsTest, WithImplicitLoadingOffOnlyTheRunnersOwnGroupsLoadOnUse) {
  Call("texturegroup_set_mode", {zq::Value(true)});
  EXPECT_FALSE(TextureLoadManager::ImplicitLoading());
  const TexturePage* level = Texture_Get(Id(kLevelPage0), false, false, false, true);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->borrowed, 1);
  EXPECT_EQ(TextureLoadManager::PendingTextureRequests(), 0) << "no load starts";
  Texture_Get(Id(kAlwaysPage), false, false, false, true);
  EXPECT_EQ(TextureLoadManager::PendingTextureRequests(), 1);
  ASSERT_TRUE(TickUntil(NoRequestsPending));
  EXPECT_TRUE(TexturePage_HasOwnTexture(Entry(kAlwaysPage)));
  EXPECT_FALSE(TexturePage_HasOwnTexture(Entry(kLevelPage0)));

  console_.clear();
  Call("texturegroup_set_mode", {zq::Value(false), zq::Value(true), zq::Value(5.0)});
  EXPECT_TRUE(TextureLoadManager::ImplicitLoading());
  EXPECT_TRUE(TextureLoadManager::Debug());
  EXPECT_EQ(CommandLine_Options().debugOverlayFlags & 0x40000080u, 0x40000080u) << "the overlay's group window";
  Call("texturegroup_set_mode", {zq::Value(false), zq::Value(false)});
  EXPECT_EQ(CommandLine_Options().debugOverlayFlags & 0x80u, 0u);
  EXPECT_EQ(TextureLoadManager::FallbackSprite(), -1);
  EXPECT_NE(console_.find("texturegroup_mode: Specified sprite 5 does not exist, switching back to default\n"),
            std::string::npos);
}

TEST_F(TextureGroupsTest, UploadsAndFlushesAreLoggedWithTheirGroupAtTheDebugLevel) {
  const auto line = [](const char* what, const char* group, int32_t id, int32_t size) {
    char text[160];
    std::snprintf(text, sizeof text, "Texture %s - Group: %s, Texture ID: %d, Width: %d, Height %d\n", what, group, id,
                  size, size);
    return std::string(text);
  };
  TextureLoadManager::SetAsynchronous(false);
  Call("texture_debug_messages", {zq::Value(1.0)});
  console_.clear();
  ASSERT_EQ(Call("texturegroup_load", {zq::Value("level")}).Real(), 0);
  EXPECT_NE(console_.find(line("unpacked", "\"level\"", Id(kLevelPage0), 4)), std::string::npos) << console_;
  console_.clear();
  Call("texture_flush", {zq::Value(double(Id(kLevelPage0)))});
  EXPECT_EQ(console_, line("flushed", "\"level\"", Id(kLevelPage0), 4));

  // Textures outside groups only from level 2 on.
  const zq::Value fallback(double(Id(kFallbackPage)));
  console_.clear();
  Call("texture_prefetch", {fallback});
  Call("texture_flush", {fallback});
  EXPECT_EQ(console_, "");
  Call("texture_debug_messages", {zq::Value(2.0)});
  Call("texture_prefetch", {fallback});
  Call("texture_flush", {fallback});
  EXPECT_EQ(console_, line("unpacked", "None", Id(kFallbackPage), 2) + line("flushed", "None", Id(kFallbackPage), 2));

  Call("texture_debug_messages", {zq::Value(0.0)});
  console_.clear();
  Call("texture_prefetch", {fallback});
  EXPECT_EQ(console_, "");
}

// --- A damaged chunk ---

class DamagedTextureGroups : public ::testing::Test {
 protected:
  void TearDown() override {
    GameFile_Free();
    TextureGroups_Clear();
  }
  // Reads the TGIN chunk of a one-group file after damage(bytes, payload).
  template <typename Damage>
  static bool Read(Damage damage) {
    zqdata::DataFile file;
    file.textureGroups = {{"g", "dir", ".png", 2, {0, 1}, {}, {}, {}}};
    zqdata::Layout layout;
    std::string error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(file.Write(&bytes, &error, &layout)) << error;
    const uint32_t payload = layout.chunkOffsets.at("TGIN") + 8;
    damage(bytes, payload);
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + payload - 4, 4);
    GameFile_SetImage(bytes.data(), bytes.size());
    GameFileChunk chunk{"TGIN", payload, length, GameFile_Image() + payload};
    return TextureGroup_LoadChunk(chunk, GameFile_Cursor());
  }
};

TEST_F(DamagedTextureGroups, AreRefusedWithoutTouchingTheTable) {
  ASSERT_TRUE(Read([](std::vector<uint8_t>&, uint32_t) {}));
  ASSERT_EQ(TextureGroup_Count(), 1);
  EXPECT_STREQ(TextureGroup_Get(0)->directory, "dir");
  EXPECT_EQ(TextureGroup_Get(0)->textures, (std::vector<int32_t>{0, 1}));
  // Payload: version, count, record offset; record: name, directory,
  // extension, load type, then the four list offsets (the first at 28).
  const struct {
    const char* what;
    uint32_t at;
    uint32_t value;
    bool inPageList;  // at counts from the page list, not the payload
  } cases[] = {
      {"a later version", 0, 2, false},
      {"a count past the chunk", 4, 0x10000000, false},
      {"a record outside the file", 8, 0xFFFFFFF0, false},
      {"a name that is no text", 12, 3, false},
      {"a missing page list", 28, 0, false},
      {"a page count past the file", 0, 0x40000000, true},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Read([&](std::vector<uint8_t>& bytes, uint32_t payload) {
      uint32_t base = payload;
      if (c.inPageList) std::memcpy(&base, bytes.data() + payload + 28, 4);
      std::memcpy(bytes.data() + base + c.at, &c.value, 4);
    })) << c.what;
    EXPECT_EQ(TextureGroup_Count(), 1) << c.what;
  }
}

// Every word of the chunk replaced by each of a few hostile values: a load
// either fails or gives groups whose lists fit in the file.
TEST_F(DamagedTextureGroups, HostileWordsNeverReadOutsideTheFile) {
  const uint32_t values[] = {0, 1, 3, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFC};
  std::vector<uint8_t> bytes;
  uint32_t payloadLength = 0;
  ASSERT_TRUE(Read([&](std::vector<uint8_t>& b, uint32_t payload) {
    std::memcpy(&payloadLength, b.data() + payload - 4, 4);
    bytes = b;
  }));
  int32_t loaded = 0;
  for (uint32_t word = 0; word < payloadLength / 4; ++word) {
    for (uint32_t value : values) {
      if (!Read([&](std::vector<uint8_t>& b, uint32_t payload) { std::memcpy(b.data() + payload + 4 * word, &value, 4); }))
        continue;
      ++loaded;
      for (int32_t g = 0; g < TextureGroup_Count(); ++g) {
        const TextureGroup* group = TextureGroup_Get(g);
        const size_t entries = group->textures.size() + group->sprites.size() + group->fonts.size() +
                               group->tilesets.size();
        EXPECT_LE(entries * 4, bytes.size()) << "word " << word << " value " << value;
      }
    }
  }
  EXPECT_GT(loaded, 0) << "some words (the load type, list entries) may take any value";
}

}  // namespace
