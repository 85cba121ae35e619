// Private to the writer's files: the byte builder every chunk writer uses.
// Chunks are laid out with every string reference noted; the string pool is
// then written as the last chunk and the references patched with the
// offsets of its texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "runner/world/datafile/game_file_format.h"

namespace zqdata {
struct ObjectDef;
struct RoomDef;
}

namespace zqdata::detail {

class Builder {
 public:
  std::vector<uint8_t> bytes;

  uint32_t Pos() const { return static_cast<uint32_t>(bytes.size()); }
  void U8(uint8_t v) { bytes.push_back(v); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void I32(int32_t v) { Raw(&v, 4); }
  void U64(uint64_t v) { Raw(&v, 8); }
  void F32(float v) { Raw(&v, 4); }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  void Raw(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
  }
  void PatchU32(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
  uint32_t ReadU32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }

  // A list whose offset is patched into field: the count, a table of entry
  // offsets, then each entry as writeEntry writes it. A writeEntry that
  // returns false stops the list there, and OffsetList returns false.
  template <typename T, typename Fn>
  bool OffsetList(uint32_t field, const std::vector<T>& entries, Fn&& writeEntry) {
    PatchU32(field, Pos());
    U32(static_cast<uint32_t>(entries.size()));
    const uint32_t table = Pos();
    Zeros(4 * entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      PatchU32(table + 4 * static_cast<uint32_t>(i), Pos());
      if constexpr (std::is_void_v<std::invoke_result_t<Fn&, const T&>>) {
        writeEntry(entries[i]);
      } else {
        if (!writeEntry(entries[i])) return false;
      }
    }
    return true;
  }

  // A string reference: a placeholder now, the text's offset once the pool
  // is placed.
  void String(const std::string& text) {
    refs_.push_back({Pos(), PoolIndex(text)});
    U32(0);
  }
  uint32_t PoolIndex(const std::string& text) {
    auto it = poolIndex_.find(text);
    if (it != poolIndex_.end()) return it->second;
    const uint32_t index = static_cast<uint32_t>(pool_.size());
    pool_.push_back(text);
    poolIndex_.emplace(text, index);
    return index;
  }

  uint32_t BeginChunk(const char* tag) {
    const uint32_t at = Pos();
    Raw(tag, 4);
    U32(0);
    return at;
  }
  // Pads the payload to 4 bytes and writes its length.
  void EndChunk(uint32_t at) {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    PatchU32(at + 4, Pos() - at - gamefile::kChunkHeaderSize);
  }

  // The STRG chunk: the count, the offsets of the entries' length words,
  // then each entry: its length, the text and a NUL. References point at the
  // text. Returns the payload offset.
  uint32_t WritePool() {
    const uint32_t chunk = BeginChunk("STRG");
    const uint32_t payload = Pos();
    U32(static_cast<uint32_t>(pool_.size()));
    const uint32_t table = Pos();
    Zeros(4 * pool_.size());
    std::vector<uint32_t> textOffsets(pool_.size());
    for (size_t i = 0; i < pool_.size(); ++i) {
      while (bytes.size() % 4 != 0) bytes.push_back(0);
      PatchU32(table + static_cast<uint32_t>(4 * i), Pos());
      U32(static_cast<uint32_t>(pool_[i].size()));
      textOffsets[i] = Pos();
      Raw(pool_[i].data(), pool_[i].size());
      U8(0);
    }
    EndChunk(chunk);
    for (const Ref& ref : refs_) PatchU32(ref.at, textOffsets[ref.pool]);
    return payload;
  }

 private:
  struct Ref {
    uint32_t at;
    uint32_t pool;
  };
  std::vector<Ref> refs_;
  std::vector<std::string> pool_;
  std::map<std::string, uint32_t> poolIndex_;
};

// The chunk writers of the other files; each returns false with the reason
// for data its chunk cannot hold.
bool WriteObjects(Builder& b, const std::vector<ObjectDef>& objects, uint32_t formatVersion, std::string* error);
bool WriteRooms(Builder& b, const std::vector<RoomDef>& rooms, std::string* error);
// The layer list of a room record, its offset patched into field.
bool WriteRoomLayers(Builder& b, uint32_t field, const RoomDef& room, std::string* error);

}  // namespace zqdata::detail
