// The serialized value form (saved variables, saved games) read from and
// written to a byte buffer at its position.
#pragma once

#include <string>

#include "runner/script/value_stream.h"
#include "runner/stdlib/buffer/ibuffer.h"

class BufferValueSink : public ValueByteSink {
 public:
  explicit BufferValueSink(IBuffer* buffer) : buffer_(buffer) {}
  bool WriteU32(uint32_t value) override;
  bool WriteI32(int32_t value) override;
  bool WriteF64(double value) override;
  bool WriteU64(uint64_t value) override;
  bool WriteCString(const char* text) override;

 private:
  IBuffer* buffer_;
};

class BufferValueSource : public ValueByteSource {
 public:
  explicit BufferValueSource(IBuffer* buffer) : buffer_(buffer) {}
  bool ReadI32(int32_t* out) override;
  bool ReadF64(double* out) override;
  bool ReadU64(uint64_t* out) override;
  bool ReadCString(const char** text) override;
  int64_t Remaining() const override;

 private:
  IBuffer* buffer_;
  std::string text_;
};
