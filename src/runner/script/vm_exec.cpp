// The interpreter's entry and loop, its stack, bytecode calls and returns,
// branches, with-blocks, the extended instructions and watch programs.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runner/core/console.h"
#include "runner/core/zq_assert.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/code.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/instance.h"
#include "runner/script/method.h"
#include "runner/script/object.h"
#include "runner/script/script.h"
#include "runner/script/stack_trace.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/script/vm_internal.h"

const VMHandler g_vmHandlers[32] = {
    DoPush, DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushImmediate, DoPop, DoDup, DoConv,
    DoMul, DoDiv, DoRem, DoMod, DoAdd, DoSub, DoAnd, DoOr,
    DoXor, DoNeg, DoNot, DoShl, DoShr, DoSet, DoBranch, DoBranchTrue,
    DoBranchFalse, DoCall, DoPushEnv, DoPopEnv, DoReturn, DoExit, DoPopNull, DoPopNull,
};

namespace {

// Thrown when a report returned instead of throwing: the run is abandoned.
struct VMAbort {};

VMContext* g_current = nullptr;
VMProfilerHooks g_profiler;
bool g_trace = false;
void (*g_pump)() = nullptr;
VMStringLookup g_strings = nullptr;
bool (*g_traceQuery)() = nullptr;
constexpr uint32_t kCellMargin = 64;     // cells kept free below the deepest push
constexpr uint32_t kBlockCells = 2048;   // 32 KiB blocks
constexpr uint32_t kGrowCells = 1024;    // 16 KiB steps
constexpr size_t kMaxFrames = 100000;    // nested bytecode calls in one run

bool Profiling() { return g_profiler.active != nullptr && g_profiler.active(); }

// Grows the block so that `cells` more fit below sp.
void Grow(VMContext& ctx, RValue*& sp, uint32_t cells) {
  const size_t used = static_cast<size_t>(ctx.end - sp);
  const size_t oldSize = static_cast<size_t>(ctx.end - ctx.base);
  size_t size = oldSize;
  while (size - used < cells + kCellMargin) size += kGrowCells;
  auto* block = static_cast<RValue*>(::operator new(sizeof(RValue) * size));
  RValue* end = block + size;
  std::memcpy(static_cast<void*>(end - used), sp, sizeof(RValue) * used);
  const ptrdiff_t argFromEnd = ctx.argBase != nullptr ? ctx.end - ctx.argBase : 0;
  ::operator delete(ctx.base);
  ctx.base = block;
  ctx.end = end;
  sp = end - used;
  ctx.sp = sp;
  if (ctx.argBase != nullptr) ctx.argBase = end - argFromEnd;
}

}  // namespace

void VM_EnsureStack(VMContext& ctx, RValue*& sp, uint32_t cells) {
  if (static_cast<size_t>(sp - ctx.base) < cells + kCellMargin) Grow(ctx, sp, cells);
}

ZQObjectBase* VM_Locals(VMContext& ctx) {
  if (ctx.locals == nullptr) {
    ctx.locals = Locals_Create(ctx.code != nullptr ? static_cast<uint32_t>(std::max(0, ctx.code->localCount)) : 0);
    ctx.localsOwned = true;
  }
  return ctx.locals;
}

void VM_Fail(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Error_Report("%s", text);
  throw VMAbort{};
}

VMProfilerHooks& VM_ProfilerHooks() { return g_profiler; }
VMContext* VM_CurrentContext() { return g_current; }
const char* VM_CurrentCodeName() { return g_current != nullptr ? g_current->scriptName : nullptr; }
void VM_SetTraceSwitch(bool on) { g_trace = on; }
void VM_SetTraceQuery(bool (*query)()) { g_traceQuery = query; }
void VM_SetMessagePump(void (*pump)()) { g_pump = pump; }
bool VM_TraceSwitch() { return g_trace || (g_traceQuery != nullptr && g_traceQuery()); }
void VM_SetStringLookup(VMStringLookup lookup) { g_strings = lookup; }

const char* VM_LookupString(uint32_t index) {
  return g_strings != nullptr && index <= 0x7FFFFFFFu ? g_strings(static_cast<int32_t>(index)) : nullptr;
}

// --- Code objects with bytecode -----------------------------------------------------------------

void Code_AttachBytecode(CCode* code, VMBuffer* buffer, uint32_t startOffset) {
  ZQ_ASSERT(code != nullptr && buffer != nullptr, "the code object and its buffer");
  Code_FreeBytecode(code);
  buffer->AddEntry(startOffset);
  code->bytecode = buffer;
  code->bytecodeStart = startOffset;
}

VMBuffer* Code_Bytecode(const CCode* code) {
  return code != nullptr ? static_cast<VMBuffer*>(code->bytecode) : nullptr;
}

uint32_t Code_BytecodeStart(const CCode* code) { return code != nullptr ? code->bytecodeStart : 0; }

void Code_FreeBytecode(CCode* code) {
  if (code == nullptr || code->bytecode == nullptr) return;
  delete static_cast<VMBuffer*>(code->bytecode);
  code->bytecode = nullptr;
  code->bytecodeStart = 0;
}

// --- Frames ---------------------------------------------------------------------------------------

namespace {

uint32_t StartIndex(const VMBuffer::Decoded* d, uint32_t start) {
  return start / 4 < d->wordIndex.size() ? static_cast<uint32_t>(d->wordIndex[start / 4]) : 0;
}

// Enters a bytecode script: its n arguments are the cells at sp.
RValue* CallScript(CScript* script, int32_t n, RValue* sp, VMContext& ctx) {
  if (script == nullptr) VM_Fail("call to non-existent script\n");
  CCode* code = script->code;
  VMBuffer* buffer = Code_Bytecode(code);
  if (buffer == nullptr) {
    // Compiled scripts are not callable from bytecode.
    for (int32_t k = 0; k < n; ++k) RValue_Free(&sp[k]);
    sp += n;
    Cell_Undefined(--sp);
    return sp;
  }
  if (!buffer->EnsureConverted()) VM_Fail("%s", buffer->Error().c_str());
  // Endless recursion ends in a report, not in exhausted memory.
  if (ctx.frames.size() >= kMaxFrames) VM_Fail("Stack overflow: more than %zu nested script calls", kMaxFrames);
  if (VM_TraceSwitch()) DebugConsole().Output("script call = %s\n", script->name);
  const VMBuffer::Decoded* d = buffer->decoded();
  const int32_t declared = std::max(0, code->argumentCount);
  const int32_t count = std::max(n, declared);
  VM_EnsureStack(ctx, sp, static_cast<uint32_t>(count - n) + d->maxDepth);
  if (count > n) {
    RValue* args = sp - (count - n);
    std::memmove(static_cast<void*>(args), sp, sizeof(RValue) * static_cast<size_t>(n));
    for (int32_t k = n; k < count; ++k) Cell_Undefined(&args[k]);
    sp = args;
  }
  VMFrame f{};
  f.decoded = ctx.decoded;
  f.code = ctx.code;
  f.returnIp = ctx.ip;
  f.self = ctx.self;
  f.other = ctx.other;
  f.locals = ctx.locals;
  f.localsOwned = ctx.localsOwned;
  f.argBaseFromEnd = static_cast<size_t>(ctx.end - ctx.argBase);
  f.argc = ctx.argc;
  f.withDepth = ctx.withs.size();
  f.stackFromEnd = static_cast<size_t>(ctx.end - (sp + count));
  f.profiled = Profiling();
  f.scriptName = ctx.scriptName;
  f.buffer = ctx.buffer;
  ctx.frames.push_back(f);
  ctx.decoded = d;
  ctx.buffer = buffer;
  ctx.code = code;
  ctx.ip = StartIndex(d, Code_BytecodeStart(code));
  ctx.locals = nullptr;
  ctx.localsOwned = false;
  ctx.argBase = sp;
  ctx.argc = count;
  ctx.scriptName = script->name;
  if (f.profiled) g_profiler.begin(1, code->index);
  return sp;
}

// Leaves the innermost bytecode call: result (a cell, moved) replaces the
// callee's arguments on the caller's stack.
RValue* PopFrame(VMContext& ctx, RValue* sp, const RValue& result) {
  const VMFrame f = ctx.frames.back();
  ctx.frames.pop_back();
  while (ctx.withs.size() > f.withDepth) {
    With_Cleanup(&ctx.withs.back().it);
    ctx.withs.pop_back();
  }
  for (RValue* c = sp; c < ctx.argBase; ++c) RValue_Free(c);
  for (int32_t k = 0; k < ctx.argc; ++k) RValue_Free(&ctx.argBase[k]);
  RValue* top = ctx.end - f.stackFromEnd;
  *--top = result;
  if (f.profiled && g_profiler.end != nullptr) g_profiler.end();
  ctx.decoded = f.decoded;
  ctx.buffer = f.buffer;
  ctx.code = f.code;
  ctx.ip = f.returnIp;
  ctx.self = f.self;
  ctx.other = f.other;
  ctx.locals = f.locals;
  ctx.localsOwned = f.localsOwned;
  ctx.argBase = ctx.end - f.argBaseFromEnd;
  ctx.argc = f.argc;
  ctx.scriptName = f.scriptName;
  return top;
}

struct BuiltinScope {
  StackFrame frame{};
  const char* savedName;
  int64_t savedOwner;
  bool profiled;
  BuiltinScope(const char* name, int32_t index) : savedName(Builtin_CurrentName()), savedOwner(ArrayOwner_Save()) {
    profiled = Profiling();
    if (profiled) g_profiler.begin(0, index);
    StackTrace_Push(&frame, name, -1);
    Builtin_SetCurrentName(name);
  }
  ~BuiltinScope() {
    StackTrace_Pop(&frame);
    Builtin_SetCurrentName(savedName);
    ArrayOwner_Restore(savedOwner);
    if (profiled && g_profiler.end != nullptr) g_profiler.end();
  }
};

RValue* CallBuiltin(int32_t index, int32_t n, RValue* sp, VMContext& ctx) {
  const BuiltinFunctionEntry* entry = Builtin_Entry(index);
  if (entry == nullptr || entry->function == nullptr) VM_Fail("call to non-existent function %d", index);
  RValue result;
  Cell_Undefined(&result);
  {
    BuiltinScope scope(entry->name, index);
    entry->function(&result, ctx.self, ctx.other, n, sp);
  }
  for (int32_t k = 0; k < n; ++k) RValue_Free(&sp[k]);
  sp += n;
  *--sp = result;
  return sp;
}

RValue* CallValue(int32_t n, RValue* sp, VMContext& ctx) {
  RValue* callee = sp;
  RValue* self = sp + 1;
  RValue* args = sp + 2;
  RValue result;
  Cell_Undefined(&result);
  switch (callee->Kind()) {
    case KIND_STRUCT:
      if (callee->obj != nullptr && callee->obj->objectKind == OBJECT_KIND_METHOD) {
        CInstance* thisSelf = ctx.self;
        if (self->Kind() == KIND_STRUCT && self->obj != nullptr) thisSelf = Object_AsSelf(self->obj);
        Method_CallWithArgs(thisSelf, ctx.other, &result, callee->obj, n, args);
        break;
      }
      VM_Fail("Invalid callv target #1");
    case KIND_UNSET:
      VM_Fail("Invalid callv target");
    default:
      VM_Fail("Invalid callv target #2");
  }
  for (int32_t k = 0; k < n + 2; ++k) RValue_Free(&sp[k]);
  sp += n + 2;
  *--sp = result;
  return sp;
}

}  // namespace

RValue* DoCall(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  const uint32_t w = ins.word;
  int32_t n = static_cast<int32_t>(w & 0xFFFF);
  if ((w >> 24) != VMOP_CALL) {
    // Calls of values: drop the index form's callee and `this` before the call.
    RValue* callee = sp;
    switch (callee->Kind()) {
      case KIND_NUMBER: case KIND_INT32: case KIND_INT64: case KIND_BOOL: {
        const int32_t index = RValue_ToInt32(callee);
        RValue_Free(sp + 1);
        sp += 2;
        if (index >= 0 && index < Builtin_Count()) return CallBuiltin(index, n, sp, ctx);
        if (index >= FUNCTION_ID_SCRIPT_BASE && Script_Exists(index))
          return CallScript(Script_ByIndex(index - FUNCTION_ID_SCRIPT_BASE), n, sp, ctx);
        VM_Fail("attempting to call invalid function with script index %d", index);
      }
      default:
        return CallValue(n, sp, ctx);
    }
  }
  const int32_t m = ins.operand.i;
  if (m >= 0 && m < FUNCTION_ID_SCRIPT_BASE) return CallBuiltin(m, n, sp, ctx);
  if (m >= FUNCTION_ID_SCRIPT_BASE && m <= FUNCTION_ID_EXTENSION_BASE) {
    int32_t index = m - FUNCTION_ID_SCRIPT_BASE;
    if (m == 499999) {
      // The script comes as the first argument.
      if (n < 1) VM_Fail("call to non-existent script\n");
      index = RValue_ToInt32(sp);
      if (index >= FUNCTION_ID_SCRIPT_BASE) index -= FUNCTION_ID_SCRIPT_BASE;
      RValue_Free(sp);
      ++sp;
      --n;
    }
    return CallScript(Script_ByIndex(index), n, sp, ctx);
  }
  // An extension function.
  std::vector<RValue*> pointers(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) pointers[static_cast<size_t>(k)] = &sp[k];
  RValue result;
  Cell_Undefined(&result);
  Extension_CallByIndex(ctx.self, ctx.other, result, n, m, pointers.data());
  for (int32_t k = 0; k < n; ++k) RValue_Free(&sp[k]);
  sp += n;
  *--sp = result;
  return sp;
}

RValue* DoCallBuiltin(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  return CallBuiltin(ins.operand.i, static_cast<int32_t>(ins.word & 0xFFFF), sp, ctx);
}

RValue* DoCallScriptDirect(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  return CallScript(Script_ByIndex(ins.operand.i - FUNCTION_ID_SCRIPT_BASE), static_cast<int32_t>(ins.word & 0xFFFF),
                    sp, ctx);
}

RValue* DoReturn(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  if (VM_Type1(ins.word) == VM_INT16) Cell_Undefined(--sp);
  if (ctx.frames.empty()) {
    ctx.finished = true;
    return sp;
  }
  const RValue result = *sp;
  return PopFrame(ctx, sp + 1, result);
}

RValue* DoExit(const VMInstruction&, RValue* sp, VMContext& ctx) {
  if (ctx.frames.empty()) {
    ctx.finished = true;
    return sp;
  }
  RValue result;
  Cell_Undefined(&result);
  return PopFrame(ctx, sp, result);
}

// --- Branches ----------------------------------------------------------------------------------

namespace {
uint32_t g_branchCount = 0;
void CountBranch() {
  if ((++g_branchCount & 4095) == 0 && g_pump != nullptr) g_pump();
}
}  // namespace

RValue* DoBranch(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  CountBranch();
  ctx.ip = static_cast<uint32_t>(ins.target);
  return sp;
}

RValue* DoBranchTrue(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  CountBranch();
  if (Cell_Word(sp) != 0) ctx.ip = static_cast<uint32_t>(ins.target);
  return sp + 1;
}

RValue* DoBranchFalse(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  CountBranch();
  if (Cell_Word(sp) == 0) ctx.ip = static_cast<uint32_t>(ins.target);
  return sp + 1;
}

// --- with ----------------------------------------------------------------------------------------

RValue* DoPushEnv(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  RValue target;
  Cell_Undefined(&target);
  if ((ins.word & 0x800000) != 0) {
    if (sp->Kind() != KIND_STRUCT || sp->obj == nullptr) VM_Fail("FOo");
    target = *sp++;
  } else {
    const int32_t id = sp->v32;
    ++sp;
    if (id == VM_SCOPE_GLOBAL) VM_Fail("Cannot use global in with statement");
    if (id == VM_SCOPE_LOCAL) VM_Fail("Cannot use local in with statement");
    if (id == VM_SCOPE_STACKTOP) {
      switch (sp->Kind()) {
        case KIND_NUMBER: case KIND_INT32: case KIND_INT64: case KIND_BOOL: case KIND_REF:
          Cell_Int32(&target, RValue_ToInt32(sp));
          RValue_Free(sp);
          break;
        case KIND_UNDEFINED: case KIND_STRUCT:
          target = *sp;
          break;
        default:
          VM_Fail("invalid with reference");
      }
      ++sp;
    } else {
      Cell_Int32(&target, id);
    }
  }
  ctx.withs.push_back(VMWith{});
  VMWith& rec = ctx.withs.back();
  int32_t count = 0;
  try {
    count = With_Begin(&rec.it, &ctx.self, &ctx.other, &target);
  } catch (...) {
    ctx.withs.pop_back();
    RValue_Free(&target);
    throw;
  }
  RValue_Free(&target);
  rec.active = count > 0;
  if (count == 2) {
    // Two instances run in list order.
    std::swap(rec.it.list[1], rec.it.list[2]);
    ctx.self = rec.it.list[2];
  }
  Cell_Int32(--sp, static_cast<int32_t>(ctx.withs.size() - 1));
  if (!rec.active) ctx.ip = static_cast<uint32_t>(ins.target);
  return sp;
}

RValue* DoPopEnv(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  VMWith& rec = ctx.withs.back();
  const bool leave = VM_Type2(ins.word) == 0xF;
  if (!leave && rec.active && With_Next(&rec.it, &ctx.self)) {
    ctx.ip = static_cast<uint32_t>(ins.target);
    return sp;
  }
  With_End(&rec.it, &ctx.self, &ctx.other);
  ctx.withs.pop_back();
  return sp + 1;
}

// --- Extended instructions ---------------------------------------------------------------------

namespace {
RefDynamicArrayOfRValue* g_savedRefArray = nullptr;
constexpr const char* kStaticMarker = "[[static_initialised]]";
}  // namespace

RValue* DoBreak(const VMInstruction& ins, RValue* sp, VMContext& ctx) {
  switch (VM_Imm16(ins.word)) {
    case 0:
      return sp;
    case -1: {
      const int32_t index = sp->v32;
      if (index < 0) VM_Fail("Array index must be positive");
      if (index > 31999) VM_Fail("Array index must be < %d", 32000);
      return sp;
    }
    case -2: {
      const int32_t index = sp->v32;
      RValue* array = sp + 1;
      if (array->Kind() != KIND_ARRAY || array->arr == nullptr) VM_Fail("variable is not an array");
      const int32_t length = array->arr->length;
      if (index < 0 || index >= length) VM_Fail("Variable Index [%d] out of range [%d]", index, length);
      RValue element;
      RValue_InitCopy(&element, &array->arr->elements[index]);
      RValue_Free(array);
      *array = element;
      return array;
    }
    case -5:
      ArrayOwner_Set(static_cast<int64_t>(sp->v32));
      return sp + 1;
    case -6: {
      ZQObjectBase* statics = ctx.code != nullptr ? ctx.code->GetFunctionObject() : nullptr;
      const RValue* marker = statics != nullptr ? statics->FindMemberByName(kStaticMarker) : nullptr;
      Cell_BoolWord(--sp, marker != nullptr && RValue_ToBool(marker) ? 1 : 0);
      return sp;
    }
    case -7:
      if (ctx.code != nullptr) ctx.code->GetFunctionObject()->SetMemberInt(kStaticMarker, 1);
      return sp;
    case -8:
      g_savedRefArray = Variable_CurrentRefArray();
      return sp;
    case -9:
      Variable_SetCurrentRefArray(g_savedRefArray);
      g_savedRefArray = nullptr;
      return sp;
    case -10: {
      const bool nullish = sp->Kind() == KIND_PTR ? sp->ptr == nullptr : sp->Kind() == KIND_UNDEFINED;
      Cell_BoolWord(--sp, nullish ? 1 : 0);
      return sp;
    }
    default:
      VM_Fail("Unhandled break instruction %08x", ins.word);
  }
}

// --- Entry -------------------------------------------------------------------------------------------

namespace {

// Frees everything a run still holds: every cell, the with-records, the
// locals of the frames.
void Unwind(VMContext& ctx, RValue* sp) {
  for (RValue* c = sp; c < ctx.end; ++c) RValue_Free(c);
  for (auto it = ctx.withs.rbegin(); it != ctx.withs.rend(); ++it) With_Cleanup(&it->it);
  ctx.withs.clear();
  for (auto it = ctx.frames.rbegin(); it != ctx.frames.rend(); ++it)
    if (it->profiled && g_profiler.end != nullptr) g_profiler.end();
  ctx.frames.clear();
}

RValue* Loop(VMContext& ctx, RValue* sp) {
  while (!ctx.finished) {
    const VMBuffer::Decoded* d = ctx.decoded;
    if (ctx.ip >= d->ins.size()) {
      if (ctx.frames.empty()) break;
      // A called script ran off its end: it returns the number 0.
      RValue zero;
      Cell_Double(&zero, 0.0);
      sp = PopFrame(ctx, sp, zero);
      continue;
    }
    const VMInstruction& ins = d->ins[ctx.ip++];
    ctx.sp = sp;
    sp = ins.handler(ins, sp, ctx);
  }
  return sp;
}

// Runs code; false when the run was abandoned after a report that did not
// throw. Exceptions pass through with the interpreter's state put back.
bool Run(CCode* code, CInstance* self, CInstance* other, RValue* result, ZQObjectBase* locals, int32_t argc,
         RValue* args) {
  VMBuffer* buffer = Code_Bytecode(code);
  if (buffer == nullptr || buffer->Size() == 0) return true;
  if (!buffer->EnsureConverted()) {
    Error_Report("%s", buffer->Error().c_str());
    return false;
  }
  const char* name = code->name != nullptr && code->name[0] != '\0' ? code->name : code->functionName;
  if (VM_TraceSwitch()) DebugConsole().Output("script = %s\n", name);
  const VMBuffer::Decoded* d = buffer->decoded();
  argc = std::max(0, argc);
  const int32_t n = std::max(std::max(0, code->argumentCount), argc);

  VMContext ctx;
  const size_t cells = std::max<size_t>(kBlockCells, static_cast<size_t>(n) + d->maxDepth + 2 * kCellMargin);
  ctx.base = static_cast<RValue*>(::operator new(sizeof(RValue) * cells));
  ctx.end = ctx.base + cells;
  struct BlockRelease {
    VMContext& c;
    ~BlockRelease() { ::operator delete(c.base); }
  } release{ctx};
  ctx.argBase = ctx.end - n;
  for (int32_t k = 0; k < argc; ++k) RValue_InitCopy(&ctx.argBase[k], &args[k]);
  for (int32_t k = argc; k < n; ++k) Cell_Undefined(&ctx.argBase[k]);
  ctx.argc = n;
  ctx.decoded = d;
  ctx.buffer = buffer;
  ctx.code = code;
  ctx.self = self;
  ctx.other = other;
  ctx.locals = locals;
  ctx.localsOwned = false;
  ctx.scriptName = name;
  ctx.ip = StartIndex(d, Code_BytecodeStart(code));
  RValue* sp = ctx.argBase;
  ctx.sp = sp;

  const int64_t savedOwner = ArrayOwner_Save();
  ArrayOwner_Set(ArrayOwner_Of(self));
  ctx.older = g_current;
  g_current = &ctx;
  struct Restore {
    VMContext& c;
    int64_t owner;
    ~Restore() {
      g_current = c.older;
      ArrayOwner_Restore(owner);
    }
  } restore{ctx, savedOwner};

  try {
    sp = Loop(ctx, sp);
  } catch (const VMAbort&) {
    Unwind(ctx, ctx.sp);
    return false;
  } catch (...) {
    Unwind(ctx, ctx.sp);
    throw;
  }
  RValue* entry = ctx.argBase;
  if (sp < entry) {
    RValue_Free(result);
    *result = *sp;
    for (RValue* c = sp + 1; c < entry; ++c) RValue_Free(c);
  }
  // The callee's writes to its arguments reach the caller.
  for (int32_t k = 0; k < argc; ++k) RValue_Assign(&args[k], &ctx.argBase[k]);
  for (int32_t k = 0; k < n; ++k) RValue_Free(&ctx.argBase[k]);
  return true;
}

}  // namespace

void VM_Execute(CCode* code, CInstance* self, CInstance* other, RValue* result, ZQObjectBase* locals, int32_t argc,
                RValue* args) {
  Run(code, self, other, result, locals, argc, args);
}

bool VM_ExecuteChecked(CCode* code, CInstance* self, CInstance* other, RValue* result, ZQObjectBase* locals,
                       int32_t argc, RValue* args) {
  return Run(code, self, other, result, locals, argc, args);
}

// --- Watch programs --------------------------------------------------------------------------------

namespace {

// Rewrites the name indices of a watch program into ids; false with a
// message for an index or a name that names nothing.
bool PatchNames(std::vector<uint8_t>& code, const std::vector<std::string>& variables,
                const std::vector<std::string>& functions, std::string* error) {
  const uint32_t size = static_cast<uint32_t>(code.size()) & ~3u;
  for (uint32_t o = 0; o < size;) {
    uint32_t w;
    std::memcpy(&w, &code[o], 4);
    const uint32_t byte = w >> 24;
    const bool branchShape = (byte & 0x20) != 0 && byte != VMOP_BREAK;
    const uint32_t operand = (w & 0x40000000u) != 0 && !branchShape ? VM_OperandSize(VM_Type1(w)) : 0;
    if (operand > size - o - 4) break;  // the verifier refuses it
    const uint32_t op = VM_Op(w);
    if (operand == 4) {
      uint32_t v;
      std::memcpy(&v, &code[o + 4], 4);
      if (VM_Type1(w) == VM_VARIABLE && (op == H_PUSH || op == H_POP || op == H_PUSHL || op == H_PUSHG || op == H_PUSHB)) {
        const uint32_t k = v & 0x7FFFFFF;
        if (k >= variables.size()) {
          *error = "watch variable " + std::to_string(k) + " has no name";
          return false;
        }
        int32_t id = Variable_FindId(variables[k].c_str());
        if (id < 0) id = BuiltinVariable_Find(variables[k].c_str());
        if (id < 0) {
          *error = "unknown variable " + variables[k];
          return false;
        }
        v = (v & ~0x7FFFFFFu) | (static_cast<uint32_t>(id) & 0x7FFFFFF);
      } else if (byte == VMOP_CALL && VM_Type1(w) == VM_INT32) {
        if (v >= functions.size()) {
          *error = "watch function " + std::to_string(v) + " has no name";
          return false;
        }
        int32_t id = -1;
        if (!Function_FindByName(functions[v].c_str(), &id) || id < 0) {
          *error = "unknown function " + functions[v];
          return false;
        }
        v = static_cast<uint32_t>(id);
      }
      std::memcpy(&code[o + 4], &v, 4);
    }
    o += 4 + operand;
  }
  return true;
}

}  // namespace

bool VM_RunWatch(const uint8_t* code, uint32_t size, const std::vector<std::string>& variables,
                 const std::vector<std::string>& functions, const std::vector<std::string>& strings,
                 CInstance* self, CInstance* other, RValue* result, std::string* error) {
  std::string scratch;
  if (error == nullptr) error = &scratch;
  std::vector<uint8_t> bytes(code, code + size);
  if (!PatchNames(bytes, variables, functions, error)) return false;
  auto buffer = std::make_unique<VMBuffer>(bytes.data(), size);
  buffer->watchStrings = strings;
  if (!buffer->EnsureConverted()) {
    *error = buffer->Error();
    return false;
  }
  CCode watch(-1, 0);
  watch.name = "watch";
  watch.bytecode = buffer.get();
  // A watch never shows an error or ends the game: every report ends the
  // program quietly.
  ErrorState& state = Error_State();
  const bool savedSuppressed = state.errorsSuppressed, savedWhile = state.errorWhileSuppressed;
  state.errorsSuppressed = true;
  state.errorWhileSuppressed = false;
  RValue value;
  Cell_Unset(&value);  // stays unset when the program leaves nothing
  bool ok = false;
  try {
    ok = Run(&watch, self, other, &value, nullptr, 0, nullptr);
  } catch (const ZQFKLException&) {
    ok = false;
  }
  state.errorsSuppressed = savedSuppressed;
  state.errorWhileSuppressed = savedWhile;
  watch.bytecode = nullptr;
  if (!ok) {
    RValue_Free(&value);
    *error = "the watch raised an error";
    return false;
  }
  RValue_Free(result);
  *result = value;
  return true;
}
