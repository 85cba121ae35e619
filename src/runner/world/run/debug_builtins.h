// Debug output, the debug overlay switch, the game speed and the collector's
// settings and statistics as built-ins (the misc family's own members), and
// the debugger link's message queue they print to. Main thread only.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

// The three groups below, in this order. The misc family places other
// areas' built-ins between them, so each group registers on its own too.
void Register_MiscFunctions();
// show_debug_message, show_debug_message_ext, show_debug_overlay.
void Register_DebugOutputFunctions();
// gc_is_enabled, gc_get_stats, gc_target_frame_time,
// gc_get_target_frame_time: only with the 2.x behaviour.
void Register_CollectorSettingsFunctions();
// game_set_speed, game_get_speed.
void Register_GameSpeedFunctions();

// Prints a value's text on the output console, in pieces of 1023 characters
// when it is longer than 1024, and (2.x behaviour, not quiet) queues it for
// the debugger.
void Debug_PrintValue(const RValue* value);

// The debugger link's queue of messages (type, text), installed by the link;
// without one nothing is queued. Null uninstalls.
using DebuggerQueueFn = void (*)(int32_t type, const char* text);
void Debug_SetDebuggerQueue(DebuggerQueueFn queue);
// Queues text when the 2.x behaviour is on, the game is not quiet and a
// queue is installed.
void Debug_QueueForDebugger(int32_t type, const char* text);
