// The ds_stack_*, ds_queue_* and ds_priority_* built-ins and the compiled
// stack forms: order, what empty containers give, queue compaction and the
// priority queue's tie rules.
#include <string>
#include <vector>

#include "ds_builtins_test_support.h"
#include "runner/stdlib/ds/ds_stack_queue.h"

using namespace dstest;

TEST_F(DsBuiltinsFixture, StackIsLastInFirstOut) {
  const int32_t s = Num("ds_stack_create");
  EXPECT_EQ(Num("ds_stack_empty", s), 1);
  Call("ds_stack_push", s, 1.0, 2.0, 3.0);
  EXPECT_EQ(Num("ds_stack_size", s), 3);
  EXPECT_EQ(Call("ds_stack_top", s).Real(), 3.0);
  EXPECT_EQ(Call("ds_stack_pop", s).Real(), 3.0);
  EXPECT_EQ(Call("ds_stack_pop", s).Real(), 2.0);

  const int32_t copy = Num("ds_stack_create");
  Call("ds_stack_copy", copy, s);
  Call("ds_stack_copy", copy, copy);
  EXPECT_EQ(Call("ds_stack_pop", s).Real(), 1.0);
  EXPECT_TRUE(Call("ds_stack_pop", s).IsUndefined());
  EXPECT_TRUE(Call("ds_stack_top", s).IsUndefined());
  EXPECT_EQ(Num("ds_stack_size", copy), 1);
  Call("ds_stack_clear", copy);
  EXPECT_EQ(Num("ds_stack_empty", copy), 1);
}

TEST_F(DsBuiltinsFixture, CompiledStackForms) {
  const int32_t s = DsStack_Create();
  V h(static_cast<double>(s)), a("a"), b(2.0);
  RValue* args[] = {&h.v, &a.v, &b.v};
  DsStack_Push(3, args);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { DsStack_Push(1, args); }), "Data structure with index does not exist.");
  EXPECT_EQ(DsStack_Pop(s)->val, 2.0);
  RValue* text = DsStack_Pop(s);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(RValue_GetCString(text)), "a");
  EXPECT_EQ(DsStack_Pop(s)->Kind(), KIND_UNDEFINED);
  RValue* none = reinterpret_cast<RValue*>(1);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { none = DsStack_Pop(s + 1); }),
            "Data structure with index does not exist.");
  V bad(static_cast<double>(s + 1));
  RValue* badArgs[] = {&bad.v, &a.v};
  EXPECT_EQ(zqtest::ExpectScriptError([&] { DsStack_Push(2, badArgs); }),
            "Data structure with index does not exist.");
}

TEST_F(DsBuiltinsFixture, QueueCompactsOnceMoreThanHalfIsDequeued) {
  const int32_t q = Num("ds_queue_create");
  for (int i = 1; i <= 40; ++i) Call("ds_queue_enqueue", q, i);
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(Call("ds_queue_dequeue", q).Real(), i);
  const CDS_Queue* queue = Ds_Tables().queues.Get(q);
  EXPECT_EQ(queue->head, 20);  // 20 is not above half of 40
  EXPECT_EQ(queue->tail, 40);
  EXPECT_EQ(Call("ds_queue_dequeue", q).Real(), 21.0);
  EXPECT_EQ(queue->head, 0);
  EXPECT_EQ(queue->tail, 19);
  EXPECT_EQ(Call("ds_queue_head", q).Real(), 22.0);
  EXPECT_EQ(Call("ds_queue_tail", q).Real(), 40.0);
  EXPECT_EQ(Call("ds_queue_dequeue", q).Real(), 22.0);
  EXPECT_EQ(Num("ds_queue_size", q), 18);
  for (int i = 23; i <= 40; ++i) ASSERT_EQ(Call("ds_queue_dequeue", q).Real(), i);
  EXPECT_TRUE(Call("ds_queue_dequeue", q).IsUndefined());
  EXPECT_TRUE(Call("ds_queue_head", q).IsUndefined());
  EXPECT_TRUE(Call("ds_queue_tail", q).IsUndefined());
  EXPECT_EQ(Num("ds_queue_empty", q), 1);
}

TEST_F(DsBuiltinsFixture, QueueEnqueueWithOnlyTheHandleDoesNothing) {
  const int32_t q = Num("ds_queue_create");
  zqtest::ExpectNoScriptError([&] { Call("ds_queue_enqueue", q); });
  EXPECT_EQ(Num("ds_queue_size", q), 0);
  Call("ds_queue_enqueue", q, "a", "b");
  Call("ds_queue_dequeue", q);
  const int32_t copy = Num("ds_queue_create");
  Call("ds_queue_copy", copy, q);
  Call("ds_queue_copy", copy, copy);
  EXPECT_EQ(Call("ds_queue_head", copy).Text(), "b");
  EXPECT_EQ(Num("ds_queue_size", copy), 1);
  Call("ds_queue_clear", q);
  EXPECT_EQ(Num("ds_queue_size", q), 0);
  Call("ds_queue_enqueue", q, "c");
  EXPECT_EQ(Call("ds_queue_head", q).Text(), "c");
}

TEST_F(DsBuiltinsFixture, PriorityOrderAndTies) {
  auto drain = [](const char* builtin, const std::vector<std::pair<const char*, double>>& items) {
    const int32_t pq = Num("ds_priority_create");
    for (const auto& [value, priority] : items) Call("ds_priority_add", pq, value, priority);
    std::string order;
    for (size_t i = 0; i < items.size(); ++i) order += Call(builtin, pq).Text();
    V empty = Call(builtin, pq);  // an empty queue gives the number 0
    EXPECT_EQ(empty.Kind(), KIND_NUMBER);
    EXPECT_EQ(empty.Real(), 0.0);
    return order;
  };
  EXPECT_EQ(drain("ds_priority_delete_max", {{"a", 1}, {"b", 2}, {"c", 1}}), "bac");
  // After a leaves, the last element (c) moves into its place.
  EXPECT_EQ(drain("ds_priority_delete_min", {{"a", 1}, {"b", 1}, {"c", 1}}), "acb");

  const int32_t pq = Num("ds_priority_create");
  EXPECT_TRUE(Call("ds_priority_find_min", pq).IsUndefined());
  EXPECT_TRUE(Call("ds_priority_find_max", pq).IsUndefined());
  Call("ds_priority_add", pq, "x", 5.0);
  Call("ds_priority_add", pq, "y", 3.0);
  Call("ds_priority_add", pq, "x", 9.0);  // equal values may repeat
  EXPECT_EQ(Call("ds_priority_find_priority", pq, "x").Real(), 5.0);
  EXPECT_TRUE(Call("ds_priority_find_priority", pq, "z").IsUndefined());
  Call("ds_priority_change_priority", pq, "x", 1.0);
  Call("ds_priority_change_priority", pq, "z", 100.0);
  Call("ds_priority_delete_value", pq, "z");
  EXPECT_EQ(Call("ds_priority_find_min", pq).Text(), "x");
  EXPECT_EQ(Call("ds_priority_find_max", pq).Text(), "x");  // the second x, at 9
  Call("ds_priority_delete_value", pq, "x");  // the first x; the last entry moves in
  EXPECT_EQ(Num("ds_priority_size", pq), 2);
  EXPECT_EQ(Call("ds_priority_find_priority", pq, "x").Real(), 9.0);
  EXPECT_EQ(Call("ds_priority_find_min", pq).Text(), "y");

  const int32_t copy = Num("ds_priority_create");
  Call("ds_priority_copy", copy, pq);
  Call("ds_priority_copy", copy, copy);
  EXPECT_EQ(Num("ds_priority_size", copy), 2);
  Call("ds_priority_clear", pq);
  EXPECT_EQ(Num("ds_priority_empty", pq), 1);
  EXPECT_EQ(Call("ds_priority_delete_max", copy).Text(), "x");
}
