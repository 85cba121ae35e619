// Gamepads the way a game meets them: the runner started on a written data
// file with the input layer installed as the process entry does, SDL virtual
// devices plugged in and out, the system events delivered to an object's
// async event, and the gamepad built-ins called by name.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../script/test_support.h"
#include "../world/run/headless_start.h"
#include "datafile/writer.h"
#include "runner/core/console.h"
#include "runner/core/main_thread.h"
#include "runner/input/input_install.h"
#include "runner/script/script.h"
#include "runner/script/script_api.h"
#include "runner/world/events/event_types.h"
#include "runner/world/run/listener_game.h"
#include "runner/world/stages/stages.h"

namespace fs = std::filesystem;

namespace {

zq::Value Call(const char* name, std::vector<zq::Value> args = {}) {
  return zqtest::CallBuiltinByName(name, std::move(args));
}

struct PadEvent {
  std::string type;
  double pad;
};
std::vector<PadEvent> g_events;
void OnSystemEvent(CInstance*, CInstance*) {
  // The audio status arrives here too; only the pads' events are kept.
  const int32_t map = Async_LoadValue();
  const std::string type = Call("ds_map_find_value", {map, zq::Value("event_type")}).Text();
  if (type.rfind("gamepad", 0) != 0) return;
  g_events.push_back({type, Call("ds_map_find_value", {map, zq::Value("pad_index")}).Real()});
}
constexpr const char* kEventName = "fkl_Object_oPad_Other_75";

std::vector<std::string> g_console;
void CaptureConsole(const char* text) { g_console.emplace_back(text); }

constexpr int32_t kGpFace1 = 0x8001, kGpShoulderLB = 0x8007, kGpPadU = 0x800D;
constexpr int32_t kGpAxisLH = 0x8011, kGpAxisLV = 0x8012;

class GamepadStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    MainThread::Claim();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    ScriptTable_Build(nullptr);
    if (ScriptTable_Find(kEventName) < 0) {
      ScriptTable_Register(kEventName, &OnSystemEvent);
      const char* error = nullptr;
      ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
    }
    char pattern[] = "/tmp/zq_gamepad_startup_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    g_events.clear();
    g_console.clear();
    savedHook = Console_Settings().textHook;
    Console_Settings().textHook = &CaptureConsole;
  }
  void Start(uint64_t featureMask, const std::vector<std::string>& extra = {}) {
    zqdata::DataFile file = zqtest::ListenerGame("zq_gamepad_startup", "oPad", "rPad", EVENT_OTHER, EVENT_ASYNC_SYSTEM);
    file.header.featureMask = featureMask;
    std::string error;
    ASSERT_TRUE(file.WriteFile((folder / "game.win").string(), &error)) << error;
    Runner_AddInstaller(&Input_Install);
    zqtest::StartRunnerHeadless((folder / "game.win").string(), extra, &preInitDone);
    Run_SetFrameWaitEnabled(false);
  }
  void TearDown() override {
    for (SDL_Joystick* j : opened) SDL_JoystickClose(j);
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    zqtest::StopRunner(preInitDone);
    Console_Settings().textHook = savedHook;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // Plugs in a virtual device and holds it open to set its values.
  SDL_Joystick* Plug(SDL_JoystickType type, int axes, int buttons, int hats, std::string* guid = nullptr) {
    const int index = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
    EXPECT_GE(index, 0) << SDL_GetError();
    if (guid != nullptr) {
      char text[33];
      SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
      *guid = text;
    }
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_NE(j, nullptr) << SDL_GetError();
    opened.push_back(j);
    return j;
  }
  void Unplug(SDL_Joystick* j) {
    const SDL_JoystickID id = SDL_JoystickInstanceID(j);
    SDL_JoystickClose(j);
    std::erase(opened, j);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) MainLoop_Tick();
  }
  bool Printed(const std::string& text) const {
    for (const std::string& l : g_console)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  static double Real(const char* name, std::vector<zq::Value> args) { return Call(name, std::move(args)).Real(); }

  fs::path folder;
  bool preInitDone = false;
  std::vector<SDL_Joystick*> opened;
  decltype(Console_Settings().textHook) savedHook = nullptr;
};

TEST_F(GamepadStartup, ControllerIsDiscoveredReadAndLost) {
  Start(~uint64_t{0});
  if (HasFatalFailure()) return;
  EXPECT_EQ(Real("gamepad_is_supported", {}), 1.0);
  EXPECT_EQ(Real("gamepad_get_device_count", {}), 12.0);
  EXPECT_EQ(Real("gamepad_is_connected", {0}), 0.0);

  SDL_Joystick* pad = Plug(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  Frames(2);  // found in the first frame's input stage, delivered by the next frame's async pass
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].type, "gamepad discovered");
  EXPECT_EQ(g_events[0].pad, 0.0);
  EXPECT_EQ(Real("gamepad_is_connected", {0}), 1.0);
  EXPECT_STREQ(Call("gamepad_get_description", {0}).Text(), "XInput STANDARD GAMEPAD");
  EXPECT_EQ(Real("gamepad_button_count", {0}), 16.0);
  EXPECT_EQ(Real("gamepad_axis_count", {0}), 4.0);
  EXPECT_STREQ(Call("gamepad_get_guid", {0}).Text(), "none");
  EXPECT_STREQ(Call("gamepad_get_mapping", {0}).Text(), "no mapping");
  EXPECT_STREQ(Call("gamepad_get_guid", {-1}).Text(), "device index out of range");

  // Sticks through the dead zone; SDL's y is down positive, and so is the
  // scripts' gp_axislv.
  struct Case {
    const char* what;
    int axis;
    double raw;
    double deadZone;
    int32_t constant;
    double expected;
  };
  const Case cases[] = {
      {"rescaled above the zone", SDL_CONTROLLER_AXIS_LEFTX, 0.75, 0.5, kGpAxisLH, 0.5},
      {"inside the zone", SDL_CONTROLLER_AXIS_LEFTX, -0.4, 0.5, kGpAxisLH, 0.0},
      {"negative, rescaled", SDL_CONTROLLER_AXIS_LEFTX, -0.75, 0.5, kGpAxisLH, -0.5},
      {"zone 1 swallows the stick", SDL_CONTROLLER_AXIS_LEFTX, 0.75, 1.0, kGpAxisLH, 0.0},
      {"no zone", SDL_CONTROLLER_AXIS_LEFTX, 0.3, 0.0, kGpAxisLH, 0.3},
      {"stick down reads positive", SDL_CONTROLLER_AXIS_LEFTY, 0.6, 0.0, kGpAxisLV, 0.6},
      {"stick up reads negative", SDL_CONTROLLER_AXIS_LEFTY, -0.6, 0.2, kGpAxisLV, -0.5},
  };
  for (const Case& c : cases) {
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
    SDL_JoystickSetVirtualAxis(pad, c.axis, static_cast<Sint16>(std::lround(c.raw * 32767)));
    Call("gamepad_set_axis_deadzone", {0, c.deadZone});
    Frames(1);
    EXPECT_NEAR(Real("gamepad_axis_value", {0, c.constant}), c.expected, 2e-4) << c.what;
  }
  EXPECT_NEAR(Real("gamepad_get_axis_deadzone", {0}), 0.2, 1e-6);
  EXPECT_EQ(zqtest::ExpectScriptError([] { Call("gamepad_set_axis_deadzone", {0, 1.5}); }),
            "Axis dead zone is outside the accepted range");
  EXPECT_EQ(zqtest::ExpectScriptError([] { Call("gamepad_set_button_threshold", {0, -0.1}); }),
            "Button threshold is outside the accepted range");
  EXPECT_NEAR(Real("gamepad_get_axis_deadzone", {0}), 0.2, 1e-6);

  // A face button held for two frames, then let go; a trigger as a button.
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  Frames(1);
  EXPECT_EQ(Real("gamepad_button_check", {0, kGpFace1}), 1.0);
  EXPECT_EQ(Real("gamepad_button_check_pressed", {0, kGpFace1}), 1.0);
  EXPECT_NEAR(Real("gamepad_button_value", {0, kGpShoulderLB}), 255.0 / 256.0, 1e-6);
  Frames(1);
  EXPECT_EQ(Real("gamepad_button_check_pressed", {0, kGpFace1}), 0.0);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
  Frames(1);
  EXPECT_EQ(Real("gamepad_button_check", {0, kGpFace1}), 0.0);
  EXPECT_EQ(Real("gamepad_button_check_released", {0, kGpFace1}), 1.0);

  Unplug(pad);
  Frames(2);
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[1].type, "gamepad lost");
  EXPECT_EQ(g_events[1].pad, 0.0);
  EXPECT_EQ(Real("gamepad_is_connected", {0}), 0.0);
  EXPECT_EQ(Real("gamepad_button_count", {0}), 0.0);
  EXPECT_STREQ(Call("gamepad_get_description", {0}).Text(), "");
}

TEST_F(GamepadStartup, JoysticksFillPoolSlotsMappedOrRaw) {
  Start(~uint64_t{0});
  if (HasFatalFailure()) return;
  std::string guid;
  SDL_Joystick* mapped = Plug(SDL_JOYSTICK_TYPE_UNKNOWN, 3, 5, 1, &guid);
  // Looked up when the pad is found, so the mapping comes first.
  Call("gamepad_add_hardware_mapping_from_string", {zq::Value((guid + ",Test Stick,a:b1,b:b0,leftx:a1,lefty:a0,dpup:h0.1,").c_str())});
  Call("gamepad_add_hardware_mapping_from_string", {zq::Value("only, one comma")});
  EXPECT_TRUE(Printed("Unable to parse mapping string - only, one comma\n"));
  Frames(2);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].type, "gamepad discovered");
  EXPECT_EQ(g_events[0].pad, 4.0);
  EXPECT_STREQ(Call("gamepad_get_description", {4}).Text(), "Test Stick");
  EXPECT_EQ(Call("gamepad_get_guid", {4}).Text(), guid);
  EXPECT_EQ(Call("gamepad_get_mapping", {4}).Text(),
            guid + ",Test Stick,platform:Windows,a:b1,b:b0,dpup:h0.1,leftx:a1,lefty:a0,");
  EXPECT_EQ(Real("gamepad_button_count", {4}), 17.0 + 3.0);  // raw buttons 2, 3, 4 unnamed
  EXPECT_EQ(Real("gamepad_axis_count", {4}), 4.0 + 1.0);     // raw axis 2 unnamed

  SDL_JoystickSetVirtualButton(mapped, 1, 1);
  SDL_JoystickSetVirtualButton(mapped, 3, 1);
  SDL_JoystickSetVirtualHat(mapped, 0, SDL_HAT_UP);
  SDL_JoystickSetVirtualAxis(mapped, 1, 32767);
  SDL_JoystickSetVirtualAxis(mapped, 2, -32767);
  Frames(1);
  EXPECT_EQ(Real("gamepad_button_check", {4, kGpFace1}), 1.0);
  EXPECT_EQ(Real("gamepad_button_check", {4, 0x8002}), 0.0);
  EXPECT_EQ(Real("gamepad_button_check", {4, kGpPadU}), 1.0);
  EXPECT_EQ(Real("gamepad_button_check", {4, 18}), 1.0);  // raw button 3, after the 17 standard ones
  EXPECT_NEAR(Real("gamepad_axis_value", {4, kGpAxisLH}), 1.0, 1e-6);
  EXPECT_NEAR(Real("gamepad_axis_value", {4, 4}), -1.0, 1e-6);

  // A second stick (another kind, so another GUID) has no mapping: its raw
  // layout, hats included.
  SDL_Joystick* raw = Plug(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 3, 1, &guid);
  SDL_JoystickSetVirtualHat(raw, 0, SDL_HAT_LEFTDOWN);
  SDL_JoystickSetVirtualButton(raw, 2, 1);
  Frames(2);
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[1].pad, 5.0);
  EXPECT_TRUE(Printed("No gamepad mapping found for GUID " + guid + "\n"));
  EXPECT_STREQ(Call("gamepad_get_mapping", {5}).Text(), "no mapping");
  EXPECT_EQ(Real("gamepad_button_count", {5}), 3.0);
  EXPECT_EQ(Real("gamepad_hat_count", {5}), 1.0);
  EXPECT_EQ(Real("gamepad_hat_value", {5, 0}), 12.0);  // down + left
  EXPECT_EQ(Real("gamepad_button_check", {5, 2}), 1.0);

  // A script's own mapping replaces the database's for that slot only.
  Call("gamepad_test_mapping", {5, zq::Value("own,Own Pad,b:b2,a:b0")});
  EXPECT_STREQ(Call("gamepad_get_mapping", {5}).Text(), "own,Own Pad,platform:Windows,a:b0,b:b2,");
  Frames(1);
  EXPECT_EQ(Real("gamepad_button_count", {5}), 17.0 + 1.0);
  EXPECT_EQ(Real("gamepad_button_check", {5, 0x8002}), 1.0);  // b is raw button 2
  Call("gamepad_remove_mapping", {5});
  EXPECT_STREQ(Call("gamepad_get_mapping", {5}).Text(), "no mapping");
  EXPECT_NE(Call("gamepad_get_mapping", {4}).Text(), std::string("no mapping"));

  // No back-end here makes options: both answers are refusals.
  EXPECT_EQ(Real("gamepad_set_option", {5, zq::Value("rumble"), 1}), 0.0);
  EXPECT_EQ(Call("gamepad_get_option", {5, zq::Value("rumble")}).Kind(), KIND_UNDEFINED);
  EXPECT_TRUE(Printed("Failed to set option 'rumble' for gamepad 5.\n"));
  EXPECT_TRUE(Printed("Could not get option 'rumble' for gamepad 5.\n"));

  Unplug(mapped);
  Frames(2);
  ASSERT_EQ(g_events.size(), 3u);
  EXPECT_EQ(g_events[2].type, "gamepad lost");
  EXPECT_EQ(g_events[2].pad, 4.0);
  EXPECT_EQ(Real("gamepad_is_connected", {5}), 1.0);
}

TEST_F(GamepadStartup, DatabaseTakesSdlsRowsThenTheFileThenTheEnvironment) {
  std::FILE* f = std::fopen((folder / "gamecontrollerdb.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("# Windows\nf1,From File One,a:b0,platform:Windows,\nnot a mapping\nf2,From File Two,a:b1,\n", f);
  std::fclose(f);
  setenv("SDL_GAMECONTROLLERCONFIG", "e1,From Environment,a:b2,", 1);
  Start(~uint64_t{0});
  unsetenv("SDL_GAMECONTROLLERCONFIG");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(Printed("Unable to parse mapping string - not a mapping\n"));
  const std::string all = Call("gamepad_get_hardware_mappings").Text();
  const std::string head = "e1,From Environment,platform:Windows,a:b2,\n"
                           "f2,From File Two,platform:Windows,a:b1,\n"
                           "f1,From File One,platform:Windows,a:b0,\n";
  EXPECT_EQ(all.substr(0, head.size()), head);
  EXPECT_GT(all.size(), head.size() + 1000);  // SDL's own rows follow
  EXPECT_EQ(Real("gamepad_add_hardware_mapping_from_file", {zq::Value("missing.txt")}), 0.0);
  EXPECT_EQ(Real("gamepad_add_hardware_mapping_from_file", {zq::Value("gamecontrollerdb.txt")}), 2.0);
}

TEST_F(GamepadStartup, SwitchesLimitTheSlots) {
  Start(0, {"-nodirectinput"});  // no joystick slots; controller polling off in the header
  if (HasFatalFailure()) return;
  EXPECT_EQ(Real("gamepad_get_device_count", {}), 4.0);
  Plug(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  Plug(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0);
  Frames(3);
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(Real("gamepad_is_connected", {0}), 0.0);
}

}  // namespace
