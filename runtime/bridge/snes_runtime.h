// The runtime's face towards the desktop host and the title: the title's callback table, machine
// creation from the ROM bytes, one guest frame, console reset, and a handful of process-wide values.
// Emulation thread only, except snes_run_deferred_host_callback.
#pragma once

#include <cstdint>

#include "runtime/bridge/game_info.h"

struct Snes;
struct CpuRegs;
struct Dma;
struct Ppu;

extern const GameInfo* g_game_info;
extern CpuRegs* g_snes_cpu_regs;
extern Dma* g_dma;
extern Ppu* g_ppu;
extern uint8_t* g_sram;
extern uint32_t g_sram_size;
extern uint64_t g_state_generation;
extern void (*g_audio_pace_hook)(void);
extern uint8_t g_runahead_active;

void snes_set_game_info(const GameInfo* info);
// Builds the machine, loads the ROM (size 0: an empty machine with 2 KiB battery RAM) and resets it.
// Null when the cartridge loader refuses the image.
Snes* SnesInit(const uint8_t* rom, int32_t size);
// SHA-256 (lower-case hex) of the dump SnesInit loaded, copier header excluded and before
// mirroring; "" when no ROM is loaded. Set before the title's machine-created hook runs.
const char* snes_loaded_rom_sha256(void);
// Back to no loaded ROM identity, for a process that starts the host more than once (tests).
void snes_forget_loaded_rom_sha256(void);
// One guest frame. Input bits 0-11 player 1, 12-23 player 2; bits 30-31 only reach filter_input.
bool snes_run_frame(uint32_t input);
// Console reset: the machine, the CPU registers and the frame driver restart (the next frame begins
// at the reset vector). Flags bit 0 keeps the battery RAM.
void snes_reset(int32_t flags);
void snes_reset_timing(void);
void snes_reset_cpu_registers(void);
void snes_set_joypad(int32_t pad, uint16_t word);
int32_t snes_input_seat_count(void);
void snes_set_runahead_active(uint8_t active);
uint64_t snes_state_generation(void);
const char* snes_game_title_id(void);
void snes_set_deferred_host_callback(void (*callback)(void));
void snes_run_deferred_host_callback(void);

// The machine's general-DMA time hook: the CPU clock pays for the transfer and the beam follows.
void snes_dma_stall_callback(Snes* snes, uint64_t cycles);
// The machine's beam (0, 0 without a machine), for the audio diagnostics.
void snes_beam_position_callback(uint16_t* v, uint16_t* h);

// Writes the final coverage checkpoint under the title id: coverage's shutdown hook, and at exit.
void snes_coverage_finalize_at_exit(void);

// Seams to other subsystems. Each null slot is skipped: that subsystem is absent.
struct SnesRuntimeSeams {
  // Coverage capture (filled with runtime/coverage/coverage.h).
  void (*cov_set_default)(int on);
  void (*cov_reset_for_load)(void);
  void (*cov_set_identity)(const char* rom_sha256_hex, const char* module_id, const char* program_digest,
                           const char* mapper_name);
  void (*cov_set_generation_digest)(const char* digest);
  void (*cov_install_provider)(const char* (*reason)(uint32_t address, uint32_t width_state));
  void (*cov_tick)(void);
  void (*cov_set_shutdown_hook)(void (*hook)(void));
  void (*cov_set_title_source)(const char* (*title_id)(void));
  // MSU-1 environment set-up, the mods frame tick, the frame-dump hook, the WRAM write watch.
  void (*msu1_configure)(void);
  void (*mods_frame_tick)(void);
  void (*frame_dump)(int32_t frame, const uint8_t* wram);
  void (*wram_write_watch)(uint32_t wram_offset, uint8_t value, const char* tag);
};
extern SnesRuntimeSeams g_snes_runtime_seams;

// Forgets the once-read switches and the first-frame latches (tests).
void snes_runtime_reload_switches(void);
// The bridge, the frame driver, the call-name stack, the interpreter counters, MEMSEL, the
// compiled-entry tables and guard counts back to rest, and the switches forgotten: where tests and
// tools that load cartridge after cartridge start each one from.
void snes_runtime_reset_state(void);
