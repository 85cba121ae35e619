// ds_stack and ds_queue. Pop and Dequeue move the value out to the caller and
// leave the number 0 behind, so every stored value is released exactly once
// and the slots outside the live range never hold anything owned.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class ZQObjectBase;

class CDS_Stack {
 public:
  CDS_Stack();
  virtual ~CDS_Stack();
  CDS_Stack(const CDS_Stack&) = delete;
  CDS_Stack& operator=(const CDS_Stack&) = delete;

  void Push(const RValue* value);
  // Moves the top value into *out (releasing what out held); false and out
  // untouched when empty.
  bool Pop(RValue* out);
  RValue* Top();
  bool IsEmpty() const { return count == 0; }
  int32_t Size() const { return count; }
  void Clear();
  void Copy(const CDS_Stack* source);

  void Write(char** out) const;
  bool Read(const char* text, bool legacy);

  int32_t count = 0;
  int32_t capacity = 0;
  RValue* store = nullptr;
  ZQObjectBase* gcProxy = nullptr;
};

class CDS_Queue {
 public:
  CDS_Queue();
  virtual ~CDS_Queue();
  CDS_Queue(const CDS_Queue&) = delete;
  CDS_Queue& operator=(const CDS_Queue&) = delete;

  void Enqueue(const RValue* value);
  // Moves the head value into *out and advances head, compacting the store
  // once more than half of it (and more than 16 slots) lies before head;
  // false and out untouched when empty.
  bool Dequeue(RValue* out);
  RValue* Head();
  RValue* Tail();
  int32_t Size() const { return tail - head; }
  bool IsEmpty() const { return tail == head; }
  void Clear();
  void Copy(const CDS_Queue* source);

  void Write(char** out) const;
  bool Read(const char* text, bool legacy);

  int32_t tail = 0;  // slots in use from the start of the store
  int32_t head = 0;  // next slot to leave
  int32_t capacity = 0;
  RValue* store = nullptr;
  ZQObjectBase* gcProxy = nullptr;

 private:
  void ReleaseAll();
};
