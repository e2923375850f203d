// BRR block decoding: 9-byte blocks of 16 four-bit samples with a shift and a prediction filter.
#include "machine/apu/dsp_internal.h"

// Decodes the voice's next 9-byte block into buffer[3..18]. The last three samples of the previous
// block are first copied to buffer[0..2], so the four-sample interpolation can read across the
// block boundary.
void dsp_decode_brr(Dsp* dsp, int v) {
  DspVoice* voice = &dsp->voices[v];
  const uint8_t* aram = dsp->aram;
  voice->buffer[0] = voice->buffer[16];
  voice->buffer[1] = voice->buffer[17];
  voice->buffer[2] = voice->buffer[18];

  // block_flags still holds the previous block's header bits, and bit 0 set means that block was
  // the last. Decoding then resumes at the loop address and sets ENDX bit v. When the flags are
  // exactly 1, the voice also drops to release with envelope 0.
  if (voice->block_flags & 1) {
    // The directory entry's loop word; directory base + SRCN * 4 + 2 may pass $FFFF and wraps.
    voice->brr_address = dsp_read_word(aram, dsp->directory_base + voice->source_number * 4u + 2);
    if (voice->block_flags == 1) {
      voice->envelope_state = kDspEnvRelease;
      voice->envelope = 0;
    }
    dsp->registers[kDspRegEndx] |= (uint8_t)(1 << v);
  }

  uint16_t address = voice->brr_address;
  uint8_t header = aram[address];
  address++;
  unsigned shift = header >> 4;
  unsigned filter = (header >> 2) & 3;
  voice->block_flags = header & 3;

  // The filters predict from the two newest samples, which are carried over from the previous
  // block.
  int32_t p1 = voice->newest_sample;
  int32_t p2 = voice->second_newest_sample;
  uint8_t byte = 0;
  for (int i = 0; i < 16; ++i) {
    int32_t nibble;
    if ((i & 1) == 0) {
      byte = aram[address];
      address++;
      nibble = byte >> 4;
    } else {
      nibble = byte & 15;
    }
    nibble = nibble >= 8 ? nibble - 16 : nibble;
    // Example: nibble -3 with shift 4 gives -3 * 16 >> 1 = -24. Shifts 13-15 give -2048 for a
    // negative nibble and 0 otherwise.
    int32_t x = shift <= 12 ? nibble * (1 << shift) >> 1 : (nibble < 0 ? -2048 : 0);
    switch (filter) {
      case 1: x += p1 + (-p1 >> 4); break;
      case 2: x += 2 * p1 + (-3 * p1 >> 5) - p2 + (p2 >> 4); break;
      case 3: x += 2 * p1 + (-13 * p1 >> 6) - p2 + (3 * p2 >> 4); break;
      default: break;
    }
    x = dsp_clamp16(x);
    x = (int16_t)(uint16_t)(x * 2) >> 1;  // 15 bits: 32,767 becomes -1, -32,768 becomes 0
    voice->buffer[3 + i] = (int16_t)x;
    p2 = p1;
    p1 = x;
  }
  voice->newest_sample = (int16_t)p1;
  voice->second_newest_sample = (int16_t)p2;
  voice->brr_address = address;
}
