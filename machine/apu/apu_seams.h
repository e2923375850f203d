// Where the APU meets subsystems built elsewhere: the host's emulator lock, the runtime's audio
// diagnostics and the optional S-DSP shadow mixer. Each is a table of function pointers that its
// owner installs; an empty slot does nothing (no lock before the host made one, no diagnostics
// before the runtime counts them, no shadow mixer).
#pragma once

#include <cstdint>

struct Dsp;
struct DspShadowMixer;

// The host's recursive emulator lock (LockEmulator / UnlockEmulator). The audio thread drains the
// S-DSP ring under it, so the CPU-side APU entry points (port writes, catch-up, sync) hold it.
struct ApuEmulatorLockSeam {
  void (*lock)(void);
  void (*unlock)(void);
};
void apu_set_emulator_lock_seam(const ApuEmulatorLockSeam* seam);  // null empties it
void apu_emulator_lock(void);
void apu_emulator_unlock(void);

// The runtime's audio diagnostics (audio_diag_on_* and audio_diag_set_producer).
struct ApuAudioDiagSeam {
  void (*on_port_delivered)(uint8_t port, uint8_t value);
  void (*on_spc_port_read)(uint8_t port, uint8_t value);
  void (*on_spc_port_write)(uint8_t port, uint8_t value);
  void (*on_dsp_write)(uint8_t reg, uint8_t value);
  void (*on_sample)(int16_t left, int16_t right, bool dropped, uint32_t occupancy);
  void (*on_ring_consume)(uint32_t read_position, uint32_t taken, uint32_t left);
  void (*set_producer)(int mark);  // 1 while the CPU side runs the APU, 0 after
};
void apu_set_audio_diag_seam(const ApuAudioDiagSeam* seam);  // null empties it
extern ApuAudioDiagSeam g_apu_audio_diag;

// The S-DSP shadow mixer: dsp_create asks for one, dsp_run_sample offers it each dry frame.
struct DspShadowSeam {
  DspShadowMixer* (*create)(void);
  void (*process)(DspShadowMixer* mixer, Dsp* dsp, int32_t left, int32_t right, int32_t* left_out,
                  int32_t* right_out);
};
void dsp_set_shadow_seam(const DspShadowSeam* seam);  // null empties it
// Null (no mixer) until a shadow mixer is installed.
DspShadowMixer* dsp_shadow_create(void);
// Copies left and right to the outputs; an installed mixer may then replace them.
void dsp_shadow_process(DspShadowMixer* mixer, Dsp* dsp, int32_t left, int32_t right, int32_t* left_out,
                        int32_t* right_out);
