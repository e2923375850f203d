// The two seams through which the machine reaches what it does not build itself.
//
// SnesDeviceHooks: the picture unit (Ppu) and the audio unit (Apu) are standalone devices; the
// machine owns them through these pointers. Install the real table with snes_set_device_hooks
// before snes_create. Any slot left null keeps its default, and the defaults are honest: no
// device object, register reads answer 0 (the machine's answer for unmapped reads), writes are
// dropped, and the state sections are empty.
//
// SnesRuntimeHooks: the calls the machine makes into the guest runtime (emulator lock, APU port
// sync and port hooks, audio diagnostics, the CPU's APU port write, the interpreter flag, the
// HDMAEN latch) and into the mods system (the synthetic SRAM size). Same rules: null slots keep
// plain defaults (no lock, no sync, values unchanged, writes go straight to the APU port, not in
// the interpreter, no synthetic SRAM, no coverage records).
#pragma once

#include <cstdint>

struct Snes;
struct Ppu;
struct Apu;
struct StateStream;

struct SnesDeviceHooks {
  // Picture unit.
  Ppu* (*ppu_create)(Snes* snes);
  void (*ppu_destroy)(Ppu* ppu);
  void (*ppu_reset)(Ppu* ppu);
  uint8_t (*ppu_read)(Ppu* ppu, uint16_t address);  // $2100-$213F
  void (*ppu_write)(Ppu* ppu, uint16_t address, uint8_t value);
  void (*ppu_serialize)(Ppu* ppu, StateStream* stream);
  void (*ppu_replay_snapshot)(void);  // the beam enters line 225
  void (*ppu_replay_disarm)(void);    // machine reset
  void (*ppu_reg_log_append)(uint16_t reg, uint8_t value);
  void (*ppu_replay_log)(uint16_t reg, uint16_t line, uint8_t value);
  // g_ppu_write_source: 0 CPU, 1 general DMA, 2 HDMA, 3 replay.
  void (*ppu_set_write_source)(uint8_t source);
  uint16_t (*ppu_vram_address)(Ppu* ppu);  // for the DMA debug lines only
  // A run of general-DMA bytes into PPU registers ($00-$3F): byte i is bytes[i * stride] and goes to
  // $2100 + regs[(phase + i) & 3]. The same as ppu_write a byte at a time; the default does that.
  void (*ppu_write_run)(Ppu* ppu, const uint8_t regs[4], uint32_t phase, const uint8_t* bytes, int32_t stride,
                        uint32_t count);
  // Audio unit.
  Apu* (*apu_create)(Snes* snes);
  void (*apu_destroy)(Apu* apu);
  void (*apu_reset)(Apu* apu);
  uint8_t (*apu_read_port)(Apu* apu, uint8_t port);  // the APU-to-CPU byte of port 0-3
  void (*apu_write_port)(Apu* apu, uint8_t port, uint8_t value);
  // Runs the whole APU cycles of *owed (at most 10,000; the APU drops and counts the rest) and
  // takes them off *owed; returns the cycles run.
  uint32_t (*apu_run_owed_cycles)(Apu* apu, double* owed);
  void (*apu_serialize)(Apu* apu, StateStream* stream);
};

struct SnesRuntimeHooks {
  void (*lock_emulator)(void);
  void (*unlock_emulator)(void);
  void (*apu_port_sync)(Snes* snes);                             // bring the APU up to the CPU
  uint8_t (*apu_port_read_hooks)(uint8_t port, uint8_t value);  // may replace the byte read
  void (*audio_diag_port_read)(uint8_t port, uint8_t value);
  // snes_apu_port_write with address $2100 | low byte; the default writes the APU port at once.
  void (*apu_port_write)(Snes* snes, uint16_t address, uint8_t value);
  int (*in_interpreter)(void);                  // g_in_interpreter
  void (*set_hdmaen_latch)(uint8_t value);      // g_hdmaen_latch
  int32_t (*synthetic_sram_size)(void);         // snes_mod_runtime_synthetic_sram_size_c
  void (*set_open_bus)(uint8_t value);          // a byte HDMA read is the bus's last value
  // A coprocessor's instruction cost for coverage capture (processor 1 = SA-1); default: nothing.
  void (*note_coprocessor_cost)(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles);
};

// A null table, or null slots, restore the defaults. The tables are copied.
void snes_set_device_hooks(const SnesDeviceHooks* hooks);
void snes_set_runtime_hooks(const SnesRuntimeHooks* hooks);
// The tables in force, every slot filled.
const SnesDeviceHooks* snes_device_hooks(void);
const SnesRuntimeHooks* snes_runtime_hooks(void);
