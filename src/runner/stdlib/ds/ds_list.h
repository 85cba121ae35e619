// ds_list: a growable sequence of owned values.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class ZQObjectBase;

class CDS_List {
 public:
  CDS_List();
  // Clears (with the nested destruction) and frees the store.
  virtual ~CDS_List();
  CDS_List(const CDS_List&) = delete;
  CDS_List& operator=(const CDS_List&) = delete;

  void Add(const RValue* value);
  void Insert(int32_t index, const RValue* value);
  // A negative index reports "DS_LIST index is negative (%d)\n" and stores
  // nothing; past the end the list grows to index + 1.
  void Set(int32_t index, const RValue* value, RValue* old = nullptr);
  void Replace(int32_t index, const RValue* value);
  void Delete(int32_t index);
  RValue* GetItem(int32_t index);
  int32_t FindIndex(const RValue* value) const;
  int32_t Size() const { return count; }
  // Under "DsMutex": destroys the containers of marked slots, releases every
  // slot, empties the list and detaches the proxy.
  void Clear();
  void Sort(bool ascending);
  void Shuffle();
  void Copy(const CDS_List* source);

  // Text form: a new memory-manager block in *out (the caller frees it).
  void Write(char** out) const;
  bool Read(const char* text, bool legacy);

  int32_t count = 0;
  int32_t capacity = 0;
  RValue* store = nullptr;
  uint32_t destroyStamp = 0;
  ZQObjectBase* gcProxy = nullptr;
  // Set while Clear runs, so a cycle of marks cannot destroy the list from
  // inside its own clear.
  bool clearing = false;

 private:
  void GrowTo(int64_t newCapacity);
  void ReleaseAll();
};
