// ds_map: a chained hash of owned key/value pairs. Keys are hashed by kind
// (numbers by their 8 bytes, strings by their text) and matched within the
// container precision, so an int32 5 and a number 5 are one key while a
// string "5" is another.
#pragma once

#include <cstdint>

#include "runner/core/hash.h"
#include "runner/script/rvalue.h"

class ZQObjectBase;

struct DsPair {
  RValue key;
  RValue value;
};

class CDS_Map {
 public:
  explicit CDS_Map(int32_t bucketCount = 256);  // a power of two
  // Clears (with the nested destruction) and frees the buckets.
  ~CDS_Map();
  CDS_Map(const CDS_Map&) = delete;
  CDS_Map& operator=(const CDS_Map&) = delete;

  static uint32_t HashKey(const RValue* key);

  bool Add(const RValue* key, const RValue* value);
  bool AddKeyValue(const char* key, double number, const char* text);
  // Key kinds 4, 8, 9, 11, 12, 14 and above 15 report
  // "Illegal key type for ds_map".
  void Set(const RValue* key, const RValue* value, RValue* old = nullptr);
  bool Replace(const RValue* key, const RValue* value);
  DsPair* Find(const RValue* key) const;
  bool Exists(const RValue* key) const { return Find(key) != nullptr; }
  void Delete(const RValue* key);
  int32_t Size() const { return hash.count; }
  bool IsEmpty() const { return hash.count == 0; }
  // Keys in iteration order (buckets ascending, each bucket in insertion
  // order); null past either end, for an absent key or an empty map.
  RValue* FindFirst() const;
  RValue* FindLast() const;
  RValue* FindNext(const RValue* key) const;
  RValue* FindPrevious(const RValue* key) const;
  // Under "DsMutex": destroys the containers of marked values, frees every
  // pair and detaches the proxy.
  void Clear();
  void Copy(const CDS_Map* source);

  void Write(char** out) const;
  // Clears the map first; false when the text is not taken.
  bool Read(const char* text);

  // Appends a pair without looking for the key (readers); takes ownership of
  // the two values, which are left the number 0.
  void AppendMoved(uint32_t keyHash, RValue* key, RValue* value);

  ChainedHash hash;
  uint32_t destroyStamp = 0;
  ZQObjectBase* gcProxy = nullptr;
  bool clearing = false;  // see CDS_List::clearing

 private:
  ChainedHash::Node* FindNode(const RValue* key, uint32_t keyHash) const;
  ChainedHash::Node* NextNode(const ChainedHash::Node* node) const;
  ChainedHash::Node* PreviousNode(const ChainedHash::Node* node) const;
  void FreeAllPairs();
  void StorePair(DsPair* pair, const RValue* key, const RValue* value);
};

// Map-table helpers for maps filled outside script code (asynchronous
// events); each takes "DsMutex".
bool DsMap_TryAddBool(int32_t handle, const char* key, bool flag);
bool DsMap_TryAddReal(int32_t handle, const char* key, double number);
// count triples (const char* key, double number, const char* text or null):
// the value is the text when given, else the number; a repeated key is
// skipped. Returns the new map's handle.
int32_t DsMap_CreateWith(int count, ...);
