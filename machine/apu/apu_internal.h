// Private to the APU device: the inline bus fast path and the helpers its files share.
#pragma once

#include <cstdint>

#include "machine/apu/apu.h"

uint8_t apu_io_read(Apu* apu, uint16_t address);  // $F0-$FF
void apu_io_write(Apu* apu, uint16_t address, uint8_t value);  // $F0-$FF, after the ARAM store
void apu_deliver_due_writes(Apu* apu);

inline uint8_t apu_bus_read(Apu* apu, uint16_t address) {
  if ((address & 0xFFF0) == 0x00F0) return apu_io_read(apu, address);
  if (address >= kApuBootRomBase && apu->boot_rom_enabled) return kApuBootRom[address - kApuBootRomBase];
  return apu->aram[address];
}

inline void apu_bus_write(Apu* apu, uint16_t address, uint8_t value) {
  apu->aram[address] = value;
  if ((address & 0xFFF0) == 0x00F0) apu_io_write(apu, address, value);
}

// Timers 0 and 1 tick every 128 cycles, timer 2 every 16. Each cycle: a divider at 0 reloads with
// the period and ticks the stage-2 counter (when enabled); then the divider counts down. A tick
// that brings the counter to its target (0 means 256) clears it and steps the 4-bit output. This
// runs `cycles` of them at once.
inline void apu_advance_timer(ApuTimer* timer, uint32_t period, uint32_t cycles) {
  const uint32_t divider = timer->divider;
  if (cycles <= divider) {
    timer->divider = (uint8_t)(divider - cycles);
    return;
  }
  const uint32_t after_first = cycles - divider - 1;  // cycles after the one of the first tick
  timer->divider = (uint8_t)(period - 1 - after_first % period);
  if (!timer->enabled) return;
  const uint32_t ticks = after_first / period + 1;
  const uint32_t to_match = (((uint32_t)timer->target - timer->counter - 1u) & 255u) + 1u;
  if (ticks < to_match) {
    timer->counter = (uint8_t)(timer->counter + ticks);
    return;
  }
  const uint32_t match_period = timer->target ? timer->target : 256u;
  const uint32_t rest = ticks - to_match;
  timer->counter = (uint8_t)(rest % match_period);
  timer->output = (uint8_t)((timer->output + 1 + rest / match_period) & 15);
}

// Brings the timers up to the cycles run so far.
inline void apu_settle_timers(Apu* apu) {
  const uint32_t cycles = apu->timer_cycles_owed;
  if (cycles == 0) return;
  apu->timer_cycles_owed = 0;
  apu_advance_timer(&apu->timers[0], 128, cycles);
  apu_advance_timer(&apu->timers[1], 128, cycles);
  apu_advance_timer(&apu->timers[2], 16, cycles);
}

// What SPC cycles clock besides the core: an S-DSP sample on every multiple of 32, and the timers
// (counted when next looked at: the two never look at each other).
inline void apu_clock_cycles(Apu* apu, uint32_t cycles) {
  const uint32_t counter = apu->cycle_counter;
  for (uint32_t k = (0u - counter) & 31u; k < cycles; k += 32) dsp_run_sample(apu->dsp);
  apu->timer_cycles_owed += cycles;
  apu->cycle_counter = counter + cycles;
}

// apu_run's cycles between two port deliveries: the SPC700's instructions, each starting when the
// last one's cycles are spent, and the timers and S-DSP for the cycles the core did not clock
// ahead. The timers are left owed.
void spc_run_cycles(Apu* apu, uint32_t cycles);

// The boot ROM's wait for the CPU's first handshake byte: CMP $F4,#$CC / BNE back, 9 cycles a pass.
constexpr uint16_t kIplWaitLoop = 0xFFCF;
constexpr uint32_t kIplWaitPassCycles = 9;
// Whole passes of that wait that the next `cycles` hold and that can run in bulk (0 when none).
uint32_t apu_ipl_wait_passes(const Apu* apu, uint32_t cycles);
// True while KORVANE_SPC_TRACE records every fetched instruction.
bool spc_tracing(void);

// Runs `cycles` APU cycles. Each cycle delivers the port writes due by its time, starts the next
// SPC700 instruction when the last one's cycles are spent, and clocks the timers and the S-DSP
// unless the core already clocked it ahead. The loop goes from one such event to the next.
void apu_run(Apu* apu, uint32_t cycles);
