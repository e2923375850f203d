/*
 * Forwards the launcher's CRC-32, SHA-1 and SHA-256 calls, and the SHA-1 hex formatting, unchanged
 * to the shared digest service.
 */
#include "launcher/model/launcher_digests.h"

#include "services/digests.h"

uint32_t launcher_crc32(const void* data, size_t length) { return crc32_compute(data, length); }
void launcher_sha1_digest(const void* data, size_t length, uint8_t out[20]) { sha1_digest(data, length, out); }
void launcher_sha256_digest(const void* data, size_t length, uint8_t out[32]) { sha256_digest(data, length, out); }
void launcher_sha1_hex(const uint8_t digest[20], char out[41]) { digest_to_hex(digest, 20, out); }
