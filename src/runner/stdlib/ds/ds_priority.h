// ds_priority: an unordered array of (value, priority) entries; the greatest
// or least priority is found by a scan in which the earliest entry wins ties.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class ZQObjectBase;

class CDS_Priority {
 public:
  CDS_Priority();
  virtual ~CDS_Priority();
  CDS_Priority(const CDS_Priority&) = delete;
  CDS_Priority& operator=(const CDS_Priority&) = delete;

  void Add(const RValue* value, const RValue* priority);
  void ChangePriority(const RValue* value, const RValue* priority);
  void DeleteValue(const RValue* value);
  RValue* FindMax();
  RValue* FindMin();
  // out becomes the number 0, then takes the value of that entry, which is
  // removed by moving the last entry into its place.
  void DeleteMax(RValue* out);
  void DeleteMin(RValue* out);
  RValue* FindPriority(const RValue* value);
  int32_t Size() const { return count; }
  void Clear();
  void Copy(const CDS_Priority* source);

  void Write(char** out) const;
  bool Read(const char* text, bool legacy);

  int32_t count = 0;
  int32_t valueCapacity = 0;
  RValue* values = nullptr;
  int32_t priorityCapacity = 0;
  RValue* priorities = nullptr;
  ZQObjectBase* gcProxy = nullptr;

 private:
  int32_t FindValueIndex(const RValue* value) const;
  int32_t BestIndex(int sign) const;
  void RemoveAt(int32_t index);
  void DeleteBest(RValue* out, int sign);
};
