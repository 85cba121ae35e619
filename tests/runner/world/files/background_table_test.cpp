// Emptying the background table before a load and at shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/core/memory.h"
#include "runner/world/files/background_table.h"

namespace {

// Stand-in records: the table only hands them to the installed hooks.
struct FakeBackground {
  int id;
  int texture;
};
std::vector<std::string> g_events;

CBackground* AsRecord(FakeBackground* f) { return reinterpret_cast<CBackground*>(f); }

class BackgroundTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    Background_Hooks().releaseTexture = [](CBackground* r) {
      auto* f = reinterpret_cast<FakeBackground*>(r);
      if (f->texture < 0) return;
      g_events.push_back("texture " + std::to_string(f->id));
      f->texture = -1;
    };
    Background_Hooks().destroy = [](CBackground* r) {
      auto* f = reinterpret_cast<FakeBackground*>(r);
      g_events.push_back("delete " + std::to_string(f->id));
      delete f;
    };
  }
  void TearDown() override {
    BackgroundTable_FreeAll();
    Background_Hooks() = BackgroundHooks();
  }
  void Fill() {
    BackgroundTable_Reserve(3);
    BackgroundTable& t = Background_Table();
    t.records[0] = AsRecord(new FakeBackground{0, 5});
    t.records[2] = AsRecord(new FakeBackground{2, -1});  // slot 1 stays empty
    t.names[0] = MemoryManager::StrDup("bg_sky");
    t.names[2] = MemoryManager::StrDup("ts_ground");
  }
};

TEST_F(BackgroundTableTest, ShutdownReleasesEveryTextureBeforeAnyRecord) {
  Fill();
  BackgroundTable_Shutdown();
  EXPECT_EQ(g_events, (std::vector<std::string>{"texture 0", "delete 0", "delete 2"}));
  EXPECT_EQ(Background_Table().count, 0);
  EXPECT_EQ(Background_Table().records, nullptr);
  EXPECT_EQ(Background_Table().names, nullptr);
}

TEST_F(BackgroundTableTest, FreeAllDeletesRecordsWithoutTextureStep) {
  Fill();
  BackgroundTable_FreeAll();
  EXPECT_EQ(g_events, (std::vector<std::string>{"delete 0", "delete 2"}));
  EXPECT_EQ(Background_Table().capacity, 0);
}

TEST_F(BackgroundTableTest, EmptyTableAndNullRecordsAreHarmless) {
  BackgroundTable_Shutdown();
  EXPECT_EQ(Background_Table().count, 0);
  Background_Delete(nullptr);
  Background_FreeTexture(nullptr);
  EXPECT_TRUE(g_events.empty());
}

}  // namespace
