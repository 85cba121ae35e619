// The bytecode interpreter on hand-assembled programs: operators with their
// conversions and messages, the comparison epsilon, variables, calls of
// built-ins and bytecode scripts, with-blocks, and the verifier's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runner/script/code.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/script.h"
#include "runner/script/variables.h"
#include "runner/script/vm.h"
#include "runner/script/world_seam.h"
#include "test_support.h"
#include "vm_assembler.h"

namespace {

using vmasm::Asm;

bool Truth(const RValue& v) { return RValue_AsBool(&v); }
double Num(const RValue& v) { return RValue_AsReal(&v); }

struct VMTest : ScriptRuntimeFixture {
  std::vector<std::unique_ptr<CCode>> codes;

  CCode* MakeCode(const Asm& a, int32_t declaredArgs = 0) {
    auto code = std::make_unique<CCode>(-1, 0);
    const std::vector<uint8_t> bytes = a.Bytes();
    Code_AttachBytecode(code.get(), new VMBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    code->argumentCount = declaredArgs;
    code->name = "test_program";
    codes.push_back(std::move(code));
    return codes.back().get();
  }

  zq::Value Run(const Asm& a, std::vector<zq::Value> args = {}, CInstance* self = nullptr, int32_t declared = 0) {
    zq::Value result;
    VM_Execute(MakeCode(a, declared), self, self, &result, nullptr, static_cast<int32_t>(args.size()),
               args.empty() ? nullptr : args.data());
    return result;
  }

  // A code object for a script record, which owns it.
  CCode* ScriptCode(const Asm& a, int32_t declaredArgs = 0) {
    CCode* code = MakeCode(a, declaredArgs);
    codes.back().release();
    codes.pop_back();
    return code;
  }

  std::string RunError(const Asm& a) {
    return zqtest::ExpectScriptError([&] { Run(a); });
  }

  void TearDown() override {
    codes.clear();
    ScriptRuntimeFixture::TearDown();
  }
};

// A program that leaves one value: push left, push right, op, convert the
// typed result to a value (an int32 item becomes a number, an int64 item an
// int64 value).
Asm BinaryProgram(const std::function<void(Asm&)>& left, uint32_t lt, const std::function<void(Asm&)>& right,
                  uint32_t rt, uint8_t op, uint32_t resultType) {
  Asm a;
  left(a);
  right(a);
  a.Bin(op, lt, rt);
  if (resultType != VM_VARIABLE) a.Conv(resultType, VM_VARIABLE);
  return a;
}

auto D(double d) { return [d](Asm& a) { a.PushD(d); }; }
auto I(int32_t i) { return [i](Asm& a) { a.PushI(i); }; }
auto L(int64_t l) { return [l](Asm& a) { a.PushL(l); }; }
auto S(uint32_t k) { return [k](Asm& a) { a.PushWatchString(k); }; }
// A string as a value (type VARIABLE).
auto VS(uint32_t k) { return [k](Asm& a) { a.PushWatchString(k).Conv(VM_STRING, VM_VARIABLE); }; }

// Runs a program with the watch strings "12", "1.9", "ab", "x7".
struct Case {
  const char* name;
  std::function<void(Asm&)> left;
  uint32_t lt;
  std::function<void(Asm&)> right;
  uint32_t rt;
  uint8_t op;
  uint32_t resultType;
  std::string expected;  // the result's text and kind, or the error message
};

TEST_F(VMTest, TypedOperatorsConvertAsTheTablesSay) {
  const std::vector<Case> cases = {
      {"double plus int", D(1.5), VM_DOUBLE, I(2), VM_INT32, VMOP_ADD, VM_DOUBLE, "3.50 number"},
      {"int plus int wraps", I(2147483647), VM_INT32, I(1), VM_INT32, VMOP_ADD, VM_INT32, "-2147483648 number"},
      {"int plus int64 is int64", I(2), VM_INT32, L(40), VM_INT64, VMOP_ADD, VM_INT64, "42 int64"},
      {"double plus string adds the truncated number", D(3), VM_DOUBLE, S(0), VM_STRING, VMOP_ADD, VM_DOUBLE,
       "15 number"},
      {"1.9 is truncated before it is added", D(3), VM_DOUBLE, S(1), VM_STRING, VMOP_ADD, VM_DOUBLE, "4 number"},
      {"int plus string parses an int64", I(3), VM_INT32, S(0), VM_STRING, VMOP_ADD, VM_INT32, "15 number"},
      {"string plus string joins", S(2), VM_STRING, S(0), VM_STRING, VMOP_ADD, VM_STRING, "ab12 string"},
      {"string minus double parses", S(0), VM_STRING, D(2), VM_DOUBLE, VMOP_SUB, VM_DOUBLE, "10 number"},
      {"int rem int", I(7), VM_INT32, I(2), VM_INT32, VMOP_REM, VM_INT32, "3 number"},
      {"double rem double is a whole number", D(7.5), VM_DOUBLE, D(2), VM_DOUBLE, VMOP_REM, VM_DOUBLE, "3 number"},
      {"double mod keeps the dividend's sign", D(-7.5), VM_DOUBLE, D(2), VM_DOUBLE, VMOP_MOD, VM_DOUBLE,
       "-1.50 number"},
      {"int mod int", I(-7), VM_INT32, I(3), VM_INT32, VMOP_MOD, VM_INT32, "-1 number"},
      {"int div int truncates", I(-7), VM_INT32, I(2), VM_INT32, VMOP_DIV, VM_INT32, "-3 number"},
      {"double div zero is infinite", D(1), VM_DOUBLE, D(0), VM_DOUBLE, VMOP_DIV, VM_DOUBLE, "inf number"},
      {"three times a text repeats it", D(3), VM_DOUBLE, VS(2), VM_VARIABLE, VMOP_MUL, VM_VARIABLE,
       "ababab string"},
      {"a count below one repeats nothing", D(-1), VM_DOUBLE, VS(2), VM_VARIABLE, VMOP_MUL, VM_VARIABLE,
       " string"},
      {"and of doubles", D(12), VM_DOUBLE, D(10), VM_DOUBLE, VMOP_AND, VM_DOUBLE, "8 number"},
      {"xor of ints", I(12), VM_INT32, I(10), VM_INT32, VMOP_XOR, VM_INT32, "6 number"},
      {"shl of int", I(1), VM_INT32, I(33), VM_INT32, VMOP_SHL, VM_INT32, "2 number"},
      {"shr of int64 is arithmetic", L(-8), VM_INT64, I(1), VM_INT32, VMOP_SHR, VM_INT64, "-4 int64"},
      {"or of a value and a double", VS(0), VM_VARIABLE, D(1), VM_DOUBLE, VMOP_OR, VM_VARIABLE, "13 number"},
      // Errors.
      {"string plus double", S(0), VM_STRING, D(3), VM_DOUBLE, VMOP_ADD, VM_DOUBLE, "DoAdd :: Execution Error"},
      {"int div zero", I(1), VM_INT32, I(0), VM_INT32, VMOP_DIV, VM_INT32, "DoDiv :: Divide by zero"},
      {"int64 div zero", L(1), VM_INT64, L(0), VM_INT64, VMOP_DIV, VM_INT64, "DoDiv :: Divide by zero"},
      {"double rem a fraction", D(7), VM_DOUBLE, D(0.4), VM_DOUBLE, VMOP_REM, VM_DOUBLE, "DoRem :: Divide by zero"},
      {"int mod zero", I(5), VM_INT32, I(0), VM_INT32, VMOP_MOD, VM_INT32, "DoMod :: Divide by zero"},
      {"int64 mod zero", L(5), VM_INT64, L(0), VM_INT64, VMOP_MOD, VM_INT64, "DoMod :: Divide by zero"},
      {"double mod a tiny double", D(5), VM_DOUBLE, D(1e-11), VM_DOUBLE, VMOP_MOD, VM_DOUBLE,
       "DoMod :: Divide by zero"},
      {"a text that is no number", S(3), VM_STRING, D(1), VM_DOUBLE, VMOP_SUB, VM_DOUBLE,
       "unable to convert string \"x7\" to float"},
      {"string times string", S(0), VM_STRING, S(2), VM_STRING, VMOP_MUL, VM_STRING, "DoMul :: Execution Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Asm a = BinaryProgram(c.left, c.lt, c.right, c.rt, c.op, c.resultType);
    auto code = MakeCode(a);
    static_cast<VMBuffer*>(code->bytecode)->watchStrings = {"12", "1.9", "ab", "x7"};
    if (c.expected.find(' ') == std::string::npos || c.expected.rfind("Do", 0) == 0 ||
        c.expected.rfind("unable", 0) == 0) {
      const std::string message = zqtest::ExpectScriptError([&] {
        zq::Value r;
        VM_Execute(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
      });
      EXPECT_EQ(message, c.expected);
      continue;
    }
    zq::Value r;
    VM_Execute(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
    EXPECT_EQ(zqtest::TextOf(r) + " " + RValue_KindName(&r), c.expected);
  }
}

TEST_F(VMTest, ConversionsFollowTheTargetType) {
  struct Conv {
    std::function<void(Asm&)> push;
    uint32_t from, to;
    std::string expected;
  };
  const std::vector<Conv> cases = {
      {D(2.7), VM_DOUBLE, VM_INT32, "2 number"},     {D(-2.7), VM_DOUBLE, VM_INT64, "-2 int64"},
      {D(0.6), VM_DOUBLE, VM_BOOL, "1 bool"},    {D(0.5), VM_DOUBLE, VM_BOOL, "0 bool"},
      {I(5), VM_INT32, VM_STRING, "5 string"},      {D(0.25), VM_DOUBLE, VM_STRING, "0.25 string"},
      {S(0), VM_STRING, VM_INT32, "12 number"},      {S(1), VM_STRING, VM_DOUBLE, "1.90 number"},
      {S(2), VM_STRING, VM_BOOL, "1 bool"},      {S(3), VM_STRING, VM_BOOL, "0 bool"},
      {L(1ll << 40), VM_INT64, VM_INT32, "0 number"}, {I(-3), VM_INT32, VM_INT64, "-3 int64"},
  };
  for (const Conv& c : cases) {
    SCOPED_TRACE(c.expected);
    Asm a;
    c.push(a);
    a.Conv(c.from, c.to);
    if (c.to != VM_VARIABLE) a.Conv(c.to, VM_VARIABLE);
    CCode* code = MakeCode(a);
    static_cast<VMBuffer*>(code->bytecode)->watchStrings = {"12", "1.9", "TRUE", "false"};
    zq::Value r;
    VM_Execute(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
    EXPECT_EQ(zqtest::TextOf(r) + " " + RValue_KindName(&r), c.expected);
  }
}

TEST_F(VMTest, ComparisonsUseTheEpsilon) {
  auto compare = [&](const Asm& a) { return Truth(Run(a)); };
  auto sum = [](uint32_t kind) {
    Asm a;
    a.PushD(0.1).PushD(0.2).Bin(VMOP_ADD, VM_DOUBLE, VM_DOUBLE).PushD(0.3).Set(VM_DOUBLE, VM_DOUBLE, kind);
    a.Conv(VM_BOOL, VM_VARIABLE);
    return a;
  };
  EXPECT_TRUE(compare(sum(3)));   // equal within 0.00001
  EXPECT_FALSE(compare(sum(4)));  // so not unequal
  EXPECT_FALSE(compare(sum(6)));  // nor greater
  Compare_SetEpsilon(0);          // 1e-11 from here: 0.1 + 0.2 differs from 0.3 by 5.5e-17
  EXPECT_TRUE(compare(sum(3)));
  Compare_SetEpsilon(1e-20);
  EXPECT_FALSE(compare(sum(3)));
  Compare_SetEpsilon(1e-05);

  auto nan = [](uint32_t kind) {
    Asm a;
    const double n = std::nan("");
    a.PushD(n).PushD(n).Set(VM_DOUBLE, VM_DOUBLE, kind).Conv(VM_BOOL, VM_VARIABLE);
    return a;
  };
  EXPECT_TRUE(compare(nan(6)));   // two NaNs count as 2e apart
  EXPECT_FALSE(compare(nan(3)));
  Asm text;  // "ab" < "b" byte by byte
  text.PushWatchString(0).PushWatchString(1).Set(VM_STRING, VM_STRING, 1).Conv(VM_BOOL, VM_VARIABLE);
  CCode* code = MakeCode(text);
  static_cast<VMBuffer*>(code->bytecode)->watchStrings = {"ab", "b"};
  zq::Value r;
  VM_Execute(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
  EXPECT_TRUE(RValue_AsBool(&r));
  for (uint32_t kind : {1u, 2u, 3u, 4u, 5u, 6u}) {  // undefined against a number: only "not equal" holds
    Asm a;
    a.PushVar(VM_SCOPE_ARGUMENT_UP, 0).PushD(1).Set(VM_VARIABLE, VM_DOUBLE, kind).Conv(VM_BOOL, VM_VARIABLE);
    EXPECT_EQ(Truth(Run(a)), kind == 4) << kind;
  }
}

TEST_F(VMTest, LocalsAndArgumentsMissingArgumentsReadUndefined) {
  const int32_t x = Variable_GetOrCreateId("vm_x");
  Asm a;  // x = arg0 + 1; argument1 = x; return arguments[2] (undefined: never given)
  a.PushVar(VM_SCOPE_ARGUMENT_UP, 0).PushD(1).Bin(VMOP_ADD, VM_VARIABLE, VM_DOUBLE).PopVar(VM_SCOPE_LOCAL, x);
  a.PushVar(VM_SCOPE_LOCAL, x).PopVar(VM_SCOPE_ARGUMENT_UP, 1);
  a.PushVar(VM_SCOPE_ARGUMENT_UP, 2).Ret();
  std::vector<zq::Value> args = {zq::Value(41), zq::Value(0)};
  zq::Value result;
  VM_Execute(MakeCode(a, 3), nullptr, nullptr, &result, nullptr, 2, args.data());
  EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
  EXPECT_EQ(RValue_AsReal(&args[1]), 42.0);  // the callee's write reached the caller

  Asm unset;
  unset.Op(VMOP_PUSHL, VM_VARIABLE).Word(static_cast<uint32_t>(x));
  EXPECT_EQ(RunError(unset), "local variable vm_x(" + std::to_string(x) + ") not set before reading it.");

  Asm del;  // delete of a local holding undefined leaves true
  del.PushVar(VM_SCOPE_ARGUMENT_UP, 5).PopVar(VM_SCOPE_LOCAL, x).PopVar(VM_SCOPE_LOCAL, x, VM_DELETE);
  del.Conv(VM_BOOL, VM_VARIABLE);
  EXPECT_TRUE(Truth(Run(del)));
}

TEST_F(VMTest, StackOperations) {
  Asm dup;  // (2, 3) dup.i 1 -> (2, 3, 2, 3): 2 * 3 + 2 * 3
  dup.PushI(2).PushI(3).Dup(VM_INT32, 1).Bin(VMOP_MUL, VM_INT32, VM_INT32);
  dup.Op(VMOP_DUP, VM_INT32, 0, 0x8000 | (1 << 11) | 1);  // swap the product under the other pair's top
  dup.Bin(VMOP_MUL, VM_INT32, VM_INT32).Bin(VMOP_ADD, VM_INT32, VM_INT32).Conv(VM_INT32, VM_VARIABLE);
  EXPECT_EQ(Num(Run(dup)), 20.0);  // 2 + 6 * 3 after the swap

  Asm swap;
  swap.PushD(1).PushD(2).Op(VMOP_DUP, VM_DOUBLE, 0, 0x8000 | (1 << 11) | 1);
  EXPECT_EQ(RunError(swap), "Argument type 0 currently unhandled by DoDup swap mode");

  Asm nothing;  // a program that leaves nothing writes no result
  nothing.PushD(1).PopZ(VM_DOUBLE);
  zq::Value r(7);
  VM_Execute(MakeCode(nothing), nullptr, nullptr, &r, nullptr, 0, nullptr);
  EXPECT_EQ(RValue_AsReal(&r), 7.0);

  Asm checks;
  checks.PushI(32000).Break(-1);
  EXPECT_EQ(RunError(checks), "Array index must be < 32000");
  Asm ok;
  ok.PushI(31999).Break(-1).Conv(VM_INT32, VM_VARIABLE);
  EXPECT_EQ(Num(Run(ok)), 31999.0);
}

// --- Calls ---------------------------------------------------------------------------------------

std::vector<std::string> g_calls;
ZQ_BUILTIN(TestVm_Sum) {
  (void)self;
  (void)other;
  double total = 0;
  for (int32_t i = 0; i < argc; ++i) total += RValue_AsReal(&args[i]);
  g_calls.push_back(Builtin_CurrentName());
  RValue_AssignReal(result, total);
}

struct VMCallTest : VMTest {
  int32_t sumIndex = -1;
  void SetUp() override {
    VMTest::SetUp();
    g_calls.clear();
    Builtin_Register("test_vm_sum", &TestVm_Sum, -1);
    ASSERT_TRUE(Function_FindByName("test_vm_sum", &sumIndex));
  }
  void TearDown() override {
    Script_Clear();
    VMTest::TearDown();
  }
};

TEST_F(VMCallTest, BuiltinsAndScriptsAreCalled) {
  // Script 0: returns arg0 + arg1 * 10, declared with 3 arguments; the
  // missing third is undefined and comes back as the second result.
  Asm callee;
  callee.PushVar(VM_SCOPE_ARGUMENT_UP, 0).PushVar(VM_SCOPE_ARGUMENT_UP, 1).PushD(10);
  callee.Bin(VMOP_MUL, VM_VARIABLE, VM_DOUBLE).Bin(VMOP_ADD, VM_VARIABLE, VM_VARIABLE);
  callee.PushVar(VM_SCOPE_ARGUMENT_UP, 2).Conv(VM_VARIABLE, VM_STRING).PopVar(VM_SCOPE_GLOBAL, Variable_GetOrCreateId("vm_seen"), VM_STRING);
  callee.Ret();
  // Script 1: runs off its end (returns 0). Script 2: ends with exit (undefined).
  Asm offEnd;
  offEnd.PushD(5).PopZ(VM_DOUBLE);
  Asm exits;
  exits.Exit();
  const ScriptLoadRecord records[] = {{"vm_callee", -1}, {"vm_off_end", -1}, {"vm_exit", -1}, {"vm_compiled", -1}};
  Script_Load(records, 4);
  Script_ByIndex(0)->code = ScriptCode(callee, 3);
  Script_ByIndex(1)->code = ScriptCode(offEnd);
  Script_ByIndex(2)->code = ScriptCode(exits);
  // Script 3 has no bytecode: compiled scripts give undefined.

  Variable_CreateGlobalObject(4);
  Asm caller;  // [sum(1, 2, 3), callee(4, 5), offEnd(), exit(), compiled()] as one text
  caller.PushD(3).Conv(VM_DOUBLE, VM_VARIABLE).PushD(2).Conv(VM_DOUBLE, VM_VARIABLE).PushD(1);
  caller.Conv(VM_DOUBLE, VM_VARIABLE).Call(sumIndex, 3).Conv(VM_VARIABLE, VM_STRING);
  caller.PushD(5).Conv(VM_DOUBLE, VM_VARIABLE).PushD(4).Conv(VM_DOUBLE, VM_VARIABLE).Call(100000, 2);
  caller.Conv(VM_VARIABLE, VM_STRING).Bin(VMOP_ADD, VM_STRING, VM_STRING);
  for (int32_t s : {100001, 100002, 100003}) {
    caller.PushWatchString(0).Bin(VMOP_ADD, VM_STRING, VM_STRING);
    caller.Call(s, 0).Conv(VM_VARIABLE, VM_STRING).Bin(VMOP_ADD, VM_STRING, VM_STRING);
  }
  caller.Conv(VM_STRING, VM_VARIABLE);
  CCode* code = MakeCode(caller);
  static_cast<VMBuffer*>(code->bytecode)->watchStrings = {","};
  zq::Value r;
  VM_Execute(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
  EXPECT_EQ(zqtest::TextOf(r), "654,0,undefined,undefined");
  EXPECT_EQ(g_calls, std::vector<std::string>{"test_vm_sum"});
  RValue third;
  RValue_InitUnset(&third);
  ASSERT_TRUE(Variable_GetFromObject(GC_GlobalObject(), Variable_GetOrCreateId("vm_seen"), ARRAY_INDEX_NONE, &third, false, false));
  EXPECT_EQ(zqtest::TextOf(third), "undefined");  // the missing argument
  RValue_Free(&third);
}

TEST_F(VMCallTest, DeepRecursionGrowsTheStack) {
  // f(n) = n <= 0 ? 0 : 1 + f(n - 1), 3000 deep: far past one 32 KiB block.
  Asm f;
  f.PushVar(VM_SCOPE_ARGUMENT_UP, 0).PushD(0).Set(VM_VARIABLE, VM_DOUBLE, 2).Jump(VMOP_BF, "recurse");
  f.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE).Ret();
  f.Label("recurse").PushVar(VM_SCOPE_ARGUMENT_UP, 0).PushD(1).Bin(VMOP_SUB, VM_VARIABLE, VM_DOUBLE);
  f.Call(100000, 1).PushD(1).Bin(VMOP_ADD, VM_VARIABLE, VM_DOUBLE).Ret();
  const ScriptLoadRecord records[] = {{"vm_depth", -1}};
  Script_Load(records, 1);
  Script_ByIndex(0)->code = ScriptCode(f, 1);
  Asm main;
  main.PushD(3000).Conv(VM_DOUBLE, VM_VARIABLE).Call(100000, 1);
  EXPECT_EQ(Num(Run(main)), 3000.0);
}

TEST_F(VMCallTest, EndlessRecursionIsReported) {
  Asm f;  // f() = f()
  f.Call(100000, 0).Ret();
  const ScriptLoadRecord records[] = {{"vm_forever", -1}};
  Script_Load(records, 1);
  Script_ByIndex(0)->code = ScriptCode(f);
  Asm main;
  main.Call(100000, 0);
  EXPECT_EQ(RunError(main), "Stack overflow: more than 100000 nested script calls");
}

TEST_F(VMCallTest, AnErrorInsideACallPassesOutWithTheStateRestored) {
  Asm bad;
  bad.PushI(1).PushI(0).Bin(VMOP_DIV, VM_INT32, VM_INT32).Conv(VM_INT32, VM_VARIABLE).Ret();
  const ScriptLoadRecord records[] = {{"vm_bad", -1}};
  Script_Load(records, 1);
  Script_ByIndex(0)->code = ScriptCode(bad);
  Asm main;
  main.PushWatchString(0).Conv(VM_STRING, VM_VARIABLE).Call(100000, 0).PopZ(VM_VARIABLE).Ret();
  CCode* code = MakeCode(main);
  static_cast<VMBuffer*>(code->bytecode)->watchStrings = {"a held string"};
  const int64_t owner = ArrayOwner_Get();
  EXPECT_EQ(zqtest::ExpectScriptError([&] {
              zq::Value r;
              VM_Execute(code, nullptr, nullptr, &r, nullptr, 0, nullptr);
            }),
            "DoDiv :: Divide by zero");
  EXPECT_EQ(VM_CurrentContext(), nullptr);
  EXPECT_EQ(ArrayOwner_Get(), owner);
}

// --- with ----------------------------------------------------------------------------------------

std::vector<int32_t> g_visited;
ZQ_BUILTIN(TestVm_Visit) {
  (void)other;
  (void)argc;
  (void)args;
  (void)result;
  g_visited.push_back(self != nullptr ? self->id : -1);
}

struct VMWithTest : VMCallTest {
  CRoom room;
  int32_t visitIndex = -1;
  void SetUp() override {
    VMCallTest::SetUp();
    World_Reset();
    InstanceIdMap_Clear();
    Instance_ResetPrototype();
    Room_SetCurrent(&room);
    ObjectTable_Add(0, "oThree", -1, 0);
    ObjectTable_Add(1, "oTwo", -1, 0);
    ObjectTable_Add(2, "oNone", -1, 0);
    for (int32_t id : {100001, 100002, 100003}) room.AddInstance(new CInstance(0, 0, id, 0, true));
    for (int32_t id : {100011, 100012}) room.AddInstance(new CInstance(0, 0, id, 1, true));
    PendingInstances_Clear();
    Builtin_Register("test_vm_visit", &TestVm_Visit, 0);
    ASSERT_TRUE(Function_FindByName("test_vm_visit", &visitIndex));
    g_visited.clear();
  }
  void TearDown() override {
    VMCallTest::TearDown();
    Instance_ResetPrototype();
    InstanceIdMap_Clear();
    World_Reset();
  }
  std::vector<int32_t> Visits(int32_t target) {
    g_visited.clear();
    Asm a;
    a.PushI(target).Jump(VMOP_PUSHENV, "end");
    a.Label("body").Call(visitIndex, 0).PopZ(VM_VARIABLE);
    a.Label("end").Jump(VMOP_POPENV, "body");
    a.Call(visitIndex, 0);  // self is back
    Run(a);
    return g_visited;
  }
};

TEST_F(VMWithTest, WithVisitsTheTargetsInItsOrder) {
  EXPECT_EQ(Visits(0), (std::vector<int32_t>{100003, 100002, 100001, -1}));  // three: reverse list order
  EXPECT_EQ(Visits(1), (std::vector<int32_t>{100011, 100012, -1}));          // two: list order
  EXPECT_EQ(Visits(100002), (std::vector<int32_t>{100002, -1}));
  EXPECT_EQ(Visits(2), (std::vector<int32_t>{-1}));                          // no instances: no body
  EXPECT_EQ(Visits(-4), (std::vector<int32_t>{-1}));                         // noone
  Asm global;
  global.PushE(-5).Jump(VMOP_PUSHENV, "end").Label("body").Label("end").Jump(VMOP_POPENV, "body");
  EXPECT_EQ(RunError(global), "Cannot use global in with statement");
}

// --- The verifier --------------------------------------------------------------------------------

TEST_F(VMTest, DamagedCodeIsRefusedBeforeAnyOfItRuns) {
  struct Bad {
    const char* name;
    std::vector<uint8_t> code;
    const char* message;
  };
  auto bytes = [](const Asm& a) { return a.Bytes(); };
  Asm unknown;
  unknown.Word(0x1F000000);
  Asm pastEnd;
  pastEnd.Op(VMOP_PUSH, VM_DOUBLE).Word(0);
  Asm underflow;
  underflow.Bin(VMOP_ADD, VM_DOUBLE, VM_DOUBLE);
  Asm wrongType;
  wrongType.PushI(1).PushD(2).Bin(VMOP_ADD, VM_INT32, VM_INT32);
  Asm outside;
  outside.Word((uint32_t{VMOP_B} << 24) | 5);
  Asm midInstruction;
  midInstruction.Word((uint32_t{VMOP_B} << 24) | 2).PushD(1);
  Asm merge;  // one path reaches "join" with an int, the other with nothing
  merge.PushB(true).Jump(VMOP_BT, "join").PushI(1).Label("join").Exit();
  Asm unhandled;
  unhandled.Break(-20);
  Asm pushac;
  pushac.PushVar(VM_SCOPE_ARGUMENT_UP, 0).PushI(0).Break(-4);
  Asm noPopenv;
  noPopenv.PushE(-1).Jump(VMOP_PUSHENV, "x").Label("x").Exit();
  std::vector<uint8_t> ragged = {0x00, 0x00, 0x00};
  const std::vector<Bad> cases = {
      {"unknown opcode", bytes(unknown), "Bytecode refused at offset 0: unknown opcode 0x1F"},
      {"operand past the end", bytes(pastEnd), "Bytecode refused at offset 0: the operand runs past the end of the code"},
      {"underflow", bytes(underflow), "Bytecode refused at offset 0: stack underflow"},
      {"type", bytes(wrongType), "Bytecode refused at offset 20: expected a int32 on the stack, found a double"},
      {"branch outside", bytes(outside), "Bytecode refused at offset 0: branch target 20 is not an instruction of the code"},
      {"branch into an operand", bytes(midInstruction),
       "Bytecode refused at offset 0: branch target 8 is not an instruction of the code"},
      {"paths disagree", bytes(merge), "Bytecode refused at offset 20: paths reach it with 0 and 1 stack items"},
      {"unhandled break", bytes(unhandled), "Bytecode refused at offset 0: Unhandled break instruction ff0fffec"},
      {"array references", bytes(pushac), "Bytecode refused at offset 16: pushac is not supported"},
      {"with without popenv", bytes(noPopenv), "Bytecode refused at offset 4: with-block whose end is not a popenv"},
      {"ragged size", ragged, "Bytecode refused at offset 0: code size 3 is not a whole number of words"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VM_Verify(c.code.data(), static_cast<uint32_t>(c.code.size())), c.message);
    auto code = std::make_unique<CCode>(-1, 0);
    Code_AttachBytecode(code.get(), new VMBuffer(c.code.data(), static_cast<uint32_t>(c.code.size())), 0);
    EXPECT_EQ(zqtest::ExpectScriptError([&] {
                zq::Value r;
                VM_Execute(code.get(), nullptr, nullptr, &r, nullptr, 0, nullptr);
              }),
              c.message);
  }
}

TEST_F(VMTest, OperandsDecodeByTheirType) {
  struct Row {
    uint32_t type;
    std::vector<uint8_t> bytes;
    std::string value;  // text and kind; "" for untouched
    size_t read;
  };
  auto of = [](const auto& v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  const std::vector<Row> rows = {
      {VM_DOUBLE, of(2.5), "2.50 number", 8},       {VM_FLOAT, of(0.5f), "0.50 number", 4},
      {VM_INT32, of(int32_t{-7}), "-7 number", 4},  {VM_INT64, of(int64_t{1} << 40), "1099511627776 number", 8},
      {VM_BOOL, of(int32_t{1}), "1 bool", 4},       {VM_NONE, {}, "undefined undefined", 0},
      {VM_DELETE, of(int32_t{9}), "", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    RValue v = zqtest::Number(42);
    const uint8_t* end = RValue_FromOperand(&v, r.type, r.bytes.data());
    EXPECT_EQ(static_cast<size_t>(end - r.bytes.data()), r.read);
    EXPECT_EQ(zqtest::TextOf(v) + " " + RValue_KindName(&v), r.value.empty() ? "42 number" : r.value);
  }
  RValue whole = zqtest::Int32(12), copy = zqtest::Number(0);
  RValue_FromOperand(&copy, VM_VARIABLE, reinterpret_cast<const uint8_t*>(&whole));
  EXPECT_EQ(copy.Kind(), KIND_INT32);
  EXPECT_EQ(copy.v32, 12);
}

TEST_F(VMTest, BuffersOverTheSameCodeShareOneDecodedForm) {
  Asm a;
  a.PushD(4).Conv(VM_DOUBLE, VM_VARIABLE);
  const std::vector<uint8_t> code = a.Bytes();
  auto first = std::make_unique<VMBuffer>(code.data(), static_cast<uint32_t>(code.size()));
  auto second = std::make_unique<VMBuffer>(code.data(), static_cast<uint32_t>(code.size()));
  ASSERT_TRUE(first->EnsureConverted());
  ASSERT_TRUE(second->EnsureConverted());
  EXPECT_EQ(first->decoded(), second->decoded());
  first.reset();  // the form lives on while the second buffer holds it
  auto holder = std::make_unique<CCode>(-1, 0);
  Code_AttachBytecode(holder.get(), second.release(), 0);
  zq::Value r;
  VM_Execute(holder.get(), nullptr, nullptr, &r, nullptr, 0, nullptr);
  EXPECT_EQ(RValue_AsReal(&r), 4.0);
}

}  // namespace
