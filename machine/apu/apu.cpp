// APU lifecycle and the one-cycle step.
#include <cstdlib>
#include <cstring>

#include "machine/apu/apu_internal.h"

Apu* apu_create(void) {
  Apu* apu = static_cast<Apu*>(std::calloc(1, sizeof(Apu)));
  if (!apu) return nullptr;
  apu->ports_unread = 15;
  apu->spc = spc_create(apu);
  apu->dsp = dsp_create(apu->aram);
  if (!apu->spc || !apu->dsp) {
    apu_destroy(apu);
    return nullptr;
  }
  return apu;
}

void apu_destroy(Apu* apu) {
  if (!apu) return;
  spc_destroy(apu->spc);
  dsp_destroy(apu->dsp);
  std::free(apu);
}

void apu_reset(Apu* apu) {
  apu->boot_rom_enabled = 1;
  std::memset(apu->aram, 0, sizeof apu->aram);
  spc_reset(apu->spc);
  dsp_reset(apu->dsp);
  apu->dsp_address = 0;
  apu->cycle_counter = 0;
  std::memset(apu->cpu_to_apu_ports, 0, sizeof apu->cpu_to_apu_ports);
  std::memset(apu->ram_registers, 0, sizeof apu->ram_registers);
  std::memset(apu->apu_to_cpu_ports, 0, sizeof apu->apu_to_cpu_ports);
  std::memset(apu->timers, 0, sizeof apu->timers);
  apu->spc_wait = 7;
  apu->clock_lead = 0;
  apu->timer_cycles_owed = 0;
  apu->ports_unread = 15;
  apu->queue_head = apu->queue_tail = 0;
  apu->apu_time = 0;
  apu->rebase_guest_time = apu->rebase_apu_time = 0;
  apu->last_write_guest_time = apu->last_write_due_time = 0;
  apu->clock_sync_active = 0;
}

// Whole passes of the boot ROM's wait that the next `cycles` hold, when the SPC700 is at the top of
// it with the flags of a pass that did not match and has read the port since its last delivery:
// every further pass reads the same bytes and sets the same flags until a port write is delivered,
// so its cycles need only the timers and the S-DSP.
uint32_t apu_ipl_wait_passes(const Apu* apu, uint32_t cycles) {
  const Spc700* spc = apu->spc;
  if (!apu->boot_rom_enabled || spc->p || apu->clock_lead || spc_tracing()) return 0;
  const uint8_t* code = &kApuBootRom[kIplWaitLoop - kApuBootRomBase];
  if (code[0] != 0x78 || (code[2] & 0xFC) != 0xF4 || code[3] != 0xD0 || code[4] != 0xFB) return 0;
  if (apu->ports_unread & (1 << (code[2] & 3))) return 0;
  const uint8_t value = apu->cpu_to_apu_ports[code[2] & 3];
  const int difference = value - code[1];
  if (difference == 0 || spc->z || spc->c != (difference >= 0) || spc->n != ((uint8_t)difference >> 7)) return 0;
  return cycles / kIplWaitPassCycles;
}

void apu_run(Apu* apu, uint32_t cycles) {
  while (cycles != 0) {
    if (apu->queue_head != apu->queue_tail) apu_deliver_due_writes(apu);
    uint32_t run = cycles;
    // A write still queued is due later: its cycle delivers it first.
    if (apu->queue_head != apu->queue_tail) {
      const uint64_t until_due = apu->queue[apu->queue_head & kApuQueueMask].due_time - apu->apu_time;
      if (until_due < run) run = (uint32_t)until_due;
    }
    apu->apu_time += run;  // nothing the cycles run looks at the time
    cycles -= run;
    spc_run_cycles(apu, run);
  }
  apu_settle_timers(apu);
}

void apu_cycle(Apu* apu) { apu_run(apu, 1); }

void apu_run_cycles(Apu* apu, uint32_t cycles) { apu_run(apu, cycles); }
