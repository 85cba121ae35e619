// The byte interface the serialized value form is written to and read from;
// the runner's byte buffers implement it.
#pragma once

#include <cstdint>

class ValueByteSink {
 public:
  virtual ~ValueByteSink() = default;
  // Each returns false when the bytes could not be written.
  virtual bool WriteU32(uint32_t value) = 0;
  virtual bool WriteI32(int32_t value) = 0;
  virtual bool WriteF64(double value) = 0;
  virtual bool WriteU64(uint64_t value) = 0;
  // The text and its terminating NUL.
  virtual bool WriteCString(const char* text) = 0;
};

class ValueByteSource {
 public:
  virtual ~ValueByteSource() = default;
  // Each returns false, consuming nothing useful, when the data is exhausted.
  virtual bool ReadI32(int32_t* out) = 0;
  virtual bool ReadF64(double* out) = 0;
  virtual bool ReadU64(uint64_t* out) = 0;
  // On success *text points at a NUL-terminated text that stays valid until
  // the next call on this source; false when no terminator is found.
  virtual bool ReadCString(const char** text) = 0;
  // Bytes still readable, or -1 when the source cannot tell. Readers use it
  // to reject counts the data cannot possibly hold.
  virtual int64_t Remaining() const { return -1; }
};
