// The stack-trace chain and the line hook of compiled code.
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

bool g_zqLineHookArmed = false;

namespace {
LineHook g_lineHook = nullptr;
}  // namespace

void StackTrace_SetLineHook(LineHook hook) {
  g_lineHook = hook;
  if (hook == nullptr) g_zqLineHookArmed = false;
}

void StackTrace_ArmLineHook(bool armed) { g_zqLineHookArmed = armed && g_lineHook != nullptr; }

void StackTrace_LineHit(StackFrame* frame) {
  if (g_lineHook != nullptr) g_lineHook(frame);
}
