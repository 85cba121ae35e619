// The runner interface table handed to a native extension's
// ZQExtensionInitialise: 99 pointer-sized slots (792 bytes) whose order is
// fixed, shared with libraries built apart from the runner. Slot 31 is
// always null; slots 54 and 55 hold data addresses (a flag kept false and the
// asynchronous request id counter).
#pragma once

#include <cstdint>

constexpr int32_t ZQ_RUNNER_INTERFACE_SLOTS = 99;

struct ZQRunnerInterface {
  void* slots[ZQ_RUNNER_INTERFACE_SLOTS];
};
static_assert(sizeof(ZQRunnerInterface) == 792, "the table's size is part of the interface");

// Fills every slot (slot 31 null).
void RunnerInterface_Fill(ZQRunnerInterface* table);
