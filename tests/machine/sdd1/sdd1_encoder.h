// A test-side S-DD1 compressor written from the decoder's model: it replays the bitplane and
// context choices and the probability states, turns each context's bits into MPS/LPS runs of the
// state's bit generator, and places every run's codeword where the decoder will read it: in the
// order the runs start, filled in when the run ends.
#pragma once

#include <cstdint>
#include <vector>

namespace sdd1_test {

// One row per probability state: code picks which of the eight run generators serves a context in
// that state, and next_mps/next_lps are the table indices taken when a run ends on an MPS or on an
// LPS.
struct EncoderState {
  uint8_t code, next_mps, next_lps;
};

inline const EncoderState* encoder_states() {
  static const EncoderState kTable[33] = {
      {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
      {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
      {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
      {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
      {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
  };
  return kTable;
}

// header: bitplane type ($00/$40/$80/$C0) | context type ($00/$10/$20/$30).
inline std::vector<uint8_t> sdd1_compress(const std::vector<uint8_t>& data, uint8_t header) {
  const EncoderState* states = encoder_states();
  // Both fields are masks of the header byte, so a header of $52 gives bitplane type $40 and
  // context type $10.
  const uint8_t type = header & 0xC0, context_type = header & 0x30;
  struct Slot {
    uint32_t bits;
    uint8_t length;
  };
  // Codewords are kept in the order their runs start: a slot is reserved when a run opens and
  // overwritten when it ends, so the output follows the decoder's reads rather than the order runs
  // finish.
  std::vector<Slot> slots;
  // Per generator: the index of its unfinished slot, or -1, and the count of MPS bits in that run
  // so far.
  int open_slot[8];
  uint32_t run[8] = {};
  for (int& s : open_slot) s = -1;
  // Indexed by the 5-bit context, where bit 4 is the plane's parity and bits 0-3 come from that
  // plane's earlier bits.
  uint8_t context_state[32] = {}, context_mps[32] = {};
  uint16_t previous[8] = {};
  // Each start value is one step before plane 0 under its type's rule: for $40, count 0 turns 7
  // into ((7^1)+2)&7 = 0; for $80, 3^3 = 0; for $00, 1^1 = 0.
  static const uint8_t kFirstPlane[4] = {1, 7, 3, 0};
  uint8_t plane = kFirstPlane[type >> 6];
  uint32_t count = 0;

  auto encode = [&](uint8_t bit) {
    switch (type) {
      case 0x00: plane ^= 1; break;
      // Toggles within a pair, and every 128 bits moves to the next pair, so the planes go 0/1,
      // 2/3, 4/5, 6/7 and then back to 0/1.
      case 0x40: plane = (count & 127) ? (uint8_t)(plane ^ 1) : (uint8_t)(((plane ^ 1) + 2) & 7); break;
      // Every 128 bits, XOR 3 swaps between pairs 0/1 and 2/3.
      case 0x80: plane = (count & 127) ? (uint8_t)(plane ^ 1) : (uint8_t)(plane ^ 3); break;
      default: plane = (uint8_t)(count & 7); break;
    }
    uint16_t p = previous[plane];
    uint8_t context = (uint8_t)((plane & 1) << 4);
    if (context_type == 0x00) context |= (uint8_t)((p & 1) | ((p >> 5) & 0xE));
    else if (context_type == 0x10) context |= (uint8_t)((p & 1) | ((p >> 5) & 0xC));
    else if (context_type == 0x20) context |= (uint8_t)((p & 1) | ((p >> 5) & 0x6));
    else context |= (uint8_t)((p & 3) | ((p >> 5) & 0xC));
    uint8_t& state = context_state[context];
    uint8_t& mps = context_mps[context];
    const uint8_t n = states[state].code;
    // b is 1 when the bit is this context's LPS.
    const uint8_t b = bit ^ mps;
    // Runs belong to the generator, not the context, so contexts whose states share a code feed
    // the same run.
    if (open_slot[n] < 0) {
      open_slot[n] = (int)slots.size();
      slots.push_back({0, 0});
      run[n] = 0;
    }
    bool ended = false;
    if (!b) {
      // A run of 2^n MPS bits closes by itself with the one-bit codeword 0.
      if (++run[n] == (1u << n)) {
        slots[open_slot[n]] = {0, 1};
        ended = true;
      }
    } else {
      // An LPS closes the run with a 1 followed by the n bits of 2^n-1-run, bit-reversed: for n=2
      // after one MPS, the value is 2, reversed it is 01, and the codeword is 101 in 3 bits.
      uint32_t value = (1u << n) - 1 - run[n], reversed = 0;
      for (int i = 0; i < n; i++) reversed |= ((value >> i) & 1) << (n - 1 - i);
      slots[open_slot[n]] = {(1u << n) | reversed, (uint8_t)(n + 1)};
      ended = true;
    }
    // Only the context whose bit ended the run changes state; in states 0 and 1 an LPS also swaps
    // that context's MPS.
    if (ended) {
      open_slot[n] = -1;
      if (b) {
        if (state < 2) mps ^= 1;
        state = states[state].next_lps;
      } else {
        state = states[state].next_mps;
      }
    }
    // History is updated after the context is chosen, so a bit never predicts itself.
    previous[plane] = (uint16_t)(p << 1 | bit);
    count++;
  };

  if (type == 0xC0) {
    for (uint8_t byte : data)
      for (int i = 0; i < 8; i++) encode((byte >> i) & 1);
  } else {
    // The other types interleave byte pairs MSB first; an odd length gets a zero partner byte, so
    // callers decode only the original length.
    for (size_t i = 0; i < data.size(); i += 2) {
      uint8_t first = data[i], second = i + 1 < data.size() ? data[i + 1] : 0;
      for (int b = 7; b >= 0; b--) {
        encode((first >> b) & 1);
        encode((second >> b) & 1);
      }
    }
  }
  for (int n = 0; n < 8; n++)
    if (open_slot[n] >= 0) slots[open_slot[n]] = {0, 1};  // an unfinished MPS run: a whole run serves

  std::vector<uint8_t> out;
  // The header's high nibble fills the first four bits of byte 0, and the codewords follow MSB
  // first.
  uint32_t accumulator = header >> 4;
  int pending = 4;
  auto put = [&](uint32_t bits, int length) {
    for (int i = length - 1; i >= 0; i--) {
      accumulator = accumulator << 1 | ((bits >> i) & 1);
      if (++pending == 8) {
        out.push_back((uint8_t)accumulator);
        accumulator = 0;
        pending = 0;
      }
    }
  };
  for (const Slot& s : slots) put(s.bits, s.length);
  // Zero-pads the last partial byte.
  if (pending) put(0, 8 - pending);
  for (int i = 0; i < 4; i++) out.push_back(0);  // the decoder may look one byte ahead
  return out;
}

}  // namespace sdd1_test
