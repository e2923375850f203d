/*
 * Implements CRC-32 with a 256-entry table built on first use, and SHA-1 and SHA-256 on a shared
 * padding template. crc32_update is the bare table step; crc32_compute adds the initial and final
 * inversion. Each digest loads its initial state. merkle_damgard then feeds every full 64-byte
 * block and the padded tail to the matching compression function. Finally the state words are
 * stored big-endian. digest_to_hex turns any byte string into lower-case hex.
 */
#include "services/digests.h"

#include <cstring>
#include <mutex>

namespace {

uint32_t g_crc_table[256];
// call_once makes the first crc32_update on any thread build the table exactly once; other callers
// wait for it.
std::once_flag g_crc_once;

void build_crc_table() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // The reflected CRC-32 polynomial, low bit first: entry i is byte i run through eight shift
    // steps.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    g_crc_table[i] = c;
  }
}

// The shifts used here are constants from 1 to 30, so neither shift amount reaches 32.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}
inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

// Feeds whole blocks, then the padding: 0x80, zeros, and the bit length big-endian.
template <typename State, void (*Block)(State*, const uint8_t*)>
void merkle_damgard(State* state, const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t full = length / 64;
  for (size_t i = 0; i < full; ++i) Block(state, bytes + i * 64);
  // Two blocks' room, because the padding spills into a second block when the tail leaves under 9
  // free bytes.
  uint8_t tail[128] = {};
  size_t rest = length % 64;
  if (rest) std::memcpy(tail, bytes + full * 64, rest);
  tail[rest] = 0x80;
  // Example: length 100 leaves rest 36, and 36 + 1 + 8 = 45 fits one block. Length 120 leaves rest
  // 56, and 65 bytes do not fit, so two blocks are hashed.
  size_t tail_len = rest + 1 + 8 <= 64 ? 64 : 128;
  uint64_t bits = (uint64_t)length * 8;
  // The bit length fills the last 8 bytes, most significant first; 120 bytes gives 960.
  for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = (uint8_t)(bits >> (8 * i));
  Block(state, tail);
  if (tail_len == 128) Block(state, tail + 64);
}

// Adapters with the plain pointer signature the template parameter needs.
void sha1_block_words(uint32_t* state, const uint8_t* block) { sha1_block(state, block); }
void sha256_block_words(uint32_t* state, const uint8_t* block) { sha256_block(state, block); }

// SHA-256 round constants, one per round of sha256_block.
const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

}  // namespace

uint32_t crc32_update(uint32_t value, const void* data, size_t length) {
  std::call_once(g_crc_once, build_crc_table);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Low byte first, matching the reflected table.
  for (size_t i = 0; i < length; ++i) value = (value >> 8) ^ g_crc_table[(value ^ bytes[i]) & 0xFF];
  return value;
}

// Example: empty input gives ~0xFFFFFFFF = 0. Chaining crc32_update over pieces before the final
// inversion gives the same result as hashing them whole.
uint32_t crc32_compute(const void* data, size_t length) { return ~crc32_update(0xFFFFFFFFu, data, length); }

void sha1_block(uint32_t state[5], const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  // Expands the schedule from 16 to 80 words, each the XOR of four earlier words rotated left by
  // one.
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    // Four stages of 20 rounds, each with its own boolean function and constant.
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  // Adding the working variables back keeps the chaining state across blocks.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void sha256_block(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
    uint32_t ch = (e & f) ^ (~e & g);
    uint32_t t1 = h + s1 + ch + kSha256K[i] + w[i];
    uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
    uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    uint32_t t2 = s0 + maj;
    h = g;
    g = f;
    f = e;
    // Only a and e take new values; the other six shift down one place per round.
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

void sha1_digest(const void* data, size_t length, uint8_t out[20]) {
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  merkle_damgard<uint32_t, sha1_block_words>(state, data, length);
  for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, state[i]);
}

void sha256_digest(const void* data, size_t length, uint8_t out[32]) {
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  merkle_damgard<uint32_t, sha256_block_words>(state, data, length);
  for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, state[i]);
}

// out needs 2 * length + 1 bytes; length 0 writes only the terminator.
void digest_to_hex(const uint8_t* bytes, size_t length, char* out) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < length; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  out[2 * length] = '\0';
}
