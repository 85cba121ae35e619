// Alarm built-ins driving the alarm stage, the external_define checks and
// the confinement of native libraries to the game folder.
#include "runner/world/events/alarm_builtins.h"
#include "runner/world/extensions/native_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "runner/script/builtins.h"
#include "runner/world/stages/stages.h"
#include "world_events_fixture.h"

namespace {

using zqtest::Number;
using zqtest::String;

struct AlarmBuiltinsTest : WorldEventsFixture {
  void TearDown() override {
    DLL_FreeAll();
    Folders_Reset();
    WorldEventsFixture::TearDown();
  }
  RValue Call(BuiltinFunction fn, std::vector<RValue> args, CInstance* self = nullptr) {
    struct Release {
      std::vector<RValue>& values;
      ~Release() {
        for (RValue& a : values) RValue_Free(&a);
      }
    } release{args};
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    fn(&result, self, self, static_cast<int32_t>(args.size()), args.data());
    return result;  // numbers only in these tests
  }
};

TEST_F(AlarmBuiltinsTest, AlarmSetThenFramesFireTheAlarmOnce) {
  MakeObject(0, "oEvtBase", -1, {{EVENT_ALARM, 0, "fkl_Object_oEvtBase_Alarm_0"}});
  Object_BuildHierarchy();
  ObjectLists_Build();
  CInstance* instance = MakeInstance(0);
  Call(F_AlarmSet, {Number(0), Number(3)}, instance);
  Call(F_AlarmSet, {Number(12), Number(5)}, instance);  // out of range: ignored
  EXPECT_EQ(Call(F_AlarmGet, {Number(0)}, instance).val, 3.0);
  EXPECT_EQ(Call(F_AlarmGet, {Number(12)}, instance).val, -1.0);
  std::vector<size_t> runsAfterFrame;
  for (int frame = 0; frame < 5; ++frame) {
    Run_Alarms();
    runsAfterFrame.push_back(evt::g_runs.size());
  }
  EXPECT_EQ(runsAfterFrame, (std::vector<size_t>{0, 0, 1, 1, 1}));
  EXPECT_EQ(evt::g_runs[0].tag, 6);
  EXPECT_EQ(Call(F_AlarmGet, {Number(0)}, instance).val, -1.0);
}

TEST_F(AlarmBuiltinsTest, ExternalDefineChecksItsArguments) {
  Folders_SetGameFile((std::filesystem::temp_directory_path() / "game.zq").c_str());
  struct Case {
    std::vector<double> types;  // argument types after the count
    int extra;                  // arguments beyond count + 5
    const char* message;
  };
  const Case cases[] = {
      {{0, 1, 0, 0, 0}, 0, "DLL functions with more than 4 arguments cannot have string arguments"},
      {std::vector<double>(17, 0), 0, "DLL functions can have at most 16 arguments"},
      {{0, 0}, 1, "Wrong number of arguments to external_define()"},
  };
  for (const Case& c : cases) {
    std::vector<RValue> args = {String("lib.so"), String("f"), Number(0), Number(0),
                                Number(static_cast<double>(c.types.size()))};
    for (double t : c.types) args.push_back(Number(t));
    for (int i = 0; i < c.extra; ++i) args.push_back(Number(0));
    EXPECT_EQ(zqtest::ExpectScriptError([&] { Call(F_ExternalDefine, args); }), c.message);
  }
  EXPECT_EQ(Call(F_ExternalCall, {Number(-1), Number(2)}).val, -1.0);
}

TEST_F(AlarmBuiltinsTest, LibrariesLoadOnlyFromInsideTheGameFolder) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("zq_ext_" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "game");
  fs::create_directories(root / "outside");
  const fs::path libm = "/lib/x86_64-linux-gnu/libm.so.6";
  ASSERT_TRUE(fs::exists(libm));
  fs::copy_file(libm, root / "game" / "mathlib.so");
  fs::copy_file(libm, root / "outside" / "mathlib.so");
  fs::create_symlink(root / "outside" / "mathlib.so", root / "game" / "escape.so");
  Folders_SetGameFile((root / "game" / "game.zq").c_str());

  const std::string outsideAbsolute = (root / "outside" / "mathlib.so").string();
  for (const std::string& name : {std::string("../outside/mathlib.so"), outsideAbsolute, std::string("escape.so"),
                                  std::string("sub/../mathlib.so")}) {
    std::string why;
    EXPECT_EQ(DLL_ResolveLibraryPath(name.c_str(), &why), "") << name;
    EXPECT_FALSE(why.empty()) << name;
  }
  EXPECT_FALSE(DLL_ResolveLibraryPath("mathlib.so", nullptr).empty());

  // The call path: a number argument, then a string argument.
  const RValue cosId =
      Call(F_ExternalDefine, {String("mathlib.so"), String("cos"), Number(0), Number(0), Number(1), Number(0)});
  ASSERT_GE(cosId.val, 0.0);
  EXPECT_DOUBLE_EQ(Call(F_ExternalCall, {Number(cosId.val), Number(0)}).val, 1.0);
  const RValue nanId =
      Call(F_ExternalDefine, {String("mathlib.so"), String("nan"), Number(0), Number(0), Number(1), Number(1)});
  ASSERT_GE(nanId.val, 0.0);
  EXPECT_TRUE(std::isnan(Call(F_ExternalCall, {Number(nanId.val), String("")}).val));
  // Freed by library name: the ids give 0 without a call.
  Call(F_ExternalFree, {String("mathlib.so")});
  EXPECT_EQ(Call(F_ExternalCall, {Number(cosId.val), Number(0)}).val, 0.0);
  EXPECT_FALSE(zqtest::ExpectScriptError([&] {
                 Call(F_ExternalDefine, {String("escape.so"), String("cos"), Number(0), Number(0), Number(1), Number(0)});
               }).empty());
  fs::remove_all(root);
}

}  // namespace
