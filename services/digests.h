// CRC-32 (as in zlib and ZIP), SHA-1 and SHA-256 (FIPS 180-4).
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t crc32_compute(const void* data, size_t length);
// The bare table step, without the initial and final inversion.
uint32_t crc32_update(uint32_t value, const void* data, size_t length);

void sha1_digest(const void* data, size_t length, uint8_t out[20]);
void sha256_digest(const void* data, size_t length, uint8_t out[32]);
// The 64-byte compression steps.
void sha1_block(uint32_t state[5], const uint8_t block[64]);
void sha256_block(uint32_t state[8], const uint8_t block[64]);

// Lower-case hex of `length` bytes into out (2 * length + 1 bytes).
void digest_to_hex(const uint8_t* bytes, size_t length, char* out);
