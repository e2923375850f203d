// One step of a voice's ADSR or GAIN envelope.
#include "machine/apu/dsp_internal.h"

// Steps down by 1/256 of the level, rounded up: 256 becomes 255, 2047 becomes 2039, and 0 stays 0.
static int32_t exponential_decrease(int32_t envelope) { return envelope - (((envelope - 1) >> 8) + 1); }

void dsp_envelope_step(DspVoice* voice) {
  int32_t envelope = voice->envelope;
  if (voice->envelope_state == kDspEnvRelease) {
    envelope -= 8;
  } else if (voice->gain_in_use) {
    switch (voice->gain_mode & 3) {
      case 0: envelope -= 32; break;
      case 1: envelope = exponential_decrease(envelope); break;
      case 2: envelope += 32; break;
      default: envelope += envelope < 1536 ? 32 : 8; break;
    }
  } else if (voice->envelope_state == kDspEnvAttack) {
    // A period of 1 (the fastest attack) jumps 1024 per step, so from 0 it reaches the 2016
    // threshold in two steps.
    envelope += voice->periods[0] == 1 ? 1024 : 32;
  } else {
    envelope = exponential_decrease(envelope);
  }
  envelope = envelope < 0 ? 0 : envelope > 2047 ? 2047 : envelope;
  // Only attack and decay change state here; release and GAIN levels leave it as it is.
  if (voice->envelope_state == kDspEnvAttack && envelope >= 2016) {
    voice->envelope_state = kDspEnvDecay;
  } else if (voice->envelope_state == kDspEnvDecay && envelope < voice->sustain_boundary) {
    voice->envelope_state = kDspEnvSustain;
  }
  voice->envelope = (uint16_t)envelope;
}
