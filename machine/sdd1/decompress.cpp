// The block decompressor: Golomb-coded runs in eight bit generators, a 33-state probability table,
// a context model over the previous bits of each bitplane, and the 2/4/8-bitplane output.
#include <cstdio>
#include <cstring>

#include "machine/sdd1/sdd1.h"

namespace {

// code is the generator, Golomb code number 0-7, used while a context is in this state. next_mps
// and next_lps are the states to move to when a run ends with an MPS or with an LPS.
struct ProbabilityState {
  uint8_t code;
  uint8_t next_mps;
  uint8_t next_lps;
};

// Indexed by a context's state; decode_bit consults the next fields only when a run ends.
constexpr ProbabilityState kStates[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// Entry i (highest set bit N) = (2^N - 1) - the N-bit reversal of i - 2^N.
struct RunCountTable {
  uint8_t entry[256];
  // Worked example: i=5 (101b) gives n=2, low=1, and the 2-bit reversal of 01 is 10 (2), so entry
  // = 3-2 = 1. Entry 0 stays 0. i=1 gives 0.
  constexpr RunCountTable() : entry() {
    for (int i = 1; i < 256; i++) {
      int n = 7;
      while (!(i >> n)) n--;
      int low = i - (1 << n), reversed = 0;
      for (int b = 0; b < n; b++) reversed |= ((low >> b) & 1) << (n - 1 - b);
      entry[i] = (uint8_t)(((1 << n) - 1) - reversed);
    }
  }
};
constexpr RunCountTable kRunCount;

struct Decoder {
  const Sdd1* sdd1;
  // A bit cursor in the 24-bit window space: address is the byte and bit_position counts the bits
  // already used from its top.
  uint32_t address;
  uint8_t bit_position;
  // Per generator: MPS bits still owed in the current run, and whether a closing LPS is still
  // owed.
  uint8_t mps_count[8];
  uint8_t lps_indicator[8];
  // Per context (32): the probability state index into kStates and the current MPS value.
  uint8_t context_state[32];
  uint8_t context_mps[32];
  uint8_t bitplane_type;
  uint8_t context_type;
  uint8_t bitplane;
  // The recent decoded bits of each bitplane, newest in bit 0; contexts read up to bit 8.
  uint16_t previous[8];
  uint16_t bits_decoded;
  bool trace;
};

// Reads the next Golomb codeword of code number n and consumes its bits.
uint8_t read_codeword(Decoder& d, uint8_t n) {
  uint8_t byte0 = sdd1_mmc_read(d.sdd1, d.address);
  // Shifting by bit_position puts the next unread bit at bit 7. A set top bit means an escape
  // codeword of n+1 bits; a clear top bit is the one-bit codeword.
  uint8_t codeword = (uint8_t)(byte0 << d.bit_position);
  uint8_t length = (codeword & 0x80) ? (uint8_t)(n + 1) : 1;
  if (d.trace)
    std::fprintf(stderr, "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
                 d.address, byte0, d.bit_position, length, codeword);
  if (codeword & 0x80) {
    uint8_t byte1 = sdd1_mmc_read(d.sdd1, (d.address + 1) & 0xFFFFFF);
    // Fills the low bits from the next byte when the codeword straddles bytes. For example, with
    // bit_position 3 the codeword gets 5 bits of byte0 and the top 3 bits of byte1.
    if (d.bit_position) codeword |= (uint8_t)(byte1 >> (8 - d.bit_position));
    if (d.trace)
      std::fprintf(stderr, "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n", byte0,
                   byte1, d.bit_position, length, codeword);
  } else if (d.trace) {
    std::fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", byte0, d.bit_position,
                 length, codeword);
  }
  // Example: bit_position 6 plus length 4 gives 10, so address moves on one byte and bit_position
  // becomes 2. Address wraps at 24 bits.
  unsigned position = d.bit_position + length;
  d.address = (d.address + (position >> 3)) & 0xFFFFFF;
  d.bit_position = (uint8_t)(position & 7);
  return codeword;
}

// One bit from generator n; *end_of_run tells whether its run ended with it.
uint8_t generator_bit(Decoder& d, uint8_t n, bool* end_of_run) {
  uint8_t& count = d.mps_count[n];
  uint8_t& lps = d.lps_indicator[n];
  if (d.trace)
    std::fprintf(stderr, "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n", n,
                 count, lps, (unsigned)(!count && !lps));
  // A codeword is read only when the previous run is fully spent, with no MPS bits and no LPS
  // left.
  if (!count && !lps) {
    uint8_t codeword = read_codeword(d, n);
    if (codeword & 0x80) {
      lps = 1;
      // Keeps the top n+1 bits: a 1 then n bits, an index in 2^n..2^(n+1)-1. The table gives the
      // MPS bits before the LPS. For n=0 the index is 1, entry 0, so the run is the LPS alone.
      count = kRunCount.entry[codeword >> (7 - n)];
      if (d.trace)
        std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", n,
                     codeword, count, (unsigned)(codeword >> (7 - n)));
    } else {
      lps = 0;
      // No escape: a run of 2^n MPS bits with no LPS; n at most 7 gives 128, which fits.
      count = (uint8_t)(1u << n);
      if (d.trace)
        std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", n, codeword, count);
    }
    if (d.trace) std::fprintf(stderr, "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", n, count, lps);
  }
  uint8_t bit;
  // Emits MPS bits (0) while the count lasts, then the owed LPS (1); the run ends when both are
  // exhausted.
  if (count) {
    count--;
    bit = 0;
  } else {
    lps = 0;
    bit = 1;
  }
  *end_of_run = !count && !lps;
  if (d.trace) {
    std::fprintf(stderr, "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", n, count, lps, bit);
    std::fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", n, count, lps, bit,
                 (unsigned)*end_of_run);
  }
  return bit;
}

uint8_t decode_bit(Decoder& d) {
  switch (d.bitplane_type) {
    // The first call lands on plane 0 in every mode. 0x00 alternates planes 0/1. 0x40 alternates
    // within a pair and moves to the next pair every 128 bits: 0/1, 2/3, 4/5, 6/7, then wraps.
    // 0x80 switches between pairs 0/1 and 2/3 every 128 bits. 0xC0 cycles through planes 0-7.
    case 0x00: d.bitplane ^= 1; break;
    case 0x40:
      d.bitplane = (d.bits_decoded & 127) ? (uint8_t)(d.bitplane ^ 1) : (uint8_t)(((d.bitplane ^ 1) + 2) & 7);
      break;
    case 0x80: d.bitplane = (d.bits_decoded & 127) ? (uint8_t)(d.bitplane ^ 1) : (uint8_t)(d.bitplane ^ 3); break;
    default: d.bitplane = (uint8_t)(d.bits_decoded & 7); break;
  }
  uint16_t p = d.previous[d.bitplane];
  // Bit 4 comes from the plane's parity and the low four bits from this plane's history. For type
  // 0x00, bit 0 is the last bit and bits 1-3 are history bits 6-8. The default type uses the last
  // two bits plus history bits 7-8.
  uint8_t context = (uint8_t)((d.bitplane & 1) << 4);
  switch (d.context_type) {
    case 0x00: context |= (uint8_t)((p & 1) | ((p >> 5) & 0xE)); break;
    case 0x10: context |= (uint8_t)((p & 1) | ((p >> 5) & 0xC)); break;
    case 0x20: context |= (uint8_t)((p & 1) | ((p >> 5) & 0x6)); break;
    default: context |= (uint8_t)((p & 3) | ((p >> 5) & 0xC)); break;
  }
  uint8_t& state = d.context_state[context];
  uint8_t& mps = d.context_mps[context];
  const uint8_t old_state = state, old_mps = mps, code = kStates[state].code;
  bool end_of_run = false;
  uint8_t b = generator_bit(d, code, &end_of_run);
  // A context's state moves only at the end of a run. An LPS-ended run in state 0 or 1 also flips
  // the context's MPS.
  if (end_of_run) {
    if (b) {
      if (state < 2) mps ^= 1;
      state = kStates[state].next_lps;
    } else {
      state = kStates[state].next_mps;
    }
  }
  // Generator bits are relative to the MPS, with 0 meaning the MPS. They are therefore XORed with
  // the MPS as it was before any flip above.
  uint8_t bit = old_mps ^ b;
  if (d.trace) {
    std::fprintf(stderr, "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n", context,
                 old_state, code, old_mps, b, (unsigned)end_of_run);
    std::fprintf(stderr,
                 "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> "
                 "bit=%u\n",
                 d.bitplane_type, d.context_type, d.bits_decoded, d.bitplane, context, bit);
  }
  // History is kept per plane, so interleaved planes never see each other's bits.
  d.previous[d.bitplane] = (uint16_t)(p << 1 | bit);
  d.bits_decoded++;
  return bit;
}

}  // namespace

uint32_t sdd1_decompress(const Sdd1* sdd1, uint32_t source, uint8_t* out, uint32_t length) {
  Decoder d;
  // Zeroing makes every generator need a codeword at its first use and starts every context in
  // state 0 with MPS 0.
  std::memset(&d, 0, sizeof d);
  d.sdd1 = sdd1;
  d.trace = sdd1_debug_enabled();
  d.address = source & 0xFFFFFF;
  // The first byte's top four bits are the header: bits 7-6 hold the bitplane type and bits 5-4
  // the context type. Codewords start at bit 3.
  d.bit_position = 4;
  uint8_t header = sdd1_mmc_read(sdd1, d.address);
  d.bitplane_type = header & 0xC0;
  d.context_type = header & 0x30;
  // Chosen so the first decode_bit step reaches plane 0 (1^1, (7^1)+2 & 7, 3^3). The 0xC0 entry is
  // unused because that mode derives the plane from bits_decoded.
  static constexpr uint8_t kFirstPlane[4] = {1, 7, 3, 0};
  d.bitplane = kFirstPlane[d.bitplane_type >> 6];
  uint32_t written = 0;
  if (d.bitplane_type == 0xC0) {
    while (written < length) {
      uint8_t byte = 0;
      // Eight-plane mode: bit i of each byte comes from plane i, least significant bit first.
      for (int i = 0; i < 8; i++) byte |= (uint8_t)(decode_bit(d) << i);
      out[written++] = byte;
    }
  } else {
    while (written < length) {
      uint8_t first = 0, second = 0;
      // Other modes interleave two planes, most significant bit first. The first plane of the pair
      // goes to the even byte and the second to the odd byte. With an odd length, the final second
      // byte is decoded but dropped.
      for (int i = 0; i < 8; i++) {
        first = (uint8_t)(first << 1 | decode_bit(d));
        second = (uint8_t)(second << 1 | decode_bit(d));
      }
      out[written++] = first;
      if (written < length) out[written++] = second;
    }
  }
  // Returns the byte under the cursor; unused bits of a partly read byte are not counted.
  return d.address;
}
