#include "runner/script/instance_id_map.h"

#include "runner/core/hash.h"

namespace {
ChainedHash& Map() {
  static ChainedHash map(512);
  return map;
}
}  // namespace

void InstanceIdMap_Add(int32_t id, CInstance* instance) { Map().Add(id, instance); }

bool InstanceIdMap_Remove(int32_t id, CInstance* instance) {
  ChainedHash& map = Map();
  ChainedHash::Bucket& bucket = map.buckets[static_cast<uint32_t>(id) & static_cast<uint32_t>(map.mask)];
  for (ChainedHash::Node* n = bucket.first; n != nullptr; n = n->next) {
    if (n->hash == id && (instance == nullptr || n->data == instance)) {
      map.Unlink(n);
      return true;
    }
  }
  return false;
}

CInstance* InstanceIdMap_Find(int32_t id) {
  ChainedHash::Node* node = Map().FindFirst(id);
  return node != nullptr ? static_cast<CInstance*>(node->data) : nullptr;
}

int32_t InstanceIdMap_Count() { return Map().count; }

CInstance* InstanceIdMap_TakeFirst() {
  ChainedHash& map = Map();
  for (int32_t b = 0; map.count > 0 && b <= map.mask; ++b) {
    ChainedHash::Node* node = map.buckets[b].first;
    if (node == nullptr) continue;
    auto* instance = static_cast<CInstance*>(node->data);
    map.Unlink(node);
    return instance;
  }
  return nullptr;
}

void InstanceIdMap_Clear() { Map().Clear(); }

CInstance* Instance_FindById(int32_t id) { return id < 0 ? nullptr : InstanceIdMap_Find(id); }
