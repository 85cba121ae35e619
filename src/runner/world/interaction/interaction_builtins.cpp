#include "runner/world/interaction/interaction_builtins.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/stdlib/string/string_support.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/files/load_save.h"
#include "runner/input/input_state.h"
#include "runner/world/interaction/dialogs.h"
#include "runner/world/interaction/highscore.h"
#include "runner/input/keyboard_state.h"
#include "runner/world/run/debug_builtins.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/seams.h"

namespace {

using builtin::FixedArgs;
using builtin::SetBool;
using builtin::SetReal;

InteractionHooks g_hooks;
std::string g_dialogCaption = "Made with Forgekit";
bool g_doubleClick = true;

constexpr int32_t kNumLockKey = 0x90;
constexpr int32_t kDebuggerLogMessage = 1;

// The text form of any value, as our own copy.
std::string TextOf(const RValue* v) {
  if (v->Kind() == KIND_STRING) {
    const char* s = RValue_GetCString(v);
    return s != nullptr ? s : "";
  }
  int capacity = 64;
  char* buffer = static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(capacity)));
  buffer[0] = '\0';
  char* cursor = buffer;
  RValue_AppendText(&cursor, &buffer, &capacity, v);
  std::string out = buffer != nullptr ? buffer : "";
  MemoryManager::Free(buffer);
  return out;
}

bool DebuggerConnected() {
  const ErrorHooks& hooks = Error_Hooks();
  return hooks.debuggerConnected != nullptr && hooks.debuggerConnected();
}

// Runs a blocking dialog with the debugger served meanwhile, then drops the
// keys and clicks that closed it.
template <typename Fn>
auto RunModal(bool announce, Fn&& dialog) {
  const bool connected = DebuggerConnected();
  if (connected) {
    if (announce) Debug_QueueForDebugger(kDebuggerLogMessage, "Show modal dialog");
    if (g_hooks.debugBeginModal != nullptr) g_hooks.debugBeginModal();
  }
  struct After {
    bool connected;
    ~After() {
      if (connected && g_hooks.debugEndModal != nullptr) g_hooks.debugEndModal();
      IO_Clear();
    }
  } after{connected};
  return dialog();
}

// --- Key and button checks -------------------------------------------------------------------------

using KeyStateFn = bool (*)(int32_t);

bool CheckKey(KeyStateFn state, int32_t key) {
  if (key == 0 || key == 1) {
    bool any = false;
    for (int32_t k = 0; k < KEY_CODE_COUNT && !any; ++k) any = state(k);
    return key == 0 ? !any : any;
  }
  return key >= 2 && key < KEY_CODE_COUNT && state(key);
}

using ButtonStateFn = uint8_t (*)(int32_t button, int32_t device);

bool CheckButton(ButtonStateFn state, int32_t button, int32_t device) {
  if (button == 0 || button == -1) {
    bool any = false;
    for (int32_t b = 1; b <= MOUSE_BUTTON_COUNT && !any; ++b) any = state(b, device) != 0;
    return button == 0 ? !any : any;
  }
  return button >= 1 && button <= MOUSE_BUTTON_COUNT && state(button, device) != 0;
}

ZQ_BUILTIN(F_KeyboardCheck) {
  FixedArgs<1> a(args, argc);
  SetBool(result, CheckKey(IO_KeyDown, Arg_GetInt32(a.get(), 0)));
}
ZQ_BUILTIN(F_KeyboardCheckPressed) {
  FixedArgs<1> a(args, argc);
  SetBool(result, CheckKey(IO_KeyPressed, Arg_GetInt32(a.get(), 0)));
}
ZQ_BUILTIN(F_KeyboardCheckReleased) {
  FixedArgs<1> a(args, argc);
  SetBool(result, CheckKey(IO_KeyReleased, Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_MouseCheckButton) {
  FixedArgs<1> a(args, argc);
  Mouse_CheckButton(result, Arg_GetInt32(a.get(), 0), 0);
}
ZQ_BUILTIN(F_MouseCheckButtonPressed) {
  FixedArgs<1> a(args, argc);
  Mouse_CheckButtonPressed(result, Arg_GetInt32(a.get(), 0), 0);
}
ZQ_BUILTIN(F_MouseCheckButtonReleased) {
  FixedArgs<1> a(args, argc);
  Mouse_CheckButtonReleased(result, Arg_GetInt32(a.get(), 0), 0);
}

ZQ_BUILTIN(F_MouseWheelUp) {
  (void)argc;
  (void)args;
  SetBool(result, IO_MouseWheelUp());
}
ZQ_BUILTIN(F_MouseWheelDown) {
  (void)argc;
  (void)args;
  SetBool(result, IO_MouseWheelDown());
}

// --- The system keyboard -----------------------------------------------------------------------------

bool OsKeyDown(int32_t key) { return g_hooks.osKeyDown != nullptr && g_hooks.osKeyDown(key); }
bool OsNumLock() { return g_hooks.osNumLock != nullptr && g_hooks.osNumLock(); }
void OsInject(int32_t key, bool down) {
  if (g_hooks.osInjectKey != nullptr) g_hooks.osInjectKey(key, down);
}

ZQ_BUILTIN(F_KeyboardCheckDirect) {
  FixedArgs<1> a(args, argc);
  const int32_t key = Arg_GetInt32(a.get(), 0);
  bool down = false;
  if (key == 1) {
    for (int32_t k = 8; k <= 254 && !down; ++k) down = OsKeyDown(k);
  } else {
    down = OsKeyDown(key);
  }
  SetReal(result, down ? 1.0 : 0.0);
}
ZQ_BUILTIN(F_KeyboardGetNumlock) {
  (void)argc;
  (void)args;
  SetReal(result, OsNumLock() ? 1.0 : 0.0);
}
ZQ_BUILTIN(F_KeyboardSetNumlock) {
  (void)result;
  FixedArgs<1> a(args, argc);
  if (OsNumLock() == Arg_GetBool(a.get(), 0)) return;
  OsInject(kNumLockKey, true);
  OsInject(kNumLockKey, false);
}
ZQ_BUILTIN(F_KeyboardKeyPress) {
  (void)result;
  FixedArgs<1> a(args, argc);
  OsInject(Arg_GetInt32(a.get(), 0), true);
}
ZQ_BUILTIN(F_KeyboardKeyRelease) {
  (void)result;
  FixedArgs<1> a(args, argc);
  OsInject(Arg_GetInt32(a.get(), 0), false);
}

// --- Key map and clearing ------------------------------------------------------------------------------

ZQ_BUILTIN(F_KeyboardSetMap) {
  (void)result;
  FixedArgs<2> a(args, argc);
  IO_KeyMapSet(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1));
}
ZQ_BUILTIN(F_KeyboardGetMap) {
  FixedArgs<1> a(args, argc);
  SetReal(result, IO_KeyMapGet(Arg_GetInt32(a.get(), 0)));
}
ZQ_BUILTIN(F_KeyboardUnsetMap) {
  (void)result;
  (void)argc;
  (void)args;
  IO_KeyMapReset();
}

ZQ_BUILTIN(F_KeyboardClear) {
  (void)result;
  FixedArgs<1> a(args, argc);
  const int32_t key = Arg_GetInt32(a.get(), 0);
  Run_ProcessMessages();
  IO_KeyClear(key);
}
ZQ_BUILTIN(F_MouseClear) {
  (void)result;
  FixedArgs<1> a(args, argc);
  const int32_t button = Arg_GetInt32(a.get(), 0);
  Run_ProcessMessages();
  if (button == -1) {
    for (int32_t b = 1; b <= MOUSE_BUTTON_COUNT; ++b) IO_MouseButtonClear(b, 0);
  } else {
    IO_MouseButtonClear(button, 0);
  }
}
ZQ_BUILTIN(F_IoClear) {
  (void)result;
  (void)argc;
  (void)args;
  Run_ProcessMessages();
  IO_Clear();
}
ZQ_BUILTIN(F_DeviceMouseDbclickEnable) {
  (void)result;
  FixedArgs<1> a(args, argc);
  g_doubleClick = Arg_GetBool(a.get(), 0);
}
ZQ_BUILTIN(F_Nothing) {
  (void)result;
  (void)argc;
  (void)args;
}

// --- Modal dialogs -----------------------------------------------------------------------------------

ZQ_BUILTIN(F_ShowMessage) {
  (void)result;
  FixedArgs<1> a(args, argc);
  const std::string text = TextOf(a.get());
  RunModal(true, [&] {
    seam::ShowMessage(GameFile_Header().displayName, text.c_str());
    return 0;
  });
}

ZQ_BUILTIN(F_ShowQuestion) {
  FixedArgs<1> a(args, argc);
  const std::string text = TextOf(a.get());
  SetBool(result, RunModal(true, [&] { return QuestionDialog(g_dialogCaption.c_str(), text.c_str()); }));
}

// The shared body of get_string and get_integer: false when cancelled.
bool AskText(RValue* args, int32_t argc, std::string* answer) {
  FixedArgs<2> a(args, argc);
  const std::string prompt = TextOf(a.get());
  const std::string fallback = TextOf(a + 1);
  return RunModal(false, [&] { return InputQuery(g_dialogCaption.c_str(), prompt.c_str(), fallback.c_str(), answer); });
}

ZQ_BUILTIN(F_GetString) {
  std::string answer;
  if (!AskText(args, argc, &answer)) answer.clear();
  String_SetResult(result, answer.c_str(), answer.size());
}

ZQ_BUILTIN(F_GetInteger) {
  std::string answer;
  // A cancelled dialog leaves the result undefined.
  if (AskText(args, argc, &answer)) SetReal(result, std::atof(answer.c_str()));
}

// --- Asynchronous dialogs ------------------------------------------------------------------------------

ZQ_BUILTIN(F_ShowMessageAsync) {
  FixedArgs<1> a(args, argc);
  const std::string text = TextOf(a.get());
  SetReal(result, MessageDialog_Async(g_dialogCaption.c_str(), text.c_str()));
  IO_Clear();
}
ZQ_BUILTIN(F_ShowQuestionAsync) {
  FixedArgs<1> a(args, argc);
  const std::string text = TextOf(a.get());
  SetReal(result, QuestionDialog_Async(g_dialogCaption.c_str(), text.c_str()));
  IO_Clear();
}
// get_string_async and get_integer_async make the same request.
ZQ_BUILTIN(F_GetStringAsync) {
  FixedArgs<2> a(args, argc);
  const std::string prompt = TextOf(a.get());
  const std::string fallback = TextOf(a + 1);
  SetReal(result, InputQuery_Async(g_dialogCaption.c_str(), prompt.c_str(), fallback.c_str()));
}
ZQ_BUILTIN(F_GetLoginAsync) {
  FixedArgs<2> a(args, argc);
  const std::string user = TextOf(a.get());
  const std::string password = TextOf(a + 1);
  SetReal(result, LoginDialog_Async(user.c_str(), password.c_str()));
}

// --- File dialogs ------------------------------------------------------------------------------------------

// The picked path joins the read or write allow list, so the game may then
// open it wherever it lies.
void FileDialog(RValue* result, RValue* args, int32_t argc, bool save, bool extended) {
  FixedArgs<4> a(args, argc);
  const std::string filter = TextOf(a.get());
  const std::string name = TextOf(a + 1);
  std::string folder;
  std::string title;
  if (extended) {
    folder = TextOf(a + 2);
    title = TextOf(a + 3);
  }
  const char* folderArg = extended ? folder.c_str() : nullptr;
  const char* titleArg = extended ? title.c_str() : nullptr;
  const std::string path = save ? Dialog_GetSaveFilename(filter.c_str(), name.c_str(), folderArg, titleArg)
                                : Dialog_GetOpenFilename(filter.c_str(), name.c_str(), folderArg, titleArg);
  if (!path.empty()) FileAllowList_Add(save ? FileAllowList_Write() : FileAllowList_Read(), path.c_str(), false);
  String_SetResult(result, path.c_str(), path.size());
  IO_Clear();
}

ZQ_BUILTIN(F_GetOpenFilename) { FileDialog(result, args, argc, false, false); }
ZQ_BUILTIN(F_GetSaveFilename) { FileDialog(result, args, argc, true, false); }
ZQ_BUILTIN(F_GetOpenFilenameExt) { FileDialog(result, args, argc, false, true); }
ZQ_BUILTIN(F_GetSaveFilenameExt) { FileDialog(result, args, argc, true, true); }

// --- Errors and stubs --------------------------------------------------------------------------------------

ZQ_BUILTIN(F_ShowError) {
  (void)result;
  FixedArgs<2> a(args, argc);
  const std::string text = TextOf(a.get());
  (void)Arg_GetBool(a.get(), 1);  // read, but it changes nothing
  Error_Report("%s", text.c_str());
  // Reached only while errors are suppressed.
  Debug_QueueForDebugger(kDebuggerLogMessage, "Show error");
}

ZQ_BUILTIN(F_ShowInfo) {
  (void)result;
  (void)argc;
  (void)args;
  DebugConsole_Printf("show_info(str) not supported\n");
  IO_Clear();
}

ZQ_BUILTIN(F_LoadInfo) {
  (void)argc;
  (void)args;
  DebugConsole_Printf("load_info(str) not supported\n");
  SetReal(result, 0.0);
}

// --- High scores ----------------------------------------------------------------------------------------------

ZQ_BUILTIN(F_HighscoreClear) {
  (void)result;
  (void)argc;
  (void)args;
  Highscore_Clear();
}
ZQ_BUILTIN(F_HighscoreAdd) {
  (void)result;
  FixedArgs<2> a(args, argc);
  const std::string name = TextOf(a.get());
  HighScore_Insert(name.c_str(), Arg_GetInt32(a.get(), 1));
}
ZQ_BUILTIN(F_HighscoreValue) {
  FixedArgs<1> a(args, argc);
  SetReal(result, Highscore_GetValue(Arg_GetInt32(a.get(), 0)));
}
ZQ_BUILTIN(F_HighscoreName) {
  FixedArgs<1> a(args, argc);
  const char* name = Highscore_GetName(Arg_GetInt32(a.get(), 0));
  String_SetResult(result, name != nullptr ? name : "");
}
ZQ_BUILTIN(F_DrawHighscore) {
  (void)result;
  FixedArgs<4> a(args, argc);
  const int64_t x1 = Arg_GetInt32(a.get(), 0);
  const int64_t y1 = Arg_GetInt32(a.get(), 1);
  const int64_t x2 = Arg_GetInt32(a.get(), 2);
  const int64_t y2 = Arg_GetInt32(a.get(), 3);
  if (g_hooks.drawText == nullptr) return;
  // 64-bit, so far-apart corners cannot overflow.
  const int64_t step = (y2 - y1) / HIGHSCORE_PLACES;
  for (int32_t place = 1; place <= HIGHSCORE_PLACES; ++place) {
    const double y = static_cast<double>(y1 + (place - 1) * step);
    const char* name = Highscore_GetName(place);
    g_hooks.drawText(static_cast<double>(x1), y, name != nullptr ? name : "");
    char score[16];
    std::snprintf(score, sizeof score, "%d", Highscore_GetValue(place));
    const double width = g_hooks.textWidth != nullptr ? g_hooks.textWidth(score) : 0.0;
    g_hooks.drawText(static_cast<double>(x2) - width, y, score);
  }
}

}  // namespace

InteractionHooks& Interaction_Hooks() { return g_hooks; }

void Interaction_SetDialogCaption(const char* caption) { g_dialogCaption = caption != nullptr ? caption : ""; }
const char* Interaction_DialogCaption() { return g_dialogCaption.c_str(); }

bool Interaction_DoubleClickEnabled() { return g_doubleClick; }

void Mouse_CheckButton(RValue* result, int32_t button, int32_t device) {
  SetReal(result, CheckButton(IO_MouseButtonDown, button, device) ? 1.0 : 0.0);
}
void Mouse_CheckButtonPressed(RValue* result, int32_t button, int32_t device) {
  SetReal(result, CheckButton(IO_MouseButtonPressed, button, device) ? 1.0 : 0.0);
}
void Mouse_CheckButtonReleased(RValue* result, int32_t button, int32_t device) {
  SetReal(result, CheckButton(IO_MouseButtonReleased, button, device) ? 1.0 : 0.0);
}

namespace {
const BuiltinDef kInteractionFunctions[] = {
    {"show_message", F_ShowMessage, 1},
    {"show_question", F_ShowQuestion, 1},
    {"show_message_async", F_ShowMessageAsync, 1},
    {"show_question_async", F_ShowQuestionAsync, 1},
    {"show_error", F_ShowError, 2},
    {"show_info", F_ShowInfo, 0},
    {"load_info", F_LoadInfo, 1},
    {"highscore_clear", F_HighscoreClear, 0},
    {"highscore_add", F_HighscoreAdd, 2},
    {"highscore_value", F_HighscoreValue, 1},
    {"highscore_name", F_HighscoreName, 1},
    {"draw_highscore", F_DrawHighscore, 4},
    {"get_integer", F_GetInteger, 2},
    {"get_integer_async", F_GetStringAsync, 2},
    {"get_string", F_GetString, 2},
    {"get_string_async", F_GetStringAsync, 2},
    {"get_login_async", F_GetLoginAsync, 2},
    {"get_open_filename", F_GetOpenFilename, 2},
    {"get_save_filename", F_GetSaveFilename, 2},
    {"get_open_filename_ext", F_GetOpenFilenameExt, 4},
    {"get_save_filename_ext", F_GetSaveFilenameExt, 4},
    {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
    {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
    {"keyboard_key_press", F_KeyboardKeyPress, 1},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1},
    {"keyboard_set_map", F_KeyboardSetMap, 2},
    {"keyboard_get_map", F_KeyboardGetMap, 1},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
    {"keyboard_check", F_KeyboardCheck, 1},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1},
    {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
    {"mouse_check_button", F_MouseCheckButton, 1},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
    {"mouse_wheel_up", F_MouseWheelUp, 0},
    {"mouse_wheel_down", F_MouseWheelDown, 0},
};
}  // namespace

namespace {
const BuiltinDef kVirtualKeyboardFunctions[] = {
    {"keyboard_virtual_show", F_Nothing, 4},
    {"keyboard_virtual_hide", F_Nothing, 0},
    {"keyboard_virtual_status", F_Nothing, 0},
    {"keyboard_virtual_height", F_Nothing, 0},
};
}  // namespace

namespace {
const BuiltinDef kClearFunctions[] = {
    {"keyboard_clear", F_KeyboardClear, 1},
    {"mouse_clear", F_MouseClear, 1},
    {"io_clear", F_IoClear, 0},
    {"device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 0},
    {"browser_input_capture", F_Nothing, 1},
};
}  // namespace

void Register_InteractionFunctions() { Register_InteractionFunctions(GameFile_VersionFlag()); }

void Register_InteractionFunctions(bool behaviour2) {
  Interaction_SetDialogCaption(GameFile_Header().displayName);
  // Compiled code's keyboard_check reads the same held keys.
  Keyboard_SetKeyDownQuery(&IO_KeyDown);

  Builtin_RegisterTable(kInteractionFunctions);
  if (behaviour2) {
    // No on-screen keyboard on this platform.
    Builtin_RegisterTable(kVirtualKeyboardFunctions);
  }
  Builtin_RegisterTable(kClearFunctions);
  if (behaviour2 && g_hooks.registerGestures != nullptr) g_hooks.registerGestures();
}

void Interaction_Reset() {
  g_hooks = InteractionHooks{};
  g_dialogCaption = "Made with Forgekit";
  g_doubleClick = true;
}
