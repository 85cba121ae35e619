#include "runner/script/stack_trace.h"

StackFrame* g_zqStackTop = nullptr;

StackFrame*& StackTrace_Top() { return g_zqStackTop; }

void StackTrace_Push(StackFrame* frame, const char* name, int line) {
  frame->previous = g_zqStackTop;
  frame->name = name;
  frame->line = line;
  g_zqStackTop = frame;
}

void StackTrace_Pop(StackFrame* frame) { g_zqStackTop = frame->previous; }

StackFrame** StackTrace_HeadAddress() { return &g_zqStackTop; }
