// The interpreter's operators: arithmetic, bitwise, negation and not,
// conversions and comparisons, on typed items and on whole values.
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/vm_internal.h"

namespace {

enum : uint32_t { T_D = 0, T_F = 1, T_I = 2, T_L = 3, T_B = 4, T_V = 5, T_S = 6, T_P = 20, T_U = 21 };

struct Opnd {
  uint32_t t;
  double d;
  int64_t l;
  const RefString* s;
  bool wasVariable;
};

const char* OpName(uint32_t op) {
  switch (op) {
    case H_ADD: return "DoAdd";
    case H_SUB: return "DoSub";
    case H_MUL: return "DoMul";
    case H_DIV: return "DoDiv";
    case H_REM: return "DoRem";
    case H_MOD: return "DoMod";
    case H_AND: return "DoAnd";
    case H_OR: return "DoOr";
    case H_XOR: return "DoXor";
    case H_SHL: return "DoShl";
    case H_SHR: return "DoShr";
    case H_NEG: return "DoNeg";
    default: return "DoNot";
  }
}

[[noreturn]] void ExecutionError(uint32_t op) {
  if (op == H_SUB) VM_Fail("DoSub:: Execution Error");
  VM_Fail("%s :: Execution Error", OpName(op));
}

// The message of a value that no operator takes; side 1 is the right operand.
[[noreturn]] void BadVariable(uint32_t op, int side, const char* what) {
  if (op == H_MUL) VM_Fail("%s", std::strcmp(what, "Malformed variable") == 0 ? "Variable is malformed" : what);
  if (op == H_SHL && side == 1) VM_Fail("DoShl :: %s", what);
  VM_Fail("%s :%d: %s", OpName(op), side, what);
}

// A value item reduced to the typed item it acts as.
Opnd Reduce(const RValue* c, uint32_t type, uint32_t op, int side) {
  Opnd o{type, 0.0, 0, nullptr, false};
  switch (type) {
    case T_D: case T_F: o.d = c->val; return o;
    case T_I: o.l = c->v32; return o;
    case T_L: o.l = c->v64; return o;
    case T_B: o.l = static_cast<int32_t>(c->val); return o;
    case T_S: o.s = c->str; return o;
    default: break;
  }
  o.wasVariable = true;
  switch (c->Kind()) {
    case KIND_NUMBER: case KIND_BOOL: o.t = T_D; o.d = c->val; return o;
    case KIND_STRING: o.t = T_S; o.s = c->str; return o;
    case KIND_INT32: o.t = T_I; o.l = c->v32; return o;
    case KIND_INT64: o.t = T_L; o.l = c->v64; return o;
    case KIND_ARRAY:
      if (op == H_MUL && side == 2) BadVariable(op, side, "Malformed variable");
      BadVariable(op, side, "illegal array use");
    case KIND_PTR: BadVariable(op, side, "illegal pointer use");
    case KIND_UNDEFINED: BadVariable(op, side, "undefined value");
    default: BadVariable(op, side, "Malformed variable");
  }
}

double ParseOrFail(const Opnd& o, uint32_t op, int side) {
  double d = 0.0;
  if (VM_ParseNumber(o.s, &d, true)) return d;
  if ((op == H_DIV || op == H_REM) && side == 1 && o.wasVariable)
    VM_Fail("%s :1: Execution Engine - Cannot operate on string type", OpName(op));
  VM_Fail("%s :: Execution Engine - Cannot operate on string type", OpName(op));
}

int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
double AsD(const Opnd& o) { return o.t == T_D ? o.d : static_cast<double>(o.l); }
int64_t Trunc64(double d) { return Double_TruncToInt64Wrap(d); }
int64_t AsL(const Opnd& o) { return o.t == T_D ? Trunc64(o.d) : o.l; }

// 64-bit and 32-bit quotient and remainder with the overflow case defined.
int64_t Div64(int64_t a, int64_t b) { return b == -1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(a)) : a / b; }
int32_t Div32(int32_t a, int32_t b) { return b == -1 ? Wrap32(-static_cast<int64_t>(a)) : a / b; }
int64_t Rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
int32_t Rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

RefString* RepeatText(const RefString* s, double count) {
  const char* text = VM_Text(s);
  const size_t length = std::strlen(text);
  const int64_t n = Trunc64(count);
  if (n <= 0 || length == 0) return RefString_Create("");
  if (static_cast<uint64_t>(n) > (size_t{1} << 30) / length) VM_Fail("DoMul :: Execution Error");
  const size_t total = length * static_cast<size_t>(n);
  char* block = static_cast<char*>(MemoryManager::Alloc(total + 1));
  for (int64_t k = 0; k < n; ++k) std::memcpy(block + static_cast<size_t>(k) * length, text, length);
  block[total] = '\0';
  return RefString_Adopt(block);
}

// fmod for whole numbers the integer unit handles exactly (the sign of a
// zero result still follows the dividend).
double Remainder(double a, double b) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (std::fabs(a) < kExact && std::fabs(b) < kExact && a == std::trunc(a) && b == std::trunc(b) && b != 0) {
    const int64_t r = static_cast<int64_t>(a) % static_cast<int64_t>(b);
    return r == 0 ? std::copysign(0.0, a) : static_cast<double>(r);
  }
  return std::fmod(a, b);
}

// The typed operators on reduced operands; the result goes to out (nothing
// owned in it before).
void Arith(uint32_t op, Opnd l, Opnd r, RValue* out) {
  // String operands by operator.
  if (op == H_ADD && (l.t == T_S || r.t == T_S)) {
    if (l.t == T_S && r.t == T_S) return Cell_String(out, RefString_Join(l.s, r.s));
    if (r.t != T_S) ExecutionError(op);
    if (l.t == T_D) {
      double d = 0.0;
      if (!VM_ParseNumber(r.s, &d, true)) ExecutionError(op);
      return Cell_Double(out, l.d + static_cast<double>(Double_ToInt32Saturating(d)));
    }
    int64_t v = 0;
    if (l.t != T_I && l.t != T_L) ExecutionError(op);
    if (!VM_ParseInt64(r.s, &v, true)) ExecutionError(op);
    const int64_t sum = static_cast<int64_t>(static_cast<uint64_t>(l.l) + static_cast<uint64_t>(v));
    return l.t == T_I ? Cell_Int32(out, Wrap32(sum)) : Cell_Int64(out, sum);
  }
  if (op == H_MUL && (l.t == T_S || r.t == T_S)) {
    if (r.t == T_S && (l.t == T_D || l.t == T_I)) return Cell_String(out, RepeatText(r.s, AsD(l)));
    ExecutionError(op);
  }
  const bool bitwise = op == H_AND || op == H_OR || op == H_XOR || op == H_SHL || op == H_SHR;
  if (l.t == T_S) l = {T_D, ParseOrFail(l, op, 2), 0, nullptr, l.wasVariable};
  if (r.t == T_S) r = {T_D, ParseOrFail(r, op, 1), 0, nullptr, r.wasVariable};
  if (bitwise && (l.t == T_B || r.t == T_B)) {
    if (l.t == T_B && r.t == T_B) {
      if (op == H_AND) return Cell_BoolWord(out, l.l != 0 && r.l != 0);
      if (op == H_OR) return Cell_BoolWord(out, l.l != 0 || r.l != 0);
      if (op == H_XOR) return Cell_BoolWord(out, (l.l != 0) != (r.l != 0));
      ExecutionError(op);
    }
    const Opnd& b = l.t == T_B ? l : r;
    const Opnd& d = l.t == T_B ? r : l;
    if (d.t != T_D) ExecutionError(op);
    if (op == H_AND) return Cell_Double(out, static_cast<double>(Trunc64(d.d) & b.l));
    if (op == H_OR) return Cell_Double(out, static_cast<double>(Trunc64(d.d) | (b.l == 1 ? 1 : 0)));
    ExecutionError(op);
  }
  auto numeric = [](uint32_t t) { return t == T_D || t == T_I || t == T_L; };
  if (!numeric(l.t) || !numeric(r.t)) ExecutionError(op);
  const bool anyD = l.t == T_D || r.t == T_D, anyL = l.t == T_L || r.t == T_L;
  if (bitwise) {
    if (op == H_SHL || op == H_SHR) {
      const int64_t count = AsL(r);
      const bool unsignedForm = op == H_SHR && (out->flags & 0x8000) != 0;
      if (l.t == T_I) {
        const int c = static_cast<int>(count & 31);
        const int32_t v = static_cast<int32_t>(l.l);
        int32_t res;
        if (op == H_SHL) res = static_cast<int32_t>(static_cast<uint32_t>(v) << c);
        else res = unsignedForm ? static_cast<int32_t>((static_cast<uint32_t>(v) >> c) & 0x7FFFFFFFu) : v >> c;
        if (r.t == T_D)
          return Cell_Double(out, op == H_SHR ? static_cast<double>(static_cast<uint32_t>(res)) : res);
        return Cell_Int32(out, res);
      }
      const int c = static_cast<int>(count & 63);
      const int64_t v = AsL(l);
      int64_t res;
      if (op == H_SHL) res = static_cast<int64_t>(static_cast<uint64_t>(v) << c);
      else res = unsignedForm ? static_cast<int64_t>((static_cast<uint64_t>(v) >> c) & 0x7FFFFFFFFFFFFFFFull) : v >> c;
      if (anyD) {
        if (op == H_SHR && res < 0) return Cell_Double(out, static_cast<double>(static_cast<uint64_t>(res)));
        return Cell_Double(out, static_cast<double>(res));
      }
      return anyL ? Cell_Int64(out, res) : Cell_Int32(out, Wrap32(res));
    }
    const int64_t a = AsL(l), b = AsL(r);
    const int64_t res = op == H_AND ? (a & b) : op == H_OR ? (a | b) : (a ^ b);
    if (anyD) return Cell_Double(out, static_cast<double>(res));
    return anyL ? Cell_Int64(out, res) : Cell_Int32(out, Wrap32(res));
  }
  switch (op) {
    case H_ADD: case H_SUB: case H_MUL: {
      if (anyD) {
        const double a = AsD(l), b = AsD(r);
        return Cell_Double(out, op == H_ADD ? a + b : op == H_SUB ? a - b : a * b);
      }
      const uint64_t a = static_cast<uint64_t>(l.l), b = static_cast<uint64_t>(r.l);
      const int64_t res = static_cast<int64_t>(op == H_ADD ? a + b : op == H_SUB ? a - b : a * b);
      return anyL ? Cell_Int64(out, res) : Cell_Int32(out, Wrap32(res));
    }
    case H_DIV:
      if (anyD) return Cell_Double(out, AsD(l) / AsD(r));
      if (r.l == 0) VM_Fail("DoDiv :: Divide by zero");
      if (anyL) return Cell_Int64(out, Div64(l.l, r.l));
      return Cell_Int32(out, Div32(static_cast<int32_t>(l.l), static_cast<int32_t>(r.l)));
    case H_REM: {
      if (r.t == T_D ? Trunc64(std::fabs(r.d)) == 0 : r.l == 0) VM_Fail("DoRem :: Divide by zero");
      if (l.t == T_I && r.t == T_D)
        return Cell_Double(out, Div32(static_cast<int32_t>(l.l), Wrap32(Trunc64(r.d))));
      if ((l.t == T_D && r.t != T_L) || (l.t == T_L && r.t == T_D))
        return Cell_Double(out, static_cast<double>(Div64(AsL(l), AsL(r))));
      if (anyL) return Cell_Int64(out, Div64(AsL(l), AsL(r)));
      return Cell_Int32(out, Div32(static_cast<int32_t>(l.l), static_cast<int32_t>(r.l)));
    }
    case H_MOD:
      if (anyD) {
        if (r.t == T_D ? std::fabs(r.d) < 1e-10 : r.l == 0) VM_Fail("DoMod :: Divide by zero");
        return Cell_Double(out, Remainder(AsD(l), AsD(r)));
      }
      if (r.l == 0) VM_Fail("DoMod :: Divide by zero");
      if (anyL) return Cell_Int64(out, Rem64(l.l, r.l));
      return Cell_Int32(out, Rem32(static_cast<int32_t>(l.l), static_cast<int32_t>(r.l)));
    default:
      ExecutionError(op);
  }
}

RValue* Binary(uint32_t op, const VMInstruction& ins, RValue* sp) {
  const uint32_t w = ins.word;
  // Two numbers: the common case, worked out at once.
  // The right one may also be an int32 item (a constant like push.e 7).
  const uint32_t t1 = VM_Type1(w), t2 = VM_Type2(w);
  if (sp[1].Kind() == KIND_NUMBER && (t2 == T_D || t2 == T_V) &&
      ((sp[0].Kind() == KIND_NUMBER && (t1 == T_D || t1 == T_V)) || t1 == T_I)) {
    const double a = sp[1].val, b = t1 == T_I ? static_cast<double>(sp[0].v32) : sp[0].val;
    double r;
    switch (op) {
      case H_ADD: r = a + b; break;
      case H_SUB: r = a - b; break;
      case H_MUL: r = a * b; break;
      case H_DIV: r = a / b; break;
      case H_MOD:
        if (std::fabs(b) < 1e-10) goto general;  // the division by zero is reported there
        r = Remainder(a, b);
        break;
      default: goto general;
    }
    Cell_Double(sp + 1, r);
    return sp + 1;
  }
general:
  const Opnd r = Reduce(sp, VM_Type1(w), op, 1);
  const Opnd l = Reduce(sp + 1, VM_Type2(w), op, 2);
  RValue out;
  out.v64 = 0;
  out.flags = w & 0x8000;  // the unsigned form of shr, read by Arith
  out.kind = KIND_UNDEFINED;
  Arith(op, l, r, &out);
  out.flags = 0;
  RValue_Free(sp);
  RValue_Free(sp + 1);
  sp[1] = out;
  return sp + 1;
}

}  // namespace

const char* VM_Text(const RefString* s) { return s != nullptr && s->text != nullptr ? s->text : ""; }

bool VM_ParseNumber(const RefString* s, double* out, bool report) {
  if (String_ParseNumber(VM_Text(s), out)) return true;
  if (report) Error_Report("unable to convert string \"%s\" to float", VM_Text(s));
  *out = 0.0;
  return false;
}

bool VM_ParseInt64(const RefString* s, int64_t* out, bool report) {
  const char* text = VM_Text(s);
  const bool binary = text[0] == '0' && (text[1] == 'b' || text[1] == 'B');
  char* end = nullptr;
  const long long v = std::strtoll(binary ? text + 2 : text, &end, binary ? 2 : 10);
  if (end != (binary ? text + 2 : text)) {
    *out = v;
    return true;
  }
  if (report) Error_Report("unable to convert string \"%s\" to int64", text);
  *out = 0;
  return false;
}

RValue* DoAdd(const VMInstruction& i, RValue* sp, VMContext&) { return Binary(H_ADD, i, sp); }
RValue* DoSub(const VMInstruction& i, RValue* sp, VMContext&) { return Binary(H_SUB, i, sp); }
RValue* DoMul(const VMInstruction& i, RValue* sp, VMContext&) { return Binary(H_MUL, i, sp); }
RValue* DoDiv(const VMInstruction& i, RValue* sp, VMContext&) { return Binary(H_DIV, i, sp); }
RValue* DoRem(const VMInstruction& i, RValue* sp, VMContext&) { return Binary(H_REM, i, sp); }
RValue* DoMod(const VMInstruction& i, RValue* sp, VMContext&) { return Binary(H_MOD, i, sp); }
RValue* DoAnd(const VMInstruction& i, RValue* sp, VMContext&) { return Binary(H_AND, i, sp); }
RValue* DoOr(const VMInstruction& i, RValue* sp, VMContext&) { return Binary(H_OR, i, sp); }
RValue* DoXor(const VMInstruction& i, RValue* sp, VMContext&) { return Binary(H_XOR, i, sp); }
RValue* DoShl(const VMInstruction& i, RValue* sp, VMContext&) { return Binary(H_SHL, i, sp); }
RValue* DoShr(const VMInstruction& i, RValue* sp, VMContext&) { return Binary(H_SHR, i, sp); }

RValue* DoNeg(const VMInstruction& ins, RValue* sp, VMContext&) {
  switch (VM_Type1(ins.word)) {
    case T_D: case T_F: sp->val = -sp->val; return sp;
    case T_I: sp->v32 = Wrap32(-static_cast<int64_t>(sp->v32)); return sp;
    case T_B: sp->val = static_cast<double>(Wrap32(-static_cast<int64_t>(sp->val))); return sp;
    case T_L: sp->v64 = static_cast<int64_t>(0 - static_cast<uint64_t>(sp->v64)); return sp;
    default: break;
  }
  const Opnd o = Reduce(sp, VM_Type1(ins.word), H_NEG, 1);
  switch (o.t) {
    case T_D: sp->val = -sp->val; return sp;  // number or bool: the sign flips, the kind stays
    case T_I: sp->v32 = Wrap32(-o.l); return sp;
    case T_L: sp->v64 = static_cast<int64_t>(0 - static_cast<uint64_t>(o.l)); return sp;
    default: {
      double d = 0.0;
      if (!VM_ParseNumber(o.s, &d, true)) VM_Fail("DoNeg :: Execution Engine - Cannot operate on string type");
      RValue_Free(sp);
      Cell_Double(sp, -d);
      return sp;
    }
  }
}

RValue* DoNot(const VMInstruction& ins, RValue* sp, VMContext&) {
  const uint32_t t = VM_Type1(ins.word);
  switch (t) {
    case T_D: sp->val = static_cast<double>(~Trunc64(sp->val)); return sp;
    case T_F: sp->val = static_cast<double>(static_cast<float>(~static_cast<int32_t>(Double_ToInt32Clamped(sp->val)))); return sp;
    case T_I: sp->v32 = ~sp->v32; return sp;
    case T_L: sp->v64 = ~sp->v64; return sp;
    case T_B: Cell_BoolWord(sp, Cell_Word(sp) == 0 ? 1 : 0); return sp;
    default: break;
  }
  if (t == T_V) {
    const uint32_t kind = sp->Kind();
    if (kind == KIND_ARRAY) VM_Fail("DoNot :: illegal array use");
    if (kind != KIND_NUMBER && kind != KIND_BOOL && kind != KIND_INT32 && kind != KIND_INT64 && kind != KIND_STRING)
      VM_Fail("DoNot :: Malformed variable");
    if (kind == KIND_INT32) { sp->v32 = ~sp->v32; return sp; }
    if (kind == KIND_INT64) { sp->v64 = ~sp->v64; return sp; }
    if (kind != KIND_STRING) { Cell_Double(sp, static_cast<double>(~Trunc64(sp->val))); return sp; }
  }
  double d = 0.0;
  if (!VM_ParseNumber(sp->str, &d, true)) VM_Fail("DoNot :: Execution Engine - Cannot operate on string type");
  RValue_Free(sp);
  Cell_Double(sp, static_cast<double>(~Trunc64(d)));
  return sp;
}

// --- Conversions ---------------------------------------------------------------------------

namespace {

RefString* Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
RefString* Format(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return RefString_Create(text);
}

// A string's value as a bool: a number over 0.5, else "true"/"false" in any
// letter case, else false with a report.
bool StringToBool(const RefString* s) {
  double d = 0.0;
  if (VM_ParseNumber(s, &d, false)) return d > 0.5;
  const char* text = VM_Text(s);
  if (strcasecmp(text, "true") == 0) return true;
  if (strcasecmp(text, "false") == 0) return false;
  Error_Report("unable to convert string \"%s\" to bool", text);
  return false;
}

}  // namespace

RValue* DoConv(const VMInstruction& ins, RValue* sp, VMContext&) {
  const uint32_t w = ins.word, mode = VM_Mode(w);
  uint32_t from = VM_Type1(w);
  const uint32_t to = VM_Type2(w);
  if (mode != 0) {
    // The script-object way: to boolean, or to number.
    if ((mode & 1) != 0) {
      const bool b = RValue_ToBool(sp);
      RValue_Free(sp);
      Cell_BoolWord(sp, b ? 1 : 0);
    } else {
      const double d = RValue_ToReal(sp);
      RValue_Free(sp);
      Cell_Double(sp, d);
    }
    return sp;
  }
  if (from == to) return sp;
  if (from == T_V) {
    const uint32_t kind = sp->Kind();
    if (to == T_S && kind != KIND_STRING) {
      char* buffer = nullptr;
      char* cursor = nullptr;
      int capacity = 0;
      RValue_AppendText(&cursor, &buffer, &capacity, sp);
      RefString* text = RefString_Adopt(buffer);
      RValue_Free(sp);
      Cell_String(sp, text);
      return sp;
    }
    if (to == T_B && kind == KIND_STRING) {
      const bool b = std::strcmp(VM_Text(sp->str), "true") == 0 || RValue_ToBool(sp);
      RValue_Free(sp);
      Cell_BoolWord(sp, b ? 1 : 0);
      return sp;
    }
    switch (kind) {
      case KIND_NUMBER: case KIND_BOOL: from = T_D; sp->kind = KIND_NUMBER; break;
      case KIND_STRING: from = T_S; break;
      case KIND_PTR: case KIND_STRUCT: case KIND_INT64: {
        // The payload's 64 bits; the value's own reference goes.
        const int64_t bits = sp->v64;
        RValue_Free(sp);
        Cell_Int64(sp, bits);
        from = T_L;
        break;
      }
      case KIND_INT32: case KIND_REF: Cell_Int32(sp, sp->v32); from = T_I; break;
      case KIND_UNDEFINED: case KIND_NULL:
        if (to != T_B) VM_Fail("DoConv :1: illegal undefined/null use");
        Cell_BoolWord(sp, 0);
        return sp;
      case KIND_ARRAY: VM_Fail("DoConv :1: illegal array use");
      case KIND_UNSET: VM_Fail("DoConv :1: Could not find variable");
      default: VM_Fail("DoConv :1: Malformed variable");
    }
    if (from == to) return sp;
  }
  // Typed source.
  double d = 0.0;
  int64_t l = 0;
  switch (from) {
    case T_D: d = sp->val; l = Trunc64(d); break;
    case T_F: d = sp->val; l = Trunc64(d); break;
    case T_I: l = sp->v32; d = static_cast<double>(l); break;
    case T_L: l = sp->v64; d = static_cast<double>(l); break;
    case T_B: l = Cell_Word(sp) != 0 ? 1 : 0; d = static_cast<double>(l); break;
    case T_S: {
      const RefString* s = sp->str;
      bool b = false;
      RefString* keep = nullptr;
      switch (to) {
        case T_D: case T_F: VM_ParseNumber(s, &d, true); break;
        case T_I: case T_L: VM_ParseInt64(s, &l, true); break;
        case T_B: b = StringToBool(s); break;
        case T_V: return sp;  // the string value is the item itself: the reference moves
        default: keep = nullptr; break;
      }
      RValue_Free(sp);
      (void)keep;
      switch (to) {
        case T_D: Cell_Double(sp, d); break;
        case T_F: Cell_Double(sp, static_cast<double>(static_cast<float>(d))); break;
        case T_I: Cell_Int32(sp, Wrap32(l)); break;
        case T_L: Cell_Int64(sp, l); break;
        default: Cell_BoolWord(sp, b ? 1 : 0); break;
      }
      return sp;
    }
    default: VM_Fail("DoConv :: Execution Error");
  }
  switch (to) {
    case T_D: Cell_Double(sp, from == T_F ? static_cast<double>(l) : d); break;
    case T_F: Cell_Double(sp, static_cast<double>(static_cast<float>(d))); break;
    case T_I: Cell_Int32(sp, Wrap32(l)); break;
    case T_L: Cell_Int64(sp, l); break;
    case T_B:
      Cell_BoolWord(sp, (from == T_D || from == T_F) ? (d > 0.5 ? 1 : 0) : from == T_B ? static_cast<int32_t>(l) : (l > 0 ? 1 : 0));
      break;
    case T_V:
      if (from == T_L) Cell_Int64(sp, l);
      else if (from == T_B) Cell_Bool(sp, l != 0);
      else Cell_Double(sp, d);
      break;
    case T_S:
      if (from == T_D || from == T_F) Cell_String(sp, Format("%g", d));
      else if (from == T_I) Cell_String(sp, Format("%d", static_cast<int32_t>(l)));
      else if (from == T_L) Cell_String(sp, Format("%" PRId64, l));
      else Cell_String(sp, RefString_Create(l != 0 ? "true" : "false"));
      break;
    default: VM_Fail("DoConv :: Execution Error");
  }
  return sp;
}

RValue* DoConvIntToVar(const VMInstruction&, RValue* sp, VMContext&) {
  Cell_Double(sp, static_cast<double>(sp->v32));
  return sp;
}

// --- Comparison ------------------------------------------------------------------------------

namespace {

struct CmpOpnd {
  uint32_t t;
  double d;
  int64_t l;
  const RefString* s;
  const void* p;
};

CmpOpnd ReduceCmp(const RValue* c, uint32_t type, int side, uint32_t kind, bool otherIsArrayOrUndefined) {
  CmpOpnd o{type, c->val, 0, nullptr, nullptr};
  switch (type) {
    case T_I: o.l = c->v32; return o;
    case T_L: o.l = c->v64; return o;
    case T_B: o.l = static_cast<int32_t>(c->val); return o;
    case T_S: o.s = c->str; return o;
    case T_D: case T_F: return o;
    default: break;
  }
  switch (c->Kind()) {
    case KIND_NUMBER: case KIND_BOOL: o.t = T_D; return o;
    case KIND_STRING: o.t = T_S; o.s = c->str; return o;
    case KIND_INT32: o.t = T_I; o.l = c->v32; return o;
    case KIND_INT64: o.t = T_L; o.l = c->v64; return o;
    case KIND_ARRAY:
      if (kind != 3 && kind != 4 && !otherIsArrayOrUndefined) VM_Fail("illegal array use");
      [[fallthrough]];
    case KIND_PTR: case KIND_STRUCT: o.t = T_P; o.p = c->ptr; return o;
    case KIND_UNDEFINED: o.t = T_U; return o;
    default: VM_Fail("DoSet :%d: Malformed variable", side);
  }
}

bool ByDifference(double diff, uint32_t kind, bool bothNan, bool sameInfinities) {
  const double e = Compare_GetEpsilon();
  if (std::isnan(diff)) {
    if (sameInfinities) diff = 0.0;
    else if (bothNan) diff = 2 * e;
    else return kind == 4;
  }
  switch (kind) {
    case 1: return diff < -e;
    case 2: return diff <= e;
    case 3: return std::fabs(diff) <= e;
    case 4: return std::fabs(diff) > e;
    case 5: return diff >= -e;
    default: return diff > e;
  }
}

template <typename T>
bool Exact(T a, T b, uint32_t kind) {
  switch (kind) {
    case 1: return a < b;
    case 2: return a <= b;
    case 3: return a == b;
    case 4: return a != b;
    case 5: return a >= b;
    default: return a > b;
  }
}

bool Doubles(double a, double b, uint32_t kind) {
  return ByDifference(a - b, kind, std::isnan(a) && std::isnan(b),
                      std::isinf(a) && std::isinf(b) && std::signbit(a) == std::signbit(b));
}

bool IsNum(uint32_t t) { return t == T_D || t == T_I || t == T_L; }

bool Compare(const CmpOpnd& l, const CmpOpnd& r, uint32_t kind) {
  auto asD = [](const CmpOpnd& o) { return o.t == T_D || o.t == T_F ? o.d : static_cast<double>(o.l); };
  const bool ordering = kind != 3 && kind != 4;
  if (l.t == T_D && IsNum(r.t)) return Doubles(l.d, asD(r), kind);
  if (r.t == T_D && IsNum(l.t)) return Doubles(asD(l), r.d, kind);
  if ((l.t == T_D && r.t == T_B) || (l.t == T_B && r.t == T_D)) {
    const double diff = static_cast<double>(Double_ToInt32Clamped(asD(l) - asD(r)));
    return ByDifference(diff, kind, false, false);
  }
  if ((l.t == T_I || l.t == T_B) && (r.t == T_I || r.t == T_B))
    return Exact(static_cast<int32_t>(l.l), static_cast<int32_t>(r.l), kind);
  if ((l.t == T_L && (r.t == T_I || r.t == T_L || r.t == T_B)) || (r.t == T_L && (l.t == T_I || l.t == T_B)))
    return Exact(l.l, r.l, kind);
  if (l.t == T_S && r.t == T_S) {
    const int c = std::strcmp(VM_Text(l.s), VM_Text(r.s));  // strcmp compares as unsigned bytes
    return Exact(c, 0, kind);
  }
  if (l.t == T_S || r.t == T_S) {
    const CmpOpnd& s = l.t == T_S ? l : r;
    const CmpOpnd& o = l.t == T_S ? r : l;
    const bool sLeft = l.t == T_S;
    if (o.t == T_D || o.t == T_F) {
      double v = 0.0;
      if (!VM_ParseNumber(s.s, &v, ordering) && !ordering) return kind == 4;
      return sLeft ? Doubles(v, o.d, kind) : Doubles(o.d, v, kind);
    }
    if (o.t == T_I || o.t == T_L) {
      int64_t v = 0;
      if (!VM_ParseInt64(s.s, &v, ordering) && !ordering) return kind == 4;
      return sLeft ? Exact(v, o.l, kind) : Exact(o.l, v, kind);
    }
    if (o.t == T_B) {
      const bool b = StringToBool(s.s);
      return sLeft ? Exact<int64_t>(b, o.l, kind) : Exact<int64_t>(o.l, b, kind);
    }
    return kind == 4;
  }
  if (l.t == T_P && r.t == T_P)
    return Exact(reinterpret_cast<intptr_t>(l.p), reinterpret_cast<intptr_t>(r.p), kind);
  if (l.t == T_U && r.t == T_U) return kind == 2 || kind == 3 || kind == 5;
  return kind == 4;
}

bool StrictEquals(const RValue* a, const RValue* b) {
  auto number = [](const RValue* v, double* d) {
    switch (v->Kind()) {
      case KIND_NUMBER: *d = v->val; return true;
      case KIND_INT32: *d = v->v32; return true;
      case KIND_INT64: *d = static_cast<double>(v->v64); return true;
      default: return false;
    }
  };
  double x = 0.0, y = 0.0;
  if (number(a, &x) && number(b, &y)) return x == y;
  if (a->Kind() != b->Kind()) return false;
  switch (a->Kind()) {
    case KIND_STRING: return std::strcmp(VM_Text(a->str), VM_Text(b->str)) == 0;
    case KIND_BOOL: return (a->val != 0.0) == (b->val != 0.0);
    case KIND_UNDEFINED: case KIND_NULL: return true;
    default: return a->ptr == b->ptr;
  }
}

}  // namespace

RValue* DoSet(const VMInstruction& ins, RValue* sp, VMContext&) {
  const uint32_t w = ins.word, kind = VM_Mode(w);
  bool result;
  if (kind == 14 || kind == 15) {
    result = StrictEquals(sp + 1, sp) == (kind == 14);
  } else {
    auto arrayOrUndefined = [](const RValue* c, uint32_t t) {
      return t == T_V && (c->Kind() == KIND_ARRAY || c->Kind() == KIND_UNDEFINED);
    };
    const CmpOpnd r = ReduceCmp(sp, VM_Type1(w), 1, kind, arrayOrUndefined(sp + 1, VM_Type2(w)));
    const CmpOpnd l = ReduceCmp(sp + 1, VM_Type2(w), 2, kind, arrayOrUndefined(sp, VM_Type1(w)));
    result = Compare(l, r, kind);
  }
  RValue_Free(sp);
  RValue_Free(sp + 1);
  Cell_BoolWord(sp + 1, result ? 1 : 0);
  return sp + 1;
}

const uint8_t* RValue_FromOperand(RValue* dst, uint32_t type, const uint8_t* stream) {
  switch (type) {
    case VM_DOUBLE: {
      double d;
      std::memcpy(&d, stream, 8);
      Cell_Double(dst, d);
      return stream + 8;
    }
    case VM_FLOAT: {
      float f;
      std::memcpy(&f, stream, 4);
      Cell_Double(dst, static_cast<double>(f));
      return stream + 4;
    }
    case VM_INT32: {
      int32_t i;
      std::memcpy(&i, stream, 4);
      Cell_Double(dst, static_cast<double>(i));
      return stream + 4;
    }
    case VM_INT64: {
      int64_t l;
      std::memcpy(&l, stream, 8);
      Cell_Double(dst, static_cast<double>(l));
      return stream + 8;
    }
    case VM_BOOL: {
      int32_t i;
      std::memcpy(&i, stream, 4);
      Cell_BoolWord(dst, i);
      return stream + 4;
    }
    case VM_VARIABLE:
      std::memcpy(static_cast<void*>(dst), stream, sizeof(RValue));
      return stream + sizeof(RValue);
    case VM_STRING: {
      RefString* record;
      std::memcpy(&record, stream, sizeof record);
      Cell_String(dst, record);
      return stream + 8;
    }
    case VM_NONE:
      Cell_Undefined(dst);
      return stream;
    default:
      return stream;
  }
}
