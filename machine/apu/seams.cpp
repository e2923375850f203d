/*
 * Keeps process-wide hook tables for emulator locking, audio diagnostics and the DSP shadow mixer,
 * each replaced by a copy of the caller's table or emptied when given null. The wrappers do
 * nothing when their hook is unset.
 */
#include "machine/apu/apu_seams.h"

static ApuEmulatorLockSeam g_lock_seam = {nullptr, nullptr};
ApuAudioDiagSeam g_apu_audio_diag = {};
static DspShadowSeam g_shadow_seam = {nullptr, nullptr};

void apu_set_emulator_lock_seam(const ApuEmulatorLockSeam* seam) {
  g_lock_seam = seam ? *seam : ApuEmulatorLockSeam{nullptr, nullptr};
}

void apu_emulator_lock(void) {
  if (g_lock_seam.lock) g_lock_seam.lock();
}

void apu_emulator_unlock(void) {
  if (g_lock_seam.unlock) g_lock_seam.unlock();
}

void apu_set_audio_diag_seam(const ApuAudioDiagSeam* seam) { g_apu_audio_diag = seam ? *seam : ApuAudioDiagSeam{}; }

void dsp_set_shadow_seam(const DspShadowSeam* seam) { g_shadow_seam = seam ? *seam : DspShadowSeam{nullptr, nullptr}; }

DspShadowMixer* dsp_shadow_create(void) { return g_shadow_seam.create ? g_shadow_seam.create() : nullptr; }

void dsp_shadow_process(DspShadowMixer* mixer, Dsp* dsp, int32_t left, int32_t right, int32_t* left_out,
                        int32_t* right_out) {
  *left_out = left;
  *right_out = right;
  // Outputs are first set to the inputs, so with no mixer or no process hook the samples pass
  // through unchanged.
  if (mixer && g_shadow_seam.process) g_shadow_seam.process(mixer, dsp, left, right, left_out, right_out);
}
