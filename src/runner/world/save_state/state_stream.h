// The byte streams of the saved game: each value goes to the next position on
// the buffer's alignment grid, little-endian, as the buffer's typed writes
// place them. The reader never wraps and never reads past the buffer's size,
// so a damaged state ends in a failed read, not in a hang or a wild read.
#pragma once

#include <cstdint>
#include <string>

#include "runner/script/value_stream.h"

class IBuffer;

class StateWriter : public ValueByteSink {
 public:
  explicit StateWriter(IBuffer* buffer) : buffer_(buffer) {}
  bool WriteU32(uint32_t value) override;
  bool WriteI32(int32_t value) override;
  bool WriteF64(double value) override;
  bool WriteU64(uint64_t value) override;
  // A null text goes out as the buffer writes one: the bytes 04 00.
  bool WriteCString(const char* text) override;
  bool WriteS16(int16_t value);
  bool WriteF32(float value);
  bool WriteBool(bool value) { return WriteI32(value ? 1 : 0); }

 private:
  bool Put(const void* data, int32_t size);
  IBuffer* buffer_;
};

class StateReader : public ValueByteSource {
 public:
  // Reads the buffer's bytes from its current position; the alignment grid
  // starts at offset 0.
  explicit StateReader(IBuffer* buffer);
  bool ReadI32(int32_t* out) override;
  bool ReadF64(double* out) override;
  bool ReadU64(uint64_t* out) override;
  bool ReadCString(const char** text) override;
  int64_t Remaining() const override;
  bool ReadU32(uint32_t* out);
  bool ReadS16(int16_t* out);
  bool ReadF32(float* out);
  bool ReadBool(bool* out);
  // A text read into out (the null text comes back as "\x04").
  bool ReadString(std::string* out);
  // A count that must lie in 0..limit and whose entries, each at least
  // minBytes long, must fit in what is left.
  bool ReadCount(int32_t* out, int32_t limit, int32_t minBytes);

  int32_t Position() const { return position_; }
  void SetPosition(int32_t position) { position_ = position; }
  // Moves the buffer's own position to where this reader stands.
  void Commit();

 private:
  bool Get(void* out, int32_t size);
  void Align();
  IBuffer* buffer_;
  const uint8_t* data_;
  int32_t size_;
  int32_t alignment_;
  int32_t position_;
  std::string text_;
};
