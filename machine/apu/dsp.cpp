// S-DSP lifecycle, registers, the per-frame pipeline and the output ring.
#include <cstdlib>
#include <cstring>

#include "machine/apu/apu_seams.h"
#include "machine/apu/dsp_internal.h"

// The Dsp keeps a pointer to the APU's ARAM rather than a copy, so the ARAM must outlive it.
// calloc zeroes every field; the shadow mixer stays null unless a shadow seam is installed.
Dsp* dsp_create(uint8_t* aram) {
  Dsp* dsp = static_cast<Dsp*>(std::calloc(1, sizeof(Dsp)));
  if (!dsp) return nullptr;
  dsp->aram = aram;
  dsp->shadow = dsp_shadow_create();
  return dsp;
}

void dsp_destroy(Dsp* dsp) {
  if (!dsp) return;
  std::free(dsp->shadow);  // a shadow mixer is allocated with calloc
  std::free(dsp);
}

// The register's low nibble picks the voice field, and each write updates the values the sample
// loop reads. Pitch is 14 bits: PITCHL 0x34 followed by PITCHH 0xFF gives 0x3F34.
static void write_voice_reg(DspVoice* voice, uint8_t reg, uint8_t value) {
  switch (reg & 0x0F) {
    case kDspRegVolL: voice->volume_left = (int8_t)value; break;
    case kDspRegVolR: voice->volume_right = (int8_t)value; break;
    case kDspRegPitchL: voice->pitch = (uint16_t)((voice->pitch & 0x3F00) | value); break;
    case kDspRegPitchH: voice->pitch = (uint16_t)(((voice->pitch & 0xFF) | value << 8) & 0x3FFF); break;
    case kDspRegSrcn: voice->source_number = value; break;
    case kDspRegAdsr1:
      // The attack period comes from odd table entries (value 0x0F gives index 31), and the decay
      // period from entries 16, 18 and so on up to 30. Bit 7 clear hands the envelope to GAIN.
      voice->periods[0] = kDspRatePeriods[2 * (value & 15) + 1];
      voice->periods[1] = kDspRatePeriods[2 * ((value >> 4) & 7) + 16];
      voice->gain_in_use = !(value & 0x80);
      break;
    case kDspRegAdsr2:
      voice->periods[2] = kDspRatePeriods[value & 31];
      // The top three bits plus one, times 256: 0xE0 gives 8 * 256 = 2048.
      voice->sustain_boundary = (uint16_t)(((value >> 5) + 1) * 256);
      break;
    case kDspRegGain:
      // With bit 7 clear, the level is the low 7 bits times 16, so 0x7F gives 2032. Otherwise bits
      // 5-6 choose the mode and the low 5 bits choose periods[3].
      voice->direct_gain = !(value & 0x80);
      if (voice->direct_gain) {
        voice->direct_level = (uint16_t)((value & 0x7F) * 16);
      } else {
        voice->gain_mode = (value >> 5) & 3;
        voice->periods[3] = kDspRatePeriods[value & 31];
      }
      break;
    default: break;
  }
}

// KON, KOFF, PMON, NON and EON: bit v of the value is voice v's flag.
static void set_voice_flags(Dsp* dsp, uint8_t DspVoice::*flag, uint8_t value) {
  for (int v = 0; v < 8; ++v) dsp->voices[v].*flag = (value >> v) & 1;
}

void dsp_reset(Dsp* dsp) {
  std::memset(dsp->registers, 0, sizeof dsp->registers);
  // Every voice starts with its ENDX bit set.
  dsp->registers[kDspRegEndx] = 0xFF;
  for (DspVoice& voice : dsp->voices) {
    // Reserved bytes keep whatever they hold.
    uint8_t reserved[7] = {voice.reserved0, voice.reserved1, voice.reserved2, voice.reserved3,
                           voice.reserved4, voice.reserved5, voice.reserved6};
    std::memset(&voice, 0, sizeof voice);
    voice.reserved0 = reserved[0];
    voice.reserved1 = reserved[1];
    voice.reserved2 = reserved[2];
    voice.reserved3 = reserved[3];
    voice.reserved4 = reserved[4];
    voice.reserved5 = reserved[5];
    voice.reserved6 = reserved[6];
  }
  // A voice is silent until keyed on, and its envelope agrees with the zeroed registers: ADSR1 = 0
  // selects GAIN, GAIN = 0 is a direct level of 0.
  for (int v = 0; v < 8; ++v) {
    dsp->voices[v].envelope_state = kDspEnvRelease;
    for (uint8_t reg = kDspRegAdsr1; reg <= kDspRegGain; ++reg) write_voice_reg(&dsp->voices[v], reg, 0);
  }
  dsp->directory_base = 0;
  dsp->key_toggle = 0;
  // Until FLG is written, the output is muted and soft reset holds every voice in release.
  dsp->mute = 1;
  dsp->soft_reset = 1;
  dsp->main_volume_left = dsp->main_volume_right = 0;
  dsp->noise = (int16_t)0xC000;
  dsp->noise_period = dsp->noise_counter = 0;
  dsp->echo_writes_enabled = 0;
  dsp->echo_volume_left = dsp->echo_volume_right = dsp->echo_feedback = 0;
  dsp->echo_base = 0;
  // The echo length is never 0; dsp_write_reg applies the same floor when EDL is 0.
  dsp->echo_length = dsp->echo_frames_remaining = 1;
  dsp->echo_offset = 0;
  dsp->fir_position = 0;
  std::memset(dsp->fir_coefficients, 0, sizeof dsp->fir_coefficients);
  std::memset(dsp->fir_history_left, 0, sizeof dsp->fir_history_left);
  std::memset(dsp->fir_history_right, 0, sizeof dsp->fir_history_right);
  std::memset(dsp->ring, 0, sizeof dsp->ring);
  dsp->ring_write = dsp->ring_read = 0;
}

// Addresses $80-$FF mirror $00-$7F. ENVX and OUTX return what voice_step last stored.
uint8_t dsp_read_reg(const Dsp* dsp, uint8_t reg) { return dsp->registers[reg & 0x7F]; }

void dsp_write_reg(Dsp* dsp, uint8_t reg, uint8_t value) {
  reg &= 0x7F;
  if (g_apu_audio_diag.on_dsp_write) g_apu_audio_diag.on_dsp_write(reg, value);
  uint8_t low = reg & 0x0F;
  // Low nibbles 0 to GAIN belong to voice reg >> 4 (0-7). Column $xF holds the eight FIR
  // coefficients, and every other register is matched by its full address.
  if (low <= kDspRegGain) {
    write_voice_reg(&dsp->voices[reg >> 4], reg, value);
  } else if (low == 0x0F) {
    dsp->fir_coefficients[reg >> 4] = (int8_t)value;
  } else {
    switch (reg) {
      case kDspRegMvolL: dsp->main_volume_left = (int8_t)value; break;
      case kDspRegMvolR: dsp->main_volume_right = (int8_t)value; break;
      case kDspRegEvolL: dsp->echo_volume_left = (int8_t)value; break;
      case kDspRegEvolR: dsp->echo_volume_right = (int8_t)value; break;
      case kDspRegKon: set_voice_flags(dsp, &DspVoice::key_on_pending, value); break;
      case kDspRegKoff: set_voice_flags(dsp, &DspVoice::key_off, value); break;
      case kDspRegFlg:
        dsp->soft_reset = value >> 7;
        dsp->mute = (value >> 6) & 1;
        dsp->echo_writes_enabled = !(value & 0x20);
        dsp->noise_period = kDspRatePeriods[value & 31];
        break;
      case kDspRegEfb: dsp->echo_feedback = (int8_t)value; break;
      case kDspRegPmon: set_voice_flags(dsp, &DspVoice::pitch_modulation, value); break;
      case kDspRegNon: set_voice_flags(dsp, &DspVoice::noise_on, value); break;
      case kDspRegEon: set_voice_flags(dsp, &DspVoice::echo_on, value); break;
      case kDspRegDir: dsp->directory_base = (uint16_t)(value << 8); break;
      case kDspRegEsa: dsp->echo_base = (uint16_t)(value << 8); break;
      case kDspRegEdl: dsp->echo_length = (value & 15) ? (uint16_t)((value & 15) * 512) : 1; break;
      default: break;
    }
  }
  // Any write to ENDX clears it. Every other register keeps the raw byte, so it reads back
  // unchanged.
  dsp->registers[reg] = reg == kDspRegEndx ? 0 : value;
}

namespace {

// The voice's input sample at its pitch counter: the noise generator, or the Gaussian interpolation
// of four buffered samples.
int32_t voice_sample(const Dsp* dsp, const DspVoice* voice) {
  // Every noise voice returns the one shared generator value.
  if (voice->noise_on) return dsp->noise;
  // The top 4 bits pick the first of four buffered samples and bits 4-11 the fraction. Example:
  // 0x1A30 gives k = 1 and f = 0xA3; k up to 15 reads as far as buffer[18].
  unsigned k = voice->pitch_counter >> 12;
  unsigned f = (voice->pitch_counter >> 4) & 0xFF;
  const int16_t* b = &voice->buffer[k];
  const int16_t* g = kDspGaussianTable;
  int32_t sum = (b[0] * g[255 - f] >> 10) + (b[1] * g[511 - f] >> 10) + (b[2] * g[256 + f] >> 10);
  // The first three products wrap to 16 bits before the fourth is added; the sum is then clamped
  // and halved.
  sum = (int16_t)sum;
  sum += b[3] * g[f] >> 10;
  return dsp_clamp16(sum) >> 1;
}

// Inlined into the sample loop whole: the call and its register saves cost as much as a silent voice.
inline __attribute__((always_inline)) int32_t voice_step(Dsp* dsp, int v, int32_t previous_output) {
  DspVoice* voice = &dsp->voices[v];

  // For voices 1-7, the previous voice's output scales the step. An output of 4096 gives step *
  // (1024 + 256) >> 10, which is 1.25 times. The result is clamped to the 14-bit range.
  int32_t step = voice->pitch;
  if (v > 0 && voice->pitch_modulation) {
    step = step * (1024 + (previous_output >> 4)) >> 10;
    step = step < 0 ? 0 : step > 0x3FFF ? 0x3FFF : step;
  }
  uint32_t position = (uint32_t)voice->pitch_counter + (uint32_t)step;
  // Passing $FFFF decodes a new block, and truncating to 16 bits keeps the excess. Because the
  // step is at most $3FFF, at most one block is decoded per sample.
  if (position > 0xFFFF) dsp_decode_brr(dsp, v);
  voice->pitch_counter = (uint16_t)position;

  // The sample is taken before a key-on clears the buffer; otherwise only once the envelope is
  // known, since a zero envelope makes the output 0 whatever the sample.
  int32_t sample = 0;
  bool sampled = false;
  // key_toggle flips every sample, so KON and KOFF act on every other sample. A key-off wins, and
  // a key-on pending at the same time stays pending.
  if (dsp->key_toggle) {
    if (voice->key_off) {
      voice->envelope_state = kDspEnvRelease;
    } else if (voice->key_on_pending) {
      sample = voice_sample(dsp, voice);
      sampled = true;
      voice->key_on_pending = 0;
      voice->block_flags = 0;
      // The start address is the directory entry's first word. block_flags is set to 0 so the
      // first decode does not take the loop path.
      voice->brr_address = dsp_read_word(dsp->aram, voice->source_number * 4u + dsp->directory_base);
      std::memset(voice->buffer, 0, sizeof voice->buffer);
      voice->envelope = 0;
      voice->envelope_state = kDspEnvAttack;
    }
  }
  if (dsp->soft_reset) {
    voice->envelope_state = kDspEnvRelease;
    voice->envelope = 0;
  }

  if (voice->envelope_state == kDspEnvRelease) {
    // The release step of dsp_envelope_step, inline: down 8 a sample, to 0.
    int32_t envelope = voice->envelope - 8;
    voice->envelope = (uint16_t)(envelope < 0 ? 0 : envelope > 2047 ? 2047 : envelope);
  } else if (voice->gain_in_use && voice->direct_gain) {
    voice->envelope = voice->direct_level;
  } else {
    unsigned state = voice->envelope_state;
    // GAIN uses periods[3]; ADSR uses 0 for attack, 1 for decay and 2 for sustain and later
    // states. A period of 0 freezes the envelope, and envelope_counter counts samples up to the
    // period.
    uint16_t period = voice->gain_in_use ? voice->periods[3] : voice->periods[state > kDspEnvSustain ? 2 : state];
    if (period != 0 && ++voice->envelope_counter >= period) {
      voice->envelope_counter = 0;
      dsp_envelope_step(voice);
    }
  }

  int16_t output = 0;
  if (voice->envelope != 0) {
    if (!sampled) sample = voice_sample(dsp, voice);
    // Example: sample 8000 with envelope 1024 gives 8000 * 1024 >> 11 = 4000.
    output = (int16_t)(sample * voice->envelope >> 11);
  }
  // ENVX gets the envelope's top 7 bits and OUTX the output's high byte.
  dsp->registers[v << 4 | kDspRegEnvx] = (uint8_t)(voice->envelope >> 4);
  dsp->registers[v << 4 | kDspRegOutx] = (uint8_t)(output >> 7);
  voice->output = output;
  return output;
}

}  // namespace

int32_t dsp_voice_step(Dsp* dsp, int v, int32_t previous_output) { return voice_step(dsp, v, previous_output); }

// Produces one stereo frame. Voices run 0 to 7 so each can modulate from the one before. Their mix
// is scaled by main volume, passed to the shadow mixer and echo, and then muted. The noise is
// clocked and the frame is queued in the ring.
void dsp_run_sample(Dsp* dsp) {
  int32_t left = 0, right = 0, previous = 0;
  for (int v = 0; v < 8; ++v) {
    int32_t output = voice_step(dsp, v, previous);
    previous = output;
    if (output == 0) continue;  // adds nothing to the mix
    // Volumes are signed 8-bit and shifted right by 6, so 64 passes the output unchanged. Each
    // addition is clamped, so past saturation the order of voices changes the mix.
    left = dsp_clamp16(left + (output * dsp->voices[v].volume_left >> 6));
    right = dsp_clamp16(right + (output * dsp->voices[v].volume_right >> 6));
  }
  left = dsp_clamp16(left * dsp->main_volume_left >> 7);
  right = dsp_clamp16(right * dsp->main_volume_right >> 7);
  if (dsp->shadow) dsp_shadow_process(dsp->shadow, dsp, left, right, &left, &right);
  dsp_echo(dsp, &left, &right);
  // Muting comes after the echo, so the echo state keeps advancing while silent.
  if (dsp->mute) left = right = 0;

  // The noise advances once every noise_period samples as set by FLG, and a period of 0 stops it.
  // The shift left then arithmetic right sign-extends the 15-bit result.
  if (dsp->noise_period != 0 && ++dsp->noise_counter >= dsp->noise_period) {
    dsp->noise_counter = 0;
    uint16_t old = (uint16_t)dsp->noise;
    uint16_t next = (uint16_t)(((old >> 1) & 0x3FFF) | ((old ^ (old >> 1)) & 1) << 14);
    dsp->noise = (int16_t)((int16_t)(uint16_t)(next << 1) >> 1);
  }

  // The indices are free-running uint32, so their difference stays the pending count across
  // wraparound. A full ring drops the new frame rather than overwriting, and the diagnostics are
  // told either way.
  uint32_t pending = dsp->ring_write - dsp->ring_read;
  bool dropped = pending >= kDspRingFrames;
  if (!dropped) {
    dsp->ring[dsp->ring_write & kDspRingMask] = {(int16_t)left, (int16_t)right};
    dsp->ring_write++;
    pending++;
  }
  if (g_apu_audio_diag.on_sample) g_apu_audio_diag.on_sample((int16_t)left, (int16_t)right, dropped, pending);
  dsp->key_toggle ^= 1;
}

uint32_t dsp_frames_available(const Dsp* dsp) { return dsp->ring_write - dsp->ring_read; }

// Takes at most the frames available; when there are none, nothing changes and the diagnostics are
// not called.
void dsp_consume_frames(Dsp* dsp, uint32_t frames) {
  uint32_t available = dsp_frames_available(dsp);
  uint32_t taken = frames < available ? frames : available;
  if (taken == 0) return;
  uint32_t old_read = dsp->ring_read;
  dsp->ring_read += taken;
  if (g_apu_audio_diag.on_ring_consume) g_apu_audio_diag.on_ring_consume(old_read, taken, available - taken);
}

// Reads the frame `offset` frames past the read position without consuming it; the mask wraps the
// index into the ring.
void dsp_peek_frame(const Dsp* dsp, uint32_t offset, int16_t* left, int16_t* right) {
  const DspFrame& frame = dsp->ring[(dsp->ring_read + offset) & kDspRingMask];
  *left = frame.left;
  *right = frame.right;
}

// A null dsp gives 0.
uint32_t dsp_get_write_pos(const Dsp* dsp) { return dsp ? dsp->ring_write : 0; }

// Lets the write position move back to discard frames. A position behind the read index (negative
// signed difference) becomes the read index, so the pending count never goes negative.
void dsp_set_write_pos(Dsp* dsp, uint32_t position) {
  if (!dsp) return;
  dsp->ring_write = (int32_t)(position - dsp->ring_read) < 0 ? dsp->ring_read : position;
}

// Copies the whole ring and both indices; does nothing when either pointer is null.
void dsp_capture_output_ring(const Dsp* dsp, DspRingSnapshot* snapshot) {
  if (!dsp || !snapshot) return;
  std::memcpy(snapshot->ring, dsp->ring, sizeof snapshot->ring);
  snapshot->write = dsp->ring_write;
  snapshot->read = dsp->ring_read;
}

// Puts back the ring and indices exactly as captured, including frames the reader had already
// taken; does nothing when either pointer is null.
void dsp_restore_output_ring(Dsp* dsp, const DspRingSnapshot* snapshot) {
  if (!dsp || !snapshot) return;
  std::memcpy(dsp->ring, snapshot->ring, sizeof dsp->ring);
  dsp->ring_write = snapshot->write;
  dsp->ring_read = snapshot->read;
}
