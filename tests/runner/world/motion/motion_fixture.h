// Fixture of the motion tests: the room fixture's test game with one more
// object that records End Of Path, the motion services installed, and the
// motion built-ins called through the built-in table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/script/builtins.h"
#include "runner/script/test_support.h"
#include "runner/world/motion/motion.h"
#include "runner/world/motion/path.h"
#include "runner/world/rooms/rooms_fixture.h"

namespace mt {

inline constexpr char kEndOfPath[] = "end of path";
inline constexpr char kEndOfPathFunction[] = "fkl_Object_oMvPath_Other_8";
// Index of the recording object: after the room fixture's objects.
inline int32_t PathObject() { return static_cast<int32_t>(rt::Objects().size()); }

}  // namespace mt

struct MotionFixture : RoomsFixture {
  void SetUp() override {
    RoomsFixture::SetUp();
    if (ScriptTable_Find(mt::kEndOfPathFunction) < 0) {
      ScriptTable_Register(mt::kEndOfPathFunction, &rt::Rec<mt::kEndOfPath>);
      const char* error = nullptr;
      ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
    }
    int32_t id = -1;
    if (!Function_FindByName("path_add", &id)) Register_MotionFunctions();
    Motion_Reset();
    InstallMotionWorld();
  }
  void TearDown() override {
    Motion_Reset();
    RoomsFixture::TearDown();
  }

  // The world with motion; after a tick harness, which resets the seams.
  static void InstallMotionWorld() {
    InstallWorld();
    Motion_Install();
  }

  // The test game plus the path follower object, the given paths and one
  // room holding one instance of each object given (ids from 100001).
  static void StartRoom(std::vector<int32_t> objects, std::vector<zqdata::PathDef> paths = {}) {
    zqdata::RoomDef room;
    room.name = "rMvRoom";
    int32_t id = 100001;
    for (int32_t object : objects) room.instances.push_back(rt::Placed(object, id++, 10, 10));
    zqdata::DataFile file = Game({room});
    zqdata::ObjectDef follower;
    follower.name = "oMvPath";
    follower.events = {{EVENT_OTHER, EVENT_OTHER_END_OF_PATH}};
    file.objects.push_back(follower);
    file.paths = std::move(paths);
    LoadGame(file);
    Run_StartFirstRoom();
  }

  // Calls the named built-in with self and the values (released afterwards).
  static RValue Call(const char* name, CInstance* self, std::vector<RValue> args) {
    return zqtest::CallBuiltinByName(name, std::move(args), self);
  }
  // The result as a number (NaN when it is not one).
  static double Num(const char* name, CInstance* self, std::vector<RValue> args) {
    RValue r = Call(name, self, std::move(args));
    const double v = r.Kind() == KIND_NUMBER || r.Kind() == KIND_BOOL ? r.val : std::nan("");
    RValue_Free(&r);
    return v;
  }
  static double Num(const char* name, std::vector<RValue> args) { return Num(name, nullptr, std::move(args)); }
};
