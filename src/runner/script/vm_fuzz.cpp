// The fuzz body of the verifier and the loop (fuzz/vm_fuzz.cpp and the
// replay test call it): every input is verified, and one the verifier takes
// runs, provided it is sure to end and calls nothing outside the program.
#include <algorithm>
#include <string>
#include <vector>

#include "runner/script/array.h"
#include "runner/script/code.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/gc.h"
#include "runner/script/variables.h"
#include "runner/script/vm_internal.h"

namespace {

// Only programs that branch forward and call no function: they end, and
// they touch nothing but their own values, locals and the global object.
bool SafeToRun(const VMBuffer& buffer) {
  const VMBuffer::Decoded* d = buffer.decoded();
  for (size_t i = 0; i < d->ins.size(); ++i) {
    const uint32_t op = VM_Op(d->ins[i].word);
    if (op == H_CALL) return false;
    if ((op == H_B || op == H_BT || op == H_BF) && d->ins[i].target <= static_cast<int32_t>(i)) return false;
  }
  return true;
}

}  // namespace

int VM_FuzzOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool quiet = (data[0] & 1) != 0;  // reports end the run quietly, or throw
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size - 1, 1u << 16));
  VMBuffer* buffer = new VMBuffer(data + 1, length);
  buffer->watchStrings = {"", "12", "ab", "true"};
  const std::string verdict = VM_Verify(data + 1, length);
  if (buffer->EnsureConverted() != verdict.empty()) __builtin_trap();  // the two must agree
  if (!verdict.empty() || !SafeToRun(*buffer)) {
    delete buffer;
    return 0;
  }
  if (GC_GlobalObject() == nullptr) Variable_CreateGlobalObject(0);
  CCode code(-1, 0);
  code.name = "fuzz";
  Code_AttachBytecode(&code, buffer, 0);
  ErrorState& errors = Error_State();
  const bool saved = errors.errorsSuppressed;
  errors.errorsSuppressed = quiet;
  const int64_t owner = ArrayOwner_Save();
  RValue result;
  RValue_InitUndefined(&result);
  try {
    VM_Execute(&code, nullptr, nullptr, &result, nullptr, 0, nullptr);
  } catch (const ZQFKLException&) {
  }
  RValue_Free(&result);
  ArrayOwner_Restore(owner);
  errors.errorsSuppressed = saved;
  errors.errorWhileSuppressed = false;
  if (VM_CurrentContext() != nullptr) __builtin_trap();  // a run left its context linked
  return 0;
}
