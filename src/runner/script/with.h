// with-statements. Compiled form:
//
//   WithIterator it;
//   if (With_Begin(&it, &self, &other, &target) > 0) {
//     do { body } while (With_Next(&it, &self));
//   }
//   With_End(&it, &self, &other);       // With_Cleanup(&it) while unwinding
//
// self may become a struct (a with over a struct value); the calling shape
// types it CInstance*, so read it back through Self_AsObject (instance.h).
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class CInstance;

struct WithIterator {
  CInstance* savedSelf;
  CInstance* savedOther;
  CInstance** list;    // entry 0 is null; null for a single target
  CInstance** cursor;  // just after the next entry to take
};

// Returns the number of instances the body runs for (-1 or 0: none).
int32_t With_Begin(WithIterator* iterator, CInstance** self, CInstance** other, const RValue* target);
bool With_Next(WithIterator* iterator, CInstance** self);
void With_End(WithIterator* iterator, CInstance** self, CInstance** other);
void With_Cleanup(WithIterator* iterator);

// Lists the active instances of an object index and its descendants (its
// instance list, then the pending lists), each once, into a new block with
// a null entry 0; returns the count (0 and no block when no object has that
// index or nothing is active). The block is a MemoryManager block.
int32_t With_CollectObjectInstances(int32_t objectIndex, CInstance*** list);
