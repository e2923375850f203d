// The S-DSP: eight BRR voices with pitch modulation, Gaussian interpolation, ADSR/GAIN envelopes
// and noise, the main mix, the echo unit with its 8-tap FIR, and the 8,192-frame output ring that
// the audio pump drains. Sample-accurate: one dsp_run_sample per 32 APU cycles. Internal sample
// values are held at half the console's scale (15-bit decoded samples).
#pragma once

#include <cstddef>
#include <cstdint>

struct StateStream;
struct DspShadowMixer;

enum : uint32_t {
  kDspRingFrames = 8192,
  kDspRingMask = kDspRingFrames - 1,
  kDspStateSize = 33664,
};

enum : uint8_t {
  kDspEnvAttack = 0,
  kDspEnvDecay = 1,
  kDspEnvSustain = 2,
  kDspEnvRelease = 4,
};

// Global registers (voice registers are voice * 16 + 0..9).
enum : uint8_t {
  kDspRegMvolL = 0x0C,
  kDspRegMvolR = 0x1C,
  kDspRegEvolL = 0x2C,
  kDspRegEvolR = 0x3C,
  kDspRegKon = 0x4C,
  kDspRegKoff = 0x5C,
  kDspRegFlg = 0x6C,
  kDspRegEndx = 0x7C,
  kDspRegEfb = 0x0D,
  kDspRegPmon = 0x2D,
  kDspRegNon = 0x3D,
  kDspRegEon = 0x4D,
  kDspRegDir = 0x5D,
  kDspRegEsa = 0x6D,
  kDspRegEdl = 0x7D,
  kDspRegVolL = 0x0,
  kDspRegVolR = 0x1,
  kDspRegPitchL = 0x2,
  kDspRegPitchH = 0x3,
  kDspRegSrcn = 0x4,
  kDspRegAdsr1 = 0x5,
  kDspRegAdsr2 = 0x6,
  kDspRegGain = 0x7,
  kDspRegEnvx = 0x8,
  kDspRegOutx = 0x9,
};

struct DspVoice {
  uint16_t pitch;  // 14-bit
  uint16_t pitch_counter;  // bits 12-15 sample index in the block, 4-11 interpolation fraction
  uint8_t pitch_modulation;
  uint8_t reserved0;
  int16_t buffer[19];  // three samples of the previous block, then the 16 of the current one
  uint8_t source_number;
  uint8_t reserved1;
  uint16_t brr_address;
  uint8_t block_flags;  // low two bits of the current block's header
  uint8_t reserved2;
  int16_t newest_sample;
  int16_t second_newest_sample;
  uint8_t noise_on;
  uint8_t reserved3;
  uint16_t periods[4];  // attack, decay, sustain, gain (in samples; 0 never steps)
  uint16_t envelope_counter;
  uint8_t envelope_state;
  uint8_t reserved4;
  uint16_t sustain_boundary;
  uint8_t gain_in_use;
  uint8_t gain_mode;  // 0-3
  uint8_t direct_gain;
  uint8_t reserved5;
  uint16_t direct_level;
  uint16_t envelope;  // 0-2047
  uint8_t key_on_pending;
  uint8_t key_off;
  int16_t output;
  int8_t volume_left;
  int8_t volume_right;
  uint8_t echo_on;
  uint8_t reserved6;
};
static_assert(sizeof(DspVoice) == 86);
static_assert(offsetof(DspVoice, buffer) == 6);
static_assert(offsetof(DspVoice, source_number) == 44);
static_assert(offsetof(DspVoice, brr_address) == 46);
static_assert(offsetof(DspVoice, newest_sample) == 50);
static_assert(offsetof(DspVoice, noise_on) == 54);
static_assert(offsetof(DspVoice, periods) == 56);
static_assert(offsetof(DspVoice, envelope_counter) == 64);
static_assert(offsetof(DspVoice, sustain_boundary) == 68);
static_assert(offsetof(DspVoice, gain_in_use) == 70);
static_assert(offsetof(DspVoice, direct_level) == 74);
static_assert(offsetof(DspVoice, envelope) == 76);
static_assert(offsetof(DspVoice, key_on_pending) == 78);
static_assert(offsetof(DspVoice, output) == 80);
static_assert(offsetof(DspVoice, volume_left) == 82);
static_assert(offsetof(DspVoice, echo_on) == 84);

struct DspFrame {
  int16_t left;
  int16_t right;
};

struct Dsp {
  uint8_t* aram;
  DspShadowMixer* shadow;  // null unless the shadow mixer was asked for
  // From here to ring_reserved the record is the save-state block, byte for byte.
  uint8_t registers[128];
  DspVoice voices[8];
  uint16_t directory_base;
  uint8_t key_toggle;
  uint8_t mute;
  uint8_t soft_reset;
  int8_t main_volume_left;
  int8_t main_volume_right;
  uint8_t reserved0;
  int16_t noise;  // 15-bit LFSR kept sign-extended
  uint16_t noise_period;
  uint16_t noise_counter;
  uint8_t echo_writes_enabled;
  int8_t echo_volume_left;
  int8_t echo_volume_right;
  int8_t echo_feedback;
  uint16_t echo_base;
  uint16_t echo_length;  // frames of 4 bytes
  uint16_t echo_frames_remaining;
  uint16_t echo_offset;  // frames
  uint8_t fir_position;
  int8_t fir_coefficients[8];
  uint8_t reserved1;
  int16_t fir_history_left[8];
  int16_t fir_history_right[8];
  DspFrame ring[kDspRingFrames];
  uint32_t ring_write;  // free-running; frames in the ring = write - read
  uint32_t ring_read;
  uint8_t ring_reserved[4];
};
#define TW_DSP_BLOCK_OFFSET(field) (offsetof(Dsp, field) - offsetof(Dsp, registers))
static_assert(TW_DSP_BLOCK_OFFSET(voices) == 128);
static_assert(TW_DSP_BLOCK_OFFSET(directory_base) == 816);
static_assert(TW_DSP_BLOCK_OFFSET(main_volume_left) == 821);
static_assert(TW_DSP_BLOCK_OFFSET(noise) == 824);
static_assert(TW_DSP_BLOCK_OFFSET(echo_writes_enabled) == 830);
static_assert(TW_DSP_BLOCK_OFFSET(echo_base) == 834);
static_assert(TW_DSP_BLOCK_OFFSET(echo_offset) == 840);
static_assert(TW_DSP_BLOCK_OFFSET(fir_position) == 842);
static_assert(TW_DSP_BLOCK_OFFSET(fir_coefficients) == 843);
static_assert(TW_DSP_BLOCK_OFFSET(fir_history_left) == 852);
static_assert(TW_DSP_BLOCK_OFFSET(fir_history_right) == 868);
static_assert(TW_DSP_BLOCK_OFFSET(ring) == 884);
static_assert(TW_DSP_BLOCK_OFFSET(ring_write) == 33652);
static_assert(TW_DSP_BLOCK_OFFSET(ring_reserved) + 4 == kDspStateSize);
#undef TW_DSP_BLOCK_OFFSET

struct DspRingSnapshot {
  DspFrame ring[kDspRingFrames];
  uint32_t write;
  uint32_t read;
};
static_assert(sizeof(DspRingSnapshot) == 32776);

// Envelope and noise periods in samples, indexed by a 5-bit rate (rate 0 never steps).
extern const uint16_t kDspRatePeriods[32];
// The S-DSP's 512-entry Gaussian interpolation table (0 ... 1305).
extern const int16_t kDspGaussianTable[512];

Dsp* dsp_create(uint8_t* aram);
void dsp_destroy(Dsp* dsp);
void dsp_reset(Dsp* dsp);
// The 33,664-byte block; loaded values that index tables are brought back into range.
void dsp_serialize(Dsp* dsp, StateStream* stream);
uint8_t dsp_read_reg(const Dsp* dsp, uint8_t reg);
void dsp_write_reg(Dsp* dsp, uint8_t reg, uint8_t value);
// One output frame into the ring.
void dsp_run_sample(Dsp* dsp);

// Output ring (the audio pump and run-ahead).
uint32_t dsp_frames_available(const Dsp* dsp);
void dsp_consume_frames(Dsp* dsp, uint32_t frames);
void dsp_peek_frame(const Dsp* dsp, uint32_t offset, int16_t* left, int16_t* right);
uint32_t dsp_get_write_pos(const Dsp* dsp);
void dsp_set_write_pos(Dsp* dsp, uint32_t position);
void dsp_capture_output_ring(const Dsp* dsp, DspRingSnapshot* snapshot);
void dsp_restore_output_ring(Dsp* dsp, const DspRingSnapshot* snapshot);

// Internal steps of dsp_run_sample, open for tests.
int32_t dsp_voice_step(Dsp* dsp, int voice, int32_t previous_output);
void dsp_decode_brr(Dsp* dsp, int voice);
void dsp_envelope_step(DspVoice* voice);
// Adds the echo output to *left / *right and writes the echo send (from the voices' outputs).
void dsp_echo(Dsp* dsp, int32_t* left, int32_t* right);
