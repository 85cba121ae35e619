// The interpreter's own types: decoded instructions, the context of one run,
// call frames and with-records, and the helpers the handler files share.
//
// Every stack item is one 16-byte cell that is always a valid RValue: a typed
// item keeps its value in the payload the type names (DOUBLE and FLOAT in
// val, INT32 in v32, INT64 in v64, BOOL in val as 0 or 1, STRING a string
// value holding one reference) with a matching kind, so an interrupted run
// releases whatever is left by freeing every cell. The verifier guarantees
// that each handler finds the types it reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/script/rvalue.h"
#include "runner/script/vm.h"
#include "runner/script/with.h"

class CCode;
class CInstance;
class ZQObjectBase;
struct VMContext;

using VMHandler = RValue* (*)(const VMInstruction& ins, RValue* sp, VMContext& ctx);

struct VMInstruction {
  VMHandler handler;
  uint32_t word;
  uint32_t offset;  // byte offset of the word
  union {
    double d;
    float f;
    int32_t i;
    int64_t l;
    uint32_t u;
  } operand;
  int32_t target;  // branch and with targets: instruction index (count = the end)
  // The local slot this instruction last reached: valid while the same
  // locals struct keeps the same layout stamp (its slots stay in place).
  mutable const ZQObjectBase* cachedLocals = nullptr;
  mutable uint64_t cachedStamp = 0;
  mutable RValue* cachedSlot = nullptr;
};

struct VMBuffer::Decoded {
  std::vector<VMInstruction> ins;
  std::vector<int32_t> wordIndex;  // by byte offset / 4: instruction index, or -1
  uint32_t maxDepth = 0;           // most cells any path holds
};

// Opcode fields.
inline uint32_t VM_Op(uint32_t w) { return (w >> 24) & 31; }
inline uint32_t VM_Type1(uint32_t w) { return (w >> 16) & 15; }
inline uint32_t VM_Type2(uint32_t w) { return (w >> 20) & 15; }
inline uint32_t VM_Mode(uint32_t w) { return (w >> 8) & 15; }
inline int32_t VM_Imm16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
inline int32_t VM_Disp23(uint32_t w) {
  return static_cast<int32_t>((w & 0x7FFFFF) << 9) >> 9;
}

// Handler number by the opcode's low five bits.
enum VMHandlerIndex : uint32_t {
  H_PUSH = 0, H_PUSHL, H_PUSHG, H_PUSHB, H_PUSHI, H_POP, H_DUP, H_CONV, H_MUL, H_DIV, H_REM, H_MOD, H_ADD,
  H_SUB, H_AND, H_OR, H_XOR, H_NEG, H_NOT, H_SHL, H_SHR, H_SET, H_B, H_BT, H_BF, H_CALL, H_PUSHENV, H_POPENV,
  H_RET, H_EXIT, H_POPZ, H_BREAK
};

struct VMFrame {
  const VMBuffer::Decoded* decoded;
  CCode* code;
  uint32_t returnIp;
  CInstance* self;
  CInstance* other;
  ZQObjectBase* locals;
  bool localsOwned;
  size_t argBaseFromEnd;  // cells from the block's end
  int32_t argc;
  size_t withDepth;
  size_t stackFromEnd;  // the caller's stack pointer after the call, from the end
  ZQObjectBase* constructorSelf;
  ZQObjectBase* savedPrototype;
  bool profiled;
  const char* scriptName;
  const VMBuffer* buffer;
};

struct VMWith {
  WithIterator it;
  bool active;  // false: an empty record (the body is skipped)
};

struct VMContext {
  VMContext* older = nullptr;
  RValue* base = nullptr;  // the stack block: [base, end)
  RValue* end = nullptr;
  const VMBuffer::Decoded* decoded = nullptr;
  const VMBuffer* buffer = nullptr;
  uint32_t ip = 0;  // next instruction index
  CCode* code = nullptr;
  CInstance* self = nullptr;
  CInstance* other = nullptr;
  ZQObjectBase* locals = nullptr;
  bool localsOwned = false;
  RValue* sp = nullptr;  // the stack pointer as the running instruction found it
  RValue* argBase = nullptr;
  int32_t argc = 0;
  std::vector<VMFrame> frames;
  std::vector<VMWith> withs;
  const char* scriptName = "";
  bool finished = false;
};

// Cells.
inline void Cell_Double(RValue* c, double d) {
  c->val = d;
  c->flags = 0;
  c->kind = KIND_NUMBER;
}
inline void Cell_Int32(RValue* c, int32_t i) {
  c->v64 = 0;
  c->v32 = i;
  c->flags = 0;
  c->kind = KIND_INT32;
}
inline void Cell_Int64(RValue* c, int64_t i) {
  c->v64 = i;
  c->flags = 0;
  c->kind = KIND_INT64;
}
inline void Cell_Bool(RValue* c, bool b) {
  c->val = b ? 1.0 : 0.0;
  c->flags = 0;
  c->kind = KIND_BOOL;
}
inline void Cell_Undefined(RValue* c) {
  c->v64 = 0;
  c->flags = 0;
  c->kind = KIND_UNDEFINED;
}
inline void Cell_Unset(RValue* c) {
  c->v64 = 0;
  c->flags = 0;
  c->kind = KIND_UNSET;
}
// A STRING cell takes over one reference of record (null allowed).
inline void Cell_String(RValue* c, RefString* record) {
  c->str = record;
  c->flags = 0;
  c->kind = KIND_STRING;
}
inline int32_t Cell_AsInt32(const RValue* c) { return c->v32; }
// A BOOL cell keeps its 32-bit value in val (0 or 1, or what neg made of it).
inline void Cell_BoolWord(RValue* c, int32_t w) {
  c->val = static_cast<double>(w);
  c->flags = 0;
  c->kind = KIND_BOOL;
}
// The 4-byte value of an INT32 or BOOL cell (branch conditions, with targets).
inline int32_t Cell_Word(const RValue* c) {
  return c->Kind() == KIND_BOOL ? static_cast<int32_t>(c->val) : c->v32;
}

// Reports a runtime error through Error_Report; when that returns (before
// the game's names exist) the run is abandoned: never returns.
[[noreturn, gnu::format(printf, 1, 2)]] void VM_Fail(const char* format, ...);

// Handlers (vm_ops.cpp, vm_vars.cpp, vm_exec.cpp).
RValue* DoPush(const VMInstruction&, RValue*, VMContext&);
RValue* DoPushLocal(const VMInstruction&, RValue*, VMContext&);
RValue* DoPushGlobal(const VMInstruction&, RValue*, VMContext&);
RValue* DoPushBuiltin(const VMInstruction&, RValue*, VMContext&);
RValue* DoPushImmediate(const VMInstruction&, RValue*, VMContext&);
RValue* DoPop(const VMInstruction&, RValue*, VMContext&);
RValue* DoDup(const VMInstruction&, RValue*, VMContext&);
RValue* DoConv(const VMInstruction&, RValue*, VMContext&);
RValue* DoMul(const VMInstruction&, RValue*, VMContext&);
RValue* DoDiv(const VMInstruction&, RValue*, VMContext&);
RValue* DoRem(const VMInstruction&, RValue*, VMContext&);
RValue* DoMod(const VMInstruction&, RValue*, VMContext&);
RValue* DoAdd(const VMInstruction&, RValue*, VMContext&);
RValue* DoSub(const VMInstruction&, RValue*, VMContext&);
RValue* DoAnd(const VMInstruction&, RValue*, VMContext&);
RValue* DoOr(const VMInstruction&, RValue*, VMContext&);
RValue* DoXor(const VMInstruction&, RValue*, VMContext&);
RValue* DoNeg(const VMInstruction&, RValue*, VMContext&);
RValue* DoNot(const VMInstruction&, RValue*, VMContext&);
RValue* DoShl(const VMInstruction&, RValue*, VMContext&);
RValue* DoShr(const VMInstruction&, RValue*, VMContext&);
RValue* DoSet(const VMInstruction&, RValue*, VMContext&);
RValue* DoBranch(const VMInstruction&, RValue*, VMContext&);
RValue* DoBranchTrue(const VMInstruction&, RValue*, VMContext&);
RValue* DoBranchFalse(const VMInstruction&, RValue*, VMContext&);
RValue* DoCall(const VMInstruction&, RValue*, VMContext&);
RValue* DoPushEnv(const VMInstruction&, RValue*, VMContext&);
RValue* DoPopEnv(const VMInstruction&, RValue*, VMContext&);
RValue* DoReturn(const VMInstruction&, RValue*, VMContext&);
RValue* DoExit(const VMInstruction&, RValue*, VMContext&);
RValue* DoPopNull(const VMInstruction&, RValue*, VMContext&);
RValue* DoBreak(const VMInstruction&, RValue*, VMContext&);
// Specialised forms the decoder picks.
RValue* DoConvIntToVar(const VMInstruction&, RValue*, VMContext&);
RValue* DoCallBuiltin(const VMInstruction&, RValue*, VMContext&);
RValue* DoCallScriptDirect(const VMInstruction&, RValue*, VMContext&);
RValue* DoPopLocal(const VMInstruction&, RValue*, VMContext&);
RValue* DoPushArgument(const VMInstruction&, RValue*, VMContext&);

// The handler table by opcode index.
extern const VMHandler g_vmHandlers[32];

// Parses a string cell's text as a number; reports on failure.
bool VM_ParseNumber(const RefString* s, double* out, bool report);
bool VM_ParseInt64(const RefString* s, int64_t* out, bool report);
const char* VM_Text(const RefString* s);

// The name-resolution step of watch programs and the stack reserve of a
// call; shared by vm_exec.cpp and vm_vars.cpp.
void VM_EnsureStack(VMContext& ctx, RValue*& sp, uint32_t cells);
// The data file's string of that index as push.s reads it; null when there
// is none.
const char* VM_LookupString(uint32_t index);
// The locals struct of the context, made on first need.
ZQObjectBase* VM_Locals(VMContext& ctx);
