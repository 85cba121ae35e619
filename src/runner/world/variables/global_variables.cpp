// The global built-in variables: script arguments, fixed values, the room
// and its backgrounds and views, input, captions, the clock, events and the
// error state.
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "platform/folders.h"
#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/core/timing.h"
#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/event_context.h"
#include "runner/script/instance.h"
#include "runner/script/variables.h"
#include "runner/script/world_seam.h"
#include "runner/stdlib/string/utf8.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/event_types.h"
#include "runner/input/input_main.h"
#include "runner/input/input_state.h"
#include "runner/world/rooms/commands.h"
#include "runner/world/rooms/room.h"
#include "runner/world/run/game_speed.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"
#include "runner/world/variables/builtin_variables.h"
#include "runner/world/variables/variables_internal.h"

using namespace builtin_vars;

namespace {

#define VAR_GET(fn) bool fn([[maybe_unused]] CInstance* self, [[maybe_unused]] int32_t index, RValue* out)
#define VAR_SET(fn) bool fn([[maybe_unused]] CInstance* self, [[maybe_unused]] int32_t index, const RValue* value)

constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;

void SetText(RValue* out, const char* text) { RValue_InitString(out, text != nullptr ? text : ""); }
// A folder as scripts see it: ends in a separator.
void SetDirectory(RValue* out, std::string folder) {
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
  RValue_InitString(out, folder.c_str());
}
template <int32_t Value>
VAR_GET(GetConstant) {
  SetReal(out, Value);
  return true;
}
VAR_SET(IgnoreValue) { return true; }

// --- Script arguments and fixed values ---------------------------------------------------

ScriptArgumentFrame g_arguments;

VAR_GET(GetArgumentRelative) {
  SetFlag(out, Event_ArgumentRelative());
  return true;
}
VAR_GET(GetArgument) {
  if (index < 0 || index >= g_arguments.count || g_arguments.values == nullptr) {
    Error_Report("illegal access of argument, argument is not provided to script");
    return false;
  }
  RValue_InitCopy(out, &g_arguments.values[index]);
  return true;
}
// The area has no slot past its capacity: such writes are refused.
RValue* ArgumentSlot(int32_t slot) {
  return slot >= 0 && slot < g_arguments.capacity && g_arguments.values != nullptr ? &g_arguments.values[slot]
                                                                                    : nullptr;
}
VAR_SET(SetArgument) {
  RValue* slot = ArgumentSlot(index >= 0 && index < SCRIPT_ARGUMENT_SLOTS ? index : 0);
  if (slot != nullptr) Slot_Write(slot, value, Self_AsObject(self), ARRAY_INDEX_NONE);
  return true;
}
template <int32_t N>
VAR_GET(GetArgumentN) {
  if (g_arguments.count <= N || g_arguments.values == nullptr) {
    RValue_InitUndefined(out);
    return true;
  }
  return Slot_Read(out, &g_arguments.values[N], Self_AsObject(self), index, false, false);
}
template <int32_t N>
VAR_SET(SetArgumentN) {
  RValue* slot = ArgumentSlot(N);
  if (slot != nullptr) Slot_Write(slot, value, Self_AsObject(self), index);
  return true;
}
VAR_GET(GetArgumentCount) {
  SetReal(out, g_arguments.count);
  return true;
}
VAR_GET(GetDebugMode) {
  SetFlag(out, BuiltinVariables_State().debugMode);
  return true;
}
VAR_GET(GetPointerInvalid) {
  out->kind = KIND_PTR;
  out->flags = 0;
  out->v64 = -1;
  return true;
}
VAR_GET(GetPointerNull) {
  out->kind = KIND_PTR;
  out->flags = 0;
  out->v64 = 0;
  return true;
}
VAR_GET(GetUndefined) {
  RValue_InitUndefined(out);
  return true;
}
VAR_GET(GetNaN) {
  out->kind = KIND_NUMBER;
  out->flags = 0;
  out->v64 = 0x7FF8000000000000ll;
  return true;
}
VAR_GET(GetInfinity) {
  SetReal(out, HUGE_VAL);
  return true;
}

// --- Room and game -----------------------------------------------------------------------

GameStateValues& State() { return Runner_GameState(); }

VAR_GET(GetRoom) {
  SetReal(out, Run_CurrentRoom());
  return true;
}
VAR_SET(SetRoom) {
  Command_RoomGoto(Rounded(value->val));  // the payload as a real, unconverted
  return true;
}
VAR_GET(GetRoomFirst) {
  SetReal(out, Room_First());
  return true;
}
VAR_GET(GetRoomLast) {
  SetReal(out, Room_Last());
  return true;
}
VAR_GET(GetTransitionKind) {
  SetReal(out, State().transitionKind);
  return true;
}
VAR_SET(SV_TransitionKind) {
  State().transitionKind = Rounded(value->val);
  DebugConsole().Output(
      "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
  State().transitionKind = 0;
  return true;
}
VAR_GET(GetScore) {
  SetReal(out, State().score);
  return true;
}
VAR_SET(SetScore) {
  State().score = Rounded(ToReal(value));
  return true;
}
VAR_GET(GetLives) {
  SetReal(out, State().lives);
  return true;
}
VAR_SET(SetLives) {
  const double old = State().lives;
  State().lives = Rounded(ToReal(value));
  if (old > 0.0 && State().lives <= 0.0) PerformEventForAll(EVENT_OTHER, kOtherNoMoreLives);
  return true;
}
VAR_GET(GetHealth) {
  SetReal(out, State().health);
  return true;
}
VAR_SET(SetHealth) {
  const double old = State().health;
  State().health = ToReal(value);
  if (old > 0.0 && State().health <= 0.0) PerformEventForAll(EVENT_OTHER, kOtherNoMoreHealth);
  return true;
}
VAR_GET(GetGameId) {
  SetReal(out, State().gameId);
  return true;
}
VAR_GET(GetGameDisplayName) {
  SetText(out, GameFile_Header().displayName);
  return true;
}
VAR_GET(GetGameProjectName) {
  SetText(out, GameFile_Header().gameName);
  return true;
}
VAR_GET(GetGameSaveId) {
  SetDirectory(out, GetSavePrePend());
  return true;
}
VAR_GET(GetWorkingDirectory) {
  SetDirectory(out, GetGameDirectory());
  return true;
}
VAR_GET(GetTempDirectory) {
  SetDirectory(out, TempDirectory_Get());
  return true;
}
VAR_GET(GetProgramDirectory) {
  SetDirectory(out, FileName_Directory(GetProgramFileName(), true));
  return true;
}
VAR_GET(GetInstanceCount) {
  const CRoom* room = Room_Current();
  SetReal(out, room != nullptr ? room->activeCount : -1);
  return true;
}
VAR_GET(GetInstanceId) {
  SetReal(out, -4.0);
  const CRoom* room = Room_Current();
  if (room == nullptr || index < 0 || index >= room->activeCount) return true;
  const CInstance* instance = room->firstActive;
  for (int32_t i = 0; i < index && instance != nullptr; ++i) instance = instance->nextInRoom;
  if (instance != nullptr) SetReal(out, instance->id);
  return true;
}
VAR_GET(GetRoomWidth) {
  const CRoom* room = Room_Current();
  SetReal(out, room != nullptr ? room->width : -1);
  return true;
}
VAR_SET(SetRoomWidth) {
  if (CRoom* room = Room_Current()) room->width = Rounded(ToReal(value));
  return true;
}
VAR_GET(GetRoomHeight) {
  const CRoom* room = Room_Current();
  SetReal(out, room != nullptr ? room->height : -1);
  return true;
}
VAR_SET(SetRoomHeight) {
  if (CRoom* room = Room_Current()) room->height = Rounded(ToReal(value));
  return true;
}
VAR_GET(GetRoomCaption) {
  const CRoom* room = Room_Current();
  SetText(out, room != nullptr ? room->caption : "");
  return true;
}
VAR_SET(SetRoomCaption) {
  CRoom* room = Room_Current();
  if (room == nullptr) return true;
  if (room->caption != nullptr) MemoryManager::Free(room->caption);
  room->caption = value->Kind() == KIND_STRING ? MemoryManager::StrDup(RValue_GetCString(value)) : nullptr;
  return true;
}
VAR_GET(GetRoomSpeed) {
  SetReal(out, GameSpeed_GetFPS());
  return true;
}
VAR_SET(SetRoomSpeed) {
  const double v = ToReal(value);
  if (Rounded(v) <= 0) {
    Error_Report("Trying to set the room speed to a value <= 0.");
    return false;
  }
  if (GameFile_VersionFlag()) {
    GameSpeed_SetFPS(v);
    return true;
  }
  // Without a room there is no speed to set.
  if (CRoom* room = Room_Current()) {
    room->speed = Truncated(v);
    Run_SetRoomSpeed(room->speed);
  }
  return true;
}
VAR_GET(GetRoomPersistent) {
  const CRoom* room = Room_Current();
  SetReal(out, room != nullptr ? (room->persistent ? 1.0 : 0.0) : -1.0);
  return true;
}
VAR_SET(SetRoomPersistent) {
  if (CRoom* room = Room_Current()) room->persistent = FlagRounded(ToReal(value));
  return true;
}

// --- Backgrounds ---------------------------------------------------------------------------

VAR_GET(GetBackgroundColour) {
  const CRoom* room = Room_Current();
  SetReal(out, room != nullptr ? static_cast<double>(room->colour) : -1.0);
  return true;
}
VAR_SET(SetBackgroundColour) {
  if (CRoom* room = Room_Current()) room->colour = static_cast<uint32_t>(Rounded(ToReal(value)));
  return true;
}
VAR_GET(GetBackgroundShowColour) {
  const CRoom* room = Room_Current();
  SetReal(out, room != nullptr ? (room->showColour ? 1.0 : 0.0) : -1.0);
  return true;
}
VAR_SET(SetBackgroundShowColour) {
  if (CRoom* room = Room_Current()) room->showColour = FlagRounded(ToReal(value));
  return true;
}

RoomBackground* Background(int32_t index) {
  CRoom* room = Room_Current();
  return room != nullptr ? &room->backgrounds[RecordIndex(index)] : nullptr;
}
template <bool RoomBackground::*Field>
VAR_GET(GetBackgroundFlag) {
  const RoomBackground* b = Background(index);
  SetReal(out, b != nullptr ? (b->*Field ? 1.0 : 0.0) : -1.0);
  return true;
}
template <bool RoomBackground::*Field>
VAR_SET(SetBackgroundFlag) {
  if (RoomBackground* b = Background(index)) b->*Field = FlagRounded(ToReal(value));
  return true;
}
template <int32_t RoomBackground::*Field>
VAR_GET(GetBackgroundInt) {
  const RoomBackground* b = Background(index);
  SetReal(out, b != nullptr ? b->*Field : -1);
  return true;
}
template <int32_t RoomBackground::*Field>
VAR_SET(SetBackgroundInt) {
  if (RoomBackground* b = Background(index)) b->*Field = Rounded(ToReal(value));
  return true;
}
template <float RoomBackground::*Field>
VAR_GET(GetBackgroundFloat) {
  const RoomBackground* b = Background(index);
  SetReal(out, b != nullptr ? b->*Field : -1.0f);
  return true;
}
template <float RoomBackground::*Field>
VAR_SET(SetBackgroundFloat) {
  if (RoomBackground* b = Background(index)) b->*Field = static_cast<float>(ToReal(value));
  return true;
}
template <bool Width>
VAR_GET(GetBackgroundSize) {
  SetReal(out, 0.0);
  const RoomBackground* b = Background(index);
  const auto size = Room_Hooks().backgroundSize;
  int32_t w = 0;
  int32_t h = 0;
  if (b != nullptr && size != nullptr && size(b->index, &w, &h)) SetReal(out, Width ? w : h);
  return true;
}

// --- Views -----------------------------------------------------------------------------------

VAR_GET(GetViewEnabled) {
  const CRoom* room = Room_Current();
  SetReal(out, room != nullptr ? (room->viewsEnabled ? 1.0 : 0.0) : -1.0);
  return true;
}
VAR_SET(SetViewEnabled) {
  if (CRoom* room = Room_Current()) room->viewsEnabled = FlagRounded(ToReal(value));
  return true;
}
VAR_GET(GetViewCurrent) {
  SetReal(out, State().viewCurrent);
  return true;
}
RoomView* View(int32_t index) {
  CRoom* room = Room_Current();
  return room != nullptr ? &room->views[RecordIndex(index)] : nullptr;
}
VAR_GET(GetViewVisible) {
  const RoomView* v = View(index);
  SetReal(out, v != nullptr ? (v->visible ? 1.0 : 0.0) : -1.0);
  return true;
}
VAR_SET(SetViewVisible) {
  if (RoomView* v = View(index)) v->visible = FlagRounded(ToReal(value));
  return true;
}
template <float RoomView::*Field>
VAR_GET(GetViewFloat) {
  const RoomView* v = View(index);
  SetReal(out, v != nullptr ? v->*Field : -1.0f);
  return true;
}
template <float RoomView::*Field>
VAR_SET(SetViewFloat) {
  if (RoomView* v = View(index)) v->*Field = static_cast<float>(ToReal(value));
  return true;
}
template <int32_t RoomView::*Field, int32_t NoRoom = -1>
VAR_GET(GetViewInt) {
  const RoomView* v = View(index);
  SetReal(out, v != nullptr ? v->*Field : NoRoom);
  return true;
}
template <int32_t RoomView::*Field>
VAR_SET(SetViewInt) {
  if (RoomView* v = View(index)) v->*Field = Rounded(ToReal(value));
  return true;
}

// --- Input, cursor and captions ---------------------------------------------------------------

BuiltinVariableState& Vars() { return BuiltinVariables_State(); }

VAR_GET(GetMouseX) {
  SetReal(out, Vars().mouseX);
  return true;
}
VAR_GET(GetMouseY) {
  SetReal(out, Vars().mouseY);
  return true;
}
VAR_GET(GetMouseButton) {
  SetReal(out, IO_GetMouseButton(0));
  return true;
}
VAR_SET(SetMouseButton) {
  const int32_t button = Rounded(ToReal(value));
  if (button >= 1 && button <= 5) IO_SetMouseButton(0, button);
  return true;
}
VAR_GET(GetMouseLastButton) {
  SetReal(out, IO_GetMouseLastButton(0));
  return true;
}
VAR_SET(SetMouseLastButton) {
  const int32_t button = Rounded(ToReal(value));
  if (button >= 1 && button <= 5) IO_SetMouseLastButton(0, button);
  return true;
}
VAR_GET(GetKeyboardKey) {
  SetReal(out, Vars().currentKey);
  return true;
}
VAR_SET(SetKeyboardKey) {
  IO_SetCurrentKey(Rounded(ToReal(value)));
  return true;
}
VAR_GET(GetKeyboardLastKey) {
  SetReal(out, Vars().lastKey);
  return true;
}
VAR_SET(SetKeyboardLastKey) {
  IO_SetLastKey(Rounded(ToReal(value)));
  return true;
}
VAR_GET(GetKeyboardLastChar) {
  char text[8] = {};
  char* cursor = text;
  // A stored negative byte stands for that byte's unsigned value.
  const int32_t c = IO_GetLastChar();
  const uint32_t code = c < 0 ? static_cast<uint32_t>(c) & 0xFFu : static_cast<uint32_t>(c);
  if (code != 0) UTF8_EncodeChar(&cursor, code);
  *cursor = '\0';
  RValue_InitString(out, text);
  return true;
}
VAR_SET(SetKeyboardLastChar) {
  if (value->Kind() != KIND_STRING) return true;
  const char* text = RValue_GetCString(value);
  IO_SetLastCharBoth(text != nullptr ? static_cast<int32_t>(static_cast<int8_t>(text[0])) : 0);
  return true;
}
VAR_GET(GetKeyboardString) {
  RValue_InitString(out, Vars().keyboardString.c_str());
  return true;
}
VAR_SET(SetKeyboardString) {
  IO_SetKeyboardString(value->Kind() == KIND_STRING ? RValue_GetCString(value) : nullptr);
  return true;
}
VAR_GET(GetCursorSprite) {
  SetReal(out, State().cursorSprite);
  return true;
}
VAR_SET(SetCursorSprite) {
  State().cursorSprite = Rounded(ToReal(value));
  return true;
}
template <bool GameStateValues::*Field>
VAR_GET(GetShowFlag) {
  SetFlag(out, State().*Field);
  return true;
}
template <bool GameStateValues::*Field>
VAR_SET(SetShowFlag) {
  State().*Field = FlagRounded(ToReal(value));
  if constexpr (Field == &GameStateValues::showScore) Vars().scoreShownExplicitly = true;
  return true;
}
template <char* GameStateValues::*Field>
VAR_GET(GetCaption) {
  SetText(out, State().*Field);
  return true;
}
// A value that is not a string leaves no caption (it reads as "").
template <char* GameStateValues::*Field>
VAR_SET(SetCaption) {
  char*& caption = State().*Field;
  char* text = value->Kind() == KIND_STRING ? MemoryManager::StrDup(RValue_GetCString(value)) : nullptr;
  if (caption != nullptr) MemoryManager::Free(caption);
  caption = text;
  return true;
}

// --- Clock and events ---------------------------------------------------------------------------

VAR_GET(GetFps) {
  SetReal(out, Run_Timing().fps);
  return true;
}
VAR_GET(GetFpsReal) {
  SetReal(out, static_cast<float>(Vars().fpsReal));
  return true;
}
VAR_GET(GetCurrentTime) {
  SetReal(out, static_cast<double>(Timing_Microseconds() / 1000));
  return true;
}
// 0 year, 1 month, 2 day, 3 weekday, 4 hour, 5 minute, 6 second.
template <int Field>
VAR_GET(GetDateField) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  const int values[7] = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_wday,
                         parts.tm_hour,        parts.tm_min,     parts.tm_sec};
  SetReal(out, values[Field]);
  return true;
}
VAR_GET(GetEventType) {
  SetReal(out, Event_CurrentType());
  return true;
}
VAR_GET(GetEventNumber) {
  SetReal(out, Event_CurrentNumber());
  return true;
}
VAR_GET(GetEventObject) {
  SetReal(out, Event_CurrentObject());
  return true;
}
VAR_GET(GetEventAction) {
  SetReal(out, Event_Context().actionIndex);
  return true;
}

// --- Errors and other values ---------------------------------------------------------------------

VAR_GET(GetErrorOccurred) {
  SetFlag(out, Error_State().errorOccurred);
  return true;
}
VAR_SET(SetErrorOccurred) {
  Error_State().errorOccurred = value->val >= 0.5;  // the payload as a real, unconverted
  return true;
}
VAR_GET(GetErrorLast) {
  RefString* text = Error_State().lastErrorText;
  if (text != nullptr) {
    RValue_SetStringShared(out, text);
  } else {
    RValue_InitString(out, "");
  }
  return true;
}
// A value that is not a string leaves no text (it reads as "").
VAR_SET(SetErrorLast) {
  RefString*& stored = Error_State().lastErrorText;
  RefString* fresh = value->Kind() == KIND_STRING ? value->str : nullptr;
  if (fresh != nullptr) RefString_AddRef(fresh);
  if (stored != nullptr) RefString_Release(stored);
  stored = fresh;
  return true;
}
VAR_GET(GetApplicationSurface) {
  SetReal(out, Vars().applicationSurface);
  return true;
}
VAR_GET(GetFontTexturePageSize) {
  RValue_InitInt64(out, Vars().fontTexturePageSize);
  return true;
}
VAR_SET(SetFontTexturePageSize) {
  Vars().fontTexturePageSize = Arg_GetInt32(const_cast<RValue*>(value), 0);
  return true;
}
VAR_GET(GetAudioBusMain) {
  const auto bus = BuiltinVariables_Hooks().audioBusMain;
  if (bus == nullptr) {
    RValue_InitUndefined(out);
    return true;
  }
  return bus(out);
}

struct GlobalEntry {
  const char* name;
  BuiltinVariableGetter get;
  BuiltinVariableSetter set;
};

#define ARGUMENT_N(n) {"argument" #n, GetArgumentN<n>, SetArgumentN<n>}
#define BG(field) &RoomBackground::field
#define VIEW(field) &RoomView::field

const GlobalEntry kGlobalVariables[] = {
    {"argument_relative", GetArgumentRelative, nullptr},
    {"argument", GetArgument, SetArgument},
    ARGUMENT_N(0),
    ARGUMENT_N(1),
    ARGUMENT_N(2),
    ARGUMENT_N(3),
    ARGUMENT_N(4),
    ARGUMENT_N(5),
    ARGUMENT_N(6),
    ARGUMENT_N(7),
    ARGUMENT_N(8),
    ARGUMENT_N(9),
    ARGUMENT_N(10),
    ARGUMENT_N(11),
    ARGUMENT_N(12),
    ARGUMENT_N(13),
    ARGUMENT_N(14),
    ARGUMENT_N(15),
    {"argument_count", GetArgumentCount, nullptr},
    {"debug_mode", GetDebugMode, nullptr},
    {"pointer_invalid", GetPointerInvalid, nullptr},
    {"pointer_null", GetPointerNull, nullptr},
    {"undefined", GetUndefined, nullptr},
    {"NaN", GetNaN, nullptr},
    {"infinity", GetInfinity, nullptr},
    {"room", GetRoom, SetRoom},
    {"room_first", GetRoomFirst, nullptr},
    {"room_last", GetRoomLast, nullptr},
    {"transition_kind", GetTransitionKind, SV_TransitionKind},
    {"transition_steps", GetConstant<0>, IgnoreValue},
    {"score", GetScore, SetScore},
    {"lives", GetLives, SetLives},
    {"health", GetHealth, SetHealth},
    {"game_id", GetGameId, nullptr},
    {"game_display_name", GetGameDisplayName, nullptr},
    {"game_project_name", GetGameProjectName, nullptr},
    {"game_save_id", GetGameSaveId, nullptr},
    {"working_directory", GetWorkingDirectory, nullptr},
    {"temp_directory", GetTempDirectory, nullptr},
    {"program_directory", GetProgramDirectory, nullptr},
    {"instance_count", GetInstanceCount, nullptr},
    {"instance_id", GetInstanceId, nullptr},
    {"room_width", GetRoomWidth, SetRoomWidth},
    {"room_height", GetRoomHeight, SetRoomHeight},
    {"room_caption", GetRoomCaption, SetRoomCaption},
    {"room_speed", GetRoomSpeed, SetRoomSpeed},
    {"room_persistent", GetRoomPersistent, SetRoomPersistent},
    {"background_color", GetBackgroundColour, SetBackgroundColour},
    {"background_showcolor", GetBackgroundShowColour, SetBackgroundShowColour},
    {"background_colour", GetBackgroundColour, SetBackgroundColour},
    {"background_showcolour", GetBackgroundShowColour, SetBackgroundShowColour},
    {"background_visible", GetBackgroundFlag<BG(visible)>, SetBackgroundFlag<BG(visible)>},
    {"background_foreground", GetBackgroundFlag<BG(foreground)>, SetBackgroundFlag<BG(foreground)>},
    {"background_index", GetBackgroundInt<BG(index)>, SetBackgroundInt<BG(index)>},
    {"background_x", GetBackgroundFloat<BG(x)>, SetBackgroundFloat<BG(x)>},
    {"background_y", GetBackgroundFloat<BG(y)>, SetBackgroundFloat<BG(y)>},
    {"background_width", GetBackgroundSize<true>, nullptr},
    {"background_height", GetBackgroundSize<false>, nullptr},
    {"background_htiled", GetBackgroundFlag<BG(tileHorizontally)>, SetBackgroundFlag<BG(tileHorizontally)>},
    {"background_vtiled", GetBackgroundFlag<BG(tileVertically)>, SetBackgroundFlag<BG(tileVertically)>},
    {"background_xscale", GetBackgroundFloat<BG(xscale)>, SetBackgroundFloat<BG(xscale)>},
    {"background_yscale", GetBackgroundFloat<BG(yscale)>, SetBackgroundFloat<BG(yscale)>},
    {"background_hspeed", GetBackgroundFloat<BG(hspeed)>, SetBackgroundFloat<BG(hspeed)>},
    {"background_vspeed", GetBackgroundFloat<BG(vspeed)>, SetBackgroundFloat<BG(vspeed)>},
    {"background_blend", GetBackgroundInt<BG(blend)>, SetBackgroundInt<BG(blend)>},
    {"background_alpha", GetBackgroundFloat<BG(alpha)>, SetBackgroundFloat<BG(alpha)>},
    {"view_enabled", GetViewEnabled, SetViewEnabled},
    {"view_current", GetViewCurrent, nullptr},
    {"view_visible", GetViewVisible, SetViewVisible},
    {"view_xview", GetViewFloat<VIEW(xview)>, SetViewFloat<VIEW(xview)>},
    {"view_yview", GetViewFloat<VIEW(yview)>, SetViewFloat<VIEW(yview)>},
    {"view_wview", GetViewFloat<VIEW(wview)>, SetViewFloat<VIEW(wview)>},
    {"view_hview", GetViewFloat<VIEW(hview)>, SetViewFloat<VIEW(hview)>},
    {"view_xport", GetViewInt<VIEW(xport)>, SetViewInt<VIEW(xport)>},
    {"view_yport", GetViewInt<VIEW(yport)>, SetViewInt<VIEW(yport)>},
    {"view_wport", GetViewInt<VIEW(wport)>, SetViewInt<VIEW(wport)>},
    {"view_hport", GetViewInt<VIEW(hport)>, SetViewInt<VIEW(hport)>},
    {"view_angle", GetViewFloat<VIEW(angle)>, SetViewFloat<VIEW(angle)>},
    {"view_hborder", GetViewInt<VIEW(hborder)>, SetViewInt<VIEW(hborder)>},
    {"view_vborder", GetViewInt<VIEW(vborder)>, SetViewInt<VIEW(vborder)>},
    {"view_hspeed", GetViewInt<VIEW(hspeed)>, SetViewInt<VIEW(hspeed)>},
    {"view_vspeed", GetViewInt<VIEW(vspeed)>, SetViewInt<VIEW(vspeed)>},
    {"view_object", GetViewInt<VIEW(object)>, SetViewInt<VIEW(object)>},
    {"view_surface_id", GetViewInt<VIEW(surfaceId)>, SetViewInt<VIEW(surfaceId)>},
    {"view_camera", GetViewInt<VIEW(cameraId), 0>, SetViewInt<VIEW(cameraId)>},
    {"mouse_x", GetMouseX, nullptr},
    {"mouse_y", GetMouseY, nullptr},
    {"mouse_button", GetMouseButton, SetMouseButton},
    {"mouse_lastbutton", GetMouseLastButton, SetMouseLastButton},
    {"keyboard_key", GetKeyboardKey, SetKeyboardKey},
    {"keyboard_lastkey", GetKeyboardLastKey, SetKeyboardLastKey},
    {"keyboard_lastchar", GetKeyboardLastChar, SetKeyboardLastChar},
    {"keyboard_string", GetKeyboardString, SetKeyboardString},
    {"cursor_sprite", GetCursorSprite, SetCursorSprite},
    {"show_score", GetShowFlag<&GameStateValues::showScore>, SetShowFlag<&GameStateValues::showScore>},
    {"show_lives", GetShowFlag<&GameStateValues::showLives>, SetShowFlag<&GameStateValues::showLives>},
    {"show_health", GetShowFlag<&GameStateValues::showHealth>, SetShowFlag<&GameStateValues::showHealth>},
    {"caption_score", GetCaption<&GameStateValues::captionScore>, SetCaption<&GameStateValues::captionScore>},
    {"caption_lives", GetCaption<&GameStateValues::captionLives>, SetCaption<&GameStateValues::captionLives>},
    {"caption_health", GetCaption<&GameStateValues::captionHealth>, SetCaption<&GameStateValues::captionHealth>},
    {"fps", GetFps, nullptr},
    {"fps_real", GetFpsReal, nullptr},
    {"current_time", GetCurrentTime, nullptr},
    {"current_year", GetDateField<0>, nullptr},
    {"current_month", GetDateField<1>, nullptr},
    {"current_day", GetDateField<2>, nullptr},
    {"current_weekday", GetDateField<3>, nullptr},
    {"current_hour", GetDateField<4>, nullptr},
    {"current_minute", GetDateField<5>, nullptr},
    {"current_second", GetDateField<6>, nullptr},
    {"event_type", GetEventType, nullptr},
    {"event_number", GetEventNumber, nullptr},
    {"event_object", GetEventObject, nullptr},
    {"event_action", GetEventAction, nullptr},
    {"error_occurred", GetErrorOccurred, SetErrorOccurred},
    {"error_last", GetErrorLast, SetErrorLast},
    {"application_surface", GetApplicationSurface, nullptr},
    {"font_texture_page_size", GetFontTexturePageSize, SetFontTexturePageSize},
    {"audio_bus_main", GetAudioBusMain, nullptr},
};
static_assert(std::size(kGlobalVariables) == BUILTIN_GLOBAL_VARIABLE_COUNT);

}  // namespace

ScriptArgumentFrame Variables_SetArgumentFrame(const ScriptArgumentFrame& frame) {
  const ScriptArgumentFrame previous = g_arguments;
  g_arguments = frame;
  return previous;
}
const ScriptArgumentFrame& Variables_ArgumentFrame() { return g_arguments; }

void BuiltinVariables_RegisterGlobal() {
  for (const GlobalEntry& e : kGlobalVariables) BuiltinVariable_Register(e.name, e.get, e.set, true);
}
