// The launcher's names for the shared digests (CRC-32, SHA-1, SHA-256).
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t launcher_crc32(const void* data, size_t length);
void launcher_sha1_digest(const void* data, size_t length, uint8_t out[20]);
void launcher_sha256_digest(const void* data, size_t length, uint8_t out[32]);
// Forty lower-case hex digits and a terminator.
void launcher_sha1_hex(const uint8_t digest[20], char out[41]);
