// The ds_stack_*, ds_queue_* and ds_priority_* built-ins and the stack
// operations compiled code calls directly. None takes a lock: these
// containers are used from the main thread only. Taking a value out moves it
// from the container into the result.
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_priority.h"
#include "runner/stdlib/ds/ds_stack_queue.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/stdlib/ds_builtins/ds_builtins_internal.h"

using namespace dsb;

namespace {
// The destroy built-ins of these kinds refuse an emptied slot like any other
// bad handle.
template <typename T>
void DestroyHandle(DsHandleTable<T>& table, int32_t argc, RValue* args) {
  Args<1> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  if (table.Get(handle) == nullptr) {
    ReportBadHandle();
    return;
  }
  delete table.Take(handle);
}

void SetCopy(RValue* result, const RValue* stored) {
  if (stored != nullptr) RValue_Assign(result, stored);
}
}  // namespace

// --- Stacks ----------------------------------------------------------------------------------------

int32_t DsStack_Create() { return Ds_Tables().stacks.Create(new CDS_Stack()); }

ZQ_BUILTIN(F_DsStackCreate) { SetReal(result, DsStack_Create()); }

ZQ_BUILTIN(F_DsStackDestroy) {
  DestroyHandle(Ds_Tables().stacks, argc, args);
}

ZQ_BUILTIN(F_DsStackClear) {
  Args<1> a(args, argc);
  if (CDS_Stack* stack = StackArg(a.get(), 0)) stack->Clear();
}

ZQ_BUILTIN(F_DsStackCopy) {
  Args<2> a(args, argc);
  CDS_Stack* dest = StackArg(a.get(), 0);
  if (dest == nullptr) return;
  if (CDS_Stack* source = StackArg(a.get(), 1)) dest->Copy(source);
}

ZQ_BUILTIN(F_DsStackSize) {
  Args<1> a(args, argc);
  if (CDS_Stack* stack = StackArg(a.get(), 0)) SetReal(result, stack->Size());
}

ZQ_BUILTIN(F_DsStackEmpty) {
  Args<1> a(args, argc);
  if (CDS_Stack* stack = StackArg(a.get(), 0)) SetReal(result, stack->IsEmpty() ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_DsStackPush) {
  if (argc < 2) {
    ReportBadHandle();
    return;
  }
  CDS_Stack* stack = StackArg(args, 0);
  if (stack == nullptr) return;
  for (int32_t i = 1; i < argc; ++i) stack->Push(&args[i]);
}

ZQ_BUILTIN(F_DsStackPop) {
  Args<1> a(args, argc);
  if (CDS_Stack* stack = StackArg(a.get(), 0)) stack->Pop(result);
}

ZQ_BUILTIN(F_DsStackTop) {
  Args<1> a(args, argc);
  if (CDS_Stack* stack = StackArg(a.get(), 0)) SetCopy(result, stack->Top());
}

void DsStack_Push(int32_t argc, RValue** args) {
  if (argc < 2 || args == nullptr) {
    ReportBadHandle();
    return;
  }
  CDS_Stack* stack = Ds_Tables().stacks.Get(Arg_GetInt32(args[0], 0));
  if (stack == nullptr) {
    ReportBadHandle();
    return;
  }
  for (int32_t i = 1; i < argc; ++i) stack->Push(args[i]);
}

RValue* DsStack_Pop(int32_t handle) {
  // The popped value lives here until the next pop; the caller copies it.
  static RValue popped = {{0.0}, 0, KIND_UNDEFINED};
  static RValue undefined = {{0.0}, 0, KIND_UNDEFINED};
  CDS_Stack* stack = Ds_Tables().stacks.Get(handle);
  if (stack == nullptr) {
    ReportBadHandle();
    return nullptr;
  }
  RValue_Free(&popped);
  RValue_InitUndefined(&popped);
  if (!stack->Pop(&popped)) {
    RValue_InitUndefined(&undefined);
    return &undefined;
  }
  return &popped;
}

// --- Queues ----------------------------------------------------------------------------------------

ZQ_BUILTIN(F_DsQueueCreate) {
  SetReal(result, Ds_Tables().queues.Create(new CDS_Queue()));
}

ZQ_BUILTIN(F_DsQueueDestroy) {
  DestroyHandle(Ds_Tables().queues, argc, args);
}

ZQ_BUILTIN(F_DsQueueClear) {
  Args<1> a(args, argc);
  if (CDS_Queue* queue = QueueArg(a.get(), 0)) queue->Clear();
}

ZQ_BUILTIN(F_DsQueueCopy) {
  Args<2> a(args, argc);
  CDS_Queue* dest = QueueArg(a.get(), 0);
  if (dest == nullptr) return;
  if (CDS_Queue* source = QueueArg(a.get(), 1)) dest->Copy(source);
}

ZQ_BUILTIN(F_DsQueueSize) {
  Args<1> a(args, argc);
  if (CDS_Queue* queue = QueueArg(a.get(), 0)) SetReal(result, queue->Size());
}

ZQ_BUILTIN(F_DsQueueEmpty) {
  Args<1> a(args, argc);
  if (CDS_Queue* queue = QueueArg(a.get(), 0)) SetReal(result, queue->IsEmpty() ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_DsQueueEnqueue) {
  if (argc < 2) return;  // only the handle: nothing to do, and no error
  CDS_Queue* queue = QueueArg(args, 0);
  if (queue == nullptr) return;
  for (int32_t i = 1; i < argc; ++i) queue->Enqueue(&args[i]);
}

ZQ_BUILTIN(F_DsQueueDequeue) {
  Args<1> a(args, argc);
  if (CDS_Queue* queue = QueueArg(a.get(), 0)) queue->Dequeue(result);
}

ZQ_BUILTIN(F_DsQueueHead) {
  Args<1> a(args, argc);
  if (CDS_Queue* queue = QueueArg(a.get(), 0)) SetCopy(result, queue->Head());
}

ZQ_BUILTIN(F_DsQueueTail) {
  Args<1> a(args, argc);
  if (CDS_Queue* queue = QueueArg(a.get(), 0)) SetCopy(result, queue->Tail());
}

// --- Priority queues --------------------------------------------------------------------------------------

ZQ_BUILTIN(F_DsPriorityCreate) {
  SetReal(result, Ds_Tables().priorities.Create(new CDS_Priority()));
}

ZQ_BUILTIN(F_DsPriorityDestroy) {
  DestroyHandle(Ds_Tables().priorities, argc, args);
}

ZQ_BUILTIN(F_DsPriorityClear) {
  Args<1> a(args, argc);
  if (CDS_Priority* pq = PriorityArg(a.get(), 0)) pq->Clear();
}

ZQ_BUILTIN(F_DsPriorityCopy) {
  Args<2> a(args, argc);
  CDS_Priority* dest = PriorityArg(a.get(), 0);
  if (dest == nullptr) return;
  if (CDS_Priority* source = PriorityArg(a.get(), 1)) dest->Copy(source);
}

ZQ_BUILTIN(F_DsPrioritySize) {
  Args<1> a(args, argc);
  if (CDS_Priority* pq = PriorityArg(a.get(), 0)) SetReal(result, pq->Size());
}

ZQ_BUILTIN(F_DsPriorityEmpty) {
  Args<1> a(args, argc);
  if (CDS_Priority* pq = PriorityArg(a.get(), 0)) SetReal(result, pq->Size() == 0 ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_DsPriorityAdd) {
  Args<3> a(args, argc);
  if (CDS_Priority* pq = PriorityArg(a.get(), 0)) pq->Add(a + 1, a + 2);
}

ZQ_BUILTIN(F_DsPriorityChangePriority) {
  Args<3> a(args, argc);
  if (CDS_Priority* pq = PriorityArg(a.get(), 0)) pq->ChangePriority(a + 1, a + 2);
}

ZQ_BUILTIN(F_DsPriorityFindPriority) {
  Args<2> a(args, argc);
  if (CDS_Priority* pq = PriorityArg(a.get(), 0)) SetCopy(result, pq->FindPriority(a + 1));
}

ZQ_BUILTIN(F_DsPriorityDeleteValue) {
  Args<2> a(args, argc);
  if (CDS_Priority* pq = PriorityArg(a.get(), 0)) pq->DeleteValue(a + 1);
}

ZQ_BUILTIN(F_DsPriorityDeleteMin) {
  Args<1> a(args, argc);
  if (CDS_Priority* pq = PriorityArg(a.get(), 0)) pq->DeleteMin(result);
}

ZQ_BUILTIN(F_DsPriorityFindMin) {
  Args<1> a(args, argc);
  if (CDS_Priority* pq = PriorityArg(a.get(), 0)) SetCopy(result, pq->FindMin());
}

ZQ_BUILTIN(F_DsPriorityDeleteMax) {
  Args<1> a(args, argc);
  if (CDS_Priority* pq = PriorityArg(a.get(), 0)) pq->DeleteMax(result);
}

ZQ_BUILTIN(F_DsPriorityFindMax) {
  Args<1> a(args, argc);
  if (CDS_Priority* pq = PriorityArg(a.get(), 0)) SetCopy(result, pq->FindMax());
}
