// The bytecode interpreter: code buffers (verified, then decoded once into
// one handler per instruction), the entry that runs a code object's bytecode,
// bytecode script calls, and the debugger's watch programs.
//
// Instruction word (32 bits, little-endian), one inline operand after it when
// bit 30 is set:
//   bits 24-31  opcode byte; the low five bits pick the handler
//   bits 20-23  second type (left operand of a binary operator, conv target)
//   bits 16-19  first type (top operand, pushed or returned value)
//   bits  8-15  sub-kind (comparison kind, conversion mode, unsigned shr, dup swap)
//   bits  0-15  immediate (call argument count, variable scope, dup counts,
//               break code, push.i value)
//   bits  0-22  signed displacement in words of the branches and with-blocks
//
// Every buffer is verified before any of it runs: each instruction decodes,
// its types suit its opcode, its operand lies inside the code, every branch
// lands on an instruction, and the types on the stack agree at every
// instruction on every path (so no handler reads a value as something it is
// not). A buffer that fails is refused with a message naming the offset.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/script/rvalue.h"

class CCode;
class CInstance;
class CScript;
class ZQObjectBase;
struct VMContext;

// Value types of the stack (the type nibbles).
enum VMType : uint32_t {
  VM_DOUBLE = 0,
  VM_FLOAT = 1,
  VM_INT32 = 2,
  VM_INT64 = 3,
  VM_BOOL = 4,
  VM_VARIABLE = 5,
  VM_STRING = 6,
  VM_WATCH_STRING = 7,
  VM_DELETE = 8,
  VM_NONE = 9,
  VM_INT16 = 15,
};

// Opcode bytes as code writes them.
enum VMOpcode : uint8_t {
  VMOP_PUSH = 0xC0,
  VMOP_PUSHV = 0x80,
  VMOP_PUSHL = 0xC1,
  VMOP_PUSHG = 0xC2,
  VMOP_PUSHB = 0xC3,
  VMOP_PUSHI = 0x84,
  VMOP_POP = 0x45,
  VMOP_POPV = 0x05,
  VMOP_DUP = 0x86,
  VMOP_CONV = 0x07,
  VMOP_MUL = 0x08,
  VMOP_DIV = 0x09,
  VMOP_REM = 0x0A,
  VMOP_MOD = 0x0B,
  VMOP_ADD = 0x0C,
  VMOP_SUB = 0x0D,
  VMOP_AND = 0x0E,
  VMOP_OR = 0x0F,
  VMOP_XOR = 0x10,
  VMOP_NEG = 0x11,
  VMOP_NOT = 0x12,
  VMOP_SHL = 0x13,
  VMOP_SHR = 0x14,
  VMOP_SET = 0x15,
  VMOP_B = 0xB6,
  VMOP_BT = 0xB7,
  VMOP_BF = 0xB8,
  VMOP_CALL = 0xD9,
  VMOP_CALLV = 0x99,
  VMOP_PUSHENV = 0xBA,
  VMOP_POPENV = 0xBB,
  VMOP_RET = 0x9C,
  VMOP_EXIT = 0x9D,
  VMOP_POPZ = 0x9E,
  VMOP_BREAK = 0xFF,
};

// Bytes of the inline operand of a first type nibble.
constexpr uint32_t VM_OperandSize(uint32_t type) {
  constexpr uint8_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  return kSizes[type & 15];
}

// Scopes of a variable reference.
constexpr int32_t VM_SCOPE_SELF = -1;
constexpr int32_t VM_SCOPE_OTHER = -2;
constexpr int32_t VM_SCOPE_ALL = -3;
constexpr int32_t VM_SCOPE_NOONE = -4;
constexpr int32_t VM_SCOPE_GLOBAL = -5;
constexpr int32_t VM_SCOPE_BUILTIN = -6;
constexpr int32_t VM_SCOPE_LOCAL = -7;
constexpr int32_t VM_SCOPE_SELF_OR_LOCAL = -8;
constexpr int32_t VM_SCOPE_STACKTOP = -9;
constexpr int32_t VM_SCOPE_KEYED = -10;
constexpr int32_t VM_SCOPE_ARGUMENT_UP = -13;
constexpr int32_t VM_SCOPE_NOTHING = -14;
constexpr int32_t VM_SCOPE_ARGUMENTS = -15;
constexpr int32_t VM_SCOPE_STATIC = -16;

// One decoded instruction of a prepared buffer.
struct VMInstruction;

// A piece of bytecode with its decoded form. Buffers made over the same code
// bytes share one decoded form (the first one made keeps it; it lives while
// any buffer over those bytes does).
class VMBuffer {
 public:
  // Copies size bytes of code. entries: the byte offsets where code objects
  // start (verification follows every path from each); none means offset 0.
  VMBuffer(const uint8_t* code, uint32_t size, std::vector<uint32_t> entries = {});
  virtual ~VMBuffer();
  VMBuffer(const VMBuffer&) = delete;
  VMBuffer& operator=(const VMBuffer&) = delete;

  // Verifies and decodes once. False when the code is refused; the message
  // (also kept in Error()) says what and where.
  bool EnsureConverted();
  // Lets go of the decoded form (shared forms live on while others use them).
  void FreeBuffers();

  // Adds a start offset that verification follows (an attached code
  // object's start); a new one drops the decoded form.
  void AddEntry(uint32_t offset);
  const std::string& Error() const { return error_; }
  const uint8_t* Code() const { return code_.data(); }
  uint32_t Size() const { return static_cast<uint32_t>(code_.size()); }
  const std::vector<uint32_t>& Entries() const { return entries_; }

  // Decoded form (valid after EnsureConverted succeeded).
  struct Decoded;
  const Decoded* decoded() const { return decoded_.get(); }

  // Strings of a watch program (type 7 operands index them).
  std::vector<std::string> watchStrings;

 private:
  std::vector<uint8_t> code_;
  std::vector<uint32_t> entries_;
  std::string error_;
  std::shared_ptr<const Decoded> decoded_;
};

// Verifies code without keeping anything: "" when it may run, else the
// message that refuses it.
std::string VM_Verify(const uint8_t* code, uint32_t size, const std::vector<uint32_t>& entries = {});

// What a code object needs beside its buffer to run as bytecode: the buffer
// (owned by the code object once attached), the start offset, the declared
// argument count and the local count (CCode::argumentCount, localCount).
void Code_AttachBytecode(CCode* code, VMBuffer* buffer, uint32_t startOffset);
VMBuffer* Code_Bytecode(const CCode* code);
uint32_t Code_BytecodeStart(const CCode* code);
// Frees a code object's buffer (the code object's destructor calls it).
void Code_FreeBytecode(CCode* code);

// Runs code's bytecode with self and other, the locals struct (null: a new
// "Locals" struct for the run) and argc argument values (missing declared
// arguments read undefined; the callee's writes to its arguments are copied
// back into args). The result, when the code leaves one, is written to
// result. Code that is refused is reported through Error_Report. Runtime
// errors are reported through Error_Report; once the game's names exist they
// throw ZQFKLException, which passes out of here with the interpreter's own
// state put back.
void VM_Execute(CCode* code, CInstance* self, CInstance* other, RValue* result, ZQObjectBase* locals, int32_t argc,
                RValue* args);

// The same; false when the code was refused or a report that did not throw
// ended the run (before the game's names exist, or while errors are
// suppressed).
bool VM_ExecuteChecked(CCode* code, CInstance* self, CInstance* other, RValue* result, ZQObjectBase* locals,
                       int32_t argc, RValue* args);

// "-trace": every run prints "script = %s\n" and every bytecode script call
// "script call = %s\n" on the debug console.
void VM_SetTraceSwitch(bool on);
// Where the runner keeps its switch (the command line, the options file,
// debug_event): read on every run when installed.
void VM_SetTraceQuery(bool (*query)());
bool VM_TraceSwitch();
// The data file's string table, read by push.s (null out of range).
using VMStringLookup = const char* (*)(int32_t index);
void VM_SetStringLookup(VMStringLookup lookup);
// Drains the window's messages; called on every 4096th branch so a long
// loop does not freeze the window.
void VM_SetMessagePump(void (*pump)());

// The interpreter context running now (innermost), or null.
VMContext* VM_CurrentContext();
// Name of the code the innermost context runs, or null.
const char* VM_CurrentCodeName();

// Profiler seams: a block opens around every built-in (kind 0, built-in
// index) and bytecode script (kind 1, code index) the interpreter calls, and
// closes after it. Null when no profiler is installed.
struct VMProfilerHooks {
  bool (*active)() = nullptr;
  void (*begin)(int32_t kind, int32_t index) = nullptr;
  void (*end)() = nullptr;
};
VMProfilerHooks& VM_ProfilerHooks();

// --- Watch programs -----------------------------------------------------------------------------
// A debugger watch: bytecode whose variable operands (low 27 bits) index
// `variables`, whose `call.i` operands index `functions` and whose `.ds`
// operands index `strings`. The names are resolved to ids (a variable name
// the game never declared, or a function name nothing has, refuses the
// program), the code is verified, and it runs as a script named "watch" with
// self and other. True with the value it leaves in result (unset when it
// leaves none); false with a message in error when it is refused or raises
// an error.
bool VM_RunWatch(const uint8_t* code, uint32_t size, const std::vector<std::string>& variables,
                 const std::vector<std::string>& functions, const std::vector<std::string>& strings,
                 CInstance* self, CInstance* other, RValue* result, std::string* error);

// The fuzz body of the verifier and the loop: data[0] picks whether reports
// throw or end the run quietly, the rest is code. Verifies it and runs what
// is sure to end (forward branches only, no calls). Returns 0.
int VM_FuzzOneInput(const uint8_t* data, size_t size);

// Decodes one typed operand of bytecode at stream into dst and returns the
// position after it: 0 an 8-byte double, 1 a 4-byte float, 2 a 4-byte int32
// and 3 an 8-byte int64 (all made numbers), 4 a 4-byte integer as a bool of
// that payload, 5 a whole 16-byte value copied as it is, 6 an 8-byte string
// record pointer (no reference added), 9 undefined (nothing read); any other
// type reads nothing and leaves dst as it was.
const uint8_t* RValue_FromOperand(RValue* dst, uint32_t type, const uint8_t* stream);
