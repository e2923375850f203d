// The SNES machine object: master clock and beam, timer IRQ and NMI flags, the A-bus and B-bus
// decode, the CPU I/O registers $4016/$4017 and $4200-$421F, general-DMA time, and the order of
// the machine's save-state sections. The machine does not execute guest code: the runtime's CPU
// drives it through the bus calls and brings the beam along with snes_run_to_clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/snes/seams.h"

struct StateStream;
struct Ppu;
struct Apu;
struct Dma;
struct Cart;

// The machine's copy of the 65816 registers: saved and restored with the machine, never executed.
struct CpuRegs {
  uint16_t a, x, y, s, pc, d;
  uint8_t pb, db;
  uint8_t flag_c, flag_z, flag_v, flag_n, flag_i, flag_d, flag_x, flag_m, flag_e;
  uint8_t spare;
};
static_assert(sizeof(CpuRegs) == 24, "CpuRegs is saved byte for byte");
static_assert(offsetof(CpuRegs, pc) == 8 && offsetof(CpuRegs, pb) == 12 && offsetof(CpuRegs, flag_c) == 14 &&
                  offsetof(CpuRegs, flag_e) == 22,
              "CpuRegs register order");

// Counters and last positions of raised, missed and late timer IRQs (saved; read by nothing else).
struct SnesIrqBookkeeping {
  uint32_t raised;
  uint32_t frames_without_irq;
  uint16_t vtime_at_frame_end;
  uint8_t raised_this_frame;
  uint8_t reserved0;
  uint32_t missed;
  uint32_t last_missed_position;  // line << 16 | position
  uint16_t last_missed_line;
  uint16_t last_missed_lateness;
  uint32_t late_vtime_writes;
  uint16_t late_vtime_value;
  uint16_t late_vtime_line;
};

struct Snes {
  CpuRegs* cpu_regs;
  Apu* apu;
  Ppu* ppu;
  Dma* dma;
  Cart* cart;
  uint16_t port1_word, port2_word;
  uint8_t strobe;
  uint8_t serial_read_count[2];
  uint16_t latched_port_word[2];
  uint8_t hidden_frame;
  uint32_t wram_port;
  uint8_t* wram;  // 131,072 bytes, not owned
  uint8_t nmi_flag;
  uint64_t master_clock;
  uint16_t h_counter, v_counter;
  double apu_cycles_owed;
  uint8_t h_irq_enable, v_irq_enable, nmi_enable, reserved0;
  uint16_t htime, vtime;
  uint8_t nmi_in_service;
  uint8_t timeup;
  uint8_t reserved1[2];
  SnesIrqBookkeeping irq;
  uint8_t in_vblank;
  uint8_t hdma_in_render_pass;
  uint8_t auto_joypad_enable, reserved2;
  uint16_t auto_joypad_busy;
  uint8_t wrio_bit7;
  uint8_t multiplicand;
  uint16_t product;
  uint16_t dividend;
  uint16_t quotient;
  uint8_t reserved3[2];
};

constexpr uint32_t kSnesWramSize = 131072;
constexpr uint32_t kSnesMasterCyclesPerLine = 1364;
constexpr uint32_t kSnesLinesPerFrame = 262;
constexpr uint32_t kSnesMasterCyclesPerFrame = kSnesMasterCyclesPerLine * kSnesLinesPerFrame;
constexpr uint32_t kSnesVblankLine = 225;
constexpr uint32_t kSnesHdmaDot = 1024;
constexpr uint32_t kSnesAutoJoypadCycles = 4224;
constexpr int kSnesStateVersion = 10;
constexpr int kSnesOldestStateVersion = 6;

// Process-wide settings.
typedef void (*SnesDmaTimeHook)(Snes* snes, uint64_t master_cycles);
typedef void (*SnesWriteWatchHook)(uint32_t wram_offset, uint8_t value, const char* tag);
void snes_set_dma_time_hook(SnesDmaTimeHook hook);
void snes_set_write_watch_hook(SnesWriteWatchHook hook);
void snes_set_timer_irqs_enabled(uint8_t on);
int snes_get_state_version(void);
void snes_set_state_version(int version);  // 0 means 10
int snes_reg_trace_enabled(void);

// CPU register block.
CpuRegs* cpu_regs_create(void);
void cpu_regs_reset(CpuRegs* regs);
void cpu_regs_serialize(CpuRegs* regs, StateStream* stream);

// Lifecycle. The device hooks (seams.h) must be installed before snes_create.
Snes* snes_create(uint8_t* wram);
void snes_destroy(Snes* snes);
void snes_reset_machine(Snes* snes, uint8_t clear_wram);

// Time and beam.
uint32_t snes_advance_timing(Snes* snes, uint32_t master_cycles);
void snes_advance_clock(Snes* snes, uint32_t master_cycles);
void snes_run_to_clock(Snes* snes, uint64_t target_master_clock);
// The clock below which snes_run_to_clock, called once or in any number of steps, only moves the
// beam counters: no HDMA point, line end, timer IRQ position or auto-joypad start on the way.
uint64_t snes_quiet_until(const Snes* snes);
uint32_t snes_cycles_to_irq(Snes* snes);
uint32_t snes_cycles_to_line(Snes* snes, uint32_t line);
void snes_run_owed_apu_cycles(Snes* snes);
void snes_set_inline_hdma(Snes* snes, uint8_t on);

// Buses.
uint8_t snes_read(Snes* snes, uint32_t address);
void snes_write(Snes* snes, uint32_t address, uint8_t value);
uint8_t snes_read_bbus(Snes* snes, uint8_t b_address);
void snes_write_bbus(Snes* snes, uint8_t b_address, uint8_t value);
// A general DMA's run into WMDATA ($2180): byte i is bytes[i * stride], each read just before it is
// stored, as snes_write_bbus would a byte at a time (the run may read the WRAM it writes).
void snes_wmdata_write_run(Snes* snes, const uint8_t* bytes, int32_t stride, uint32_t count);
uint8_t snes_read_cpu_reg(Snes* snes, uint16_t address);
void snes_write_cpu_reg(Snes* snes, uint16_t address, uint8_t value);

// Save state. Saving always writes the current layout; loading reads in snes_get_state_version()'s
// layout and is all-or-nothing: a stream error or an out-of-range value puts the whole machine back
// as it was, prints why, and leaves the stream's error flag set.
void snes_serialize(Snes* snes, StateStream* stream);
// The one place that decides whether a stream being read carries the older 216-byte DMA section
// and 40-byte timing block: state version 7 or older and, 216 bytes ahead, the PPU section's tag.
bool snes_state_has_old_dma_layout(StateStream* stream, int version);
