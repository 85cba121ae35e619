// The stack-trace chain: every compiled function pushes a frame on entry and
// pops it on exit; error messages print the chain.
#pragma once

struct StackFrame {
  StackFrame* previous;
  const char* name;
  int line;
};
// The frame as compiled code names it.
using StackTraceFrame = StackFrame;

// Innermost frame, or null. Scripts run on the main thread only, so one chain
// serves the process; compiled code's frames push and pop on it inline.
extern StackFrame* g_zqStackTop;
StackFrame*& StackTrace_Top();

// frame.previous = top; frame.name = name; frame.line = line; top = frame.
void StackTrace_Push(StackFrame* frame, const char* name, int line);
// top = frame.previous. Frames are popped in the reverse order of their pushes,
// also when an exception passes through the function.
void StackTrace_Pop(StackFrame* frame);
// The address compiled code is handed through the link record.
StackFrame** StackTrace_HeadAddress();

// --- The line hook ---
// Compiled code records each line it runs in its frame (ZQ_LINE) and calls
// the installed hook only while the hook is armed: outside a debugging
// session that is one well-predicted branch on this flag. The debugger link
// arms it while a debugger is connected and has breakpoints or a step
// pending; the hook may block (a paused script) and may throw nothing.
using LineHook = void (*)(StackFrame* frame);
extern bool g_zqLineHookArmed;
// Installs the hook (null removes it and disarms).
void StackTrace_SetLineHook(LineHook hook);
// Arms or disarms; arming without a hook installed leaves it disarmed.
void StackTrace_ArmLineHook(bool armed);
// What compiled code calls when armed: the hook on the frame.
[[gnu::cold, gnu::noinline]] void StackTrace_LineHit(StackFrame* frame);
