// The display and window built-ins (display_*, window_*) and the window and
// device handles scripts pass to native libraries (window_handle,
// window_device). Each forwards to the window state of window.h.
#include <cstdint>

#include "platform/window/platform_window.h"
#include "runner/core/timing.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/gui_view.h"
#include "runner/graphics/window.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/rvalue.h"

namespace {

void SetInt(RValue* result, int32_t value) { builtin::SetReal(result, static_cast<double>(value)); }

void SetPointer(RValue* result, void* pointer) {
  result->v64 = 0;
  result->flags = 0;
  result->kind = KIND_PTR;
  result->ptr = pointer;
}

// Names that mean nothing on this platform: the number 0, or nothing at all.
ZQ_BUILTIN(F_DisplayStub) { builtin::SetReal(result, 0.0); }
ZQ_BUILTIN(F_DisplayEmpty) {}

// --- Focus and pause ---
ZQ_BUILTIN(F_OsIsPaused) { builtin::SetReal(result, PauseEvent_Registered() ? 1.0 : 0.0); }
ZQ_BUILTIN(F_WindowHasFocus) { builtin::SetReal(result, Window_HasFocus() ? 1.0 : 0.0); }

// --- Display ---
ZQ_BUILTIN(F_DisplayGetWidth) { SetInt(result, Display_GetWidth()); }
ZQ_BUILTIN(F_DisplayGetHeight) { SetInt(result, Display_GetHeight()); }
ZQ_BUILTIN(F_DisplayGetFrequency) { builtin::SetReal(result, Display_GetFrequency()); }
ZQ_BUILTIN(F_DisplayGetOrientation) { builtin::SetReal(result, 0.0); }

ZQ_BUILTIN(F_DisplayReset) {
  // Registered with one argument; a call with one leaves vsync off.
  builtin::FixedArgs<2> a(args, argc);
  GR_D3D_SetAALevel(Arg_GetInt32(a.get(), 0) & 0xFF);
  GR_D3D_SetVsync(argc >= 2 ? Arg_GetBool(a.get(), 1) : false);
  Display_SetResetCountdown(1);
}

ZQ_BUILTIN(F_DisplayMouseGetX) {
  int32_t x = 0, y = 0;
  platform::Display_CursorPlatform(&x, &y);
  SetInt(result, x);
}
ZQ_BUILTIN(F_DisplayMouseGetY) {
  int32_t x = 0, y = 0;
  platform::Display_CursorPlatform(&x, &y);
  SetInt(result, y);
}
ZQ_BUILTIN(F_DisplayMouseSet) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t x = Arg_GetInt32(a.get(), 0), y = Arg_GetInt32(a.get(), 1);
  // The desktop position made relative to the client area.
  if (Window_HasFocus()) Window_SetMousePos(x - Window_GetClientScreenX(), y - Window_GetClientScreenY());
}

ZQ_BUILTIN(F_DisplaySetTimingMethod) {
  builtin::FixedArgs<1> a(args, argc);
  const int32_t method = Arg_GetInt32(a.get(), 0);
  if (method == 0) Graphics_SetSleepTimingChosen(true);
  else if (method == 1) Graphics_SetSleepTimingChosen(false);
}
ZQ_BUILTIN(F_DisplayGetTimingMethod) { builtin::SetReal(result, Graphics_SleepTimingChosen() ? 0.0 : 1.0); }
ZQ_BUILTIN(F_DisplaySetSleepMargin) {
  builtin::FixedArgs<1> a(args, argc);
  Timing_SetSleepMargin(Arg_GetInt32(a.get(), 0));
}
ZQ_BUILTIN(F_DisplayGetSleepMargin) {
  builtin::SetReal(result, static_cast<double>(static_cast<uint32_t>(Timing_GetSleepMargin())));
}

// --- Window ---
ZQ_BUILTIN(F_WindowGetVisible) { builtin::SetReal(result, 1.0); }
ZQ_BUILTIN(F_WindowSetFullscreen) {
  builtin::FixedArgs<1> a(args, argc);
  Window_SetFullscreen(Arg_GetBool(a.get(), 0));
}
ZQ_BUILTIN(F_WindowGetFullscreen) { builtin::SetReal(result, Window_GetFullscreen() ? 1.0 : 0.0); }
ZQ_BUILTIN(F_WindowSetShowBorder) {
  builtin::FixedArgs<1> a(args, argc);
  Window_SetShowBorder(Arg_GetBool(a.get(), 0));
}
ZQ_BUILTIN(F_WindowGetShowBorder) { builtin::SetReal(result, Window_GetShowBorder() ? 1.0 : 0.0); }
ZQ_BUILTIN(F_WindowSetCaption) {
  builtin::FixedArgs<1> a(args, argc);
  Window_SetCaption(Arg_GetString(a.get(), 0));
}
ZQ_BUILTIN(F_WindowGetCaption) {
  const char* caption = Window_GetCaption();
  RValue_AssignString(result, caption ? caption : "");
}
ZQ_BUILTIN(F_WindowSetCursor) {
  builtin::FixedArgs<1> a(args, argc);
  Window_SetCursor(Arg_GetInt32(a.get(), 0));
}
ZQ_BUILTIN(F_WindowGetCursor) { SetInt(result, Window_GetCursor()); }
ZQ_BUILTIN(F_WindowSetColour) {
  builtin::FixedArgs<1> a(args, argc);
  Window_SetColour(static_cast<uint32_t>(Arg_GetInt32(a.get(), 0)));
}
ZQ_BUILTIN(F_WindowGetColour) { builtin::SetReal(result, static_cast<double>(Window_GetColour())); }
ZQ_BUILTIN(F_WindowSetMinWidth) {
  builtin::FixedArgs<1> a(args, argc);
  Window_SetMinWidth(Arg_GetInt32(a.get(), 0));
}
ZQ_BUILTIN(F_WindowSetMaxWidth) {
  builtin::FixedArgs<1> a(args, argc);
  Window_SetMaxWidth(Arg_GetInt32(a.get(), 0));
}
ZQ_BUILTIN(F_WindowSetMinHeight) {
  builtin::FixedArgs<1> a(args, argc);
  Window_SetMinHeight(Arg_GetInt32(a.get(), 0));
}
ZQ_BUILTIN(F_WindowSetMaxHeight) {
  builtin::FixedArgs<1> a(args, argc);
  Window_SetMaxHeight(Arg_GetInt32(a.get(), 0));
}
ZQ_BUILTIN(F_WindowSetPosition) {
  builtin::FixedArgs<2> a(args, argc);
  Window_SetPosition(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1));
}
ZQ_BUILTIN(F_WindowSetSize) {
  builtin::FixedArgs<2> a(args, argc);
  Window_SetSize(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1));
}
ZQ_BUILTIN(F_WindowSetRectangle) {
  builtin::FixedArgs<4> a(args, argc);
  Window_SetRectangle(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), Arg_GetInt32(a.get(), 2),
                      Arg_GetInt32(a.get(), 3));
}
ZQ_BUILTIN(F_WindowCenter) { Window_Center(); }
ZQ_BUILTIN(F_WindowGetX) { SetInt(result, Window_GetClientScreenX()); }
ZQ_BUILTIN(F_WindowGetY) { SetInt(result, Window_GetClientScreenY()); }
ZQ_BUILTIN(F_WindowGetWidth) { SetInt(result, Window_GetClientWidth()); }
ZQ_BUILTIN(F_WindowGetHeight) { SetInt(result, Window_GetClientHeight()); }

ZQ_BUILTIN(F_WindowGetVisibleRects) {
  builtin::FixedArgs<4> a(args, argc);
  MonitorEntry* list = nullptr;
  const int32_t n = Display_ListMonitors(Arg_GetReal(a.get(), 0), Arg_GetReal(a.get(), 1), Arg_GetReal(a.get(), 2),
                                         Arg_GetReal(a.get(), 3), &list);
  RValue_Free(result);
  result->v64 = 0;
  result->flags = 0;
  result->kind = KIND_ARRAY;
  result->arr = Array_Create();
  Array_Resize(result->arr, 8 * n);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t k = 0; k < 4; ++k) {
      RValue_InitReal(&result->arr->elements[8 * i + k], list[i].part[k]);
      RValue_InitReal(&result->arr->elements[8 * i + 4 + k], list[i].bounds[k]);
    }
  }
  std::free(list);
}

ZQ_BUILTIN(F_WindowMouseGetX) { SetInt(result, Mouse_GetWindowX()); }
ZQ_BUILTIN(F_WindowMouseGetY) { SetInt(result, Mouse_GetWindowY()); }
ZQ_BUILTIN(F_WindowMouseSet) {
  builtin::FixedArgs<2> a(args, argc);
  Window_SetMousePos(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1));
}
ZQ_BUILTIN(F_WindowViewMouseGetX) {
  builtin::FixedArgs<1> a(args, argc);
  SetInt(result, Mouse_GetViewX(Arg_GetInt32(a.get(), 0)));
}
ZQ_BUILTIN(F_WindowViewMouseGetY) {
  builtin::FixedArgs<1> a(args, argc);
  SetInt(result, Mouse_GetViewY(Arg_GetInt32(a.get(), 0)));
}
ZQ_BUILTIN(F_WindowViewsMouseGetX) { SetInt(result, Mouse_GetDeviceX(0)); }
ZQ_BUILTIN(F_WindowViewsMouseGetY) { SetInt(result, Mouse_GetDeviceY(0)); }

ZQ_BUILTIN(F_WindowHandle) { SetPointer(result, Window_Handle()); }
ZQ_BUILTIN(F_WindowDevice) { SetPointer(result, GR_D3D_Device); }

const BuiltinDef kDisplay[] = {
    {"display_get_width", F_DisplayGetWidth, 0},
    {"display_get_height", F_DisplayGetHeight, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0},
    {"display_reset", F_DisplayReset, 1},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
    {"display_set_windows_alternate_sync", F_DisplayStub, 1},
    {"display_set_ui_visibility", F_DisplayStub, 1},
    {"display_set_timing_method", F_DisplaySetTimingMethod, 1},
    {"display_get_timing_method", F_DisplayGetTimingMethod, 0},
    {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1},
    {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0},
    {"window_set_visible", F_DisplayEmpty, 1},
    {"window_get_visible", F_WindowGetVisible, 0},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0},
    {"window_set_showicons", F_DisplayEmpty, 1},
    {"window_get_showicons", F_DisplayStub, 0},
    {"window_set_stayontop", F_DisplayEmpty, 1},
    {"window_get_stayontop", F_DisplayStub, 0},
    {"window_set_sizeable", F_DisplayEmpty, 1},
    {"window_get_sizeable", F_DisplayStub, 0},
    {"window_set_showborder", F_WindowSetShowBorder, 1},
    {"window_get_showborder", F_WindowGetShowBorder, 0},
    {"window_set_caption", F_WindowSetCaption, 1},
    {"window_get_caption", F_WindowGetCaption, 0},
    {"window_set_cursor", F_WindowSetCursor, 1},
    {"window_get_cursor", F_WindowGetCursor, 0},
    {"window_set_color", F_WindowSetColour, 1},
    {"window_set_colour", F_WindowSetColour, 1},
    {"window_get_color", F_WindowGetColour, 0},
    {"window_get_colour", F_WindowGetColour, 0},
    {"window_set_min_width", F_WindowSetMinWidth, 1},
    {"window_set_max_width", F_WindowSetMaxWidth, 1},
    {"window_set_min_height", F_WindowSetMinHeight, 1},
    {"window_set_max_height", F_WindowSetMaxHeight, 1},
    {"window_set_position", F_WindowSetPosition, 2},
    {"window_set_size", F_WindowSetSize, 2},
    {"window_set_rectangle", F_WindowSetRectangle, 4},
    {"window_center", F_WindowCenter, 0},
    {"window_default", F_DisplayEmpty, 0},
    {"window_get_x", F_WindowGetX, 0},
    {"window_get_y", F_WindowGetY, 0},
    {"window_get_width", F_WindowGetWidth, 0},
    {"window_get_height", F_WindowGetHeight, 0},
    {"window_get_visible_rects", F_WindowGetVisibleRects, 4},
    {"window_mouse_get_x", F_WindowMouseGetX, 0},
    {"window_mouse_get_y", F_WindowMouseGetY, 0},
    {"window_mouse_set", F_WindowMouseSet, 2},
    {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1},
    {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1},
    {"window_view_mouse_set", F_DisplayEmpty, 3},
    {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0},
    {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0},
    {"window_views_mouse_set", F_DisplayEmpty, 2},
};

const BuiltinDef kFocus[] = {
    {"os_is_paused", F_OsIsPaused, 0},
    {"window_has_focus", F_WindowHasFocus, 0},
};

const BuiltinDef kHandles[] = {
    {"window_handle", F_WindowHandle, 0},
    {"window_device", F_WindowDevice, 0},
};

}  // namespace

void Register_DisplayFunctions() {
  Builtin_RegisterTable(kDisplay);
  Builtin_RegisterTable(kHandles);
  Builtin_RegisterTable(kFocus);
  Register_GUIFunctions();
}
