// The echo unit: a delay line in ARAM at ESA, an 8-tap FIR on what it reads, and the echo send.
#include "machine/apu/dsp_internal.h"

// Taps 0-6 weigh the seven older history entries, oldest first from position + 1; their sum wraps
// to 16 bits before the newest tap (c[7] on the entry just read) is added, then the result is
// clamped and its low bit cleared.
static int32_t fir_output(const int8_t* c, const int16_t* history, unsigned position) {
  int32_t sum = 0;
  for (unsigned j = 1; j < 8; ++j) sum += c[j - 1] * history[(position + j) & 7] >> 6;
  sum = (int16_t)sum;
  sum += (int16_t)(c[7] * history[position & 7] >> 6);
  return dsp_clamp16(sum) & ~1;
}

void dsp_echo(Dsp* dsp, int32_t* left, int32_t* right) {
  uint8_t* aram = dsp->aram;
  // Four bytes per frame, wrapping in ARAM: base 0xFF00 with offset 0x50 gives 0x10040, read as
  // 0x0040.
  uint32_t address = (dsp->echo_offset * 4u + dsp->echo_base) & 0xFFFF;
  unsigned position = dsp->fir_position & 7;
  // Halved to the internal scale; the signed cast keeps the shift arithmetic.
  dsp->fir_history_left[position] = (int16_t)((int16_t)dsp_read_word(aram, address) >> 1);
  dsp->fir_history_right[position] = (int16_t)((int16_t)dsp_read_word(aram, address + 2) >> 1);
  // The FIR output only counts through the echo volume and the feedback into the written echo:
  // without either it adds 0.
  const bool fed_back = dsp->echo_feedback != 0 && dsp->echo_writes_enabled;
  const bool left_heard = dsp->echo_volume_left != 0 || fed_back;
  const bool right_heard = dsp->echo_volume_right != 0 || fed_back;
  int32_t fir_left = left_heard ? fir_output(dsp->fir_coefficients, dsp->fir_history_left, position) : 0;
  int32_t fir_right = right_heard ? fir_output(dsp->fir_coefficients, dsp->fir_history_right, position) : 0;

  *left = dsp_clamp16(*left + (dsp->echo_volume_left * fir_left >> 7));
  *right = dsp_clamp16(*right + (dsp->echo_volume_right * fir_right >> 7));

  if (dsp->echo_writes_enabled) {
    int32_t send_left = 0, send_right = 0;
    for (const DspVoice& voice : dsp->voices) {
      // Zero-output voices add nothing, so they are skipped.
      if (!voice.echo_on || voice.output == 0) continue;
      send_left = dsp_clamp16(send_left + (voice.output * voice.volume_left >> 6));
      send_right = dsp_clamp16(send_right + (voice.output * voice.volume_right >> 6));
    }
    // Feedback scales the FIR output by echo_feedback / 128, so 64 adds half of it.
    send_left = dsp_clamp16(send_left + (fir_left * dsp->echo_feedback >> 7));
    send_right = dsp_clamp16(send_right + (fir_right * dsp->echo_feedback >> 7));
    dsp_write_word(aram, address, (uint16_t)(send_left & ~1));
    dsp_write_word(aram, address + 2, (uint16_t)(send_right & ~1));
  }

  dsp->echo_offset++;
  dsp->fir_position = (uint8_t)((position + 1) & 7);
  // The delay line restarts at ESA after echo_length frames, reloading the countdown.
  if (--dsp->echo_frames_remaining == 0) {
    dsp->echo_frames_remaining = dsp->echo_length;
    dsp->echo_offset = 0;
  }
}
