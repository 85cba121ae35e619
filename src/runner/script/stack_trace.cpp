#include "runner/script/stack_trace.h"

namespace {
// Scripts run on the main thread only, so one chain serves the process.
StackFrame* g_top = nullptr;
}  // namespace

StackFrame*& StackTrace_Top() { return g_top; }

void StackTrace_Push(StackFrame* frame, const char* name, int line) {
  frame->previous = g_top;
  frame->name = name;
  frame->line = line;
  g_top = frame;
}

void StackTrace_Pop(StackFrame* frame) { g_top = frame->previous; }

StackFrame** StackTrace_HeadAddress() { return &g_top; }
