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
