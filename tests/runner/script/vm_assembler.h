// A small assembler for interpreter tests and benchmarks: instruction words
// by their fields, inline operands, and labels for branches and with-blocks.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runner/script/vm.h"

namespace vmasm {

// Variable reference operand bits.
constexpr uint32_t kNoIndex = 0x80000000u;
constexpr uint32_t kScopeInWord = 0x20000000u;

class Asm {
 public:
  static uint32_t WordOf(uint8_t opcode, uint32_t t1 = 0, uint32_t t2 = 0, uint32_t low16 = 0) {
    return (static_cast<uint32_t>(opcode) << 24) | ((t2 & 15) << 20) | ((t1 & 15) << 16) | (low16 & 0xFFFF);
  }

  Asm& Word(uint32_t w) {
    Put32(w);
    return *this;
  }
  Asm& Op(uint8_t opcode, uint32_t t1 = 0, uint32_t t2 = 0, uint32_t low16 = 0) {
    return Word(WordOf(opcode, t1, t2, low16));
  }
  // Binary operators: t1 is the right (top) operand, t2 the left one.
  Asm& Bin(uint8_t opcode, uint32_t left, uint32_t right, uint32_t sub = 0) {
    return Op(opcode, right, left, sub << 8);
  }
  Asm& PushD(double d) {
    Op(VMOP_PUSH, VM_DOUBLE);
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Put32(static_cast<uint32_t>(bits));
    Put32(static_cast<uint32_t>(bits >> 32));
    return *this;
  }
  Asm& PushI(int32_t i) {
    Op(VMOP_PUSH, VM_INT32);
    Put32(static_cast<uint32_t>(i));
    return *this;
  }
  Asm& PushL(int64_t l) {
    Op(VMOP_PUSH, VM_INT64);
    Put32(static_cast<uint32_t>(l));
    Put32(static_cast<uint32_t>(static_cast<uint64_t>(l) >> 32));
    return *this;
  }
  Asm& PushB(bool b) {
    Op(VMOP_PUSH, VM_BOOL);
    Put32(b ? 1 : 0);
    return *this;
  }
  Asm& PushE(int16_t v) { return Op(VMOP_PUSHI, VM_INT16, 0, static_cast<uint16_t>(v)); }
  // A string of the program's own list (watch strings).
  Asm& PushWatchString(uint32_t index) {
    Op(VMOP_PUSH, VM_WATCH_STRING);
    Put32(index);
    return *this;
  }
  // push.v of variable id in an immediate scope, no index.
  Asm& PushVar(int32_t scope, int32_t id) {
    Op(VMOP_PUSH, VM_VARIABLE, 0, static_cast<uint16_t>(scope));
    Put32(kNoIndex | kScopeInWord | (static_cast<uint32_t>(id) & 0x7FFFFFF));
    return *this;
  }
  // pop into variable id in an immediate scope: the value (type t) lies under it.
  Asm& PopVar(int32_t scope, int32_t id, uint32_t valueType = VM_VARIABLE) {
    Op(VMOP_POP, VM_VARIABLE, valueType, static_cast<uint16_t>(scope));
    Put32(kNoIndex | kScopeInWord | (static_cast<uint32_t>(id) & 0x7FFFFFF));
    return *this;
  }
  Asm& Conv(uint32_t from, uint32_t to) { return Op(VMOP_CONV, from, to); }
  Asm& Set(uint32_t left, uint32_t right, uint32_t kind) { return Bin(VMOP_SET, left, right, kind); }
  Asm& Call(int32_t function, uint16_t argc) {
    Op(VMOP_CALL, VM_INT32, 0, argc);
    Put32(static_cast<uint32_t>(function));
    return *this;
  }
  Asm& Ret(uint32_t type = VM_VARIABLE) { return Op(VMOP_RET, type); }
  Asm& Exit() { return Op(VMOP_EXIT, VM_INT32); }
  Asm& PopZ(uint32_t type) { return Op(VMOP_POPZ, type); }
  Asm& Dup(uint32_t type, uint32_t extra = 0) { return Op(VMOP_DUP, type, 0, extra); }
  Asm& Break(int16_t code) { return Word(0xFF000000u | (0xFu << 16) | static_cast<uint16_t>(code)); }

  // Branch-shaped instructions to a label (b, bt, bf, pushenv, popenv).
  Asm& Jump(uint8_t opcode, const std::string& label, uint32_t extraBits = 0) {
    fixups_.push_back({static_cast<uint32_t>(bytes_.size()), label});
    return Word((static_cast<uint32_t>(opcode) << 24) | extraBits);
  }
  Asm& Label(const std::string& name) {
    labels_[name] = static_cast<uint32_t>(bytes_.size());
    return *this;
  }
  uint32_t Here() const { return static_cast<uint32_t>(bytes_.size()); }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out = bytes_;
    for (const Fixup& f : fixups_) {
      const auto it = labels_.find(f.label);
      const int32_t words = it == labels_.end() ? 0 : (static_cast<int32_t>(it->second) - static_cast<int32_t>(f.at)) / 4;
      uint32_t w;
      std::memcpy(&w, &out[f.at], 4);
      w = (w & 0xFF800000u) | (static_cast<uint32_t>(words) & 0x7FFFFF);
      std::memcpy(&out[f.at], &w, 4);
    }
    return out;
  }

 private:
  void Put32(uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes_.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  struct Fixup {
    uint32_t at;
    std::string label;
  };
  std::vector<uint8_t> bytes_;
  std::vector<Fixup> fixups_;
  std::map<std::string, uint32_t> labels_;
};

}  // namespace vmasm
