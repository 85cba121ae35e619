// MD5 (RFC 1321) and SHA-1 (FIPS 180-1), fed in pieces so that a cyclic
// range of a wrap buffer needs no copy.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5State {
  uint32_t h[4];
  uint64_t length;  // bytes fed
  uint8_t block[64];
};
void Md5_Init(Md5State* s);
void Md5_Update(Md5State* s, const uint8_t* data, size_t n);
void Md5_Final(Md5State* s, uint8_t digest[16]);

struct Sha1State {
  uint32_t h[5];
  uint64_t length;
  uint8_t block[64];
};
void Sha1_Init(Sha1State* s);
void Sha1_Update(Sha1State* s, const uint8_t* data, size_t n);
// The five 32-bit words of the digest.
void Sha1_Final(Sha1State* s, uint32_t words[5]);
