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

// Timers 0 and 1 tick every 128 cycles, timer 2 every 16; the 4-bit output counts target matches.
inline void apu_step_timers(Apu* apu) {
  for (int t = 0; t < 3; ++t) {
    ApuTimer* timer = &apu->timers[t];
    if (timer->divider == 0) {
      timer->divider = t == 2 ? 16 : 128;
      if (timer->enabled) {
        timer->counter++;
        if (timer->counter == timer->target) {
          timer->counter = 0;
          timer->output = (timer->output + 1) & 15;
        }
      }
    }
    timer->divider--;
  }
}

// What every SPC cycle clocks besides the core: an S-DSP sample every 32 cycles, and the timers.
inline void apu_clock_cycle(Apu* apu) {
  if ((apu->cycle_counter & 31) == 0) dsp_run_sample(apu->dsp);
  apu_step_timers(apu);
  apu->cycle_counter++;
}

// One APU cycle, inlined into the batch loops. The cycles the core already clocked are skipped.
inline void apu_cycle_inline(Apu* apu) {
  if (apu->queue_head != apu->queue_tail) apu_deliver_due_writes(apu);
  if (apu->spc_wait == 0) apu->spc_wait = spc_step(apu->spc);
  apu->spc_wait--;
  if (apu->clock_lead) apu->clock_lead--;
  else apu_clock_cycle(apu);
  apu->apu_time++;
}
