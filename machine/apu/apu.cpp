// APU lifecycle and the one-cycle step.
#include <cstdlib>
#include <cstring>

#include "machine/apu/apu_internal.h"

Apu* apu_create(void) {
  Apu* apu = static_cast<Apu*>(std::calloc(1, sizeof(Apu)));
  if (!apu) return nullptr;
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
  apu->queue_head = apu->queue_tail = 0;
  apu->apu_time = 0;
  apu->rebase_guest_time = apu->rebase_apu_time = 0;
  apu->last_write_guest_time = apu->last_write_due_time = 0;
  apu->clock_sync_active = 0;
}

void apu_cycle(Apu* apu) { apu_cycle_inline(apu); }

void apu_run_cycles(Apu* apu, uint32_t cycles) {
  for (uint32_t k = 0; k < cycles; ++k) apu_cycle_inline(apu);
}
