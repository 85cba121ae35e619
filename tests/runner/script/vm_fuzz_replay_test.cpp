// Replay of the interpreter's fuzz body on hand-assembled seeds and a fixed
// set of mutations of them: under the sanitizers a bad read, a leak, an
// endless loop or a verdict the buffer and the verifier disagree on shows
// here without a fuzzing run.
#include <gtest/gtest.h>

#include <vector>

#include "runner/script/vm.h"
#include "test_support.h"
#include "vm_assembler.h"

namespace {

using vmasm::Asm;

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<Asm> programs(8);
  const int32_t local = 100000;
  programs[0].PushD(1.5).PushI(2).Bin(VMOP_ADD, VM_DOUBLE, VM_INT32).Conv(VM_DOUBLE, VM_VARIABLE);
  programs[1].PushWatchString(1).PushWatchString(2).Bin(VMOP_ADD, VM_STRING, VM_STRING).Conv(VM_STRING, VM_VARIABLE);
  programs[2].PushI(7).PushI(0).Bin(VMOP_DIV, VM_INT32, VM_INT32).PopZ(VM_INT32);
  programs[3].PushD(3).Conv(VM_DOUBLE, VM_VARIABLE).PopVar(VM_SCOPE_LOCAL, local).PushVar(VM_SCOPE_LOCAL, local)
      .Dup(VM_VARIABLE).Bin(VMOP_MUL, VM_VARIABLE, VM_VARIABLE).Ret();
  programs[4].PushB(true).Jump(VMOP_BF, "skip").PushD(1).PopZ(VM_DOUBLE).Label("skip").PushL(5).PushI(1)
      .Bin(VMOP_SHL, VM_INT64, VM_INT32).Conv(VM_INT64, VM_VARIABLE);
  programs[5].PushI(-4).Jump(VMOP_PUSHENV, "end").Label("body").PushD(1).PopZ(VM_DOUBLE).Label("end")
      .Jump(VMOP_POPENV, "body").Exit();
  programs[6].PushWatchString(3).Conv(VM_STRING, VM_BOOL).PushD(0.5).Set(VM_BOOL, VM_DOUBLE, 6)
      .Conv(VM_BOOL, VM_VARIABLE).PushI(31999).Break(-1).PopZ(VM_INT32);
  programs[7].PushVar(VM_SCOPE_GLOBAL, local).PushVar(VM_SCOPE_ARGUMENT_UP, 3).Set(VM_VARIABLE, VM_VARIABLE, 14)
      .Conv(VM_BOOL, VM_STRING).Conv(VM_STRING, VM_VARIABLE);
  std::vector<std::vector<uint8_t>> seeds;
  for (size_t k = 0; k < programs.size(); ++k) {
    std::vector<uint8_t> input{static_cast<uint8_t>(k & 1)};
    const std::vector<uint8_t> code = programs[k].Bytes();
    input.insert(input.end(), code.begin(), code.end());
    seeds.push_back(input);
  }
  return seeds;
}

struct VMFuzzReplay : ScriptRuntimeFixture {};

TEST_F(VMFuzzReplay, SeedsAndTheirMutationsReplay) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  int ran = 0;
  for (const std::vector<uint8_t>& seed : Seeds()) {
    EXPECT_EQ(VM_Verify(seed.data() + 1, static_cast<uint32_t>(seed.size() - 1)), "");
    VM_FuzzOneInput(seed.data(), seed.size());
    for (int m = 0; m < 400; ++m) {
      std::vector<uint8_t> input = seed;
      const int edits = 1 + static_cast<int>(next() % 4);
      for (int e = 0; e < edits; ++e) {
        const size_t at = next() % input.size();
        switch (next() % 4) {
          case 0: input[at] ^= static_cast<uint8_t>(1u << (next() % 8)); break;
          case 1: input[at] = static_cast<uint8_t>(next()); break;
          case 2: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(next())); break;
          default: if (input.size() > 1) input.erase(input.begin() + static_cast<std::ptrdiff_t>(at)); break;
        }
      }
      VM_FuzzOneInput(input.data(), input.size());
      ++ran;
    }
  }
  EXPECT_EQ(ran, 3200);
}

}  // namespace
