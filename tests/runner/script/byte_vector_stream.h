// In-memory byte streams for the saved-value tests: a sink that appends to a
// vector and a source over one (which can hide its remaining size).
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "runner/script/value_stream.h"

namespace zqtest {

class ByteSink : public ValueByteSink {
 public:
  std::vector<uint8_t> bytes;
  bool WriteU32(uint32_t v) override { return Put(&v, 4); }
  bool WriteI32(int32_t v) override { return Put(&v, 4); }
  bool WriteF64(double v) override { return Put(&v, 8); }
  bool WriteU64(uint64_t v) override { return Put(&v, 8); }
  bool WriteCString(const char* text) override { return Put(text, std::strlen(text) + 1); }

 private:
  bool Put(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return true;
  }
};

class ByteSource : public ValueByteSource {
 public:
  explicit ByteSource(std::vector<uint8_t> data, bool knowsSize = true) : data_(std::move(data)), knowsSize_(knowsSize) {}
  bool ReadI32(int32_t* out) override { return Take(out, 4); }
  bool ReadF64(double* out) override { return Take(out, 8); }
  bool ReadU64(uint64_t* out) override { return Take(out, 8); }
  bool ReadCString(const char** text) override {
    const void* nul = std::memchr(data_.data() + at_, 0, data_.size() - at_);
    if (nul == nullptr) return false;
    *text = reinterpret_cast<const char*>(data_.data() + at_);
    at_ = static_cast<const uint8_t*>(nul) - data_.data() + 1;
    return true;
  }
  int64_t Remaining() const override { return knowsSize_ ? static_cast<int64_t>(data_.size() - at_) : -1; }

 private:
  bool Take(void* out, size_t n) {
    if (data_.size() - at_ < n) return false;
    std::memcpy(out, data_.data() + at_, n);
    at_ += n;
    return true;
  }
  std::vector<uint8_t> data_;
  size_t at_ = 0;
  bool knowsSize_;
};

}  // namespace zqtest
