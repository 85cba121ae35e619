#include "runner/stdlib/ds/ds_map.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "runner/core/crc32.h"
#include "runner/core/memory.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_handles.h"

namespace {
DsPair* NewPair() {
  auto* pair = static_cast<DsPair*>(MemoryManager::Alloc(sizeof(DsPair)));  // zero bytes: two numbers 0
  return pair;
}

void ReleasePair(void* data) {
  auto* pair = static_cast<DsPair*>(data);
  RValue_Free(&pair->key);
  RValue_Free(&pair->value);
  MemoryManager::Free(pair);
}

DsPair* PairOf(const ChainedHash::Node* node) { return static_cast<DsPair*>(node->data); }

uint32_t HashDouble(double d) { return Crc32_Compute(&d, 8); }
}  // namespace

CDS_Map::CDS_Map(int32_t bucketCount) : hash(bucketCount) { Crc32_InitTable(); }

CDS_Map::~CDS_Map() { Clear(); }

uint32_t CDS_Map::HashKey(const RValue* key) {
  switch (key->Kind()) {
    case KIND_NUMBER:
      return Crc32_Compute(&key->val, 8);
    case KIND_STRING:
      return Crc32_String(key->str != nullptr ? key->str->text : nullptr);
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_VEC3:
    case KIND_STRUCT:
    case KIND_VEC4:
    case KIND_VEC44:
    case KIND_ACCESSOR:
      return Crc32_Compute(&key->v64, 8);
    case KIND_UNDEFINED:
    case KIND_UNSET:
      return 0;
    default: {
      RValue plain = *key;
      plain.kind = key->Kind();
      return HashDouble(RValue_ToReal(&plain));
    }
  }
}

ChainedHash::Node* CDS_Map::FindNode(const RValue* key, uint32_t keyHash) const {
  const int32_t h = static_cast<int32_t>(keyHash);
  for (ChainedHash::Node* n = hash.buckets[keyHash & static_cast<uint32_t>(hash.mask)].first; n != nullptr;
       n = n->next) {
    if (n->hash == h && Ds_Equal(&PairOf(n)->key, key)) return n;
  }
  return nullptr;
}

DsPair* CDS_Map::Find(const RValue* key) const {
  ChainedHash::Node* n = FindNode(key, HashKey(key));
  return n != nullptr ? PairOf(n) : nullptr;
}

void CDS_Map::StorePair(DsPair* pair, const RValue* key, const RValue* value) {
  Ds_StoreCopy(&pair->key, key, &gcProxy, DS_KIND_MAP, this);
  Ds_StoreCopy(&pair->value, value, &gcProxy, DS_KIND_MAP, this);
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
  const uint32_t h = HashKey(key);
  if (FindNode(key, h) != nullptr) return false;
  DsPair* pair = NewPair();
  StorePair(pair, key, value);
  hash.Add(static_cast<int32_t>(h), pair);
  return true;
}

bool CDS_Map::AddKeyValue(const char* key, double number, const char* text) {
  RValue k, v;
  RValue_InitString(&k, key);
  if (text != nullptr)
    RValue_InitString(&v, text);
  else
    RValue_InitReal(&v, number);
  const bool added = Add(&k, &v);
  RValue_Free(&k);
  RValue_Free(&v);
  return added;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* old) {
  switch (key->Kind()) {
    case KIND_VEC3:
    case KIND_VEC4:
    case KIND_VEC44:
    case KIND_ACCESSOR:
    case KIND_NULL:
    case KIND_ITERATOR:
      Error_Report("Illegal key type for ds_map");
      break;
    default:
      if (key->Kind() > KIND_REF) Error_Report("Illegal key type for ds_map");
      break;
  }
  const uint32_t h = HashKey(key);
  ChainedHash::Node* n = FindNode(key, h);
  if (n != nullptr) {
    DsPair* pair = PairOf(n);
    if (old != nullptr) RValue_Assign(old, &pair->value);
    StorePair(pair, key, value);
    return;
  }
  DsPair* pair = NewPair();
  StorePair(pair, key, value);
  hash.Add(static_cast<int32_t>(h), pair);
  if (old != nullptr) RValue_Assign(old, value);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value) {
  DsPair* pair = Find(key);
  if (pair == nullptr) {
    Add(key, value);
    return false;
  }
  Ds_StoreCopy(&pair->value, value, &gcProxy, DS_KIND_MAP, this);
  return true;
}

void CDS_Map::Delete(const RValue* key) {
  ChainedHash::Node* n = FindNode(key, HashKey(key));
  if (n == nullptr) return;
  DsPair* pair = PairOf(n);
  hash.Unlink(n);
  ReleasePair(pair);
}

ChainedHash::Node* CDS_Map::NextNode(const ChainedHash::Node* node) const {
  if (node->next != nullptr) return node->next;
  for (uint32_t b = (static_cast<uint32_t>(node->hash) & static_cast<uint32_t>(hash.mask)) + 1;
       b <= static_cast<uint32_t>(hash.mask); ++b)
    if (hash.buckets[b].first != nullptr) return hash.buckets[b].first;
  return nullptr;
}

ChainedHash::Node* CDS_Map::PreviousNode(const ChainedHash::Node* node) const {
  if (node->prev != nullptr) return node->prev;
  for (int64_t b = static_cast<int64_t>(static_cast<uint32_t>(node->hash) & static_cast<uint32_t>(hash.mask)) - 1;
       b >= 0; --b)
    if (hash.buckets[b].last != nullptr) return hash.buckets[b].last;
  return nullptr;
}

RValue* CDS_Map::FindFirst() const {
  for (int32_t b = 0; b <= hash.mask; ++b)
    if (hash.buckets[b].first != nullptr) return &PairOf(hash.buckets[b].first)->key;
  return nullptr;
}

RValue* CDS_Map::FindLast() const {
  for (int32_t b = hash.mask; b >= 0; --b)
    if (hash.buckets[b].last != nullptr) return &PairOf(hash.buckets[b].last)->key;
  return nullptr;
}

RValue* CDS_Map::FindNext(const RValue* key) const {
  ChainedHash::Node* n = FindNode(key, HashKey(key));
  if (n == nullptr) return nullptr;
  ChainedHash::Node* next = NextNode(n);
  return next != nullptr ? &PairOf(next)->key : nullptr;
}

RValue* CDS_Map::FindPrevious(const RValue* key) const {
  ChainedHash::Node* n = FindNode(key, HashKey(key));
  if (n == nullptr) return nullptr;
  ChainedHash::Node* previous = PreviousNode(n);
  return previous != nullptr ? &PairOf(previous)->key : nullptr;
}

void CDS_Map::FreeAllPairs() { hash.Clear(ReleasePair); }

void CDS_Map::Clear() {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  if (clearing) return;  // reached again through a cycle of marks
  clearing = true;
  try {
    for (int32_t b = 0; b <= hash.mask; ++b)
      for (ChainedHash::Node* n = hash.buckets[b].first; n != nullptr; n = n->next)
        Ds_DestroyMarked(&PairOf(n)->value);
  } catch (...) {
    clearing = false;
    throw;
  }
  clearing = false;
  FreeAllPairs();
  Ds_DetachProxy(&gcProxy);
}

void CDS_Map::AppendMoved(uint32_t keyHash, RValue* key, RValue* value) {
  DsPair* pair = NewPair();
  Ds_StoreMove(&pair->key, key, &gcProxy, DS_KIND_MAP, this);
  Ds_StoreMove(&pair->value, value, &gcProxy, DS_KIND_MAP, this);
  hash.Add(static_cast<int32_t>(keyHash), pair);
}

void CDS_Map::Copy(const CDS_Map* source) {
  if (source == this || source == nullptr) return;
  FreeAllPairs();
  if (source->gcProxy != nullptr) Ds_EnsureProxy(&gcProxy, DS_KIND_MAP, this);
  for (int32_t b = 0; b <= source->hash.mask; ++b) {
    for (ChainedHash::Node* n = source->hash.buckets[b].first; n != nullptr; n = n->next) {
      DsPair* pair = NewPair();
      StorePair(pair, &PairOf(n)->key, &PairOf(n)->value);
      hash.Add(n->hash, pair);
    }
  }
}

// --- Map-table helpers ---------------------------------------------------------

bool DsMap_TryAddBool(int32_t handle, const char* key, bool flag) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  CDS_Map* map = DsMap_Get(handle);
  if (map == nullptr || key == nullptr) return false;
  RValue k, v;
  RValue_InitString(&k, key);
  RValue_InitBool(&v, flag);
  map->Add(&k, &v);
  RValue_Free(&k);
  return true;
}

bool DsMap_TryAddReal(int32_t handle, const char* key, double number) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  CDS_Map* map = DsMap_Get(handle);
  if (map == nullptr || key == nullptr) return false;
  map->AddKeyValue(key, number, nullptr);
  return true;
}

int32_t DsMap_CreateWith(int count, ...) {
  auto* map = new CDS_Map();
  va_list args;
  va_start(args, count);
  for (int i = 0; i < count; ++i) {
    const char* key = va_arg(args, const char*);
    const double number = va_arg(args, double);
    const char* text = va_arg(args, const char*);
    map->AddKeyValue(key, number, text);
  }
  va_end(args);
  std::lock_guard<Mutex> lock(Ds_Mutex());
  return Ds_Tables().maps.Create(map);
}
