// Code buffers: the verifier that every piece of bytecode passes before it
// runs, the decoding into one handler per instruction, and the table through
// which buffers over the same bytes share one decoded form.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "runner/script/vm_internal.h"

namespace {

// Item types the verifier follows. ENV is a with-record.
enum AType : uint8_t { A_D = 0, A_F = 1, A_I = 2, A_L = 3, A_B = 4, A_V = 5, A_S = 6, A_ENV = 16 };

struct AItem {
  uint8_t type;
  bool known;  // an INT32 whose value is known (push.i, push.e, push.i with operand)
  int32_t value;
  bool operator==(const AItem& o) const {
    return type == o.type && known == o.known && (!known || value == o.value);
  }
};
using AStack = std::vector<AItem>;

constexpr uint32_t kMaxDepth = 1u << 16;  // cells; deeper code is refused

const char* TypeName(uint32_t t) {
  static const char* const kNames[17] = {"double", "float", "int32", "int64", "bool", "variable", "string",
                                         "watch string", "delete", "none", "?", "?", "?", "?", "?", "int16",
                                         "with-record"};
  return t <= 16 ? kNames[t] : "?";
}

// Spec sizes of the stack types, used by the move form of pop.
uint32_t ByteSize(uint8_t t) {
  switch (t) {
    case A_D: case A_L: case A_S: return 8;
    case A_F: case A_I: case A_B: return 4;
    case A_V: return 16;
    default: return 16;
  }
}

bool ValueType(uint32_t t) { return t <= A_S; }

// Typed result of a binary operator (handler index) for the pair; -1 when
// the pair is the handler's execution error.
int ResultType(uint32_t op, uint32_t left, uint32_t right) {
  if (left == A_V || right == A_V) return A_V;
  const bool bitwise = op == H_AND || op == H_OR || op == H_XOR || op == H_SHL || op == H_SHR;
  const bool parsed = op == H_SUB || op == H_DIV || op == H_REM || op == H_MOD || bitwise;
  if (op == H_ADD) {
    if (right == A_S) {
      if (left == A_D || left == A_I || left == A_L || left == A_S) return static_cast<int>(left);
      return -1;
    }
    if (left == A_S) return -1;
  } else if (op == H_MUL) {
    if (right == A_S) return left == A_D || left == A_I ? A_S : -1;
    if (left == A_S) return -1;
  } else if (parsed) {
    if (left == A_S) left = A_D;
    if (right == A_S) right = A_D;
  }
  if (bitwise && (left == A_B || right == A_B)) {
    if (left == A_B && right == A_B) return op == H_AND || op == H_OR || op == H_XOR ? A_B : -1;
    if ((left == A_B && right == A_D) || (left == A_D && right == A_B))
      return op == H_AND || op == H_OR ? A_D : -1;
    return -1;
  }
  auto num = [](uint32_t t) { return t == A_D || t == A_I || t == A_L; };
  if (!num(left) || !num(right)) return -1;
  if (left == A_D || right == A_D) {
    if (op == H_REM && left == A_D && right == A_L) return A_L;
    return A_D;
  }
  if (left == A_L || right == A_L) return A_L;
  return A_I;
}

class Verifier {
 public:
  Verifier(const uint8_t* code, uint32_t size) : code_(code), size_(size) {}

  std::string Run(const std::vector<uint32_t>& entries, VMBuffer::Decoded* out) {
    if (size_ % 4 != 0) return Fail(size_ & ~3u, "code size %u is not a whole number of words", size_);
    if (!Decode()) return error_;
    for (uint32_t entry : entries.empty() ? std::vector<uint32_t>{0} : entries) {
      if (entry == size_) continue;
      if (entry > size_ || entry % 4 != 0 || wordIndex_[entry / 4] < 0)
        return Fail(entry, "entry offset %u is not an instruction", entry);
      if (!Flow(wordIndex_[entry / 4])) return error_;
    }
    if (out != nullptr) {
      out->ins = std::move(ins_);
      out->wordIndex = std::move(wordIndex_);
      out->maxDepth = maxDepth_;
    }
    return "";
  }

 private:
  [[gnu::format(printf, 3, 4)]] std::string Fail(uint32_t offset, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char whole[320];
    std::snprintf(whole, sizeof whole, "Bytecode refused at offset %u: %s", offset, text);
    error_ = whole;
    return error_;
  }

  uint32_t Word(uint32_t offset) const {
    uint32_t w;
    std::memcpy(&w, code_ + offset, 4);
    return w;
  }

  static bool KnownOpcode(uint32_t byte) {
    switch (byte) {
      case VMOP_PUSH: case VMOP_PUSHV: case VMOP_PUSHL: case VMOP_PUSHG: case VMOP_PUSHB: case VMOP_PUSHI:
      case VMOP_POP: case VMOP_POPV: case VMOP_DUP: case VMOP_CONV: case VMOP_MUL: case VMOP_DIV:
      case VMOP_REM: case VMOP_MOD: case VMOP_ADD: case VMOP_SUB: case VMOP_AND: case VMOP_OR: case VMOP_XOR:
      case VMOP_NEG: case VMOP_NOT: case VMOP_SHL: case VMOP_SHR: case VMOP_SET: case VMOP_B: case VMOP_BT:
      case VMOP_BF: case VMOP_CALL: case VMOP_CALLV: case VMOP_PUSHENV: case VMOP_POPENV: case VMOP_RET:
      case VMOP_EXIT: case VMOP_POPZ: case VMOP_BREAK:
        return true;
      default:
        return false;
    }
  }

  bool Decode() {
    wordIndex_.assign(size_ / 4 + 1, -1);
    for (uint32_t o = 0; o < size_;) {
      const uint32_t w = Word(o);
      const uint32_t byte = w >> 24;
      if (!KnownOpcode(byte)) {
        Fail(o, "unknown opcode 0x%02X", byte);
        return false;
      }
      const bool branchShape = (byte & 0x20) != 0 && byte != VMOP_BREAK;
      const uint32_t operand = (w & 0x40000000u) != 0 && !branchShape ? VM_OperandSize(VM_Type1(w)) : 0;
      if (operand > size_ - o - 4) {
        Fail(o, "the operand runs past the end of the code");
        return false;
      }
      VMInstruction ins{};
      ins.word = w;
      ins.offset = o;
      ins.target = -1;
      if (operand == 4) std::memcpy(&ins.operand.u, code_ + o + 4, 4);
      if (operand == 8) std::memcpy(&ins.operand.l, code_ + o + 4, 8);
      hasOperand_.push_back(operand != 0 || ((w & 0x40000000u) != 0 && !branchShape));
      wordIndex_[o / 4] = static_cast<int32_t>(ins_.size());
      ins_.push_back(ins);
      o += 4 + operand;
    }
    wordIndex_[size_ / 4] = static_cast<int32_t>(ins_.size());
    // Branch targets.
    for (VMInstruction& ins : ins_) {
      const uint32_t op = VM_Op(ins.word);
      if (op != H_B && op != H_BT && op != H_BF && op != H_PUSHENV && op != H_POPENV) continue;
      if (op == H_POPENV && VM_Type2(ins.word) == 0xF) continue;  // leaves the block: no jump
      const int64_t target = static_cast<int64_t>(ins.offset) + 4 * static_cast<int64_t>(VM_Disp23(ins.word));
      if (target < 0 || target > size_ || wordIndex_[static_cast<size_t>(target) / 4] < 0) {
        Fail(ins.offset, "branch target %lld is not an instruction of the code", static_cast<long long>(target));
        return false;
      }
      ins.target = wordIndex_[static_cast<size_t>(target) / 4];
    }
    return true;
  }

  bool Pop(AStack& s, uint32_t offset, uint8_t want, AItem* got = nullptr) {
    if (s.empty()) {
      Fail(offset, "stack underflow");
      return false;
    }
    const AItem top = s.back();
    if (want != 0xFF && top.type != want) {
      Fail(offset, "expected a %s on the stack, found a %s", TypeName(want), TypeName(top.type));
      return false;
    }
    if (got != nullptr) *got = top;
    s.pop_back();
    return true;
  }
  void Push(AStack& s, uint8_t type, bool known = false, int32_t value = 0) { s.push_back({type, known, value}); }

  // The reference parts of push and pop: index, scope, then the targets.
  bool PopReference(AStack& s, const VMInstruction& ins, bool hasOp, bool forPush, int32_t* scopeOut) {
    const uint32_t o = ins.offset;
    int32_t scope = VM_Imm16(ins.word);
    if (hasOp) {
      const uint32_t ref = ins.operand.u;
      const bool noIndex = (ref & 0x80000000u) != 0;
      const bool popIndex = !noIndex || (forPush && (ref & 0x10000000u) != 0);
      if (popIndex && !Pop(s, o, A_I)) return false;
      if ((ref & 0x20000000u) == 0) {
        AItem item{};
        if (!Pop(s, o, A_I, &item)) return false;
        scope = item.known ? item.value : 0;  // unknown: checked when it runs
      }
      if ((ref & 0x40000000u) != 0) scope += 100000;
    }
    if (scope == VM_SCOPE_STACKTOP && !Pop(s, o, A_V)) return false;
    if (scope == VM_SCOPE_KEYED && (!Pop(s, o, A_V) || !Pop(s, o, A_V))) return false;
    *scopeOut = scope;
    return true;
  }

  // One instruction: checks it against the stack and gives the states of
  // its successors (fall-through first, then the jump).
  bool Step(uint32_t index, AStack s, std::vector<std::pair<int32_t, AStack>>* next) {
    const VMInstruction& ins = ins_[index];
    const uint32_t w = ins.word, o = ins.offset, byte = w >> 24, t1 = VM_Type1(w), t2 = VM_Type2(w);
    const bool hasOp = hasOperand_[index];
    const int32_t fall = static_cast<int32_t>(index) + 1;
    auto need = [&](bool ok, const char* what) {
      if (!ok) Fail(o, "%s", what);
      return ok;
    };
    switch (VM_Op(w)) {
      case H_PUSH: {
        if (t1 == VM_VARIABLE) {
          int32_t scope = 0;
          if (!PopReference(s, ins, hasOp, true, &scope)) return false;
          Push(s, A_V);
        } else if (t1 == VM_INT16) {
          Push(s, A_I, true, VM_Imm16(w));
        } else {
          if (!need(ValueType(t1) || t1 == VM_WATCH_STRING, "push of a type that has no value")) return false;
          if (!need(hasOp, "push without its operand")) return false;
          if (t1 == VM_INT32) Push(s, A_I, true, ins.operand.i);
          else Push(s, t1 == VM_WATCH_STRING ? A_S : static_cast<uint8_t>(t1));
        }
        break;
      }
      case H_PUSHL: case H_PUSHG: case H_PUSHB:
        if (!need(hasOp && t1 == VM_VARIABLE, "variable push without a variable operand")) return false;
        Push(s, A_V);
        break;
      case H_PUSHI:
        Push(s, A_I, true, VM_Imm16(w));
        break;
      case H_POP: {
        if (t1 == VM_INT16) {
          // Move: the top item goes beneath the items that fill k bytes.
          const int32_t k = static_cast<int8_t>(w & 0xFF) * 4, m = static_cast<int8_t>((w >> 8) & 0xFF) * 4;
          if (!need(m == 0 && k > 0, "pop move form with a stack shift")) return false;
          if (!need(!s.empty() && s.back().type == t2, "pop move of an item of another type")) return false;
          int32_t bytes = 0;
          size_t q = 0;
          while (bytes < k && q + 1 < s.size()) bytes += static_cast<int32_t>(ByteSize(s[s.size() - 2 - q++].type));
          if (!need(bytes == k, "pop move across part of an item")) return false;
          ins_[index].operand.i = static_cast<int32_t>(q);  // the handler moves whole cells
          const AItem top = s.back();
          s.pop_back();
          s.insert(s.end() - static_cast<std::ptrdiff_t>(q), top);
          break;
        }
        if (!need(t1 == VM_INT32 || t1 == VM_VARIABLE, "pop of a malformed form")) return false;
        int32_t scope = 0;
        if (t1 == VM_INT32) {
          if (!need(t2 == A_D || t2 == A_I || t2 == A_L || t2 == A_B || t2 == A_V || t2 == A_S,
                    "pop of a value type that cannot be stored"))
            return false;
          if (!Pop(s, o, static_cast<uint8_t>(t2)) || !PopReference(s, ins, hasOp, false, &scope)) return false;
        } else {
          if (!PopReference(s, ins, hasOp, false, &scope)) return false;
          if (t2 == VM_DELETE) {
            if (!need(hasOp && (ins.operand.u & 0x20000000u) != 0, "delete needs its scope in the operand"))
              return false;
            if (scope == VM_SCOPE_LOCAL || scope == VM_SCOPE_ARGUMENT_UP) Push(s, A_B);
          } else if (t2 != VM_NONE) {
            if (!need(ValueType(t2) && t2 != A_F, "pop of a value type that cannot be stored")) return false;
            if (!Pop(s, o, static_cast<uint8_t>(t2))) return false;
          }
        }
        break;
      }
      case H_DUP: {
        if (!need(ValueType(t1), "dup of a type that has no value")) return false;
        if ((w & 0x8000) == 0) {
          const uint32_t n = (w & 0x7FFF) + 1;
          if (!need(n <= s.size(), "stack underflow")) return false;
          for (uint32_t k = 0; k < n; ++k)
            if (!need(s[s.size() - n + k].type == t1, "dup of items of another type")) return false;
          for (uint32_t k = 0; k < n; ++k) s.push_back(s[s.size() - n]);
        } else if (t1 == VM_INT32 || t1 == VM_VARIABLE) {
          const uint32_t a = w & 0x7FF, b = (w >> 11) & 0xF;
          if (!need(a + b <= s.size(), "stack underflow")) return false;
          AStack top(s.end() - a, s.end()), mid(s.end() - a - b, s.end() - a);
          s.resize(s.size() - a - b);
          s.insert(s.end(), top.begin(), top.end());
          s.insert(s.end(), mid.begin(), mid.end());
        } else {
          return true;  // the handler reports the unhandled type: no successor
        }
        break;
      }
      case H_CONV: {
        const uint32_t mode = VM_Mode(w);
        if (mode == 0) {
          if (!need(ValueType(t1) && ValueType(t2), "conv between types that have no value")) return false;
          if (!Pop(s, o, static_cast<uint8_t>(t1))) return false;
          Push(s, static_cast<uint8_t>(t2));
        } else {
          if (!need((mode & 3) != 0 && ValueType(t1), "conv of an unsupported mode")) return false;
          if (!Pop(s, o, static_cast<uint8_t>(t1))) return false;
          Push(s, (mode & 1) != 0 ? A_B : A_V);
        }
        break;
      }
      case H_MUL: case H_DIV: case H_REM: case H_MOD: case H_ADD: case H_SUB: case H_AND: case H_OR: case H_XOR:
      case H_SHL: case H_SHR: {
        if (!need(VM_Mode(w) == 0 || VM_Op(w) == H_SHR, "operator of an unsupported mode")) return false;
        if (VM_Op(w) == H_SHR && !need((VM_Mode(w) & 7) == 0, "operator of an unsupported mode")) return false;
        if (!need(ValueType(t1) && ValueType(t2), "operator on types that have no value")) return false;
        if (!Pop(s, o, static_cast<uint8_t>(t1)) || !Pop(s, o, static_cast<uint8_t>(t2))) return false;
        const int r = ResultType(VM_Op(w), t2, t1);
        if (r < 0) return true;  // the handler reports the pair: no successor
        Push(s, static_cast<uint8_t>(r));
        break;
      }
      case H_NEG: case H_NOT: {
        if (!need(VM_Mode(w) == 0, "operator of an unsupported mode")) return false;
        if (!need(ValueType(t1), "operator on a type that has no value")) return false;
        if (!Pop(s, o, static_cast<uint8_t>(t1))) return false;
        Push(s, t1 == A_S ? A_V : static_cast<uint8_t>(t1));
        break;
      }
      case H_SET: {
        const uint32_t kind = VM_Mode(w);
        if (!need((kind >= 1 && kind <= 6) || kind == 14 || kind == 15, "comparison of an unsupported kind"))
          return false;
        if (!need(ValueType(t1) && ValueType(t2), "comparison of types that have no value")) return false;
        if (!Pop(s, o, static_cast<uint8_t>(t1)) || !Pop(s, o, static_cast<uint8_t>(t2))) return false;
        Push(s, A_B);
        break;
      }
      case H_B:
        next->emplace_back(ins.target, std::move(s));
        return true;
      case H_BT: case H_BF: {
        if (!need(!s.empty() && (s.back().type == A_I || s.back().type == A_B), "branch on a value that is not 4 bytes"))
          return false;
        s.pop_back();
        next->emplace_back(fall, s);
        next->emplace_back(ins.target, std::move(s));
        return true;
      }
      case H_CALL: {
        const uint32_t n = w & 0xFFFF;
        if (byte == VMOP_CALL) {
          if (!need(t1 == VM_INT32 && hasOp, "call without a function index")) return false;
        } else if (!need(t1 == VM_VARIABLE, "call of a value needs the variable form")) {
          return false;
        } else if (!Pop(s, o, A_V) || !Pop(s, o, A_V)) {
          return false;
        }
        for (uint32_t k = 0; k < n; ++k)
          if (!Pop(s, o, A_V)) return false;
        Push(s, A_V);
        break;
      }
      case H_PUSHENV: {
        if ((w & 0x800000) != 0) {
          if (!Pop(s, o, A_V)) return false;
        } else {
          AItem target{};
          if (!Pop(s, o, A_I, &target)) return false;
          if (target.known && target.value == VM_SCOPE_STACKTOP && !Pop(s, o, A_V)) return false;
        }
        if (!need(VM_Op(ins_[static_cast<size_t>(ins.target) < ins_.size() ? ins.target : 0].word) == H_POPENV &&
                      static_cast<size_t>(ins.target) < ins_.size(),
                  "with-block whose end is not a popenv"))
          return false;
        Push(s, A_ENV);
        next->emplace_back(fall, s);
        next->emplace_back(ins.target, std::move(s));
        return true;
      }
      case H_POPENV: {
        if (!need(!s.empty() && s.back().type == A_ENV, "popenv without its with-block")) return false;
        if (VM_Type2(w) == 0xF) {
          s.pop_back();
          break;
        }
        next->emplace_back(ins.target, s);
        s.pop_back();
        next->emplace_back(fall, std::move(s));
        return true;
      }
      case H_RET:
        if (t1 != VM_INT16 && !(ValueType(t1) && Pop(s, o, static_cast<uint8_t>(t1)))) {
          if (error_.empty()) Fail(o, "ret of a type that has no value");
          return false;
        }
        return true;
      case H_EXIT:
        return true;
      case H_POPZ:
        if (byte == VMOP_BREAK && w >= 0xFF000000u) return BreakStep(ins, std::move(s), next);
        if (t1 <= A_S && !Pop(s, o, static_cast<uint8_t>(t1))) return false;
        break;
      default:
        return BreakStep(ins, std::move(s), next);
    }
    next->emplace_back(fall, std::move(s));
    return true;
  }

  bool BreakStep(const VMInstruction& ins, AStack s, std::vector<std::pair<int32_t, AStack>>* next) {
    const uint32_t o = ins.offset;
    switch (VM_Imm16(ins.word)) {
      case 0: break;  // breakpoint trap: the instruction it stands for is the debugger's
      case -1:
        if (s.empty() || s.back().type != A_I) return Fail(o, "chkindex without an index"), false;
        break;
      case -2:
        if (!Pop(s, o, A_I) || !Pop(s, o, A_V)) return false;
        Push(s, A_V);
        break;
      case -3: case -4:
        // Element references into arrays are not carried by this interpreter.
        Fail(o, "%s is not supported", VM_Imm16(ins.word) == -3 ? "popaf" : "pushac");
        return false;
      case -5:
        if (!Pop(s, o, A_I)) return false;
        break;
      case -6: Push(s, A_B); break;
      case -7: case -8: case -9: break;
      case -10:
        if (s.empty() || s.back().type != A_V) return Fail(o, "isnullish without a value"), false;
        Push(s, A_B);
        break;
      default:
        Fail(o, "Unhandled break instruction %08x", ins.word);
        return false;
    }
    next->emplace_back(static_cast<int32_t>(&ins - ins_.data()) + 1, std::move(s));
    return true;
  }

  bool Flow(int32_t start) {
    std::vector<int32_t> work{start};
    if (states_.size() != ins_.size() + 1) states_.assign(ins_.size() + 1, {});
    if (!states_[static_cast<size_t>(start)].has_value()) states_[static_cast<size_t>(start)] = AStack{};
    std::vector<std::pair<int32_t, AStack>> next;
    while (!work.empty()) {
      const int32_t at = work.back();
      work.pop_back();
      if (static_cast<size_t>(at) == ins_.size()) continue;  // the end
      next.clear();
      if (!Step(static_cast<uint32_t>(at), *states_[static_cast<size_t>(at)], &next)) return false;
      for (auto& [to, state] : next) {
        const uint32_t where = static_cast<size_t>(to) < ins_.size() ? ins_[static_cast<size_t>(to)].offset : size_;
        if (state.size() > kMaxDepth) return Fail(where, "the stack grows past %u items", kMaxDepth), false;
        maxDepth_ = std::max<uint32_t>(maxDepth_, static_cast<uint32_t>(state.size()) + 2);
        std::optional<AStack>& have = states_[static_cast<size_t>(to)];
        if (!have.has_value()) {
          have = std::move(state);
          work.push_back(to);
          continue;
        }
        if (have->size() != state.size())
          return Fail(where, "paths reach it with %zu and %zu stack items", have->size(), state.size()), false;
        bool changed = false;
        for (size_t k = 0; k < state.size(); ++k) {
          AItem& h = (*have)[k];
          if (h.type != state[k].type)
            return Fail(where, "paths reach it with a %s and a %s in one stack place", TypeName(h.type),
                        TypeName(state[k].type)),
                   false;
          if (h.known && (!state[k].known || state[k].value != h.value)) {
            h.known = false;
            changed = true;
          }
        }
        if (changed) work.push_back(to);
      }
    }
    return true;
  }

  const uint8_t* code_;
  uint32_t size_;
  std::vector<VMInstruction> ins_;
  std::vector<bool> hasOperand_;
  std::vector<int32_t> wordIndex_;
  std::vector<std::optional<AStack>> states_;
  uint32_t maxDepth_ = 2;
  std::string error_;
};

// Picks the handler of each instruction, the specialised forms included.
void AssignHandlers(VMBuffer::Decoded* d) {
  for (VMInstruction& ins : d->ins) {
    const uint32_t w = ins.word, op = VM_Op(w);
    ins.handler = g_vmHandlers[op];
    if (op == H_POP && (w & 0x40000000u) != 0 && VM_Type1(w) == VM_VARIABLE && VM_Type2(w) == VM_VARIABLE &&
        VM_Imm16(w) == VM_SCOPE_LOCAL && (ins.operand.u & 0x20000000u) != 0)
      ins.handler = &DoPopLocal;
    else if (op == H_PUSH && (w >> 24) == VMOP_PUSH && VM_Type1(w) == VM_VARIABLE && VM_Imm16(w) == VM_SCOPE_ARGUMENT_UP &&
             (ins.operand.u & 0xF0000000u) == 0xA0000000u && (ins.operand.u & 0xFF00u) == 0)
      ins.handler = &DoPushArgument;  // an argument of the running call: no index, scope in the word
    else if (op == H_CONV && VM_Mode(w) == 0 && ((w >> 16) & 0xFF) == 0x52)
      ins.handler = &DoConvIntToVar;
    else if (op == H_CALL && (w >> 24) == VMOP_CALL && VM_Type1(w) == VM_INT32) {
      const int32_t m = ins.operand.i;
      if (m >= 0 && m < 100000) ins.handler = &DoCallBuiltin;
      else if (m >= 100000 && m <= 500000 && m != 499999) ins.handler = &DoCallScriptDirect;
    }
  }
}

// Buffers over the same bytes share one decoded form: keyed by the bytes'
// content, so equal code decodes once and no address is trusted.
// Never destroyed: buffers held by statics may go after it at exit.
std::map<std::string, std::weak_ptr<const VMBuffer::Decoded>>& SharedForms() {
  static auto* forms = new std::map<std::string, std::weak_ptr<const VMBuffer::Decoded>>();
  return *forms;
}

}  // namespace

std::string VM_Verify(const uint8_t* code, uint32_t size, const std::vector<uint32_t>& entries) {
  if (code == nullptr && size != 0) return "Bytecode refused at offset 0: no code";
  Verifier v(code, size);
  return v.Run(entries, nullptr);
}

VMBuffer::VMBuffer(const uint8_t* code, uint32_t size, std::vector<uint32_t> entries)
    : code_(code, code + size), entries_(std::move(entries)) {}

VMBuffer::~VMBuffer() { FreeBuffers(); }

void VMBuffer::AddEntry(uint32_t offset) {
  if (std::find(entries_.begin(), entries_.end(), offset) != entries_.end()) return;
  if (entries_.empty() && offset == 0) return;  // offset 0 is followed already
  if (entries_.empty()) entries_.push_back(0);
  entries_.push_back(offset);
  FreeBuffers();
}

bool VMBuffer::EnsureConverted() {
  if (decoded_ != nullptr) return true;
  std::string key(reinterpret_cast<const char*>(code_.data()), code_.size());
  for (uint32_t e : entries_) key.append(reinterpret_cast<const char*>(&e), sizeof e);
  auto& forms = SharedForms();
  if (auto hit = forms.find(key); hit != forms.end()) {
    if (auto shared = hit->second.lock()) {
      decoded_ = std::move(shared);
      return true;
    }
    forms.erase(hit);
  }
  auto d = std::make_shared<Decoded>();
  Verifier v(code_.data(), Size());
  error_ = v.Run(entries_, d.get());
  if (!error_.empty()) return false;
  AssignHandlers(d.get());
  forms[key] = d;
  decoded_ = std::move(d);
  return true;
}

void VMBuffer::FreeBuffers() {
  if (decoded_ == nullptr) return;
  decoded_.reset();
  // Forget table entries whose form nobody holds any more.
  auto& forms = SharedForms();
  for (auto it = forms.begin(); it != forms.end();) it = it->second.expired() ? forms.erase(it) : std::next(it);
}
