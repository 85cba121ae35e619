// The interaction built-ins through the built-in table: key and button checks
// over the input state, clearing, the key map, the dialogs under the headless
// backend and a scripted one (modal answers, async events in order with
// their maps), file-dialog picks widening the allow lists, and the
// high-score table with its file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../net/net_fixture.h"
#include "runner/script/convert.h"
#include "runner/script/exception.h"
#include "runner/world/files/file_handles.h"
#include "runner/input/input_state.h"
#include "runner/world/interaction/dialogs.h"
#include "runner/world/interaction/highscore.h"
#include "runner/world/interaction/interaction_builtins.h"
#include "runner/input/keyboard_state.h"
#include "runner/world/variables/builtin_variables.h"

namespace {

using zqtest::Number;
using zqtest::String;

struct InteractionTest : NetFixture {
  void SetUp() override {
    NetFixture::SetUp();
    Interaction_Reset();
    Dialogs_Reset();
    KeyboardState_Reset();
    InputState_Reset();
    Highscore_Reset();
    int32_t id = -1;
    if (!Function_FindByName("keyboard_check", &id)) Register_InteractionFunctions(false);
    if (!Function_FindByName("file_text_open_read", &id)) Register_FileFunctions();
  }
  void TearDown() override {
    Dialogs_Reset();
    Interaction_Reset();
    KeyboardState_Reset();
    InputState_Reset();
    Highscore_Reset();
    NetFixture::TearDown();
  }
  static std::string Text(const char* name, std::vector<RValue> args) {
    RValue r = CallValue(name, std::move(args));
    std::string out = r.Kind() == KIND_STRING ? RValue_GetCString(&r) : "<not a string>";
    RValue_Free(&r);
    return out;
  }
  static bool Truth(const char* name, std::vector<RValue> args) {
    RValue r = CallValue(name, std::move(args));
    return r.Kind() != KIND_UNDEFINED && RValue_ToBool(&r);
  }
};

// --- Keys and buttons ---------------------------------------------------------------------------

TEST_F(InteractionTest, KeyChecksFollowTheHeldPressedAndReleasedStates) {
  struct Case {
    const char* fn;
    double key;
    bool idle;  // nothing held
    bool held;  // 'A' (65) held, went down this frame; 'B' (66) went up
  };
  const Case cases[] = {
      {"keyboard_check", 0, true, false},           {"keyboard_check", 1, false, true},
      {"keyboard_check", 65, false, true},          {"keyboard_check", 66, false, false},
      {"keyboard_check", 256, false, false},        {"keyboard_check", -1, false, false},
      {"keyboard_check_pressed", 0, true, false},   {"keyboard_check_pressed", 1, false, true},
      {"keyboard_check_pressed", 65, false, true},  {"keyboard_check_released", 66, false, true},
      {"keyboard_check_released", 0, true, false},  {"keyboard_check_released", 65, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Truth(c.fn, {Number(c.key)}), c.idle) << c.fn << "(" << c.key << ") idle";
  IO_SetKeyState(65, true, true, false);
  IO_SetKeyState(66, false, false, true);
  for (const Case& c : cases) EXPECT_EQ(Truth(c.fn, {Number(c.key)}), c.held) << c.fn << "(" << c.key << ") held";

  // The next frame: still held, but no longer "pressed".
  IO_KeyFrameReset();
  EXPECT_TRUE(Truth("keyboard_check", {Number(1)}));
  EXPECT_FALSE(Truth("keyboard_check_pressed", {Number(1)}));
  EXPECT_TRUE(Truth("keyboard_check_pressed", {Number(0)}));

  // keyboard_clear drops one key; codes outside 0..255 are ignored.
  Call("keyboard_clear", {Number(300)});
  Call("keyboard_clear", {Number(65)});
  EXPECT_TRUE(Truth("keyboard_check", {Number(0)}));
}

TEST_F(InteractionTest, ButtonChecksAndMouseClearOnDeviceZero) {
  struct Case {
    const char* fn;
    double button;
    bool idle;
    bool busy;  // left held, right pressed this frame, middle released
  };
  const Case cases[] = {
      {"mouse_check_button", 0, true, false},         {"mouse_check_button", -1, false, true},
      {"mouse_check_button", 1, false, true},         {"mouse_check_button", 2, false, true},
      {"mouse_check_button", 3, false, false},        {"mouse_check_button", 6, false, false},
      {"mouse_check_button", -2, false, false},       {"mouse_check_button_pressed", 2, false, true},
      {"mouse_check_button_pressed", 1, false, false}, {"mouse_check_button_released", 3, false, true},
      {"mouse_check_button_released", 0, true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Truth(c.fn, {Number(c.button)}), c.idle) << c.fn << "(" << c.button << ")";
  IO_SetMouseButtonState(1, 0, 1, 0, 0);
  IO_SetMouseButtonState(2, 0, 1, 1, 0);
  IO_SetMouseButtonState(3, 0, 0, 0, 1);
  IO_SetMouseButtonState(1, 1, 1, 1, 0);  // another device
  for (const Case& c : cases) EXPECT_EQ(Truth(c.fn, {Number(c.button)}), c.busy) << c.fn << "(" << c.button << ")";

  // The shared check reads other devices too.
  RValue r = zqtest::Undefined();
  Mouse_CheckButtonPressed(&r, 1, 1);
  EXPECT_EQ(r.val, 1.0);

  Call("mouse_clear", {Number(2)});
  EXPECT_FALSE(Truth("mouse_check_button", {Number(2)}));
  EXPECT_TRUE(Truth("mouse_check_button", {Number(1)}));
  Call("mouse_clear", {Number(-1)});
  EXPECT_TRUE(Truth("mouse_check_button", {Number(0)}));
  EXPECT_EQ(IO_MouseButtonDown(1, 1), 1) << "other devices keep their buttons";
}

TEST_F(InteractionTest, IoClearEmptiesKeyboardMouseAndTypedTextButKeepsTheKeyMap) {
  IO_SetKeyState(40, true, true, false);
  IO_SetMouseButtonState(1, 3, 1, 1, 0);
  IO_SetMouseWheel(true, false);
  IO_SetLastChar('x');
  BuiltinVariables_State().keyboardString = "typed";
  BuiltinVariables_State().lastKey = 40;
  Call("keyboard_set_map", {Number(37), Number(65)});
  EXPECT_TRUE(Truth("mouse_wheel_up", {}));

  Call("io_clear", {});
  EXPECT_TRUE(Truth("keyboard_check", {Number(0)}));
  EXPECT_FALSE(Truth("mouse_wheel_up", {}));
  EXPECT_EQ(IO_MouseButtonDown(1, 3), 0);
  EXPECT_EQ(IO_GetLastChar(), 0);
  EXPECT_EQ(BuiltinVariables_State().keyboardString, "");
  EXPECT_EQ(BuiltinVariables_State().lastKey, 0);
  EXPECT_EQ(Call("keyboard_get_map", {Number(37)}), 65);

  EXPECT_EQ(Call("keyboard_get_map", {Number(300)}), 300) << "codes above 255 map to themselves";
  Call("keyboard_set_map", {Number(300), Number(1)});
  EXPECT_EQ(Call("keyboard_get_map", {Number(300)}), 300);
  Call("keyboard_unset_map", {});
  EXPECT_EQ(Call("keyboard_get_map", {Number(37)}), 37);
}

// --- Dialogs --------------------------------------------------------------------------------------

// A scripted user: answers modal dialogs from fields and keeps modeless ones
// open until the test answers them.
struct ScriptedUser {
  bool yes = false;
  bool ok = false;
  std::string typed;
  std::string pickedPath;
  std::vector<DialogShowInfo> shown;  // texts not kept
  std::vector<std::string> fileCalls;
};
ScriptedUser g_user;

void InstallScriptedUser() {
  g_user = ScriptedUser{};
  DialogBackend& b = Dialog_Backend();
  b.question = [](const char*, const char*) { return g_user.yes; };
  b.inputQuery = [](const char*, const char*, const char*, std::string* answer) {
    if (g_user.ok) *answer = g_user.typed;
    return g_user.ok;
  };
  b.openFile = [](const char*, const char*, const char* folder, const char* title, std::string* path) {
    g_user.fileCalls.push_back(std::string("open:") + (folder ? folder : "-") + ":" + (title ? title : "-"));
    *path = g_user.pickedPath;
    return !g_user.pickedPath.empty();
  };
  b.saveFile = [](const char*, const char*, const char*, const char*, const char* ext, std::string* path) {
    g_user.fileCalls.push_back(std::string("save:") + ext);
    *path = g_user.pickedPath;
    return !g_user.pickedPath.empty();
  };
  b.showModeless = [](const DialogShowInfo& info) { g_user.shown.push_back(info); };
}

TEST_F(InteractionTest, HeadlessModalDialogsTakeTheirDefaultsAndClearInput) {
  IO_SetKeyState(13, true, true, false);
  EXPECT_EQ(Text("get_string", {String("Name?"), String("Ann")}), "Ann");
  EXPECT_TRUE(Truth("keyboard_check", {Number(0)})) << "the key that closed the dialog is dropped";
  EXPECT_EQ(Call("get_integer", {String("Lives?"), String("12abc")}), 12);
  EXPECT_EQ(Call("get_integer", {String("Speed?"), Number(2.5)}), 2.5) << "the default's text form";
  EXPECT_TRUE(Truth("show_question", {String("Quit?")}));
  EXPECT_EQ(Text("get_open_filename", {String("Text|*.txt"), String("a.txt")}), "");

  // A user who cancels: "" from get_string, undefined from get_integer.
  InstallScriptedUser();
  EXPECT_EQ(Text("get_string", {String("Name?"), String("Ann")}), "");
  RValue r = CallValue("get_integer", {String("Lives?"), Number(3)});
  EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
  EXPECT_FALSE(Truth("show_question", {String("Quit?")}));
  g_user.ok = true;
  g_user.typed = "-7.5e1x";
  EXPECT_EQ(Call("get_integer", {String("Lives?"), Number(3)}), -75.0);
}

TEST_F(InteractionTest, HeadlessAsyncDialogsPostTheirEventsInOrderWithTheirMaps) {
  const int32_t first = Http_PeekNextId();
  EXPECT_EQ(Call("show_message_async", {String("one")}), first);
  EXPECT_EQ(Call("show_message_async", {Number(2)}), first + 1);
  EXPECT_EQ(Call("show_message_async", {String("three")}), first + 2);
  EXPECT_EQ(Call("get_integer_async", {String("How many?"), String("12abc")}), first + 3);
  EXPECT_EQ(Call("show_question_async", {String("Sure?")}), first + 4);
  EXPECT_EQ(Call("get_login_async", {String("ab"), String("secret")}), first + 5);
  EXPECT_TRUE(nettest::Events().empty()) << "answers arrive in the async stage";

  ASSERT_TRUE(Pump(6));
  const auto& e = nettest::Events();
  for (size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(e[i].subtype, kDialogAsyncSubtype);
    EXPECT_EQ(e[i].Num("id"), first + static_cast<double>(i));
  }
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(e[i].Num("status"), 1);
  EXPECT_EQ(e[3].texts.at("result"), "12abc");
  EXPECT_EQ(e[3].Num("value"), 12);
  EXPECT_EQ(e[3].Num("status"), 1);
  EXPECT_EQ(e[4].texts.at("result"), "1");
  EXPECT_EQ(e[4].Num("value"), 1);
  EXPECT_EQ(e[4].Num("status"), 1);
  EXPECT_EQ(e[5].texts.at("username"), "ab");
  EXPECT_EQ(e[5].texts.at("password"), "secret");
  EXPECT_EQ(e[5].Num("status"), 3) << "the user name's length + 1";
  EXPECT_EQ(Dialog_QueuedCount(), 0);
}

TEST_F(InteractionTest, AsyncDialogsAreShownOneAtATimeAndReportCancels) {
  InstallScriptedUser();
  Interaction_SetDialogCaption("My Window");
  const double input = Call("get_string_async", {String("Name?"), String("Ann")});
  const double login = Call("get_login_async", {String(""), String("")});
  const double question = Call("show_question_async", {String("Sure?")});
  ASSERT_EQ(g_user.shown.size(), 1u) << "only the oldest is on screen";
  EXPECT_EQ(g_user.shown[0].id, input);
  EXPECT_EQ(g_user.shown[0].kind, DIALOG_INPUT);
  EXPECT_EQ(Dialog_QueuedCount(), 3);

  Dialog_PostResult(static_cast<int32_t>(input), 0, "");  // cancelled
  Dialog_PostResult(12345, 1, "stray");                    // no such request: ignored
  ASSERT_TRUE(Pump(1));
  EXPECT_EQ(nettest::Events()[0].texts.at("result"), "");
  EXPECT_EQ(nettest::Events()[0].Num("value"), 0);
  EXPECT_EQ(nettest::Events()[0].Num("status"), 0);
  ASSERT_EQ(g_user.shown.size(), 2u) << "the next one appears after the event";
  EXPECT_EQ(g_user.shown[1].id, login);

  // OK with an empty user name: status 0, the password still comes through.
  LoginDialog_PostResult(static_cast<int32_t>(login), true, "", "pw");
  ASSERT_TRUE(Pump(2));
  EXPECT_EQ(nettest::Events()[1].texts.at("username"), "");
  EXPECT_EQ(nettest::Events()[1].texts.at("password"), "pw");
  EXPECT_EQ(nettest::Events()[1].Num("status"), 0);

  ASSERT_EQ(g_user.shown.size(), 3u);
  EXPECT_EQ(g_user.shown[2].id, question);
  filestest::Captured().clear();
  Dialog_PostResult(static_cast<int32_t>(question), 0, "");
  ASSERT_TRUE(Pump(3));
  EXPECT_EQ(nettest::Events()[2].texts.at("result"), "");
  EXPECT_EQ(nettest::Events()[2].Num("value"), 0);
  EXPECT_EQ(nettest::Events()[2].Num("status"), 0);
  EXPECT_NE(filestest::Captured().find("Finished dialog - IDCANCEL\n"), std::string::npos);
  EXPECT_EQ(Dialog_QueuedCount(), 0);
}

TEST_F(InteractionTest, PickedFilesWidenTheAllowLists) {
  InstallScriptedUser();
  const std::string outside = Outside() + "/notes.txt";
  filestest::WriteFile(outside, "hi\n");

  EXPECT_EQ(Call("file_text_open_read", {String(outside.c_str())}), -1) << "refused before the pick";
  EXPECT_FALSE(FileAllowList_Match(FileAllowList_Read(), outside.c_str()));
  g_user.pickedPath = outside;
  EXPECT_EQ(Text("get_open_filename", {String("Text|*.txt"), String("")}), outside);
  const double file = Call("file_text_open_read", {String(outside.c_str())});
  ASSERT_GE(file, 0);
  EXPECT_EQ(Text("file_text_read_string", {Number(file)}), "hi");
  Call("file_text_close", {Number(file)});
  EXPECT_FALSE(FileAllowList_Match(FileAllowList_Write(), outside.c_str()));

  const std::string target = Outside() + "/out.png";
  g_user.pickedPath = target;
  EXPECT_EQ(Text("get_save_filename_ext", {String("Images|*.png;*.jpg|All|*.*"), String("x"), String("/tmp"),
                                            String("Save as")}),
            target);
  EXPECT_TRUE(FileAllowList_Match(FileAllowList_Write(), target.c_str()));
  EXPECT_FALSE(FileAllowList_Match(FileAllowList_Read(), target.c_str()));

  g_user.pickedPath.clear();  // cancelled
  EXPECT_EQ(Text("get_open_filename_ext", {String(""), String(""), String("/tmp"), String("Pick")}), "");
  EXPECT_EQ(g_user.fileCalls,
            (std::vector<std::string>{"open:-:-", "save:png;*.jpg", "open:/tmp:Pick"}));
}

TEST_F(InteractionTest, SaveDialogDefaultExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"Text files|*.txt|All|*.*", "txt"}, {"Images|*.png;*.jpg", "png;*.jpg"}, {"All|*", ""}, {"*.txt", ""},
      {"", ""},
  };
  for (const auto& [filter, ext] : cases) EXPECT_EQ(Dialog_DefaultExtension(filter), ext) << filter;
}

TEST_F(InteractionTest, ShowErrorRaisesTheTextUnchangedAndStubsPrint) {
  const std::string message = zqtest::ExpectScriptError([] { Call("show_error", {String("bad %s %d"), Number(1)}); });
  EXPECT_NE(message.find("bad %s %d"), std::string::npos) << message;

  filestest::Captured().clear();
  EXPECT_EQ(Call("load_info", {String("x")}), 0);
  Call("show_info", {});
  EXPECT_NE(filestest::Captured().find("load_info(str) not supported\n"), std::string::npos);
  EXPECT_NE(filestest::Captured().find("show_info(str) not supported\n"), std::string::npos);
}

// --- Registration -------------------------------------------------------------------------------

TEST_F(InteractionTest, RegistrationOrderAndTheNewerBehaviourExtras) {
  int gestures = 0;
  static int* counter = &gestures;
  Interaction_Hooks().registerGestures = [] { ++*counter; };
  for (bool newer : {false, true}) {
    Builtin_ClearAll();
    Register_InteractionFunctions(newer);
    std::vector<std::string> names;
    for (int32_t i = 0; i < Builtin_Count(); ++i) names.push_back(Builtin_Entry(i)->name);
    ASSERT_EQ(names.size(), newer ? 46u : 42u);
    EXPECT_EQ(names[0], "show_message");
    EXPECT_EQ(names[12], "get_integer");
    EXPECT_EQ(names[36], "mouse_wheel_down");
    EXPECT_EQ(names[37], newer ? "keyboard_virtual_show" : "keyboard_clear");
    EXPECT_EQ(names.back(), "browser_input_capture");
  }
  EXPECT_EQ(gestures, 1);
  Builtin_ClearAll();
  Register_InteractionFunctions(false);
  Register_FileFunctions();
}

// --- High scores ------------------------------------------------------------------------------------

TEST_F(InteractionTest, HighScoreTableKeepsTenPlacesInOrder) {
  auto add = [](const char* name, double score) { Call("highscore_add", {String(name), Number(score)}); };
  add("zero", 0);
  EXPECT_EQ(Text("highscore_name", {Number(1)}), "<nobody>") << "0 beats no place of a cleared table";
  EXPECT_FALSE(Highscore_Changed());

  add("first", 100);
  add("second", 100);
  add("third", 50);
  const char* names[] = {"first", "second", "third"};
  for (int place = 1; place <= 10; ++place) {
    EXPECT_EQ(Text("highscore_name", {Number(place)}), place <= 3 ? names[place - 1] : "<nobody>");
    EXPECT_EQ(Call("highscore_value", {Number(place)}), place <= 2 ? 100 : place == 3 ? 50 : 0);
  }
  for (double place : {0.0, 11.0, -1.0}) {
    EXPECT_EQ(Text("highscore_name", {Number(place)}), "");
    EXPECT_EQ(Call("highscore_value", {Number(place)}), 0);
  }

  for (int i = 0; i < 12; ++i) add(("p" + std::to_string(i)).c_str(), 200 + i);
  EXPECT_EQ(Text("highscore_name", {Number(1)}), "p11");
  EXPECT_EQ(Text("highscore_name", {Number(10)}), "p2") << "the tenth drops out";
  add("low", 150);
  EXPECT_EQ(Text("highscore_name", {Number(10)}), "p2");

  Call("highscore_clear", {});
  EXPECT_EQ(Call("highscore_value", {Number(1)}), 0);
  EXPECT_EQ(Text("highscore_name", {Number(1)}), "<nobody>");
}

std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

TEST_F(InteractionTest, HighScoreFileLayoutAndRoundTrip) {
  HighScore_Insert("ann", 500);
  std::vector<uint8_t> bytes = Highscore_ToBytes();
  ASSERT_EQ(bytes.size(), 164u);
  std::vector<uint8_t> expected = {'H', 'I', 'S', 'C'};
  auto append = [&](const std::vector<uint8_t>& part) { expected.insert(expected.end(), part.begin(), part.end()); };
  append(Le({164, 3}));
  append({'a', 'n', 'n', 0xF0});
  append(Le({500}));
  for (int i = 0; i < 9; ++i) {
    append(Le({8}));
    append({'<', 'n', 'o', 'b', 'o', 'd', 'y', '>'});
    append(Le({0}));
  }
  EXPECT_EQ(bytes, expected);

  // Saved at shutdown only when changed; loaded back over a cleared table.
  HighScore_Insert("bo", 5);
  HighScore_Save();
  EXPECT_FALSE(Highscore_Changed());
  ASSERT_TRUE(filestest::ReadFile(S("hiscore.dat")).has_value());
  Highscore_Reset();
  Highscore_Load();
  EXPECT_STREQ(Highscore_GetName(1), "ann");
  EXPECT_STREQ(Highscore_GetName(2), "bo");
  EXPECT_EQ(Highscore_GetValue(2), 5);

  // No change: nothing is written.
  std::remove(S("hiscore.dat").c_str());
  HighScore_Save();
  EXPECT_FALSE(filestest::ReadFile(S("hiscore.dat")).has_value());
}

TEST_F(InteractionTest, DamagedHighScoreFilesStopAtTheBadRecord) {
  // A file with place 1 "zed" 7, then a second record as given.
  auto file = [](const std::vector<uint8_t>& second, uint32_t declared = 0) {
    std::vector<uint8_t> out = {'H', 'I', 'S', 'C'};
    auto size = Le({0});
    out.insert(out.end(), size.begin(), size.end());
    for (const auto& part : {Le({3}), std::vector<uint8_t>{'z', 'e', 'd', 0xF0}, Le({7}), second})
      out.insert(out.end(), part.begin(), part.end());
    const uint32_t total = declared != 0 ? declared : static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (8 * i));
    return out;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool firstRead;
  };
  std::vector<uint8_t> tooLong = Le({257});
  tooLong.resize(tooLong.size() + 264, 'x');
  const Case cases[] = {
      {"length 257", tooLong, true},
      {"negative length", Le({0xFFFFFFFFu, 1}), true},
      {"record past the end", Le({200, 1}), true},
      {"half a length", {1, 0}, true},
      {"size field past the file", file({}, 999), false},
  };
  for (const Case& c : cases) {
    Highscore_Reset();
    HighScore_Insert("keep", 1);
    HighScore_Insert("keep2", 1);
    const std::vector<uint8_t> bytes = c.bytes.size() > 0 && c.bytes[0] == 'H' ? c.bytes : file(c.bytes);
    Highscore_FromBytes(bytes.data(), bytes.size());
    EXPECT_FALSE(Highscore_Changed()) << c.what;
    EXPECT_STREQ(Highscore_GetName(1), c.firstRead ? "zed" : "keep") << c.what;
    EXPECT_STREQ(Highscore_GetName(2), "keep2") << c.what << ": the bad record and those below keep theirs";
  }

  // A record without a name reads back as none.
  const std::vector<uint8_t> nameless = file(Le({0, 9}));
  Highscore_FromBytes(nameless.data(), nameless.size());
  EXPECT_EQ(Highscore_GetName(2), nullptr);
  EXPECT_EQ(Highscore_GetValue(2), 9);
  EXPECT_EQ(Text("highscore_name", {Number(2)}), "");
}

TEST_F(InteractionTest, DrawHighscorePlacesRowsAndRightAlignsScores) {
  struct Drawn {
    double x, y;
    std::string text;
  };
  static std::vector<Drawn> drawn;
  drawn.clear();
  Interaction_Hooks().drawText = [](double x, double y, const char* text) { drawn.push_back({x, y, text}); };
  Interaction_Hooks().textWidth = [](const char* text) { return 6.0 * static_cast<double>(std::strlen(text)); };
  HighScore_Insert("ann", 1234);
  Call("draw_highscore", {Number(10), Number(20), Number(200), Number(125)});  // d = 105 / 10 = 10
  ASSERT_EQ(drawn.size(), 20u);
  EXPECT_EQ(drawn[0].text, "ann");
  EXPECT_EQ(drawn[0].x, 10);
  EXPECT_EQ(drawn[0].y, 20);
  EXPECT_EQ(drawn[1].text, "1234");
  EXPECT_EQ(drawn[1].x, 200 - 24);
  EXPECT_EQ(drawn[19].text, "0");
  EXPECT_EQ(drawn[19].x, 194);
  EXPECT_EQ(drawn[19].y, 20 + 9 * 10);
}

}  // namespace
